#pragma once
// The ground of the transfer services' tests: database files in a temporary
// folder on the system's library, a source holding the values copies lose
// (integer limits, 2^53 + 1 untyped, REALs of 17 digits, '' beside NULL,
// line breaks, U+1F600, a 1 MiB text, an empty BLOB and one larger than a
// grid loads, a text in an INTEGER
// column, a Julian day in a DATETIME column, a NUL inside a text, a column
// named rowid, a WITHOUT ROWID table, an FTS5 table with a gap in its
// rowids, foreign keys, an index, a trigger and a view), its schema model,
// and the checks that a written file is sound.

#include "Korvane.DataMigration.SQLiteToSQLite.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.Test.Digest.h"
#include "Zel.Test.SQLite.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace ZelTest {

inline const QString kTransferFixture = QStringLiteral(R"(
create table vals (id integer primary key, u, i integer, r real, t text, b blob, d datetime);
insert into vals (u, i, r, t, b, d) values (9007199254740993, 9223372036854775807, 0.1, 'plain', x'00ff', 2451545.0);
insert into vals (u, i, r, t, b, d) values (-9223372036854775808, -9223372036854775808, 0.30000000000000004, 'a' || char(10) || 'b', x'', '2024-01-02 03:04:05');
insert into vals (u, i, r, t, b, d) values ('', '', '', '', '', '');
insert into vals (u, i, r, t, b, d) values (null, null, null, null, null, null);
insert into vals (u, i, r, t, b, d) values (1.0, 'abc', 4.9406564584124654e-324, 'c' || char(13) || 'd' || char(13, 10) || 'e', zeroblob(3), 2460000.5);
insert into vals (u, i, r, t, b, d) values (1.7976931348623157e308, 12, 1.0 / 3, 'smile ' || char(128512), cast('it''s' as blob), 1);
insert into vals (u, i, r, t, b, d) values (cast(x'610062' as text), -0, 123456789012345678, 'x', x'', 'now');
insert into vals (b) values (randomblob(300000));
create table r (rowid text, v);
insert into r values ('first', 1), ('second', x'0102');
create table w (k text primary key, v) without rowid;
insert into w values ('b', 2), ('a', 1.5), ('c', null);
create virtual table ft using fts5(title, body);
insert into ft(rowid, title, body) values (1, 'one', 'the first text'), (2, 'two', 'second'), (5, 'five', 'after a gap');
create table parent (id integer primary key, name text not null);
create table child (id integer primary key, parent_id integer references parent(id), note text);
create index child_parent on child(parent_id);
create table audit (id integer primary key, what text);
create trigger child_ins after insert on child begin insert into audit (what) values ('child ' || new.id); end;
create view child_names as select c.id, p.name from child c join parent p on p.id = c.parent_id;
insert into parent values (1, 'p1'), (2, 'p2');
insert into child values (10, 1, 'a'), (11, 2, 'b'), (12, 1, null);
)");

// What a transfer run told through its events.
struct TRunLog
{
    QStringList Lines;
    QStringList Errors;
    int Completed = 0;
    QStringList Progress;        // "position/max"
    QStringList TableProgress;   // "table records/total"

    void Attach(TDataMigrationService& service)
    {
        service.OnLog = [this](QObject*, const QString& msg) { Lines.append(msg); };
        service.OnTransferError = [this](QObject*, const QString& error) { Errors.append(error); };
        service.OnTransferComplete = [this](QObject*) { ++Completed; };
        service.OnProgress = [this](QObject*, int position, int max) {
            Progress.append(QString::number(position) + u'/' + QString::number(max));
        };
        service.OnTableProgress = [this](QObject*, const QString& table, qint64 records, qint64 total) {
            TableProgress.append(table + u' ' + QString::number(records) + u'/' + QString::number(total));
        };
    }
};

class TTransferTest : public TSQLiteFileTest
{
protected:
    void SetUp() override
    {
        TSQLiteFileTest::SetUp();
        Connect(FSource, QStringLiteral("source.db"));
        Connect(FDest, QStringLiteral("dest.db"));
    }

    // A new or existing file of that name in the test's folder.
    void Connect(TDLSQLiteDatabase& db, const QString& name)
    {
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(Path(name));
        if (QFile::exists(db.FileName()))
            db.SetConnected(true);
        else
            db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
    }

    // The source filled with the fixture (and the 1 MiB text), its model read.
    void FillSource()
    {
        FSource.Execute(kTransferFixture);
        QString big(1 << 20, u'x');
        big[1000] = QChar(0x00E9);
        FSource.Execute(QStringLiteral("insert into vals (t) values (?)"), QVariantList{big});
        RefreshSource();
    }
    void RefreshSource()
    {
        if (!FSourceModel) {
            FSourceModel = std::make_unique<TDLSQLiteMetadata>();
            FSourceModel->SetDatabase(&FSource);
        }
        FSourceModel->Refresh();
    }

    // A source option's item by name, in the source model.
    QObject* SourceItem(const QString& name) const
    {
        QObject* item = nullptr;
        FSourceModel->FindObject(name, item);
        return item;
    }

    static void ExpectSound(TDLSQLiteDatabase& db)
    {
        EXPECT_EQ(db.QueryFirstValue(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
        EXPECT_EQ(db.GetRecordCount(QStringLiteral("pragma foreign_key_check")), 0);
    }

    static QString Value(TDLSQLiteDatabase& db, const QString& sql) { return db.QueryFirstValue(sql); }

    TDLSQLiteDatabase FSource;
    TDLSQLiteDatabase FDest;
    std::unique_ptr<TDLSQLiteMetadata> FSourceModel;
};

} // namespace ZelTest
