// The "Available extensions" window offscreen over real catalogue files in
// the test program's own data folders: the rows and the details pane, a
// sorted grid that still hands on the entry of the selected row, the page
// the browser is given, Locate... with the file dialog answered through its
// hook (a chosen file ends the window, Cancel keeps it open), Escape,
// Refresh List against a loopback server, the
// lifecycle's catalogue command reaching the load dialog, and the picture
// of the window over the catalogue the build ships.
#include "Korvane.ExtensionCatalogView.h"

#include "Korvane.DatabaseDialogs.Vcl.h"
#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.ExtensionCatalog.h"
#include "Korvane.MetadataList.h"
#include "Korvane.OpenExportedFile.h"
#include "Zel.Button.h"
#include "Zel.DBGrid.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.GroupBox.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.Memo.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.HttpServer.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.OpenDialog.Intf.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Four entries whose licences sort them differently from their file order.
const QByteArray kCatalogue = R"json({
  "updated": 20261217,
  "extensions": [
    {"name": "Zeta", "summary": "Last by name", "license": "Public domain",
     "homepage": "https://zeta.example.org/", "platforms": ["linux-x86_64"]},
    {"name": "Alpha", "summary": "Spatial functions", "publisher": "Ünal Çelik", "license": "MIT",
     "licenseNote": "Keep the notice.", "homepage": "https://alpha.example.org/",
     "downloadPage": "https://alpha.example.org/get", "fileName": "sub/libalpha.so",
     "entryPoint": "sqlite3_alpha_init", "notes": "Needs GEOS.", "platforms": ["LINUX-X86_64", "win64"]},
    {"name": "Mid", "summary": "Windows only", "license": "BSD", "homepage": "file:///etc/passwd",
     "fileName": "mid.dll", "entryPoint": "mid init", "platforms": ["win32"]},
    {"name": "Beta", "summary": "Text tools", "license": "GPL-2+", "downloadPage": "http://beta.example.org/dl",
     "fileName": "libbeta.so", "platforms": ["linux-x86_64"]}
  ]
})json";

// Reads the names in the order the data set walks them, which after a sort is the order of the
// grid. The current row is noted first and put back at the end, so a test can call this between
// selecting a row and checking the selected entry.
QStringList GridNames(TfrmExtensionCatalog* f)
{
    QStringList names;
    TDLMemDataSet* ds = f->DataSet();
    const int row = ds->RecNo();
    // Linked controls are held off during the walk, and the old row is restored before they are
    // enabled again, so they do not follow each step.
    ds->DisableControls();
    for (ds->First(); !ds->Eof(); ds->Next())
        names << ds->FieldByName(u"Name"_s)->AsString();
    ds->SetRecNo(row);
    ds->EnableControls();
    return names;
}

// The row of the named entry becomes current, as a click on it makes it.
void SelectRow(TfrmExtensionCatalog* f, const QString& name)
{
    TDLMemDataSet* ds = f->DataSet();
    for (ds->First(); !ds->Eof(); ds->Next())
        if (ds->FieldByName(u"Name"_s)->AsString() == name)
            return;
    // This failure does not stop the test. The data set has by then run to its end, so checks that
    // follow in the same test do not speak about the wanted row.
    ADD_FAILURE() << "no row " << name.toStdString();
}

// Gives the position of a field among the grid's fields, which is the number SortByColumn takes,
// or -1 when no field has that name.
int ColumnOf(TfrmExtensionCatalog* f, const QString& field)
{
    const auto& fields = f->Grid()->DataController()->Fields();
    for (int c = 0; c < int(fields.size()); ++c)
        if (fields[std::size_t(c)]->FieldName() == field)
            return c;
    return -1;
}

// Each test starts with the four entries above as the shipped catalogue and with no downloaded
// one. The browser and the message boxes are replaced by recorders, so a test reads FOpened and
// FMessages and nothing waits for a user.
class ExtensionCatalogWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A successful refresh leaves a file at this path. It has to be gone so that a window
        // starts from the shipped catalogue written on the next line.
        QFile::remove(TExtensionCatalog::UserFileName());
        PutShipped(kCatalogue);
        // The trailing slash is part of the stored value and comes back unchanged as the initial
        // folder in the Locate... test.
        KeyValueSettings()->SetValues(u"LastExtensionDirectory"_s, FDir.path() + u"/"_s);
        // Returning true reports the page as opened, while the address is only noted.
        SetDesktopUrlOpener([this](const QUrl& url) {
            FOpened << url.toString();
            return true;
        });
        // Each message is kept as the number of its type, a colon and the text, so one string
        // comparison checks both the kind of box and its words. Answering mrOk at once keeps the
        // calling code from waiting. The former handler is kept for TearDown.
        FPreviousDlg = SetMessageDlgProc([this](const QString& msg, TMsgDlgType type, TMsgDlgButtons, int,
                                                std::optional<TMsgDlgBtn>) {
            FMessages << QString::number(int(type)) + u':' + msg;
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        // The hooks hold lambdas that refer to this fixture or to the locals of a test, so they
        // must be taken out before those are gone.
        SetCatalogFileDialogRunner(nullptr);
        SetDesktopUrlOpener(nullptr);
        SetMessageDlgProc(FPreviousDlg);
        QFile::remove(TExtensionCatalog::UserFileName());
        QFile::remove(TExtensionCatalog::ShippedFileName());
    }
    // Overwrites the shipped catalogue and creates its folder when needed. A failed ASSERT_TRUE
    // leaves only this helper, not the test that called it.
    static void PutShipped(const QByteArray& bytes)
    {
        const QString file = TExtensionCatalog::ShippedFileName();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        WriteFile(file, bytes);
    }
    // Shows the window without a modal loop, so the test goes on at once and calls the handlers
    // itself. Tests that need another catalogue file put it in place, or remove it, before calling
    // this.
    std::unique_ptr<TfrmExtensionCatalog> Shown()
    {
        auto f = std::make_unique<TfrmExtensionCatalog>();
        f->show();
        return f;
    }

    TMainFormScope FMainForm;
    QTemporaryDir FDir;
    QStringList FOpened;
    QStringList FMessages;
    TMessageDlgProc FPreviousDlg;
};

} // namespace

TEST_F(ExtensionCatalogWindowTest, ShowsTheRowsAndTheDetailsOfTheSelectedEntry)
{
    auto f = Shown();
    EXPECT_EQ(f->windowTitle(), u"Available extensions"_s);
    EXPECT_EQ(f->findChild<TZelGroupBox*>(u"gbCatalog"_s)->title(), u" Extensions "_s);
    EXPECT_EQ(f->findChild<TZelGroupBox*>(u"gbDetails"_s)->title(), u" Details "_s);
    QStringList captions;
    for (TZelButton* b : {f->DownloadButton(), f->LocateButton(), f->RefreshButton(), f->CloseButton()})
        captions << b->text();
    EXPECT_EQ(captions, (QStringList{u"Download Page..."_s, u"Locate..."_s, u"Refresh List"_s, u"Close"_s}));
    // The Locate... test relies on this: it presses Return in the grid and expects the default
    // button to act.
    EXPECT_TRUE(f->LocateButton()->isDefault());

    // Before any sort the rows stand in the order of the file, not by name.
    EXPECT_EQ(GridNames(f.get()), (QStringList{u"Zeta"_s, u"Alpha"_s, u"Mid"_s, u"Beta"_s}));
    QStringList titles;
    for (TField* field : f->Grid()->DataController()->Fields())
        titles << field->DisplayLabel();
    EXPECT_EQ(titles, (QStringList{u"Name"_s, u"What it does"_s, u"Licence"_s, u"Builds"_s}));   // Index hidden

    SelectRow(f.get(), u"Alpha"_s);
    // The file spells the first platform "LINUX-X86_64", so the lookup of the readable name must
    // ignore case.
    EXPECT_EQ(f->DataSet()->FieldByName(u"Platforms"_s)->AsString(), u"Linux 64-bit, Windows 64-bit"_s);
    // The file name is "sub/libalpha.so" in the catalogue, but the pane shows it without its
    // folder. Publisher, licence note and notes each have their own line because this entry has
    // them all.
    EXPECT_EQ(f->Details()->toPlainText(), u"Spatial functions\n\nPublished by Ünal Çelik\nLicence: MIT\n"
                                           u"Keep the notice.\nLook for: libalpha.so\n\nNeeds GEOS.\n\n"
                                           u"List updated 20261217"_s);
    SelectRow(f.get(), u"Mid"_s);
    EXPECT_EQ(f->DataSet()->FieldByName(u"Platforms"_s)->AsString(), u"Windows 32-bit"_s);
    // Fields the entry lacks, here publisher, licence note and notes, leave no blank line behind.
    // The remark on the architecture appears because "win32" is the only platform listed.
    EXPECT_EQ(f->Details()->toPlainText(),
              u"Windows only\n\nLicence: BSD\nLook for: mid.dll\n\nThere is no Linux 64-bit build of this "
              u"extension. Korvane can only load extensions of its own architecture.\n\nList updated 20261217"_s);
}

TEST_F(ExtensionCatalogWindowTest, ASortedGridStillSelectsTheEntryOfTheRow)
{
    auto f = Shown();
    SelectRow(f.get(), u"Mid"_s);
    // The first sort on a column is ascending. Mid moves from the third row to the first, and the
    // selection has to move with it.
    f->Grid()->SortByColumn(ColumnOf(f.get(), u"License"_s), false);
    // BSD, GPL-2+, MIT, Public domain; the entry that was current stays current
    EXPECT_EQ(GridNames(f.get()), (QStringList{u"Mid"_s, u"Beta"_s, u"Alpha"_s, u"Zeta"_s}));
    ASSERT_NE(f->SelectedEntry(), nullptr);
    EXPECT_EQ(f->SelectedEntry()->Name(), u"Mid"_s);

    // Row 3 of the unsorted list is Mid, so an entry looked up by the bare row number would be the
    // wrong one here. The row has to lead to its entry through the data it carries.
    f->DataSet()->SetRecNo(3);   // the third row shown: Alpha, fourth in file order
    ASSERT_NE(f->SelectedEntry(), nullptr);
    EXPECT_EQ(f->SelectedEntry()->Name(), u"Alpha"_s);
    EXPECT_TRUE(f->Details()->toPlainText().startsWith(u"Spatial functions\n"_s));
    QString title;
    // Stands in for the file dialog: returning true means that a file was chosen. No libalpha.so
    // is written to the folder, so the name has to be taken as the dialog gives it.
    SetCatalogFileDialogRunner([&](IOpenDialog& d) {
        title = d.GetTitle();
        d.SetFileName(FDir.filePath(u"libalpha.so"_s));
        return true;
    });
    // The handler is called directly and the window is not modal, so the window object is still
    // there afterwards and its result and choice can be read from it.
    f->btnLocateClick();
    EXPECT_EQ(title, u"Look for: libalpha.so"_s);
    EXPECT_EQ(f->ModalResult(), int(mrOk));
    EXPECT_EQ(f->SelectedFileName(), FDir.filePath(u"libalpha.so"_s));
    EXPECT_EQ(f->SelectedEntryPoint(), u"sqlite3_alpha_init"_s);

    // The same call a second time on the same column turns the order round. Alpha goes from row 3
    // to row 2 and must still be the selected entry.
    f->Grid()->SortByColumn(ColumnOf(f.get(), u"License"_s), false);   // descending
    EXPECT_EQ(GridNames(f.get()), (QStringList{u"Zeta"_s, u"Alpha"_s, u"Beta"_s, u"Mid"_s}));
    EXPECT_EQ(f->SelectedEntry()->Name(), u"Alpha"_s);
}

TEST_F(ExtensionCatalogWindowTest, DownloadPageOpensOnlyAWebPageOfTheEntry)
{
    auto f = Shown();
    // An empty Opened means that no page may be opened for that entry.
    const struct
    {
        QString Name;
        bool Enabled;
        QString Opened;
    } cases[] = {
        {u"Alpha"_s, true, u"https://alpha.example.org/get"_s},   // the download page before the home page
        {u"Zeta"_s, true, u"https://zeta.example.org/"_s},        // only a home page
        {u"Beta"_s, true, u"http://beta.example.org/dl"_s},
        {u"Mid"_s, false, QString()},                             // its file:// page is not kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        SelectRow(f.get(), c.Name);
        EXPECT_EQ(f->DownloadButton()->isEnabled(), c.Enabled);
        // Locating does not depend on a page or on a file name in the catalogue: Zeta has no file
        // name and Mid has no page, and both can be located.
        EXPECT_TRUE(f->LocateButton()->isEnabled());
        FOpened.clear();
        // Calls the handler instead of clicking, because a click on Mid's disabled button would do
        // nothing. This way the handler itself has to refuse an entry without a page.
        f->btnDownloadClick();
        // The empty case needs its own branch: a list holding one empty string is not equal to an
        // empty list.
        EXPECT_EQ(FOpened, c.Opened.isEmpty() ? QStringList() : QStringList{c.Opened});
    }
}

TEST_F(ExtensionCatalogWindowTest, LocateEndsTheWindowWithTheFileButCancelKeepsItOpen)
{
    const QString library = FDir.filePath(u"libbeta.so"_s);
    WriteFile(library, "ELF");
    QStringList asked;
    int answers = 0;
    // The runner answers Cancel the first time and the library the second time, and notes what the
    // dialog was set up with on both occasions.
    SetCatalogFileDialogRunner([&](IOpenDialog& d) {
        asked << d.GetTitle() + u'|' + d.GetFileName() + u'|' + d.GetInitialDir() + u'|' + d.GetDefaultExt();
        EXPECT_TRUE(d.GetOptions().testFlag(ofFileMustExist));
        EXPECT_TRUE(d.GetOptions().testFlag(ofPathMustExist));
        if (++answers == 1)
            return false;   // Cancel
        d.SetFileName(library);
        return true;
    });
    bool stillOpenAfterCancel = false;
    // Has to be set up before BrowseExtensionCatalogue, which does not return until the window is
    // closed; the steps run while the window is in its modal loop.
    WhenShown<TfrmExtensionCatalog>([&](TfrmExtensionCatalog* f) {
        SelectRow(f, u"Beta"_s);
        f->LocateButton()->click();
        // Noted here, between the two attempts, because after the call returns the window has
        // ended and can no longer show whether Cancel kept it open.
        stillOpenAfterCancel = f->isVisible() && f->InModalLoop();
        // The key goes to the grid's view and not to the button, so the grid must let Return
        // through to the window.
        QTest::keyClick(f->Grid()->View(), Qt::Key_Return);   // the default button: Locate... again
    });
    // Both start with a text no result would have, so the checks below show that the call wrote
    // them; the entry point in particular must be emptied, not left alone.
    QString file = u"unchanged"_s, entryPoint = u"unchanged"_s;
    ASSERT_TRUE(BrowseExtensionCatalogue(u"https://korvane.example.org/v6/extensions.json"_s, file, entryPoint));
    EXPECT_TRUE(stillOpenAfterCancel);
    // Both attempts must ask the same: title, proposed file name, starting folder and default
    // extension, joined with bars. A cancelled dialog changes none of them.
    EXPECT_EQ(asked, (QStringList(2, u"Look for: libbeta.so|libbeta.so|"_s + FDir.path() + u"/|so"_s)));
    EXPECT_EQ(file, library);
    EXPECT_TRUE(entryPoint.isEmpty());   // the catalogue names none; the load dialog proposes one
}

TEST_F(ExtensionCatalogWindowTest, EscapeAndCloseEndTheWindowWithoutAChoice)
{
    // The key and the button must give the same outcome, so both go through the same checks.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Close");
        WhenShown<TfrmExtensionCatalog>([escape](TfrmExtensionCatalog* f) {
            if (escape)
                QTest::keyClick(f->Grid()->View(), Qt::Key_Escape);
            else
                f->CloseButton()->click();
        });
        QString file, entryPoint;
        EXPECT_FALSE(BrowseExtensionCatalogue(QString(), file, entryPoint));
        EXPECT_TRUE(file.isEmpty());
    }
}

TEST_F(ExtensionCatalogWindowTest, WithNoCatalogueThePaneSaysSoAndNothingCanBeChosen)
{
    // SetUp has removed the downloaded catalogue and written the shipped one. Without this one
    // too, the window has no list to read.
    QFile::remove(TExtensionCatalog::ShippedFileName());
    auto f = Shown();
    EXPECT_EQ(f->Details()->toPlainText(), u"The extension list could not be read."_s);
    EXPECT_EQ(f->DataSet()->RecordCount(), 0);
    EXPECT_EQ(f->SelectedEntry(), nullptr);
    EXPECT_FALSE(f->DownloadButton()->isEnabled());
    EXPECT_FALSE(f->LocateButton()->isEnabled());
    // The button is disabled, so only a direct call can show that the handler copes with having no
    // selected entry.
    f->btnLocateClick();   // nothing to locate: no dialog, no result
    EXPECT_EQ(f->ModalResult(), 0);
}

TEST_F(ExtensionCatalogWindowTest, TheCatalogueCommandHandsTheLocatedFileToTheLoadDialog)
{
    InstallDatabaseDialogs();
    // A copy of the whole set of dialogs, taken after they were installed. Putting it back removes
    // the lambda below, which refers to locals of this test.
    TDatabaseDialogs saved = DatabaseDialogs();
    TExtensionChoice seen;
    int edits = 0;
    DatabaseDialogs().EditExtensionOptions = [&](TExtensionChoice& choice) {
        ++edits;
        seen = choice;
        return false;   // the options dialog cancelled: nothing is loaded
    };
    const QString library = FDir.filePath(u"libalpha.so"_s);
    SetCatalogFileDialogRunner([&](IOpenDialog& d) {
        d.SetFileName(library);
        return true;
    });
    QString refreshAddress;
    // The window is opened by the lifecycle command and not by the test, so the address it was
    // given and the choice made in it have to be handled from inside.
    WhenShown<TfrmExtensionCatalog>([&](TfrmExtensionCatalog* f) {
        refreshAddress = f->RefreshURL();
        SelectRow(f, u"Alpha"_s);
        f->LocateButton()->click();
    });
    // The lifecycle object keeps a pointer to the list, so the list is declared first and
    // destroyed last.
    TMetadataList list;
    TDatabaseLifecycle life(&list);
    life.BrowseExtensions();
    DatabaseDialogs() = saved;
    EXPECT_EQ(refreshAddress, u"https://korvane.example.org/v6/extensions.json"_s);
    EXPECT_EQ(edits, 1);
    // The dialog must receive the located path together with the entry point of the selected
    // catalogue entry, so that the user need not type either.
    EXPECT_EQ(seen.FileName, library);
    EXPECT_EQ(seen.EntryPoint, u"sqlite3_alpha_init"_s);
}

TEST_F(ExtensionCatalogWindowTest, RefreshListWarnsAndKeepsTheRowsUntilADownloadLoads)
{
    TLoopbackHttpServer server;
    const QString path = u"/v6/extensions.json"_s;
    auto f = Shown();
    // Shown() builds the window without a refresh address, and the server's empty request list
    // shows that the click stayed local.
    f->btnRefreshClick();   // no address: nothing asked, nothing said
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_EQ(server.RequestedPaths().size(), 0);

    f->SetRefreshURL(server.Url(path));
    // Beta is the last row. A failed refresh that rebuilt the grid and fell back to the first row
    // would therefore be noticed below.
    SelectRow(f.get(), u"Beta"_s);
    const QString details = f->Details()->toPlainText();
    const QStringList shown = GridNames(f.get());
    // One failure for each stage: the server refuses, the answer is cut off in the middle of the
    // JSON, and the JSON is sound but lists nothing.
    const struct
    {
        THttpRoute Route;
        QString Warning;
    } failures[] = {
        {THttpRoute::WithStatus(404, "missing"), u"The extension catalogue could not be downloaded from "_s + server.Url(path)},
        {THttpRoute::Ok("{\"extensions\": ["), u"The extension catalogue is not valid JSON."_s},
        {THttpRoute::Ok("{\"extensions\": []}"), u"The extension catalogue has no entries."_s},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.Warning.toStdString());
        server.SetRoute(path, c.Route);
        FMessages.clear();
        f->btnRefreshClick();
        // Comparing the whole list also proves that a failure gives exactly one warning.
        EXPECT_EQ(FMessages, QStringList{QString::number(int(mtWarning)) + u':' + c.Warning});
        EXPECT_EQ(GridNames(f.get()), shown);
        EXPECT_EQ(f->SelectedEntry()->Name(), u"Beta"_s);
        EXPECT_EQ(f->Details()->toPlainText(), details);
        // The wait cursor must be taken back on the failing paths as well, or the application
        // would keep showing it.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // The file is written only for a catalogue that loads; a bad answer saved here would be read
    // by the next window.
    EXPECT_FALSE(QFileInfo::exists(TExtensionCatalog::UserFileName()));

    // Here "updated" is a text, while the catalogue at the top has it as a number. Both are
    // accepted and shown as they are written.
    server.SetRoute(path, THttpRoute::Ok(R"({"updated": "2027-01-02", "extensions": [
        {"name": "Fresh", "summary": "From the server", "platforms": ["linux-x86_64"]},
        {"name": "Beta", "summary": "Text tools, again", "platforms": ["linux-x86_64"]}]})"));
    FMessages.clear();
    f->btnRefreshClick();
    EXPECT_EQ(FMessages, QStringList{QString::number(int(mtInformation))
                                     + u":The extension list is up to date (2027-01-02)."_s});
    // The new list replaces the old one and is not merged with it: Zeta, Alpha and Mid are gone.
    EXPECT_EQ(GridNames(f.get()), (QStringList{u"Fresh"_s, u"Beta"_s}));
    // Beta was selected and is still in the list, yet after a successful refresh the first row,
    // Fresh, is the current one.
    EXPECT_TRUE(f->Details()->toPlainText().startsWith(u"From the server\n"_s));
    EXPECT_TRUE(QFileInfo::exists(TExtensionCatalog::UserFileName()));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ExtensionCatalogWindowTest, CatalogWindowOverTheShippedCatalogue)
{
    QFile shipped(QStringLiteral(KORVANE_SHIPPED_DATA_DIR) + u"/Data/extensions.json"_s);
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    // Replaces the four test entries with the catalogue from the source tree, whose folder is
    // fixed at build time. TearDown removes the copy, not the original.
    PutShipped(shipped.readAll());
    auto f = Shown();
    // The number of visible rows depends on the grid's layout, which may settle only after show()
    // has returned, so this waits for it.
    ASSERT_TRUE(WaitFor([&] { return f->Grid()->VisibleRowCount() >= 4; }));
    EXPECT_EQ(GridNames(f.get()), (QStringList{u"SpatiaLite"_s, u"CSV table"_s, u"ZIP file"_s, u"XPath"_s}));
    EXPECT_GE(f->height(), f->GetMinimumClientSize().height());
    // Gives outstanding paint events time to run before the window is captured.
    QTest::qWait(50);
    f->grab().save(ScreenshotPath(u"CatalogWindow"_s));
    EXPECT_TRUE(f->Details()->toPlainText().contains(u"Look for: mod_spatialite.so"_s));
}
