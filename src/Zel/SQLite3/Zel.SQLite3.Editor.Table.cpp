/*
 * Compares a source table description with an edited destination and writes the SQL that turns one
 * into the other. GetSQL asks GetChangeKinds what differs and picks a plain rename, an index and
 * trigger script, an in-place ALTER script or a full rebuild. FColumnMapping ties the two sides
 * together: it is filled when the destination is set, follows its renames and deletions, and
 * decides which columns count as dropped, renamed or new. UpdateScript runs GetSQL before
 * DependencyWarnings, which reads a flag GetSQL leaves. GetPostApplySQL runs after a rename is
 * applied and works from schema texts captured while its script was built.
 */
#include "Zel.SQLite3.Editor.Table.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Dependencies.h"
#include "Zel.SQLite3.RecordSet.h"
#include "Zel.System.Application.h"
#include "Zel.System.Rtti.h"

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

std::atomic<bool> restoreQuotingStyle{false};
std::atomic<bool> alwaysRebuildTables{false};

const QString kRestoreSavepoint = u"korvane_restore_quoting_transaction"_s;
const QChar kKeySeparator(1);

QString ObjectName(const QString& FullName)
{
    QString schema, name;
    SplitQualifiedName(FullName, schema, name);
    return name;
}

QString SchemaOf(const QString& FullName)
{
    QString schema, name;
    SplitQualifiedName(FullName, schema, name);
    return SchemaOrMain(schema);
}

TSQLiteFieldInfo* Field(const TSQLiteTableInfo* Table, const QString& Name)
{
    return static_cast<TSQLiteFieldInfo*>(Table->FieldByName(Name));
}

bool HasAutoincrement(const TSQLiteTableInfo* Table)
{
    for (const TSQLitePrimaryKeyFieldInfo* column : *Table->PrimaryKeyColumns())
        if (column->Autoincrement())
            return true;
    return false;
}

bool IsIdentifierChar(QChar c)
{
    return c == u'$' || c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
        || c.unicode() > 127;
}

// A private in-memory database of the loaded library, where a text meant for
// the schema table is compiled before it is written there: a text the
// engine would not read back must never reach a user's file.
class TScratchDatabase
{
public:
    explicit TScratchDatabase(TSQLite3Driver* Driver)
    {
        FDb.SetSQLite3Driver(Driver);
        FDb.SetFileName(u":memory:"_s);
        try {
            FDb.SetConnected(true);
        } catch (const std::exception&) {
        }
    }
    bool Run(const QString& SQL)
    {
        if (!FDb.Connected())
            return false;
        try {
            FDb.Execute(SQL);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    // Every column, hidden and generated ones included.
    QStringList Columns(const QString& Table)
    {
        QStringList names;
        try {
            const IRecordSetPtr rows = FDb.GetRecordSet(u"pragma table_xinfo("_s + QuoteIdentifier(Table) + u')');
            for (int i = 0; rows && i < rows->GetRecordCount(); ++i)
                names.append(rows->GetValueByName(i, u"name"_s));
        } catch (const std::exception&) {
        }
        return names;
    }

private:
    TDLSQLiteDatabase FDb;
};

// The schema rows of Schema and of temp: keys "schema\1type\1name", texts the stored SQL.
void ReadSchemaImages(TDLSQLiteDatabase* Connection, const QString& Schema, QStringList& Keys, QStringList& Texts)
{
    // temp is read as well because a temporary trigger or view can mention a table of another
    // schema and is rewritten along with it. When Schema is temp itself, it is read only once.
    QStringList schemas {Schema};
    if (Schema.compare(u"temp"_s, Qt::CaseInsensitive) != 0)
        schemas.append(u"temp"_s);
    for (const QString& schema : std::as_const(schemas)) {
        const QString master = schema.compare(u"temp"_s, Qt::CaseInsensitive) == 0
            ? QuoteQualifiedName(u"sqlite_temp_master"_s)
            : QualifyName(schema, u"sqlite_master"_s);
        // Both queries share this tail, so that row n of the keys and row n of the texts describe
        // the same object. The automatic indexes of UNIQUE and PRIMARY KEY have no SQL and are
        // left out.
        const QString tail = u" FROM "_s + master + u" WHERE sql IS NOT NULL ORDER BY type, name"_s;
        const qsizetype first = Keys.size();
        Connection->GetValues(u"SELECT type || char(1) || name"_s + tail, Keys);
        for (qsizetype i = first; i < Keys.size(); ++i)
            Keys[i] = schema.toLower() + kKeySeparator + Keys[i];
        Connection->GetValues(u"SELECT sql"_s + tail, Texts);
    }
}

qsizetype IndexOfKey(const QStringList& Keys, const QString& Key)
{
    for (qsizetype i = 0; i < Keys.size(); ++i)
        if (Keys[i].compare(Key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList FieldNames(const TSQLiteTableInfo* Table)
{
    QStringList names;
    for (const TBaseFieldInfo* field : *Table->Fields())
        names.append(field->FieldName());
    return names;
}

bool SameCheck(const TSQLiteCheckConstraintInfo* A, const TSQLiteCheckConstraintInfo* B)
{
    return A->ConstraintName().compare(B->ConstraintName(), Qt::CaseInsensitive) == 0
        && A->Expression() == B->Expression();
}

bool HasSameCheck(const TZelObjectList<TSQLiteCheckConstraintInfo>* List, const TSQLiteCheckConstraintInfo* C)
{
    for (const TSQLiteCheckConstraintInfo* item : *List)
        if (SameCheck(item, C))
            return true;
    return false;
}

} // namespace

bool RestoreQuotingStyle()
{
    return restoreQuotingStyle.load(std::memory_order_relaxed);
}

void SetRestoreQuotingStyle(bool Value)
{
    restoreQuotingStyle.store(Value, std::memory_order_relaxed);
}

bool AlwaysRebuildTables()
{
    return alwaysRebuildTables.load(std::memory_order_relaxed);
}

void SetAlwaysRebuildTables(bool Value)
{
    alwaysRebuildTables.store(Value, std::memory_order_relaxed);
}

ZEL_REGISTER_CLASS(TSQLiteTableEditor)

// ---------------------------------------------------------------- lifecycle

TSQLiteTableEditor::TSQLiteTableEditor(QObject* parent) : TSQLiteBaseEditor(parent) {}

TSQLiteTableEditor::~TSQLiteTableEditor()
{
    StopUpdates();
    // Takes this editor's handlers off a destination that lives on; they would otherwise call into
    // a freed object.
    DetachDest();
}

// Source and destination may be the same object, so both tests run and neither excludes the other.
// The dependency map goes with the source because it was built for that table's schema.
void TSQLiteTableEditor::ObjectDestroyed(QObject* Obj)
{
    if (Obj == FSourceTableInfo) {
        FSourceTableInfo = nullptr;
        FDependencyMap.reset();
    }
    if (Obj == FDestTableInfo) {
        ForgetDestination(FDestTableInfo);
        FDestTableInfo = nullptr;
    }
}

void TSQLiteTableEditor::DetachDest()
{
    if (!FDestTableInfo
        || !IsValidObject(FDestTableInfo, u"TSQLiteTableInfo"_s, u"TSQLiteTableEditor.SetDestTableInfo"_s))
        return;
    FDestTableInfo->SetOnFieldRename({});
    FDestTableInfo->SetOnFieldDelete({});
    ObserveDestination(FDestTableInfo, nullptr, u"TSQLiteTableInfo"_s, u"TSQLiteTableEditor.SetDestTableInfo"_s);
}

// Setting the source neither fills the column mapping nor asks for an update. Set it before the
// destination, whose setter does both; otherwise the mapping is left to the check at the start of
// GetSQL.
void TSQLiteTableEditor::SetSourceTableInfo(TSQLiteTableInfo* value)
{
    if (FSourceTableInfo == value)
        return;
    // One object can serve as source and destination at once; while the other role still holds it,
    // its destruction must go on being reported.
    if (FSourceTableInfo != FDestTableInfo)
        Unwatch(FSourceTableInfo);
    FDependencyMap.reset();
    FSourceTableInfo = value;
    Watch(value);
    NotifyPropertyChanged(u"SourceTableInfo"_s);
}

void TSQLiteTableEditor::SetDestTableInfo(TSQLiteTableInfo* value)
{
    if (FDestTableInfo != value) {
        DetachDest();
        if (FDestTableInfo != FSourceTableInfo)
            Unwatch(FDestTableInfo);
        FDestTableInfo = value;
        if (value) {
            value->SetOnFieldRename(TRenameEvent::Of<&TSQLiteTableEditor::FieldRenamed>(this));
            value->SetOnFieldDelete(TDeleteEvent::Of<&TSQLiteTableEditor::FieldDeleted>(this));
            ObserveDestination(nullptr, value, u"TSQLiteTableInfo"_s, u"TSQLiteTableEditor.SetDestTableInfo"_s);
            Watch(value);
            ResetColumnMapping();
        }
        NotifyPropertyChanged(u"DestTableInfo"_s);
    }
    RequestUpdate();
}

void TSQLiteTableEditor::Refresh()
{
    RequestUpdate();
}

void TSQLiteTableEditor::UpdateScript()
{
    if (!FDestTableInfo) {
        SetModified(false);
        return;
    }
    QString script;
    QString warnings;
    try {
        QStringList sql;
        GetSQL(sql);
        script = sql.join(QString());
        warnings = DependencyWarnings();
    } catch (...) {
        // The script shown stays the last one that could be built.
        HandleApplicationException();
        return;
    }
    FDestTableInfo->SetChangeScript(script);
    FDestTableInfo->SetChangeWarnings(warnings);
    SetModified(!script.trimmed().isEmpty());
}

// ---------------------------------------------------------------- mapping

QString TSQLiteTableEditor::RowIdAlias(const TSQLiteTableInfo* Table)
{
    // The alias lets a copy carry the rowids over. A column with one of these names hides that
    // alias, so the first free one is taken: a table with a column named rowid gives _rowid_, and
    // one that uses all three names gives an empty string, as a WITHOUT ROWID table does.
    if (!Table || Table->WithoutRowID())
        return {};
    for (const QString& alias : {u"rowid"_s, u"_rowid_"_s, u"oid"_s}) {
        bool taken = false;
        for (const TBaseFieldInfo* field : *Table->Fields())
            taken = taken || field->FieldName().compare(alias, Qt::CaseInsensitive) == 0;
        if (!taken)
            return alias;
    }
    return {};
}

void TSQLiteTableEditor::ResetColumnMapping()
{
    // Starts from the assumption that each source column keeps its name; later renames and
    // deletions then adjust DestField or remove entries. A column that only the destination has
    // gets no entry, which is what marks it as new.
    FColumnMapping.Clear();
    if (!FSourceTableInfo || !FDestTableInfo)
        return;
    const QString sourceAlias = RowIdAlias(FSourceTableInfo);
    const QString destAlias = RowIdAlias(FDestTableInfo);
    // The rowid pair is added first, and only when both tables offer an alias. BuildRebuildScript
    // relies on finding it at index 0.
    if (!sourceAlias.isEmpty() && !destAlias.isEmpty()) {
        auto* entry = new TColumnMapping;
        entry->SourceField = sourceAlias;
        entry->DestField = destAlias;
        entry->IsRowID = true;
        FColumnMapping.Add(entry);
    }
    for (const TBaseFieldInfo* field : *FSourceTableInfo->Fields()) {
        auto* entry = new TColumnMapping;
        entry->SourceField = field->FieldName();
        entry->DestField = field->FieldName();
        FColumnMapping.Add(entry);
    }
}

void TSQLiteTableEditor::FieldRenamed(QObject*, const QString& OldName, const QString& NewName)
{
    const bool caseOnly = OldName.compare(NewName, Qt::CaseInsensitive) == 0;
    if (!caseOnly && FDestTableInfo && FDestTableInfo->FieldByName(OldName))
        return;   // another column still bears the old name: the entries stay with it
    // Only DestField moves, SourceField stays: after a becomes b and b becomes c, the entry reads
    // a to c, and the scripts see a single step.
    for (TColumnMapping* entry : FColumnMapping)
        if (entry->DestField.compare(OldName, Qt::CaseInsensitive) == 0)
            entry->DestField = NewName;
}

void TSQLiteTableEditor::FieldDeleted(QObject*, const QString& Name)
{
    // Runs backwards because Delete shifts the later entries. The source column is left without an
    // entry and so counts as dropped; adding a column of the same name later does not bring the
    // entry back, so it starts without the old data.
    for (qsizetype i = FColumnMapping.Count() - 1; i >= 0; --i)
        if (FColumnMapping.Items(i)->DestField.compare(Name, Qt::CaseInsensitive) == 0)
            FColumnMapping.Delete(i);
}

// ---------------------------------------------------------------- change set

TTableChanges TSQLiteTableEditor::GetChangeKinds() const
{
    if (!FDestTableInfo)
        return {};
    if (!FSourceTableInfo)
        return {tcNew};
    TTableChanges changes;
    QStringList names;
    ListChangedProperties(FSourceTableInfo, FDestTableInfo, names);
    static const QStringList structural {u"IsTemporary"_s, u"WithoutRowID"_s, u"Strict"_s, u"Fields"_s,
                                         u"PrimaryKeyColumns"_s, u"PrimaryKeyConstraintName"_s,
                                         u"PrimaryKeyConflictClause"_s, u"ForeignKeys"_s,
                                         u"UniqueConstraints"_s, u"CheckConstraints"_s};
    for (const QString& name : std::as_const(names)) {
        if (name == u"TableName"_s)
            changes.insert(tcRename);
        else if (name == u"Indexes"_s)
            changes.insert(tcIndexes);
        else if (name == u"Triggers"_s)
            changes.insert(tcTriggers);
        else if (structural.contains(name))
            changes.insert(tcStructure);
    }
    // The mapping can reveal what the property comparison cannot: a column deleted and then added
    // again under its old name may look unchanged, yet its entry is gone and its data is not to be
    // carried over. Rowid entries are skipped, as they stand for no column.
    auto mapped = [this](const QString& column, bool source) {
        for (const TColumnMapping* entry : FColumnMapping)
            if (!entry->IsRowID
                && (source ? entry->SourceField : entry->DestField).compare(column, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    for (const TBaseFieldInfo* field : *FSourceTableInfo->Fields())
        if (!mapped(field->FieldName(), true))
            changes.insert(tcStructure);
    for (const TBaseFieldInfo* field : *FDestTableInfo->Fields())
        if (!mapped(field->FieldName(), false))
            changes.insert(tcStructure);
    if (FSourceTableInfo->PrimaryKeyIsTableConstraint() != FDestTableInfo->PrimaryKeyIsTableConstraint())
        changes.insert(tcStructure);
    const auto* sourceKeys = FSourceTableInfo->ForeignKeys();
    const auto* destKeys = FDestTableInfo->ForeignKeys();
    if (sourceKeys->Count() == destKeys->Count())
        for (qsizetype i = 0; i < sourceKeys->Count(); ++i)
            if (sourceKeys->Items(i)->IsTableConstraint() != destKeys->Items(i)->IsTableConstraint())
                changes.insert(tcStructure);
    return changes;
}

// ---------------------------------------------------------------- choice of form

TDLSQLiteDatabase* TSQLiteTableEditor::Connection() const
{
    // Gives null without a source or when its owner is no TDLSQLiteMetadata. TryBuildAlterScript
    // then gives up, and scripts that need a temporary table name throw.
    if (!FSourceTableInfo)
        return nullptr;
    auto* model = qobject_cast<TDLSQLiteMetadata*>(FSourceTableInfo->Owner());
    return model ? model->Database() : nullptr;
}

QString TSQLiteTableEditor::DestSchema() const
{
    return SchemaOf(FDestTableInfo->TableName());
}

void TSQLiteTableEditor::GetSQL(QStringList& SQL)
{
    // State left by an earlier build is dropped first: GetPostApplySQL would otherwise take the
    // texts and names of an old rename for those of this script.
    FPreImageKeys.clear();
    FPreImageTexts.clear();
    FRenamedFrom.clear();
    FRenamedTo.clear();
    FRenamedIsTable = false;
    FScriptRebuildsTable = false;
    if (FSourceTableInfo && FDestTableInfo && SameObjects(FSourceTableInfo, FDestTableInfo)) {
        // A mapping in which no column entry names a source column no longer fits the source or
        // was never filled, for instance when the source was set after the destination. If
        // SameObjects also holds, it is filled afresh.
        bool namesSource = false;
        for (const TColumnMapping* entry : FColumnMapping)
            namesSource = namesSource || (!entry->IsRowID && FSourceTableInfo->FieldByName(entry->SourceField));
        if (!namesSource)
            ResetColumnMapping();
    }
    const TTableChanges changes = GetChangeKinds();
    if (!FDestTableInfo || changes.isEmpty())
        return;
    // The set has to be exactly this one. A rename together with an index change passes neither
    // this test nor the next two, and so ends in a rebuild.
    if (changes == TTableChanges {tcRename}) {
        BuildRenameScript(SQL);
        return;
    }
    if (!changes.contains(tcNew) && !changes.contains(tcRename) && !changes.contains(tcStructure)
        && FSourceTableInfo->Owner()) {
        BuildIndexTriggerScript(SQL, changes);
        return;
    }
    if (!changes.contains(tcNew) && changes.contains(tcStructure) && !AlwaysRebuildTables() && FSourceTableInfo
        && TryBuildAlterScript(SQL))
        return;
    FScriptRebuildsTable = true;
    BuildRebuildScript(SQL);
}

void TSQLiteTableEditor::BuildRenameScript(QStringList& SQL)
{
    const QString schema = DestSchema();
    const QString oldFull = FSourceTableInfo->FullTableName();
    const QString newFull = FDestTableInfo->FullTableName();
    // With legacy_alter_table off, SQLite carries the new name into the triggers and views that
    // mention the table; the script depends on it, as no other statement here touches them.
    SQL.append(ScriptStatement(PragmaText(schema, u"legacy_alter_table"_s, u"off"_s)));
    SQL.append(ScriptStatement(BuildSavepointSQL(kApplyDesignSavepoint)));
    // SQLite compares table names without regard to case, so renaming orders to Orders collides
    // with the table itself. Such a rename takes two steps: orders to a unique temporary name,
    // then that name to Orders.
    if (ObjectName(oldFull).compare(ObjectName(newFull), Qt::CaseInsensitive) != 0) {
        SQL.append(ScriptStatement(BuildRenameTableSQL(oldFull, newFull)));
    } else {
        TDLSQLiteDatabase* connection = Connection();
        if (!connection)
            throw ECustomException(u"The table's database is not open."_s);
        const QString temp = connection->GetUniqueTableName(schema, kDesignTempTablePrefix);
        SQL.append(ScriptStatement(BuildRenameTableSQL(oldFull, temp)));
        SQL.append(ScriptStatement(BuildRenameTableSQL(QualifyName(schema, temp), newFull)));
    }
    FRenamedFrom = ObjectName(oldFull);
    FRenamedTo = ObjectName(newFull);
    FRenamedIsTable = true;
    // The texts are read while the script is only being built, because they must show the schema
    // as it stood before the rename.
    if (RestoreQuotingStyle() && !FRenamedFrom.isEmpty() && !FRenamedTo.isEmpty())
        CapturePreImages();
    SQL.append(ScriptStatement(BuildReleaseSQL(kApplyDesignSavepoint)));
    if (!FPreImageKeys.isEmpty())
        SQL.append(QuotingRestoreComment());
}

void TSQLiteTableEditor::BuildIndexTriggerScript(QStringList& SQL, const TTableChanges& Changes)
{
    SQL.append(ScriptStatement(BuildSavepointSQL(kApplyDesignSavepoint)));
    if (Changes.contains(tcIndexes)) {
        // Objects are matched by their full CREATE text, not by name. An index ix on (a) that
        // becomes ix on (a, b) gives two different texts, hence a drop and a create, while an
        // index with equal texts is not touched. The drops come first, because the changed index
        // keeps its name.
        QStringList sourceTexts, destTexts;
        for (const TBaseIndexInfo* index : *FSourceTableInfo->Indexes())
            sourceTexts.append(BuildCreateIndexSQL(FSourceTableInfo, static_cast<const TSQLiteIndexInfo*>(index)));
        for (const TBaseIndexInfo* index : *FDestTableInfo->Indexes())
            destTexts.append(BuildCreateIndexSQL(FDestTableInfo, static_cast<const TSQLiteIndexInfo*>(index)));
        for (qsizetype i = 0; i < sourceTexts.size(); ++i)
            if (!destTexts.contains(sourceTexts[i]))
                SQL.append(ScriptStatement(BuildDropIndexSQL(
                    FSourceTableInfo, static_cast<const TSQLiteIndexInfo*>(FSourceTableInfo->Indexes()->Items(i)))));
        for (const QString& text : std::as_const(destTexts))
            if (!sourceTexts.contains(text))
                SQL.append(ScriptStatement(text));
    }
    if (Changes.contains(tcTriggers)) {
        QStringList sourceTexts, destTexts;
        for (const TBaseTriggerInfo* trigger : *FSourceTableInfo->Triggers())
            sourceTexts.append(
                BuildTableTriggerSQL(FSourceTableInfo, static_cast<const TSQLiteTriggerInfo*>(trigger)));
        for (const TBaseTriggerInfo* trigger : *FDestTableInfo->Triggers())
            destTexts.append(BuildTableTriggerSQL(FDestTableInfo, static_cast<const TSQLiteTriggerInfo*>(trigger)));
        for (qsizetype i = 0; i < sourceTexts.size(); ++i)
            if (!destTexts.contains(sourceTexts[i]))
                SQL.append(ScriptStatement(BuildTableTriggerDropSQL(
                    FSourceTableInfo, static_cast<const TSQLiteTriggerInfo*>(FSourceTableInfo->Triggers()->Items(i)))));
        for (const QString& text : std::as_const(destTexts))
            if (!sourceTexts.contains(text))
                SQL.append(ScriptStatement(text));
    }
    SQL.append(ScriptStatement(BuildReleaseSQL(kApplyDesignSavepoint)));
}

// ---------------------------------------------------------------- in place

bool TSQLiteTableEditor::IsUnsupported(const QString& Statement)
{
    // The probe, when set, replaces the question to the library. Without it Connection() must not
    // be null, which TryBuildAlterScript has checked by the time it calls this.
    if (UnsupportedSyntaxProbe)
        return UnsupportedSyntaxProbe(Statement);
    return Connection()->IsUnsupportedSyntax(Statement);
}

// Builds the statements and plays the effect of each on a working copy of the source. If the
// copy's DDL then equals that of the destination, the statements are enough; otherwise some change
// has no ALTER form here, and false sends GetSQL to the rebuild. SQL is not touched before the
// last test has passed, so the rebuild starts from an unchanged list.
bool TSQLiteTableEditor::TryBuildAlterScript(QStringList& SQL)
{
    FAddedColumnDef.clear();
    FRenamedTo.clear();
    FRenamedFrom.clear();
    if (!Connection())
        return false;
    std::unique_ptr<TSQLiteTableInfo> working = CloneObject(FSourceTableInfo);
    // Edits of the working copy must not reach FieldRenamed or FieldDeleted, which would change
    // the mapping while it is being read.
    working->SetOnFieldRename({});
    working->SetOnFieldDelete({});
    QStringList statements;
    const QString sourceName = FSourceTableInfo->TableName();
    const QString destName = FDestTableInfo->TableName();
    const bool renamed = sourceName.compare(destName, Qt::CaseInsensitive) != 0;
    if (!renamed && sourceName != destName)
        return false;   // a change of letter case alone goes through a temporary name: never in place
    if (!BuildColumnAlterStatements(statements, working.get()))
        return false;
    if (!BuildCheckConstraintStatements(statements, working.get()))
        return false;
    // The rename comes last because the statements before it address the table by its source name.
    if (renamed) {
        statements.append(BuildRenameTableSQL(FSourceTableInfo->FullTableName(), FDestTableInfo->FullTableName()));
        working->SetTableName(destName);
    }
    if (statements.isEmpty())
        return false;
    if (BuildTableDDL(working.get()) != BuildTableDDL(FDestTableInfo))
        return false;
    // The DDL can match and the loaded library still not know the syntax of a statement, so each
    // is tried; one refusal rejects the whole set.
    for (const QString& statement : std::as_const(statements))
        if (IsUnsupported(statement))
            return false;
    if (renamed)
        SQL.append(ScriptStatement(PragmaText(DestSchema(), u"legacy_alter_table"_s, u"off"_s)));
    SQL.append(ScriptStatement(BuildSavepointSQL(kApplyDesignSavepoint)));
    for (const QString& statement : std::as_const(statements))
        SQL.append(ScriptStatement(statement));
    // Both extras need a script of one statement. FAddedColumnDef or FRenamedTo may be set
    // although a CHECK constraint or a table rename was appended after them, and the count then
    // rules them out.
    if (statements.size() == 1) {
        if (!FAddedColumnDef.isEmpty())
            FixAddedColumnPosition(SQL);
        if (!FRenamedTo.isEmpty() && RestoreQuotingStyle())
            CapturePreImages();
    }
    SQL.append(ScriptStatement(BuildReleaseSQL(kApplyDesignSavepoint)));
    if (!FPreImageKeys.isEmpty())
        SQL.append(QuotingRestoreComment());
    return true;
}

bool TSQLiteTableEditor::BuildColumnAlterStatements(QStringList& Statements, TSQLiteTableInfo* WorkingCopy)
{
    const TSQLiteTableInfo* S = FSourceTableInfo;
    const TSQLiteTableInfo* D = FDestTableInfo;
    QStringList dropped;
    QList<std::pair<QString, QString>> renames;
    // Sorts each source column by its mapping entry: no entry means dropped, an entry with a
    // different DestField means renamed. That comparison is exact, so a change of letter case is a
    // rename too. An entry whose target the destination lacks ends the in-place attempt.
    for (const TBaseFieldInfo* column : *S->Fields()) {
        const TColumnMapping* entry = nullptr;
        for (const TColumnMapping* candidate : FColumnMapping)
            if (!candidate->IsRowID && candidate->SourceField.compare(column->FieldName(), Qt::CaseInsensitive) == 0) {
                entry = candidate;
                break;
            }
        if (!entry) {
            dropped.append(column->FieldName());
            continue;
        }
        if (!D->FieldByName(entry->DestField))
            return false;
        if (entry->DestField != column->FieldName())
            renames.append({column->FieldName(), entry->DestField});
    }
    for (const QString& column : std::as_const(dropped))
        if (!CanDropColumn(column))
            return false;
    // SQLite refuses to drop a column that an index uses, so such indexes go first. Their names
    // are kept, and those the destination still has are created again after the last column
    // change.
    QStringList droppedIndexes;
    for (const TBaseIndexInfo* index : *S->Indexes()) {
        bool uses = false;
        for (const TBaseIndexFieldInfo* column : *index->IndexFields())
            for (const QString& name : std::as_const(dropped))
                uses = uses || column->FieldName().compare(name, Qt::CaseInsensitive) == 0;
        if (uses) {
            Statements.append(BuildDropIndexSQL(S, static_cast<const TSQLiteIndexInfo*>(index)));
            droppedIndexes.append(ObjectName(index->IndexName()));
        }
    }
    // Drops come before renames so that a name can be freed for reuse: with b dropped and a
    // renamed to b, the other order would find b still taken.
    for (const QString& column : std::as_const(dropped)) {
        TBaseFieldInfo* field = WorkingCopy->FieldByName(column);
        if (!field)
            return false;
        Statements.append(BuildDropColumnSQL(S, column));
        WorkingCopy->Fields()->Remove(field);
    }
    // Renames run in passes, each waiting until its target name is free. For a to b and b to c,
    // the first pass skips a, as b is taken, and renames b to c; the second renames a to b. If a
    // and b swap names, a pass moves nothing and the method returns false, which leads to a
    // rebuild.
    QList<std::pair<QString, QString>> pending = renames;
    while (!pending.isEmpty()) {
        bool progress = false;
        for (qsizetype i = 0; i < pending.size();) {
            const auto& [oldName, newName] = pending[i];
            TBaseFieldInfo* field = WorkingCopy->FieldByName(oldName);
            if (!field)
                return false;
            TBaseFieldInfo* holder = WorkingCopy->FieldByName(newName);
            if (holder && holder != field) {
                ++i;   // waits until the column that bears the new name has moved on
                continue;
            }
            Statements.append(BuildRenameColumnSQL(S, oldName, newName));
            field->SetFieldName(newName);
            // The entry is removed last, since oldName and newName refer into it; i stays, because
            // the next entry moves into its place.
            pending.removeAt(i);
            progress = true;
        }
        if (!progress)
            return false;   // columns that exchange their names
    }
    // Runs after the renames, so that the statements and the lookup use the destination's names. A
    // column missing from the working copy is a new one and is left to the next loop.
    for (const TBaseFieldInfo* base : *D->Fields()) {
        const auto* column = static_cast<const TSQLiteFieldInfo*>(base);
        TSQLiteFieldInfo* own = Field(WorkingCopy, column->FieldName());
        if (!own)
            continue;
        if (own->NotNull() != column->NotNull() || own->NotNullConflictClause() != column->NotNullConflictClause()) {
            Statements.append(BuildAlterColumnNotNullSQL(S, column->FieldName(), column->NotNull(),
                                                         column->NotNullConflictClause()));
            own->SetNotNull(column->NotNull());
            own->SetNotNullConflictClause(column->NotNullConflictClause());
        }
    }
    for (const TBaseFieldInfo* base : *D->Fields()) {
        const auto* column = static_cast<const TSQLiteFieldInfo*>(base);
        bool isNew = true;
        for (const TColumnMapping* entry : FColumnMapping)
            isNew = isNew && (entry->IsRowID || entry->DestField.compare(column->FieldName(), Qt::CaseInsensitive) != 0);
        if (!isNew)
            continue;
        const QString defaultValue = column->DefaultValue().trimmed();
        // ADD COLUMN takes no UNIQUE or primary key column, and a NOT NULL column needs a default
        // for the rows already there. Generated columns are left to the rebuild as well. One such
        // column sends the whole change there.
        if (column->Unique() || !column->GeneratedExpr().isEmpty() || (column->NotNull() && defaultValue.isEmpty()))
            return false;
        for (const TSQLitePrimaryKeyFieldInfo* key : *D->PrimaryKeyColumns())
            if (key->FieldName().compare(column->FieldName(), Qt::CaseInsensitive) == 0)
                return false;
        // SQLite refuses to add a REFERENCES column with a default other than NULL while foreign
        // keys are enforced. A key written on the column has that column as its first child, so
        // looking at [0] is enough.
        for (const TSQLiteForeignKeyInfo* key : *D->ForeignKeys())
            if (!key->IsTableConstraint() && key->ChildKey()->Count() > 0
                && (*key->ChildKey())[0].compare(column->FieldName(), Qt::CaseInsensitive) == 0
                && !defaultValue.isEmpty() && defaultValue.compare(u"NULL"_s, Qt::CaseInsensitive) != 0)
                return false;
        // Existing rows must get a constant, so a default with a parenthesis or one of the three
        // time words is refused: 0 or 'new' can be added, while (1 + 2) and current_date, in any
        // letter case, cannot.
        if (!defaultValue.isEmpty() && column->DefaultValue().contains(u'('))
            return false;
        for (const QString& word : {u"CURRENT_TIME"_s, u"CURRENT_DATE"_s, u"CURRENT_TIMESTAMP"_s})
            if (defaultValue.compare(word, Qt::CaseInsensitive) == 0)
                return false;
        Statements.append(BuildAddColumnSQL(S, column));
        // ADD COLUMN places the column last, and so does the working copy. If the design has it
        // elsewhere, the DDL comparison in TryBuildAlterScript fails.
        WorkingCopy->Fields()->Add(CloneObject(static_cast<const TBaseFieldInfo*>(column)).release());
    }
    for (const TBaseIndexInfo* index : *D->Indexes())
        if (droppedIndexes.contains(ObjectName(index->IndexName()), Qt::CaseInsensitive))
            Statements.append(BuildCreateIndexSQL(S, static_cast<const TSQLiteIndexInfo*>(index)));
    // With a single statement, no drop or rename and one column more than before, say 4 instead of
    // 3, that statement is the ADD COLUMN of the last destination column. A rename that stands
    // alone is recorded for GetPostApplySQL.
    if (Statements.size() == 1) {
        if (dropped.isEmpty() && renames.isEmpty() && D->Fields()->Count() == S->Fields()->Count() + 1)
            FAddedColumnDef = BuildColumnDefSQL(D, static_cast<const TSQLiteFieldInfo*>(D->Fields()->Items(D->Fields()->Count() - 1)));
        if (renames.size() == 1) {
            FRenamedFrom = renames[0].first;
            FRenamedTo = renames[0].second;
        }
    }
    return true;
}

bool TSQLiteTableEditor::BuildCheckConstraintStatements(QStringList& Statements, TSQLiteTableInfo* WorkingCopy)
{
    const auto* source = FSourceTableInfo->CheckConstraints();
    const auto* dest = FDestTableInfo->CheckConstraints();
    // Goes backwards so that index i means the same constraint in the source and in the working
    // copy, which has lost only entries above i.
    for (qsizetype i = source->Count() - 1; i >= 0; --i) {
        const TSQLiteCheckConstraintInfo* constraint = source->Items(i);
        if (HasSameCheck(dest, constraint))
            continue;
        // An unnamed constraint cannot be addressed by DROP CONSTRAINT, so its removal or change
        // needs a rebuild.
        if (constraint->ConstraintName().isEmpty())
            return false;
        Statements.append(BuildDropConstraintSQL(FSourceTableInfo, constraint->ConstraintName()));
        WorkingCopy->CheckConstraints()->Delete(i);
    }
    // A constraint whose expression changed under the same name passes through both loops: it is
    // dropped above and added here, in that order, as the name must be free.
    for (const TSQLiteCheckConstraintInfo* constraint : *dest) {
        if (HasSameCheck(source, constraint))
            continue;
        Statements.append(BuildAddCheckConstraintSQL(FSourceTableInfo, constraint));
        WorkingCopy->CheckConstraints()->Add(CloneObject(constraint).release());
    }
    return true;
}

bool TSQLiteTableEditor::ContainsWord(const QString& Text, const QString& Word)
{
    if (Text.isEmpty() || Word.isEmpty())
        return false;
    // Takes whole words only, and goes on one character after a partial hit. Looking for qty in
    // "qty2 > qty", the hit at 0 is followed by 2 and rejected; the one at 7 has a space before it
    // and the end after it, so it counts. Words inside string literals count too, which at worst
    // causes a rebuild.
    qsizetype from = 0;
    while (true) {
        const qsizetype at = Text.indexOf(Word, from, Qt::CaseInsensitive);
        if (at < 0)
            return false;
        const qsizetype end = at + Word.size();
        const bool before = at == 0 || !IsIdentifierChar(Text[at - 1]);
        const bool after = end >= Text.size() || !IsIdentifierChar(Text[end]);
        if (before && after)
            return true;
        from = at + 1;
    }
}

bool TSQLiteTableEditor::CanDropColumn(const QString& ColumnName) const
{
    // Looks for uses that would make DROP COLUMN fail or leave another object broken. Plain index
    // columns are not among them, as BuildColumnAlterStatements drops those indexes first; only an
    // index's WHERE text counts here.
    const TSQLiteTableInfo* S = FSourceTableInfo;
    auto same = [&](const QString& name) { return name.compare(ColumnName, Qt::CaseInsensitive) == 0; };
    for (const TSQLitePrimaryKeyFieldInfo* key : *S->PrimaryKeyColumns())
        if (same(key->FieldName()))
            return false;
    for (const TSQLiteUniqueConstraintInfo* unique : *S->UniqueConstraints())
        for (const TSQLiteIndexFieldInfo* column : *unique->Fields())
            if (same(column->FieldName()))
                return false;
    for (const TSQLiteForeignKeyInfo* key : *S->ForeignKeys())
        for (const QString& column : key->ChildKey()->Lines())
            if (same(column))
                return false;
    for (const TBaseIndexInfo* index : *S->Indexes())
        if (ContainsWord(static_cast<const TSQLiteIndexInfo*>(index)->Where(), ColumnName))
            return false;
    for (const TSQLiteCheckConstraintInfo* check : *S->CheckConstraints())
        if (ContainsWord(check->Expression(), ColumnName))
            return false;
    for (const TBaseFieldInfo* base : *S->Fields()) {
        const auto* column = static_cast<const TSQLiteFieldInfo*>(base);
        if (same(column->FieldName())) {
            if (column->Unique())
                return false;
            // The column's own generated expression and CHECK constraints are not searched, as
            // they leave the table with it.
            continue;
        }
        if (ContainsWord(column->GeneratedExpr(), ColumnName))
            return false;
        for (const TSQLiteCheckConstraintInfo* check : *column->CheckConstraints())
            if (ContainsWord(check->Expression(), ColumnName))
                return false;
    }
    // The match is by word alone, so a column of the same name in another table that the trigger
    // mentions also stops the in-place drop.
    for (const TBaseTriggerInfo* base : *S->Triggers()) {
        const auto* trigger = static_cast<const TSQLiteTriggerInfo*>(base);
        for (const QString& column : trigger->Columns()->Lines())
            if (same(column))
                return false;
        if (ContainsWord(trigger->SQL(), ColumnName) || ContainsWord(trigger->TriggerBody(), ColumnName)
            || ContainsWord(trigger->WhenExpression(), ColumnName))
            return false;
    }
    return true;
}

void TSQLiteTableEditor::FixAddedColumnPosition(QStringList& SQL)
{
    // ADD COLUMN makes SQLite edit the stored CREATE text itself. This replaces the result with
    // the source's own text carrying the new definition. If that text cannot be built or fails the
    // check, nothing is appended and SQLite's version stays.
    QString text;
    if (!InsertColumnIntoCreateSQL(FSourceTableInfo->SQL(), FAddedColumnDef, text))
        return;
    const QString name = ObjectName(FDestTableInfo->TableName());
    // The engine reads this text back as the table: it must compile and give
    // exactly the columns the table has after the ADD COLUMN.
    TScratchDatabase scratch(Connection()->SQLite3Driver());
    if (!scratch.Run(text) || scratch.Columns(name) != FieldNames(FDestTableInfo))
        return;
    AddWritableSchemaBlock(SQL, {BuildUpdateMasterSQLText(DestSchema(), u"table"_s, name, text)});
}

void TSQLiteTableEditor::AddWritableSchemaBlock(QStringList& SQL, const QStringList& Statements)
{
    if (Statements.isEmpty())
        return;
    SQL.append(ScriptStatement(PragmaText(QString(), u"writable_schema"_s, u"on"_s)));
    for (const QString& statement : Statements)
        SQL.append(ScriptStatement(statement));
    SQL.append(ScriptStatement(PragmaText(QString(), u"writable_schema"_s, u"off"_s)));
}

// ---------------------------------------------------------------- rebuild

void TSQLiteTableEditor::BuildRebuildScript(QStringList& SQL)
{
    const QString schema = DestSchema();
    // With these two settings, renaming the old table away leaves references in other tables,
    // triggers and views on the old name, where the new table can take its place. Otherwise SQLite
    // would redirect them to the temporary name, which is dropped at the end. They stand before
    // the savepoint because foreign_keys cannot be changed inside a transaction.
    SQL.append(ScriptStatement(PragmaText(schema, u"legacy_alter_table"_s, u"on"_s)));
    SQL.append(ScriptStatement(PragmaText(schema, u"foreign_keys"_s, u"off"_s)));
    SQL.append(ScriptStatement(BuildSavepointSQL(kApplyDesignSavepoint)));
    QString temp;
    if (FSourceTableInfo) {
        // Index and trigger names are unique within a schema, and the old objects would follow the
        // renamed table, so they must go before their successors are created.
        for (const TBaseIndexInfo* index : *FSourceTableInfo->Indexes())
            SQL.append(ScriptStatement(BuildDropIndexSQL(FSourceTableInfo, static_cast<const TSQLiteIndexInfo*>(index))));
        for (const TBaseTriggerInfo* trigger : *FSourceTableInfo->Triggers())
            SQL.append(ScriptStatement(
                BuildTableTriggerDropSQL(FSourceTableInfo, static_cast<const TSQLiteTriggerInfo*>(trigger))));
        TDLSQLiteDatabase* connection = Connection();
        // The throw leaves SQL half filled; UpdateScript discards its local list and keeps the
        // script shown before.
        if (!connection)
            throw ECustomException(u"The table's database is not open."_s);
        temp = connection->GetUniqueTableName(schema, kDesignTempTablePrefix);
        SQL.append(ScriptStatement(BuildTableRenameSQL(FSourceTableInfo, temp)));
    }
    SQL.append(ScriptStatement(BuildCreateTableSQL(FDestTableInfo, false)));
    if (FSourceTableInfo) {
        const QString tempFull = QualifyName(schema, temp);
        // A copy of the mapping is edited, because the removals below concern this script alone,
        // while FColumnMapping must keep following the destination's edits.
        TColumnMappings entries;
        for (const TColumnMapping* entry : FColumnMapping) {
            auto* copy = new TColumnMapping;
            copy->SourceField = entry->SourceField;
            copy->DestField = entry->DestField;
            copy->IsRowID = entry->IsRowID;
            entries.Add(copy);
        }
        // The rowid pair may date from before WITHOUT ROWID was set, and such a table has no rowid
        // to read or write.
        if ((FSourceTableInfo->WithoutRowID() || FDestTableInfo->WithoutRowID()) && entries.Count() > 0
            && entries.Items(0)->IsRowID)
            entries.Delete(0);
        // Generated columns compute their values and cannot be inserted into. The loop runs
        // backwards because Delete shifts the later entries.
        for (qsizetype i = entries.Count() - 1; i >= 0; --i) {
            const TSQLiteFieldInfo* column = Field(FDestTableInfo, entries.Items(i)->DestField);
            if (column && !column->GeneratedExpr().isEmpty())
                entries.Delete(i);
        }
        if (entries.Count() > 0)
            SQL.append(ScriptStatement(BuildCopyTableSQL(tempFull, FDestTableInfo->TableName(), entries)));
        if (HasAutoincrement(FSourceTableInfo) && HasAutoincrement(FDestTableInfo)) {
            // The copy sets the new table's counter to its largest rowid; the
            // old counter may stand higher (rows deleted at the end), and
            // lowering it would hand out the numbers of deleted rows again.
            const QString sequence = QualifyName(schema, u"sqlite_sequence"_s);
            const QString destName = QuotedStr(ObjectName(FDestTableInfo->TableName()));
            // The rename took the old counter along under the temporary name. If the old table had
            // counted to 10 but its largest remaining rowid is 7, the copy sets 7; replacing that
            // row with the old value gives 10, so the next number is 11. The delete avoids two
            // rows for one table, since sqlite_sequence has no unique key.
            SQL.append(ScriptStatement(u"DELETE FROM "_s + sequence + u" WHERE name = "_s + destName));
            SQL.append(ScriptStatement(u"INSERT INTO "_s + sequence + u" (name, seq) SELECT "_s + destName
                                       + u", seq FROM "_s + sequence + u" WHERE name = "_s + QuotedStr(temp)));
        }
        // Dropping the table also removes its counter from sqlite_sequence, so this has to follow
        // the statements above.
        SQL.append(ScriptStatement(BuildDropTableSQL(schema, temp)));
    }
    // Indexes and triggers are created after the copy: the inserted rows do not fire the new
    // triggers, and each index is built once over the complete data.
    for (const TBaseIndexInfo* index : *FDestTableInfo->Indexes())
        SQL.append(ScriptStatement(BuildCreateIndexSQL(FDestTableInfo, static_cast<const TSQLiteIndexInfo*>(index))));
    for (const TBaseTriggerInfo* trigger : *FDestTableInfo->Triggers())
        SQL.append(ScriptStatement(BuildTableTriggerSQL(FDestTableInfo, static_cast<const TSQLiteTriggerInfo*>(trigger))));
    SQL.append(ScriptStatement(BuildReleaseSQL(kApplyDesignSavepoint)));
    SQL.append(ScriptStatement(PragmaText(schema, u"foreign_keys"_s, u"on"_s)));
    SQL.append(ScriptStatement(PragmaText(schema, u"legacy_alter_table"_s, u"off"_s)));
}

// ---------------------------------------------------------------- quoting restoration

QString TSQLiteTableEditor::QuotingRestoreComment()
{
    static const char* const lines[] = {
        "-- Renaming a table or a column makes SQLite rewrite every CREATE statement",
        "-- that mentions it, always double-quoting the new name. Korvane puts the",
        "-- configured quoting style back in the names SQLite substituted -- and only",
        "-- those: a name already present in the text, one inside a string literal",
        "-- included, is left exactly as it stands. Nothing it does changes what any",
        "-- object means.",
        "-- It runs as a second transaction once the rename above has been applied,",
        "-- because what it patches depends on the schema as it stands afterwards.",
        "-- Turn it off under Tools > Options > Code generation > Quote identifiers.",
    };
    QString text;
    for (const char* line : lines)
        text += QString::fromLatin1(line) + u"\r\n"_s;
    return text;
}

void TSQLiteTableEditor::CapturePreImages()
{
    FPreImageKeys.clear();
    FPreImageTexts.clear();
    FPreImageConnection.clear();
    TDLSQLiteDatabase* connection = Connection();
    if (!connection || !FDestTableInfo)
        return;
    ReadSchemaImages(connection, DestSchema(), FPreImageKeys, FPreImageTexts);
    // Unequal counts mean that keys and texts no longer pair up; with the keys cleared,
    // GetPostApplySQL does nothing.
    if (FPreImageKeys.size() != FPreImageTexts.size()) {
        FPreImageKeys.clear();
        FPreImageTexts.clear();
        return;
    }
    // Set only when the images are complete, so that GetPostApplySQL reads the same database the
    // texts came from, even if the source description has gone by then.
    FPreImageConnection = connection;
}

void TSQLiteTableEditor::GetPostApplySQL(QStringList& SQL)
{
    // Call this once the script from GetSQL has been applied: it compares the captured texts with
    // the schema as it is now. The setting is read again here, so switching it off after the build
    // also stops the restoration.
    TDLSQLiteDatabase* connection = FPreImageConnection.data();
    if (FRenamedFrom.isEmpty() || FRenamedTo.isEmpty() || FPreImageKeys.isEmpty() || !RestoreQuotingStyle()
        || !connection || !FDestTableInfo)
        return;
    QStringList keys, texts;
    ReadSchemaImages(connection, DestSchema(), keys, texts);
    if (keys.size() != texts.size())
        return;
    struct TCandidate
    {
        QString Schema, Type, Name, Text, Current;
    };
    QList<TCandidate> candidates;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        // A name that itself holds character 1 gives more than three parts; such an object is left
        // alone.
        const QStringList parts = keys[i].split(kKeySeparator);
        if (parts.size() != 3)
            continue;
        const QString& schema = parts[0];
        const QString& type = parts[1];
        const QString& name = parts[2];
        qsizetype found = IndexOfKey(FPreImageKeys, keys[i]);
        // A renamed table is the object whose own key changed. With Orders renamed to Sales, the
        // key for Sales has no earlier image, so the one for Orders is used; triggers and views
        // keep their keys and are found directly.
        if (found < 0 && FRenamedIsTable && type.compare(u"table"_s, Qt::CaseInsensitive) == 0
            && name.compare(FRenamedTo, Qt::CaseInsensitive) == 0)
            found = IndexOfKey(FPreImageKeys, schema + kKeySeparator + u"table"_s + kKeySeparator + FRenamedFrom);
        if (found < 0)
            continue;
        QString restored;
        if (RestoreRenamedIdentifierQuoting(FPreImageTexts[found], texts[i], FRenamedFrom, FRenamedTo, restored)
            && restored != texts[i])
            candidates.append({schema, type, name, restored, texts[i]});
    }
    if (candidates.isEmpty())
        return;
    // Every text is compiled before it may be written: the tables of each
    // schema first, each with the columns its current text gives, then the
    // indexes, triggers and views on top of them.
    QStringList schemas;
    for (const TCandidate& c : std::as_const(candidates))
        if (!schemas.contains(c.Schema))
            schemas.append(c.Schema);
    QStringList statements;
    for (const QString& schema : std::as_const(schemas)) {
        TScratchDatabase scratch(connection->SQLite3Driver());
        // The pointers refer into candidates, which must not grow or shrink from here on.
        QList<const TCandidate*> accepted;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QStringList parts = keys[i].split(kKeySeparator);
            if (parts.size() != 3 || parts[0] != schema || parts[1] != u"table"_s)
                continue;
            const TCandidate* candidate = nullptr;
            for (const TCandidate& c : std::as_const(candidates))
                if (c.Schema == schema && c.Type == parts[1] && c.Name == parts[2])
                    candidate = &c;
            if (candidate) {
                // The current text is compiled on its own to learn which columns the table has
                // now. The restored text is accepted only if it gives the same names in the same
                // order.
                TScratchDatabase before(connection->SQLite3Driver());
                const bool currentRuns = before.Run(texts[i]);
                if (currentRuns && scratch.Run(candidate->Text)
                    && scratch.Columns(parts[2]) == before.Columns(parts[2])) {
                    accepted.append(candidate);
                    continue;
                }
            }
            // Tables without an accepted text enter the scratch database with their current one,
            // so that the indexes, triggers and views compiled next can find them.
            scratch.Run(texts[i]);
        }
        // One that fails to compile here is not accepted and keeps the text SQLite gave it.
        for (const TCandidate& c : std::as_const(candidates))
            if (c.Schema == schema && c.Type != u"table"_s && scratch.Run(c.Text))
                accepted.append(&c);
        for (const TCandidate& c : std::as_const(candidates))
            if (accepted.contains(&c))
                statements.append(BuildUpdateMasterSQLText(c.Schema, c.Type, c.Name, c.Text));
    }
    if (statements.isEmpty())
        return;
    SQL.append(ScriptStatement(BuildSavepointSQL(kRestoreSavepoint)));
    AddWritableSchemaBlock(SQL, statements);
    SQL.append(ScriptStatement(BuildReleaseSQL(kRestoreSavepoint)));
}

// ---------------------------------------------------------------- warnings

TSQLiteDependencyMap* TSQLiteTableEditor::DependencyMapFor()
{
    // The map is kept until the source changes or is destroyed. A failed Build is not stored, so
    // the next request tries again.
    if (FDependencyMap)
        return FDependencyMap.get();
    TDLSQLiteDatabase* connection = Connection();
    if (!connection)
        return nullptr;
    auto map = std::make_unique<TSQLiteDependencyMap>(connection);
    if (!map->Build(SchemaOf(FSourceTableInfo->TableName())))
        return nullptr;
    FDependencyMap = std::move(map);
    return FDependencyMap.get();
}

QString TSQLiteTableEditor::DependencyWarnings()
{
    if (!FSourceTableInfo || !FDestTableInfo)
        return {};
    QStringList dropped;
    QList<std::pair<QString, QString>> renamed;
    for (const TBaseFieldInfo* column : *FSourceTableInfo->Fields()) {
        const TColumnMapping* entry = nullptr;
        for (const TColumnMapping* candidate : FColumnMapping)
            if (candidate->SourceField.compare(column->FieldName(), Qt::CaseInsensitive) == 0) {
                entry = candidate;
                break;
            }
        // A dropped column is reported whichever script was chosen. A renamed one is reported only
        // for a rebuild: RENAME COLUMN lets SQLite correct views and triggers itself, while a
        // rebuild leaves them with the old name.
        if (!entry)
            dropped.append(column->FieldName());
        else if (FScriptRebuildsTable && entry->DestField != column->FieldName())
            renamed.append({column->FieldName(), entry->DestField});
    }
    if (dropped.isEmpty() && renamed.isEmpty())
        return {};
    TSQLiteDependencyMap* map = DependencyMapFor();
    if (!map)
        return {};
    const QString table = ObjectName(FSourceTableInfo->TableName());
    QStringList lines;
    for (const QString& column : std::as_const(dropped))
        for (const TSQLiteUsage& usage : map->UsersOfColumn(table, column))
            lines.append((usage.Kind == ukView ? u"Column %1 is used by view %2."_s
                                               : u"Column %1 is used by trigger %2."_s)
                             .arg(column, usage.Name));
    for (const auto& [column, newName] : std::as_const(renamed))
        for (const TSQLiteUsage& usage : map->UsersOfColumn(table, column))
            lines.append((usage.Kind == ukView ? u"Column %1 is used by view %2, which this change will not update."_s
                                               : u"Column %1 is used by trigger %2, which this change will not update."_s)
                             .arg(column, usage.Name));
    QString text;
    for (const QString& line : std::as_const(lines))
        text += line + u"\r\n"_s;
    return text;
}
