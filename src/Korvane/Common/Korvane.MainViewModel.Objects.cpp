// The main view model's commands on the schema objects chosen in the tree:
// deleting them, copying them to the clipboard and pasting them into another
// database, emptying, renaming, reindexing and converting tables.
#include "Korvane.MainViewModel.h"

#include "Korvane.DataMigration.SQLiteToSQLiteDb.h"
#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.MainViewModel.Internal.h"
#include "Korvane.MetadataList.h"
#include "Korvane.StrictWizard.Intf.h"
#include "Zel.ClipObjects.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DbCommon.BaseMetadata.h"
#include "Zel.ObjectPersist.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.JSON.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <queue>

using namespace Qt::StringLiterals;

namespace {

bool Confirmed(const QString& question)
{
    return MessageDlg(question, mtConfirmation, {mbYes, mbNo}) == mrYes;
}

class TBusyCursor
{
public:
    TBusyCursor() { Set(true); }
    ~TBusyCursor() { Set(false); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    static void Set(bool on)
    {
        if (const auto& busy = DatabaseDialogs().BusyCursor)
            busy(on);
    }
};

// A name's key within its schema: the schema ("main" when none) and the
// object, each without quotes and A to Z folded.
QString SchemaObjectKey(const QString& schema, const QString& object)
{
    return IdentifierKey(SchemaOrMain(schema)) + QChar(0x1F) + IdentifierKey(object);
}

struct TDropTable
{
    QString Name;
    QStringList ParentKeys;   // one entry per foreign key, duplicates kept
};

// The order in which passes over the list, each walking from the last table
// to the first and dropping every table no other remaining table refers to,
// would drop the tables. Instead of rescanning, each table counts its
// remaining referrers: a table freed below the walk's position goes in this
// pass, one freed above it waits for the next. Tables left over refer to
// each other; they come back in Remaining.
std::vector<int> TableDropOrder(const std::vector<TDropTable>& tables, std::vector<int>& Remaining)
{
    const int count = int(tables.size());
    QHash<QString, int> byKey;
    byKey.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString schema, object;
        SplitQualifiedName(tables[std::size_t(i)].Name, schema, object);
        byKey.insert(SchemaObjectKey(schema, object), i);
    }
    std::vector<int> referrers(std::size_t(count), 0);
    std::vector<std::vector<int>> parents(static_cast<std::size_t>(count), std::vector<int>());
    for (int i = 0; i < count; ++i) {
        for (const QString& key : tables[std::size_t(i)].ParentKeys) {
            const auto it = byKey.constFind(key);
            if (it == byKey.cend() || it.value() == i)
                continue;   // outside the selection, or the table itself
            ++referrers[std::size_t(it.value())];
            parents[std::size_t(i)].push_back(it.value());
        }
    }
    std::priority_queue<int> pass, next;
    for (int i = 0; i < count; ++i)
        if (referrers[std::size_t(i)] == 0)
            pass.push(i);
    std::vector<int> order;
    order.reserve(std::size_t(count));
    while (!pass.empty()) {
        while (!pass.empty()) {
            const int at = pass.top();
            pass.pop();
            order.push_back(at);
            for (const int parent : parents[std::size_t(at)])
                if (--referrers[std::size_t(parent)] == 0)
                    (parent < at ? pass : next).push(parent);
        }
        std::swap(pass, next);
    }
    std::vector<bool> dropped(std::size_t(count), false);
    for (const int i : order)
        dropped[std::size_t(i)] = true;
    for (int i = 0; i < count; ++i)
        if (!dropped[std::size_t(i)])
            Remaining.push_back(i);
    return order;
}

bool IsTableViewOrVirtual(const QObject* item)
{
    return qobject_cast<const TSQLiteTableInfo*>(item) || qobject_cast<const TSQLiteViewInfo*>(item)
           || qobject_cast<const TSQLiteVirtualTableInfo*>(item);
}

// The names and the alias of a clipboard entry that this program wrote: a
// stream naming TClipObjects with at least one name. Anything else, bytes
// another process put under the type included, reads as absent.
bool ReadClipObjects(const QByteArray& bytes, QString& alias, QStringList& names)
{
    if (bytes.isEmpty())
        return false;
    const std::optional<TJSONValue> json = TJSONValue::Parse(QString::fromUtf8(bytes));
    if (!json || !json->IsObject())
        return false;
    const TJSONValue* type = json->Find(u"Type");
    if (!type || type->Text() != u"TClipObjects"_s)
        return false;
    TClipObjects objects;
    try {
        BytesToComponent(bytes, &objects);
    } catch (const std::exception&) {
        return false;
    }
    alias = objects.DatabaseAlias();
    names = objects.Items()->Lines();
    return !names.isEmpty();
}

} // namespace

// ---------------------------------------------------------------- delete

void TKorvaneMainViewModel::acDeleteItemExecute(QObject*)
{
    TDLSQLiteDatabase* db = CurrentDatabase();
    if (!db || !FSelection)
        return;
    db->DisableChangeNotifications();
    struct TResume
    {
        TDLSQLiteDatabase* Db;
        ~TResume() { Db->EnableChangeNotifications(); }
    } resume{db};

    QList<QObject*> items;
    for (QObject* item : *FSelection)
        if (IsTableViewOrVirtual(item))
            items.append(item);
    if (items.isEmpty())
        return;
    QString question;
    if (items.size() > 1) {
        question = Res(u"Delete selected objects?"_s);
    } else {
        QString schema, shortName;
        SplitQualifiedName(ObjectName(items.first()), schema, shortName);
        question = LoadResString(qobject_cast<TSQLiteViewInfo*>(items.first()) ? u"Delete View %s?"_s
                                                                               : u"Delete Table %s?"_s,
                                 {shortName});
    }
    if (!Confirmed(question))
        return;

    // The names are taken now: every drop may rebuild the schema model.
    QStringList views, virtualTables;
    std::vector<TDropTable> tables;
    for (QObject* item : std::as_const(items)) {
        if (auto* view = qobject_cast<TSQLiteViewInfo*>(item)) {
            views.append(view->ViewName());
        } else if (auto* virtualTable = qobject_cast<TSQLiteVirtualTableInfo*>(item)) {
            virtualTables.append(virtualTable->TableName());
        } else if (auto* table = qobject_cast<TSQLiteTableInfo*>(item)) {
            TDropTable entry{table->TableName(), {}};
            QString schema, object;
            SplitQualifiedName(table->TableName(), schema, object);
            for (const TSQLiteForeignKeyInfo* key : *table->ForeignKeys()) {
                QString parentSchema, parent;
                SplitQualifiedName(key->ParentTableName(), parentSchema, parent);
                entry.ParentKeys.append(SchemaObjectKey(schema, parent));
            }
            tables.push_back(std::move(entry));
        }
    }

    const bool hadTransaction = db->InTransaction();
    db->Execute(u"savepoint korvane_delete_objects"_s);
    try {
        for (qsizetype i = views.size() - 1; i >= 0; --i)
            db->Execute(u"drop view "_s + QuoteQualifiedName(views[i]));
        for (qsizetype i = virtualTables.size() - 1; i >= 0; --i)
            db->Execute(u"drop table "_s + QuoteQualifiedName(virtualTables[i]));
        std::vector<int> remaining;
        const std::vector<int> order = TableDropOrder(tables, remaining);
        if (!remaining.empty())
            throw ECustomException(Res(u"Could not delete all the selected objects."_s));
        for (const int i : order)
            db->Execute(u"drop table "_s + QuoteQualifiedName(tables[std::size_t(i)].Name));
        db->Execute(u"release savepoint korvane_delete_objects"_s);
    } catch (...) {
        try {
            if (db->InTransaction()) {
                if (hadTransaction) {
                    db->Execute(u"rollback to savepoint korvane_delete_objects"_s);
                    db->Execute(u"release savepoint korvane_delete_objects"_s);
                } else {
                    db->Rollback();
                }
            }
        } catch (const std::exception&) {
            // the drop's own error is the one to tell
        }
        throw;
    }
}

void TKorvaneMainViewModel::acDeleteItem_MenuExecute(QObject* Sender)
{
    acDeleteItemExecute(Sender);
}

// ---------------------------------------------------------------- copy and paste

// The tables, views and virtual tables of the selection, in its order, go on
// the clipboard as the objects' own format (read back by a paste into another
// database) and as their DDL, the text any other program takes. A selection
// spanning two databases copies nothing.
void TKorvaneMainViewModel::acCopyItemExecute(QObject*)
{
    const auto& put = MainViewModelHooks().PutObjectsOnClipboard;
    if (!FSelection || !FMetadataList || !put)
        return;
    TClipObjects objects;
    QStringList ddl;
    bool first = true;
    for (QObject* item : *FSelection) {
        const auto* schemaItem = qobject_cast<const TMetadataBaseItem*>(item);
        if (!schemaItem)
            continue;
        const TDLSQLiteMetadata* owner = FMetadataList->FindItemMetadata(item);
        const QString alias = owner ? owner->AliasName() : QString();
        if (first) {
            objects.SetDatabaseAlias(alias);
            first = false;
        } else if (alias != objects.DatabaseAlias()) {
            return;
        }
        if (!IsTableViewOrVirtual(item))
            continue;
        objects.Items()->Add(schemaItem->Name());
        ddl.append(schemaItem->DDL().trimmed());
    }
    if (objects.Items()->Count() == 0)
        return;
    put(ComponentToBytes(&objects), ddl.join(u"\r\n\r\n"_s) + u"\r\n"_s);
}

void TKorvaneMainViewModel::acPasteItemExecute(QObject*)
{
    const auto& read = MainViewModelHooks().ClipboardObjects;
    if (!read || !FMetadataList || !FCurrentMetadata)
        return;
    QString alias;
    QStringList names;
    if (!ReadClipObjects(read(), alias, names))
        return;
    TDLSQLiteMetadata* source = FMetadataList->FindAlias(alias);
    // A copy onto the database it came from could only collide with its own rows.
    if (!source || source == FCurrentMetadata)
        return;
    QList<QObject*> objects;
    for (const QString& name : std::as_const(names)) {
        QObject* object = nullptr;
        if (source->FindObject(name, object) && object)
            objects.append(object);
    }
    if (!objects.isEmpty())
        CopyObjects(this, objects, source, FCurrentMetadata);
}

void TKorvaneMainViewModel::CopyObjects(QObject*, const QList<QObject*>& Selection, QObject* Source, QObject* Target)
{
    auto* source = qobject_cast<TDLSQLiteMetadata*>(Source);
    auto* target = qobject_cast<TDLSQLiteMetadata*>(Target);
    if (!source || !target || !target->Database() || Selection.isEmpty())
        return;
    if (!Confirmed(LoadResString(u"Copy selected objects from %s to %s?"_s,
                             {QuoteQualifiedName(source->AliasName()), QuoteQualifiedName(target->AliasName())})))
        return;
    TSQLiteToSQLiteDb service;
    service.InitGlobalOptions();
    TSQLiteToSQLiteOptions* options = service.Options();
    options->SetEmptyDestination(false);
    options->SetDropDestination(false);
    options->SetIncludeDBProperties(false);
    options->SetUseTransaction(true);
    options->SetPreserveRowID(true);
    service.SetDestDatabase(target->Database());
    service.SetSourceMetadata(source);
    for (QObject* object : Selection) {
        auto* option = new TObjectOption();
        option->SetSource(object);
        options->ObjectOptions()->Add(option);
    }
    TBusyCursor busy;
    service.Execute();
}

// ---------------------------------------------------------------- empty, rename, reindex, STRICT

void TKorvaneMainViewModel::acEmptyTableExecute(QObject*)
{
    TDLSQLiteDatabase* db = CurrentDatabase();
    if (!db || !FSelection)
        return;
    QStringList tables;
    for (QObject* item : *FSelection)
        if (auto* table = qobject_cast<TSQLiteTableInfo*>(item))
            tables.append(table->TableName());
    if (tables.isEmpty())
        return;
    QString schema, shortName;
    SplitQualifiedName(tables.first(), schema, shortName);
    const QString question = tables.size() == 1 ? LoadResString(u"Delete all records in table %s?"_s, {shortName})
                                                : Res(u"Delete all records in selected tables?"_s);
    if (!Confirmed(question))
        return;
    // Each statement stands on its own: the tables emptied before a failure stay empty.
    for (const QString& table : std::as_const(tables))
        db->Execute(u"delete from "_s + QuoteQualifiedName(table));
}

void TKorvaneMainViewModel::acRenameTableExecute(QObject*)
{
    TDLSQLiteDatabase* db = CurrentDatabase();
    const auto& input = MainViewModelHooks().InputBox;
    QString oldName;
    if (auto* table = qobject_cast<TSQLiteTableInfo*>(FCurrentObject.data()))
        oldName = table->TableName();
    else if (auto* virtualTable = qobject_cast<TSQLiteVirtualTableInfo*>(FCurrentObject.data()))
        oldName = virtualTable->TableName();
    if (!db || !input || oldName.isEmpty())
        return;
    QString schema, name;
    SplitQualifiedName(oldName, schema, name);
    schema = SchemaOrMain(schema);
    const QString answer = input(Res(u"Rename Table"_s) + u' ' + oldName, Res(u"New name"_s) + u": "_s, name);
    if (answer == name)
        return;
    const QString quotedOld = QuoteQualifiedName(oldName);
    if (answer.compare(name, Qt::CaseInsensitive) != 0) {
        db->Execute(u"alter table "_s + quotedOld + u" rename to "_s + QuoteIdentifier(answer));
    } else {
        // SQLite refuses a rename that only changes letter case; going through
        // a free temporary name, both steps in one savepoint, never leaves the
        // table under that name.
        QString temporary;
        for (int i = 0;; ++i) {
            temporary = u"_korvane_temp_table_%1"_s.arg(i);
            if (!db->ObjectExists(QualifyName(schema, temporary)))
                break;
        }
        db->Execute(u"savepoint korvane_rename_table"_s);
        try {
            db->Execute(u"alter table "_s + quotedOld + u" rename to "_s + QuoteIdentifier(temporary));
            db->Execute(u"alter table "_s + QualifyName(schema, temporary) + u" rename to "_s + QuoteIdentifier(answer));
            db->Execute(u"release savepoint korvane_rename_table"_s);
        } catch (...) {
            try {
                if (db->InTransaction()) {
                    db->Execute(u"rollback to savepoint korvane_rename_table"_s);
                    db->Execute(u"release savepoint korvane_rename_table"_s);
                }
            } catch (const std::exception&) {
            }
            throw;
        }
    }
    db->CheckForChanges();
    QObject* renamed = nullptr;
    if (FCurrentMetadata && FMetadataList && FCurrentMetadata->FindObject(QualifyNameIfNeeded(schema, answer), renamed)
        && renamed)
        FMetadataList->SetCurrentItem(renamed);
}

void TKorvaneMainViewModel::acReindexTableExecute(QObject*)
{
    TDLSQLiteDatabase* db = CurrentDatabase();
    if (!db || !FSelection)
        return;
    QStringList tables;
    for (QObject* item : *FSelection)
        if (auto* table = qobject_cast<TSQLiteTableInfo*>(item))
            tables.append(table->TableName());
    if (tables.isEmpty())
        return;
    {
        TBusyCursor busy;
        for (const QString& table : std::as_const(tables))
            db->Execute(u"reindex "_s + QuoteQualifiedName(table));
    }
    MessageDlg(Res(u"Reindex completed OK"_s), mtInformation, {mbOK});
}

void TKorvaneMainViewModel::acConvertToStrictExecute(QObject*)
{
    const std::shared_ptr<IStrictWizard> wizard = FindStrictWizard();
    if (!wizard || !CurrentDatabase() || !FSelection)
        return;
    QStringList tables;
    for (QObject* item : *FSelection)
        if (auto* table = qobject_cast<TSQLiteTableInfo*>(item); table && !table->IsShadow() && !table->Strict())
            tables.append(table->TableName());
    if (tables.isEmpty())
        return;
    wizard->SetMetadata(FCurrentMetadata);
    wizard->SetTables(tables);
    wizard->Execute();
    if (wizard->GetConverted())
        FCurrentMetadata->Refresh();
}
