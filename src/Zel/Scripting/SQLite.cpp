/*
 * Passes script calls on to the base classes, adding a range check on field positions and a class
 * check on the connection.
 */
#include "SQLite.h"

#include "Zel.Data.DB.h"
#include "Zel.System.Exceptions.h"

using namespace Qt::StringLiterals;

void TSQLiteDatabase::CreateDatabase()
{
    CreateDatabase(0, 1024, u"UTF-8"_s, {});
}

TField* TSQLiteQuery::Fields(int Index) const
{
    if (Index < 0 || Index >= FieldCount())
        throw ERangeError();
    return TDataSet::Fields()[Index];
}

TSQLiteDatabase* TSQLiteQuery::Database() const
{
    TDLSQLiteDatabase* db = TDLSQLDataSet::Database();
    if (!db)
        return nullptr;
    // A plain TDLSQLiteDatabase can be attached through the base class, hence the checked cast.
    auto* result = qobject_cast<TSQLiteDatabase*>(db);
    if (!result)
        throw EInvalidCast();
    return result;
}

QString TSQLiteQuery::SQL() const
{
    return QueryTextWithLineBreaks(*this);
}

TSQLiteDriver* SQLiteDriver()
{
    // Created on the first call and not deleted here.
    static auto* driver = new TSQLiteDriver;
    return driver;
}
