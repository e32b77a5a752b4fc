/*
 * Turns the choices of a data transfer into a tree of source objects, then into a run of one of
 * four migration services, and reports that run. The tree and the pruning of a service's options
 * meet only in text keys built by PartKey: KeysOf makes them from the ticked nodes, and
 * ApplyObjectSelection looks them up. StartTransfer resets the run's state and picks the service,
 * which calls back through the handlers set in Bind to feed the log, status, bar and clock.
 * PrepareADOSource must have run before an ADO import, which uses FADOMetadata as it finds it.
 * Refusals found early go to the log through TransferError or leave as exceptions.
 */
#include "Korvane.DataTransferRun.h"

#include "Korvane.DataMigration.ADOToSQLiteDb.h"
#include "Korvane.DataMigration.SQLiteScriptToSQLite.h"
#include "Korvane.DataMigration.SQLiteToSQLiteDb.h"
#include "Korvane.DataMigration.SQLiteToSQLiteScript.h"
#include "Korvane.MetadataList.h"
#include "Korvane.ProgressEstimate.h"
#include "Zel.ADO.Database.h"
#include "Zel.ADO.Metadata.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Keeps neighbouring fields of a key apart: "a" with "bc" and "ab" with "c" would otherwise join
// to the same text.
constexpr QChar kKeySeparator = QChar(0);

// Sets a flag for the length of a scope and clears it whatever happens.
class TFlagScope
{
public:
    // Holds a reference, so the flag must outlive the scope. The former value is not kept: a
    // nested scope on the same flag would clear it for the outer one too.
    explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TFlagScope() { FFlag = false; }
    // A copy would clear the flag at its own end, while the first scope is still running.
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& FFlag;
};

// Sorted, compared without letter case, asked as a whole.
class TKeySet
{
public:
    explicit TKeySet(QStringList keys) : FKeys(std::move(keys))
    {
        // Folding must come before sorting, because it can change the order: "B" sorts before "_",
        // but "b" sorts after it. The binary search relies on the order of the folded texts.
        for (QString& key : FKeys)
            key = key.toCaseFolded();
        std::sort(FKeys.begin(), FKeys.end());
    }
    bool Contains(const QString& key) const
    {
        return std::binary_search(FKeys.cbegin(), FKeys.cend(), key.toCaseFolded());
    }

private:
    QStringList FKeys;
};

// Makes object nodes and part nodes alike. For a part the state given here is final; for an object
// with parts SettleState replaces it. The item pointer is just stored, ownership stays where it
// was.
TTransferNode Part(const QString& caption, const QString& type, const QString& typeId, bool checked,
                   QObject* item = nullptr)
{
    TTransferNode node;
    node.Name = caption;
    node.Type = type;
    node.TypeID = typeId;
    node.Item = item;
    node.State = checked ? tnsChecked : tnsUnchecked;
    return node;
}

// An object node's own state follows its parts, as a check group does.
void SettleState(TTransferNode& node)
{
    // Without parts there is nothing to derive from, so the node keeps the state it was made with.
    if (node.Parts.empty())
        return;
    // A partly checked part counts as on but not as full, so it can make its object partial but
    // never checked.
    const auto on = std::count_if(node.Parts.cbegin(), node.Parts.cend(),
                                  [](const TTransferNode& p) { return p.State != tnsUnchecked; });
    const auto full = std::count_if(node.Parts.cbegin(), node.Parts.cend(),
                                    [](const TTransferNode& p) { return p.State == tnsChecked; });
    // With three parts of which two are checked, on is 2 and full is 2 against a size of 3, so the
    // object is partial.
    node.State = on == 0 ? tnsUnchecked : (full == qsizetype(node.Parts.size()) ? tnsChecked : tnsPartial);
}

// Walks backwards because a deletion moves the later items down by one; going forwards, the item
// after a deleted one would be skipped. An index stays if its key, built from the owner's name and
// type, was selected.
void DeleteItemsNotIn(TZelObjectList<TBaseIndexInfo>* list, const TKeySet& keys, const QString& name,
                      const QString& type)
{
    for (qsizetype i = list->Count() - 1; i >= 0; --i)
        if (!keys.Contains(TDataTransferRun::PartKey(name, type, list->Items(i)->IndexName(), u"index"_s)))
            list->Delete(i);
}

// A template because tables hand over a list of base triggers and SQLite views a list of SQLite
// triggers, which are unrelated list types. It walks backwards for the same reason as the index
// version.
template <class TTrigger>
void DeleteTriggersNotIn(TZelObjectList<TTrigger>* list, const TKeySet& keys, const QString& name,
                         const QString& type)
{
    for (qsizetype i = list->Count() - 1; i >= 0; --i)
        if (!keys.Contains(TDataTransferRun::PartKey(name, type, list->Items(i)->TriggerName(), u"trigger"_s)))
            list->Delete(i);
}

// Pads but never cuts: 5 gives "05", and 100 hours stay "100".
QString TwoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

TDataTransferRun::TDataTransferRun()
    : FADODatabase(std::make_unique<TADODatabase>()), FADOMetadata(std::make_unique<TADOMetadata>())
{
}

TDataTransferRun::~TDataTransferRun()
{
    // Both members still exist in the destructor's body, so their link is cut here before either
    // goes, whatever their order of destruction.
    FADOMetadata->SetDatabase(nullptr);
}

TDLSQLiteMetadata* TDataTransferRun::CurrentMetadata() const
{
    if (!MetadataList)
        return nullptr;
    // The held model counts only while the list still contains it. Once it has been removed, the
    // list's own current model answers instead of a stale pointer.
    if (FHeldCurrent && MetadataList->IndexOf(FHeldCurrent) >= 0)
        return FHeldCurrent;
    return MetadataList->CurrentMetadata();
}

TDLSQLiteDatabase* TDataTransferRun::CurrentDatabase() const
{
    TDLSQLiteMetadata* current = CurrentMetadata();
    return current ? current->Database() : nullptr;
}

// ---------------------------------------------------------------- object tree

QString TDataTransferRun::ObjectKey(const QString& Name, const QString& Type)
{
    // An object's key is a part key with the last two fields empty, so it can't equal the key of a
    // part, whose type is filled in.
    return PartKey(Name, Type, QString(), QString());
}

QString TDataTransferRun::PartKey(const QString& Name, const QString& Type, const QString& PartName,
                                  const QString& PartType)
{
    return Name + kKeySeparator + Type + kKeySeparator + PartName + kKeySeparator + PartType;
}

QStringList TDataTransferRun::KeysOf(const std::vector<TTransferNode>& Nodes)
{
    QStringList keys;
    for (const TTransferNode& object : Nodes) {
        // A partial object gets a key too, since some of its parts are wanted. An object without
        // one is dropped whole by ApplyObjectSelection.
        if (object.State != tnsUnchecked)
            keys.append(ObjectKey(object.Name, object.TypeID));
        for (const TTransferNode& part : object.Parts) {
            if (part.State == tnsUnchecked)
                continue;
            // Structure, data and constraints are named by their captions,
            // which are not part of their key.
            const bool named = part.TypeID == u"index"_s || part.TypeID == u"trigger"_s;
            // For a table "t", an index "i" gives the fields t, table, i, index, while its records
            // give t, table, an empty name, data. The lookups in ApplyObjectSelection pass the
            // same empty name.
            keys.append(PartKey(object.Name, object.TypeID, named ? part.Name : QString(), part.TypeID));
        }
    }
    // Makes the result independent of the tree's order. TKeySet sorts again after folding, so its
    // lookups do not rely on this.
    keys.sort();
    return keys;
}

void TDataTransferRun::PrepareADOSource()
{
    // The metadata lets go of the database before it is closed, and the connection is closed
    // before its string changes, because ADO refuses a new connection string on an open
    // connection.
    FADOMetadata->SetDatabase(nullptr);
    FADODatabase->SetConnected(false);
    FADODatabase->Connection()->SetConnectionString(Choices.ConnectionString);
    FADODatabase->SetConnected(true);
    FADOMetadata->SetIncludeSystemTables(false);
    FADOMetadata->SetDatabase(FADODatabase.get());
    TDLSQLiteDatabase* current = CurrentDatabase();
    // An ADO import writes to the current database, so that database's type mappings apply, or the
    // defaults when there is none. They are in place before Refresh reads the source.
    FADOMetadata->SetTypeMappings(current ? &current->TypeMappings() : DefaultTypeMappings());
    FADOMetadata->Refresh();
}

std::vector<TTransferNode> TDataTransferRun::BuildObjectNodes()
{
    std::vector<TTransferNode> nodes;
    const TDataTransferChoices& c = Choices;
    TBaseMetadata* source = nullptr;
    bool sqlite = true;
    if (c.Export) {
        source = CurrentMetadata();
    } else if (c.SourceKind == wsSQLiteDatabase) {
        source = MetadataList ? MetadataList->FindAlias(c.SourceAlias) : nullptr;
    } else if (c.SourceKind == wsADODataSource) {
        // Reconnects and reads the source again on each call, so building the tree for an ADO
        // source costs a round trip and can fail like any connection.
        PrepareADOSource();
        source = FADOMetadata.get();
        sqlite = false;
    }
    // A script source, an unknown alias or a missing current database all end here with an empty
    // tree, not with an error.
    if (!source)
        return nodes;

    const auto tableParts = [&](TTransferNode& node) {
        node.Parts.push_back(Part(LoadResString(u"Copy table structure"_s), LoadResString(u"Structure"_s),
                                  u"structure"_s, c.TableStructure));
        node.Parts.push_back(
            Part(LoadResString(u"Copy records"_s), LoadResString(u"Data"_s), u"data"_s, c.TableData));
    };
    for (TBaseTableInfo* table : *source->UserTables()) {
        // SQLite keeps the content of a virtual table in shadow tables. They belong to that
        // virtual table, so they are not offered as objects of their own. For a table of another
        // kind the cast gives null and the test is passed.
        auto* sqliteTable = qobject_cast<TSQLiteTableInfo*>(table);
        if (sqliteTable && sqliteTable->IsShadow())
            continue;
        TTransferNode node = Part(table->FullTableName(), LoadResString(u"Table"_s), u"table"_s, true, table);
        tableParts(node);
        if (sqlite)
            node.Parts.push_back(Part(LoadResString(u"Copy constraints"_s), LoadResString(u"Constraints"_s),
                                      u"constraints"_s, c.Constraints));
        for (TBaseIndexInfo* index : *table->Indexes())
            node.Parts.push_back(Part(index->IndexName(), LoadResString(u"Index"_s), u"index"_s, c.Indexes, index));
        for (TBaseTriggerInfo* trigger : *table->Triggers())
            node.Parts.push_back(
                Part(trigger->TriggerName(), LoadResString(u"Trigger"_s), u"trigger"_s, c.Triggers, trigger));
        // Replaces the "checked" given above: with the structure ticked and the records not, the
        // table shows as partial.
        SettleState(node);
        nodes.push_back(std::move(node));
    }
    // The cast fails for an ADO source, which thus lists no virtual tables. Virtual tables get
    // structure and data parts, but no constraint, index or trigger parts.
    if (auto* model = qobject_cast<TDLSQLiteMetadata*>(source)) {
        for (TSQLiteVirtualTableInfo* table : *model->VirtualTables()) {
            TTransferNode node =
                Part(table->FullTableName(), LoadResString(u"Virtual Table"_s), u"virtual table"_s, true, table);
            tableParts(node);
            SettleState(node);
            nodes.push_back(std::move(node));
        }
    }
    for (TBaseViewInfo* view : *source->Views()) {
        TTransferNode node = Part(view->FullViewName(), LoadResString(u"View"_s), u"view"_s, true, view);
        node.Parts.push_back(Part(LoadResString(u"Copy view structure"_s), LoadResString(u"Structure"_s),
                                  u"structure"_s, c.Views));
        // Triggers are offered for SQLite views alone; a view from another source has just its
        // structure part.
        if (auto* sqliteView = qobject_cast<TSQLiteViewInfo*>(view))
            for (TSQLiteTriggerInfo* trigger : *sqliteView->Triggers())
                node.Parts.push_back(
                    Part(trigger->TriggerName(), LoadResString(u"Trigger"_s), u"trigger"_s, c.Triggers, trigger));
        SettleState(node);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// ---------------------------------------------------------------- selection

void TDataTransferRun::ApplyObjectSelection(TZelObjectList<TObjectOption>* ObjectOptions, const QStringList& Keys)
{
    // Cuts the options and the destination objects behind them down to the selected keys, so it
    // has to run before the service executes. Options whose destination is not a table, virtual
    // table or view stay untouched. The loop runs backwards because it deletes from the list it
    // walks.
    const TKeySet keys(Keys);
    for (qsizetype i = ObjectOptions->Count() - 1; i >= 0; --i) {
        TObjectOption* option = ObjectOptions->Items(i);
        QObject* dest = option->Dest();
        // Tested before the table branch, so a virtual table that also casts to TBaseTableInfo is
        // still looked up under its own type word.
        if (auto* virtualTable = qobject_cast<TSQLiteVirtualTableInfo*>(dest)) {
            const QString name = virtualTable->TableName();
            const QString type = u"virtual table"_s;
            if (!keys.Contains(ObjectKey(name, type))) {
                ObjectOptions->Delete(i);
                // The option has just been deleted from the list, so the rest of the body must not
                // touch it.
                continue;
            }
            option->SetIncludeStructure(keys.Contains(PartKey(name, type, {}, u"structure"_s)));
            option->SetIncludeData(keys.Contains(PartKey(name, type, {}, u"data"_s)));
        } else if (auto* table = qobject_cast<TBaseTableInfo*>(dest)) {
            const QString name = table->FullTableName();
            const QString type = u"table"_s;
            if (!keys.Contains(ObjectKey(name, type))) {
                ObjectOptions->Delete(i);
                continue;
            }
            option->SetIncludeStructure(keys.Contains(PartKey(name, type, {}, u"structure"_s)));
            option->SetIncludeData(keys.Contains(PartKey(name, type, {}, u"data"_s)));
            // Indexes and triggers have no flag in the option: the unwanted ones are removed from
            // the destination table's own lists.
            DeleteItemsNotIn(table->Indexes(), keys, name, type);
            DeleteTriggersNotIn(table->Triggers(), keys, name, type);
            if (auto* sqliteTable = qobject_cast<TSQLiteTableInfo*>(table))
                if (!keys.Contains(PartKey(name, type, {}, u"constraints"_s)))
                    StripConstraints(sqliteTable);
        } else if (auto* view = qobject_cast<TBaseViewInfo*>(dest)) {
            const QString name = view->FullViewName();
            const QString type = u"view"_s;
            if (!keys.Contains(ObjectKey(name, type))) {
                ObjectOptions->Delete(i);
                continue;
            }
            option->SetIncludeStructure(keys.Contains(PartKey(name, type, {}, u"structure"_s)));
            if (auto* sqliteView = qobject_cast<TSQLiteViewInfo*>(view))
                DeleteTriggersNotIn(sqliteView->Triggers(), keys, name, type);
        }
    }
}

// Works in place on the destination table's description, first on the table's own constraints,
// then on those of each column. The column names and types are left alone.
void TDataTransferRun::StripConstraints(TSQLiteTableInfo* Table)
{
    Table->UniqueConstraints()->Clear();
    Table->CheckConstraints()->Clear();
    Table->ForeignKeys()->Clear();
    Table->SetPrimaryKeyConstraintName({});
    Table->SetPrimaryKeyConflictClause({});
    // Removes the primary key itself; the two lines before clear just its name and its conflict
    // clause.
    Table->PrimaryKeyColumns()->Clear();
    for (TBaseFieldInfo* base : *Table->Fields()) {
        // A field that is not a SQLite field has none of the properties cleared below.
        auto* field = qobject_cast<TSQLiteFieldInfo*>(base);
        if (!field)
            continue;
        field->SetNotNull(false);
        field->SetNotNullConstraintName({});
        field->SetNotNullConflictClause({});
        field->SetUnique(false);
        field->SetUniqueConstraintName({});
        field->SetUniqueConflictClause({});
        // SQLite's grammar counts COLLATE and DEFAULT among the column constraints, so collations
        // and default values go together with NOT NULL and UNIQUE.
        field->SetCollateConstraintName({});
        field->SetCollateValue({});
        field->SetDefaultConstraintName({});
        field->SetDefaultValue({});
        // A column's own CHECK is a constraint as much as the table's.
        field->CheckConstraints()->Clear();
    }
}

// ---------------------------------------------------------------- progress and log

int TDataTransferRun::PerMille(qint64 Position, qint64 Max)
{
    // Multiplies before dividing, as the integer division would otherwise give 0 until the end: 3
    // of 8 gives 3000 / 8 = 375. A maximum below 1 gives 0. The result is not capped, so a
    // position beyond the maximum gives more than 1000.
    return Max < 1 ? 0 : int(Position * 1000 / Max);
}

int TDataTransferRun::TablePerMille(qint64 GlobalPosition, qint64 GlobalMax, qint64 Records, qint64 Total)
{
    // -1 tells the caller to leave the bar alone. It covers a total that is unknown or already
    // passed by the records copied, and a run whose overall maximum has not been reported; it also
    // keeps both divisions below from dividing by zero.
    if (Total < Records || GlobalMax <= 0 || Total <= 0)
        return -1;
    // Counts the current table as one step of the overall progress. At step 2 of 5 with 50 of 200
    // records copied, this is (2000 + 250) / 5 = 450, between the 400 of step 2 and the 600 of
    // step 3.
    return int((GlobalPosition * 1000 + Records * 1000 / Total) / GlobalMax);
}

void TDataTransferRun::ResetProgress()
{
    // StartTransfer does not call this, so the caller has to do so before a run; otherwise the log
    // and the time estimate of the previous run go on. Each callback may be unset.
    if (ClearLog)
        ClearLog();
    if (ShowStatus)
        ShowStatus(QString());
    if (ShowTime)
        ShowTime(QString());
    if (ShowBar)
        ShowBar(0);
    // Known progress only: an estimate of no units measures nothing to store.
    FEstimate = std::make_unique<TProgressEstimate>(0);
}

void TDataTransferRun::ShowProgress(int PerMille)
{
    if (ShowBar)
        ShowBar(PerMille);
    // Until ResetProgress has made an estimate, the bar moves but no time is shown.
    if (!FEstimate)
        return;
    FEstimate->SetKnownProgress(PerMille, 1000);
    const QString remaining = FEstimate->RemainingText();
    // While no remaining time can be told, the elapsed time stands alone, without the dashes.
    if (ShowTime)
        ShowTime(remaining.isEmpty() ? FEstimate->ElapsedText() : FEstimate->ElapsedText() + u"  --  "_s + remaining);
}

void TDataTransferRun::TransferLog(const QString& Msg)
{
    if (AppendLog)
        AppendLog(Msg);
}

void TDataTransferRun::TransferProgress(int Position, int Max)
{
    ShowProgress(PerMille(Position, Max));
    // Kept for TransferTableProgress, which places a table's records between this step and the
    // next. Stored before messages are processed, so whatever those trigger sees the new values.
    FGlobalPosition = Position;
    FGlobalMax = Max;
    if (ProcessMessages)
        ProcessMessages();
}

void TDataTransferRun::TransferTableProgress(const QString& TableName, qint64 Records, qint64 Total)
{
    // Each arg call fills its own small literal before the pieces are joined, so a table name
    // containing "%1" is shown as it is and does not swallow the record count.
    if (ShowStatus)
        ShowStatus(LoadResString(u"Table"_s) + u" %1: "_s.arg(TableName) + LoadResString(u"records copied"_s)
                   + u": %1"_s.arg(Records));
    // A negative result means that no position can be told; the bar then stays where it was while
    // the status line still counts.
    const int perMille = TablePerMille(FGlobalPosition, FGlobalMax, Records, Total);
    if (perMille >= 0)
        ShowProgress(perMille);
    if (ProcessMessages)
        ProcessMessages();
}

QString TDataTransferRun::OutcomeText() const
{
    // The order of the tests matters: a run refused before the service started has touched
    // nothing, whatever the other choices say.
    if (!FTransferStarted)
        return LoadResString(u"Nothing was written."_s);
    // Asked before the transaction choice, because for a script export that choice is an option of
    // the script being written and rolls nothing back here.
    if (Choices.ExportsScript())
        return LoadResString(u"The script file is incomplete."_s);
    return Choices.UseTransaction ? LoadResString(u"Rolled back; the destination database is unchanged."_s)
                                  : LoadResString(u"Changes made before it stopped were kept."_s);
}

// Called by the service during a run and directly by the run methods for refusals before it.
// OutcomeText tells the two apart by FTransferStarted.
void TDataTransferRun::TransferError(const QString& Error)
{
    TransferLog(QString());
    TransferLog(LoadResString(u"Data transfer error"_s) + u": "_s + Error);
    TransferLog(QString());
    TransferLog(LoadResString(u"Data transfer stopped."_s) + u' ' + OutcomeText());
}

void TDataTransferRun::TransferComplete()
{
    if (FEstimate) {
        FEstimate->Finish();
        if (ShowTime)
            ShowTime(LoadResString(u"Total time"_s) + u": "_s + FEstimate->ElapsedText());
    }
    TransferLog(QString());
    // An aborted run can arrive here as well as a finished one, so the flag decides which ending
    // is logged, and the success lines are skipped.
    if (FAborted) {
        TransferLog(LoadResString(u"Data transfer aborted"_s));
        TransferLog(OutcomeText());
        return;
    }
    TransferLog(LoadResString(u"Data transfer complete"_s));
    // Measured on the wall clock, which may be set back during a run; the lower bound of 0
    // prevents a negative time.
    const qint64 seconds = std::max<qint64>(0, FStartTime.secsTo(QDateTime::currentDateTime()));
    // For 3725 seconds: 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, logged as 01:02:05.
    TransferLog(LoadResString(u"Total time"_s) + u": "_s + TwoDigits(seconds / 3600) + u':'
                + TwoDigits(seconds / 60 % 60) + u':' + TwoDigits(seconds % 60));
}

// ---------------------------------------------------------------- encodings

std::unique_ptr<TEncoding> TDataTransferRun::EncodingOf(TWizardEncoding Choice, int LegacyCodePage)
{
    // The caller owns the result, which is null for weNone. The legacy code page matters for
    // weDefault alone: 0 means none was given, and a page for which no encoding is found falls
    // through to the default encoding.
    switch (Choice) {
    case weDefault:
        if (LegacyCodePage != 0)
            if (auto legacy = TEncoding::GetEncoding(LegacyCodePage))
                return legacy;
        return TEncoding::Default();
    case weASCII:
        return TEncoding::GetEncoding(20127);
    case weUTF8:
        return TEncoding::UTF8();
    case weUTF16le:
        return TEncoding::Unicode();
    case weUTF16be:
        return TEncoding::BigEndianUnicode();
    case weNone:
        break;
    }
    return nullptr;
}

TWizardEncoding TDataTransferRun::EncodingChoiceOf(int CodePage)
{
    // Both 0 and 20127 give ASCII. A page without a choice of its own, such as 1252, becomes
    // weDefault and its number is lost here, so it must reach EncodingOf separately as
    // LegacyCodePage. weNone is never returned.
    switch (CodePage) {
    case 0:
    case 20127:
        return weASCII;
    case 1200:
        return weUTF16le;
    case 1201:
        return weUTF16be;
    case 65001:
        return weUTF8;
    default:
        return weDefault;
    }
}

// ---------------------------------------------------------------- runs

TDLSQLiteMetadata* TDataTransferRun::FindDatabase(const QString& Alias) const
{
    // A missing list counts as an alias not found. Since this throws, callers can use the result
    // without a null test.
    TDLSQLiteMetadata* found = MetadataList ? MetadataList->FindAlias(Alias) : nullptr;
    if (!found)
        throw ECustomException(LoadResString(u"Database not found: "_s) + Alias);
    return found;
}

void TDataTransferRun::RefuseSameDatabase(TDLSQLiteMetadata* Other) const
{
    TDLSQLiteMetadata* current = CurrentMetadata();
    // With no current database there is nothing to compare, so this returns quietly; it does not
    // prove that a current database exists.
    if (!current)
        return;
    bool same = Other == current;
    if (!same && Other->Database() && current->Database()) {
        // Two aliases may have the same file open, so file names are compared besides the objects.
        // Empty names and ":memory:" are left out: two in-memory databases share that name without
        // sharing content.
        const QString a = Other->Database()->FileName(), b = current->Database()->FileName();
        same = Other->Database() == current->Database()
            || (!a.isEmpty() && a != u":memory:"_s && SameSQLiteFile(a, b));
    }
    if (same)
        throw ECustomException(LoadResString(u"The source and the destination are the same database."_s));
}

QString TDataTransferRun::TargetScriptRefusal(const QString& FileName) const
{
    // Returns the reason not to write to the file, or an empty string when there is none. Models
    // without an open connection are passed over.
    if (MetadataList) {
        for (TDLSQLiteMetadata* model : *MetadataList) {
            TDLSQLiteDatabase* db = model->Database();
            if (!db || !db->Connected())
                continue;
            QStringList files;
            db->QueryColumnValues(u"select file from pragma_database_list"_s, files, 0);
            for (const QString& file : std::as_const(files))
                if (!file.isEmpty() && SameSQLiteFile(file, FileName))
                    return LoadResString(u"The file is a database that is open: "_s) + FileName;
        }
    }
    return {};
}

QString TDataTransferRun::WithoutPassword(const QString& ConnectionString)
{
    // Splits the string at its semicolons and keeps all attributes but PWD and Password, compared
    // without letter case or surrounding spaces. "Server=x;PWD={a;b};UID=u" gives
    // "Server=x;UID=u": the semicolon at depth 1 does not end the attribute, so the whole braced
    // value goes.
    QStringList kept;
    QString attribute;
    int depth = 0;
    const auto flush = [&] {
        const QString key = attribute.section(u'=', 0, 0).trimmed();
        if (key.compare(u"PWD"_s, Qt::CaseInsensitive) != 0 && key.compare(u"Password"_s, Qt::CaseInsensitive) != 0)
            kept.append(attribute);
        attribute.clear();
    };
    for (const QChar ch : ConnectionString) {
        // A ";" inside braces belongs to the value.
        if (ch == u'{')
            ++depth;
        else if (ch == u'}' && depth > 0)
            --depth;
        if (ch == u';' && depth == 0)
            flush();
        else
            attribute += ch;
    }
    // The last attribute has no semicolon after it to trigger the flush.
    if (!attribute.isEmpty())
        flush();
    QString result = kept.join(u';');
    // Joining drops a closing semicolon, so it is put back if the input had one, unless nothing
    // else is left.
    if (ConnectionString.endsWith(u';') && !result.isEmpty())
        result += u';';
    return result;
}

// The handlers capture this object, so it must outlive the service's run. The services bound here
// are locals of its own methods, which ensures that.
void TDataTransferRun::Bind(TDataMigrationService& Service)
{
    Service.OnLog = [this](QObject*, const QString& msg) { TransferLog(msg); };
    Service.OnProgress = [this](QObject*, int position, int max) { TransferProgress(position, max); };
    Service.OnTableProgress = [this](QObject*, const QString& table, qint64 records, qint64 total) {
        TransferTableProgress(table, records, total);
    };
    Service.OnTransferComplete = [this](QObject*) { TransferComplete(); };
    Service.OnTransferError = [this](QObject*, const QString& error) { TransferError(error); };
    Service.OnCheckAbort = [this](QObject*, bool& aborted) { aborted = TransferCheckAbort(); };
}

void TDataTransferRun::RunCommon(TDataMigrationService& Service, TZelObjectList<TObjectOption>* ObjectOptions)
{
    // The detail options are set up first, because the selection then prunes them. Without a
    // SelectedKeys callback the key list is empty, which removes all tables, virtual tables and
    // views.
    Service.InitDetailOptions();
    ApplyObjectSelection(ObjectOptions, SelectedKeys ? SelectedKeys() : QStringList());
    Bind(Service);
    // Set at the last moment before Execute: from here on an error is reported by what a stopped
    // run leaves behind, no longer as "Nothing was written."
    FTransferStarted = true;
    Service.Execute();
}

void TDataTransferRun::StartTransfer()
{
    FAborted = false;
    FTransferStarted = false;
    FStartTime = QDateTime::currentDateTime();
    // The maximum of 0 makes TablePerMille return -1 until the service first reports its overall
    // progress, so figures from an earlier run can't move the bar.
    FGlobalPosition = 0;
    FGlobalMax = 0;
    // The runs below may throw, for an unknown alias for instance. The exception passes on to the
    // caller, with the flag cleared on the way.
    const TFlagScope inProgress(FInProgress);
    if (Choices.Export)
        Choices.TargetIsDatabase ? RunDatabaseTransfer() : RunScriptExport();
    else if (Choices.SourceKind == wsSQLiteDatabase)
        RunDatabaseTransfer();
    else if (Choices.SourceKind == wsSQLScript)
        RunScriptImport();
    else
        RunAdoImport();
}

void TDataTransferRun::RunScriptExport()
{
    TSQLiteToSQLiteScript service;
    const QString fileName = Choices.TargetFileName;
    // The check for an open database comes first, so the user is not asked to confirm replacing a
    // file that is refused anyway.
    QString refusal = TargetScriptRefusal(fileName);
    if (refusal.isEmpty() && QFileInfo::exists(fileName) && !Choices.TargetOverwriteConfirmed) {
        // Without a callback to ask, an existing file is refused. A yes is kept in Choices, so
        // another run with the same choices does not ask again.
        if (ConfirmOverwrite && ConfirmOverwrite(fileName))
            Choices.TargetOverwriteConfirmed = true;
        else
            refusal = LoadResString(u"The existing file was not replaced: "_s) + fileName;
    }
    if (!refusal.isEmpty()) {
        TransferError(refusal);
        return;
    }
    // The script goes to a temporary file beside the old one and replaces it
    // when the run ends: after a stop it ends in its "incomplete" line, which
    // the outcome text repeats; a write that fails (a full disk) leaves the
    // old file as it was.
    std::unique_ptr<TFileWriter> file;
    // A failure to open is logged before the service has started, so the outcome reads "Nothing
    // was written."
    try {
        file = std::make_unique<TFileWriter>(fileName);
    } catch (const Exception& e) {
        TransferError(e.Message());
        return;
    }
    service.SetSourceMetadata(CurrentMetadata());
    service.InitGlobalOptions();
    TSQLiteToSQLiteScriptOptions* o = service.Options();
    o->SetEmptyDestination(Choices.EmptyDestination);
    o->SetDropDestination(Choices.DropDestination);
    o->SetIncludeDBProperties(Choices.DatabaseProperties);
    o->SetUseTransaction(Choices.UseTransaction);
    o->SetPreserveRowID(Choices.PreserveRowID);
    o->SetIncludeColumnList(Choices.IncludeColumnList);
    o->SetContinueOnError(Choices.ContinueOnError);
    o->SetWriteEncodingPreamble(Choices.WriteEncodingPreamble);
    o->SetIncludeComments(true);
    // The options receive a bare pointer, so this owner is kept until the run has returned. For
    // weNone the pointer is null.
    const std::unique_ptr<TEncoding> encoding = EncodingOf(Choices.TargetEncoding);
    o->SetEncoding(encoding.get());
    o->SetHideExceptions(true);
    service.SetDestStream(&file->Stream());
    RunCommon(service, o->ObjectOptions());
    try {
        // Reached after a completed, failed or aborted run alike, as long as RunCommon returns; an
        // exception leaving RunCommon skips the commit.
        file->Commit();
    } catch (const Exception& e) {
        TransferError(e.Message());
    }
}

void TDataTransferRun::RunDatabaseTransfer()
{
    // Serves both directions: an export copies from the current database to the target alias, an
    // import from the source alias to the current database. Bad choices throw here before the
    // service starts.
    TSQLiteToSQLiteDb service;
    if (Choices.Export) {
        TDLSQLiteMetadata* target = FindDatabase(Choices.TargetAlias);
        RefuseSameDatabase(target);
        service.SetSourceMetadata(CurrentMetadata());
        service.SetDestDatabase(target->Database());
    } else {
        TDLSQLiteMetadata* source = FindDatabase(Choices.SourceAlias);
        // Has to be tested separately, because RefuseSameDatabase lets a missing current database
        // pass.
        if (!CurrentDatabase())
            throw ECustomException(LoadResString(u"No current database."_s));
        RefuseSameDatabase(source);
        service.SetSourceMetadata(source);
        service.SetDestDatabase(CurrentDatabase());
    }
    service.InitGlobalOptions();
    TSQLiteToSQLiteOptions* o = service.Options();
    // The choices are set after InitGlobalOptions, so they have the last word over whatever it
    // puts in the options.
    o->SetEmptyDestination(Choices.EmptyDestination);
    o->SetDropDestination(Choices.DropDestination);
    o->SetIncludeDBProperties(Choices.DatabaseProperties);
    o->SetUseTransaction(Choices.UseTransaction);
    o->SetPreserveRowID(Choices.PreserveRowID);
    o->SetContinueOnError(Choices.ContinueOnError);
    o->SetHideExceptions(true);
    RunCommon(service, o->ObjectOptions());
}

void TDataTransferRun::RunScriptImport()
{
    TSQLiteScriptToSQLite service;
    QFile file(Choices.SourceFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        TransferError(file.errorString());
        return;
    }
    service.SetSourceStream(&file);
    if (!CurrentDatabase())
        throw ECustomException(LoadResString(u"No current database."_s));
    service.SetDestDatabase(CurrentDatabase());
    service.InitGlobalOptions();
    TSQLiteScriptToSQLiteOptions* o = service.Options();
    o->SetUseTransaction(Choices.UseTransaction);
    // The one run that passes a legacy code page, since it reads a file whose encoding may have no
    // choice of its own. As in the export, the encoding is owned here while the service runs.
    const std::unique_ptr<TEncoding> encoding = EncodingOf(Choices.SourceEncoding, Choices.SourceLegacyCodePage);
    o->SetEncoding(encoding.get());
    o->SetHideExceptions(true);
    // A script offers no objects to select, so RunCommon with its pruning is not used, and its
    // last three steps are repeated here.
    Bind(service);
    FTransferStarted = true;
    service.Execute();
    file.close();
}

void TDataTransferRun::RunAdoImport()
{
    TADOToSQLiteDb service;
    // Does not connect or refresh by itself: the metadata is used in the state PrepareADOSource
    // last left it in, even if the connection string in Choices has changed since.
    service.SetSourceMetadata(FADOMetadata.get());
    if (!CurrentDatabase())
        throw ECustomException(LoadResString(u"No current database."_s));
    service.SetDestDatabase(CurrentDatabase());
    service.InitGlobalOptions();
    TADOToSQLiteDbOptions* o = service.Options();
    o->SetEmptyDestination(Choices.EmptyDestination);
    o->SetDropDestination(Choices.DropDestination);
    o->SetUseTransaction(Choices.UseTransaction);
    o->SetContinueOnError(Choices.ContinueOnError);
    o->SetIncludeConstraints(Choices.Constraints);
    o->SetPrefixIndexName(Choices.PrefixIndexName);
    o->SetHideExceptions(true);
    RunCommon(service, o->ObjectOptions());
}
