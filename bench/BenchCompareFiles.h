#pragma once
// The pair of files the compare benchmarks read: a table t(id INTEGER
// PRIMARY KEY, integer, text, real and 16-byte BLOB columns) of Rows rows on
// the left; on the right 1 % of them changed, 0.4 % deleted and 0.2 %
// added, and on both sides 20 views and 20 triggers.

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"

#include <QtCore/QFile>
#include <QtCore/QString>

inline void ExecuteOnFile(const QString& file, const QString& sql)
{
    using namespace Qt::StringLiterals;
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    db.SetFileName(file);
    if (!QFile::exists(file))
        db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    else
        db.SetConnected(true);
    db.Execute(sql);
}

inline void MakeCompareFiles(long rows, const QString& left, const QString& right)
{
    using namespace Qt::StringLiterals;
    QString schema = u"create table t(id integer primary key, n integer, s text, r real, b blob);"_s;
    for (int i = 1; i <= 20; ++i)
        schema += u"create view v%1 as select id, s from t where n % 20 = %1;"
                  u"create trigger tr%1 after update of n on t when new.n = %1 begin select %1; end;"_s.arg(i);
    ExecuteOnFile(left, u"begin;"_s + schema
                            + u"with recursive k(id) as (select 1 union all select id + 1 from k where id < %1)"
                              u" insert into t select id, id * 7919 % 1000003, 'text ' || id, id * 0.25,"
                              u" cast(printf('%016d', id) as blob) from k; commit;"_s.arg(rows));
    QFile::copy(left, right);
    ExecuteOnFile(right, u"begin; update t set s = s || ' changed' where id % 100 = 0;"
                         u" delete from t where id % 250 = 1;"
                         u" with recursive k(id) as (select %1 + 1 union all select id + 1 from k where id < %1 + %2)"
                         u" insert into t select id, id, 'added ' || id, 0.5, x'00' from k; commit;"_s.arg(rows).arg(rows / 500));
}
