// The data grid on real database files: cell texts and tests, the windowed
// model over a large table, keys and the scroll bar, columns and widths,
// the filter row and the header sort.
#include "Zel.DBGrid.DX.h"

#include "Zel.ClipTools.h"
#include "Zel.Controls.h"
#include "Zel.DBGrid.h"
#include "Zel.DataSet.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Application.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.Grid.Options.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QFontMetrics>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolTip>

using namespace Qt::StringLiterals;

namespace {

// Exercises the data grid on SQLite files in a temporary directory, from its static text helpers
// up to whole user gestures. The fixture tests create a table, open a query in the grid, send
// keys, clicks or dataset calls, and compare what the cells show, where the dataset's cursor and
// state stand, and what SQL finds in the table. Derived fixtures add a pending insert and a
// clipboard paste to the same base. The grid does part of its work in queued calls and timers, so
// the tests run the event loop or wait before they look.
class DBGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and the test framework then skips the test body, so no
        // test runs without its directory.
        ASSERT_TRUE(FDir.isValid());
        ZelTest::CreateTestDatabase(FDriver, FDb, FDir.path() + u"/grid.db"_s);
        FQuery.SetDatabase(&FDb);
        FSource.SetDataSet(&FQuery);
        FGrid.resize(640, 320);
    }
    // The query is opened before the grid gets its source, so the grid meets a complete set of
    // fields. The events are run afterwards because row counts, positions and widths are only
    // meaningful once the grid has been shown and laid out.
    void OpenGrid(const QString& sql)
    {
        FQuery.SetSQLText(sql);
        FQuery.Open();
        FGrid.SetDataSource(&FSource);
        FGrid.show();
        QApplication::processEvents();
    }
    TField* Field(const char16_t* name) { return FQuery.FieldByName(QString::fromUtf16(name)); }
    // The row is a row of the model's window, not a record number: in a scrolled table the
    // zero-based record is the model's Base() plus this row. Only the display text is read, so a
    // cell drawn as a picture gives an empty string.
    QString Cell(int row, int column) { return FGrid.DataController()->index(row, column).data().toString(); }
    // Opens the cell editor at (row, column) and types Text over what it
    // shows; answers the editor (the view when none opened).
    QWidget* EditCell(int row, int column, const QString& Text)
    {
        QTableView* view = FGrid.View();
        // With the focus on the view first, a cell that opens no editor leaves the view as the
        // focus widget, which is how callers tell that nothing was opened.
        view->setFocus();
        view->setCurrentIndex(FGrid.DataController()->index(row, column));
        view->edit(view->currentIndex());
        QApplication::processEvents();
        QWidget* editor = QApplication::focusWidget();
        if (editor && editor != view) {
            // Ctrl+A selects the old text so that the first key typed replaces it. With an empty
            // Text nothing is typed: the editor stays open, its old value unchanged but selected.
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor, Text);
        }
        return editor;
    }
    // Events run after the key, so whatever the grid queued in answer to it is done when the
    // caller looks.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(FGrid.View(), Qt::Key(key), modifiers);
        QApplication::processEvents();
    }

    // Runs the insert statement with 1 to rows as its one parameter; a statement that needs the
    // number several times writes ?1. The surrounding transaction matters for the larger tables,
    // since SQLite would otherwise commit each insert by itself.
    void Fill(const QString& create, const QString& insert, int rows)
    {
        FDb.Execute(create);
        FDb.Execute(u"begin"_s);
        for (int i = 1; i <= rows; ++i)
            FDb.Execute(insert, QVariantList{i});
        FDb.Execute(u"commit"_s);
    }
    QString Value(const QString& sql) { return FDb.QueryFirstValue(sql); }
    // Walks the whole dataset, so the ids come in the order and through the filter the query has
    // now. The cursor is left at the end; a test that needs a certain record afterwards has to go
    // there itself.
    QList<int> Ids()
    {
        QList<int> ids;
        for (FQuery.First(); !FQuery.Eof(); FQuery.Next())
            ids << FQuery.FieldByName(u"id"_s)->AsInteger();
        return ids;
    }

    // The declaration order is also the lifetime order: the grid is destroyed first, then the
    // source, the query, the database and the driver, and the directory is removed last, after the
    // objects that use the file in it.
    QTemporaryDir FDir;
    TSQLite3Driver FDriver;
    TDLSQLiteDatabase FDb;
    TDLQuery FQuery;
    TDataSource FSource;
    TZelDBGrid FGrid;
};

QByteArray PngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QPainter p(&image);
    p.setBrush(Qt::yellow);
    p.drawEllipse(2, 2, w - 4, h - 4);
    // The painter has to let go of the image before it is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An SQL BLOB literal of the bytes.
QString Hex(const QByteArray& bytes)
{
    return u"x'"_s + QString::fromLatin1(bytes.toHex()) + u"'"_s;
}

} // namespace

// The marker comes on top of the limit, so limit 3 makes sho(...) of short. The text with all
// three marks stays whole at 2005 characters because its blank, CR and LF lie within the first
// five; blanks alone do not save a text. A limit of zero or below cuts nothing.
TEST(DBGridText, TheLengthRuleCutsUnlessABlankCrAndLfLieWithinTheLimit)
{
    const QString noBlanks(2000, u'x');
    const QString allThree = u"a b\r\n"_s + QString(2000, u'y');
    const QString blanksOnly = u"a b c "_s + QString(2000, u'z');
    struct Case
    {
        QString text;
        int limit;
        QString expected;
    } cases[] = {
        {noBlanks, 1024, noBlanks.left(1024) + u"(...)"_s},
        {allThree, 1024, allThree},
        {blanksOnly, 1024, blanksOnly.left(1024) + u"(...)"_s},
        {u"short"_s, 3, u"sho(...)"_s},
        {noBlanks, 0, noBlanks},
        {noBlanks, -1, noBlanks},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TZelDBGridDX::LimitDisplayText(c.text, c.limit), c.expected) << c.text.left(10).toStdString();
}

TEST(DBGridText, LinksAreRecognisedByTheirMarks)
{
    for (const QString& t : {u"\\\\server\\share"_s, u"see WWW.example.org"_s, u"https://x.org"_s, u"mailto:a@b.c"_s,
                             u"callto:123"_s, u"notes:db"_s})
        EXPECT_TRUE(TZelDBGridDX::TextHoldsLink(t)) << t.toStdString();
    for (const QString& t : {u"mailto a friend"_s, u"plain text"_s, u"file:/x"_s})
        EXPECT_FALSE(TZelDBGridDX::TextHoldsLink(t)) << t.toStdString();
}

// The blank at the break is replaced by CR LF: with limit 5, aaa bbb ccc breaks after each word. A
// word longer than the limit stays whole. A line feed already in the text is kept as it is and
// starts the count again, so with limit 4 only the second line, cd ef, is broken.
TEST(DBGridText, HintsBreakLongLinesAtTheirLastBlank)
{
    EXPECT_EQ(TZelDBGridDX::WrapHintText(u"aaa bbb ccc"_s, 5), u"aaa\r\nbbb\r\nccc"_s);
    EXPECT_EQ(TZelDBGridDX::WrapHintText(u"abcdefghij"_s, 5), u"abcdefghij"_s);
    EXPECT_EQ(TZelDBGridDX::WrapHintText(u"ab\ncd ef"_s, 4), u"ab\ncd\r\nef"_s);
    EXPECT_EQ(TZelDBGridDX::WrapHintText(u"short one"_s, 80), u"short one"_s);
}

TEST(DBGridFilter, NamesAreQuotedWhenKeywordsOrNotPlainAndValuesAsLiterals)
{
    // Set before any name is formatted, because the expected texts below are written with square
    // brackets.
    SetIdentifierQuotePair(u"[]"_s);
    EXPECT_EQ(TZelFilterCriteria::FieldNameText(u"name"_s), u"name"_s);
    EXPECT_EQ(TZelFilterCriteria::FieldNameText(u"order"_s), u"[order]"_s);
    EXPECT_EQ(TZelFilterCriteria::FieldNameText(u"first name"_s), u"[first name]"_s);
    // A value without an operator becomes a prefix match, and a quote inside it is doubled so that
    // the literal does not end early.
    EXPECT_EQ(TZelFilterCriteria::ItemText(u"name"_s, u"O'Brien"_s), u"name like 'O''Brien%'"_s);
    // A leading operator turns the item into a comparison; the blanks between the operator and the
    // value are dropped.
    EXPECT_EQ(TZelFilterCriteria::ItemText(u"n"_s, u">= 5"_s), u"n >= '5'"_s);
    EXPECT_EQ(TZelFilterCriteria::ItemText(u"n"_s, u"NULL"_s), u"n is null"_s);
    // A blank entry gives no condition at all. That is why the joined filter below simply passes
    // over b instead of leaving an empty pair of brackets.
    EXPECT_EQ(TZelFilterCriteria::ItemText(u"n"_s, u"  "_s), QString());
    EXPECT_EQ(TZelFilterCriteria::FilterText({u"a"_s, u"b"_s, u"c"_s}, {u"x"_s, u""_s, u"<>3"_s}),
              u"(a like 'x%') and (c <> '3')"_s);
    // A column that compares as a number gets numbers bare, anything else quoted.
    const struct {
        const char16_t* text;
        const char16_t* item;
    } numbers[] = {
        {u">50", u"n > 50"}, {u"<= -1.5e3", u"n <= -1.5e3"}, {u"=.5", u"n = .5"},
        {u"<>1,5", u"n <> '1,5'"}, {u"=5x", u"n = '5x'"}, {u"12", u"n like '12%'"},
    };
    // The last argument says that the column compares as a number. A comma makes 1,5 no SQL
    // number, so it stays quoted, and 12 without an operator is still a prefix match on the text.
    for (const auto& c : numbers)
        EXPECT_EQ(TZelFilterCriteria::ItemText(u"n"_s, QString::fromUtf16(c.text), true), QString::fromUtf16(c.item));
    // The flags go field by field: the same entry >2 is quoted for a and bare for b.
    EXPECT_EQ(TZelFilterCriteria::FilterText({u"a"_s, u"b"_s}, {u">2"_s, u">2"_s}, {false, true}),
              u"(a > '2') and (b > 2)"_s);
}

// A sum in a view has no type affinity, so SQLite would compare it with a quoted '50' as a number
// against a text, and numbers always sort below texts: total > '50' would find no row. The filter
// has to write the number bare here, while the text column who still needs its quotes.
TEST_F(DBGridTest, AFilterNumberFindsNumbersInAViewsComputedColumn)
{
    // The totals come to 55 for a, 99.99 for b, 1234.5 for c and 7 for d. Only a has two orders,
    // which is what =2 on the count column finds.
    FDb.Execute(u"create table o(id integer primary key, who text, amount real);"
                u"insert into o(who, amount) values ('a', 10), ('a', 45), ('b', 99.99), ('c', 1234.5), ('d', 7);"
                u"create view totals as select who, sum(amount) as total, count(*) as n from o group by who"_s);
    OpenGrid(u"select * from totals"_s);
    FGrid.SetShowFilter(true);
    QApplication::processEvents();
    const struct {
        int column;
        const char16_t* text;
        const char16_t* who;
    } cases[] = {
        {1, u">50", u"a,b,c"}, {1, u"<= 7", u"d"}, {2, u"=2", u"a"}, {0, u">b", u"c,d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        QLineEdit* edit = FGrid.FilterEdit(c.column);
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromUtf16(c.text));
        // Return applies the entry at once, without waiting for the delay that follows typing.
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        QStringList who;
        for (FQuery.First(); !FQuery.Eof(); FQuery.Next())
            who << FQuery.FieldByName(u"who"_s)->AsString();
        EXPECT_EQ(who.join(u','), QString::fromUtf16(c.who)) << FQuery.Filter().toStdString();
        // Takes the entry away again so that the next case filters the full result and not what
        // this one left.
        FGrid.ClearFilter();
    }
}

TEST_F(DBGridTest, CellsShowNullBlobCutTextsAndSuspiciousValues)
{
    // SQLite stores a value as it comes when the column's affinity cannot convert it. That is how
    // a text gets into n, a BLOB into name and the word maybe into flag, the odd values the grid
    // has to cope with.
    FDb.Execute(u"create table t(id integer primary key, name text, n integer, data blob, flag boolean)"_s);
    FDb.Execute(u"insert into t values(1, null, 'abc', x'0102', 1)"_s);
    // 2000 characters without a blank or a line end, so the cell shows the first 1024 and the cut
    // marker.
    FDb.Execute(u"insert into t values(2, ?, 7, null, null)"_s, QVariantList{QString(2000, u'q')});
    FDb.Execute(u"insert into t values(3, x'00ff', 8, %1, 'maybe')"_s.arg(Hex(PngBytes(24, 16))));
    OpenGrid(u"select * from t"_s);
    EXPECT_EQ(Cell(0, 1), u"(null)"_s);
    EXPECT_EQ(Cell(0, 3), u"(blob)"_s);
    EXPECT_EQ(Cell(1, 1), QString(1024, u'q') + u"(...)"_s);
    EXPECT_EQ(Cell(2, 1), u"(blob)"_s);                   // a text column holding a BLOB
    EXPECT_EQ(Cell(0, 2), u"abc"_s);
    EXPECT_TRUE(FGrid.IsSuspiciousValue(0, Field(u"n")));  // a text in an integer column
    EXPECT_FALSE(FGrid.IsSuspiciousValue(1, Field(u"n")));
    // A suspicious value carries a colour of its own in the foreground role.
    EXPECT_TRUE(FGrid.DataController()->index(0, 2).data(Qt::ForegroundRole).isValid());
    // The null marker is centred in its cell.
    EXPECT_EQ(FGrid.DataController()->index(0, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    // the picture is drawn, not named
    EXPECT_FALSE(FGrid.DataController()->index(2, 3).data(Qt::UserRole).value<QImage>().isNull());
    // The picture travels in the user role and the display text is empty, so no text is drawn over
    // it. With pictures switched off, the same cell falls back to the blob marker.
    EXPECT_EQ(Cell(2, 3), QString());
    FGrid.SetShowImages(false);
    EXPECT_EQ(Cell(2, 3), u"(blob)"_s);
    // a nullable boolean has three states, a suspicious one shows its text
    EXPECT_EQ(FGrid.DataController()->index(1, 4).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    EXPECT_EQ(Cell(2, 4), u"maybe"_s);
    FGrid.SetShowNullValues(false);
    EXPECT_EQ(Cell(0, 1), QString());
    // the cursor did not move while the cells were read
    EXPECT_EQ(FQuery.RecNo(), 1);
}

TEST_F(DBGridTest, APictureAboveMaxBlobSizeShowsBlob)
{
    FDb.Execute(u"create table t(id integer primary key, data blob)"_s);
    FDb.Execute(u"insert into t values(1, %1)"_s.arg(Hex(PngBytes(400, 400))));
    // Set before the query opens. The encoded 400 by 400 picture is above this limit, so the model
    // offers no image and the cell names the value instead.
    FQuery.SetMaxBlobSize(100);
    OpenGrid(u"select * from t"_s);
    EXPECT_TRUE(FGrid.DataController()->index(0, 1).data(Qt::UserRole).isNull());
    EXPECT_EQ(Cell(0, 1), u"(blob)"_s);
}

TEST_F(DBGridTest, AMillionRowTableIsBrowsedThroughAWindowOfRecords)
{
    FDb.Execute(u"create table t(id integer primary key, a text, b integer, c real, d text, e integer)"_s);
    // One recursive statement makes all the rows inside the database, which spares a million
    // separate inserts from here.
    FDb.Execute(u"with recursive r(i) as (select 1 union all select i + 1 from r where i < 1000000) "
                "insert into t select i, 'name ' || i, i % 97, i / 3.0, hex(i), i * 2 from r"_s);
    FQuery.SetKeysetPaging(true);
    OpenGrid(u"select * from t"_s);
    auto* model = FGrid.DataController();
    // The model holds a window of records, never the whole table; its row count therefore says
    // nothing about the size of the result.
    EXPECT_LE(model->rowCount(), TZelGridDBDataController::kBufferCount);
    EXPECT_EQ(Cell(0, 0), u"1"_s);

    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(FQuery.FieldByName(u"id"_s)->AsInteger(), 1000000);
    // The bar counts records, not pixels or model rows. Its maximum is the highest possible top
    // row, so adding one page gives the number of records.
    EXPECT_EQ(FGrid.VertScrollBar()->maximum() + FGrid.VertScrollBar()->pageStep(), 1000000);
    EXPECT_LE(model->rowCount(), TZelGridDBDataController::kBufferCount);
    const QModelIndex current = FGrid.View()->currentIndex();
    // View rows count from the start of the window. Base() plus the row is the zero-based record,
    // 999999 for the row with id 1000000.
    EXPECT_EQ(model->Base() + current.row(), 999999);
    EXPECT_EQ(current.siblingAtColumn(0).data().toString(), u"1000000"_s);

    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(FQuery.RecNo(), 1);
    // A page is one row less than fit into view. From record 1, Page Down therefore arrives at 1 +
    // page.
    const int page = FGrid.VisibleRowCount() - 1;
    Key(Qt::Key_PageDown);
    EXPECT_EQ(FQuery.RecNo(), 1 + page);
    Key(Qt::Key_Down);
    EXPECT_EQ(FQuery.RecNo(), 2 + page);
    Key(Qt::Key_Up);
    EXPECT_EQ(FQuery.RecNo(), 1 + page);

    // the scroll bar moves the dataset by record number
    FGrid.VertScrollBar()->setValue(500000);
    // The bar's value is the zero-based top row, so 500000 brings record 500001 to the top and
    // makes it current.
    QApplication::processEvents();
    EXPECT_EQ(FQuery.FieldByName(u"id"_s)->AsInteger(), 500001);
    EXPECT_EQ(FGrid.TopRow(), 500000);
    EXPECT_LE(model->rowCount(), TZelGridDBDataController::kBufferCount);
    EXPECT_EQ(FGrid.View()->currentIndex().siblingAtColumn(0).data().toString(), u"500001"_s);
    FGrid.View()->viewport()->grab();   // paints only the window's rows
}

TEST_F(DBGridTest, AClickOnACellMovesTheDatasetAndBelowTheRowsPicksTheLastRow)
{
    Fill(u"create table t(id integer primary key, name text)"_s, u"insert into t values(?1, 'n' || ?1)"_s, 3);
    OpenGrid(u"select * from t"_s);
    QTableView* view = FGrid.View();
    // Model row 1 is the second record, hence record number 2 after the click. The click chooses
    // the column as well, which the selected field shows.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(FGrid.DataController()->index(1, 1)).center());
    EXPECT_EQ(FQuery.RecNo(), 2);
    EXPECT_EQ(FGrid.SelectedField(), Field(u"name"));
    // Five pixels above the lower edge is empty space under the three rows; such a click takes the
    // last record.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(10, view->viewport()->height() - 5));
    EXPECT_EQ(FQuery.RecNo(), 3);
}

TEST_F(DBGridTest, RowsGrowWithMultiLineTextUpToTheLineLimit)
{
    FDb.Execute(u"create table t(id integer primary key, name text)"_s);
    FDb.Execute(u"insert into t values(1, 'l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10')"_s);
    FDb.Execute(u"insert into t values(2, 'one line')"_s);
    FDb.Execute(u"insert into t values(3, 'a\nb')"_s);
    OpenGrid(u"select * from t"_s);
    QTableView* view = FGrid.View();
    // The second record has a single line, so its height is the measure for the others.
    const int one = view->rowHeight(1);
    EXPECT_EQ(view->rowHeight(0), one);   // off: every row one line high
    // The height a further line adds, taken from the same font the view draws with.
    const int h = QFontMetrics(view->font()).boundingRect(u"Wg"_s).height();
    // The limit is set first, so switching on the automatic height already measures with it.
    FGrid.SetMaxCellLines(3);
    FGrid.SetCellAutoHeight(true);
    QApplication::processEvents();
    EXPECT_EQ(view->rowHeight(1), one);
    EXPECT_EQ(view->rowHeight(0), one + 2 * h);   // ten lines capped at three
    // Two lines need one extra line height, since the first line is part of the plain row height.
    EXPECT_EQ(view->rowHeight(2), one + h);
    FGrid.SetMaxCellLines(20);
    QApplication::processEvents();
    // The limit of 20 is above the ten lines of the text, so all of them fit: the plain row and
    // nine more.
    EXPECT_EQ(view->rowHeight(0), one + 9 * h);
    FGrid.SetCellAutoHeight(false);
    QApplication::processEvents();
    EXPECT_EQ(view->rowHeight(0), one);
}

// The test steps through the hint cycle by calling the timer's handler itself, so no real pause
// has to pass. HintFor is asked again after each step, as the view would do, and its answer says
// whether the hint may show now.
TEST_F(DBGridTest, ACellHintShowsOncePerVisitAfterTheHintPause)
{
    FDb.Execute(u"create table t(id integer primary key, name text)"_s);
    // Thirty words of four letters make 149 characters with their blanks, enough to be wrapped at
    // 80.
    FDb.Execute(u"insert into t values(1, ?)"_s, QVariantList{QString(u"word "_s).repeated(30).trimmed()});
    FDb.Execute(u"insert into t values(2, 'short')"_s);
    OpenGrid(u"select * from t"_s);
    FGrid.ShowCellHints = true;
    const QModelIndex cell = FGrid.DataController()->index(0, 1), other = FGrid.DataController()->index(1, 1);
    // What the cell proposes as its hint; whether and when it shows is decided by HintFor.
    const QString proposed = cell.data(Qt::ToolTipRole).toString();
    QString text;
    // First the hint pause passes, nothing shown.
    EXPECT_FALSE(FGrid.HintFor(cell, proposed, text));
    EXPECT_TRUE(FGrid.HintTimer()->isActive());
    EXPECT_EQ(FGrid.HintTimer()->interval(), TZelDBGridDX::HintPause);
    FGrid.HintTimerFired();
    // Then the wrapped text shows, for at least the hide pause.
    ASSERT_TRUE(FGrid.HintFor(cell, proposed, text));
    EXPECT_EQ(text, TZelDBGridDX::WrapHintText(proposed, 80));
    EXPECT_TRUE(text.contains(u"\r\n"_s));
    // The time grows by 100 ms for each character and never falls below the hide pause. The text
    // breaks once, which turns one blank into CR LF and makes 150 characters, worth 15000 ms.
    EXPECT_EQ(FGrid.HintTimer()->interval(), std::max<int>(100 * text.size(), TZelDBGridDX::HintHidePause));
    FGrid.HintTimerFired();
    // Expired: the same cell shows nothing and arms nothing until another is visited.
    EXPECT_FALSE(FGrid.HintFor(cell, proposed, text));
    EXPECT_FALSE(FGrid.HintTimer()->isActive());
    // Visiting another cell starts a new cycle, again with the hint pause and nothing shown.
    EXPECT_FALSE(FGrid.HintFor(other, other.data(Qt::ToolTipRole).toString(), text));
    EXPECT_EQ(FGrid.HintTimer()->interval(), TZelDBGridDX::HintPause);
    FGrid.HintTimerFired();
    EXPECT_TRUE(FGrid.HintFor(other, other.data(Qt::ToolTipRole).toString(), text));
    EXPECT_EQ(text, u"short"_s);
    // A long text is shown at most ten hide pauses.
    FGrid.HintTimerFired();
    // 4000 characters would ask for 400000 ms or more, far beyond the cap of ten hide pauses.
    const QString huge = QString(u"abcdefghi "_s).repeated(400);
    // The first cell counts as a new visit, because the other cell was visited in between.
    EXPECT_FALSE(FGrid.HintFor(cell, huge, text));
    FGrid.HintTimerFired();
    EXPECT_TRUE(FGrid.HintFor(cell, huge, text));
    EXPECT_EQ(FGrid.HintTimer()->interval(), 10 * TZelDBGridDX::HintHidePause);
}

TEST_F(DBGridTest, TheViewAsksTheHintCycleAndTheTimerAsksAgain)
{
    FDb.Execute(u"create table t(id integer primary key, name text)"_s);
    FDb.Execute(u"insert into t values(1, 'a hint text')"_s);
    OpenGrid(u"select * from t"_s);
    QTableView* view = FGrid.View();
    const QPoint at = view->visualRect(FGrid.DataController()->index(0, 1)).center();
    // The event Qt sends when the pointer rests, sent here directly so that the test does not
    // depend on the real pointer or its delay.
    QHelpEvent off(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &off);
    EXPECT_FALSE(FGrid.HintTimer()->isActive());   // hints off: no cycle
    FGrid.ShowCellHints = true;
    QHelpEvent ask(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &ask);
    EXPECT_TRUE(FGrid.HintTimer()->isActive());
    EXPECT_EQ(FGrid.HintTimer()->interval(), TZelDBGridDX::HintPause);
    EXPECT_FALSE(QToolTip::isVisible());
    // The pause over, the posted request shows the hint.
    FGrid.HintTimerFired();
    QApplication::processEvents();
    EXPECT_EQ(QToolTip::text(), u"a hint text"_s);
    // Eleven characters are worth 1100 ms, which is below the hide pause, so the hide pause is
    // used.
    EXPECT_EQ(FGrid.HintTimer()->interval(), TZelDBGridDX::HintHidePause);
    FGrid.HintTimerFired();
    QApplication::processEvents();
    EXPECT_FALSE(FGrid.HintTimer()->isActive());
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));   // it fades out
}

TEST_F(DBGridTest, KeysGoToTheKeyEventsAndARightClickMakesTheGridTheActiveControl)
{
    Fill(u"create table t(id integer primary key, name text)"_s, u"insert into t values(?1, 'n' || ?1)"_s, 3);
    OpenGrid(u"select * from t"_s);
    QStringList seen;
    // The handlers note whether the sender is this grid, which appears as the 1 in the expected
    // texts.
    FGrid.OnKeyDown = [&](TZelDBGridDX* sender, QKeyEvent* e) { seen << u"down %1 %2"_s.arg(sender == &FGrid).arg(e->key()); };
    FGrid.OnKeyPress = [&](TZelDBGridDX* sender, const QString& t) { seen << u"press %1 "_s.arg(sender == &FGrid) + t; };
    FGrid.OnKeyUp = [&](TZelDBGridDX* sender, QKeyEvent* e) { seen << u"up %1 %2"_s.arg(sender == &FGrid).arg(e->key()); };
    Key(Qt::Key_Down);
    // Down produces no text, so there is a down and an up event but no press between them.
    EXPECT_EQ(seen, QStringList({u"down 1 %1"_s.arg(int(Qt::Key_Down)), u"up 1 %1"_s.arg(int(Qt::Key_Down))}));
    EXPECT_EQ(FQuery.RecNo(), 2);
    seen.clear();
    // In a read-only grid the typed letter opens no cell editor, so the view itself sees the key
    // from down to up.
    FGrid.SetReadOnly(true);
    Key(Qt::Key_X);
    EXPECT_EQ(seen, QStringList({u"down 1 %1"_s.arg(int(Qt::Key_X)), u"press 1 x"_s, u"up 1 %1"_s.arg(int(Qt::Key_X))}));
    // keys typed into the filter row are the filter's own
    seen.clear();
    FGrid.SetShowFilter(true);
    QApplication::processEvents();
    QTest::keyClick(FGrid.FilterEdit(1), Qt::Key_Y);
    EXPECT_TRUE(seen.isEmpty());

    // A second control that can take the focus inside the grid. It is made the active one first,
    // so that the right click has something to change.
    auto* other = new QLineEdit(&FGrid);
    other->show();
    SetFormActiveControl(other);
    ASSERT_EQ(FormActiveControl(&FGrid), other);
    QTableView* view = FGrid.View();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualRect(FGrid.DataController()->index(2, 1)).center());
    EXPECT_EQ(FormActiveControl(&FGrid), view);
    // The right click also moves to the cell under the pointer, here in the name column.
    EXPECT_EQ(FGrid.SelectedField(), Field(u"name"));
}

// A refused value, whether the field cannot take the text or the table
// refuses the record, leaves the editor open with what was typed; Escape
// drops it and a mended value is stored.
TEST_F(DBGridTest, AValueThatIsRefusedStaysInTheOpenEditor)
{
    // Two kinds of refusal are set up: the integer field does not accept abc as a value, while 500
    // and no pass the field and fail the table's checks only when the record is posted.
    Fill(u"create table t(id integer primary key, n integer check(n < 100), s text check(s <> 'no')) strict"_s,
         u"insert into t values(?1, ?1, 's' || ?1)"_s, 3);
    OpenGrid(u"select * from t"_s);
    QTableView* view = FGrid.View();
    // Each case edits the record with id 2, so the stored values are 2 and s2. A negative Key
    // stands for a mouse click on another row, and an empty Mended for leaving with Escape.
    const struct { int Column; QString Typed; QString Stored; int Key; QString Mended; } cases[] = {
        {1, u"abc"_s, u"2"_s, Qt::Key_Return, u"42"_s},   // not an integer
        {1, u"500"_s, u"2"_s, Qt::Key_Down, u"7"_s},      // the table's check
        {2, u"no"_s, u"s2"_s, Qt::Key_Return, u"yes"_s},
        {1, u"abc"_s, u"2"_s, -1, u"8"_s},                // a click on another row
        {1, u"abc"_s, u"2"_s, Qt::Key_Return, QString()}, // Escape drops it
    };
    const char* columns[] = {"id", "n", "s"};
    QStringList reported;
    // The grid commits from event handlers, where no caller could catch the exception, so the
    // refusal arrives at the application's hook. Collecting the messages lets the test count them.
    SetApplicationExceptionHook([&](std::exception_ptr error, quintptr) {
        try {
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            reported.append(e.Message());
        } catch (...) {
            reported.append(u"?"_s);
        }
    });
    // Takes the hook away on every way out of the test, a failed ASSERT included. It is declared
    // after the list the hook writes to, so the hook is gone before the list is.
    struct Unhook { ~Unhook() { SetApplicationExceptionHook(nullptr); } } unhook;
    for (const auto& c : cases) {
        reported.clear();
        SCOPED_TRACE(c.Typed.toStdString());
        // An earlier case may have ended on another record; each one starts on the second.
        FQuery.SetRecNo(2);
        QWidget* editor = EditCell(1, c.Column, c.Typed);
        ASSERT_NE(editor, view);
        if (c.Key < 0)
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(FGrid.DataController()->index(2, 2)).center());
        else
            QTest::keyClick(editor, Qt::Key(c.Key));
        // Enter commits through a queued call, which queues the report
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        // The focus widget is looked up afresh: if the editor had closed, the view would have the
        // focus and the cast would give null.
        auto* open = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(open, nullptr) << "the cell editor stays open after the refusal";
        EXPECT_EQ(open->text(), c.Typed);
        const QString stored = u"select %1 from t where id = 2"_s.arg(QLatin1String(columns[c.Column]));
        EXPECT_EQ(Value(stored), c.Stored);
        EXPECT_EQ(FQuery.State(), dsEdit) << "the text still waits to be posted or cancelled";
        EXPECT_EQ(FQuery.CurrentRow(), 1) << "the refusal does not move on";
        // View and dataset have to agree: had the view moved on alone, the open editor would
        // belong to another record than the one in edit state.
        EXPECT_EQ(view->currentIndex().row(), 1);
        ASSERT_EQ(reported.size(), 1) << "the refusal is reported once";
        // The message tells who refused: the field for a text that is no integer, the database for
        // a value that breaks a check.
        EXPECT_TRUE(reported[0].contains(c.Column == 1 && c.Typed == u"abc"_s ? u"not a valid integer"_s : u"CHECK constraint failed"_s))
            << reported[0].toStdString();
        if (c.Mended.isEmpty()) {
            // Escape closes the editor and also ends the edit state that the typing began, so the
            // old value is shown again.
            QTest::keyClick(open, Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_EQ(FQuery.State(), dsBrowse);
            EXPECT_EQ(QApplication::focusWidget(), view);
            EXPECT_EQ(Cell(1, c.Column), c.Stored);
            // and the cells take values again afterwards
            QWidget* next = EditCell(0, 2, u"later"_s);
            ASSERT_NE(next, view);
            QTest::keyClick(next, Qt::Key_Return);
            QApplication::processEvents();
            EXPECT_EQ(Value(u"select s from t where id = 1"_s), u"later"_s);
        } else {
            QTest::keyClick(open, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(open, c.Mended);
            QTest::keyClick(open, Qt::Key_Return);
            QApplication::processEvents();
            EXPECT_EQ(Value(stored), c.Mended);
            // Puts the row back for the next case. The update goes past the query, so the query
            // has to be refreshed before its cells show it.
            FDb.Execute(u"update t set n = 2, s = 's2' where id = 2"_s);
            FQuery.Refresh();
            QApplication::processEvents();
        }
    }
}

// The report of a refused value is a window of its own: the editor losing
// the focus to it commits the same text again, which is no second refusal.
TEST_F(DBGridTest, ARefusalReportedInADialogIsReportedOnce)
{
    // SQLite does not write to a view without a trigger, so posting into v fails whatever the
    // value is. Posting the same text into the table fails on its check.
    FDb.Execute(u"create table o(id integer primary key, who text check(who <> 'no'));"
                u"insert into o(who) values ('a'), ('b');"
                u"create view v as select * from o"_s);
    QStringList reported;
    SetApplicationExceptionHook([&](std::exception_ptr error, quintptr) {
        reported.append(ExceptionMessage(error));
        QDialog box;   // takes the activation from the grid's window while shown
        // exec() blocks in its own event loop; the timer runs inside that loop and closes the box
        // after 100 ms.
        QTimer::singleShot(100, &box, &QDialog::accept);
        box.show();
        box.activateWindow();
        box.exec();
    });
    struct Unhook { ~Unhook() { SetApplicationExceptionHook(nullptr); } } unhook;
    const struct { const char16_t* sql; const char16_t* error; } cases[] = {
        {u"select * from v", u"because it is a view"},
        {u"select * from o", u"CHECK constraint failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.sql).toStdString());
        reported.clear();
        // The query is still open from the case before and has to be closed before it gets another
        // SELECT.
        FQuery.Close();
        OpenGrid(QString::fromUtf16(c.sql));
        FGrid.activateWindow();
        QWidget* editor = EditCell(1, 1, u"no"_s);
        ASSERT_NE(editor, FGrid.View());
        QTest::keyClick(editor, Qt::Key_Return);
        // Return commits through a queued call, so the report comes only while events are being
        // run.
        ASSERT_TRUE(ZelTest::WaitFor([&] {
            QApplication::processEvents();
            return !reported.isEmpty();
        }));
        QTest::qWait(400);   // the box came and went; nothing else follows
        ASSERT_EQ(reported.size(), 1) << reported.join(u'|').toStdString();
        EXPECT_TRUE(reported[0].contains(QString::fromUtf16(c.error))) << reported[0].toStdString();
        EXPECT_EQ(FQuery.State(), dsEdit) << "the text still waits to be mended or dropped";
        // Ends the edit that the refused text left pending, so that the next case starts from
        // browse state.
        FQuery.Cancel();
        QApplication::processEvents();
    }
}

// Typing in a cell puts the record in edit state at once, so Post and
// Cancel from outside the grid (the navigator) apply to what is typed.
TEST_F(DBGridTest, TypingStartsTheEditAndPostOrCancelFromOutsideTakeTheOpenEditor)
{
    Fill(u"create table t(id integer primary key, n integer, s text)"_s, u"insert into t values(?1, ?1, 's' || ?1)"_s, 3);
    OpenGrid(u"select * from t"_s);
    QTableView* view = FGrid.View();
    // Opens the editor with nothing typed, which leaves the old text selected, and checks that
    // this alone starts no edit. The keys sent afterwards replace the old text, and the first of
    // them is what puts the record into edit state.
    const auto type = [&](int column, const QString& text) {
        FQuery.SetRecNo(2);
        QWidget* editor = EditCell(1, column, QString());
        EXPECT_NE(editor, view);
        EXPECT_EQ(FQuery.State(), dsBrowse) << "opening the editor alone changes nothing";
        QTest::keyClicks(editor, text);
        QApplication::processEvents();
        return editor;
    };

    type(2, u"posted"_s);
    EXPECT_EQ(FQuery.State(), dsEdit);
    // Post is called on the dataset while the editor is still open. The editor's text has to reach
    // the field first, or the record would be stored with its old value.
    FQuery.Post();
    QApplication::processEvents();
    EXPECT_EQ(FQuery.State(), dsBrowse);
    EXPECT_FALSE(FGrid.View()->Editing());
    EXPECT_EQ(Value(u"select s from t where id = 2"_s), u"posted"_s);
    EXPECT_EQ(Cell(1, 2), u"posted"_s);

    type(2, u"dropped"_s);
    // Cancel has to close the editor and drop its text; otherwise a later commit of that editor
    // would bring the cancelled text back.
    FQuery.Cancel();
    QApplication::processEvents();
    EXPECT_EQ(FQuery.State(), dsBrowse);
    EXPECT_FALSE(FGrid.View()->Editing());
    EXPECT_EQ(Value(u"select s from t where id = 2"_s), u"posted"_s);
    EXPECT_EQ(Cell(1, 2), u"posted"_s);

    QWidget* editor = type(2, u"escaped"_s);
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(FQuery.State(), dsBrowse) << "Escape ends the edit typing started";
    EXPECT_EQ(Cell(1, 2), u"posted"_s);

    // a text the field refuses stops the post; the editor keeps it
    editor = type(1, u"abc"_s);
    // Here the test calls Post itself, so the exception comes straight to it and not to the
    // application's hook.
    EXPECT_THROW(FQuery.Post(), Exception);
    EXPECT_EQ(FQuery.State(), dsEdit);
    EXPECT_TRUE(FGrid.View()->Editing());
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor)->text(), u"abc"_s);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, u"12"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    // Enter commits through a queued call that can queue more work, so one round of events may not
    // be enough.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    EXPECT_EQ(FQuery.State(), dsBrowse);
    EXPECT_EQ(Value(u"select n from t where id = 2"_s), u"12"_s);
}

TEST_F(DBGridTest, TypingIntoACellPostsAndDownInTheEditorMovesOn)
{
    Fill(u"create table t(id integer primary key, name text)"_s, u"insert into t values(?1, 'n' || ?1)"_s, 3);
    OpenGrid(u"select * from t"_s);
    QTableView* view = FGrid.View();
    QWidget* editor = EditCell(0, 1, u"changed"_s);
    ASSERT_NE(editor, view);
    // Down inside the editor does three things in turn: it commits the text, posts the record and
    // moves to the next one.
    QTest::keyClick(editor, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(Value(u"select name from t where id = 1"_s), u"changed"_s);
    EXPECT_EQ(FQuery.RecNo(), 2);
}

TEST_F(DBGridTest, ColumnsAreRebuiltOnlyWhenTheFieldsChangeAndWidthsOnlyGrow)
{
    FDb.Execute(u"create table t(id integer primary key, name text, data blob, flag boolean)"_s);
    FDb.Execute(u"insert into t values(1, 'ab', null, 1)"_s);
    // 400 wide letters need far more than the cap of 50 W, so this row decides the width of name
    // by reaching the cap.
    FDb.Execute(u"insert into t values(2, ?, null, 0)"_s, QVariantList{QString(400, u'W')});
    OpenGrid(u"select * from t"_s);
    const int w = FGrid.WidthOfW();
    EXPECT_EQ(FGrid.ColumnWidth(u"name"_s), 50 * w);            // capped
    // Every value of data is null, so the least width for a BLOB column is what can be seen here.
    EXPECT_GE(FGrid.ColumnWidth(u"data"_s), 5 * w);             // a BLOB at least 5 W
    EXPECT_GE(FGrid.ColumnWidth(u"id"_s), 24);
    EXPECT_EQ(FGrid.View()->columnWidth(1), FGrid.ColumnWidth(u"name"_s));

    // The signature stands for the field set. Reopening the same SELECT must give the same one,
    // because a change of it is the sign that the columns are to be rebuilt.
    const QString signature = FGrid.FieldsSignature();
    FGrid.View()->setColumnWidth(0, 150);
    FGrid.NoteColumnText(0, u"1"_s, true);                      // a short text keeps the width
    FQuery.Close();
    FQuery.Open();
    QApplication::processEvents();
    EXPECT_EQ(FGrid.FieldsSignature(), signature);

    FQuery.Close();
    FQuery.SetSQLText(u"select id, name from t"_s);
    FQuery.Open();
    QApplication::processEvents();
    // Two of the four fields are gone, so the signature differs and the columns are made anew.
    EXPECT_NE(FGrid.FieldsSignature(), signature);
    EXPECT_EQ(FGrid.DataController()->columnCount(), 2);
    // A column that does not exist in the present field set answers with width 0.
    EXPECT_EQ(FGrid.ColumnWidth(u"data"_s), 0);                 // forgotten with the old field set
}

TEST_F(DBGridTest, AWidthTheUserDragsStaysThroughMeasurementsAndReopens)
{
    Fill(u"create table t(id integer primary key, name text, note text)"_s,
         u"insert into t values(?1, 'name number ' || ?1, 'n')"_s, 3);
    OpenGrid(u"select * from t"_s);
    QHeaderView* header = FGrid.View()->horizontalHeader();
    const int before = header->sectionSize(1);
    // Drag the divider at the right of "name" 40 pixels to the left.
    const int divider = header->sectionViewportPosition(1) + before - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(divider, y));
    // The move is built by hand so that it carries the left button as held, which is what makes it
    // a drag for the header.
    QMouseEvent move(QEvent::MouseMove, QPointF(divider - 40, y), header->viewport()->mapToGlobal(QPointF(divider - 40, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(divider - 40, y));
    const int dragged = header->sectionSize(1);
    ASSERT_EQ(dragged, before - 40);
    // The grid's own record of the width has to follow the drag, or its next layout would put the
    // old width back.
    EXPECT_EQ(FGrid.ColumnWidth(u"name"_s), dragged);

    // A longer text measured later widens the other columns, not this one.
    FGrid.NoteColumnText(1, u"a text far longer than the dragged width allows"_s, true);
    FGrid.NoteColumnText(2, u"a longer note"_s, true);
    const int note = header->sectionSize(2);
    // Waiting until the note column grows proves that the measurements were applied. Only then
    // does the unchanged name column say that the dragged width was respected.
    EXPECT_TRUE(ZelTest::WaitFor([&] {
        QApplication::processEvents();
        return header->sectionSize(2) > note;
    }, std::chrono::seconds(3)));
    EXPECT_EQ(header->sectionSize(1), dragged);
    // The same fields read again keep it; other fields forget it.
    FQuery.Close();
    FQuery.Open();
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(1), dragged);
    FQuery.Close();
    FQuery.SetSQLText(u"select name from t"_s);
    FQuery.Open();
    QApplication::processEvents();
    // With other fields the dragged width is forgotten: name, now the first column, is measured
    // again and gets the width it had at the start.
    EXPECT_EQ(header->sectionSize(0), before);
}

// A noted width is held back and applied by a timer. The width is therefore compared once straight
// after the call and then awaited with a generous limit of three seconds.
TEST_F(DBGridTest, NotedTextGrowsTheColumnHalfASecondLater)
{
    Fill(u"create table t(id integer primary key, name text)"_s, u"insert into t values(?1, 'n')"_s, 2);
    OpenGrid(u"select * from t"_s);
    const int before = FGrid.View()->columnWidth(1);
    FGrid.NoteColumnText(1, u"a much longer text than before"_s, true);
    EXPECT_EQ(FGrid.View()->columnWidth(1), before);
    EXPECT_TRUE(ZelTest::WaitFor([&] {
        QApplication::processEvents();
        return FGrid.View()->columnWidth(1) > before;
    }, std::chrono::seconds(3)));
}

// Painted texts widen their columns before the rows are shown, so a click
// lands on the column the user saw.
TEST_F(DBGridTest, RowsComingIntoViewArePaintedWithTheWidthsTheyKeep)
{
    // The first rows are short everywhere. Long names begin at row 991 and long notes lie in rows
    // 500 to 520, so the widths needed depend on which rows come into view.
    Fill(u"create table t(id integer primary key, name text, price integer, note text)"_s,
         u"insert into t values(?1, case when ?1 > 990 then 'a name much longer than the first rows hold ' || ?1 "
         "else 'n' end, ?1, case when ?1 between 500 and 520 then 'a long note in the middle of the table ' || ?1 "
         "else 'x' end)"_s,
         1000);
    FGrid.AdjustColumnByText = true;
    FGrid.SetSorting(true);
    OpenGrid(u"select * from t"_s);
    QTableView* view = FGrid.View();
    QHeaderView* header = view->horizontalHeader();
    const int nameBefore = header->sectionSize(1);
    view->setFocus();
    Key(Qt::Key_End, Qt::ControlModifier);
    // Paints at once and not with a later event, so the position read next is the one the user
    // would see first.
    view->viewport()->repaint();   // the last rows' first paint
    const int priceAt = header->sectionViewportPosition(2);
    EXPECT_GT(header->sectionSize(1), nameBefore) << "the long names were measured before being painted";
    // Longer than the half second after which noted widths are applied, so a late widening would
    // have happened by now.
    QTest::qWait(700);
    QApplication::processEvents();
    EXPECT_EQ(header->sectionViewportPosition(2), priceAt) << "nothing moves after the rows were shown";
    // Five pixels inside the place where price was first seen. Had the columns moved since, the
    // click would sort by another column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(priceAt + 5, 5));
    ASSERT_EQ(FGrid.SortItems().size(), 1u);
    EXPECT_EQ(FGrid.SortItems()[0].FieldName, u"price"_s);
}

// Re-measures leave alone a width the user dragged, and wait while the
// pointer presses: rows that need more room, brought in by dragging the
// scroll bar's slider, widen their column only once the button is released.
TEST_F(DBGridTest, NoColumnMovesUnderAPressingPointerNorAfterTheUserDraggedIt)
{
    Fill(u"create table t(id integer primary key, name text, price integer, note text)"_s,
         u"insert into t values(?1, case when ?1 > 990 then 'a name much longer than the first rows hold ' || ?1 "
         "else 'n' end, ?1, case when ?1 between 450 and 560 then 'a long note in the middle of the table ' || ?1 "
         "else 'x' end)"_s,
         1000);
    FGrid.AdjustColumnByText = true;
    OpenGrid(u"select * from t"_s);
    QTableView* view = FGrid.View();
    QHeaderView* header = view->horizontalHeader();
    // Lists position and size for each column in turn, so the size of column c is at index 2 * c +
    // 1. Comparing whole lists catches a move of any column at once.
    const auto positions = [&] {
        QList<int> p;
        for (int c = 0; c < header->count(); ++c)
            p << header->sectionViewportPosition(c) << header->sectionSize(c);
        return p;
    };

    // The user narrows "name" by dragging its divider.
    const int nameBefore = header->sectionSize(1);
    const int divider = header->sectionViewportPosition(1) + nameBefore - 1;
    const int y = header->height() / 2;
    // Drags in two steps of ten pixels, which leaves the column 20 pixels narrower than it was.
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(divider, y));
    QTest::mouseMove(header->viewport(), QPoint(divider - 10, y));
    QTest::mouseMove(header->viewport(), QPoint(divider - 20, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(divider - 20, y));
    const int dragged = header->sectionSize(1);
    ASSERT_EQ(dragged, nameBefore - 20);

    // A press on the scroll bar below its slider, through the window as the
    // user's button comes: the rows page down into the long notes and go on
    // paging while the button is held.
    QScrollBar* bar = FGrid.VertScrollBar();
    const int visible = FGrid.VisibleRowCount();
    ASSERT_GT(visible, 2);
    FQuery.First();
    // Ends on record 441 - 2 * visible, about two pages before the long notes. With ten visible
    // rows, for instance, that is record 421, so none of them is painted yet.
    FQuery.MoveBy(440 - 2 * visible);   // the long notes start at row 450
    view->viewport()->repaint();
    QApplication::processEvents();
    // The widths the pressing pointer must find unchanged.
    const QList<int> shown = positions();
    // Just above the arrow at the bottom: the page below the slider.
    const int arrow = bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    // Three pixels above the lower arrow, in the groove below the slider, where a press pages down
    // and repeats for as long as it is held.
    const QPoint below(bar->width() / 2, bar->height() - arrow - 3);
    QWidget* top = FGrid.window();
    QWindow* window = top->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint at = bar->mapTo(top, below);
    // Makes sure of the starting point: if a long note were in view already, its column might have
    // been widened before the press.
    ASSERT_FALSE(Cell(view->rowAt(view->viewport()->height() - 1), 3).startsWith(u"a long note"_s));
    // Sent to the window and not to the bar, so the press takes the same way through the
    // application as one from the user.
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    view->viewport()->repaint();
    QApplication::processEvents();
    EXPECT_EQ(positions(), shown) << "a column moved as the button went down";
    // Long enough both for the held button to page on and for the delay of the noted widths to
    // pass, so a widening that did not wait for the release would show.
    QTest::qWait(700);
    view->viewport()->repaint();
    QApplication::processEvents();
    ASSERT_TRUE(Cell(view->rowAt(0), 3).startsWith(u"a long note"_s))
        << "the held button paged into the long notes: top row " << FGrid.TopRow();
    EXPECT_EQ(positions(), shown) << "a column moved while the button was held";

    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    // Index 7 is the size of the fourth column, note. Its widening was only put off, so it has to
    // come once the button is up.
    EXPECT_TRUE(ZelTest::WaitFor([&] {
        QApplication::processEvents();
        return header->sectionSize(3) > shown[7];
    }, std::chrono::seconds(3))) << "the long notes widen their column after the release";
    EXPECT_EQ(header->sectionSize(1), dragged);

    // The long names at the end: painted, measured, and still the width the
    // user gave.
    view->setFocus();
    Key(Qt::Key_End, Qt::ControlModifier);
    view->viewport()->repaint();
    // rowAt answers -1 where there is no row. If the rows end above the lower edge, the model's
    // last row is taken in its place.
    ASSERT_TRUE(Cell(view->rowAt(view->viewport()->height() - 1) < 0 ? FGrid.DataController()->rowCount() - 1
                                                                      : view->rowAt(view->viewport()->height() - 1),
                     1)
                    .startsWith(u"a name much longer"_s));
    // Gives a pending measurement time to be applied, so the unchanged width afterwards is no
    // accident of timing.
    QTest::qWait(700);
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(1), dragged);
}

TEST_F(DBGridTest, TypingInACellWidensItsTextColumnOnlyWithAdjustColumnByText)
{
    Fill(u"create table t(id integer primary key, name text)"_s, u"insert into t values(?1, 'n')"_s, 2);
    OpenGrid(u"select * from t"_s);
    QTableView* view = FGrid.View();
    // Unlike EditCell this sends no Ctrl+A, since the editor opens with the old text selected. It
    // hands back the editor so that the caller can close it with Escape.
    auto typeInto = [&](int column, const QString& text) {
        view->setFocus();
        view->setCurrentIndex(FGrid.DataController()->index(0, column));
        view->edit(view->currentIndex());
        QApplication::processEvents();
        QWidget* editor = QApplication::focusWidget();
        EXPECT_NE(editor, view);
        QTest::keyClicks(editor, text);
        return editor;
    };
    const QString longText(30, u'W');
    const int before = view->columnWidth(1);
    QWidget* editor = typeInto(1, longText);
    // Waits past the half-second delay; without this the unchanged width would prove nothing.
    QTest::qWait(700);
    EXPECT_EQ(view->columnWidth(1), before);                    // off by default
    QTest::keyClick(editor, Qt::Key_Escape);

    FGrid.AdjustColumnByText = true;
    editor = typeInto(1, longText);
    EXPECT_EQ(view->columnWidth(1), before);                    // applied half a second later
    EXPECT_TRUE(ZelTest::WaitFor([&] {
        QApplication::processEvents();
        return view->columnWidth(1) > before;
    }, std::chrono::seconds(3)));
    // The typed text (over the selected old one), the "1H" after it and the cell's overhead.
    const QFontMetrics fm = view->fontMetrics();
    // The width may stop at the column maximum, so the expected value is cut in the same way as
    // the grid's.
    EXPECT_EQ(FGrid.ColumnWidth(u"name"_s),
              std::min(FGrid.MaxColumnWidth(), fm.horizontalAdvance(longText + u"1H"_s) + FGrid.CellOverhead()));
    EXPECT_TRUE(FGrid.View()->Editing());                       // the editor stays open meanwhile
    QTest::keyClick(editor, Qt::Key_Escape);

    const int idBefore = view->columnWidth(0);                  // a number column does not follow typing
    // Thirty digits are far wider than the id column, so the column would have to grow if it
    // followed typing.
    editor = typeInto(0, u"123456789012345678901234567890"_s);
    QTest::qWait(700);
    EXPECT_EQ(view->columnWidth(0), idBefore);
    QTest::keyClick(editor, Qt::Key_Escape);
}

TEST_F(DBGridTest, AMultiLineCellIsAsWideAsItsWidestLineWhateverEndsThem)
{
    // Lines end with CR LF, a lone CR or a lone LF; the widest line (twelve
    // W, ended by a lone CR) sets the width, never the whole text.
    FDb.Execute(u"create table t(id integer primary key, note text)"_s);
    // char() puts the exact line ends into the values. The fourth row adds runs of CR and LF
    // around a short text, whose empty lines must not count. Row 2 has the widest line with twelve
    // W, although row 1 and row 3 hold wide lines after their line ends.
    FDb.Execute(u"insert into t values(1, 'ab' || char(13, 10) || 'WWWWWWWW'),"
                " (2, 'WWWWWWWWWWWW' || char(13) || 'xx'), (3, 'y' || char(10) || 'WWWWWWWWWW'),"
                " (4, char(13, 13) || 'WWW' || char(10, 13, 10))"_s);
    OpenGrid(u"select * from t"_s);
    QApplication::processEvents();
    const QFontMetrics fm = FGrid.View()->fontMetrics();
    // Only the text of the widest line and the fixed overhead of a cell make the width; the two x
    // after the lone CR add nothing.
    EXPECT_EQ(FGrid.ColumnWidth(u"note"_s), fm.horizontalAdvance(QString(12, u'W')) + FGrid.CellOverhead());
}

TEST_F(DBGridTest, EachColumnIsAsWideAsItsOwnHeaderOrItsWidestCell)
{
    // Column by column the header or a cell decides; a header's width is
    // taken once for the rows of a pass and must stay its own column's.
    FDb.Execute(u"create table t(a_rather_long_column_name text, b text, c_medium_name text)"_s);
    FDb.Execute(u"insert into t values('x', 'WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW', 'WW'), ('yy', 'W', 'W')"_s);
    // Measured before any painting, so the overheads stay the first guesses.
    FQuery.SetSQLText(u"select * from t"_s);
    // The grid is never shown here, unlike in OpenGrid, so nothing is painted and no overhead is
    // measured while the widths are compared.
    FQuery.Open();
    FGrid.SetDataSource(&FSource);
    ASSERT_EQ(FGrid.DataController()->columnCount(), 3);
    // Cells and headers may use different fonts, so each side is measured with the metrics of its
    // own widget.
    const QFontMetrics cells = FGrid.View()->fontMetrics();
    const QFontMetrics headers = FGrid.View()->horizontalHeader()->fontMetrics();
    const struct
    {
        QString Name;
        QString Widest;
    } columns[] = {
        {u"a_rather_long_column_name"_s, u"yy"_s},
        {u"b"_s, QString(30, u'W')},
        {u"c_medium_name"_s, u"WW"_s},
    };
    for (const auto& c : columns) {
        SCOPED_TRACE(c.Name.toStdString());
        // For the first column the long name decides over yy, and for b the thirty W decide over
        // the one-letter name. A header width carried over from a neighbouring column would break
        // at least one of these.
        const int expected = std::max(cells.horizontalAdvance(c.Widest) + FGrid.CellOverhead(),
                                      headers.horizontalAdvance(c.Name) + FGrid.HeaderOverhead());
        // The result is kept between 24 pixels and the column maximum.
        EXPECT_EQ(FGrid.ColumnWidth(c.Name), std::clamp(expected, 24, FGrid.MaxColumnWidth()));
    }
}

TEST_F(DBGridTest, OverheadsMeasuredWhilePaintingWidenTheColumns)
{
    Fill(u"create table t(id integer primary key, name text)"_s, u"insert into t values(?1, 'name ' || ?1)"_s, 3);
    OpenGrid(u"select * from t"_s);
    // The overheads are taken while a cell or a header is drawn, so both viewports are painted at
    // once before the values are read.
    FGrid.View()->viewport()->repaint();
    FGrid.View()->horizontalHeader()->viewport()->repaint();
    // Cells and headers painted: what they take beyond their text is known.
    EXPECT_GT(FGrid.MeasuredOverhead(TZelDBGridDX::okCellText), 0);
    EXPECT_GT(FGrid.MeasuredOverhead(TZelDBGridDX::okHeaderText), 0);
    // No editor has been opened so far, and 0 stands for not measured.
    EXPECT_EQ(FGrid.MeasuredOverhead(TZelDBGridDX::okCellEditor), 0);
    // A measured overhead below 8 counts as 8, and 4 are added. With a measured 6 this gives 12,
    // and the cell's total is 20.
    const int text = std::max(FGrid.MeasuredOverhead(TZelDBGridDX::okCellText), 8) + 4;
    EXPECT_EQ(FGrid.CellOverhead(), text + 8);
    EXPECT_EQ(FGrid.HeaderOverhead(), std::max(text, FGrid.MeasuredOverhead(TZelDBGridDX::okHeaderText)));

    // An open editor is measured as it is placed.
    QTableView* view = FGrid.View();
    view->setFocus();
    // Opening the editor in a visible cell makes the view place it, and the placing is what gets
    // measured.
    view->setCurrentIndex(FGrid.DataController()->index(0, 1));
    view->edit(view->currentIndex());
    QApplication::processEvents();
    EXPECT_GT(FGrid.MeasuredOverhead(TZelDBGridDX::okCellEditor), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QApplication::processEvents();

    // Out of range counts as nothing; a larger one widens every column once queued.
    const int cellText = FGrid.MeasuredOverhead(TZelDBGridDX::okCellText);
    // 65 is too large and -3 too small to be believed, so the value known before stays. The 60
    // noted further down is within the range and is taken.
    FGrid.NoteOverhead(TZelDBGridDX::okCellText, 65);
    FGrid.NoteOverhead(TZelDBGridDX::okCellText, -3);
    EXPECT_EQ(FGrid.MeasuredOverhead(TZelDBGridDX::okCellText), cellText);
    const int name = FGrid.ColumnWidth(u"name"_s);
    FGrid.NoteOverhead(TZelDBGridDX::okCellText, 60);
    // The new overhead is known but the columns follow in a queued call, so that a note made while
    // painting does not change the layout in the middle of it.
    EXPECT_EQ(FGrid.ColumnWidth(u"name"_s), name);
    QApplication::processEvents();
    // 60 measured, 4 added to it and 8 for the cell make 72.
    EXPECT_EQ(FGrid.CellOverhead(), 72);
    const QFontMetrics fm = view->fontMetrics();
    EXPECT_EQ(FGrid.ColumnWidth(u"name"_s), fm.horizontalAdvance(u"name 3"_s) + 72);
    EXPECT_EQ(view->columnWidth(1), FGrid.ColumnWidth(u"name"_s));
}

namespace {

// A grid whose in-place editors show a button.
class TButtonGrid : public TZelDBGridDX
{
public:
    bool ShowsEditButtons() const override { return true; }
};

} // namespace

TEST(DBGridOverheads, EditButtonsTakeRoomUntilAnEditorWasMeasured)
{
    TButtonGrid grid;
    // The button is taken to be as wide as the style's scroll bar.
    const int extent = grid.View()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid.View());
    // Nothing was measured yet: 8 as the least text overhead plus 4 makes 12, the cell adds 8, and
    // the button's width comes on top.
    EXPECT_EQ(grid.CellOverhead(), 12 + 8 + extent);
    EXPECT_EQ(grid.HeaderOverhead(), 12 + 16);
    // Once an editor was measured, its real overhead takes the place of the guessed button width:
    // 30 + 8 makes 38.
    grid.NoteOverhead(TZelDBGridDX::okCellEditor, 30);
    EXPECT_EQ(grid.CellOverhead(), 30 + 8);
    TZelDBGridDX plain;
    // Without edit buttons the first guess is 20, the text's 12 and the cell's 8.
    EXPECT_EQ(plain.CellOverhead(), 12 + 8);
}

TEST_F(DBGridTest, TheStretchColumnFillsTheFreeWidth)
{
    Fill(u"create table t(id integer primary key, name text)"_s, u"insert into t values(?1, 'n')"_s, 2);
    // Set before the grid is opened and resized, so both layouts already give column 1 the room
    // that is left.
    FGrid.StretchColumn = 1;
    OpenGrid(u"select * from t"_s);
    FGrid.resize(900, 300);
    QApplication::processEvents();
    const int client = FGrid.View()->viewport()->width() + FGrid.View()->verticalHeader()->width();
    // The width of the row header is added above and taken off again here, so column 1 has to fill
    // exactly what the viewport has left beside column 0.
    EXPECT_EQ(FGrid.View()->columnWidth(1), client - FGrid.View()->verticalHeader()->width() - FGrid.View()->columnWidth(0));
}

TEST_F(DBGridTest, HeaderClicksBuildTheOrderClause)
{
    // The third name contains a closing bracket, so it cannot be put into square brackets and
    // needs double quotes in the order clause.
    FDb.Execute(u"create table t(a integer, b text, \"x]y\" integer)"_s);
    OpenGrid(u"select * from t"_s);
    FGrid.SetSorting(true);
    QHeaderView* header = FGrid.View()->horizontalHeader();
    // Clicks five pixels inside the section, clear of the divider, where a press would begin a
    // resize.
    auto click = [&](int c, Qt::KeyboardModifiers m) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, m, QPoint(header->sectionViewportPosition(c) + 5, 5));
    };
    // The first click sorts upwards, the second turns the order round.
    click(0, {});
    click(0, {});
    EXPECT_EQ(FGrid.OrderClause(), u"order by [a] DESC"_s);
    // With true the column is added behind those already sorted; with false, as below, it takes
    // their place.
    FGrid.SortByColumn(1, true);
    EXPECT_EQ(FGrid.OrderClause(), u"order by [a] DESC, [b]"_s);
    FGrid.SortByColumn(2, false);
    EXPECT_EQ(FGrid.OrderClause(), u"order by \"x]y\""_s);
    // The column is already sorted upwards: the next call makes it descending and the one after
    // takes it out, which leaves an empty clause.
    FGrid.SortByColumn(2, false);
    FGrid.SortByColumn(2, false);
    EXPECT_EQ(FGrid.OrderClause(), QString());
}

TEST_F(DBGridTest, TheFilterRowIsFocusedOnlyWhileOneOfItsEditsHasTheFocus)
{
    Fill(u"create table t(id integer primary key, [order] text)"_s, u"insert into t values(?1, 'n' || ?1)"_s, 3);
    OpenGrid(u"select * from t"_s);
    FGrid.SetShowFilter(true);
    FGrid.show();
    // A widget gets the focus only in the active window, so the grid is made active before the
    // focus is moved about.
    QApplication::setActiveWindow(&FGrid);
    QApplication::processEvents();
    FGrid.View()->setFocus();
    EXPECT_FALSE(FGrid.IsFilterRowFocused());
    QLineEdit* edit = FGrid.FilterEdit(1);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // Makes sure the focus really arrived; otherwise a false answer below could come from the
    // window and not from the grid.
    ASSERT_EQ(QApplication::focusWidget(), edit);
    EXPECT_TRUE(FGrid.IsFilterRowFocused());
    // Hiding the row while one of its edits has the focus must not leave the grid believing that
    // the row is still in use.
    FGrid.SetShowFilter(false);
    QApplication::processEvents();
    EXPECT_FALSE(FGrid.IsFilterRowFocused());
}

TEST_F(DBGridTest, TheFilterRowFiltersTheDatasetAndTheBoxClearsIt)
{
    Fill(u"create table t(id integer primary key, [order] text)"_s, u"insert into t values(?1, 'n' || ?1)"_s, 30);
    OpenGrid(u"select * from t"_s);
    FGrid.SetShowFilter(true);
    QApplication::processEvents();
    QLineEdit* edit = FGrid.FilterEdit(1);
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, u"n2"_s);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    // The column is named after a keyword, so the filter has to quote it.
    EXPECT_EQ(FQuery.Filter(), u"([order] like 'n2%')"_s);
    EXPECT_TRUE(FQuery.Filtered());
    // Of n1 to n30 the prefix n2 fits n2 itself and n20 to n29, eleven rows in all.
    EXPECT_EQ(Ids(), (QList<int>{2, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
    EXPECT_EQ(FGrid.DataController()->rowCount(), 11);
    EXPECT_EQ(FGrid.FilterBoxLabel()->text(), u"([order] like 'n2%')"_s);
    FGrid.ClearFilter();
    EXPECT_FALSE(FQuery.Filtered());
    EXPECT_EQ(FGrid.DataController()->rowCount(), 30);
}

// The header's sort mark tells the order the rows are in: typing in or
// clearing the filter row keeps that order, and a result read again without
// it, or with other columns, shows no mark.
TEST_F(DBGridTest, TheHeaderSortOutlivesTheFilterButNotANewResult)
{
    // k falls as the id rises, so sorting upwards by k lists the ids from 30 down to 1. That order
    // cannot be mistaken for the table's own.
    Fill(u"create table t(id integer primary key, [order] text, k integer)"_s,
         u"insert into t values(?1, 'n' || ?1, 100 - ?1)"_s, 30);
    OpenGrid(u"select * from t"_s);
    FGrid.SetSorting(true);
    FGrid.SetShowFilter(true);
    // The grid only builds the clause and reports the change; the handler is what passes it to the
    // query. Without it the mark would change but the rows would not.
    FGrid.OnSortingChanged = [this](TZelDBGridDX* grid) { FQuery.SetOrderClause(grid->OrderClause()); };
    QHeaderView* header = FGrid.View()->horizontalHeader();
    auto reverse = [](int from, int to) {
        QList<int> ids;
        for (int i = from; i >= to; --i)
            ids << i;
        return ids;
    };
    FGrid.SortByColumn(2, false);
    ASSERT_EQ(Ids(), reverse(30, 1));

    QLineEdit* edit = FGrid.FilterEdit(1);
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, u"n2"_s);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    // The filter leaves 29 down to 20 and then 2, still in the order of k.
    EXPECT_EQ(Ids(), reverse(29, 20) << 2);
    FGrid.ClearFilter();
    QApplication::processEvents();
    EXPECT_EQ(Ids(), reverse(30, 1));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 2);

    // The query reads its plain SELECT again without the clause, so the rows are back in table
    // order and the mark would be untrue.
    FQuery.Close();
    FQuery.Open();
    QApplication::processEvents();
    EXPECT_TRUE(ZelTest::WaitFor([&] {
        QApplication::processEvents();
        return !header->isSortIndicatorShown();
    }));
    EXPECT_EQ(FGrid.OrderClause(), QString());

    // Sorts once more, so that the second way of losing the mark, a result with other columns,
    // starts from a mark that is shown.
    FGrid.SortByColumn(2, false);
    ASSERT_TRUE(header->isSortIndicatorShown());
    FQuery.Close();
    FQuery.SetSQLText(u"select id, [order] from t"_s);
    FQuery.Open();
    EXPECT_TRUE(ZelTest::WaitFor([&] {
        QApplication::processEvents();
        return !header->isSortIndicatorShown();
    }));
    EXPECT_EQ(FGrid.OrderClause(), QString());
}

TEST_F(DBGridTest, DateFiltersApplyOnLeavingTheCellOthersWhileTyping)
{
    FDb.Execute(u"create table t(id integer primary key, name text, d date)"_s);
    FDb.Execute(u"insert into t values(1, 'a', '2024-01-31'), (2, 'b', '2024-02-01')"_s);
    OpenGrid(u"select * from t"_s);
    // How an entry is applied depends on the field's type, so the test first makes sure that the
    // column is read as a date.
    ASSERT_EQ(Field(u"d")->DataType(), ftDate);
    FGrid.SetShowFilter(true);
    QApplication::setActiveWindow(&FGrid);
    QApplication::processEvents();
    QLineEdit* date = FGrid.FilterEdit(2);
    QLineEdit* name = FGrid.FilterEdit(1);
    ASSERT_NE(date, nullptr);
    date->setFocus();
    QTest::keyClicks(date, u"2024"_s);
    QTest::qWait(450);                                          // past the typing delay
    EXPECT_EQ(FQuery.Filter(), QString());
    name->setFocus();                                           // leaving the cell applies it
    QApplication::processEvents();
    EXPECT_EQ(FQuery.Filter(), u"(d like '2024%')"_s);

    QTest::keyClicks(name, u"a"_s);                             // a text column applies while typing
    // The text entry is applied after the typing delay. The conditions stand in column order, so
    // name comes first although the date was entered before it.
    EXPECT_TRUE(ZelTest::WaitFor([&] {
        QApplication::processEvents();
        return FQuery.Filter() == u"(name like 'a%') and (d like '2024%')"_s;
    }, std::chrono::seconds(3)));
    date->setFocus();
    // Takes the 4 off 2024. The filter still has to hold the old entry until Return is pressed.
    QTest::keyClick(date, Qt::Key_Backspace);
    QTest::keyClick(date, Qt::Key_Return);                      // and Enter
    QApplication::processEvents();
    EXPECT_EQ(FQuery.Filter(), u"(name like 'a%') and (d like '202%')"_s);
}

TEST_F(DBGridTest, DeleteTakesTheSelectedRowsOrTheCurrentOne)
{
    Fill(u"create table t(id integer primary key, name text)"_s, u"insert into t values(?1, 'n')"_s, 5);
    FQuery.SetSQLText(u"select * from t"_s);
    FQuery.Open();
    FGrid.SetDataSource(&FSource);
    // Rows count from zero, so rows 1 and 3 are the records with ids 2 and 4. The second argument
    // adds to the selection and does not replace it.
    FGrid.SelectRow(1, false);
    FGrid.SelectRow(3, true);
    QString asked;
    // Stands in for the message box, which would otherwise block the test. The handler in place
    // before is kept and put back at the end, because this one refers to local variables.
    auto previous = SetMessageDlgProc([&](const QString& msg, TMsgDlgType, TMsgDlgButtons, int, auto) {
        asked = msg;
        return int(mrNo);
    });
    FGrid.PromptDeleteSelectedRows();
    EXPECT_EQ(asked, u"Delete the 2 selected records?"_s);
    // The answer was No, so the records are still there and the selection can be used again for
    // the next call.
    EXPECT_EQ(Value(u"select count(*) from t"_s), u"5"_s);
    SetMessageDlgProc([&](const QString& msg, TMsgDlgType, TMsgDlgButtons, int, auto) {
        asked = msg;
        return int(mrYes);
    });
    FGrid.PromptDeleteSelectedRows();
    EXPECT_EQ(Value(u"select group_concat(id) from t"_s), u"1,3,5"_s);
    FGrid.ClearSelection();
    // With nothing selected the delete falls back to the current record, and moving to the first
    // makes that id 1. The question changes its wording with it.
    FQuery.First();
    FGrid.PromptDeleteSelectedRows();
    EXPECT_EQ(asked, u"Delete record?"_s);
    EXPECT_EQ(Value(u"select group_concat(id) from t"_s), u"3,5"_s);
    SetMessageDlgProc(previous);
}

TEST_F(DBGridTest, TheHighlightIsTheSelectionThatADeleteTakesAndFollowsTheKeys)
{
    Fill(u"create table t(id integer primary key, name text)"_s, u"insert into t values(?1, 'n')"_s, 600);
    OpenGrid(u"select * from t"_s);
    QTableView* view = FGrid.View();
    view->setFocus();
    // Turns view rows into record numbers, so the answers stay comparable after the window of
    // records has moved. They are sorted because the selection model promises no order.
    const auto highlighted = [&] {
        QList<qint64> rows;
        for (const QModelIndex& i : view->selectionModel()->selectedRows())
            rows << FGrid.DataController()->RowRecord(i.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                          view->visualRect(FGrid.DataController()->index(row, 1)).center());
    };
    click(1);
    ASSERT_EQ(highlighted(), QList<qint64>{1});
    // The moves follow one another, so each expected row starts from the one before: 1, 2, 3, 2,
    // then the last record and the first.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        qint64 row;
    } moves[] = {
        {Qt::Key_Down, {}, 2}, {Qt::Key_Down, {}, 3}, {Qt::Key_Up, {}, 2},
        {Qt::Key_End, Qt::ControlModifier, 599}, {Qt::Key_Home, Qt::ControlModifier, 0},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.key);
        Key(m.key, m.modifiers);
        EXPECT_EQ(FQuery.CurrentRow(), m.row);
        EXPECT_EQ(highlighted(), QList<qint64>{m.row}) << "only the current row looks chosen";
    }
    // A press beside the columns moves to that row and highlights it alone.
    const int y = view->visualRect(FGrid.DataController()->index(4, 0)).center().y();
    // Makes sure there is free space to the right of the last column for the press that follows.
    ASSERT_LT(view->horizontalHeader()->length(), view->viewport()->width() - 2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(view->viewport()->width() - 2, y));
    EXPECT_EQ(FQuery.CurrentRow(), 4);
    EXPECT_EQ(highlighted(), QList<qint64>{4});
    // Rows chosen with Ctrl stay highlighted when the rows are read again.
    click(6, Qt::ControlModifier);
    ASSERT_EQ(highlighted(), (QList<qint64>{4, 6}));
    // Going 500 rows away and back makes the grid read its rows again. The selection has to be
    // found by record and not by the view's old rows.
    FGrid.SetTopRow(500);
    FGrid.SetTopRow(0);
    QApplication::processEvents();
    EXPECT_EQ(highlighted(), (QList<qint64>{4, 6}));
    auto previous = SetMessageDlgProc([&](const QString&, TMsgDlgType, TMsgDlgButtons, int, auto) { return int(mrYes); });
    FGrid.PromptDeleteSelectedRows();
    // Records 4 and 6 counted from zero have the ids 5 and 7; without them 598 of the 600 rows are
    // left.
    EXPECT_EQ(Value(u"select count(*) from t where id in (5, 7)"_s), u"0"_s);
    EXPECT_EQ(Value(u"select count(*) from t"_s), u"598"_s);
    // After keys, the delete takes the highlighted row, not one chosen before.
    click(1);
    // The click chose id 2 and Down moves the highlight to id 3. The delete has to take id 3 and
    // leave id 2, so one of the two remains.
    Key(Qt::Key_Down);
    FGrid.PromptDeleteSelectedRows();
    SetMessageDlgProc(previous);
    EXPECT_EQ(Value(u"select count(*) from t where id in (2, 3)"_s), u"1"_s);
    EXPECT_EQ(Value(u"select count(*) from t where id = 3"_s), u"0"_s) << "the highlighted row went";
}

// Shift with the move keys and the mouse stretches the selection from its
// anchor, by rows or by cells; a right click inside it keeps it; Copy takes
// exactly what is selected.
TEST_F(DBGridTest, ShiftKeysAndClicksStretchTheSelectionAndCopyTakesIt)
{
    Fill(u"create table t(id integer primary key, name text, price integer, note text)"_s,
         u"insert into t values(?1, 'n' || ?1, ?1 * 10, 'x')"_s, 1000);
    OpenGrid(u"select * from t"_s);
    QTableView* view = FGrid.View();
    // A page is the visible rows less one, but at least one row.
    const int page = std::max(1, FGrid.VisibleRowCount() - 1);
    // The clipboard text of ids first..last and the columns named.
    const auto expected = [](int first, int last, const QStringList& columns) {
        QString text = columns.join(u'\t') + u"\r\n"_s;
        for (int id = first; id <= last; ++id) {
            QStringList values;
            for (const QString& c : columns)
                values << (c == u"id"_s ? QString::number(id)
                           : c == u"name"_s ? u"n"_s + QString::number(id)
                           : c == u"price"_s ? QString::number(id * 10) : u"x"_s);
            text += values.join(u'\t') + u"\r\n"_s;
        }
        return text;
    };
    const QStringList all{u"id"_s, u"name"_s, u"price"_s, u"note"_s};
    enum TStep { Click, ShiftClick, RightClick, KeyStep };
    // One step of a case. For a key step Row holds the key and Modifiers go with it; the click
    // steps use fixed modifiers.
    struct TAction
    {
        TStep Step;
        int Row;   // the view row clicked, or the key
        Qt::KeyboardModifiers Modifiers;
    };
    // Clicked rows count from zero while First and Last are ids from one. In the first case the
    // click on row 2 chooses id 3 and two steps down stretch it to id 5. In the second the anchor
    // is id 5: one step down and three up end on id 3, and the selection has turned over around
    // the anchor.
    const struct
    {
        const char* Name;
        bool CellSelect;
        int Column;   // the column clicked
        std::vector<TAction> Actions;
        int First, Last;
        QStringList Columns;
    } cases[] = {
        {"Shift+Down twice from row 3", false, 1,
         {{Click, 2, {}}, {KeyStep, Qt::Key_Down, Qt::ShiftModifier}, {KeyStep, Qt::Key_Down, Qt::ShiftModifier}},
         3, 5, all},
        {"Shift+Up back over the anchor", false, 1,
         {{Click, 4, {}}, {KeyStep, Qt::Key_Down, Qt::ShiftModifier}, {KeyStep, Qt::Key_Up, Qt::ShiftModifier},
          {KeyStep, Qt::Key_Up, Qt::ShiftModifier}, {KeyStep, Qt::Key_Up, Qt::ShiftModifier}},
         3, 5, all},
        {"Shift+Page Down", false, 1, {{Click, 1, {}}, {KeyStep, Qt::Key_PageDown, Qt::ShiftModifier}}, 2, 2 + page,
         all},
        {"Ctrl+Shift+End reaches the last row", false, 1,
         {{Click, 4, {}}, {KeyStep, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier}}, 5, 1000, all},
        {"Ctrl+Shift+Home reaches the first row", false, 1,
         {{Click, 3, {}}, {KeyStep, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier}}, 1, 4, all},
        {"Shift+click", false, 1, {{Click, 1, {}}, {ShiftClick, 6, {}}}, 2, 7, all},
        {"a move without Shift starts anew", false, 1,
         {{Click, 1, {}}, {KeyStep, Qt::Key_Down, Qt::ShiftModifier}, {KeyStep, Qt::Key_Down, {}},
          {KeyStep, Qt::Key_Down, Qt::ShiftModifier}},
         4, 5, all},
        {"a right click inside keeps the selection", false, 1,
         {{Click, 2, {}}, {KeyStep, Qt::Key_Down, Qt::ShiftModifier}, {KeyStep, Qt::Key_Down, Qt::ShiftModifier},
          {RightClick, 3, {}}},
         3, 5, all},
        {"a right click outside selects its row", false, 1,
         {{Click, 2, {}}, {KeyStep, Qt::Key_Down, Qt::ShiftModifier}, {RightClick, 8, {}}}, 9, 9, all},
        {"cells: Shift+Right and Shift+Down", true, 1,
         {{Click, 2, {}}, {KeyStep, Qt::Key_Right, Qt::ShiftModifier}, {KeyStep, Qt::Key_Down, Qt::ShiftModifier},
          {KeyStep, Qt::Key_Down, Qt::ShiftModifier}},
         3, 5, {u"name"_s, u"price"_s}},
        {"cells: Shift+Left past the anchor", true, 2,
         {{Click, 5, {}}, {KeyStep, Qt::Key_Left, Qt::ShiftModifier}, {KeyStep, Qt::Key_Left, Qt::ShiftModifier},
          {KeyStep, Qt::Key_Up, Qt::ShiftModifier}},
         5, 6, {u"id"_s, u"name"_s, u"price"_s}},
        {"cells: Ctrl+Shift+End keeps the columns", true, 3,
         {{Click, 0, {}}, {KeyStep, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier}}, 1, 1000, {u"note"_s}},
        {"cells: Shift+click spans rows and columns", true, 0, {{Click, 1, {}}, {ShiftClick, 3, {}}}, 2, 4,
         {u"id"_s, u"name"_s, u"price"_s}},
        {"cells: a right click inside keeps the block", true, 1,
         {{Click, 1, {}}, {KeyStep, Qt::Key_Right, Qt::ShiftModifier}, {KeyStep, Qt::Key_Down, Qt::ShiftModifier},
          {RightClick, 2, {}}},
         2, 3, {u"name"_s, u"price"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case sets the mode, returns to the first record and scrolls to the top, because the
        // rows in its actions are meant as rows from the start of the table.
        FGrid.SetCellSelect(c.CellSelect);
        FQuery.First();
        FGrid.SetTopRow(0);
        view->setFocus();
        QApplication::processEvents();
        for (const TAction& a : c.Actions) {
            const auto cell = [&](int column) {
                return view->visualRect(FGrid.DataController()->index(a.Row, column)).center();
            };
            switch (a.Step) {
            case Click: QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell(c.Column)); break;
            case ShiftClick:
                // With cell selection the second click lands two columns further right, so a block
                // from id to price is spanned. By rows the column makes no difference.
                QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, cell(c.Column + (c.CellSelect ? 2 : 0)));
                break;
            // One column right of the first click, which lies inside the selected block in the
            // cell case and so must leave it alone.
            case RightClick: QTest::mouseClick(view->viewport(), Qt::RightButton, {}, cell(c.Column + (c.CellSelect ? 1 : 0))); break;
            case KeyStep: Key(a.Row, a.Modifiers); break;
            }
            QApplication::processEvents();
        }
        // Counts records in both modes: a block of cells reports its rows, however many columns it
        // covers.
        EXPECT_EQ(int(FGrid.SelectedBookmarks().size()), c.Last - c.First + 1);
        // Emptied first, so a copy that did nothing cannot pass with the text of the case before.
        QGuiApplication::clipboard()->clear();
        FGrid.CopySelection();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), expected(c.First, c.Last, c.Columns));
    }
}

// --- The record being inserted is a row of its own.

namespace {

// Adds the steps an insert test shares: starting the insert, typing into the new row and leaving
// its editor. StartInsert leaves the dataset in insert state with the grid focused, and the tests
// go on from there through the view or the dataset.
class DBGridInsertTest : public DBGridTest
{
protected:
    TZelGridDBDataController* Model() { return FGrid.DataController(); }
    QString Header(int row) { return Model()->headerData(row, Qt::Vertical, Qt::DisplayRole).toString(); }
    // A row of the model's window; in a scrolled table Base() has to be added to get the record's
    // place.
    int CurrentRow() { return FGrid.View()->currentIndex().row(); }
    // Opens the current cell's editor by typing Text into the view.
    QWidget* TypeIntoCurrentCell(const QString& Text)
    {
        // The first character goes to the view, which opens the editor with it. The rest goes to
        // the editor, as it has the focus by then. If none opened, the rest is not typed and the
        // view is handed back.
        QTest::keyClicks(FGrid.View(), Text.left(1));
        QApplication::processEvents();
        QWidget* editor = QApplication::focusWidget();
        if (editor && editor != FGrid.View())
            QTest::keyClicks(editor, Text.mid(1));
        return editor;
    }
    // The key decides what becomes of the text: Return and Tab hand it on, Escape drops it.
    void Commit(QWidget* editor, int key)
    {
        QTest::keyClick(editor, Qt::Key(key));
        QApplication::processEvents();
    }
    // A table of Rows records in the grid, record RecNo current, then an
    // Insert (or Append) on the dataset as the navigator does it.
    void StartInsert(const QString& Create, const QString& Insert, int Rows, int RecNo, bool AtEnd = false)
    {
        Fill(Create, Insert, Rows);
        OpenGrid(u"select * from t"_s);
        FGrid.View()->setFocus();
        // Insert puts the new row before the current record, so the record has to be chosen first.
        // Append does not depend on it and goes behind the last record.
        FQuery.SetRecNo(RecNo);
        if (AtEnd)
            FQuery.Append();
        else
            FQuery.Insert();
        QApplication::processEvents();
    }
};

} // namespace

TEST_F(DBGridInsertTest, InsertShowsAnEmptyFocusedRowAtTheCurrentPlaceAndEnterStoresIt)
{
    StartInsert(u"create table t(id integer primary key, name text)"_s, u"insert into t values(?1, 'n' || ?1)"_s, 5, 3);
    ASSERT_EQ(FQuery.State(), dsInsert);
    // Five records and the pending one, which takes a row although the table does not hold it yet.
    EXPECT_EQ(Model()->rowCount(), 6);
    // Record 3 is row 2 counted from zero. The new row takes that place and pushes n3 and
    // everything after it down by one.
    EXPECT_EQ(Model()->NewRow(), 2);
    EXPECT_EQ(Cell(1, 1), u"n2"_s);
    EXPECT_EQ(Cell(2, 0), QString()) << "the new row is empty, not the record it stands before";
    EXPECT_EQ(Cell(2, 1), QString());
    EXPECT_EQ(Cell(3, 1), u"n3"_s);
    EXPECT_EQ(Cell(5, 1), u"n5"_s);
    EXPECT_EQ(Header(2), u"*"_s);
    EXPECT_EQ(Header(3), QString()) << "no other row is marked current";
    EXPECT_EQ(CurrentRow(), 2);
    EXPECT_EQ(FGrid.View()->currentIndex().column(), FGrid.FirstEditableColumn());
    EXPECT_TRUE(FGrid.View()->hasFocus());
    // The bar counts the pending row too, but never less than the rows that fit into view, so a
    // short table has nothing to scroll.
    EXPECT_EQ(FGrid.VertScrollBar()->maximum() + FGrid.VertScrollBar()->pageStep(), std::max(6, FGrid.VisibleRowCount()));

    FGrid.View()->setCurrentIndex(Model()->index(2, 1));
    QWidget* editor = TypeIntoCurrentCell(u"new"_s);
    ASSERT_NE(editor, FGrid.View());
    EXPECT_EQ(Value(u"select count(*) from t"_s), u"5"_s) << "typing alone stores nothing";
    Commit(editor, Qt::Key_Return);
    EXPECT_EQ(FQuery.State(), dsBrowse);
    EXPECT_EQ(Value(u"select count(*) from t"_s), u"6"_s);
    EXPECT_EQ(Value(u"select count(*) from t where name = 'new'"_s), u"1"_s);
    // -1 means that no row is pending, and model rows and records match again.
    EXPECT_EQ(Model()->NewRow(), -1);
    EXPECT_EQ(Model()->rowCount(), 6);
    // The SQL dataset reads the stored row again where the table puts it
    // (its new id is the largest); the grid shows it there, current.
    EXPECT_EQ(FQuery.CurrentRow(), 5);
    EXPECT_EQ(CurrentRow(), 5);
    EXPECT_EQ(Cell(5, 1), u"new"_s);
    EXPECT_EQ(Header(5), u"\u25B6"_s);
    EXPECT_EQ(Header(2), QString());
    EXPECT_EQ(Cell(2, 1), u"n3"_s) << "the rows are the records again";
    EXPECT_EQ(FQuery.FieldByName(u"name"_s)->AsString(), u"new"_s);
}

TEST_F(DBGridInsertTest, EscapeAndCancelTakeTheRowAwayAndTheCurrentRowComesBack)
{
    Fill(u"create table t(id integer primary key, name text)"_s, u"insert into t values(?1, 'n' || ?1)"_s, 5);
    OpenGrid(u"select * from t"_s);
    FGrid.View()->setFocus();
    FQuery.SetRecNo(4);
    // Inserts from the keyboard here; with record 4 current the new row is row 3.
    Key(Qt::Key_Insert);
    ASSERT_EQ(FQuery.State(), dsInsert);
    EXPECT_EQ(Model()->NewRow(), 3);
    FGrid.View()->setCurrentIndex(Model()->index(3, 1));
    QWidget* editor = TypeIntoCurrentCell(u"gone"_s);
    ASSERT_NE(editor, FGrid.View());
    Commit(editor, Qt::Key_Escape);   // the cell's text goes, the record stays
    EXPECT_EQ(FQuery.State(), dsInsert);
    // The second Escape goes to the view, with no editor open, and cancels the insert itself.
    Key(Qt::Key_Escape);
    EXPECT_EQ(FQuery.State(), dsBrowse);
    EXPECT_EQ(Model()->rowCount(), 5);
    EXPECT_EQ(FQuery.RecNo(), 4);
    EXPECT_EQ(CurrentRow(), 3);
    EXPECT_EQ(Cell(3, 1), u"n4"_s);
    // The arrow marks the current record again, in place of the star of a new one.
    EXPECT_EQ(Header(3), u"\u25B6"_s);
    EXPECT_EQ(Value(u"select count(*) from t"_s), u"5"_s);

    // The navigator's Cancel after a typed value, then an untouched new row
    // left with Up: nothing is stored either way.
    FQuery.Insert();
    QApplication::processEvents();
    // The value is set on the dataset behind the grid's back, so the grid has to hear of it
    // through the data source.
    FQuery.FieldByName(u"name"_s)->SetAsString(u"typed"_s);
    QApplication::processEvents();
    EXPECT_EQ(Cell(3, 1), u"typed"_s) << "a value set on the dataset shows in the new row";
    FQuery.Cancel();
    QApplication::processEvents();
    EXPECT_EQ(Model()->rowCount(), 5);
    EXPECT_EQ(CurrentRow(), 3);
    EXPECT_EQ(Cell(3, 1), u"n4"_s);
    FQuery.Insert();
    QApplication::processEvents();
    // The new row stood before record 4, so the row above it is record 3. As nothing was entered,
    // leaving drops the row without storing it.
    Key(Qt::Key_Up);
    EXPECT_EQ(FQuery.State(), dsBrowse);
    EXPECT_EQ(FQuery.RecNo(), 3);
    EXPECT_EQ(CurrentRow(), 2);
    EXPECT_EQ(Model()->rowCount(), 5);
    EXPECT_EQ(Value(u"select count(*) from t"_s), u"5"_s);
}

TEST_F(DBGridInsertTest, LeavingTheRowAfterTypingStoresItAndGoesToTheRowChosen)
{
    StartInsert(u"create table t(id integer primary key, name text, note text)"_s, u"insert into t values(?1, 'n' || ?1, '')"_s, 5, 2);
    FGrid.View()->setCurrentIndex(Model()->index(1, 1));
    QWidget* editor = TypeIntoCurrentCell(u"mid"_s);
    ASSERT_NE(editor, FGrid.View());
    Commit(editor, Qt::Key_Tab);   // the value goes into the record, not yet into the table
    EXPECT_EQ(FQuery.State(), dsInsert);
    EXPECT_EQ(Value(u"select count(*) from t"_s), u"5"_s);
    EXPECT_EQ(FGrid.View()->currentIndex(), Model()->index(1, 2)) << "Tab goes on in the new row";
    // Tab may have opened an editor in the next cell. Escape closes just that editor, so the
    // record is pending without one when the click comes.
    if (QWidget* next = QApplication::focusWidget(); next && next != FGrid.View())
        Commit(next, Qt::Key_Escape);   // the next cell's editor closes, the record stays
    EXPECT_EQ(FQuery.State(), dsInsert);
    EXPECT_EQ(Cell(1, 1), u"mid"_s);
    // A click on a row below stores the new record, then goes to the
    // record that row showed, wherever the stored row went (the end).
    EXPECT_EQ(Cell(3, 1), u"n3"_s);
    // The new row at place 1 has pushed n3 down to row 3. Once stored, the record goes to the end
    // of the table, so n3 moves up to row 2 and has to be current there.
    QTest::mouseClick(FGrid.View()->viewport(), Qt::LeftButton, {},
                      FGrid.View()->visualRect(Model()->index(3, 1)).center());
    QApplication::processEvents();
    EXPECT_EQ(FQuery.State(), dsBrowse);
    EXPECT_EQ(Value(u"select count(*) from t where name = 'mid'"_s), u"1"_s);
    EXPECT_EQ(Model()->rowCount(), 6);
    EXPECT_EQ(FQuery.FieldByName(u"name"_s)->AsString(), u"n3"_s);
    EXPECT_EQ(CurrentRow(), 2);
    EXPECT_EQ(Cell(2, 1), u"n3"_s);
    EXPECT_EQ(Cell(5, 1), u"mid"_s);

    // A click on another row when nothing was typed drops it, and the row
    // clicked (n4, below the new row) is the record it showed.
    FQuery.Insert();
    QApplication::processEvents();
    EXPECT_EQ(Cell(2, 1), QString());
    EXPECT_EQ(Cell(4, 1), u"n4"_s);
    // Row 4 shows n4 only as long as the untouched new row stands above it. When that row is
    // dropped n4 becomes row 3, so the grid must remember the record clicked and not the row
    // number.
    QTest::mouseClick(FGrid.View()->viewport(), Qt::LeftButton, {},
                      FGrid.View()->visualRect(Model()->index(4, 1)).center());
    QApplication::processEvents();
    EXPECT_EQ(FQuery.State(), dsBrowse);
    EXPECT_EQ(FQuery.FieldByName(u"name"_s)->AsString(), u"n4"_s);
    EXPECT_EQ(CurrentRow(), 3);
    EXPECT_EQ(Value(u"select count(*) from t"_s), u"6"_s);
}

TEST_F(DBGridInsertTest, ARecordThatCannotBeStoredKeepsItsRowAndTheFocus)
{
    StartInsert(u"create table t(id integer primary key, name text not null, note text)"_s,
                u"insert into t values(?1, 'n' || ?1, '')"_s, 5, 3);
    // Gives the record a note but no name, so it counts as changed and leaving it tries to store
    // it, which the NOT NULL column refuses.
    FQuery.FieldByName(u"note"_s)->SetAsString(u"no name"_s);
    // Going to another row stores the pending record first. When that fails the exception reaches
    // the caller and the move does not take place.
    EXPECT_THROW(FGrid.GotoRow(0), Exception) << "the table refuses a row without a name";
    EXPECT_EQ(FQuery.State(), dsInsert);
    EXPECT_EQ(Model()->NewRow(), 2);
    EXPECT_EQ(CurrentRow(), 2) << "the row that could not be stored stays current";
    EXPECT_EQ(Cell(2, 2), u"no name"_s);
    EXPECT_EQ(Value(u"select count(*) from t"_s), u"5"_s);
    FQuery.FieldByName(u"name"_s)->SetAsString(u"named"_s);
    // With the name filled in, the same move now stores the record and goes on to the first row.
    FGrid.GotoRow(0);
    EXPECT_EQ(FQuery.State(), dsBrowse);
    EXPECT_EQ(FQuery.RecNo(), 1);
    EXPECT_EQ(Value(u"select note from t where name = 'named'"_s), u"no name"_s);
}

TEST_F(DBGridInsertTest, AppendAtTheEndOfAScrolledTableShowsTheRowAfterTheLast)
{
    StartInsert(u"create table t(id integer primary key, name text)"_s, u"insert into t values(?1, 'n' || ?1)"_s, 300, 10, true);
    ASSERT_EQ(FQuery.State(), dsInsert);
    const int visible = FGrid.VisibleRowCount();
    // The 300 records occupy places 0 to 299, so the appended one is at 300 and the bar counts 301
    // rows.
    EXPECT_EQ(Model()->NewRow(), 300);
    EXPECT_EQ(FGrid.VertScrollBar()->maximum() + FGrid.VertScrollBar()->pageStep(), 301);
    // With twelve visible rows, for instance, the top row is 289 and the new row at 300 is the
    // twelfth.
    EXPECT_EQ(FGrid.TopRow(), 301 - visible) << "scrolled so the new row is the last one in view";
    EXPECT_EQ(Model()->Base() + CurrentRow(), 300);
    EXPECT_EQ(Header(CurrentRow()), u"*"_s);
    EXPECT_EQ(Cell(CurrentRow() - 1, 1), u"n300"_s);
    EXPECT_EQ(Cell(CurrentRow(), 1), QString());
    EXPECT_LE(Model()->rowCount(), TZelGridDBDataController::kBufferCount);

    // The scroll bar and the wheel only scroll: the new record stays pending.
    FGrid.VertScrollBar()->setValue(0);
    QApplication::processEvents();
    EXPECT_EQ(FQuery.State(), dsInsert);
    EXPECT_EQ(FGrid.TopRow(), 0);
    // Turns record 0 into a row of the model's window, which need not begin at the first record.
    EXPECT_EQ(Cell(int(0 - Model()->Base()), 1), u"n1"_s);
    FGrid.VertScrollBar()->setValue(FGrid.VertScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_EQ(FQuery.State(), dsInsert);
    EXPECT_EQ(FGrid.TopRow(), 301 - visible);
    // The row came back into view as the current one, so typing can go on where it was left.
    EXPECT_EQ(Model()->Base() + CurrentRow(), 300);

    FGrid.View()->setCurrentIndex(Model()->index(CurrentRow(), 1));
    QWidget* editor = TypeIntoCurrentCell(u"last"_s);
    ASSERT_NE(editor, FGrid.View());
    Commit(editor, Qt::Key_Return);
    EXPECT_EQ(FQuery.State(), dsBrowse);
    EXPECT_EQ(Value(u"select name from t order by id desc limit 1"_s), u"last"_s);
    // The stored record took the place of the pending row, so the bar still counts 301 and the
    // view has no reason to move.
    EXPECT_EQ(FGrid.VertScrollBar()->maximum() + FGrid.VertScrollBar()->pageStep(), 301);
    EXPECT_EQ(Model()->Base() + CurrentRow(), 300);
    EXPECT_EQ(Cell(CurrentRow(), 1), u"last"_s);
    EXPECT_EQ(FGrid.TopRow(), 301 - visible);
}

// Scrolled away from the record being inserted, the focus coming back by
// the keyboard brings the record's row back into view, in the column it
// had, instead of the view picking its first row (which would store or drop
// the record).
TEST_F(DBGridInsertTest, TheFocusComingBackAfterScrollingAwayKeepsTheNewRecordsCell)
{
    StartInsert(u"create table t(id integer primary key, name text, note text)"_s,
                u"insert into t values(?1, 'n' || ?1, '')"_s, 300, 10, true);
    ASSERT_EQ(FQuery.State(), dsInsert);
    // Column 2 is neither the first column nor the first editable one, so finding it again later
    // shows that the column was kept and not chosen anew.
    FGrid.View()->setCurrentIndex(Model()->index(CurrentRow(), 2));
    auto* other = new QLineEdit(&FGrid);
    other->show();
    // The second round scrolls away again from the row that the first brought back, this time with
    // the wheel, which takes another way through the view.
    for (const bool byScrollBar : {true, false}) {
        SCOPED_TRACE(byScrollBar ? "scroll bar" : "wheel");
        if (byScrollBar) {
            FGrid.VertScrollBar()->setValue(0);
        } else {
            // One notch of a wheel is 120, so this is a hundred notches upwards in a single event,
            // enough to leave the end of 300 rows far behind.
            QWheelEvent wheel(QPointF(20, 20), FGrid.View()->viewport()->mapToGlobal(QPointF(20, 20)), {}, {0, 120 * 100},
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(FGrid.View()->viewport(), &wheel);
        }
        QApplication::processEvents();
        ASSERT_LT(FGrid.TopRow(), 100) << "scrolled far from the new row";
        other->setFocus();
        QApplication::processEvents();
        // The reason matters: a view that gets the focus by Tab may choose a current cell by
        // itself, which a mouse click would not lead to.
        FGrid.View()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        EXPECT_EQ(FQuery.State(), dsInsert);
        // The count is unchanged and the state is still insert, so the record was neither stored
        // nor dropped on the way.
        EXPECT_EQ(Value(u"select count(*) from t"_s), u"300"_s);
        ASSERT_TRUE(FGrid.View()->currentIndex().isValid());
        EXPECT_EQ(Model()->Base() + CurrentRow(), 300);
        EXPECT_EQ(FGrid.View()->currentIndex().column(), 2);
        EXPECT_EQ(Header(CurrentRow()), u"*"_s);
    }
}

// The same rule as for editing an existing record, now for a row that is not in the table yet: the
// text of the open editor goes into the record before it is stored.
TEST_F(DBGridInsertTest, PostFromOutsideStoresWhatTheNewRowsOpenEditorHolds)
{
    StartInsert(u"create table t(id integer primary key, name text)"_s, u"insert into t values(?1, 'n' || ?1)"_s, 5, 3);
    ASSERT_EQ(FQuery.State(), dsInsert);
    FGrid.View()->setCurrentIndex(Model()->index(CurrentRow(), 1));
    QWidget* editor = TypeIntoCurrentCell(u"typed"_s);
    ASSERT_NE(editor, FGrid.View());
    FQuery.Post();   // the navigator's Post
    QApplication::processEvents();
    EXPECT_EQ(FQuery.State(), dsBrowse);
    EXPECT_EQ(Value(u"select count(*) from t where name = 'typed'"_s), u"1"_s);
    EXPECT_FALSE(FGrid.View()->Editing());
}

TEST_F(DBGridInsertTest, TheInsertKeyInAnEmptyTableGivesItsFirstRow)
{
    FDb.Execute(u"create table t(id integer primary key, name text)"_s);
    OpenGrid(u"select * from t"_s);
    FGrid.View()->setFocus();
    EXPECT_EQ(Model()->rowCount(), 0);
    Key(Qt::Key_Insert);
    ASSERT_EQ(FQuery.State(), dsInsert);
    EXPECT_EQ(Model()->rowCount(), 1);
    EXPECT_EQ(Header(0), u"*"_s);
    EXPECT_EQ(CurrentRow(), 0);
    FGrid.View()->setCurrentIndex(Model()->index(0, 1));
    QWidget* editor = TypeIntoCurrentCell(u"first"_s);
    ASSERT_NE(editor, FGrid.View());
    // This is the Enter key of the number pad, which has a key code of its own and has to commit
    // like Return.
    Commit(editor, Qt::Key_Enter);
    EXPECT_EQ(FQuery.State(), dsBrowse);
    EXPECT_EQ(Value(u"select name from t"_s), u"first"_s);
    EXPECT_EQ(Model()->rowCount(), 1);
    EXPECT_EQ(Cell(0, 1), u"first"_s);
    EXPECT_EQ(Header(0), u"\u25B6"_s);

    // A read-only grid takes no Insert key.
    FGrid.SetReadOnly(true);
    // The key is ignored: the dataset stays in browse state and no row appears.
    Key(Qt::Key_Insert);
    EXPECT_EQ(FQuery.State(), dsBrowse);
}

TEST_F(DBGridInsertTest, NewRecordPicture)
{
    StartInsert(u"create table t(id integer primary key, name text, amount integer)"_s,
                u"insert into t values(?1, 'name ' || ?1, ?1 * 10)"_s, 6, 3);
    // Fills the id so that the picture shows a value beside the cell being typed in.
    FQuery.FieldByName(u"id"_s)->SetAsInteger(10);
    QApplication::processEvents();
    FGrid.View()->setCurrentIndex(Model()->index(2, 1));
    // The editor is left open on purpose, since the picture is to show typing in a new row.
    // Nothing is posted.
    QWidget* editor = TypeIntoCurrentCell(u"typing a new"_s);
    ASSERT_NE(editor, FGrid.View());
    QApplication::processEvents();
    EXPECT_TRUE(FGrid.grab().save(ZelTest::ScreenshotPath(u"DBGridNewRecord"_s)));
}

TEST_F(DBGridTest, SmallTablePicture)
{
    FDb.Execute(u"create table t(id integer primary key, name text, amount integer, picture blob, note text)"_s);
    FDb.Execute(u"insert into t values(1, 'Anna', 120, %1, 'first row')"_s.arg(Hex(PngBytes(40, 14))));
    // Collects the odd cells in one row: a null, a word in an integer column and a BLOB that is no
    // picture.
    FDb.Execute(u"insert into t values(2, null, 'lots', x'00010203', 'odd amount')"_s);
    FDb.Execute(u"insert into t values(3, 'Bernd', 42, null, 'see www.example.org')"_s);
    FDb.Execute(u"insert into t values(4, 'Clara', 7, %1, 'a second picture')"_s.arg(Hex(PngBytes(30, 14))));
    FGrid.SetShowFilter(true);
    FGrid.SetShowHyperlinks(true);
    OpenGrid(u"select * from t"_s);
    // Setting the text is not typing, so the grid is told explicitly to read its filter edits.
    FGrid.FilterEdit(4)->setText(u"<>x"_s);
    FGrid.FilterChanged();
    FQuery.SetRecNo(3);
    FGrid.SetSelectedField(Field(u"amount"));
    FGrid.View()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(FGrid.FilterBoxLabel()->text(), u"(note <> 'x')"_s);
    // No note equals x, so all four rows pass the filter and the picture shows a full table with
    // an active filter.
    EXPECT_EQ(FGrid.DataController()->rowCount(), 4);
    EXPECT_TRUE(FGrid.grab().save(ZelTest::ScreenshotPath(u"DBGrid"_s)));
}

TEST_F(DBGridTest, AutoHeightPicture)
{
    FDb.Execute(u"create table t(id integer primary key, name text, note text)"_s);
    FDb.Execute(u"insert into t values(1, 'Anna', 'line one\nline two\nline three\nline four\nline five')"_s);
    FDb.Execute(u"insert into t values(2, 'Bernd', 'single line')"_s);
    FDb.Execute(u"insert into t values(3, 'Clara', 'two\nlines')"_s);
    // Set before the grid opens, so the rows get their heights in the first layout.
    FGrid.SetMaxCellLines(3);
    FGrid.SetCellAutoHeight(true);
    OpenGrid(u"select * from t"_s);
    FGrid.View()->setFocus();
    QApplication::processEvents();
    // The five lines are capped at three, which is still more than the two lines of row 2 and the
    // single line of row 1.
    EXPECT_GT(FGrid.View()->rowHeight(0), FGrid.View()->rowHeight(2));
    EXPECT_GT(FGrid.View()->rowHeight(2), FGrid.View()->rowHeight(1));
    EXPECT_TRUE(FGrid.grab().save(ZelTest::ScreenshotPath(u"DBGridAutoHeight"_s)));
}

namespace {

// Puts a grid over an empty target table whose columns each serve a paste test: a check on c that
// can fail, a default on d that shows whether a column was left out, and a date. The grid is
// attached without being shown, as pasting works on the dataset.
class GridPasteTest : public DBGridTest
{
protected:
    void SetUp() override
    {
        DBGridTest::SetUp();
        FDb.Execute(u"create table dst(id integer primary key, b text, c integer check (c < 10), d text default 'dflt', "
                    "born date)"_s);
        FQuery.SetSQLText(u"select * from dst"_s);
        FQuery.Open();
        FGrid.SetDataSource(&FSource);
    }
    void SetClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }
};

} // namespace

TEST_F(GridPasteTest, FieldsArePairedByNameAndUnpairedColumnsKeepTheirDefaults)
{
    // Names are matched without regard to case, so B goes to b. Column a has no partner and is
    // left out, while id and d are not in the text and are filled by the table: the key is
    // assigned and d gets its default.
    SetClipboardText(u"a,B,c\r\nx,hello,3\r\ny,world,4\r\n"_s);
    FGrid.PasteData();
    EXPECT_EQ(Value(u"select group_concat(b || ':' || c || ':' || d, ' ') from dst"_s), u"hello:3:dflt world:4:dflt"_s);
    EXPECT_EQ(FQuery.RecordCount(), 2);
    // Has to be off again after the paste, or later inserts through this query would be written
    // differently.
    EXPECT_FALSE(FQuery.InsertNulls());

    SetClipboardText(u"zz,yy\r\n1,2\r\n"_s);   // no name matches: nothing happens
    FGrid.PasteData();
    EXPECT_EQ(Value(u"select count(*) from dst"_s), u"2"_s);
    // A paste that pairs no field must not leave a transaction open behind it.
    EXPECT_FALSE(FDb.InTransaction());
}

TEST_F(GridPasteTest, AFailingRowUndoesThePasteInsideTheCallersTransaction)
{
    // A second table written by the caller in the same transaction shows how far the undoing
    // reaches.
    FDb.Execute(u"create table log(x)"_s);
    FDb.Execute(u"begin"_s);
    FDb.Execute(u"insert into log values(1)"_s);
    // Two good rows come before the one that breaks c < 10, so there is something to undo.
    SetClipboardText(u"b,c\r\nr1,1\r\nr2,2\r\nr3,99\r\n"_s);
    EXPECT_NE(ZelTest::RaisedMessage([&] { FGrid.PasteData(); }), u"(nothing raised)"_s);
    // Only the paste is taken back. The caller's transaction is still open and its own row is
    // still there, and it is the caller who decides what becomes of them.
    EXPECT_TRUE(FDb.InTransaction());
    EXPECT_EQ(Value(u"select count(*) from dst"_s), u"0"_s);
    EXPECT_EQ(Value(u"select count(*) from log"_s), u"1"_s);
    FDb.Execute(u"commit"_s);

    // without a transaction of the caller's the whole transaction goes
    EXPECT_NE(ZelTest::RaisedMessage([&] { FGrid.PasteData(); }), u"(nothing raised)"_s);
    EXPECT_FALSE(FDb.InTransaction());
    EXPECT_EQ(Value(u"select count(*) from dst"_s), u"0"_s);
    EXPECT_EQ(FQuery.State(), dsBrowse);
    EXPECT_EQ(FQuery.RecordCount(), 0);   // read again after the rollback
}

TEST_F(GridPasteTest, MappedFieldsComeFromTheHandlerAndAnEmptiedListCancels)
{
    SetClipboardText(u"first,second\r\nv1,5\r\n"_s);
    QString prompt;
    // The two lists are read in pairs: first goes to d and second to c. As b is in neither pair it
    // stays null.
    FGrid.OnMapFields = [&](QObject*, TDataSet*, TDataSet*, QStringList& from, QStringList& to, const QString& p) {
        prompt = p;
        from = {u"first"_s, u"second"_s};
        to = {u"d"_s, u"c"_s};
    };
    // The second argument asks for the mapping step, which calls the handler before anything is
    // inserted.
    FGrid.PasteData({}, true);
    EXPECT_EQ(prompt, u"Please review the field mapping for the Paste operation:"_s);
    EXPECT_EQ(Value(u"select ifnull(b, 'NULL') || ':' || c || ':' || d from dst"_s), u"NULL:5:v1"_s);
    FGrid.OnMapFields = [&](QObject*, TDataSet*, TDataSet*, QStringList& from, QStringList& to, const QString&) {
        from.clear();
        to.clear();
    };
    // With both lists emptied the paste ends without an error and without a row, so the one from
    // before remains alone.
    FGrid.PasteData({}, true);
    EXPECT_EQ(Value(u"select count(*) from dst"_s), u"1"_s);
}

TEST_F(GridPasteTest, CopiedRowsPasteIntoAnotherGrid)
{
    Fill(u"create table src(id integer primary key, b text, c integer)"_s, u"insert into src values(?1, 'n' || ?1, ?1)"_s, 4);
    // A query, a source and a grid of its own, so that the copy comes from another grid than the
    // one pasted into. The grid is declared last and therefore destroyed before its source and
    // query.
    TDLQuery query;
    query.SetDatabase(&FDb);
    query.SetSQLText(u"select b, c from src"_s);
    query.Open();
    TDataSource source;
    source.SetDataSet(&query);
    TZelDBGrid grid;
    grid.SetDataSource(&source);
    // Rows 1 and 3 counted from zero are the ids 2 and 4, so n2 and n4 are copied and n1 is not.
    grid.SelectRow(1, false);
    grid.SelectRow(3, true);
    grid.CopySelection();
    QByteArray json;
    // Copying also puts the records on the clipboard in a format of its own with the field names,
    // by which the paste pairs b and c.
    ASSERT_TRUE(GetClipboardBytes(u"JSON DATASET"_s, json));
    EXPECT_TRUE(json.contains("n2"));
    EXPECT_FALSE(json.contains("n1"));
    FGrid.PasteData();
    EXPECT_EQ(Value(u"select group_concat(b || c) from dst"_s), u"n22,n44"_s);

    grid.ClearSelection();   // none selected: every row
    grid.CopySelection();
    ASSERT_TRUE(GetClipboardBytes(u"JSON DATASET"_s, json));
    EXPECT_TRUE(json.contains("n1") && json.contains("n3"));
}

TEST_F(GridPasteTest, AnUnreadableDateRaisesAndAReadableOneIsStored)
{
    SetClipboardText(u"b,born\r\nok,2024-01-31\r\n"_s);
    FGrid.PasteData();
    // Only the day is compared, since the stored text may carry a time after it.
    EXPECT_EQ(Value(u"select born from dst"_s).left(10), u"2024-01-31"_s);
    SetClipboardText(u"b,born\r\nbad,not a date\r\n"_s);
    EXPECT_NE(ZelTest::RaisedMessage([&] { FGrid.PasteData(); }), u"(nothing raised)"_s);
    // The row with the unreadable date was not stored with an empty date either; only the earlier
    // one is there.
    EXPECT_EQ(Value(u"select count(*) from dst"_s), u"1"_s);
}

TEST_F(GridPasteTest, ClipboardDataThatDoesNotParseRaisesTheReadersError)
{
    QMimeData* data = new QMimeData;
    // The array is never closed, so the reader has to fail before a single record is known.
    data->setData(u"JSON DATASET"_s, "[1, 2");
    // The clipboard takes over the data object and deletes it, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_NE(ZelTest::RaisedMessage([&] { FGrid.PasteData(); }), u"(nothing raised)"_s);
    // The error came from reading the clipboard, and no transaction may be left open by it.
    EXPECT_FALSE(FDb.InTransaction());
}

