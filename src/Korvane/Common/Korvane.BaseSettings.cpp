/*
 * Holds the program's options in memory, gives them their defaults and reports changes by property
 * name. Plain options go through setters generated by one macro; lists and mappings are owned
 * objects whose change callbacks raise the notification, so editing one in place is reported too.
 * File associations feed the list of database extensions, which is rebuilt when they notify. The
 * constructor attaches the callbacks and the destructor must detach them. FStoredValues serves as
 * a small key store of "Key=Value" lines.
 */
#include "Korvane.BaseSettings.h"

#include "Zel.SQLite3.Database.h"
#include "Zel.System.Rtti.h"

#include <initializer_list>

using namespace Qt::StringLiterals;

namespace {

// Shared by SetDefaults and RebuildDBExtensions, so both start from the same names, each with its
// leading dot.
const QStringList& DefaultDBExtensionNames()
{
    static const QStringList names {u".db"_s, u".db3"_s, u".dbsqlite"_s, u".sqlite"_s, u".sqlite3"_s};
    return names;
}

// Header is a whole heading line and Body the lines under it, with "|" marking the caret. Both
// members only refer to their text and own nothing; the table below can use them because it is
// static and built from literals.
struct TTemplate
{
    const char16_t* Header;
    std::initializer_list<const char16_t*> Body;
};

} // namespace

// Builds text that ParseCodeTemplates can read back, so the built-in templates take the same path
// as text written by the user.
QString DefaultCodeTemplates()
{
    static const TTemplate templates[] = {
        {u"[atr | ALTER TABLE RENAME]", {u"ALTER TABLE | RENAME TO ;"}},
        {u"[ata | ALTER TABLE ADD COLUMN]", {u"ALTER TABLE | ADD COLUMN ;"}},
        {u"[an | ANALYZE]", {u"ANALYZE |"}},
        {u"[ad | ATTACH DATABASE]", {u"ATTACH DATABASE | AS ;"}},
        {u"[bt | BEGIN TRANSACTION]", {u"BEGIN TRANSACTION;"}},
        {u"[ct | COMMIT TRANSACTION]", {u"COMMIT TRANSACTION;"}},
        {u"[ci | CREATE INDEX]", {u"CREATE INDEX | ON ( );"}},
        {u"[cui | CREATE UNIQUE INDEX]", {u"CREATE UNIQUE INDEX | ON ( );"}},
        {u"[crt | CREATE TABLE]", {u"CREATE TABLE | ( );"}},
        {u"[cta | CREATE TABLE AS]", {u"CREATE TABLE | AS SELECT ;"}},
        {u"[ctt | CREATE TEMPORARY TABLE]", {u"CREATE TEMPORARY TABLE | ( );"}},
        {u"[ctta | CREATE TEMPORARY TABLE AS]", {u"CREATE TEMPORARY TABLE | AS SELECT ;"}},
        {u"[ctbd | CREATE TRIGGER BEFORE DELETE]", {u"CREATE TRIGGER | ", u"BEFORE DELETE", u"ON", u"BEGIN", u"", u"END;"}},
        {u"[ctbi | CREATE TRIGGER BEFORE INSERT]", {u"CREATE TRIGGER | ", u"BEFORE INSERT", u"ON", u"BEGIN", u"", u"END;"}},
        {u"[ctbu | CREATE TRIGGER BEFORE UPDATE OF]", {u"CREATE TRIGGER | ", u"BEFORE UPDATE OF", u"ON", u"BEGIN", u"", u"END;"}},
        {u"[ctad | CREATE TRIGGER AFTER DELETE]", {u"CREATE TRIGGER | ", u"AFTER DELETE", u"ON", u"BEGIN", u"", u"END;"}},
        {u"[ctai | CREATE TRIGGER AFTER INSERT]", {u"CREATE TRIGGER | ", u"AFTER INSERT", u"ON", u"BEGIN", u"", u"END;"}},
        {u"[ctau | CREATE TRIGGER AFTER UPDATE OF]", {u"CREATE TRIGGER | ", u"AFTER UPDATE OF", u"ON", u"BEGIN", u"", u"END;"}},
        {u"[ctid | CREATE TRIGGER INSTEAD OF DELETE]", {u"CREATE TRIGGER | ", u"INSTEAD OF DELETE", u"ON", u"BEGIN", u"", u"END;"}},
        {u"[ctii | CREATE TRIGGER INSTEAD OF INSERT]", {u"CREATE TRIGGER | ", u"INSTEAD OF INSERT", u"ON", u"BEGIN", u"", u"END;"}},
        {u"[ctiu | CREATE TRIGGER INSTEAD OF UPDATE OF]", {u"CREATE TRIGGER | ", u"INSTEAD OF UPDATE OF", u"ON", u"BEGIN", u"", u"END;"}},
        {u"[fer | FOR EACH ROW]", {u"FOR EACH ROW"}},
        {u"[cv | CREATE VIEW]", {u"CREATE VIEW | AS", u"SELECT ;"}},
        {u"[cvt | CREATE VIRTUAL TABLE]", {u"CREATE VIRTUAL TABLE |", u"USING  ( );"}},
        {u"[rt | ROLLBACK TRANSACTION]", {u"ROLLBACK TRANSACTION;"}},
        {u"[df | DELETE FROM]", {u"DELETE FROM |", u"WHERE ;"}},
        {u"[dd | DETACH DATABASE]", {u"DETACH DATABASE | ;"}},
        {u"[dt | DROP TABLE]", {u"DROP TABLE | ;"}},
        {u"[di | DROP INDEX]", {u"DROP INDEX | ;"}},
        {u"[dtr | DROP TRIGGER]", {u"DROP TRIGGER | ;"}},
        {u"[dv | DROP VIEW]", {u"DROP VIEW | ;"}},
        {u"[et | END TRANSACTION]", {u"END TRANSACTION;"}},
        {u"[ex | EXPLAIN]", {u"EXPLAIN | ;"}},
        {u"[i  | INSERT]", {u"INSERT INTO", u"  | ( )", u"VALUES", u"  ( );"}},
        {u"[ir  | INSERT OR REPLACE]", {u"INSERT OR REPLACE INTO", u"  | ( )", u"VALUES", u"  ( );"}},
        {u"[ie | IF EXISTS]", {u"IF EXISTS"}},
        {u"[ine | IF NOT EXISTS]", {u"IF NOT EXISTS"}},
        {u"[pg | PRAGMA]", {u"PRAGMA | ;"}},
        {u"[re | REINDEX]", {u"REINDEX | ;"}},
        {u"[rs | RELEASE SAVEPOINT]", {u"RELEASE SAVEPOINT | ;"}},
        {u"[rts | ROLLBACK TO SAVEPOINT]", {u"ROLLBACK TRANSACTION TO SAVEPOINT | ;"}},
        {u"[scf | SELECT COUNT FROM]", {u"SELECT COUNT(*) FROM | ;"}},
        {u"[ssf | SELECT * FROM]", {u"SELECT * FROM | ;"}},
        {u"[sv | SAVEPOINT]", {u"SAVEPOINT | ;"}},
        {u"[ut | UPDATE TABLE]", {u"UPDATE |", u"SET", u"WHERE ;"}},
        {u"[vc | VACUUM]", {u"VACUUM;"}},
    };
    QStringList entries;
    for (const TTemplate& t : templates) {
        // Heading first, then the body: the "cv" entry becomes the three lines "[cv | CREATE
        // VIEW]", "CREATE VIEW | AS" and "SELECT ;".
        QStringList lines {QString::fromUtf16(t.Header)};
        for (const char16_t* line : t.Body)
            lines.append(QString::fromUtf16(line));
        entries.append(lines.join(u"\r\n"_s));
    }
    // The doubled line break leaves one blank line between entries. The parser counts it to the
    // body before it, and TAutoComplete::Expand drops the final line break that results; the last
    // entry has none.
    return entries.join(u"\r\n\r\n"_s);
}

// The lists take this object as parent, which deletes them in the QObject destructor. Only a few
// options are set here; the fuller defaults come from SetDefaults, which the constructor does not
// call.
TKorvaneBaseSettings::TKorvaneBaseSettings(QObject* parent)
    : TNotifyPropertyChanged(parent),
      FTypeMappings(new TDLTypeMappingsExt(this)),
      FRecentDatabases(new TStringList(this)),
      FRecentSQLScripts(new TStringList(this)),
      FRecentScripts(new TStringList(this)),
      FDefaultDBExtensions(new TStringList(this)),
      FFileAssociations(new TFileAssociationList(this)),
      FStoredProperties(new TStringList(this)),
      FStoredValues(new TStringList(this))
{
    // the stores notify under their own names, not the property names
    FStoredProperties->SetOnChange([this] { NotifyPropertyChanged(u"Properties"_s); });
    FStoredValues->SetOnChange([this] { NotifyPropertyChanged(u"Values"_s); });
    // The destructor has to name the same method and object again to remove this observer.
    FTypeMappings->AddObserver(TZelCollectionNotifyEvent::Of<&TKorvaneBaseSettings::TypeMappingsChanged>(this));
    FRecentDatabases->SetOnChange([this] { NotifyPropertyChanged(u"RecentDatabases"_s); });
    FRecentSQLScripts->SetOnChange([this] { NotifyPropertyChanged(u"RecentSQLScripts"_s); });
    FRecentScripts->SetOnChange([this] { NotifyPropertyChanged(u"RecentScripts"_s); });
    // Set before anything is added, so that extensions differing only in letter case end up as one
    // entry.
    FDefaultDBExtensions->SetSorted(true);
    FDefaultDBExtensions->SetIgnoreDuplicates(true);
    FDefaultDBExtensions->SetCaseSensitive(false);
    FDefaultDBExtensions->SetOnChange([this] { NotifyPropertyChanged(u"DefaultDBExtensions"_s); });
    FFileAssociations->AddObserver(
        TZelCollectionNotifyEvent::Of<&TKorvaneBaseSettings::FileAssociationsChanged>(this));
    // Written to the fields directly, so construction raises no notification for them.
    FRememberOpenDatabases = true;
    FUseDefaultAlias = true;
    FCapitalization = cpUpperCase;
    FQuoteChars = qcBrackets;
    FCheckUpdateDays = 14;
    FSortDatabases = false;
    FOpenExportedFile = false;
}

TKorvaneBaseSettings::~TKorvaneBaseSettings()
{
    // The lists are deleted by their parent only after this body has run, so callbacks that hold
    // this object have to be taken off first.
    FTypeMappings->RemoveObserver(TZelCollectionNotifyEvent::Of<&TKorvaneBaseSettings::TypeMappingsChanged>(this));
    FFileAssociations->RemoveObserver(
        TZelCollectionNotifyEvent::Of<&TKorvaneBaseSettings::FileAssociationsChanged>(this));
    for (TStringList* list : {FStoredProperties, FStoredValues, FRecentDatabases, FRecentSQLScripts, FRecentScripts,
                              FDefaultDBExtensions})
        list->SetOnChange(nullptr);
}

// The setter, the field and the notified property are all formed from Name, so a new option needs
// a field F plus Name, and a property spelled exactly like Name for its listeners.
#define KORVANE_SETTER(Type, Name)                                                               \
    void TKorvaneBaseSettings::Set##Name(Type Value)                                             \
    {                                                                                            \
        SetPropertyValue(F##Name, Value, QStringLiteral(#Name));                                 \
    }

KORVANE_SETTER(const QString&, Language)
KORVANE_SETTER(const QString&, GridPageSetup)
KORVANE_SETTER(const QString&, EditorPageSetup)
KORVANE_SETTER(bool, RememberOpenDatabases)
KORVANE_SETTER(bool, RememberEncryptionKeys)
KORVANE_SETTER(bool, SortDatabases)
KORVANE_SETTER(bool, OpenExportedFile)
KORVANE_SETTER(bool, UseDefaultAlias)
KORVANE_SETTER(bool, OpenDatabasesAsReadOnly)
KORVANE_SETTER(bool, AlwaysShowOpenOptionsDialog)
KORVANE_SETTER(TCapitalization, Capitalization)
KORVANE_SETTER(TQuoteChars, QuoteChars)
KORVANE_SETTER(bool, RestoreQuotingStyle)
KORVANE_SETTER(TTableRestructureMode, TableRestructureMode)
KORVANE_SETTER(const QString&, DefaultEncryptionKey)
KORVANE_SETTER(const QString&, SQLiteLibrary)
KORVANE_SETTER(bool, ShowRecordNumbers)
KORVANE_SETTER(bool, ShowRowid)
KORVANE_SETTER(bool, AutoRefreshData)
KORVANE_SETTER(bool, CodeCompletionEnabled)
KORVANE_SETTER(bool, CodeCompletionAutoInvoke)
KORVANE_SETTER(int, CodeCompletionDelay)
KORVANE_SETTER(bool, CodeTemplateEnabled)
KORVANE_SETTER(const QString&, CodeTemplates)
KORVANE_SETTER(bool, AutoInstallGenericCollations)
KORVANE_SETTER(TTimeType, TimeType)
KORVANE_SETTER(TNumTimeType, NumTimeType)
KORVANE_SETTER(TGuidType, GuidType)
KORVANE_SETTER(const QString&, BooleanTrueValues)
KORVANE_SETTER(const QString&, BooleanFalseValues)
#undef KORVANE_SETTER

void TKorvaneBaseSettings::SetCheckUpdateDays(int Value)
{
    // Clamped before the comparison: -5 becomes 0, and nothing is raised when 0 is already stored.
    if (Value < 0)
        Value = 0;
    if (FCheckUpdateDays == Value)
        return;
    FCheckUpdateDays = Value;
    NotifyPropertyChanged(u"CheckUpdateDays"_s);
}

// No notification here: Assign changes the list, and the list's callback reports it as
// "Properties". The pointer check keeps the list from being assigned to itself when a caller
// passes the settings' own list back. The list setters below work alike, each reported under the
// name given in the constructor.
void TKorvaneBaseSettings::SetStoredProperties(const TStringList* Value)
{
    if (Value != FStoredProperties)
        FStoredProperties->Assign(Value);
}

void TKorvaneBaseSettings::SetStoredValues(const TStringList* Value)
{
    if (Value != FStoredValues)
        FStoredValues->Assign(Value);
}

void TKorvaneBaseSettings::SetRecentDatabases(const TStringList* Value)
{
    if (Value != FRecentDatabases)
        FRecentDatabases->Assign(Value);
}

void TKorvaneBaseSettings::SetRecentSQLScripts(const TStringList* Value)
{
    if (Value != FRecentSQLScripts)
        FRecentSQLScripts->Assign(Value);
}

void TKorvaneBaseSettings::SetRecentScripts(const TStringList* Value)
{
    if (Value != FRecentScripts)
        FRecentScripts->Assign(Value);
}

void TKorvaneBaseSettings::SetDefaultDBExtensions(const TStringList* Value)
{
    if (Value != FDefaultDBExtensions)
        FDefaultDBExtensions->Assign(Value);
}

void TKorvaneBaseSettings::SetTypeMappings(const TDLTypeMappingsExt* Value)
{
    // Equal content counts as no change, so writing back an unedited copy raises nothing.
    if (!Value || Value == FTypeMappings || SameObjects(Value, FTypeMappings))
        return;
    FTypeMappings->CopyFrom(*Value);
    NotifyPropertyChanged(u"TypeMappings"_s);
}

// Unlike SetTypeMappings this also notifies when nothing was copied, for null or for its own list.
void TKorvaneBaseSettings::SetFileAssociations(const TFileAssociationList* Value)
{
    if (Value && Value != FFileAssociations)
        FFileAssociations->CopyFrom(*Value);
    NotifyPropertyChanged(u"FileAssociations"_s);
}

// Reports edits made directly in the collection, which do not pass through SetTypeMappings. Only
// these two actions are passed on; other collection events raise nothing.
void TKorvaneBaseSettings::TypeMappingsChanged(QObject*, QObject*, TZelCollectionNotification Action)
{
    if (Action == vnModified || Action == vnListModified)
        NotifyPropertyChanged(u"TypeMappings"_s);
}

void TKorvaneBaseSettings::FileAssociationsChanged(QObject*, QObject*, TZelCollectionNotification Action)
{
    if (Action == vnModified || Action == vnListModified)
        NotifyPropertyChanged(u"FileAssociations"_s);
    // Runs whatever the action was, since an item that comes or goes alters the extensions just as
    // an edit does.
    RebuildDBExtensions();
}

void TKorvaneBaseSettings::RebuildDBExtensions()
{
    // Emptying and refilling share one update bracket, so they belong to a single change of the
    // list. Entries that are neither built in nor from an association are lost.
    FDefaultDBExtensions->BeginUpdate();
    FDefaultDBExtensions->Clear();
    for (const QString& ext : DefaultDBExtensionNames())
        FDefaultDBExtensions->Add(ext);
    // An association for ".dat" makes six entries of the five built-in ones; one for ".DB" adds
    // nothing, because case and duplicates are ignored.
    for (const TFileAssociation* a : *FFileAssociations)
        FDefaultDBExtensions->Add(a->Extension());
    FDefaultDBExtensions->EndUpdate();
}

// The line is cut at its first "=", so a value may contain that sign but a key may not:
// "Filter=a=b" gives "a=b". A missing key gives an empty string.
QString TKorvaneBaseSettings::GetValues(const QString& Key) const
{
    const qsizetype i = FStoredValues->IndexOfName(Key);
    if (i < 0)
        return {};
    const QString& line = (*FStoredValues)[i];
    return line.mid(line.indexOf(u'=') + 1);
}

void TKorvaneBaseSettings::SetValues(const QString& Key, const QString& Value)
{
    const qsizetype i = FStoredValues->IndexOfName(Key);
    // An empty value removes the line instead of storing it; GetValues answers empty either way.
    if (Value.isEmpty()) {
        if (i >= 0)
            FStoredValues->Delete(i);
        return;
    }
    if (i < 0) {
        FStoredValues->Add(Key + u'=' + Value);
        return;
    }
    const QString& line = (*FStoredValues)[i];
    // Keeps the key as it is written in the list and changes only what follows the first "=":
    // "Width=80" with the value 90 becomes "Width=90".
    const QString replaced = line.left(line.indexOf(u'=') + 1) + Value;
    // An unchanged line ends here, without touching the list or raising "Values".
    if (replaced == line)
        return;
    // The edit is made on a copy that is put back whole, which keeps the line's place among the
    // others.
    QStringList lines = FStoredValues->Lines();
    lines[i] = replaced;
    FStoredValues->SetLines(lines);
}

void TKorvaneBaseSettings::SetDefaults()
{
    // These go through the setters, so listeners hear of the changes. Options not named in this
    // method, such as SortDatabases and the recent lists, keep their values.
    SetAutoRefreshData(true);
    SetRememberOpenDatabases(true);
    SetUseDefaultAlias(true);
    SetCapitalization(cpUpperCase);
    SetQuoteChars(qcBrackets);
    SetRestoreQuotingStyle(false);
    SetTableRestructureMode(trmAlterTable);
    SetCheckUpdateDays(14);
    SetCodeCompletionEnabled(true);
    SetCodeCompletionAutoInvoke(true);
    SetCodeCompletionDelay(1000);
    SetCodeTemplateEnabled(true);
    SetCodeTemplates(DefaultCodeTemplates());
    SetLanguage(u"English"_s);
    SetRememberEncryptionKeys(false);

    // Clearing comes before the null check, so without default mappings the list ends up empty.
    // The bracket holds the clear, the copy and the sort together.
    FTypeMappings->BeginUpdate();
    FTypeMappings->Clear();
    if (const TDLTypeMappings* defaults = DefaultTypeMappings())
        FTypeMappings->Assign(*defaults);
    FTypeMappings->Sort();
    FTypeMappings->EndUpdate();

    // the storage conventions change without notification
    FAutoInstallGenericCollations = false;
    FTimeType = ttText;
    FNumTimeType = ntJulianDay;
    FGuidType = gtBlob;
    FBooleanTrueValues = u"1;true;t"_s;
    FBooleanFalseValues = u"0;false;f"_s;

    // Only the built-in names go in here; extensions from the file associations join when
    // RebuildDBExtensions next runs.
    FDefaultDBExtensions->Clear();
    for (const QString& ext : DefaultDBExtensionNames())
        FDefaultDBExtensions->Add(ext);
}

// The second interface listed is the one KorvaneBaseSettings() asks for.
ZEL_REGISTER_CLASS(TKorvaneBaseSettings, IKeyValueSettings, IKorvaneBaseSettings, IPersistedProperties)
