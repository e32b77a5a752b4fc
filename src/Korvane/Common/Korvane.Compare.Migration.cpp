/*
 * Writes the SQL script that turns the right database's structure into the left one's.
 * GenerateMigrationScript compares both models and walks the result once per phase, so the
 * statement order follows the phases and not the order of the entries. GenerateObjectMigration
 * does the same for a single entry. Both send changed ordinary tables through
 * AddTableChangeScript, where a table editor works out the statements, and other objects through
 * plain DROP and CREATE. Statements are appended to the caller's list, which is not cleared first.
 */
#include "Korvane.Compare.Migration.h"

#include "Korvane.Compare.Structure.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Editor.Table.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Rtti.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Null both when the name is missing and when the object is not a TSQLiteTableInfo, so callers
// check.
TSQLiteTableInfo* FindTable(TDLSQLiteMetadata* model, const QString& name)
{
    return qobject_cast<TSQLiteTableInfo*>(FindCompareObject(model, cokTable, name));
}

void AddDrop(QStringList& statements, const QString& keyword, const QString& rightName)
{
    // One identifier as a whole: a name holding a dot is no schema-qualified name.
    AddStatement(statements, keyword + QuoteIdentifier(rightName));
}

QString DropKeyword(TCompareObjectKind kind)
{
    switch (kind) {
    case cokView:
        return u"DROP VIEW "_s;
    case cokTrigger:
        return u"DROP TRIGGER "_s;
    case cokTable:
    case cokVirtualTable:
        break;
    }
    return u"DROP TABLE "_s;
}

// The name of the table or view a trigger belongs to, from the left model.
QString TriggerOwnerName(TDLSQLiteMetadata* model, const QString& triggerName, bool& onView)
{
    onView = false;
    // Trigger names are unique within a SQLite schema whatever their letter case, so the first
    // match settles it. No match gives an empty name with onView false.
    for (TBaseTableInfo* table : *model->Tables())
        for (TBaseTriggerInfo* trigger : *table->Triggers())
            if (trigger->TriggerName().compare(triggerName, Qt::CaseInsensitive) == 0)
                return table->TableName();
    for (TBaseViewInfo* base : *model->Views())
        if (auto* view = qobject_cast<TSQLiteViewInfo*>(base))
            for (TSQLiteTriggerInfo* trigger : *view->Triggers())
                if (trigger->TriggerName().compare(triggerName, Qt::CaseInsensitive) == 0) {
                    onView = true;
                    return view->ViewName();
                }
    return QString();
}

} // namespace

void AddStatement(QStringList& Statements, const QString& Text)
{
    qsizetype end = Text.size();
    while (end > 0 && Text.at(end - 1).isSpace())
        --end;
    // Blank text adds nothing. This matters for automatic indexes, for which SQLite keeps no SQL.
    // Otherwise "DROP VIEW v " becomes "DROP VIEW v;", and text already ending in a semicolon gets
    // no second one.
    if (end == 0)
        return;
    QString statement = Text.left(end);
    if (!statement.endsWith(u';'))
        statement.append(u';');
    Statements.append(statement);
}

void AddCreateWithIndexesAndTriggers(const TSQLiteTableInfo* Table, QStringList& Statements)
{
    AddStatement(Statements, Table->SQL());
    for (const TBaseIndexInfo* index : *Table->Indexes())
        AddStatement(Statements, index->SQL());
    for (const TBaseTriggerInfo* trigger : *Table->Triggers())
        AddStatement(Statements, trigger->SQL());
}

// Lists, in the left spelling, the tables replaced by DROP and CREATE: virtual tables that differ,
// and left-only virtual tables whose name belongs to a right-only ordinary table. With a virtual
// "Docs" on the left and an ordinary "docs" on the right, the result holds "Docs". Changed
// ordinary tables are not listed, as they go through the table editor.
QStringList RecreatedTables(const TComparison& Comparison)
{
    QStringList names;
    for (const auto& entry : Comparison.Objects()) {
        if (entry->Kind() == cokVirtualTable && entry->Presence() == cpBoth && entry->Structure() == cvDiffers)
            names.append(entry->LeftName());
        if (entry->Kind() != cokVirtualTable || entry->Presence() != cpLeftOnly)
            continue;
        for (const auto& other : Comparison.Objects())
            if (other->Kind() == cokTable && other->Presence() == cpRightOnly
                && other->RightName().compare(entry->LeftName(), Qt::CaseInsensitive) == 0)
                names.append(entry->LeftName());
    }
    return names;
}

bool IsSchemaWriteStatement(const QString& Text)
{
    const QString text = Text.trimmed().toLower();
    return (text.startsWith(u"pragma"_s) && text.contains(u"writable_schema"_s))
        || (text.startsWith(u"update"_s) && text.contains(u"sqlite_master"_s));
}

bool IsForeignKeysPragma(const QString& Text)
{
    const QString text = Text.trimmed().toLower();
    return text.startsWith(u"pragma"_s) && text.contains(u"foreign_keys"_s)
        && !text.contains(u"defer_foreign_keys"_s);
}

void ShapeTableLike(TSQLiteTableInfo* Target, const TSQLiteTableInfo* Source)
{
    TZelObjectList<TBaseFieldInfo>* fields = Target->Fields();
    // Backwards, so that a deletion does not shift the fields still to be visited.
    for (qsizetype i = fields->Count() - 1; i >= 0; --i)
        if (!Source->FieldByName(fields->Items(i)->FieldName()))
            fields->Delete(i);
    // Every field left has a namesake in Source, so the lookup cannot give null here.
    for (TBaseFieldInfo* field : *fields)
        CopyObjectProperties(Source->FieldByName(field->FieldName()), field);
    // New columns go to the end and kept ones hold their place: a target of a, b, c shaped like c,
    // a, d ends as a, c, d.
    for (const TBaseFieldInfo* column : *Source->Fields())
        if (!Target->FieldByName(column->FieldName())) {
            TBaseFieldInfo* added = Target->CreateField();
            CopyObjectProperties(column, added);
            fields->Add(added);
        }
    Target->SetPrimaryKeyColumns(Source->PrimaryKeyColumns());
    Target->SetPrimaryKeyConstraintName(Source->PrimaryKeyConstraintName());
    Target->SetPrimaryKeyConflictClause(Source->PrimaryKeyConflictClause());
    Target->SetUniqueConstraints(Source->UniqueConstraints());
    Target->SetCheckConstraints(Source->CheckConstraints());
    Target->SetForeignKeys(Source->ForeignKeys());
    Target->SetIndexes(Source->Indexes());
    Target->SetWithoutRowID(Source->WithoutRowID());
    Target->SetStrict(Source->Strict());
    Target->SetPrimaryKeyOnTable(Source->PrimaryKeyOnTable());
    // Pairs the keys by position, so it has to follow SetForeignKeys.
    for (qsizetype i = 0; i < Target->ForeignKeys()->Count() && i < Source->ForeignKeys()->Count(); ++i)
        Target->ForeignKeys()->Items(i)->SetOnTable(Source->ForeignKeys()->Items(i)->OnTable());
}

void AddTableChangeScript(const TSQLiteTableInfo* LeftTable, TSQLiteTableInfo* RightTable, QStringList& Statements)
{
    if (!LeftTable || !RightTable)
        return;
    TSQLiteTableEditor editor;
    editor.SetSourceTableInfo(RightTable);
    // The wanted table starts as a copy of the right one, which leaves the right model unchanged
    // and keeps its column order. The editor receives the copy before it is shaped, so it is
    // already observing when the changes are made.
    std::unique_ptr<TSQLiteTableInfo> wanted = CloneObject(RightTable);
    editor.SetDestTableInfo(wanted.get());
    ShapeTableLike(wanted.get(), LeftTable);
    QStringList script;
    editor.GetSQL(script);
    for (const QString& statement : std::as_const(script))
        if (!IsSchemaWriteStatement(statement) && !IsForeignKeysPragma(statement))
            Statements.append(statement);
    // The editor goes before the copy it observes.
    editor.SetDestTableInfo(nullptr);
}

void GenerateMigrationScript(TDLSQLiteMetadata* LeftModel, TDLSQLiteMetadata* RightModel, QStringList& Statements)
{
    TComparison comparison;
    CompareStructure(LeftModel, RightModel, comparison);
    const auto& entries = comparison.Objects();
    auto each = [&](auto&& visit) {
        for (const auto& entry : entries)
            visit(*entry);
    };
    // Triggers go first: SQLite drops a table's or view's triggers with it, and a later DROP
    // TRIGGER would then fail.
    each([&](const TComparedObject& e) {
        if (e.Kind() == cokTrigger && e.Presence() == cpRightOnly)
            AddDrop(Statements, u"DROP TRIGGER "_s, e.RightName());
    });
    each([&](const TComparedObject& e) {
        if (e.Kind() == cokView && e.Presence() == cpRightOnly)
            AddDrop(Statements, u"DROP VIEW "_s, e.RightName());
    });
    // Runs before anything is created, so a left object can take over the name of a dropped table.
    each([&](const TComparedObject& e) {
        if ((e.Kind() == cokTable || e.Kind() == cokVirtualTable) && e.Presence() == cpRightOnly)
            AddDrop(Statements, u"DROP TABLE "_s, e.RightName());
    });
    // SQLite looks up the tables in a view when the view is used, so the new text may name a table
    // that a later pass creates.
    each([&](const TComparedObject& e) {
        if ((e.Kind() == cokView || e.Kind() == cokVirtualTable) && e.Presence() == cpBoth
            && e.Structure() == cvDiffers) {
            AddDrop(Statements, DropKeyword(e.Kind()), e.RightName());
            AddStatement(Statements, ObjectCreateSQL(LeftModel, e.Kind(), e.LeftName()));
        }
    });
    each([&](const TComparedObject& e) {
        if (e.Kind() == cokTable && e.Presence() == cpBoth && e.Structure() == cvDiffers)
            AddTableChangeScript(FindTable(LeftModel, e.LeftName()), FindTable(RightModel, e.RightName()), Statements);
    });
    each([&](const TComparedObject& e) {
        if (e.Kind() == cokTable && e.Presence() == cpLeftOnly)
            if (const TSQLiteTableInfo* table = FindTable(LeftModel, e.LeftName()))
                AddCreateWithIndexesAndTriggers(table, Statements);
    });
    each([&](const TComparedObject& e) {
        if ((e.Kind() == cokView || e.Kind() == cokVirtualTable) && e.Presence() == cpLeftOnly)
            AddStatement(Statements, ObjectCreateSQL(LeftModel, e.Kind(), e.LeftName()));
    });
    // Last, because CREATE TRIGGER needs its table or view to exist.
    each([&](const TComparedObject& e) {
        if (e.Kind() != cokTrigger || e.Presence() == cpRightOnly)
            return;
        bool onView = false;
        const QString owner = TriggerOwnerName(LeftModel, e.LeftName(), onView);
        const TComparedObject* ownerEntry = comparison.Find(owner);
        // Dropping a view drops its triggers: those come back without a DROP.
        const bool onRecreatedView = onView && ownerEntry && ownerEntry->Kind() == cokView
            && ownerEntry->Presence() == cpBoth && ownerEntry->Structure() == cvDiffers;
        const QString create = ObjectCreateSQL(LeftModel, cokTrigger, e.LeftName());
        if (e.Presence() == cpBoth && e.Structure() == cvDiffers) {
            if (!onRecreatedView)
                AddDrop(Statements, u"DROP TRIGGER "_s, e.RightName());
            AddStatement(Statements, create);
        } else if (e.Presence() == cpBoth && onRecreatedView) {
            // The trigger itself is unchanged but went with its view. If view v differs and its
            // trigger t does not, the earlier pass wrote DROP VIEW and CREATE VIEW for v, and t
            // needs just its CREATE here.
            AddStatement(Statements, create);
        } else if (e.Presence() == cpLeftOnly) {
            // AddCreateWithIndexesAndTriggers has already written the triggers of a left-only
            // table; a second CREATE would fail on the existing name.
            const bool createdWithTable = !onView && ownerEntry && ownerEntry->Kind() == cokTable
                && ownerEntry->Presence() == cpLeftOnly;
            if (!createdWithTable)
                AddStatement(Statements, create);
        }
    });
}

// Entry has to come from a comparison of these same two models, because its names are looked up in
// them. A null entry, or one without a difference, adds nothing.
void GenerateObjectMigration(TDLSQLiteMetadata* LeftModel, TDLSQLiteMetadata* RightModel,
                             const TComparedObject* Entry, QStringList& Statements)
{
    if (!Entry)
        return;
    switch (Entry->Presence()) {
    case cpLeftOnly:
        if (Entry->Kind() == cokTable) {
            if (const TSQLiteTableInfo* table = FindTable(LeftModel, Entry->LeftName()))
                AddCreateWithIndexesAndTriggers(table, Statements);
        } else {
            AddStatement(Statements, ObjectCreateSQL(LeftModel, Entry->Kind(), Entry->LeftName()));
        }
        return;
    case cpRightOnly:
        AddDrop(Statements, DropKeyword(Entry->Kind()), Entry->RightName());
        return;
    case cpBoth:
        if (Entry->Structure() != cvDiffers)
            return;
        if (Entry->Kind() == cokTable) {
            AddTableChangeScript(FindTable(LeftModel, Entry->LeftName()), FindTable(RightModel, Entry->RightName()),
                                 Statements);
            return;
        }
        AddDrop(Statements, DropKeyword(Entry->Kind()), Entry->RightName());
        AddStatement(Statements, ObjectCreateSQL(LeftModel, Entry->Kind(), Entry->LeftName()));
        return;
    }
}
