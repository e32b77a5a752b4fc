/*
 * Backs the editors for a SQLite table and its parts with pick lists and design checks.
 * CreateViewModel picks the view model for an item's class and hooks list handlers onto its
 * properties; these run later, when a list is asked for, and read the edited metadata through the
 * item's owners. Validate and IsValid both go through Check, which sorts its findings into errors
 * and warnings. The two free functions at the top hold list logic that the handlers reuse.
 */
#include "Korvane.Context.SQLiteTable.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.ViewModels.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DbCommon.TypeMappingExt.h"
#include "Zel.SQLite3.DesignValidation.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.ValueInfo.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Appends in field order and leaves existing entries alone, so callers that want a fresh list
// clear it first. Fields must not be null.
void AddColumnNames(const TZelObjectList<TBaseFieldInfo>* Fields, QStringList& Items)
{
    for (const TBaseFieldInfo* field : *Fields)
        Items.append(field->FieldName());
}

} // namespace

void GetCollationChoices(TDLSQLiteDatabase* Database, QStringList& Items)
{
    // The empty entry lets the user choose no collation. It is added before the connection test,
    // so both outcomes offer it.
    Items.append(QString());
    if (!Database || !Database->Connected()) {
        Items << u"BINARY"_s << u"NOCASE"_s;
        return;
    }
    // Sorted apart from Items so that the empty entry stays on top: NOCASE and BINARY from the
    // database end up as empty, BINARY, NOCASE.
    QStringList collations;
    Database->GetCollationNames(collations);
    collations.sort(Qt::CaseInsensitive);
    Items += collations;
}

void GetUpdateOfColumns(QObject* Trigger, QObject* Owner, QStringList& Items)
{
    // A column list belongs only to an UPDATE OF trigger; for another event, or an item that is no
    // trigger, nothing is added. The owner may be a table or a view, since SQLite allows triggers
    // on both.
    auto* trigger = qobject_cast<TSQLiteTriggerInfo*>(Trigger);
    if (!trigger || trigger->DatabaseEvent().compare(u"UPDATE OF"_s, Qt::CaseInsensitive) != 0)
        return;
    if (auto* table = qobject_cast<TBaseTableInfo*>(Owner))
        AddColumnNames(table->Fields(), Items);
    else if (auto* view = qobject_cast<TBaseViewInfo*>(Owner))
        AddColumnNames(view->Fields(), Items);
}

TSQLiteTableEditorContext::TSQLiteTableEditorContext(QObject* parent) : TSQLiteCheckingEditorContext(parent) {}

TSQLiteTableInfo* TSQLiteTableEditorContext::OwningTable(QObject* Item) const
{
    return FindAncestor<TSQLiteTableInfo>(Item, FCurrentMetadata);
}

TDLSQLiteDatabase* TSQLiteTableEditorContext::DatabaseOf(QObject* Item) const
{
    return DatabaseOfItem(Item, FCurrentMetadata);
}

std::unique_ptr<TObjectViewModel> TSQLiteTableEditorContext::CreateViewModel(TClass SourceClass)
{
    using Ev = TGetItemsEvent;
    // A property the model does not have is skipped silently, so a misspelt name here shows up
    // only as a missing pick list.
    const auto provide = [](TObjectViewModel* Model, const QString& Name, const Ev& Handler) {
        if (TProperty* property = Model->GetPropertyByName(Name))
            property->OnGetItems = Handler;
    };
    std::unique_ptr<TObjectViewModel> model;
    // Compares the exact class, so a class derived from one listed here does not match. A class
    // without a branch yields null, which the caller has to expect.
    if (SourceClass == &TSQLiteForeignKeyInfo::staticMetaObject) {
        model = std::make_unique<TSQLiteForeignKeyInfoViewModel>();
        provide(model.get(), u"ParentTableName"_s, Ev::Of<&TSQLiteTableEditorContext::GetParentTableNames>(this));
        provide(model.get(), u"ParentKey"_s, Ev::Of<&TSQLiteTableEditorContext::GetParentKeyNames>(this));
        provide(model.get(), u"ChildKey"_s, Ev::Of<&TSQLiteTableEditorContext::GetChildKeyNames>(this));
    } else if (SourceClass == &TSQLiteTriggerInfo::staticMetaObject) {
        model = std::make_unique<TSQLiteTriggerInfoViewModel>();
        provide(model.get(), u"Columns"_s, Ev::Of<&TSQLiteTableEditorContext::GetTriggerColumnNames>(this));
    } else if (SourceClass == &TSQLiteIndexFieldInfo::staticMetaObject
               || SourceClass == &TSQLitePrimaryKeyFieldInfo::staticMetaObject) {
        if (SourceClass == &TSQLitePrimaryKeyFieldInfo::staticMetaObject)
            model = std::make_unique<TSQLitePrimaryKeyFieldInfoViewModel>();
        else
            model = std::make_unique<TSQLiteIndexFieldInfoViewModel>();
        provide(model.get(), u"FieldName"_s, Ev::Of<&TSQLiteTableEditorContext::GetTableColumnNames>(this));
        provide(model.get(), u"Collate"_s, Ev::Of<&TSQLiteTableEditorContext::GetCollationNames>(this));
    } else if (SourceClass == &TSQLiteFieldInfo::staticMetaObject) {
        model = std::make_unique<TSQLiteFieldInfoViewModel>();
        provide(model.get(), u"SQLType"_s, Ev::Of<&TSQLiteTableEditorContext::GetSQLTypeNames>(this));
        provide(model.get(), u"CollateValue"_s, Ev::Of<&TSQLiteTableEditorContext::GetCollationNames>(this));
    }
    return model;
}

void TSQLiteTableEditorContext::GetParentTableNames(QObject*, QObject* Source, QStringList& Items)
{
    // Cleared before the early return, so an item outside a table or model gets an empty list and
    // not the previous one.
    Items.clear();
    TSQLiteTableInfo* table = OwningTable(Source);
    auto* model = table ? FindAncestor<TDLSQLiteMetadata>(table, FCurrentMetadata) : nullptr;
    if (!model)
        return;
    // A SQLite foreign key cannot point into another schema, so only tables of the same schema are
    // offered, by bare name. For a table main.orders, main.customers appears as customers while
    // aux.items is left out. The table itself is not filtered out, because a key may refer to its
    // own table.
    QString ownSchema, ownName;
    SplitQualifiedName(table->TableName(), ownSchema, ownName);
    for (const TBaseTableInfo* candidate : *model->Tables()) {
        QString schema, name;
        SplitQualifiedName(candidate->TableName(), schema, name);
        if (SameObjectName(schema, ownSchema, false))
            Items.append(name);
    }
}

void TSQLiteTableEditorContext::GetParentKeyNames(QObject*, QObject* Source, QStringList& Items)
{
    Items.clear();
    // The list depends on the parent table chosen in the key. It stays empty until that name is
    // found in the model.
    auto* key = qobject_cast<TSQLiteForeignKeyInfo*>(Source);
    auto* model = FindAncestor<TDLSQLiteMetadata>(Source, FCurrentMetadata);
    TBaseTableInfo* parent = nullptr;
    if (key && model && model->FindTable(key->ParentTableName(), parent) && parent)
        AddColumnNames(parent->Fields(), Items);
}

void TSQLiteTableEditorContext::GetChildKeyNames(QObject*, QObject* Source, QStringList& Items)
{
    Items.clear();
    // Looks only at the key's direct owner, unlike GetTableColumnNames, which goes through
    // OwningTable.
    auto* key = qobject_cast<TCloneableItem*>(Source);
    if (auto* table = key ? qobject_cast<TSQLiteTableInfo*>(key->Owner()) : nullptr)
        AddColumnNames(table->Fields(), Items);
}

void TSQLiteTableEditorContext::GetTriggerColumnNames(QObject*, QObject* Source, QStringList& Items)
{
    Items.clear();
    auto* trigger = qobject_cast<TCloneableItem*>(Source);
    GetUpdateOfColumns(Source, trigger ? trigger->Owner() : nullptr, Items);
}

void TSQLiteTableEditorContext::GetTableColumnNames(QObject*, QObject* Source, QStringList& Items)
{
    Items.clear();
    if (TSQLiteTableInfo* table = OwningTable(Source))
        AddColumnNames(table->Fields(), Items);
}

void TSQLiteTableEditorContext::GetCollationNames(QObject*, QObject* Source, QStringList& Items)
{
    Items.clear();
    GetCollationChoices(DatabaseOf(Source), Items);
}

void TSQLiteTableEditorContext::GetSQLTypeNames(QObject*, QObject* Source, QStringList& Items)
{
    Items.clear();
    TSQLiteTableInfo* table = OwningTable(Source);
    // A STRICT table accepts only a fixed set of types, so the mappings are not consulted and the
    // list keeps its own order.
    if (table && table->Strict()) {
        Items = StrictTypeNames();
        return;
    }
    // The connection's own mappings win. Without a database the ones from the settings are used,
    // copied into a plain TDLTypeMappings that can list the declared types. With neither settings
    // nor mappings to copy, the list holds whatever a new TDLTypeMappings declares.
    QStringList types;
    if (TDLSQLiteDatabase* db = DatabaseOf(Source))
        db->TypeMappings().GetDeclaredTypes(types);
    else if (const auto settings = KorvaneBaseSettings()) {
        TDLTypeMappings copy;
        if (const TDLTypeMappingsExt* mappings = settings->GetTypeMappings())
            mappings->AssignTo(copy);
        copy.GetDeclaredTypes(types);
    }
    types.sort(Qt::CaseInsensitive);
    Items = types;
}

void TSQLiteCheckingEditorContext::Validate(QObject* Source, QStringList& Errors)
{
    // Errors come first and warnings follow in the same list, so a filled list does not mean the
    // item is invalid. With no errors and two warnings this returns two lines while IsValid still
    // returns true.
    Errors.clear();
    QStringList warnings;
    Check(Source, Errors, warnings);
    Errors += warnings;
}

bool TSQLiteCheckingEditorContext::IsValid(QObject* Source)
{
    QStringList errors, warnings;
    Check(Source, errors, warnings);
    return errors.isEmpty();
}

void TSQLiteTableEditorContext::Check(QObject* Source, QStringList& Errors, QStringList& Warnings)
{
    // Needs a name and must come first: it then lives until Check returns, so that every check
    // below runs within its scope.
    const TDesignProbeScope probes(FProbes, DatabaseOf(Source));
    if (auto* table = qobject_cast<TSQLiteTableInfo*>(Source)) {
        QStringList errors;
        TDLSQLiteDatabase* db = DatabaseOf(table);
        const TZelObjectList<TBaseFieldInfo>& fields = *table->Fields();
        if (fields.Count() == 0)
            errors.append(LoadResString(u"No declared columns."_s));
        // Compares each pair once, ignoring case as SQLite does for column names. Three columns
        // all named ID give three matching pairs with the same text, hence AddUniqueLine instead
        // of a plain append.
        for (qsizetype i = 0; i < fields.Count(); ++i)
            for (qsizetype j = i + 1; j < fields.Count(); ++j)
                if (fields[i]->FieldName().compare(fields[j]->FieldName(), Qt::CaseInsensitive) == 0)
                    AddUniqueLine(errors, LoadResString(u"Duplicate column names: "_s) + fields[i]->FieldName());
        CheckObjectNames(db, table, errors);
        if (table->Strict()) {
            for (const TBaseFieldInfo* field : fields) {
                // A type that StrictTypeFromName recognises passes. The rest split into two
                // messages: VARCHAR(20) is quoted back as declared, while an empty or blank type
                // is reported as missing.
                if (StrictTypeFromName(field->SQLType()) != TSQLiteStrictType::stNone)
                    continue;
                const QString type = field->SQLType().trimmed();
                if (!type.isEmpty())
                    AddUniqueLine(errors, LoadResString(u"Column %s is declared %s. A STRICT table accepts only %s."_s,
                                                        {field->FieldName(), field->SQLType(), StrictTypeNameList()}));
                else
                    AddUniqueLine(errors, LoadResString(u"Column %s has no type. A STRICT table accepts only %s."_s,
                                                        {field->FieldName(), StrictTypeNameList()}));
            }
        }
        CheckTableObjects(db, table, errors, Warnings);
        // The stored text becomes one warning per line, whatever its line ending, and empty lines
        // are dropped: "a\r\n\r\nb" gives two warnings.
        if (!table->ChangeWarnings().trimmed().isEmpty())
            Warnings += table->ChangeWarnings().split(QRegularExpression(u"\r\n|\n|\r"_s), Qt::SkipEmptyParts);
        Errors += errors;
    } else if (qobject_cast<TSQLitePrimaryKeyFieldInfo*>(Source)) {
        // a key column has nothing of its own to check
    } else if (auto* trigger = qobject_cast<TSQLiteTriggerInfo*>(Source)) {
        // The trigger's owner is passed on untyped because it can be a view, whereas an index is
        // checked against its table. An item of a class not tested here adds nothing and so counts
        // as valid.
        CheckTrigger(DatabaseOf(trigger), trigger->Owner(), trigger, Errors, Warnings);
    } else if (auto* index = qobject_cast<TSQLiteIndexInfo*>(Source)) {
        CheckIndex(DatabaseOf(index), OwningTable(index), index, Errors, Warnings);
    }
}
