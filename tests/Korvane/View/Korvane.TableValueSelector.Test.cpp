// The foreign-key value selector over parent tables in a real database
// file, driven from a timer.
#include "Korvane.TableValueSelector.h"

#include "Korvane.CellEditors.TestSupport.h"
#include "Zel.DBGrid.h"

#include <QtWidgets/QApplication>

using namespace Qt::StringLiterals;

namespace {

// Opens the modal selector on a parent table and checks which key it hands back. Select registers
// a callback for the moment the form appears, then makes the blocking call; the callback notes
// caption, statement and starting row, may move the query, and presses OK. The value goes in as
// the present key and comes out changed only when the call returns true. The tests cover an
// unchanged row, Cancel, an empty parent, quoted names, sorting and a failed open.
class TableValueSelectorTest : public CellEditorFixture
{
protected:
    // Runs the selector; Choose moves the query before OK (none: OK at once).
    bool Select(const QString& table, const QString& column, QVariant& value,
                std::function<void(TfrmTableValueSelector*)> choose = {})
    {
        WhenShown<TfrmTableValueSelector>([this, choose](TfrmTableValueSelector* form) {
            FCaption = form->windowTitle();
            FStatement = form->Query()->SQLText();
            // Read before choose runs, so FLocated is the row the selector placed itself on and
            // not the one picked afterwards.
            FLocated = form->CurrentValue();
            if (choose)
                choose(form);
            PressButton(form, u"OKButton"_s);
        });
        return TfrmTableValueSelector::SelectTableValue(&FDb, table, column, value);
    }
    QString FCaption, FStatement;
    QVariant FLocated;
};

} // namespace

TEST_F(TableValueSelectorTest, OkHandsBackAnotherRowsKeyOnly)
{
    FDb.Execute(u"create table parent(id integer primary key, name text);"
                u"insert into parent values (1, 'one'), (2, 'two'), (3, 'three')"_s);
    QVariant value = 2;
    EXPECT_FALSE(Select(u"parent"_s, u"id"_s, value));   // the row it was placed on
    EXPECT_EQ(FLocated, QVariant(2));
    EXPECT_EQ(value, QVariant(2));
    // Starting from 2, Last moves to the row with key 3. That differs from the value passed in, so
    // the call returns true and value becomes 3.
    EXPECT_TRUE(Select(u"parent"_s, u"id"_s, value, [](TfrmTableValueSelector* form) { form->Query()->Last(); }));
    EXPECT_EQ(value.toInt(), 3);
    EXPECT_EQ(FCaption, u"Select foreign key  parent.id"_s);
    EXPECT_EQ(FStatement, u"select * from [parent]"_s);

    // Cancel writes nothing, whatever the row.
    WhenShown<TfrmTableValueSelector>([](TfrmTableValueSelector* form) {
        form->Query()->First();
        PressButton(form, u"CancelButton"_s);
    });
    // First had moved to key 1, yet value keeps the 3 from the call before.
    EXPECT_FALSE(TfrmTableValueSelector::SelectTableValue(&FDb, u"parent"_s, u"id"_s, value));
    EXPECT_EQ(value.toInt(), 3);
}

TEST_F(TableValueSelectorTest, AnEmptyParentGivesNull)
{
    FDb.Execute(u"create table parent(id integer primary key)"_s);
    QVariant value = 5;
    // With no row to stand on, OK gives NULL. Going from 5 to NULL is a change and returns true;
    // the second call starts from NULL and so returns false.
    EXPECT_TRUE(Select(u"parent"_s, u"id"_s, value));
    EXPECT_TRUE(value.isNull());
    EXPECT_FALSE(Select(u"parent"_s, u"id"_s, value));   // NULL already
}

TEST_F(TableValueSelectorTest, NamesAreQuotedInTheStatementAndWhereNeededInTheCaption)
{
    FDb.Execute(u"create table \"order\"(no integer primary key); insert into \"order\" values (1);"
                u"create table [my parent]([the key] integer primary key); insert into [my parent] values (4), (5)"_s);
    QVariant value = 1;
    Select(u"order"_s, u"no"_s, value);
    // The statement puts brackets round the name, which it needs because order is an SQL keyword.
    // The caption shows the same name bare.
    EXPECT_EQ(FStatement, u"select * from [order]"_s);
    EXPECT_EQ(FCaption, u"Select foreign key  order.no"_s);
    value = 5;
    // The table arrives already qualified and bracketed, and the schema must stay a separate part
    // in the statement.
    Select(u"[main].[my parent]"_s, u"the key"_s, value);
    EXPECT_EQ(FStatement, u"select * from [main].[my parent]"_s);
    EXPECT_EQ(FCaption, u"Select foreign key  [my parent].[the key]"_s);   // "main" left out
    EXPECT_EQ(FLocated, QVariant(5));
    FDb.Execute(u"create table [a.b](id integer primary key); insert into [a.b] values (9)"_s);
    value = 9;
    Select(u"[main].[a.b]"_s, u"id"_s, value);
    EXPECT_EQ(FStatement, u"select * from [main].[a.b]"_s);   // a dot inside a name stays in it
    EXPECT_EQ(FLocated, QVariant(9));
}

TEST_F(TableValueSelectorTest, ResortingKeepsTheChosenRow)
{
    FDb.Execute(u"create table parent(id integer primary key, name text);"
                u"insert into parent values (1, 'c'), (2, 'a'), (3, 'b')"_s);
    QVariant value = 3;
    QVariant afterSort;
    QString firstName;
    Select(u"parent"_s, u"id"_s, value, [&](TfrmTableValueSelector* form) {
        // Column 1 is name, counting from 0. Sorted by it the keys run 2, 3, 1, so key 3 moves
        // from last place to the middle and must still be the current row.
        form->Grid()->SortByColumn(1, false);   // by name, as a header click does
        afterSort = form->CurrentValue();
        form->Query()->First();
        firstName = form->Query()->FieldByName(u"name"_s)->AsString();
        // First has moved the cursor to key 2; this returns it to the chosen row before the
        // screenshot and OK.
        form->Query()->Locate(u"id"_s, 3, {});
        form->resize(520, 320);
        ASSERT_TRUE(form->grab().save(ZelTest::ScreenshotPath(u"TableValueSelector"_s)));
    });
    EXPECT_EQ(afterSort, QVariant(3));
    EXPECT_EQ(firstName, u"a"_s);
}

TEST_F(TableValueSelectorTest, AnOpenErrorReachesTheCallerWithTheCursorBack)
{
    QVariant value = 1;
    const QString error = ErrorOf([&] { TfrmTableValueSelector::SelectTableValue(&FDb, u"missing"_s, u"id"_s, value); });
    EXPECT_TRUE(error.contains(u"no such table"_s)) << error.toStdString();
    // The error leaves the selector while it is opening the query, so a wait cursor set for that
    // must have been removed on the way out.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(value, QVariant(1));
}
