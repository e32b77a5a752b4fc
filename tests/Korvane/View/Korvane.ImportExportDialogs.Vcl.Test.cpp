// The import and export commands in the real main window over a real file:
// a command opens its dialog, the dialog is answered, and the file or the
// table is there, with the folders and files remembered.
#include "Korvane.MainViewFactory.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.ExportFileNameProp.h"
#include "Korvane.GridExportOptions.h"
#include "Korvane.ImportExportDialogs.h"
#include "Korvane.JsonExportOptions.h"
#include "Korvane.JsonImport.h"
#include "Korvane.MainView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SchemaTree.h"
#include "Korvane.Settings.h"
#include "Korvane.TextImport.h"
#include "Zel.Button.h"
#include "Zel.DBGrid.h"
#include "Zel.DBGrid.Export.h"
#include "Zel.Test.Digest.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.RadioButton.h"
#include "Zel.Memo.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.ObjectEditor.Base.h"
#include "Zel.ObjectEditor.Vcl.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QDropEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// SetUp saves these keys and TearDown puts them back, because the tests and the commands write
// through the shared store behind KeyValueSettings(). A key added here is covered by both loops
// without further change.
const QStringList kKeys{u"LastTextFileFolder"_s, u"LastTextFile"_s, u"LastJSONFileFolder"_s, u"LastJSONFile"_s,
                        u"JSONExportValues"_s, u"LastHTMLFileFolder"_s, u"LastHTMLFile"_s, u"HTMLExportContent"_s,
                        u"LastXMLFileFolder"_s, u"LastXMLFile"_s, u"XMLExportContent"_s, u"LastODSFileFolder"_s,
                        u"LastODSFile"_s, u"ODSExportIncludeBlobs"_s, u"LastSQLFileFolder"_s, u"LastSQLFile"_s};

// Gives a test its own temporary folder, a real database file and a shown main window with that
// database open. The tests register an answer for the coming dialog, trigger a command, then check
// the database, the files and the stored settings.
class ImportExportCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before the first assertion on purpose: googletest calls TearDown even when SetUp
        // fails, and TearDown reads FSaved[i] for every key, so the list has to be complete by
        // then.
        for (const QString& key : kKeys)
            FSaved << KeyValueSettings()->GetValues(key);
        ASSERT_TRUE(FDir.isValid());
        // The driver needs its SQLite library before the database below is opened through it.
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SettingsObject()->SetSingleInstance(false);
        KorvaneBaseSettings()->SetRememberOpenDatabases(false);
        // Both tables hold three rows, the count ShowInDataTab waits for. The people rows carry
        // what an export can get wrong: markup characters, quotes, a non-ASCII letter, a null
        // beside an empty string, a negative and a fractional number.
        FFile = ZelTest::CreateTestDatabaseFile(FDir.filePath(u"shop.db"_s), uR"(
create table customers(id integer primary key, name text not null, city text);
insert into customers(name, city) values ('Ann', 'Oslo'), ('Bob', 'Rome'), ('Cy', 'Lima');
create table people(id integer primary key, name text not null, note text, score real);
insert into people values (1, 'Ann & <Bo>', 'says "hi"', 2.5), (2, 'Zoë', null, -7), (3, 'Cy', '', 0.125);
)"_s);
        TViewModel* vm = nullptr;
        QObject* view = nullptr;
        // The factory hands back base pointers. The view model is cast by the class just asked
        // for, while the view is checked with qobject_cast, so a view of another type becomes null
        // and stops at the assertion.
        CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
        FViewModel = static_cast<TKorvaneMainViewModel*>(vm);
        FView = qobject_cast<TViewForm*>(view);
        ASSERT_TRUE(FViewModel && FView);
        // The window is really shown, since ShowInDataTab waits for the panel's first paint and Qt
        // does not paint a hidden window.
        FView->show();
        FView->resize(1000, 700);
        ASSERT_TRUE(FViewModel->OpenDatabase(FFile, u"shop"_s, false));
        // The metadata may arrive later through the event loop. Db() and ShowInDataTab dereference
        // CurrentMetadata() without a check, so no test body may start before it is there.
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return FViewModel->CurrentMetadata() != nullptr; }));
    }
    void TearDown() override
    {
        // The view goes before the view model it shows. Both are QPointers, so one that was
        // already destroyed reads as null and the delete does nothing. The settings come last, so
        // whatever the window stores while it closes is overwritten too.
        delete FView.data();
        delete FViewModel.data();
        for (qsizetype i = 0; i < kKeys.size(); ++i)
            KeyValueSettings()->SetValues(kKeys[i], FSaved[i]);
    }
    // The window's own action of that name, as the menu entry triggers it.
    void Trigger(const QString& Name)
    {
        // An assertion that fails in here leaves this helper but not the calling test, which goes
        // on to its own checks. If several actions share the name, the last one found is taken.
        QAction* action = nullptr;
        for (QAction* a : FView->findChildren<QAction*>())
            if (a->objectName() == Name)
                action = a;
        ASSERT_NE(action, nullptr) << Name.toStdString();
        // The result of the wait is dropped because the assertion below reports the same condition
        // together with the action's name.
        ZelTest::PumpUntil([&] { return action->isEnabled(); });
        ASSERT_TRUE(action->isEnabled()) << Name.toStdString();
        // The tests check their results straight after this call, so the code that answers the
        // dialog must be registered before Trigger is called.
        action->trigger();
    }
    // Looks the database up through the current metadata on each call, so it must not be used
    // while no metadata is current.
    TDLSQLiteDatabase* Db() { return FViewModel->CurrentMetadata()->Database(); }
    // The table chosen in the tree and shown in the Data tab, whose grid is
    // then the window's current one.
    void ShowInDataTab(const QString& Table, TZelDBGrid*& Grid)
    {
        // The grid comes back through a reference because the ASSERT macros need a function
        // returning void. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on
        // with a null grid after a failure.
        auto* panel = FView->findChild<TKorvaneMainViewPanel*>();
        ASSERT_NE(panel, nullptr);
        // the rest of the show sequence restores the stored tab: it runs first
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return !panel->FirstPaintPending(); }));
        QObject* object = nullptr;
        ASSERT_TRUE(FViewModel->CurrentMetadata()->FindObject(Table, object));
        // The object can be known to the metadata before the tree has a node for it, so the node
        // is awaited before it is selected.
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return panel->TreeView()->FindNode(object) != nullptr; }));
        panel->TreeView()->setCurrentItem(panel->TreeView()->FindNode(object));
        // The tab is switched after the view model has taken over the selection, so that the Data
        // tab is opened for this table and not for the one before.
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return FViewModel->CurrentObject() == object; }));
        QWidget* dataTab = nullptr;
        // The tab is found by the class name of its view model as text. Renaming that class still
        // compiles, but dataTab then stays null and the assertion below fails.
        for (TViewModel* model : *FViewModel->ViewModels())
            if (QLatin1StringView(model->metaObject()->className()) == "TKorvaneDataViewModel"_L1)
                dataTab = qobject_cast<QWidget*>(model->ViewContainer());
        ASSERT_NE(dataTab, nullptr);
        panel->PageControl()->setCurrentWidget(dataTab);
        Grid = dataTab->findChild<TZelDBGrid*>();
        ASSERT_NE(Grid, nullptr);
        // The data source, its data set and the rows can each come late, so all are tested on
        // every turn. The fixed count of 3 fits both tables of SetUp; a table with another number
        // of rows would never satisfy it.
        ASSERT_TRUE(ZelTest::PumpUntil([&] {
            TDataSet* ds = Grid->DataSource() ? Grid->DataSource()->DataSet() : nullptr;
            return ds && ds->Active() && ds->RecordCount() == 3;
        }));
        ASSERT_EQ(panel->CurrentGrid(), Grid);
    }

    // Removed with its contents when the fixture is destroyed, which is after TearDown has deleted
    // the window that has the database open.
    QTemporaryDir FDir;
    QString FFile;
    // Runs parallel to kKeys: FSaved[i] is the earlier value of kKeys[i].
    QStringList FSaved;
    // These become null by themselves if the window or view model is destroyed elsewhere, which is
    // what lets TearDown delete them without asking.
    QPointer<TKorvaneMainViewModel> FViewModel;
    QPointer<TViewForm> FView;
};

} // namespace

TEST_F(ImportExportCommandsTest, ImportTextFileFromTheMenuFillsATableAndRemembersTheFile)
{
    const QString csv = FDir.filePath(u"visits.csv"_s);
    ZelTest::WriteFile(csv, "customer,day\r\n1,2024-01-02\r\n2,2024-02-03\r\n");
    // Points into an existing folder at a file that was never written, to see that the dialog does
    // not offer it.
    KeyValueSettings()->SetValues(u"LastTextFile"_s, FDir.filePath(u"gone.csv"_s));
    QString offered;
    // The callback runs while Trigger is still under way and writes to locals captured by
    // reference, so those have to be declared before it and outlive the call.
    ZelTest::WhenShown<TfrmTextImport>([&](TfrmTextImport* f) {
        offered = f->TextFileName();
        f->FileNameEdit()->setText(csv);
        // Brings the buttons up to date with the name just set, because click() on a disabled Qt
        // button does nothing and the import would silently not run.
        f->UpdateControlStates();
        f->StartButton()->click();
        f->CloseButton()->click();
    });
    Trigger(u"acImportTextFile"_s);
    EXPECT_TRUE(offered.isEmpty());   // a remembered file that is gone
    // The table takes its name from visits.csv. Customer 1 and day 2024-01-02 join to 12024-01-02,
    // and group_concat puts a comma between the two rows.
    EXPECT_EQ(Db()->QueryFirstValue(u"select group_concat(customer || day) from visits"_s),
              u"12024-01-02,22024-02-03"_s);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"LastTextFile"_s), csv);
    // The text import stores the folder without a closing slash, unlike the JSON export further
    // down, which stores it with one.
    EXPECT_EQ(KeyValueSettings()->GetValues(u"LastTextFileFolder"_s), FDir.path());
}

TEST_F(ImportExportCommandsTest, ImportJSONFileOpensTheFileImportDialogForTheFormat)
{
    const QString json = FDir.filePath(u"cities.json"_s);
    ZelTest::WriteFile(json, R"([{"city": "Oslo", "people": 700000}, {"city": "Lima", "people": 10000000}])");
    // This remembered file exists, so the dialog starts with it and the callback types no name.
    KeyValueSettings()->SetValues(u"LastJSONFile"_s, json);
    QString caption;
    ZelTest::WhenShown<TfrmJsonImport>([&](TfrmJsonImport* f) {
        caption = f->windowTitle();
        QApplication::processEvents();
        f->UpdateControlStates();
        f->StartButton()->click();
        f->CloseButton()->click();
    });
    Trigger(u"acImportJSONFile"_s);
    EXPECT_EQ(caption, u"Import JSON File"_s);
    // 700000 + 10000000 = 10700000, which needs both rows and their numbers intact.
    EXPECT_EQ(Db()->QueryFirstValue(u"select sum(people) from cities"_s), u"10700000"_s);
    EXPECT_EQ(Db()->QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
}

TEST_F(ImportExportCommandsTest, ExportToJSONEditsItsOptionsPageAndWritesTheFile)
{
    // The table lives on the stack while the view model refers to it, so the test takes it out
    // again with SetCurrentDataSet(nullptr) before it ends.
    TDLTable table;
    table.SetDatabase(Db());
    table.SetTableName(u"customers"_s);
    table.Open();
    FViewModel->SetCurrentDataSet(&table);
    // Without a grid there is no base name: the remembered file is proposed.
    const QString file = FDir.filePath(u"customers.json"_s);
    KeyValueSettings()->SetValues(u"LastJSONFile"_s, file);
    // Emptied first, so that finding it still empty after the cancelled dialog shows that
    // cancelling stored nothing.
    KeyValueSettings()->SetValues(u"JSONExportValues"_s, QString());
    QString proposed;
    // Cancel first: nothing written, nothing remembered.
    ZelTest::WhenNamedShown(u"TJsonExportOptions_Editor"_s, [&](QWidget* form) {
        form->findChild<TVclHelper*>()->CancelButton()->click();
    });
    Trigger(u"acExportToJSON"_s);
    EXPECT_TRUE(KeyValueSettings()->GetValues(u"JSONExportValues"_s).isEmpty());

    bool chosen = false;
    ZelTest::WhenNamedShown(u"TJsonExportOptions_Editor"_s, [&](QWidget* form) {
        auto* helper = form->findChild<TVclHelper*>();
        // The second choice of "JSON values" (the editor names its buttons).
        if (auto* text = form->findChild<QRadioButton*>(u"rbJsonValues1"_s)) {
            // The buttons are numbered from zero, so rbJsonValues1 is the second one. Its choice
            // is what the setting later holds as "text".
            text->click();
            chosen = true;
        }
        QApplication::processEvents();
        form->grab().save(ZelTest::ScreenshotPath(u"JsonExportOptions"_s));
        // If the radio button is missing or OK is disabled, the dialog is cancelled instead of
        // left open, and the assertion on chosen reports it after Trigger returns.
        chosen = chosen && helper->OkButton()->isEnabled();
        (chosen ? helper->OkButton() : helper->CancelButton())->click();
    });
    Trigger(u"acExportToJSON"_s);
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(ZelTest::ReadFile(file).contains("\"Lima\""));
    EXPECT_EQ(KeyValueSettings()->GetValues(u"JSONExportValues"_s), u"text"_s);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"LastJSONFile"_s), file);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"LastJSONFileFolder"_s), FDir.path() + u'/');
    FViewModel->SetCurrentDataSet(nullptr);
}

TEST_F(ImportExportCommandsTest, AnEmptyFileNameIsRefusedOnTheOptionsPage)
{
    // Has a source but no file name, the one thing that must keep OK disabled.
    TJsonExportOptions options;
    options.SetSource(u"customers"_s);
    bool okWithoutName = true, okWithName = false;
    ZelTest::WhenNamedShown(u"TJsonExportOptions_Editor"_s, [&](QWidget* form) {
        auto* helper = form->findChild<TVclHelper*>();
        QApplication::processEvents();
        okWithoutName = helper->OkButton()->isEnabled();
        // The name is set on the object the page edits, not typed into a control, so the button
        // has to follow a change made behind the page's back. The path is never written to,
        // because the dialog is cancelled.
        auto* buffer = qobject_cast<TJsonExportOptions*>(helper->Buffer());
        ASSERT_NE(buffer, nullptr);
        buffer->SetFileName(TFileName(u"/tmp/x.json"_s));
        QApplication::processEvents();
        okWithName = helper->OkButton()->isEnabled();
        helper->CancelButton()->click();
    });
    // Cancelling makes EditObject return false, even though the page held a valid name by then.
    EXPECT_FALSE(ObjectEditor()->EditObject(&options, CreateExportFileNameContext()));
    EXPECT_FALSE(okWithoutName);
    EXPECT_TRUE(okWithName);
}

TEST_F(ImportExportCommandsTest, ACsvDroppedOnTheWindowOpensTheTextImportWithIt)
{
    const QString csv = FDir.filePath(u"dropped.csv"_s);
    // Separated by semicolons and not commas, so the dialog has to find the separator by itself
    // for the two columns to come out right.
    ZelTest::WriteFile(csv, "code;label\r\nA;first\r\nB;second\r\n");
    QString offered, log, state;
    bool started = false;
    ZelTest::WhenShown<TfrmTextImport>([&](TfrmTextImport* f) {
        offered = f->TextFileName();
        f->UpdateControlStates();
        started = f->StartButton()->isEnabled();
        // Serves as the failure message alone: it shows which control kept Start disabled.
        state = u"db=%1 new=%2 name=%3 exist=%4 combo=%5"_s.arg(f->Database() != nullptr).arg(f->NewTableButton()->isChecked())
                    .arg(f->TableNameEdit()->text()).arg(f->ExistingTableButton()->isChecked()).arg(f->TablesComboBox()->currentText());
        f->StartButton()->click();
        // Taken before Close is clicked, while the form is sure to be there.
        log = f->LogMemo()->toPlainText();
        f->CloseButton()->click();
    });
    auto* data = new QMimeData();
    data->setUrls({QUrl::fromLocalFile(csv)});
    // Files are dropped on the schema tree.
    auto* panel = FView->findChild<TKorvaneMainViewPanel*>();
    ASSERT_NE(panel, nullptr);
    QWidget* target = panel->TreeView()->viewport();
    const QPoint at = target->rect().center();
    // Qt delivers a real drag as enter, move and drop, and a view receives them on its viewport,
    // so the same order and target are used here. sendEvent works synchronously, and the checks
    // below follow without pumping.
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    // The drag events do not take ownership of the mime data, so it must live until the last one
    // has been handled and is then freed here.
    delete data;
    EXPECT_EQ(offered, csv);
    EXPECT_TRUE(started) << state.toStdString();
    ASSERT_TRUE(log.contains(u"Import complete"_s)) << log.toStdString();
    EXPECT_EQ(Db()->QueryFirstValue(u"select group_concat(code || label) from dropped"_s), u"Afirst,Bsecond"_s);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"LastTextFile"_s), csv);
}

TEST_F(ImportExportCommandsTest, TheExcelPageProposesTheGridsNameAndAnXlsFileTakesTheOldFormat)
{
    // The grid routes and the caption are the window's: scripted here.
    const TImportExportDialogs saved = ImportExportDialogs();
    QStringList calls;
    ImportExportDialogs().GridGroupBoxCaption = [](QObject*) { return u"Orders [2024]"_s; };
    ImportExportDialogs().ExportGridToXLS = [&](const QString& file, const QString& sheet, QObject*, bool styled,
                                                const QString& format, bool blobs, QStringList*) {
        // The two names are filled in by one arg call, so a percent sign in the file name cannot
        // be taken for the next placeholder. The flags appear as 1 or 0.
        calls << u"xls %1 %2 %3 %4 %5"_s.arg(QFileInfo(file).fileName(), sheet).arg(styled).arg(format).arg(blobs);
    };
    ImportExportDialogs().ExportGridToXLSX = [&](const QString& file, const QString& sheet, QObject*, bool styled,
                                                 const QString& format, bool blobs, QStringList*) {
        calls << u"xlsx %1 %2 %3 %4 %5"_s.arg(QFileInfo(file).fileName(), sheet).arg(styled).arg(format).arg(blobs);
    };
    // A bare QObject will do as the grid, since the functions set above ignore that argument.
    QObject grid;
    FViewModel->SetCurrentGrid(&grid);
    KeyValueSettings()->SetValues(u"LastExcelFileFolder"_s, FDir.path() + u'/');
    // The extension is in capitals to show that the choice between the two routes ignores case.
    const QString chosen = FDir.filePath(u"orders.XLS"_s);
    QString proposed, source;
    ZelTest::WhenNamedShown(u"TExcelExportOptions_Editor"_s, [&](QWidget* form) {
        auto* helper = form->findChild<TVclHelper*>();
        auto* buffer = qobject_cast<TExcelExportOptions*>(helper->Buffer());
        if (buffer) {
            proposed = buffer->FileName();
            source = buffer->Source();
            buffer->SetFileName(TFileName(chosen));
        }
        QApplication::processEvents();
        (buffer && helper->OkButton()->isEnabled() ? helper->OkButton() : helper->CancelButton())->click();
    });
    // Called directly on the view model and not through the window's action, as the grid here is
    // no real one.
    FViewModel->acExportToExcelExecute(nullptr);
    FViewModel->SetCurrentGrid(nullptr);
    ImportExportDialogs() = saved;
    KeyValueSettings()->SetValues(u"LastExcelFileFolder"_s, QString());
    KeyValueSettings()->SetValues(u"LastExcelFile"_s, QString());
    // The caption "Orders [2024]" loses its brackets to become a file name, and the remembered
    // folder is put in front of it. The source keeps the caption unchanged.
    EXPECT_EQ(proposed, FDir.filePath(u"Orders 2024.xlsx"_s));
    EXPECT_EQ(source, u"Orders [2024]"_s);
    // A single entry means the xlsx route was not taken. It holds the file, the sheet without
    // brackets, styled on, format xls and blobs off.
    EXPECT_EQ(calls, QStringList{u"xls orders.XLS Orders 2024 1 xls 0"_s});
}

namespace {

using TRows = QList<QStringList>;

// The text of every cell, row by row: the rows of Row elements whose cells
// are Cell elements, reading the cells' text with their inner elements
// (a cell's paragraphs, a line break), or a spreadsheet cell's value.
TRows XmlTable(const QByteArray& Xml, QStringView Row, QStringView Cell, QString* Error)
{
    TRows rows;
    QXmlStreamReader xml(Xml);
    while (!xml.atEnd()) {
        xml.readNext();
        // Names are compared with their prefix, as in table:table-row. A cell that comes before
        // any row is skipped, because rows.last() needs a row to exist.
        if (xml.isStartElement() && xml.qualifiedName() == Row)
            rows.append(QStringList());
        else if (xml.isStartElement() && xml.qualifiedName() == Cell && !rows.isEmpty()) {
            // a spreadsheet writes a run of equal cells once
            const int repeated = std::max(1, xml.attributes().value(u"table:number-columns-repeated"_s).toInt());
            // a number cell may carry only its value
            const QString value = xml.attributes().value(u"office:value"_s).toString();
            QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            if (text.isEmpty())
                text = value;
            for (int i = 0; i < repeated; ++i)
                rows.last().append(text);
        }
    }
    // atEnd() is also true after an error, so the loop ends on broken XML and the rows read so far
    // are still returned. Error is left alone on success, which lets a caller pass one string to
    // several reads.
    if (xml.hasError())
        *Error = xml.errorString() + u" at line "_s + QString::number(xml.lineNumber());
    return rows;
}

// The data packet: field names from its metadata, each row's values from
// its attributes (a NULL has none).
TRows DataPacketTable(const QByteArray& Xml, QString* Error)
{
    // Starts with one empty row for the field names, so rows.first() is valid from the beginning.
    // The FIELD elements must come before the ROW elements, whose values are looked up by those
    // names.
    TRows rows(1);
    QXmlStreamReader xml(Xml);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"FIELD"_s) {
            rows.first().append(xml.attributes().value(u"attrname"_s).toString());
        } else if (xml.name() == u"ROW"_s) {
            QStringList row;
            // Goes by the order of the fields, not of the attributes. A missing attribute gives an
            // empty string, so a null and an empty text look alike here.
            for (const QString& field : std::as_const(rows.first()))
                row.append(xml.attributes().value(field).toString());
            rows.append(row);
        }
    }
    if (xml.hasError())
        *Error = xml.errorString();
    return rows;
}

QByteArray RunTool(const QString& Program, const QStringList& Arguments, QString* Error)
{
    QProcess tool;
    tool.start(Program, Arguments);
    // Also false when the program cannot be started or runs longer than 60 seconds. The output is
    // returned in any case, so a caller has to look at Error.
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        *Error = Program + u": "_s + QString::fromUtf8(tool.readAllStandardError());
    return tool.readAllStandardOutput();
}

} // namespace

// The HTML, XML, ODS and SQL exports from the menus over the table a user
// shows in the Data tab: each writes a real file, which is read back with a
// reader of its own (an XML reader, the zip's content.xml, the sqlite3
// shell running the script into a new database) and holds the table.
TEST_F(ImportExportCommandsTest, TheGridExportsFromTheMenusWriteFilesThatReadBackAsTheTable)
{
    TZelDBGrid* grid = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowInDataTab(u"people"_s, grid));
    // What each reader has to return: the captions, then the rows. A null and an empty string
    // compare equal as QString, so the notes of rows 2 and 3 are both written as empty; the SQL
    // case tells null apart with typeof.
    const TRows shown {
        {u"id"_s, u"name"_s, u"note"_s, u"score"_s},
        {u"1"_s, u"Ann & <Bo>"_s, u"says \"hi\""_s, u"2.5"_s},
        {u"2"_s, u"Zoë"_s, QString(), u"-7"_s},
        {u"3"_s, u"Cy"_s, QString(), u"0.125"_s},
    };
    // Taken before the first export and used twice: against the table rebuilt from the script, and
    // at the end against the source table.
    const QString people = ZelTest::TableDigest(*Db(), u"people"_s);
    const struct {
        const char* Name;
        const char16_t* Action;
        const char16_t* Editor;   // the options page, or none for the SQL file dialog
        const char16_t* File;
        const char16_t* FileKey;   // where the command remembers the file
        std::function<void(QObject*)> Choose;   // the page's own choices
        std::function<TRows(const QString&, QString*)> Read;   // none: the file is a script
    } cases[] = {
        {"styled HTML", u"acExportToHTML", u"THtmlExportOptions_Editor", u"people.html", u"LastHTMLFile",
         [](QObject* o) { qobject_cast<THtmlExportOptions*>(o)->SetContent(hecStyled); },
         [](const QString& f, QString* e) {
             // The heading row has th cells and no td, so reading td gives an empty first row
             // followed by three full ones. Reading th gives the captions in the first row, which
             // then replace the empty one.
             TRows rows = XmlTable(ZelTest::ReadFile(f), u"tr", u"td", e);
             const TRows headers = XmlTable(ZelTest::ReadFile(f), u"tr", u"th", e);
             if (!headers.isEmpty())
                 rows.first() = headers.first();
             return rows;
         }},
        {"XML data packet", u"acExportToXML", u"TXmlExportOptions_Editor", u"people.xml", u"LastXMLFile",
         [](QObject* o) { qobject_cast<TXmlExportOptions*>(o)->SetContent(xecData); },
         [](const QString& f, QString* e) { return DataPacketTable(ZelTest::ReadFile(f), e); }},
        {"formatted XML", u"acExportToXML", u"TXmlExportOptions_Editor", u"people_formatted.xml", u"LastXMLFile",
         [](QObject* o) { qobject_cast<TXmlExportOptions*>(o)->SetContent(xecFormatted); },
         [](const QString& f, QString* e) {
             // The captions are not in a row here but in the column elements, so they are read in
             // a second pass and put in front to match the shape of shown.
             TRows rows = XmlTable(ZelTest::ReadFile(f), u"row", u"c", e);
             QXmlStreamReader xml(ZelTest::ReadFile(f));
             QStringList captions;
             while (!xml.atEnd())
                 if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"column"_s)
                     captions.append(xml.attributes().value(u"caption"_s).toString());
             rows.prepend(captions);
             if (!QFile::exists(GridXmlStylesheetName(f)))
                 *e = u"no stylesheet beside the file"_s;
             return rows;
         }},
        {"ODS", u"acExportToODS", u"TOdsExportOptions_Editor", u"people.ods", u"LastODSFile",
         [](QObject*) {},
         [](const QString& f, QString* e) {
             // An ODS file is a zip archive, and Python's zipfile unpacks its content.xml to
             // standard output, so the check does not depend on the program's own code.
             const QByteArray content = RunTool(u"python3"_s, {u"-c"_s,
                 u"import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read('content.xml'))"_s, f}, e);
             return XmlTable(content, u"table:table-row", u"table:table-cell", e);
         }},
        {"SQL", u"acExportToSQL", nullptr, u"people.sql", u"LastSQLFile", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The two XML cases share a settings key but not a file name, so the second one cannot
        // pass on the name remembered by the first.
        const QString file = FDir.filePath(QString::fromUtf16(c.File));
        bool answered = false;
        if (c.Editor) {
            ZelTest::WhenNamedShown(QString::fromUtf16(c.Editor), [&](QWidget* form) {
                auto* helper = form->findChild<TVclHelper*>();
                // The file name is set through the common base class, while Choose casts to the
                // class of the page. An unexpected buffer gives null and leads to Cancel.
                auto* options = qobject_cast<TExportOptions*>(helper->Buffer());
                if (options) {
                    options->SetFileName(TFileName(file));
                    c.Choose(options);
                }
                QApplication::processEvents();
                answered = options && helper->OkButton()->isEnabled();
                (answered ? helper->OkButton() : helper->CancelButton())->click();
            });
        } else {
            // the save dialog, as a user types the name into it
            ZelTest::WhenShown<QFileDialog>([&](QFileDialog* d) {
                // The folder is set first because the name typed afterwards is relative to it. The
                // object name fileNameEdit belongs to Qt's own file dialog, so a native one would
                // not have this field.
                d->setDirectory(FDir.path());
                d->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(QFileInfo(file).fileName());
                // accept() is protected in QFileDialog but public in QDialog. It is virtual, so
                // the call through the base class still runs the file dialog's version.
                static_cast<QDialog*>(d)->accept();
                answered = true;
            });
        }
        Trigger(QString::fromUtf16(c.Action));
        ASSERT_TRUE(answered);
        ASSERT_TRUE(QFileInfo(file).size() > 0) << file.toStdString();
        if (c.Read) {
            QString error;
            const TRows rows = c.Read(file, &error);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(rows, shown);
        } else {
            // the script builds the table again in a database of its own
            const QString fresh = FDir.filePath(u"fresh.db"_s);
            QString error;
            // The script is run by the sqlite3 shell into a file that does not exist yet, so the
            // table found there can come from the script alone.
            RunTool(u"sqlite3"_s, {fresh, u".read "_s + file}, &error);
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            TDLSQLiteDatabase copy;
            copy.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
            copy.SetFileName(fresh);
            copy.SetConnected(true);
            EXPECT_EQ(ZelTest::TableDigest(copy, u"people"_s), people);
            // Row 2 holds -7 in a real column and a null note. The types come back as "real" and
            // "null", which shows that neither turned into an integer or an empty string.
            EXPECT_EQ(copy.QueryFirstValue(u"select typeof(score) || typeof(note) from people where id = 2"_s),
                      u"realnull"_s);
        }
        EXPECT_EQ(KeyValueSettings()->GetValues(QString::fromUtf16(c.FileKey)), file) << "the file is remembered";
    }
    EXPECT_EQ(ZelTest::TableDigest(*Db(), u"people"_s), people) << "the exports left the table as it was";
}
