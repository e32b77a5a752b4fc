// The view and virtual-table change-script editors on real files.
#include "Zel.SQLite3.Editor.View.h"

#include "Zel.SQLite3.Editor.Fixture.h"
#include "Zel.SQLite3.Editor.VirtualTable.h"
#include "Zel.SQLite3.SQLGen.h"

using namespace Qt::StringLiterals;

namespace {

// Each test gets a freshly opened database holding a table, a view with two INSTEAD OF triggers
// and an FTS5 table, so a test may rename or drop any of them without affecting the others.
class ViewEditorTest : public ZelTest::TEditorFileTest
{
protected:
    void SetUp() override
    {
        // This override replaces the base version, so the base has to be called by hand, and
        // before Open.
        TEditorFileTest::SetUp();
        // SQLite views are read-only by themselves. The two triggers turn inserts and deletes on v
        // into changes of t, which lets a test prove that the triggers survived by writing through
        // the view.
        Open(u"create table t (a, b); insert into t values (1, 2), (3, 4);"
             u"create view v as select a, b from t;"
             u"create trigger tv instead of insert on v begin insert into t values (new.a, new.b); end;"
             u"create trigger tw instead of delete on v begin delete from t where a = old.a; end;"
             u"create virtual table docs using fts5(title, body);"
             u"insert into docs values ('one', 'first text'), ('two', 'second text');"_s);
    }
};

} // namespace

TEST_F(ViewEditorTest, EveryViewChangeDropsAndCreatesTheViewWithAllItsTriggers)
{
    struct Case
    {
        // Name labels a failure, Edit changes the destination clone, and NewName is the name the
        // view must have once the script has run.
        const char* Name;
        std::function<void(TSQLiteViewInfo*)> Edit;
        QString NewName;
    };
    // Items(1) is tw, the delete trigger. Its new body matches on b instead of a, so the view
    // itself stays as it was and only a trigger differs.
    const Case cases[] = {
        {"rename", [](TSQLiteViewInfo* v) { v->SetViewName(u"v2"_s); }, u"v2"_s},
        {"trigger change",
         [](TSQLiteViewInfo* v) { v->Triggers()->Items(1)->SetTriggerBody(u"DELETE FROM t WHERE b = old.b;"_s); },
         u"v"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TSQLiteViewEditor editor;
        auto dest = Clone(View(u"v"_s));
        editor.SetSourceViewInfo(View(u"v"_s));
        editor.SetDestViewInfo(dest.get());
        // The edit comes after the editor has been given both infos, so the script must reflect
        // the clone's present state, not its state when it was handed over.
        c.Edit(dest.get());
        QStringList script;
        editor.GetSQL(script);
        // Six entries: savepoint, drop, create view, two triggers, release. The assertion ends the
        // test on any other size because the checks below index up to 5.
        ASSERT_EQ(script.size(), 6) << script.join(QString()).toStdString();
        EXPECT_EQ(script[0], u"SAVEPOINT [korvane_apply_design_transaction];\r\n"_s);
        // The drop uses the source's name even when the view is renamed. Dropping a view also
        // drops its triggers in SQLite, so both have to be created again even if just one changed.
        EXPECT_EQ(script[1], u"DROP VIEW IF EXISTS [main].[v];\r\n"_s);
        EXPECT_EQ(script[2], BuildCreateViewSQL(dest.get()) + u";\r\n"_s);
        EXPECT_TRUE(script[3].startsWith(u"CREATE TRIGGER [main].[tv] INSTEAD OF INSERT ON [%1]"_s.arg(c.NewName)))
            << script[3].toStdString();
        EXPECT_TRUE(script[4].startsWith(u"CREATE TRIGGER [main].[tw]"_s)) << script[4].toStdString();
        EXPECT_EQ(script[5], u"RELEASE [korvane_apply_design_transaction];\r\n"_s);
        // Modified and ChangeScript are read after Settle. The stored script must equal the pieces
        // GetSQL returned, joined without a separator, since each piece carries its own line end.
        Settle();
        EXPECT_TRUE(editor.Modified());
        EXPECT_EQ(dest->ChangeScript(), script.join(QString()));
        // Taken from the clone before the script runs, so the later comparison sets the wanted
        // definition against the one found in the model afterwards.
        const QString expected = BuildViewDDL(dest.get());
        Apply(script);
        ASSERT_NE(View(c.NewName), nullptr);
        EXPECT_EQ(BuildViewDDL(View(c.NewName)), expected);
        // Both statements go through the recreated triggers. The insert gives t a third row, (5,
        // 6); the delete picks the view row (1, 2), which tw removes by a = 1 or, in the second
        // case, by b = 2. Either way 3,4 and 5,6 remain.
        FDb.Execute(u"insert into %1 values (5, 6); delete from %1 where a = 1"_s.arg(c.NewName));
        EXPECT_EQ(Digest(u"t"_s, u"a, b"_s), u"2:3,4|5,6"_s);
        ExpectSound();
        // Back to the first state for the next case.
        FDb.Execute(u"drop view %1; delete from t;"
                    u"insert into t values (1, 2), (3, 4);"
                    u"create view v as select a, b from t;"
                    u"create trigger tv instead of insert on v begin insert into t values (new.a, new.b); end;"
                    u"create trigger tw instead of delete on v begin delete from t where a = old.a; end;"_s
                        .arg(c.NewName));
        // The statements above went straight to the database, so the model must be refreshed
        // before the next case looks up v.
        FModel.Refresh();
    }
}

TEST_F(ViewEditorTest, NewAndUnchangedViews)
{
    // A clone without edits must give an empty script, without even a savepoint and release pair.
    TSQLiteViewEditor editor;
    auto same = Clone(View(u"v"_s));
    editor.SetSourceViewInfo(View(u"v"_s));
    editor.SetDestViewInfo(same.get());
    QStringList script;
    editor.GetSQL(script);
    EXPECT_EQ(script, QStringList());
    Settle();
    EXPECT_FALSE(editor.Modified());

    // With no source set the view counts as new: the script creates it and has no DROP. The script
    // list can be reused as it is because the first editor left it empty.
    TSQLiteViewEditor creating;
    auto fresh = std::make_unique<TSQLiteViewInfo>();
    fresh->SetViewName(u"nv"_s);
    fresh->SetAsClause(u"SELECT 1 AS one"_s);
    creating.SetDestViewInfo(fresh.get());
    creating.GetSQL(script);
    EXPECT_EQ(script, (QStringList {u"SAVEPOINT [korvane_apply_design_transaction];\r\n"_s,
                                    BuildCreateViewSQL(fresh.get()) + u";\r\n"_s,
                                    u"RELEASE [korvane_apply_design_transaction];\r\n"_s}));
    Settle();
    EXPECT_TRUE(creating.Modified());
    // A destination that dies is let go of without an update.
    fresh.reset();
    EXPECT_EQ(creating.DestViewInfo(), nullptr);
}

TEST_F(ViewEditorTest, VirtualTableRenameStaysInOneStatement)
{
    TSQLiteVirtualTableEditor editor;
    auto dest = Clone(VirtualTable(u"docs"_s));
    editor.SetSourceTableInfo(VirtualTable(u"docs"_s));
    editor.SetDestTableInfo(dest.get());
    dest->SetTableName(u"notes"_s);
    Settle();
    // The first half leaves the savepoint open and the second half releases it, so the halves have
    // to run in this order on one connection.
    EXPECT_EQ(dest->ChangeScript1(), u"SAVEPOINT [korvane_apply_design_transaction];\r\n"
                                     u"ALTER TABLE [main].[docs] RENAME TO [notes];\r\n"_s);
    EXPECT_EQ(dest->ChangeScript2(), u"RELEASE [korvane_apply_design_transaction];\r\n"_s);
    EXPECT_EQ(dest->ChangeScript(), dest->ChangeScript1() + dest->ChangeScript2());
    // A rename moves no rows, so there is no old table to copy from and the name stays empty.
    EXPECT_EQ(dest->OldTableName(), u""_s);
    EXPECT_TRUE(editor.Modified());
    FDb.Execute(dest->ChangeScript());
    // FTS5 keeps its index in shadow tables named after the table, so a MATCH under the new name
    // works only if they were renamed too. Both bodies contain "text", hence both titles.
    EXPECT_EQ(Value(u"select group_concat(title) from notes where notes match 'text'"_s), u"one,two"_s);
    ExpectSound();
}

// New arguments make a new table; the designer copies the rows between the
// halves, and the second half drops the old one.
TEST_F(ViewEditorTest, VirtualTableWithNewArgumentsComesInTwoHalves)
{
    TSQLiteVirtualTableEditor editor;
    auto dest = Clone(VirtualTable(u"docs"_s));
    editor.SetSourceTableInfo(VirtualTable(u"docs"_s));
    editor.SetDestTableInfo(dest.get());
    dest->SetModuleArguments(u"title, body, tags"_s);
    QStringList first, second;
    QString oldName;
    editor.GetSplitSQL(first, second, oldName);
    // The name comes back qualified and quoted, so it can be put into SQL as it stands, as the
    // copy statement below does.
    EXPECT_EQ(oldName, u"[main].[_korvane_temp_table_1]"_s);
    ASSERT_EQ(first.size(), 4) << first.join(QString()).toStdString();
    EXPECT_EQ(first[0], u"SAVEPOINT [korvane_apply_design_transaction];\r\n"_s);
    EXPECT_EQ(first[1], u"ALTER TABLE [main].[docs] RENAME TO [_korvane_temp_table_1];\r\n"_s);
    EXPECT_EQ(first[2], BuildCreateVirtualTableSQL(dest.get()) + u";\r\n"_s);
    // This entry is an SQL comment closed by its line end, so the joined half can still be
    // executed unchanged.
    EXPECT_EQ(first[3], u"-- Prompt for column mapping and then copy data from old table\r\n"_s);
    EXPECT_EQ(second, (QStringList {u"DROP TABLE IF EXISTS [main].[_korvane_temp_table_1];\r\n"_s,
                                    u"RELEASE [korvane_apply_design_transaction];\r\n"_s}));
    Settle();
    EXPECT_EQ(dest->OldTableName(), oldName);
    // The digest is taken while the original table is still in place, as the reference for the
    // copied rows.
    const QString rows = Digest(u"docs"_s, u"title, body"_s);
    FDb.Execute(first.join(QString()));
    // The copy runs between the halves, inside the open savepoint: the new docs already exists and
    // the old rows are still under the temporary name. The added tags column is left null.
    FDb.Execute(u"insert into docs (title, body) select title, body from "_s + oldName);
    FDb.Execute(second.join(QString()));
    EXPECT_EQ(Digest(u"docs"_s, u"title, body"_s), rows);
    // The trailing % also catches the shadow tables of the temporary table, which must disappear
    // along with it.
    EXPECT_EQ(Value(u"select count(*) from sqlite_master where name like '_korvane_temp_table_1%'"_s), u"0"_s);
    ExpectSound();

    // A new virtual table: only RELEASE in the second half.
    TSQLiteVirtualTableEditor creating;
    auto fresh = std::make_unique<TSQLiteVirtualTableInfo>();
    fresh->SetTableName(u"more"_s);
    fresh->SetModuleName(u"fts5"_s);
    fresh->SetModuleArguments(u"x"_s);
    creating.SetDestTableInfo(fresh.get());
    first.clear();
    second.clear();
    // The lists were cleared but oldName still holds the temporary name from above, so the empty
    // result shows that GetSplitSQL resets it.
    creating.GetSplitSQL(first, second, oldName);
    EXPECT_EQ(first, (QStringList {u"SAVEPOINT [korvane_apply_design_transaction];\r\n"_s,
                                   BuildCreateVirtualTableSQL(fresh.get()) + u";\r\n"_s}));
    EXPECT_EQ(second, QStringList {u"RELEASE [korvane_apply_design_transaction];\r\n"_s});
    EXPECT_EQ(oldName, u""_s);
}
