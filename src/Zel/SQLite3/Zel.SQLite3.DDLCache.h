#pragma once
// One schema row of a connection's database as the schema model reads it:
// its name, kind, owning table and CREATE text, with the facts derived from
// them, and the rows of its indexes and triggers (not owned). The cache of
// these rows is the schema model's; here is the row itself.
// Main thread; not locked.

#include <QtCore/QList>
#include <QtCore/QString>

class TDatabaseDDL;

class TDDLItem
{
public:
#define ZEL_DDL_FIELD(Type, Name, Init)                                                    \
private:                                                                                   \
    Type F##Name = Init;                                                                   \
                                                                                           \
public:                                                                                    \
    const Type& Name() const { return F##Name; }                                           \
    void Set##Name(const Type& value) { F##Name = value; }

    // The schema the row was read from: main, temp or an attached name.
    ZEL_DDL_FIELD(QString, DatabaseName, {})
    // The row's name, quoted where needed.
    ZEL_DDL_FIELD(QString, Name, {})
    // "table", "view", "index" or "trigger".
    ZEL_DDL_FIELD(QString, ItemType, {})
    // The table or view an index or trigger belongs to (a table: itself), quoted where needed.
    ZEL_DDL_FIELD(QString, TableName, {})
    ZEL_DDL_FIELD(QString, SQL, {})
    ZEL_DDL_FIELD(bool, IsVirtual, false)
    // Without identifier quotes.
    ZEL_DDL_FIELD(QString, ModuleName, {})
    ZEL_DDL_FIELD(bool, IsFtsShadow, false)
    ZEL_DDL_FIELD(bool, IsRtreeShadow, false)
    ZEL_DDL_FIELD(bool, IsShadow, false)
    ZEL_DDL_FIELD(bool, IsSystem, false)
    // Tables and views: schema and name; indexes and triggers: the name.
    ZEL_DDL_FIELD(QString, FullName, {})
    // As FullName, without the schema for main.
    ZEL_DDL_FIELD(QString, ShortName, {})
    // One argument per line, lines joined by CR LF.
    ZEL_DDL_FIELD(QString, ModuleArguments, {})
#undef ZEL_DDL_FIELD

    const QList<TDDLItem*>& Indexes() const { return FIndexes; }
    QList<TDDLItem*>& Indexes() { return FIndexes; }
    const QList<TDDLItem*>& Triggers() const { return FTriggers; }
    QList<TDDLItem*>& Triggers() { return FTriggers; }
    TDatabaseDDL* DatabaseDDL() const { return FDatabaseDDL; }
    void SetDatabaseDDL(TDatabaseDDL* value) { FDatabaseDDL = value; }

private:
    QList<TDDLItem*> FIndexes;
    QList<TDDLItem*> FTriggers;
    TDatabaseDDL* FDatabaseDDL = nullptr;
};
