#pragma once
// Damaging database files on purpose: the pages of a table or index found
// through the engine's dbstat table, and pages overwritten in the file with
// zeros or seeded noise, or the file cut short. The file must be closed by
// every connection while it is damaged (the engine would keep its own copy
// of the page). Tests only.

#include "Zel.SQLite3.Database.h"

#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QString>

#include <random>

#include <gtest/gtest.h>

namespace ZelTest {

class TDamagedFile
{
public:
    // The pages of the b-tree of a table or index, in page order; pageType
    // ("leaf", "internal", "overflow") narrows them when not empty.
    static QList<int> PagesOf(TDLSQLiteDatabase& Db, const QString& Name, const QString& PageType = QString())
    {
        QString sql = QStringLiteral("select pageno from dbstat where name = ") + SQLStringLiteral(Name);
        if (!PageType.isEmpty())
            sql += QStringLiteral(" and pagetype = ") + SQLStringLiteral(PageType);
        const IRecordSetPtr rs = Db.GetRecordSet(sql + QStringLiteral(" order by pageno"));
        QList<int> pages;
        for (int i = 0; i < rs->GetRecordCount(); ++i)
            pages.append(rs->GetValue(i, 0).toInt());
        return pages;
    }

    static void ZeroPage(const QString& FileName, int Page, int PageSize)
    {
        WritePage(FileName, Page, QByteArray(PageSize, '\0'));
    }

    // Bytes from a generator with the seed, so a run damages the same way each time.
    static void NoisePage(const QString& FileName, int Page, int PageSize, unsigned Seed)
    {
        std::mt19937 random(Seed);
        QByteArray bytes(PageSize, Qt::Uninitialized);
        for (char& c : bytes)
            c = char(random() & 0xff);
        WritePage(FileName, Page, bytes);
    }

    static void Truncate(const QString& FileName, qint64 Size)
    {
        QFile file(FileName);
        ASSERT_TRUE(file.resize(Size));
    }

    // Runs Change while the engine does not know the index (its schema row
    // taken out through writable_schema, then put back with the same root
    // page), so the table changes and the index does not: entries without
    // rows and rows without entries. Reconnects around the change.
    static void ChangeBehindIndex(TDLSQLiteDatabase& Db, const QString& Index, const QString& Change)
    {
        const IRecordSetPtr row = Db.GetRecordSet(
            QStringLiteral("select name, tbl_name, rootpage, sql from sqlite_master where type = 'index' and name = ")
            + SQLStringLiteral(Index));
        ASSERT_EQ(row->GetRecordCount(), 1);
        const QString values = QStringLiteral("'index', %1, %2, %3, %4")
                                   .arg(SQLStringLiteral(row->GetValue(0, 0)), SQLStringLiteral(row->GetValue(0, 1)),
                                        row->GetValue(0, 2), SQLStringLiteral(row->GetValue(0, 3)));
        Db.Execute(QStringLiteral("pragma writable_schema = on"));
        Db.Execute(QStringLiteral("delete from sqlite_master where type = 'index' and name = ") + SQLStringLiteral(Index));
        Db.Execute(QStringLiteral("pragma writable_schema = off"));
        Db.SetConnected(false);
        Db.SetConnected(true);
        Db.Execute(Change);
        Db.Execute(QStringLiteral("pragma writable_schema = on"));
        Db.Execute(QStringLiteral("insert into sqlite_master(type, name, tbl_name, rootpage, sql) values (") + values
                   + QStringLiteral(")"));
        Db.Execute(QStringLiteral("pragma writable_schema = off"));
        Db.SetConnected(false);
        Db.SetConnected(true);
    }

    // Problems for each of the four database checks: a row missing from the
    // index ia of t, a child row without its parent, a view over a dropped
    // table. Foreign keys are left off on the connection.
    static void MakeCheckProblems(TDLSQLiteDatabase& Db)
    {
        Db.Execute(QStringLiteral(
            "pragma foreign_keys = off;"
            " create table t(id integer primary key, a); create index ia on t(a);"
            " insert into t(a) values (1), (2), (3);"
            " create table parent(id integer primary key); create table child(pid references parent(id));"
            " insert into child values (9);"
            " create table gone(x); create view v as select x from gone; drop table gone"));
        ChangeBehindIndex(Db, QStringLiteral("ia"), QStringLiteral("insert into t(id, a) values (11, 4)"));
    }

    // Pages count from 1.
    static void WritePage(const QString& FileName, int Page, const QByteArray& Bytes)
    {
        ASSERT_GE(Page, 1);
        QFile file(FileName);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(qint64(Page - 1) * Bytes.size()));
        ASSERT_EQ(file.write(Bytes), Bytes.size());
    }
};

} // namespace ZelTest
