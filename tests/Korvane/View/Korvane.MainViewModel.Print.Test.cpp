// The main window's print questions answered by the widget side, end to end
// over a private print server: the printer check, and a grid's data set
// printed through the "Print" dialog to the queue of the current printer;
// the editor page set-up over the stored record.
#include "Korvane.MainViewModel.Vcl.h"

#include "../../Zel/Printing/Zel.Printing.PrivateCups.h"
#include "Korvane.MainViewModel.h"
#include "Zel.Button.h"
#include "Zel.DBGrid.h"
#include "Zel.ImageComboBox.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.Printing.FastReports.h"
#include "Zel.Printing.PageSetup.Vcl.h"
#include "Zel.Printing.PrintDialog.Vcl.h"
#include "Zel.Printing.Report.Vcl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SynMemo.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Both tests call the process-wide hook table directly, after keeping a copy of it and installing
// the widget versions, and put the copy back at the end. This one builds a three-row SQLite table
// behind a query, a data source and a grid, then prints it. The dialog is answered by a handler
// registered beforehand, and the result is read back as text from the document that reached the
// queue. The page set-up test follows the same pattern with a record that the hook changes in
// place.
TEST(MainWindowPrint, AFocusedGridPrintsThroughThePrintDialogToTheCurrentPrintersQueue)
{
    ZelTest::TPrivateCups cups;
    if (!cups.Error.isEmpty())
        GTEST_SKIP() << cups.Error.toStdString();
    QWidget mainForm;
    UxGuide()->SetMainForm(&mainForm);
    // A copy by value, taken before the install. The reference hooks below names the live table,
    // so it would not keep the earlier entries.
    const TMainViewModelHooks saved = MainViewModelHooks();
    InstallMainViewModelHooks();
    TMainViewModelHooks& hooks = MainViewModelHooks();
    // Asked before AddQueue and again after it: a hook that remembered its first answer would pass
    // here and fail the second check.
    EXPECT_FALSE(hooks.PrintersAvailable()) << "a server without queues";
    ASSERT_TRUE(cups.AddQueue(u"Office"_s, u"OfficeDuplex.ppd"_s, u"Room 12"_s)) << cups.Error.toStdString();
    EXPECT_TRUE(hooks.PrintersAvailable()) << "a queue added later counts at once";
    frxPrinters().Refresh();
    ApplicationPrinter().setPrinterName(u"Office"_s);

    QTemporaryDir dir;
    TSQLite3Driver driver;
    TDLSQLiteDatabase db;
    ZelTest::CreateTestDatabase(driver, db, dir.filePath(u"print.db"_s));
    db.Execute(u"create table stock(id integer primary key, item text, amount real)"_s);
    db.Execute(u"insert into stock values (1, 'hammer', 12.5), (2, 'saw', 30), (3, 'drill', 99.75)"_s);
    TDLQuery query;
    query.SetDatabase(&db);
    query.SetSQLText(u"select * from stock"_s);
    query.Open();
    TDataSource source;
    source.SetDataSet(&query);
    TZelDBGrid grid;
    grid.SetDataSource(&source);
    grid.resize(600, 300);
    grid.show();
    QApplication::processEvents();
    QWidget* inner = grid.View();
    ASSERT_TRUE(hooks.ControlInGrid(&grid, inner));
    ASSERT_EQ(hooks.GridDataSet(&grid), &query);

    // The handler is registered before PrintGrid because the dialog comes up during that call. It
    // reads the printer name before pressing OK, and a dialog without the combo box leaves chosen
    // empty, which fails the comparison with Office.
    QString chosen;
    ZelTest::WhenShown<TfrxPrintDialog>([&](TfrxPrintDialog* d) {
        chosen = d->FPrintersComboBox ? d->FPrintersComboBox->currentText() : QString();
        d->FOKButton->click();
    });
    hooks.PrintGrid(&grid, &query, PrintTitle(&query), false, TDataSetPrintSettings{});
    EXPECT_EQ(chosen, u"Office"_s);
    // The job reaches the server some time after PrintGrid returns, and first() below needs a
    // non-empty list.
    ASSERT_TRUE(ZelTest::WaitFor([&] { return !cups.JobDocuments().isEmpty(); }, std::chrono::seconds(30)));
    QProcess text;
    text.start(u"pdftotext"_s, {cups.JobDocuments().first(), u"-"_s});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    // The word stock is neither a column nor a cell value, so finding it shows that the title was
    // printed too. The others cover a column heading, the first and last rows and a fractional
    // number.
    for (const QString& expected : {u"stock"_s, u"item"_s, u"hammer"_s, u"drill"_s, u"99.75"_s})
        EXPECT_TRUE(printed.contains(expected)) << expected.toStdString() << "\n" << printed.toStdString();

    MainViewModelHooks() = saved;
    // mainForm is a local, so the guide must let go of it before the test returns.
    UxGuide()->SetMainForm(nullptr);
}

// The page set-up of a focused code editor opens the editor's "Page Setup"
// over the stored record; anything that is not a code editor is left alone.
TEST(MainWindowPrint, ACodeEditorsPageSetupOpensTheEditorDialogOverTheRecord)
{
    QWidget mainForm;
    UxGuide()->SetMainForm(&mainForm);
    const TMainViewModelHooks saved = MainViewModelHooks();
    InstallMainViewModelHooks();
    TMainViewModelHooks& hooks = MainViewModelHooks();
    TZelSynMemo editor;
    TEditorPrintSettings record = ParseEditorPrintSettings(u"SE1;1;2;1.5;2;2;1;0;0;1;1"_s);
    QString shownLeft;
    OnPageSetupShown = [&](TPageSetupDlg* d) {
        shownLeft = d->FLeftEdit->text();
        d->FUnitsComboBox->setCurrentIndex(usMM);
        // In Qt, setCurrentIndex does not emit activated, which is kept for a choice by the user,
        // so the test emits it to make the dialog convert its margins.
        emit d->FUnitsComboBox->activated(usMM);
        d->FOKButton->click();
    };
    EXPECT_TRUE(hooks.PageSetupCodeEditor(&editor, record));
    EXPECT_EQ(shownLeft, u"2"_s) << "the stored centimetres";
    EXPECT_TRUE(record.IsSet);
    EXPECT_EQ(record.UnitSystem, usMM);
    // The left margin was shown as 2 centimetres; switching to millimetres makes it 2 x 10 = 20,
    // and OK writes that back to the record.
    EXPECT_DOUBLE_EQ(record.LeftMargin, 20);
    EXPECT_TRUE(record.LineNumbers);
    QObject other;
    EXPECT_FALSE(hooks.PageSetupCodeEditor(&other, record));
    // The callback holds a reference to the local shownLeft, so it is cleared before that variable
    // goes away.
    OnPageSetupShown = nullptr;
    MainViewModelHooks() = saved;
    UxGuide()->SetMainForm(nullptr);
}
