#pragma once
// The database classes the Pascal scripts are given: the driver, a
// connection and a query, each only passing on to the connection and query
// classes it derives from, and the one driver object of the process.

#include "SQLiteAdapter.h"

class TField;

class TSQLiteDriver : public TDLSQLiteDriver
{
};

class TSQLiteDatabase : public TDLAdapterDatabase
{
    Q_OBJECT

public:
    explicit TSQLiteDatabase(QObject* AOwner = nullptr) : TDLAdapterDatabase(AOwner) {}

    using TDLSQLiteDatabase::CreateDatabase;
    // A new file named by FileName, connected: no auto-vacuum, pages of 1024
    // bytes, "UTF-8", no key.
    void CreateDatabase();
};

class TSQLiteQuery : public TDLAdapterQuery
{
    Q_OBJECT

public:
    explicit TSQLiteQuery(QObject* AOwner = nullptr) : TDLAdapterQuery(AOwner) {}

    using TDataSet::Fields;
    // The field at that position, from 0; ERangeError outside the fields.
    TField* Fields(int Index) const;
    // nullptr without a connection; EInvalidCast for a connection of another class.
    TSQLiteDatabase* Database() const;
    void SetDatabase(TSQLiteDatabase* Value) { TDLSQLDataSet::SetDatabase(Value); }
    // The text, each line followed by a line break; writing replaces every line.
    QString SQL() const;
    void SetSQL(const QString& Value) { SetSQLText(Value); }
};

// The process's one driver object.
TSQLiteDriver* SQLiteDriver();
