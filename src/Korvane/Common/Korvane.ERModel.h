#pragma once
// The diagram's own copy of one schema: entities (tables, views, virtual
// tables of the database's main schema) with their columns and key marks,
// and relationships (foreign keys) with their cardinality. Built in one pass
// from a schema model, which it reads and never changes; system and shadow
// tables and the objects of attached databases are left out. Owned by the
// diagram; main thread.

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <vector>

class TDLSQLiteMetadata;
class TERChartBox;

enum TEREntityKind { erkTable, erkView, erkVirtualTable };

class TERColumn
{
public:
    QString Name;
    // The declared type with its size, empty without a declared type.
    QString DataType;
    bool IsPrimaryKey = false;
    // A child column of at least one foreign key.
    bool IsForeignKey = false;
    // A column-level UNIQUE, or the only column of a table-level one.
    bool IsUnique = false;
    bool IsGenerated = false;
    bool NotNull = false;
};

class TEREntity
{
public:
    TERColumn* AddColumn();
    // Ignoring ASCII letter case; nullptr when none.
    TERColumn* FindColumn(const QString& Name) const;
    int PrimaryKeyColumnCount() const;
    const std::vector<std::unique_ptr<TERColumn>>& Columns() const { return FColumns; }

    QString Name;
    TEREntityKind Kind = erkTable;
    // Virtual tables only.
    QString ModuleName;
    // The chart box that draws the entity; not owned, nullptr until made.
    TERChartBox* Handle = nullptr;

private:
    std::vector<std::unique_ptr<TERColumn>> FColumns;
};

class TERRelationship
{
public:
    TEREntity* Child = nullptr;
    // nullptr when no entity has the referenced name: counted, never drawn.
    TEREntity* Parent = nullptr;
    QStringList ChildColumns;
    // As many lines as ChildColumns; an unknown parent column is empty.
    QStringList ParentColumns;
    QString ConstraintName;
    QString OnDeleteAction;
    QString OnUpdateAction;
    // The child columns form a key of the child: at most one child row per parent row.
    bool ChildIsOne = false;
    // A child row may have no parent.
    bool ChildIsOptional = false;
    // Every child column is part of the child's primary key.
    bool IsIdentifying = false;
};

class TERSchema
{
public:
    TERSchema() = default;
    ~TERSchema() { Clear(); }
    TERSchema(const TERSchema&) = delete;
    TERSchema& operator=(const TERSchema&) = delete;

    // Relationships first, then entities.
    void Clear();
    // By the identifier comparison (case, one level of quotes); nullptr when none.
    TEREntity* FindEntity(const QString& Name) const;
    // Relationships with Entity at either end; one to itself counts once.
    int RelationshipCount(const TEREntity* Entity) const;
    // Replaces the content; nullptr leaves it empty. Inconsistent schema data
    // never raises: unknown key columns are skipped, an unknown parent gives
    // a relationship without Parent.
    void LoadFromMetadata(TDLSQLiteMetadata* Metadata);

    const std::vector<std::unique_ptr<TEREntity>>& Entities() const { return FEntities; }
    const std::vector<std::unique_ptr<TERRelationship>>& Relationships() const { return FRelationships; }

private:
    void AddEntity(std::unique_ptr<TEREntity> Entity);
    std::vector<std::unique_ptr<TEREntity>> FEntities;
    std::vector<std::unique_ptr<TERRelationship>> FRelationships;
    // IdentifierKey of each name to the first entity of that name: every
    // foreign key looks its parent up, so a search of the list would make a
    // schema of n tables cost n squared.
    QHash<QString, TEREntity*> FByName;
};

// True when Key has a name, both have as many and every name of Columns is
// in Key ignoring letter case; order does not matter.
bool SameColumnSet(const QStringList& Columns, const QStringList& Key);
