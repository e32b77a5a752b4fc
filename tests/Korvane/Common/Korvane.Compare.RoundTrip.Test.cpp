// The proof that the two scripts make the right database equal to the left:
// two files that differ in every way the compare knows, the migration
// statements and then the synchronisation script applied to the right file
// in one savepoint on a connection of its own (foreign keys and triggers
// off, as the compare window runs them); afterwards a structure compare
// finds no differing entry, a data compare finds no differing row but the
// right-only rows of a keyless table, and sqldiff agrees for the keyed
// tables. A failure half way leaves the right file as it was.
#include "Korvane.Compare.Migration.h"
#include "Korvane.Compare.Structure.h"
#include "Korvane.DataCompare.h"

#include "Korvane.Compare.Fixture.h"
#include "Zel.SQLite3.Api.h"
#include "Zel.SQLite3.Types.h"
#include "Zel.Test.Support.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

using namespace Qt::StringLiterals;
using KorvaneTest::TCompareTest;

namespace {

// sqlite3_db_config's switch for triggers (not otherwise used by the program).
constexpr int kDbConfigEnableTrigger = 1003;

// The keyed tables whose columns stand in the same order on both sides once
// migrated: sqldiff reads another order as a schema change.
const QStringList kSqldiffTables = {u"k_int"_s, u"k_child"_s, u"k_text"_s, u"k_comp"_s, u"k_wr"_s,
                                    u"only_left"_s, u"made_strict"_s};

class CompareRoundTripTest : public TCompareTest
{
protected:
    void SetUp() override
    {
        TCompareTest::SetUp();
        FLeftFile = MakeFile(u"left.db"_s, KorvaneTest::kCompareLeftScript);
        FRightFile = MakeFile(u"right.db"_s, KorvaneTest::kCompareRightScript);
    }

    // The migration statements and the row script, made as the compare
    // window makes them: the data compare is told the tables the structure
    // part drops and creates again.
    void MakeScripts(QStringList& migration, QString& rows)
    {
        auto left = OpenSide(FLeftFile);
        auto right = OpenSide(FRightFile);
        GenerateMigrationScript(&left->Model, &right->Model, migration);
        TComparison comparison;
        CompareStructure(&left->Model, &right->Model, comparison);
        TDataComparer comparer(FLeftFile, FRightFile, {}, {});
        comparer.RecreatedTables = RecreatedTables(comparison);
        EXPECT_EQ(comparer.RecreatedTables, (QStringList {u"reindexed"_s, u"was_plain"_s}));
        comparer.Compare();
        FBefore.clear();
        for (const auto& table : comparer.Tables())
            FBefore << u"%1 %2/%3/%4"_s.arg(table->TableName()).arg(table->OnlyInLeft).arg(table->OnlyInRight)
                           .arg(table->Different);
        rows = comparer.SyncScript();
    }

    // Runs the statements on a connection of its own in one savepoint; a
    // failure rolls everything back and raises.
    void Apply(const QStringList& migration, const QString& rows)
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        db.SetFileName(FRightFile);
        db.SetConnected(true);
        db.Execute(u"pragma foreign_keys = off"_s);
        int enabled = -1;
        SQLite3Drivers().SQLite3Driver()->sqlite3_db_config(db.Handle(), kDbConfigEnableTrigger, 0, &enabled);
        ASSERT_EQ(enabled, 0);
        db.Execute(u"savepoint korvane_migration"_s);
        try {
            for (const QString& statement : migration)
                db.Execute(statement);
            db.Execute(rows);
        } catch (...) {
            db.Execute(u"rollback to korvane_migration"_s);
            db.Execute(u"release korvane_migration"_s);
            throw;
        }
        db.Execute(u"release korvane_migration"_s);
    }

    QString RightFileText() { return FileText(FRightFile); }

    QString FLeftFile, FRightFile;
    QStringList FBefore;
};

QString SqldiffPath()
{
    return QStandardPaths::findExecutable(u"sqldiff"_s);
}

} // namespace

TEST_F(CompareRoundTripTest, TheScriptsMakeTheRightDatabaseEqualToTheLeft)
{
    QStringList migration;
    QString rows;
    MakeScripts(migration, rows);
    // The counts the row script is made from.
    EXPECT_TRUE(FBefore.contains(u"k_int 1/1/4"_s)) << FBefore.join(u", "_s).toStdString();
    EXPECT_TRUE(FBefore.contains(u"nk_right 0/2/0"_s)) << FBefore.join(u", "_s).toStdString();
    EXPECT_TRUE(FBefore.contains(u"only_left 2/0/0"_s)) << FBefore.join(u", "_s).toStdString();
    // The literals that quote() alone would get wrong, and line breaks as pieces.
    for (const QString& piece : {u"cast(X'780079' as text)"_s, u"r = 1e999"_s, u"'crlf' || char(13, 10) || 'end'"_s,
                                 u"v = X'00FF'"_s, u"X'', 2.5"_s})
        EXPECT_TRUE(rows.contains(piece)) << piece.toStdString();
    ASSERT_NO_FATAL_FAILURE(Apply(migration, rows));

    auto left = OpenSide(FLeftFile);
    auto right = OpenSide(FRightFile);
    TComparison comparison;
    CompareStructure(&left->Model, &right->Model, comparison);
    for (const auto& entry : comparison.Objects()) {
        SCOPED_TRACE(entry->DisplayName().toStdString());
        EXPECT_EQ(entry->Presence(), cpBoth);
        EXPECT_EQ(entry->Structure(), cvSame);
        for (const auto& d : entry->Differences())
            ADD_FAILURE() << d->Name().toStdString() << ": " << d->LeftText().toStdString() << " | "
                          << d->RightText().toStdString();
    }
    EXPECT_GT(comparison.TotalCount(), 15);

    TDataComparer after(FLeftFile, FRightFile, {}, {});
    after.Compare();
    for (const auto& table : after.Tables()) {
        SCOPED_TRACE(table->TableName().toStdString());
        EXPECT_FALSE(table->Skipped) << table->SkipReason.toStdString();
        if (table->TableName() == u"nk_right"_s) {
            // No DELETE can be written without a key: the comment says so and the rows stay.
            EXPECT_EQ(table->OnlyInRight, 2);
            EXPECT_EQ(table->OnlyInLeft + table->Different, 0);
        } else {
            EXPECT_EQ(table->Total(), 0);
        }
    }
    EXPECT_TRUE(rows.contains(u"-- 2 row(s) only in the database on the right; no primary key, so no DELETE can be written."_s));

    TDLSQLiteDatabase check;
    check.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    check.SetFileName(FRightFile);
    check.SetConnected(true);
    EXPECT_EQ(check.QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
    check.SetConnected(false);

    const QString sqldiff = SqldiffPath();
    ASSERT_FALSE(sqldiff.isEmpty()) << "sqldiff (sqlite3-tools) is not installed";
    for (const QString& table : kSqldiffTables) {
        QProcess process;
        process.start(sqldiff, {u"--primarykey"_s, u"--table"_s, table, FRightFile, FLeftFile});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << table.toStdString();
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), QString()) << table.toStdString();
    }
}

TEST_F(CompareRoundTripTest, AFailureHalfWayLeavesTheRightFileAsItWas)
{
    QStringList migration;
    QString rows;
    MakeScripts(migration, rows);
    const QString before = RightFileText();
    ASSERT_FALSE(before.isEmpty());
    EXPECT_THROW(Apply(migration, rows + u"insert into no_such_table values (1);"_s), ESQLiteException);
    EXPECT_EQ(RightFileText(), before);
}
