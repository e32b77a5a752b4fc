/*
 * Loading copies tables, views and virtual tables into entities first, then turns foreign keys
 * into relationships, and last derives each relationship's cardinality from the column marks and
 * the table's keys. The order matters: a foreign key may refer to a table listed later, and the
 * classification reads marks set in the first step. Relationships hold plain pointers to entities
 * owned by the schema, and names are resolved through a hash that the same schema maintains.
 */
#include "Korvane.ERModel.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Metadata.h"

using namespace Qt::StringLiterals;

namespace {

bool SameAsciiText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A template because the lists of views and virtual tables need not have one type. Key, unique and
// generated marks keep their default of false here; a null list adds no columns.
template<class List>
void AddPlainColumns(TEREntity* entity, const List* fields)
{
    if (!fields)
        return;
    for (TBaseFieldInfo* field : *fields) {
        TERColumn* column = entity->AddColumn();
        column->Name = field->FieldName();
        column->DataType = field->FullSQLType();
        column->NotNull = field->NotNull();
    }
}

// Keeps the order of the key, because LoadFromMetadata pairs these names with the child columns by
// position.
QStringList PrimaryKeyNames(const TSQLiteTableInfo* table)
{
    QStringList names;
    for (TSQLitePrimaryKeyFieldInfo* key : *table->PrimaryKeyColumns())
        names << key->FieldName();
    return names;
}

QStringList UniqueNames(const TSQLiteUniqueConstraintInfo* constraint)
{
    QStringList names;
    for (TSQLiteIndexFieldInfo* field : *constraint->Fields())
        names << field->FieldName();
    return names;
}

// Uniqueness can be recorded in the general index options or in the SQLite class's own flag;
// either one is enough.
bool IsUniqueIndex(const TBaseIndexInfo* index)
{
    if (index->Options() & ixUnique)
        return true;
    const auto* sqlite = qobject_cast<const TSQLiteIndexInfo*>(index);
    return sqlite && sqlite->Unique();
}

// Gives nullptr both for an unknown name and for a table that is not a TSQLiteTableInfo, so
// callers need a single test.
TSQLiteTableInfo* SQLiteTable(TDLSQLiteMetadata* metadata, const QString& name)
{
    TBaseTableInfo* table = nullptr;
    if (!metadata->FindTable(name, table))
        return nullptr;
    return qobject_cast<TSQLiteTableInfo*>(table);
}

// The lists of the database's own schema: the schema model keeps every
// schema's objects in its lists and, per schema, the ones of that schema.
struct TOwnLists
{
    const TZelObjectList<TBaseTableInfo>* Tables = nullptr;
    const TZelObjectList<TBaseViewInfo>* Views = nullptr;
    const TZelObjectList<TSQLiteVirtualTableInfo>* VirtualTables = nullptr;
};

// The returned pointers refer to lists held by the schema model; nothing is copied, so they are
// used only while it stays unchanged.
TOwnLists OwnLists(const TDLSQLiteMetadata* metadata)
{
    for (TAttachedDatabase* schema : *metadata->AttachedDatabases())
        if (SameIdentifier(schema->DatabaseName(), u"main"_s))
            return {schema->Tables(), schema->Views(), schema->VirtualTables()};
    // not split into schemas (never refreshed): everything is the database's own
    return {metadata->Tables(), metadata->Views(), metadata->VirtualTables()};
}

} // namespace

TERColumn* TEREntity::AddColumn()
{
    // Each column is allocated separately, so the returned pointer stays valid when the vector
    // grows.
    FColumns.push_back(std::make_unique<TERColumn>());
    return FColumns.back().get();
}

TERColumn* TEREntity::FindColumn(const QString& Name) const
{
    for (const auto& column : FColumns)
        if (SameAsciiText(column->Name, Name))
            return column.get();
    return nullptr;
}

int TEREntity::PrimaryKeyColumnCount() const
{
    int count = 0;
    for (const auto& column : FColumns)
        count += column->IsPrimaryKey ? 1 : 0;
    return count;
}

void TERSchema::Clear()
{
    // Relationships and the name hash point into the entities, so both are emptied before the
    // entities are destroyed.
    FRelationships.clear();
    FByName.clear();
    FEntities.clear();
}

TEREntity* TERSchema::FindEntity(const QString& Name) const
{
    return FByName.value(IdentifierKey(Name));
}

void TERSchema::AddEntity(std::unique_ptr<TEREntity> Entity)
{
    const QString key = IdentifierKey(Entity->Name);
    // On a duplicate name the first entity keeps the hash entry; the later one is still listed in
    // Entities() but FindEntity does not return it. The pointer is taken before the move below
    // empties Entity.
    if (!FByName.contains(key))
        FByName.insert(key, Entity.get());
    FEntities.push_back(std::move(Entity));
}

int TERSchema::RelationshipCount(const TEREntity* Entity) const
{
    int count = 0;
    for (const auto& r : FRelationships)
        if (r->Child == Entity || r->Parent == Entity)
            ++count;
    return count;
}

void TERSchema::LoadFromMetadata(TDLSQLiteMetadata* Metadata)
{
    Clear();
    if (!Metadata)
        return;
    const TOwnLists lists = OwnLists(Metadata);
    std::vector<TSQLiteTableInfo*> tables;
    for (TBaseTableInfo* item : *lists.Tables) {
        auto* table = qobject_cast<TSQLiteTableInfo*>(item);
        if (!table || table->IsShadow() || table->IsSystemTable())
            continue;
        // Remembers just the tables that became entities, so the relationship step does not have
        // to repeat the filter.
        tables.push_back(table);
        auto entity = std::make_unique<TEREntity>();
        entity->Name = table->TableName();
        entity->Kind = erkTable;
        for (TBaseFieldInfo* field : *table->Fields()) {
            TERColumn* column = entity->AddColumn();
            column->Name = field->FieldName();
            column->DataType = field->FullSQLType();
            column->NotNull = field->NotNull();
            if (const auto* sqliteField = qobject_cast<const TSQLiteFieldInfo*>(field)) {
                column->IsUnique = sqliteField->Unique();
                column->IsGenerated = !sqliteField->GeneratedExpr().isEmpty();
            }
        }
        // Key marks are set by name once the columns exist; a name without a column is passed
        // over.
        for (TSQLitePrimaryKeyFieldInfo* key : *table->PrimaryKeyColumns())
            if (TERColumn* column = entity->FindColumn(key->FieldName()))
                column->IsPrimaryKey = true;
        // Only a single-column constraint makes its column unique by itself: UNIQUE (a) marks a,
        // while UNIQUE (a, b) marks neither.
        for (TSQLiteUniqueConstraintInfo* unique : *table->UniqueConstraints())
            if (unique->Fields()->Count() == 1)
                if (TERColumn* column = entity->FindColumn(unique->Fields()->Items(0)->FieldName()))
                    column->IsUnique = true;
        for (TSQLiteForeignKeyInfo* key : *table->ForeignKeys())
            for (const QString& name : key->ChildKey()->Lines())
                if (TERColumn* column = entity->FindColumn(name))
                    column->IsForeignKey = true;
        AddEntity(std::move(entity));
    }
    for (TBaseViewInfo* view : *lists.Views) {
        auto entity = std::make_unique<TEREntity>();
        entity->Name = view->ViewName();
        entity->Kind = erkView;
        AddPlainColumns(entity.get(), view->Fields());
        AddEntity(std::move(entity));
    }
    for (TSQLiteVirtualTableInfo* table : *lists.VirtualTables) {
        auto entity = std::make_unique<TEREntity>();
        entity->Name = table->TableName();
        entity->Kind = erkVirtualTable;
        entity->ModuleName = table->ModuleName();
        AddPlainColumns(entity.get(), table->Fields());
        AddEntity(std::move(entity));
    }

    // relationships
    for (TSQLiteTableInfo* table : tables) {
        TEREntity* child = FindEntity(table->TableName());
        if (!child)
            continue;
        for (TSQLiteForeignKeyInfo* key : *table->ForeignKeys()) {
            auto r = std::make_unique<TERRelationship>();
            r->Child = child;
            r->Parent = FindEntity(key->ParentTableName());
            r->ConstraintName = key->ConstraintName();
            r->OnDeleteAction = key->OnDeleteAction();
            r->OnUpdateAction = key->OnUpdateAction();
            r->ChildColumns = key->ChildKey()->Lines();
            if (key->ParentKey()->Count() > 0)
                r->ParentColumns = key->ParentKey()->Lines();
            else if (r->Parent)
                if (const TSQLiteTableInfo* parent = SQLiteTable(Metadata, key->ParentTableName()))
                    r->ParentColumns = PrimaryKeyNames(parent);   // a key naming no columns refers to the primary key
            // ParentColumns is brought to the length of ChildColumns, so both can be read by the
            // same index. Child (a, b) with parent (x) becomes (x, ""); with parent (x, y, z) it
            // becomes (x, y). At most one of the two loops has work to do.
            while (r->ParentColumns.size() < r->ChildColumns.size())
                r->ParentColumns << QString();
            while (r->ParentColumns.size() > r->ChildColumns.size())
                r->ParentColumns.removeLast();
            FRelationships.push_back(std::move(r));
        }
    }

    // classification
    for (const auto& r : FRelationships) {
        r->ChildIsOptional = false;
        // Starts as true when there are child columns and is cleared by the first one outside the
        // primary key. For a primary key (order_id, line) and a foreign key on order_id, the
        // relationship is identifying, yet ChildIsOne stays false because the sets differ.
        r->IsIdentifying = !r->ChildColumns.isEmpty();
        for (const QString& name : std::as_const(r->ChildColumns)) {
            const TERColumn* column = r->Child->FindColumn(name);
            if (!column) {
                r->ChildIsOptional = true;
                r->IsIdentifying = false;
                continue;
            }
            // One nullable column is enough to make the parent optional. A primary key column
            // counts as required even when it is not declared NOT NULL.
            if (!column->NotNull && !column->IsPrimaryKey)
                r->ChildIsOptional = true;
            if (!column->IsPrimaryKey)
                r->IsIdentifying = false;
        }
        r->ChildIsOne = false;
        const TSQLiteTableInfo* table = SQLiteTable(Metadata, r->Child->Name);
        if (!table)
            continue;
        // Primary key, unique constraints and unique indexes are tried in turn, and the first
        // exact match settles it. If none matches, many child rows may share a parent.
        if (SameColumnSet(r->ChildColumns, PrimaryKeyNames(table))) {
            r->ChildIsOne = true;
            continue;
        }
        for (TSQLiteUniqueConstraintInfo* unique : *table->UniqueConstraints())
            if (SameColumnSet(r->ChildColumns, UniqueNames(unique))) {
                r->ChildIsOne = true;
                break;
            }
        if (r->ChildIsOne)
            continue;
        for (TBaseIndexInfo* index : *table->Indexes()) {
            if (!IsUniqueIndex(index))
                continue;
            QStringList names;
            for (TBaseIndexFieldInfo* field : *index->IndexFields())
                names << field->FieldName();
            if (SameColumnSet(r->ChildColumns, names)) {
                r->ChildIsOne = true;
                break;
            }
        }
    }
}

bool SameColumnSet(const QStringList& Columns, const QStringList& Key)
{
    // The sizes must agree because part of a key is not unique: (a) does not match (a, b), while
    // (B, a) does. Rejecting an empty Key keeps a table without a primary key from matching a
    // foreign key without columns.
    if (Key.isEmpty() || Columns.size() != Key.size())
        return false;
    for (const QString& name : Columns)
        if (!Key.contains(name, Qt::CaseInsensitive))
            return false;
    return true;
}
