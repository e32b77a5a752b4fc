#include "Korvane.TableDesignViewModel.h"

#include "Korvane.LastChangeScript.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Editor.Table.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

namespace {

const char* const kUnit = "Korvane.TableDesignViewModel";
const QString kRestoreSavepoint = u"korvane_restore_quoting_transaction"_s;

QString PragmaValue(TDLSQLiteDatabase* Database, const QString& Schema, const QString& Name)
{
    if (TSQLitePragmaOption* pragma = Database->GetPragmaByName(Name))
        return pragma->GetValue(Schema);
    return Database->QueryFirstValue(u"PRAGMA "_s + QualifyName(Schema, Name));
}

// Clean-up also runs while another error is being handled. An exception from here would take the
// place of that error and skip the clean-up steps that follow.
void ExecuteQuietly(TDLSQLiteDatabase* Database, const QString& SQL)
{
    try {
        Database->Execute(SQL);
    } catch (...) {
        // a pragma that cannot be put back leaves nothing else to do
    }
}

// The first row foreign_key_check finds for the table, as (child, parent).
bool FindOrphan(TDLSQLiteDatabase* Database, const QString& Schema, const QString& Table, QString& Child,
                QString& Parent)
{
    const QString prefix = Schema.isEmpty() ? QString() : QuoteIdentifier(Schema) + u'.';
    const IRecordSetPtr rows =
        Database->GetRecordSet(u"PRAGMA "_s + prefix + u"foreign_key_check("_s + QuoteIdentifier(Table) + u')');
    if (rows->GetRecordCount() == 0)
        return false;
    // The columns of foreign_key_check are table, rowid, parent and key number, so 0 is the child
    // and 2 the parent.
    Child = rows->GetValue(0, 0);
    Parent = rows->GetValue(0, 2);
    return true;
}

} // namespace

QString QuotingRestoreHeader()
{
    return u"\r\n"_s + LoadResString(u"-- The change script above has been applied. Now the quoting style has to be"_s)
           + u"\r\n"_s + LoadResString(u"-- restored in the CREATE statements SQLite rewrote while applying it:"_s)
           + u"\r\n\r\n"_s;
}

bool IsTableEmpty(TDLSQLiteDatabase* Database, const QString& TableName)
{
    TDLQuery query;
    query.SetDatabase(Database);
    // One row is enough to answer the question, so a large table is not read through.
    query.SetSQLText(u"select * from %1 limit 1"_s.arg(QuoteQualifiedName(TableName)));
    query.Open();
    return query.IsEmpty();
}

void RunTableChangeScript(const TTableScriptRun& Run)
{
    TDLSQLiteMetadata* metadata = Run.Metadata;
    TDLSQLiteDatabase* db = metadata->Database();
    QString schema, name;
    SplitQualifiedName(Run.TableName, schema, name);
    // Both values are read before the script runs, since it may switch them and cleanUp has to
    // write the earlier ones back.
    const QString foreignKeys = PragmaValue(db, schema, u"foreign_keys"_s);
    const QString legacyAlter = PragmaValue(db, schema, u"legacy_alter_table"_s);
    const bool enforced = foreignKeys == u"on"_s;

    QStringList referring;
    metadata->GetReferences(Run.TableName, QString(), referring);
    // A table can refer to this one through several keys; one entry for it is enough for the check
    // below.
    referring.removeDuplicates();
    // SQLite ignores foreign_keys = off inside a transaction: moving the
    // table aside would rewrite the children's REFERENCES to the temporary
    // table and then drop it, so the children would lose their parent (and
    // their rows, through ON DELETE CASCADE).
    if (enforced && Run.ExistingTable && Run.Rebuilds && db->InTransaction() && !referring.isEmpty())
        throw ECustomException(LoadResString(
            u"The current table has foreign key references and cannot be restructured while a transaction is in progress."_s));

    const auto cleanUp = [&] {
        ExecuteQuietly(db, PragmaText(QString(), u"writable_schema"_s, u"off"_s) + u';');
        ExecuteQuietly(db, PragmaText(schema, u"foreign_keys"_s, foreignKeys) + u';');
        if (!legacyAlter.isEmpty())
            ExecuteQuietly(db, PragmaText(schema, u"legacy_alter_table"_s, legacyAlter) + u';');
    };
    InSchemaUpdate(metadata, [&] {
        try {
            const QString release = ScriptStatement(BuildReleaseSQL(kApplyDesignSavepoint));
            // The last match is taken, so the same text further up cannot split the script too
            // early. Without a match the position is -1 and the script runs as one batch.
            const qsizetype at = Run.Script.lastIndexOf(release);
            if (enforced && Run.Rebuilds && at >= 0) {
                // Stopping before the release keeps the savepoint open, so an orphan found below
                // can still undo the whole rebuild.
                db->Execute(Run.Script.left(at));
                QString child, parent;
                // The table itself comes first, for its own rows whose parent is missing, then the
                // referring tables, for rows whose parent key the rebuild took away. If orders
                // refers to customers and customers is rebuilt, both are checked.
                for (const QString& table : QStringList(name) + referring) {
                    QString tableSchema, tableName;
                    SplitQualifiedName(table, tableSchema, tableName);
                    // The schema of the run is used for the referring tables too, because a
                    // foreign key in SQLite stays within one database.
                    if (FindOrphan(db, schema, tableName, child, parent))
                        throw ECustomException(LoadResString(
                            u"This change was not applied, because rows of %s would have no matching row in %s."_s,
                            {child, parent}));
                }
                db->Execute(Run.Script.mid(at));
            } else
                db->Execute(Run.Script);
            if (Run.Succeeded)
                Run.Succeeded();
        } catch (...) {
            if (Run.Failed)
                Run.Failed(ExceptionMessage(std::current_exception()));
            // The rollback has to come before cleanUp: SQLite ignores a change of foreign_keys
            // while a savepoint is open, so the old setting would not return.
            RollBackSavepointQuietly(db, kApplyDesignSavepoint);
            cleanUp();
            throw;
        }
        cleanUp();
    });
}

// The base class takes ownership of the table editor made here; TableEditor relies on its type and
// casts without a check.
TKorvaneTableDesignViewModel::TKorvaneTableDesignViewModel(QObject* parent)
    : TKorvaneBaseDesignViewModel(std::make_unique<TSQLiteTableEditor>(), parent)
{
}

TClass TKorvaneTableDesignViewModel::SourceClass() const
{
    return &TSQLiteTableInfo::staticMetaObject;
}

TSQLiteTableEditor* TKorvaneTableDesignViewModel::TableEditor() const
{
    return static_cast<TSQLiteTableEditor*>(Editor());
}

void TKorvaneTableDesignViewModel::SetReadOnly(bool Value)
{
    SetPropertyValue(FReadOnly, Value, u"ReadOnly"_s);
}

QString TKorvaneTableDesignViewModel::ObjectNameOf(const QObject* Item) const
{
    return static_cast<const TSQLiteTableInfo*>(Item)->TableName();
}

void TKorvaneTableDesignViewModel::EditorSourceChanged()
{
    // A new table has no source; the null pointer passes through the cast unchanged.
    TableEditor()->SetSourceTableInfo(static_cast<TSQLiteTableInfo*>(Source()));
}

void TKorvaneTableDesignViewModel::EditorTargetChanged()
{
    TableEditor()->SetDestTableInfo(static_cast<TSQLiteTableInfo*>(Target()));
}

void TKorvaneTableDesignViewModel::BeforeLoad(QObject* Object)
{
    auto* table = qobject_cast<TSQLiteTableInfo*>(Object);
    // The flag is set on every load, so an object that is no table, or null, clears what an
    // earlier system or shadow table left behind.
    SetReadOnly(table && (table->IsSystemTable() || table->IsShadow()));
}

// Takes the statements from the table editor and joins them without a separator, so they have to
// bring their own ends. Call it after the design is released: a failure here undoes the
// restoration and leaves the new design in place.
QString TKorvaneTableDesignViewModel::ApplyQuotingRestore(TDLSQLiteDatabase* Database)
{
    QStringList sql;
    TableEditor()->GetPostApplySQL(sql);
    const QString script = sql.join(QString());
    // A script of nothing but blanks or line breaks counts as none, so no header is written for
    // it.
    if (script.trimmed().isEmpty())
        return {};
    QString result = QuotingRestoreHeader() + script;
    try {
        Database->Execute(script);
        result += ChangeScriptResultComment(QString());
    } catch (...) {
        const QString message = ExceptionMessage(std::current_exception());
        RollBackSavepointQuietly(Database, kRestoreSavepoint);
        result += ChangeScriptResultComment(message);
    }
    return result;
}

void TKorvaneTableDesignViewModel::EditorApply(QObject*, QObject* Source, QObject* Target)
{
    // Without metadata there is no connection to run on, and the method ends with nothing
    // recorded.
    TDLSQLiteMetadata* metadata = ApplyTargetMetadata(Target, kUnit);
    if (!metadata)
        return;
    auto* target = static_cast<TSQLiteTableInfo*>(Target);
    const QString script = target->ChangeScript();
    TDLSQLiteDatabase* db = metadata->Database();
    // What the user sees already explains the restoration; what is stored
    // shows what really ran.
    QString shown = script;
    shown.remove(TSQLiteTableEditor::QuotingRestoreComment());
    const QString newName = target->TableName();

    TTableScriptRun run;
    run.Metadata = metadata;
    run.TableName = newName;
    run.Script = script;
    run.Rebuilds = TableEditor()->ScriptRebuildsTable();
    run.ExistingTable = Source != nullptr;
    // Both callbacks hold references to local variables here. That works because
    // RunTableChangeScript calls them before it returns; they must not be kept for later.
    run.Succeeded = [&] {
        // The restoration runs while this argument is being built, so its outcome is already part
        // of the text when the record is made.
        RecordLastChangeScript(metadata, newName,
                               shown + ChangeScriptResultComment(QString()) + ApplyQuotingRestore(db));
    };
    run.Failed = [&](const QString& Message) {
        // After a failure no table has the new name if the script was to create or rename it, so
        // the record goes under DesignedObjectName() instead.
        RecordLastChangeScript(metadata, DesignedObjectName(), shown + ChangeScriptResultComment(Message));
    };
    try {
        RunTableChangeScript(run);
    } catch (...) {
        RaiseApplyFailure(std::current_exception(), ExceptionMessage(std::current_exception()), newName);
    }
}

ZEL_REGISTER_CLASS(TKorvaneTableDesignViewModel)
