#pragma once
// The large schema the schema benchmarks run on: tables, each with an index,
// a trigger and a foreign key into the table before it, in one transaction.

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <algorithm>

// extraColumns more plain columns (c1, c2, ...) follow the four of every table.
inline QString LargeSchemaScript(int tables, int extraColumns = 0)
{
    using namespace Qt::StringLiterals;
    QString sql = u"begin;\n"_s;
    for (int i = 0; i < tables; ++i) {
        const QString name = u"t_%1"_s.arg(i, 5, 10, QChar(u'0'));
        const QString parent = u"t_%1"_s.arg(std::max(i - 1, 0), 5, 10, QChar(u'0'));
        QString extra;
        for (int c = 1; c <= extraColumns; ++c)
            extra += u", c%1 text"_s.arg(c);
        sql += u"create table %1 (id integer primary key, name text not null, price numeric(10, 2), "
               "parent integer references %2(id)%3);\n"
               "create index %1_name on %1(name);\n"
               "create trigger %1_stamp after update on %1 begin update %1 set name = new.name where id = old.id; end;\n"_s
                   .arg(name, parent, extra);
    }
    return sql + u"commit;\n"_s;
}

inline double ElapsedSeconds(QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// A file Name in dir holding the script's schema, made with the process
// driver (loaded already).
inline QString MakeSchemaFile(const QTemporaryDir& dir, const QString& name, const QString& script)
{
    const QString file = dir.filePath(name);
    TDLSQLiteDatabase maker;
    maker.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    maker.SetFileName(file);
    maker.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
    maker.Execute(script);
    return file;
}

// A file "schema.db" in dir holding LargeSchemaScript(tables).
inline QString MakeLargeSchemaFile(const QTemporaryDir& dir, int tables)
{
    return MakeSchemaFile(dir, QStringLiteral("schema.db"), LargeSchemaScript(tables));
}
