// The connection-string editor and the ODBC data source chooser, driven
// over the test program's own data sources, drivers and file DSNs.
#include "Zel.ADO.ConnectionEditor.h"

#include "Zel.ADO.Odbc.h"
#include "Zel.ADO.OdbcDataSource.h"
#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.RadioButton.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Odbc.h"
#include "Zel.Test.Support.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Gives each test the sandbox's file DSNs and a main form for its dialogs. The tests compare
// against the two files orders.dsn and stock.dsn, so a further file in that folder would change
// the expected lists.
class ConnectionEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZelTest::TOdbcSandbox& sandbox = ZelTest::OdbcSandbox();
        FOrders = sandbox.AddFileDsn(u"orders.dsn"_s, sandbox.Path(u"orders.db"_s));
        sandbox.AddFileDsn(u"stock.dsn"_s, sandbox.Path(u"stock.db"_s));
        // SetUp runs before every test, but the named data sources are entered just once per run
        // of the program.
        if (!FListed) {
            sandbox.AddSQLiteDsn(u"Warehouse"_s, sandbox.Path(u"warehouse.db"_s));
            sandbox.AddSQLiteDsn(u"Sales archive"_s, sandbox.Path(u"sales.db"_s));
            FListed = true;
        }
        FFolder = sandbox.DsnFolder();
    }
    // Runs EditConnectionString on Text; Action drives the shown dialog.
    static bool RunEditor(QString& Text, std::function<void(TfrmConnEdit*)> Action)
    {
        // Has to be arranged before the call below, which does not return until the dialog has
        // been closed.
        ZelTest::WhenShown<TfrmConnEdit>(std::move(Action));
        return EditConnectionString(Text);
    }

    // Static, because the test framework makes a new fixture object for every test and the flag
    // must outlive them.
    static inline bool FListed = false;
    const ZelTest::TMainFormScope FMainForm;
    QString FOrders;
    QString FFolder;
};

// Each case loads a string, looks at which half of the dialog took it, and reads the answer back.
// Where Change is null the answer must equal the string that was loaded.
TEST_F(ConnectionEditorTest, FileDsnsComeBackAsTheyWentOrWithTheFolderInFront)
{
    const struct Case
    {
        const char* Name;
        QString Start;
        std::function<void(TfrmConnEdit*)> Change;
        QString Shown;      // the combo box's or the edit's text after loading
        QString Expected;   // the answer after OK
    } cases[] = {
        {"a file of the folder shows its bare name", u"FILEDSN="_s + FFolder + u"/orders.dsn"_s, nullptr,
         u"orders.dsn"_s, u"FILEDSN="_s + FFolder + u"/orders.dsn"_s},
        {"a file elsewhere shows its path", u"FILEDSN=/elsewhere/x.dsn"_s, nullptr, u"/elsewhere/x.dsn"_s,
         u"FILEDSN=/elsewhere/x.dsn"_s},
        {"other letter case is a connection string", u"filedsn=orders.dsn"_s, nullptr, u"filedsn=orders.dsn"_s,
         u"filedsn=orders.dsn"_s},
        {"a bare name typed gets the folder", u"DSN=Warehouse;"_s,
         [](TfrmConnEdit* f) {
             // The switch to file DSNs comes first, since the combo box is disabled while a
             // connection string is in use.
             f->UseFileDsnRadioButton()->click();
             f->FileDsnComboBox()->setEditText(u"stock.dsn"_s);
         },
         u"DSN=Warehouse;"_s, u"FILEDSN="_s + FFolder + u"/stock.dsn"_s},
        {"no file chosen is an empty string", u"DSN=Warehouse;"_s,
         [](TfrmConnEdit* f) { f->UseFileDsnRadioButton()->click(); }, u"DSN=Warehouse;"_s, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TfrmConnEdit form;
        form.Load(c.Start);
        // The radio button tells which half is active, and the checks below require that half to
        // be enabled and the other to be disabled.
        const bool file = form.UseFileDsnRadioButton()->isChecked();
        EXPECT_EQ(file ? form.FileDsnComboBox()->currentText() : form.ConnectionStringEdit()->text(), c.Shown);
        EXPECT_EQ(form.FileDsnComboBox()->isEnabled(), file);
        EXPECT_EQ(form.BrowseButton()->isEnabled(), file);
        EXPECT_EQ(form.ConnectionStringEdit()->isEnabled(), !file);
        EXPECT_EQ(form.BuildButton()->isEnabled(), !file);
        if (c.Change)
            c.Change(&form);
        EXPECT_EQ(form.Answer(), c.Expected);
    }
}

// The result tells whether the string was changed, not merely whether OK was pressed: OK on an
// untouched dialog answers false, just as Cancel does.
TEST_F(ConnectionEditorTest, OkAnswersTheChangeAndCancelKeepsTheString)
{
    QString text = u"DSN=Warehouse;"_s;
    EXPECT_FALSE(RunEditor(text, [](TfrmConnEdit* f) {
        f->ConnectionStringEdit()->setText(u"DSN=other;"_s);
        f->CancelButton()->click();
    }));
    EXPECT_EQ(text, u"DSN=Warehouse;"_s);
    EXPECT_TRUE(RunEditor(text, [](TfrmConnEdit* f) {
        f->UseFileDsnRadioButton()->click();
        f->OKButton()->click();
    }));
    EXPECT_EQ(text, QString());   // an empty file choice empties the string
    // The case before has emptied the text, so it is set again to have something that can stay
    // unchanged.
    text = u"DSN=Warehouse;"_s;
    EXPECT_FALSE(RunEditor(text, [](TfrmConnEdit* f) { f->OKButton()->click(); }));
}

TEST_F(ConnectionEditorTest, ComboListsTheFolderAndBrowsePicksAnyFile)
{
    TfrmConnEdit form;
    EXPECT_EQ(form.FileDsnComboBox()->Items(), (QStringList{u"orders.dsn"_s, u"stock.dsn"_s}));
    QStringList listed;
    // The function returns the number of files and fills the list, and the combo box must show the
    // same names in the same order.
    EXPECT_EQ(ListDataLinkFiles(listed), 2);
    EXPECT_EQ(listed, form.FileDsnComboBox()->Items());
    EXPECT_EQ(DataLinkFolder(), FFolder);
    const QString other = ZelTest::OdbcSandbox().Path(u"elsewhere.dsn"_s);
    ZelTest::WriteFile(other, "[ODBC]\nDRIVER=SQLite3\n");
    form.Load(u"FILEDSN="_s + FOrders);
    // Stands in for the user in the file dialog: it goes to the folder, types the name and
    // accepts.
    ZelTest::WhenShown<QFileDialog>([other](QFileDialog* d) {
        d->setDirectory(QFileInfo(other).path());
        d->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(QFileInfo(other).fileName());
        // QFileDialog makes accept protected, while it is public in QDialog; the cast reaches the
        // same virtual function.
        static_cast<QDialog*>(d)->accept();
    });
    form.BrowseButton()->click();
    EXPECT_EQ(form.Answer(), u"FILEDSN="_s + other);
    // Puts a file of the folder back in place of the browsed one before the picture is taken.
    form.Load(u"FILEDSN="_s + FOrders);
    form.show();
    QApplication::processEvents();
    form.grab().save(ZelTest::ScreenshotPath(u"ConnectionEditor"_s));
}

// Reads a connection string into the chooser's lists and grid and puts it together again. The
// cases check that nothing is lost on the way and that the result has one fixed form.
TEST_F(ConnectionEditorTest, ChooserBuildsTheStringFromSourceDriverAndAttributes)
{
    TfrmOdbcDataSource form;
    QStringList sources, drivers;
    for (int i = 0; i < form.DataSourceList()->count(); ++i)
        sources.append(form.DataSourceList()->item(i)->text());
    for (int i = 0; i < form.DriverList()->count(); ++i)
        drivers.append(form.DriverList()->item(i)->text());
    // Only the presence of the two sources is checked, whereas the drivers must match completely
    // and in order.
    EXPECT_TRUE(sources.contains(u"Warehouse"_s) && sources.contains(u"Sales archive"_s)) << sources.join(u", "_s).toStdString();
    EXPECT_EQ(drivers, (QStringList{u"SQLite3"_s, u"PostgreSQL Unicode"_s}));
    // The answer ends with a semicolon even if the start did not, and Driver is written as DRIVER.
    // Within braces a semicolon does not end the value, so {a;b} stays whole, and a doubled brace
    // stands for a single one, so {x}}y} also comes back unchanged.
    const struct
    {
        QString Start, Expected;
    } cases[] = {
        {u"DSN=Warehouse;UID=me;PWD=secret"_s, u"DSN=Warehouse;UID=me;PWD=secret;"_s},
        {u"DRIVER={PostgreSQL Unicode};Servername=/tmp/x;PWD={a;b}"_s,
         u"DRIVER={PostgreSQL Unicode};Servername=/tmp/x;PWD={a;b};"_s},
        {u"Driver={SQLite3};Database=/tmp/a b.db;Note={x}}y}"_s, u"DRIVER={SQLite3};Database=/tmp/a b.db;Note={x}}y};"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Start.toStdString());
        TfrmOdbcDataSource chooser;
        chooser.Fill(c.Start);
        EXPECT_EQ(chooser.Answer(), c.Expected);
    }
    // Switching to a driver and adding an attribute in the grid's empty row.
    form.Fill(u"DSN=Warehouse;UID=me"_s);
    form.UseDriverRadioButton()->click();
    EXPECT_FALSE(form.DataSourceList()->isEnabled());
    // Row 0 is SQLite3, as the driver list checked above shows.
    form.DriverList()->setCurrentRow(0);
    QTableWidget* grid = form.AttributeGrid();
    // The last row is the empty one kept for new attributes; filling it must make the grid add
    // another.
    const int row = grid->rowCount() - 1;
    grid->setItem(row, 0, new QTableWidgetItem(u"Database"_s));
    grid->setItem(row, 1, new QTableWidgetItem(u"/data/x.db"_s));
    EXPECT_EQ(grid->rowCount(), row + 2);   // a new empty row for the next one
    // The driver has taken the place of the data source, while UID from the loaded string is kept
    // and the new attribute follows it.
    EXPECT_EQ(form.Answer(), u"DRIVER={SQLite3};UID=me;Database=/data/x.db;"_s);
    form.UseDataSourceRadioButton()->click();
    form.show();
    QApplication::processEvents();
    form.grab().save(ZelTest::ScreenshotPath(u"OdbcDataSource"_s));
}

// Runs the same choice twice, once confirmed and once cancelled. Only OK may carry the chooser's
// string into the edit; after Cancel the loaded one must still be there.
TEST_F(ConnectionEditorTest, BuildPutsTheChoosersAnswerIntoTheEdit)
{
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        TfrmConnEdit form;
        form.Load(u"DSN=Warehouse;"_s);
        // Set up before the click on the build button, because that click opens the chooser and
        // the action has to be waiting for it.
        ZelTest::WhenShown<TfrmOdbcDataSource>([ok](TfrmOdbcDataSource* chooser) {
            // The entry is looked up by its exact text, so the test does not depend on its
            // position in the list.
            chooser->DataSourceList()->setCurrentItem(
                chooser->DataSourceList()->findItems(u"Sales archive"_s, Qt::MatchExactly).value(0));
            (ok ? chooser->OKButton() : chooser->CancelButton())->click();
        });
        form.BuildButton()->click();
        EXPECT_EQ(form.Answer(), ok ? u"DSN=Sales archive;"_s : u"DSN=Warehouse;"_s);
    }
}

} // namespace
