// The grid status caption, the bar manager lookup, margins, the order clause
// put into an SQL dataset, and setting many cells inside a savepoint, on
// real database files.
#include "Korvane.ViewTools.h"

#include "Korvane.GridTools.Vcl.h"
#include "Korvane.GridTools.h"
#include "Zel.Controls.h"
#include "Zel.DBGrid.h"
#include "Zel.DataSet.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.Tools.Vcl.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Links a query, a data source and a grid over a three-row table in a temporary folder. The query
// is left closed, so each test chooses its own statement and paging before opening it.
class ViewToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test works without a
        // folder for its database.
        ASSERT_TRUE(FDir.isValid());
        ZelTest::CreateTestDatabase(FDriver, FDb, FDir.path() + u"/tools.db"_s);
        FDb.Execute(u"create table t(id integer primary key, a text, b integer)"_s);
        FDb.Execute(u"insert into t values(1, 'x', 3), (2, 'y', 1), (3, 'z', 2)"_s);
        FQuery.SetDatabase(&FDb);
        FSource.SetDataSet(&FQuery);
        FGrid.SetDataSource(&FSource);
    }
    QString Value(const QString& sql) { return FDb.QueryFirstValue(sql); }

    // Members are destroyed in reverse order: the grid goes before its source, the query before
    // its database, and the folder last, when the database file is no longer in use.
    QTemporaryDir FDir;
    TSQLite3Driver FDriver;
    TDLSQLiteDatabase FDb;
    TDLQuery FQuery;
    TDataSource FSource;
    TZelDBGrid FGrid;
};

} // namespace

TEST_F(ViewToolsTest, TheStatusSaysWhetherTheResultIsEditableAndHowItScrolls)
{
    QLabel label;
    // Both a missing dataset and a closed one give an empty caption.
    UpdateGridStatus(&label, nullptr);
    EXPECT_EQ(label.text(), QString());
    UpdateGridStatus(&label, &FQuery);   // closed
    EXPECT_EQ(label.text(), QString());

    // Paging is chosen while the query is closed, and it is closed again before the setting
    // changes further down.
    FQuery.SetKeysetPaging(true);
    FQuery.SetSQLText(u"select * from t"_s);
    FQuery.Open();
    QString caption, hint;
    BuildGridStatus(&FQuery, caption, hint);
    // The caption and hint below describe keyset scrolling, so the test stops here if the query
    // chose another strategy.
    ASSERT_EQ(FQuery.ScrollStrategy(), ssKeyset);
    EXPECT_EQ(caption, u"editable \u00B7 fast scrolling"_s);
    EXPECT_TRUE(hint.startsWith(u"The rows in this result can be changed, and the changes are written back to the "
                                "table.\r\n\r\nThis result has an ordering key, so dragging the scrollbar seeks "
                                "straight to a row.\r\n"_s)) << hint.toStdString();
    // The label has to show the same caption that BuildGridStatus returned, with the hint attached
    // as its description.
    UpdateGridStatus(&label, &FQuery);
    EXPECT_EQ(label.text(), caption);
    EXPECT_EQ(FindHintParts(&label)->Description, hint);

    FQuery.Close();
    FQuery.SetKeysetPaging(false);
    // A grouped row does not stand for one table row, so the result cannot be edited. The hint
    // then opens with the dataset's own reason.
    FQuery.SetSQLText(u"select a, count(*) from t group by a"_s);
    FQuery.Open();
    BuildGridStatus(&FQuery, caption, hint);
    EXPECT_TRUE(caption.startsWith(u"read-only"_s)) << caption.toStdString();
    EXPECT_TRUE(hint.startsWith(FQuery.CannotModifyReason())) << hint.toStdString();
    EXPECT_FALSE(hint.contains(u"can be changed"_s));
}

TEST_F(ViewToolsTest, TheGridsSortBecomesTheDatasetsOrderClauseAndAFailureClearsIt)
{
    FQuery.SetSQLText(u"select * from t"_s);
    FQuery.Open();
    QApplication::processEvents();
    // Column 2 is b, after id and a. The first call sorts ascending and the second, on the same
    // column, reverses it.
    FGrid.SortByColumn(2, false);
    FGrid.SortByColumn(2, false);   // descending
    // Selects a row so that the empty selection checked after ApplyGridSorting means something.
    FGrid.SelectRow(0, false);
    ApplyGridSorting(&FGrid);
    EXPECT_EQ(FQuery.OrderClause(), u"order by [b] DESC"_s);
    EXPECT_TRUE(FGrid.SelectedBookmarks().empty());
    QList<int> ids;
    for (FQuery.First(); !FQuery.Eof(); FQuery.Next())
        ids << FQuery.FieldByName(u"id"_s)->AsInteger();
    // The values of b are 3, 1 and 2 for ids 1, 2 and 3, so descending order gives ids 1, 3, 2.
    EXPECT_EQ(ids, (QList<int>{1, 3, 2}));

    // a clause that does not prepare leaves the rows; the dataset keeps it
    FGrid.SetSortItems({{u"no_such_column"_s, false}});
    ApplyGridSorting(&FGrid);
    EXPECT_EQ(FQuery.OrderClause(), u"order by [no_such_column]"_s);
    // The three rows stay available although the new order clause names a column that does not
    // exist.
    EXPECT_EQ(FQuery.RecordCount(), 3);
}

TEST_F(ViewToolsTest, SetCellsPostsEveryRecordInsideOneSavepoint)
{
    FQuery.SetSQLText(u"select * from t"_s);
    FQuery.Open();
    QApplication::processEvents();
    FGrid.SetCellSelect(true);
    // Selects the first row and then adds the third. The second row stays out and shows that
    // unselected records are not changed.
    FGrid.SelectRow(0, false);
    FGrid.SelectRow(2, true);
    FGrid.SetSelectedField(FQuery.FieldByName(u"a"_s));
    FGrid.View()->selectionModel()->clearSelection();   // the focused column only
    // An invalid QVariant stands for NULL, which the query below makes visible as the word NULL.
    SetSelectedCellsValue(&FGrid, &FDb, QVariant());
    EXPECT_EQ(Value(u"select group_concat(ifnull(a, 'NULL')) from t"_s), u"NULL,y,NULL"_s);
    // Without an outer transaction, the call has to leave none open behind it.
    EXPECT_FALSE(FDb.InTransaction());

    // a failing post inside an open transaction rolls back to the savepoint only
    FDb.Execute(u"create table log(x)"_s);
    // raise(abort) undoes the failing statement but keeps the surrounding transaction open, so
    // undoing the remaining work is left to the savepoint.
    FDb.Execute(u"create trigger no_b before update of b on t when new.b = 99 begin select raise(abort, 'no'); end"_s);
    FDb.Execute(u"begin"_s);
    // This row belongs to the outer transaction and has to survive the failed call.
    FDb.Execute(u"insert into log values(1)"_s);
    FGrid.SetSelectedField(FQuery.FieldByName(u"b"_s));
    // The error is passed on to the caller after the rollback and is not swallowed.
    EXPECT_NE(ZelTest::RaisedMessage([&] { SetSelectedCellsValue(&FGrid, &FDb, 99); }), u"(nothing raised)"_s);
    EXPECT_TRUE(FDb.InTransaction());
    EXPECT_EQ(Value(u"select count(*) from log"_s), u"1"_s);
    FDb.Execute(u"commit"_s);
    // All three values of b are as they were at the start, even after the outer transaction is
    // committed.
    EXPECT_EQ(Value(u"select group_concat(b) from t"_s), u"3,1,2"_s);
}

TEST_F(ViewToolsTest, TheEditorHookAnswersWhileACellEditorHasTheFocus)
{
    FQuery.SetSQLText(u"select * from t"_s);
    FQuery.Open();
    FGrid.resize(400, 200);
    FGrid.show();
    QApplication::processEvents();
    FGrid.View()->setFocus();
    // Focus on the grid's view alone does not count as editing.
    EXPECT_FALSE(IsGridInplaceEditorFocused());
    // Opens the editor on the first row of column a, which has index 1.
    FGrid.View()->edit(FGrid.DataController()->index(0, 1));
    QApplication::processEvents();
    ASSERT_TRUE(FGrid.View()->Editing());
    QApplication::focusWidget()->setFocus();
    EXPECT_TRUE(IsGridInplaceEditorFocused());
}

TEST(ViewTools, BarManagerMarginsAndGridLookup)
{
    QWidget form;
    auto* manager = new TBarManager(&form);
    manager->setObjectName(u"BarManager"_s);
    auto* box = new QGroupBox(u"  Results  "_s, &form);
    auto* layout = new QVBoxLayout(box);
    auto* first = new TZelDBGrid(box);
    auto* second = new TZelDBGrid(box);
    layout->addWidget(first);
    layout->addWidget(second);
    EXPECT_EQ(FindFormBarManager(first), manager);
    QDialog dialog;
    auto* inDialog = new QLabel(&dialog);
    EXPECT_EQ(FindFormBarManager(inDialog), nullptr);
    QWidget other;
    (new QObject(&other))->setObjectName(u"BarManager"_s);
    EXPECT_NE(ZelTest::RaisedMessage([&] { FindFormBarManager(&other); }), u"(nothing raised)"_s);

    // The spaces around the group box caption are trimmed.
    EXPECT_EQ(GetParentGroupBoxCaption(first), u"Results"_s);
    EXPECT_EQ(CountGrids(&form, 10), 2);
    // The second argument is an upper limit: there are two grids, but the count stops at 1.
    EXPECT_EQ(CountGrids(&form, 1), 1);
    EXPECT_TRUE(ViewHasSeveralGrids(first));
    EXPECT_EQ(FindFirstGrid(&form), first);

    QWidget control;
    EXPECT_NE(ZelTest::RaisedMessage([&] { ApplyControlMargins(&control, 1, 2, -3, 4); }), u"(nothing raised)"_s);
    // The margins run left, top, right, bottom. The negative right margin raises the error, and by
    // then the top margin of 2 is already in place.
    EXPECT_EQ(ControlMargins(&control).top(), 2);
    ApplyControlMargins(&control, 1, 2, 3, 4);
    // Top 2 plus bottom 4 gives 6.
    EXPECT_EQ(VertMarginsHeight(&control), 6);
    EXPECT_GT(MaxButtonComboHeight(), 0);
}
