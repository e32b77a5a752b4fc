// The data search dialog: the fields row with the chooser, its history,
// and the data search driving it over a real grid.
#include "Zel.DataSearchDialog.h"

#include "Zel.Button.h"
#include "Zel.CheckBox.h"
#include "Zel.ComboBox.h"
#include "Zel.DBGrid.h"
#include "Zel.DataSearch.h"
#include "Zel.DataSet.h"
#include "Zel.ListBox.h"
#include "Zel.ObjectEditor.Vcl.SelectFields.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The typed text, the selected list and the history are preset to different values, so the checks
// can tell which one the chooser starts from and which one ends up in the fields box.
TEST(DataSearchDialog, TheChooserFillsTheFieldsBoxConfirmedOrNot)
{
    const ZelTest::TMainFormScope mainForm;
    TfrmDataSearchDialog dialog;
    dialog.AvailableFields() = {u"id"_s, u"name"_s, u"my field"_s};
    dialog.DisplayNames() = {u"Id"_s, u"Name"_s, u"My field"_s};
    dialog.SelectedFields() = {u"name"_s};
    dialog.SetFieldsText(u"typed, meanwhile"_s);
    dialog.SetSearchText(u"Smith"_s);
    dialog.SetFieldsTextHistory(u"name\r\n[my field]"_s);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.windowTitle(), u"Search Text"_s);
    // Stays false when no check box carries this text, so the test also fails if the box is
    // missing altogether.
    bool hidden = false;
    for (const TZelCheckBox* box : dialog.findChildren<TZelCheckBox*>())
        if (box->text() == u"Selected text only"_s)
            hidden = !box->isVisibleTo(&dialog);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(dialog.SelectFieldsButton()->width(), dialog.SelectFieldsButton()->height());
    // Both boxes are mapped to dialog coordinates, so their left edges compare even if they have
    // different parents.
    EXPECT_EQ(dialog.SearchTextComboBox()->mapTo(&dialog, QPoint(0, 0)).x(),
              dialog.FieldsComboBox()->mapTo(&dialog, QPoint(0, 0)).x());
    dialog.grab().save(ZelTest::ScreenshotPath(u"DataSearchDialog"_s));

    QString caption;
    // The hook is set before the click because the chooser runs modally: the code after the click
    // continues only once the hook has closed it.
    ZelTest::WhenShown<TfrmSelectFields>([&](TfrmSelectFields* d) {
        caption = d->windowTitle();
        EXPECT_EQ(d->SelectedList()->item(0)->text(), u"Name"_s);   // the preset list, not the typed text
        d->CancelButton()->click();
    });
    dialog.SelectFieldsClick();
    EXPECT_EQ(caption, u"Select fields"_s);
    // Cancelling still rewrites the box from the selected list, so the typed text gives way to
    // "[name]".
    EXPECT_EQ(dialog.FieldsText(), u"[name]"_s);
    ZelTest::WhenShown<TfrmSelectFields>([](TfrmSelectFields* d) {
        d->AddAllButton()->click();
        d->OKButton()->click();
    });
    dialog.SelectFieldsClick();
    // Adding all keeps the field already chosen in front and appends the others in their available
    // order: name, then id and my field. The box shows field names in brackets, not display names.
    EXPECT_EQ(dialog.FieldsText(), u"[name], [id], [my field]"_s);
    EXPECT_EQ(dialog.SelectedFields(), (QStringList {u"name"_s, u"id"_s, u"my field"_s}));
}

// The typed "name" matches the stored "NAME" when letter case is ignored. The old entry goes and
// the new spelling moves to the front, so a, NAME, b becomes name, a, b.
TEST(DataSearchDialog, FieldsHistoryMergesLetterCaseVariantsOnOk)
{
    const ZelTest::TMainFormScope mainForm;
    TfrmDataSearchDialog dialog;
    dialog.SetFieldsTextHistory(u"a\r\nNAME\r\nb"_s);
    ZelTest::WhenShown<TfrmDataSearchDialog>([](TfrmDataSearchDialog* d) {
        d->SetSearchText(u"x"_s);
        d->SetFieldsText(u"name"_s);
        d->OKButton()->click();
    });
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_EQ(dialog.FieldsTextHistory(), u"name\r\na\r\nb"_s);
}

TEST(DataSearchDialog, TheDataSearchFocusesTheMatchInTheGrid)
{
    const ZelTest::TMainFormScope mainForm;
    QTemporaryDir dir;
    TSQLite3Driver driver;
    TDLSQLiteDatabase db;
    ZelTest::CreateTestDatabase(driver, db, dir.path() + u"/grid.db"_s);
    // SQLite numbers the rows 1 to 4 in insertion order, so an id identifies a row below: Rome is
    // in rows 2 and 4.
    db.Execute(u"create table customer(id integer primary key, name text, city text)"_s);
    for (const auto* row : {u"Ann|Oslo", u"Bob|Rome", u"Cid|Lima", u"Dan|Rome"}) {
        const QStringList parts = QString::fromUtf16(row).split(u'|');
        db.Execute(u"insert into customer(name, city) values (?, ?)"_s, QVariantList {parts[0], parts[1]});
    }
    TDLQuery query;
    query.SetDatabase(&db);
    query.SetSQLText(u"select * from customer order by id"_s);
    query.Open();
    TDataSource source;
    source.SetDataSet(&query);
    TZelDBGrid grid;
    grid.resize(500, 300);
    grid.SetDataSource(&source);
    grid.show();
    QApplication::processEvents();

    TDataSearch search;
    ZelTest::WhenShown<TfrmDataSearchDialog>([](TfrmDataSearchDialog* d) {
        // Nothing has been found yet, so the search is not offered from the cursor.
        EXPECT_FALSE(d->SearchFromCursor());
        EXPECT_EQ(d->AvailableFields(), (QStringList {u"id"_s, u"name"_s, u"city"_s}));
        d->SetSearchText(u"rome"_s);
        d->OKButton()->click();
    });
    // "rome" finds "Rome" whatever the letter case. The first match is Bob's row, id 2, and the
    // grid's selected column moves to city with it.
    search.ShowSearchDialog(&query, &grid, grid.SelectedField());
    EXPECT_EQ(query.FieldByName(u"id"_s)->AsInteger(), 2);
    EXPECT_EQ(grid.SelectedField(), query.FieldByName(u"city"_s));
    // Continues after the match without a dialog: row 3 holds Lima and is passed over, so the
    // cursor lands on id 4.
    search.SearchNext(&query, &grid, grid.SelectedField());
    EXPECT_EQ(query.FieldByName(u"id"_s)->AsInteger(), 4);
    EXPECT_EQ(search.SearchOptions.gsSearchTextHistory, u"rome"_s);
    ZelTest::WhenShown<TfrmDataSearchDialog>([](TfrmDataSearchDialog* d) {
        EXPECT_TRUE(d->SearchFromCursor());   // same grid, dataset and column as the last match
        d->CancelButton()->click();
    });
    search.ShowSearchDialog(&query, &grid, grid.SelectedField());
}
