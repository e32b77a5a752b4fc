// The view and virtual-table designers applying their scripts on real
// files: a view in one piece, a re-created virtual table in two halves with
// its rows carried across, a failure rolled back whole.
#include "Korvane.VirtualTableDesignViewModel.h"

#include "../../Zel/SQLite3/Zel.SQLite3.Editor.Fixture.h"
#include "Korvane.LastChangeScript.h"
#include "Korvane.ViewDesignViewModel.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

namespace {

// Drives both designers on one open file. An edit goes to a clone of the schema item while the
// item itself stays as the source, so applying has both the old and the new state at hand.
class ObjectDesignTest : public ZelTest::TEditorFileTest
{
protected:
    void SetUp() override
    {
        TEditorFileTest::SetUp();
        // Scripts are looked up by alias and object name. Emptying these entries keeps one stored
        // under the same name earlier from satisfying a check.
        for (const QString& name : {u"docs"_s, u"v"_s, u"w"_s, u"notes"_s})
            StoreLastChangeScript(u"shop"_s, name, QString());
        FTables.SetVisible(true);
        FViews.SetVisible(true);
    }
    // The returned pointer is borrowed from FVirtual and is valid only until the next call, which
    // replaces the clone.
    TSQLiteVirtualTableInfo* DesignVirtual(const QString& name)
    {
        TSQLiteVirtualTableInfo* source = VirtualTable(name);
        // An ASSERT macro needs a function returning void, so a missing table is only reported
        // here.
        EXPECT_NE(source, nullptr);
        FTables.SetCurrentObject(source);
        FVirtual = Clone(source);
        FTables.SetTarget(FVirtual.get());
        return FVirtual.get();
    }
    // The halves and the whole as the deferred update writes them.
    void PrepareVirtual()
    {
        Settle();
        ASSERT_FALSE(FVirtual->ChangeScript().isEmpty());
    }
    QString ApplyVirtual()
    {
        // Gives the text of the raised error, or "(nothing raised)" when applying went through.
        return ZelTest::ErrorText([&] { FTables.EditorApply(nullptr, FTables.Source(), FVirtual.get()); });
    }

    TKorvaneVirtualTableDesignViewModel FTables;
    TKorvaneViewDesignViewModel FViews;
    std::unique_ptr<TSQLiteVirtualTableInfo> FVirtual;
    std::unique_ptr<TSQLiteViewInfo> FView;
};

TEST_F(ObjectDesignTest, ViewAppliesInOnePieceAndFailsWhole)
{
    Open(u"create table t (a, b); insert into t values (1, 2); create view v as select a from t;"_s);
    FViews.SetCurrentObject(View(u"v"_s));
    FView = Clone(View(u"v"_s));
    FViews.SetTarget(FView.get());
    FView->SetAsClause(u"select a, b from t"_s);
    Settle();
    ASSERT_FALSE(FView->ChangeScript().isEmpty());
    FViews.EditorApply(nullptr, FViews.Source(), FView.get());
    // With a = 1 and b = 2 the result "12" needs both columns, and b is there only if the new
    // definition took effect.
    EXPECT_EQ(Value(u"select a || b from v"_s), u"12"_s);
    EXPECT_TRUE(FindLastChangeScript(u"shop"_s, u"v"_s).endsWith(u"-- This executed with no errors.\r\n"_s));

    // Taken after the successful change, so the failed one below is measured against the schema it
    // started from.
    const QString schema = SchemaText();
    FViews.SetCurrentObject(nullptr);
    FViews.SetCurrentObject(View(u"v"_s));
    FView = Clone(View(u"v"_s));
    FViews.SetTarget(FView.get());
    FView->SetViewName(u"t"_s);   // the engine refuses a view named like a table
    Settle();
    const QString error = ZelTest::ErrorText([&] { FViews.EditorApply(nullptr, FViews.Source(), FView.get()); });
    EXPECT_TRUE(error.contains(u"already exists"_s)) << error.toStdString();
    EXPECT_EQ(SchemaText(), schema);
    EXPECT_FALSE(FDb.InTransaction()) << "no savepoint stays open";
    EXPECT_TRUE(FindLastChangeScript(u"shop"_s, u"v"_s).contains(u"-- Error: "_s)) << "kept under the old name";
    // The refused name must not get a script of its own, or the error would be filed under a table
    // that has nothing to do with it.
    EXPECT_EQ(FindLastChangeScript(u"shop"_s, u"t"_s), QString());
}

TEST_F(ObjectDesignTest, CommonColumnsAreCarriedInTheOldOrderAndCase)
{
    // The old columns are B, a and c, the new ones A and b. Compared without regard to case, two
    // are shared and c is dropped. Their order differs as well, so a copy by position would swap
    // the values.
    Open(u"create virtual table docs using fts4 (B, a, c);\n"
         u"insert into docs values ('b1', 'a1', 'c1'), ('b2', 'a2', 'c2');"_s);
    TSQLiteVirtualTableInfo* dest = DesignVirtual(u"docs"_s);
    dest->SetModuleArguments(u"A, b"_s);
    PrepareVirtual();
    // A filled old table name marks a change that re-creates the table; for a mere rename it stays
    // empty, as the next test shows.
    ASSERT_FALSE(dest->OldTableName().isEmpty());
    EXPECT_EQ(ApplyVirtual(), u"(nothing raised)"_s);
    EXPECT_EQ(Column(u"select A || '/' || b from docs order by rowid"_s), QStringList({u"a1/b1"_s, u"a2/b2"_s}))
        << "old B goes to new b, old a to new A";
    // Finding the second row by a word shows that the full-text index was filled along with the
    // stored text.
    EXPECT_EQ(Column(u"select rowid from docs where docs match 'a2'"_s), QStringList({u"2"_s}));
    const QString last = FindLastChangeScript(u"shop"_s, u"docs"_s);
    // The column list in the old order and spelling, in parentheses as INSERT needs it. Cutting
    // the first and last character gives the bare list that SELECT needs.
    const QString copy = u"(%1, %2)"_s.arg(QuoteIdentifier(u"B"_s), QuoteIdentifier(u"a"_s));
    EXPECT_TRUE(last.contains(u"INSERT INTO "_s)) << last.toStdString();
    EXPECT_TRUE(last.contains(copy)) << last.toStdString();
    EXPECT_TRUE(last.contains(u"SELECT "_s + copy.mid(1, copy.size() - 2) + u" FROM "_s)) << last.toStdString();
    EXPECT_EQ(Value(u"select count(*) from sqlite_master where name like '_korvane_temp_table_%'"_s), u"0"_s);
    ExpectSound();
}

TEST_F(ObjectDesignTest, NoCommonColumnNoCopyAndNoRecreationAtOnce)
{
    Open(u"create virtual table docs using fts4 (x);\ninsert into docs values ('one');"_s);
    TSQLiteVirtualTableInfo* dest = DesignVirtual(u"docs"_s);
    dest->SetModuleArguments(u"y"_s);
    PrepareVirtual();
    // With x replaced by y there is nothing to copy. The stored script must then be exactly the
    // two halves joined by a line break and the closing remark, with no INSERT between them.
    const QString first = dest->ChangeScript1();
    const QString second = dest->ChangeScript2();
    EXPECT_EQ(ApplyVirtual(), u"(nothing raised)"_s);
    EXPECT_EQ(Value(u"select count(*) from docs"_s), u"0"_s);
    EXPECT_EQ(FindLastChangeScript(u"shop"_s, u"docs"_s),
              first + u"\r\n"_s + second + u"-- This executed with no errors.\r\n"_s);

    // a new name alone needs no re-creation: the whole script at once
    FModel.Refresh();
    dest = DesignVirtual(u"docs"_s);
    dest->SetTableName(u"notes"_s);
    PrepareVirtual();
    EXPECT_TRUE(dest->OldTableName().isEmpty());
    EXPECT_EQ(ApplyVirtual(), u"(nothing raised)"_s);
    EXPECT_EQ(Value(u"select count(*) from sqlite_master where name = 'notes'"_s), u"1"_s);
    // After a successful rename the script is filed under the new name; the failed rename of the
    // view above stays under the old one.
    EXPECT_EQ(FindLastChangeScript(u"shop"_s, u"notes"_s), dest->ChangeScript() + u"-- This executed with no errors.\r\n"_s);
}

TEST_F(ObjectDesignTest, ExternalContentIsRebuiltAndContentlessRollsBackWhole)
{
    // The docs table keeps only an index over src, so its rows are found only after the rebuild
    // command. The bare table has empty content: it stores no text from which an index could be
    // made again.
    Open(u"create table src (body text);\n"
         u"insert into src values ('red apple'), ('green pear');\n"
         u"create virtual table docs using fts5 (body, CONTENT = 'src');\n"
         u"insert into docs(docs) values ('rebuild');\n"
         u"create virtual table bare using fts5 (body, content = '');\n"
         u"insert into bare (rowid, body) values (1, 'blue sky');"_s);
    TSQLiteVirtualTableInfo* dest = DesignVirtual(u"docs"_s);
    // The added prefix option changes the module arguments, which is what forces a re-creation
    // here.
    dest->SetModuleArguments(u"body, CONTENT = 'src', prefix = 2"_s);
    PrepareVirtual();
    const QString rebuild =
        u"INSERT INTO %1(%2) VALUES('rebuild');"_s.arg(QuoteQualifiedName(u"docs"_s), QuoteIdentifier(u"docs"_s));
    // The option is recognised whatever its case and spacing. An empty content also yields the
    // rebuild command, which is why the change to bare fails further down.
    for (const QString& arguments : {u"body, content='src'"_s, u"body, CONTENT = 'src'"_s, u"body,Content=''"_s}) {
        TSQLiteVirtualTableInfo info;
        info.SetTableName(u"docs"_s);
        info.SetModuleArguments(arguments);
        EXPECT_EQ(TKorvaneVirtualTableDesignViewModel::CarryOverSQL(&FDb, &info), rebuild) << arguments.toStdString();
    }
    EXPECT_EQ(ApplyVirtual(), u"(nothing raised)"_s);
    // Only "pear" in row 2 begins with "pe", so a hit proves that the new index was filled from
    // src.
    EXPECT_EQ(Column(u"select rowid from docs where docs match 'pe*'"_s), QStringList({u"2"_s}));

    // a contentless index cannot be rebuilt: the change fails, nothing of it stays
    const QString schema = SchemaText();
    dest = DesignVirtual(u"bare"_s);
    dest->SetModuleArguments(u"body, content = '', prefix = 2"_s);
    PrepareVirtual();
    EXPECT_NE(ApplyVirtual(), u"(nothing raised)"_s);
    EXPECT_EQ(SchemaText(), schema);
    // The old index still answers, so the rollback brought back its entries and not just the table
    // definition.
    EXPECT_EQ(Column(u"select rowid from bare where bare match 'sky'"_s), QStringList({u"1"_s}));
    EXPECT_FALSE(FDb.InTransaction());
    EXPECT_TRUE(FindLastChangeScript(u"shop"_s, u"bare"_s).contains(u"-- Error: "_s));

    TSQLiteTableInfo table;
    // An ordinary table item is not a virtual table, and with no source given either, the call
    // must end in an assertion.
    EXPECT_THROW(FTables.EditorApply(nullptr, nullptr, &table), EAssertionFailed);
}

} // namespace
