// The main view model on real database files: its construction and
// teardown, the action table and menus, the deferred action-state update,
// the enabling rules, captions and status texts, the options it writes
// process-wide, and its tab, text, search and transaction commands.
#include "Korvane.MainViewModel.h"

#include "Korvane.DDLViewModel.h"
#include "Korvane.DataViewModel.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.CompletionProposal.h"
#include "Korvane.EditTarget.h"
#include "Korvane.FileTypes.h"
#include "Korvane.FindTarget.h"
#include "Korvane.SQLViewModel.h"
#include "Korvane.SchemaViewModel.h"
#include "Korvane.Settings.h"
#include "Zel.System.Application.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSearch.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.Data.StorageSettings.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Editor.Table.h"
#include "Zel.Printing.FastReports.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.System.Exceptions.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Folds key and modifiers into the single number in which an action keeps its shortcut, so the
// tests compare plain integers. Ctrl+S is Key_S, 0x53, with the Ctrl bit 0x04000000, together
// 0x04000053. A shortcut of 0 stands for none.
int Keys(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return QKeyCombination(modifiers, key).toCombined();
}

// Exact, case-sensitive search. A null result is easily passed on unnoticed, as a null current
// object simply means that nothing is chosen. The result is a QObject because the selection and
// the current object may be a table, a view or a database.
QObject* TableNamed(const TDLSQLiteMetadata* metadata, const QString& name)
{
    for (TBaseTableInfo* table : *metadata->UserTables())
        if (table->Name() == name)
            return table;
    return nullptr;
}

// The counterpart for views, which the metadata lists apart from tables: TableNamed finds nothing
// for the name of a view.
QObject* ViewNamed(const TDLSQLiteMetadata* metadata, const QString& name)
{
    for (TBaseViewInfo* view : *metadata->Views())
        if (view->Name() == name)
            return view;
    return nullptr;
}

// Builds a fresh view model for each test, with no database open, and plays the widget side
// through hooks. Tests open real files in a temporary folder, call the command methods directly
// and read the result from the action table, the status texts or the logs kept by the hooks. Many
// changes reach the action states through a queued update, so a test either calls
// UpdateActionStates itself or lets Settle run the queue before it looks.
class MainViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        FSavedHooks = MainViewModelHooks();
        FSavedDialogs = SQLTabDialogs();
        FVM = std::make_unique<TKorvaneMainViewModel>();
    }

    // The model goes first, while the hooks it may call on its way out are still the test's. The
    // text prompt and the quote pair have no saved copy and return to fixed values. The prompt
    // procedure may point to a TPrompts that was local to the test and is gone by now.
    void TearDown() override
    {
        FVM.reset();
        MainViewModelHooks() = FSavedHooks;
        SQLTabDialogs() = FSavedDialogs;
        SetGenericTextInputProc(nullptr);
        SetIdentifierQuotePair(u"[]"_s);
    }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    QString MakeFile(const QString& name, const QString& script)
    {
        return CreateTestDatabaseFile(Path(name), script);
    }

    // The opened database becomes the current one, and the commands that follow act on it. The
    // metadata is looked up by alias afterwards, so each database of a test needs an alias of its
    // own.
    TDLSQLiteMetadata* Open(const QString& file, const QString& alias, bool readOnly = false)
    {
        FVM->MetadataList()->OpenDatabase(file, alias, readOnly, {}, nullptr);
        return FVM->MetadataList()->FindAlias(alias);
    }

    // Counts and names in the tests rest on this script: orders starts with two rows, ids 1 and 2
    // with the values 1 and 2 in v, beside the table items and the view cheap over it.
    TDLSQLiteMetadata* OpenShop()
    {
        return Open(MakeFile(u"shop.db"_s, u"create table orders(id integer primary key, v);"
                                           u"create table items(id, name);"
                                           u"create view cheap as select * from items;"
                                           u"insert into orders(v) values (1), (2)"_s),
                    u"shop"_s);
    }

    // Reports an unknown name with EXPECT and not ASSERT, because a fatal assertion can stand only
    // in a function that returns void.
    TZelAction* Action(const QString& name) const
    {
        TZelAction* action = FVM->Actions()->GetItemByName(name);
        EXPECT_NE(action, nullptr) << name.toStdString();
        return action;
    }

    bool Enabled(const QString& name) const { return Action(name)->Enabled(); }

    // Lets the queued update run.
    void Settle()
    {
        // Runs what is queued now; the wait after it covers an update that only these events have
        // set going.
        QCoreApplication::processEvents();
        ASSERT_TRUE(PumpUntil([this] { return !FVM->ActionUpdatePending(); }));
    }

    // Declared before the model and so destroyed after it, which keeps the folder until nothing in
    // the model can use its files any more.
    QTemporaryDir FDir;
    TMainViewModelHooks FSavedHooks;
    TSQLTabDialogs FSavedDialogs;
    std::unique_ptr<TKorvaneMainViewModel> FVM;
};

} // namespace

// ---------------------------------------------------------------- construction and teardown

TEST_F(MainViewModelTest, ConstructionGivesTheRootModelWithTitleDriverAndTheBuiltTabs)
{
    EXPECT_TRUE(TViewModel::IsMainViewModel(FVM->metaObject()));
    EXPECT_TRUE(FVM->Title().startsWith(u"Korvane "_s));
    EXPECT_TRUE(FVM->Title().endsWith(u" (x64)"_s));
    // Cuts off the 8 characters of "Korvane " and the 6 of " (x64)", so a title such as "Korvane
    // 6.1 (x64)" leaves "6.1". One dot means a major and a minor number and no further parts.
    const QString version = FVM->Title().mid(8).chopped(6);
    EXPECT_EQ(version.count(u'.'), 1) << version.toStdString();
    EXPECT_EQ(FVM->DriverDescription(),
              u"SQLite library: "_s + SQLite3Drivers().SQLite3Driver()->GetDescription());
    EXPECT_FALSE(FVM->SupportsEncryption());   // the system's library has no key functions
    // Only the tabs built into the program are made, in their order.
    QStringList tabs;
    for (TViewModel* tab : *FVM->ViewModels())
        tabs.append(QString::fromLatin1(tab->metaObject()->className()));
    // indexOf gives -1 for a missing name, which would pass the order check that follows, so
    // presence is checked first.
    EXPECT_TRUE(tabs.indexOf(u"TKorvaneSchemaViewModel"_s) >= 0);
    EXPECT_LT(tabs.indexOf(u"TKorvaneSchemaViewModel"_s), tabs.indexOf(u"TKorvaneSQLViewModel"_s));
    // Tree and model have to work on one and the same list, or a database opened through the model
    // would be missing in the tree.
    EXPECT_EQ(FVM->TreeViewAdapter()->MetadataList(), FVM->MetadataList());
    // The completion asks this model for its names.
    EXPECT_TRUE(static_cast<bool>(CompletionProposal()->OnGetTableNames));
}

// Two jobs are still waiting when the model is destroyed: the descriptions queued by
// SetCurrentObject and the action update. Destruction must store the time of the last check, take
// the model's handlers off the shared completion object and leave those jobs without effect. The
// model made at the end reads the stored time back, which closes the round trip.
TEST_F(MainViewModelTest, TeardownWritesTheLastCheckClearsTheCompletionEventsAndRunsNothingLater)
{
    SetLastUpdateCheck(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    OpenShop();
    FVM->SetCurrentObject(FVM->MetadataList()->CurrentMetadata());   // queues the descriptions 100 ms later
    FVM->RequestActionUpdate();
    FVM.reset();
    EXPECT_FALSE(static_cast<bool>(CompletionProposal()->OnGetTableNames));
    EXPECT_FALSE(static_cast<bool>(CompletionProposal()->OnGetFieldNames));
    const QString stored = KeyValueSettings()->GetValues(u"LastUpdateCheck"_s);
    // Parsed before it is compared, so the check rests on writing and reading fitting together and
    // not on the exact text, which is printed only on failure.
    EXPECT_EQ(ReadUpdateCheckTime(stored), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))) << stored.toStdString();
    // What was queued before the end finds nothing to run on.
    const QDateTime until = QDateTime::currentDateTime().addMSecs(300);
    // Keeps the event loop running for 300 ms, well past the delay of 100 ms, so that a job which
    // outlived the model would run here and fail this test, not a later one.
    while (QDateTime::currentDateTime() < until)
        QCoreApplication::processEvents();
    FVM = std::make_unique<TKorvaneMainViewModel>();
    EXPECT_EQ(LastUpdateCheck(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
}

TEST(MainViewModelVersionCheck, DueOnlyStrictlyAfterTheDaysAndNeverForZero)
{
    const QDateTime now(QDate(2025, 3, 1), QTime(12, 0));
    // With 14 days, a check made 14 days and 60 seconds ago is due, while one made exactly 14 days
    // ago is not. Zero days turns checking off, even after 400 days. The zero date, which stands
    // for no known check, makes a check due.
    const struct { QDateTime last; int days; bool due; } cases[] = {
        {now.addDays(-14).addSecs(-60), 14, true},
        {now.addDays(-14), 14, false},
        {now.addDays(-400), 0, false},
        {ZeroDateTime(), 1, true},
        {now.addDays(-2), 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last.toString(Qt::ISODate).toStdString() + " " + std::to_string(c.days));
        EXPECT_EQ(UpdateCheckDue(c.last, now, c.days), c.due);
    }
    // A text with the day first is not understood and gives the zero date instead of an error, and
    // so does an empty text. The next line spells that date out: 30 December 1899, midnight.
    EXPECT_EQ(ReadUpdateCheckTime(u"16/12/2024 10:00"_s), ZeroDateTime());
    EXPECT_EQ(ReadUpdateCheckTime(QString()), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    EXPECT_EQ(ReadUpdateCheckTime(u"2024-12-16T10:00:00.000"_s), QDateTime(QDate(2024, 12, 16), QTime(10, 0)));
}

// A stored time that cannot be read counts as no check at all, so the new model finds a check due
// and starts it by itself. The flag given to the hook tells the two ways apart: true for the
// automatic start, false for the command, which runs although a check was started just before.
TEST_F(MainViewModelTest, TheAutomaticCheckStartsOnceWhenDueAndTheCommandAlways)
{
    QList<bool> starts;
    QString address;
    MainViewModelHooks().StartVersionCheck = [&](const TUpdateInfo& info, bool automatic) {
        starts.append(automatic);
        address = info.VersionUrl;
    };
    KorvaneBaseSettings()->SetCheckUpdateDays(14);
    SetLastUpdateCheck(ZeroDateTime());
    FVM.reset();
    // Must come after the reset: destroying the model writes the last check under this key and
    // would replace the unreadable text.
    KeyValueSettings()->SetValues(u"LastUpdateCheck"_s, u"not a date"_s);
    FVM = std::make_unique<TKorvaneMainViewModel>();
    // The automatic start comes from the event loop, not from within the constructor, hence the
    // wait. The hook was installed before the model was made, in time for either.
    ASSERT_TRUE(PumpUntil([&] { return !starts.isEmpty(); }));
    EXPECT_EQ(starts, QList<bool>{true});
    EXPECT_TRUE(address.endsWith(u"v6/version.txt"_s));
    Action(u"acCheckForNewVersion"_s)->OnExecute()(nullptr);
    EXPECT_EQ(starts, (QList<bool>{true, false}));
}

// ---------------------------------------------------------------- actions and menus

TEST_F(MainViewModelTest, TheActionTableHoldsTheCommandsInOrderWithTheirShortcutsAndDescriptions)
{
    // The order is checked along with the set, because it has a meaning: where several enabled
    // commands want the same key, the first in the table gets it. A new command has to be added
    // here at the same place, and the counts below go up with it.
    const QStringList names = QStringLiteral(
        "acFileNew acFileNewMemory acFileOpen acFileOpenDemo acFileClose acFileCloseAll acFileRenameAlias "
        "acFileAttach acFileDetach acFileSetEncryptionKey acFileSetDefaultEncryptionKey acFileExit "
        "acViewTreePanel acViewDatabaseTab acViewExtensionsTab acViewSchemaTab acViewDataTab acViewDDLTab "
        "acViewDesignTab acViewSQLBuilderTab acViewSQLTab acViewScriptingTab acDatabaseRefresh acIntegrityCheck "
        "acVacuum acVacuumInto acReindexAllTables acAnalyze acOptimize acIncrementalVacuum acCheckpointPassive "
        "acCheckpointFull acCheckpointRestart acCheckpointTruncate acRepair acRecover acBackup "
        "acApplyDbProperties acCancelDbProperties acLoadExtension acUnloadExtension acExtensionForDatabase "
        "acBrowseExtensions acDataTransferWizard acImportTextFile acImportJSONFile acImportXMLFile "
        "acImportHTMLFile acImportODSFile acExportToHTML acExportToXML acExportToJSON acExportToExcel "
        "acExportToODS acExportToTextFile acExportToSQL acNewTable acNewView acNewVirtualTable acRenameTable "
        "acReindexTable acConvertToStrict acEmptyTable acDeleteItem acDeleteItem_Menu acCopyItem acPasteItem "
        "acClearText acCutText acCopyText acPasteText acSelectAllText acDeleteText acRecordEditor acTextEditor "
        "acJsonEditor acNumericEditor acValueInspector acImageEditor acHexEditor acToggleCellSelect "
        "acSetCellsToValue acSetCellsToNull acDeleteSelectedRows acSelectColumns acGenerateRandomData "
        "acCopyRecords acPasteRecords acCloneRecord acShowCustomFormatDialog acPrint acPreview acPrintSetup "
        "acPageSetup acViewSQLResults acFormatSQL acExecuteSQL acExecuteCurrentSQLLine "
        "acExecuteCurrentSQLStatement acExplainQueryPlan acBuildSQL acBuildAndExecuteSQL acStopQuery "
        "acNewSQLTab acCloseSQLTab acCloseSQLTabFromTab acCloseOtherSQLTabsFromTab acOpenSQLScript "
        "acSaveSQLScript acSaveSQLScriptAs acFind acFindNext acFindPrev acReplace acCommentText "
        "acLoadIntoSQLBuilder acSaveLayout acLoadLayout acBeginTransaction acSavepoint acCommit "
        "acReleaseSavepoint acRollback acRollbackToSavepoint acNewScript acExecuteScript acOpenScript "
        "acSaveScript acSaveScriptAs acToolsOptions acDatabaseCompare acRunAnalyzer acShowOpenStatements "
        "acIncreaseFontSize acDecreaseFontSize acHelpContents acKorvaneHomepage acSQLiteOnlineHelp "
        "acSQLiteHomepage acSendFeedback acCheckForNewVersion acGenerateSelectStatementToClipboard "
        "acGenerateUpdateStatementToClipboard acGenerateInsertStatementToClipboard "
        "acGenerateDeleteStatementToClipboard acHelpAbout").split(u' ');
    ASSERT_EQ(names.size(), 146);
    TZelActionList* actions = FVM->Actions();
    ASSERT_EQ(actions->Count(), 146);
    int described = 0;
    for (int i = 0; i < 146; ++i) {
        EXPECT_EQ(actions->Items(i)->Name(), names[i]) << i + 1;
        described += actions->Items(i)->Description().isEmpty() ? 0 : 1;
        // Rows 23 to 39 get their handlers from the database properties tab.
        if (i >= 22 && i <= 38) {
            EXPECT_FALSE(static_cast<bool>(actions->Items(i)->OnExecute())) << names[i].toStdString();
        }
    }
    EXPECT_EQ(described, 22);
    // The lookup is case-sensitive: the table's first command, written in small letters, is not
    // found.
    EXPECT_EQ(actions->GetItemByName(u"acfilenew"_s), nullptr);

    // A sample of rows with caption, image and shortcut, where an empty image name or a shortcut
    // of 0 means none. acDeleteItem_Menu repeats acDeleteItem but has no shortcut, so the two do
    // not claim the Delete key against each other.
    const struct { QString name, caption, image; int shortcut; } rows[] = {
        {u"acFileDetach"_s, u"Detach Database"_s, QString(), 0},
        {u"acDeleteItem"_s, u"Delete"_s, u"pngDeleteItem"_s, Keys(Qt::Key_Delete)},
        {u"acDeleteItem_Menu"_s, u"Delete"_s, u"pngDeleteItem"_s, 0},
        {u"acIncreaseFontSize"_s, u"Increase Font Size"_s, u"pngIncreaseFontSize"_s,
         Keys(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier)},
        {u"acDecreaseFontSize"_s, u"Decrease Font Size"_s, u"pngDecreaseFontSize"_s,
         Keys(Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier)},
        {u"acCommentText"_s, u"Comment/Uncomment Text"_s, u"pngCommentText"_s, Keys(Qt::Key_Slash, Qt::ControlModifier)},
        {u"acExecuteCurrentSQLLine"_s, u"Execute SQL (current line)"_s, u"pngExecuteSQL"_s, Keys(Qt::Key_F5, Qt::ShiftModifier)},
        {u"acFindPrev"_s, u"Find previous..."_s, u"pngFindPrev"_s, Keys(Qt::Key_F3, Qt::ShiftModifier)},
        {u"acGenerateDeleteStatementToClipboard"_s, u"DELETE"_s, QString(), 0},
        {u"acViewSQLResults"_s, u"Show results window"_s, u"pngTab"_s, 0},
        {u"acRunAnalyzer"_s, u"Run sqlite3_analyzer"_s, u"pngChart"_s, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name.toStdString());
        TZelAction* action = Action(r.name);
        EXPECT_EQ(action->Caption(), r.caption);
        EXPECT_EQ(action->ImageName(), r.image);
        EXPECT_EQ(action->Shortcut(), r.shortcut);
    }
    EXPECT_EQ(Action(u"acCommit"_s)->Description(), u"Write everything done since the transaction began."_s);
    // Executing a handler-less command before its tab exists does nothing.
    EXPECT_FALSE(static_cast<bool>(Action(u"acVacuum"_s)->OnExecute()));
}

namespace {

// A menu as text: items in order, "-" for a separator, "parent/" before a
// child, "=action" when the action is not the item's own, "[sub]" for a
// sub-item.
QString MenuText(const TZelMenu* menu)
{
    QStringList lines;
    for (const TZelMenuItem* item : *menu) {
        QString line = item->ParentName().isEmpty() ? QString() : item->ParentName() + u'/';
        if (item->IsSeparator()) {
            // A separator has no name to print but keeps its parent prefix, since it can stand
            // inside a sub-menu like other items.
            lines.append(line + u'-');
            continue;
        }
        line += item->Name();
        // An item's own action is its name with mi replaced by ac: miFind with acFind prints just
        // "miFind", while miCloseSQLTab prints "=acCloseSQLTabFromTab" after its name. An item
        // with neither a sub-menu nor an action also prints its bare name, so this text does not
        // tell such an item from one with its own action.
        if (item->IsSubItem())
            line += u"[sub]"_s;
        else if (!item->ActionName().isEmpty() && item->ActionName() != u"ac"_s + item->Name().mid(2))
            line += u'=' + item->ActionName();
        lines.append(line);
    }
    return lines.join(u' ');
}

} // namespace

// Six menus are compared in full as text, the long ones by their counts and by chosen items. For
// all twelve each action name is looked up in the action table, because items are tied to their
// actions by name alone and a misspelt one would go unnoticed otherwise.
TEST_F(MainViewModelTest, TheTwelveMenusNameOnlyExistingActions)
{
    const struct { const char* name; TZelMenu* menu; QString text; } menus[] = {
        {"SQLTabPopupMenu", FVM->SQLTabPopupMenu(),
         u"miNewSQLTab miCloseSQLTab=acCloseSQLTabFromTab miCloseOtherSQLTabs=acCloseOtherSQLTabsFromTab "
         u"miOpenSQLScript miOpenRecentSQLScript[sub]"_s},
        {"LogTabPopupMenu", FVM->LogTabPopupMenu(), QString()},
        {"ExtensionPopupMenu", FVM->ExtensionPopupMenu(), u"miLoadExtension miUnloadExtension - miExtensionForDatabase"_s},
        {"TextPopupMenu", FVM->TextPopupMenu(),
         u"miCopyText miSelectAllText - miFind miFindNext miFindPrev miReplace - miPrinting[sub] miPrinting/miPrint "
         u"miPrinting/miPreview miPrinting/miPrintSetup miPrinting/miPageSetup"_s},
        {"DataPopupMenu", FVM->DataPopupMenu(),
         u"miCopyRecords - miFind miFindNext miFindPrev - miPrinting[sub] miPrinting/miPrint miPrinting/miPreview "
         u"miPrinting/miPrintSetup miPrinting/miPageSetup - miExport[sub] miExport/miExportToHTML "
         u"miExport/miExportToXML miExport/miExportToJSON miExport/miExportToExcel miExport/miExportToODS "
         u"miExport/miExportToTextFile miExport/miExportToSQL"_s},
        {"ScriptingOutputPopupMenu", FVM->ScriptingOutputPopupMenu(),
         u"miClear=acClearText - miCopyText miSelectAllText - miFind miFindNext miFindPrev miReplace - "
         u"miPrinting[sub] miPrinting/miPrint miPrinting/miPreview miPrinting/miPrintSetup miPrinting/miPageSetup"_s},
    };
    for (const auto& m : menus) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(MenuText(m.menu), m.text);
    }
    const TZelMenu* all[] = {FVM->MainMenu(), FVM->ToolbarMenu(), FVM->TreePopupMenu(), FVM->MainDataPopupMenu(),
                             FVM->DataPopupMenu(), FVM->SQLPopupMenu(), FVM->SQLTabPopupMenu(),
                             FVM->LogTabPopupMenu(), FVM->ScriptingPopupMenu(), FVM->ScriptingOutputPopupMenu(),
                             FVM->TextPopupMenu(), FVM->ExtensionPopupMenu()};
    for (const TZelMenu* menu : all)
        for (const TZelMenuItem* item : *menu)
            if (!item->ActionName().isEmpty()) {
                EXPECT_NE(FVM->Actions()->GetItemByName(item->ActionName()), nullptr) << item->ActionName().toStdString();
            }

    // The recent-file sub-menus are filled by the views.
    EXPECT_EQ(FVM->MainMenu()->ChildCount(u"miFileReopen"_s), 0);
    EXPECT_EQ(FVM->MainMenu()->ChildCount(u"miOpenRecentSQLScript"_s), 0);
    EXPECT_EQ(FVM->MainMenu()->ChildCount(u"miOpenRecentScript"_s), 0);
    EXPECT_EQ(FVM->MainMenu()->GetItemByName(u"miFileReopen"_s)->Caption(), u"Open Recent Database"_s);
    EXPECT_EQ(FVM->TreePopupMenu()->GetItemByName(u"miFileReopen"_s)->ImageName(), u"pngDatabaseReopen"_s);

    QStringList top;
    for (const TZelMenuItem* item : *FVM->MainMenu())
        if (item->ParentName().isEmpty())
            top.append(item->Name() + u':' + item->Caption());
    // Joined into one text, so the names, the captions and the order of the top level are all
    // fixed by a single comparison.
    EXPECT_EQ(top.join(u' '), u"miFile:File miView:View miDatabase:Database miImportExport:Import/Export "
                              u"miObject:Object miSQL:SQL miTransaction:Transaction miScripting:Scripting "
                              u"miTools:Tools miHelp:Help"_s);
    // The checkpoint group is the main menu's only: a group item (no action,
    // a caption, children), not a sub-item shown whether or not it has any.
    EXPECT_EQ(FVM->MainMenu()->ChildCount(u"miCheckpointWAL"_s), 4);
    const TZelMenuItem* checkpoint = FVM->MainMenu()->GetItemByName(u"miCheckpointWAL"_s);
    EXPECT_FALSE(checkpoint->IsSubItem());
    EXPECT_EQ(checkpoint->ActionName(), u""_s);
    EXPECT_EQ(checkpoint->DefaultCaption(), u"Checkpoint WAL"_s);
    EXPECT_EQ(checkpoint->ParentName(), u"miDatabase"_s);
    EXPECT_EQ(FVM->ToolbarMenu()->GetItemByName(u"miCheckpointWAL"_s), nullptr);
    // No separator between the import and the export items.
    EXPECT_EQ(FVM->MainMenu()->ChildCount(u"miImportExport"_s), 13);
    // The same item name leads to two commands: the main menu uses the twin without a shortcut,
    // the tree's popup menu the one that can hold the Delete key.
    EXPECT_EQ(FVM->MainMenu()->GetItemByName(u"miDeleteItem"_s)->ActionName(), u"acDeleteItem_Menu"_s);
    EXPECT_EQ(FVM->TreePopupMenu()->GetItemByName(u"miDeleteItem"_s)->ActionName(), u"acDeleteItem"_s);
    EXPECT_EQ(FVM->MainDataPopupMenu()->GetItemByName(u"miGenerateUpdateStatementToClipboard"_s)->Caption(),
              u"UPDATE"_s);
    // The counts cover the whole item list, separators and sub-items included, so a new entry of
    // whatever kind means a new number here.
    EXPECT_EQ(FVM->MainDataPopupMenu()->Count(), 46);
    EXPECT_EQ(FVM->SQLPopupMenu()->Count(), 37);
    // The extension catalogue's command follows Unload Extension in the tree's
    // Extensions sub-menu and the toolbar's File group.
    for (const TZelMenu* menu : {FVM->TreePopupMenu(), FVM->ToolbarMenu()}) {
        // Collected by parent, since the two menus keep these items in different places: under
        // miExtensions in the tree's menu and under miFile in the toolbar's.
        QStringList extensionItems;
        const QString parent = menu->GetItemByName(u"miBrowseExtensions"_s)->ParentName();
        for (const TZelMenuItem* item : *menu)
            if (item->ParentName() == parent && item->ActionName().contains(u"Extension"_s))
                extensionItems << item->ActionName();
        EXPECT_EQ(extensionItems,
                  (QStringList{u"acLoadExtension"_s, u"acUnloadExtension"_s, u"acBrowseExtensions"_s}));
    }
    EXPECT_EQ(FVM->TreePopupMenu()->GetItemByName(u"miBrowseExtensions"_s)->ParentName(), u"miExtensions"_s);
    EXPECT_EQ(FVM->ToolbarMenu()->GetItemByName(u"miBrowseExtensions"_s)->ParentName(), u"miFile"_s);
    EXPECT_EQ(FVM->TreePopupMenu()->Count(), 41);
    EXPECT_EQ(FVM->ToolbarMenu()->Count(), 59);
    EXPECT_EQ(FVM->MainMenu()->Count(), 124);
    EXPECT_EQ(FVM->ScriptingPopupMenu()->Count(), 23);
}

// ---------------------------------------------------------------- the deferred update and status texts

TEST_F(MainViewModelTest, ABurstOfChangesRunsOneUpdateAndThePopupsRunItAtOnce)
{
    // Lets the updates left over from construction run first, so that the counter is at rest when
    // its value is taken.
    Settle();
    const qint64 before = FVM->ActionUpdateCount();
    // Three hundred changes, three in each pass. None of them may run an update on the spot; they
    // share the one that is queued, which moves the counter by 1 in all.
    for (int i = 0; i < 100; ++i) {
        FVM->SetSQL(QString::number(i));
        FVM->SetSelectedSQL(QString::number(i));
        FVM->SetIsGridEditing(i % 2 == 0);
    }
    EXPECT_TRUE(FVM->ActionUpdatePending());
    EXPECT_EQ(FVM->ActionUpdateCount(), before);
    Settle();
    EXPECT_EQ(FVM->ActionUpdateCount(), before + 1);

    // A menu that is about to open needs the states now, so this does not wait for the queue: the
    // counter goes from before + 1 to before + 2 within the call.
    FVM->TreePopupMenuPopup(nullptr);
    EXPECT_EQ(FVM->ActionUpdateCount(), before + 2);
    FVM->TreePopupMenuCloseUp(nullptr);
    QObject tab;
    // Choosing the popup tab updates at once as well, since the close commands of its menu depend
    // on which tab was clicked.
    FVM->SetLastPopupTab(&tab);
    EXPECT_EQ(FVM->ActionUpdateCount(), before + 3);
}

// The texts for the database and the object are written later, from the event loop, so each step
// waits for one of them and then checks the others directly. The query status needs no wait: it
// has changed by the time SetDesignModified returns.
TEST_F(MainViewModelTest, StatusTextsFollowTheCurrentDatabaseAndObject)
{
    FVM->MainViewAfterLoadSettings(nullptr);   // the start, without a database
    EXPECT_EQ(FVM->DatabaseDescription(), u"No database"_s);
    EXPECT_EQ(FVM->QueryStatus(), u"Ready"_s);
    const QString file = MakeFile(u"ro.db"_s, u"create table t(a)"_s);
    TDLSQLiteMetadata* shop = OpenShop();
    ASSERT_NE(shop, nullptr);
    ASSERT_EQ(FVM->CurrentMetadata(), shop);
    ASSERT_TRUE(PumpUntil([this] { return FVM->DatabaseDescription() == u"Database: shop"_s; }));
    EXPECT_EQ(FVM->FileDescription(), u"File: "_s + Path(u"shop.db"_s));

    FVM->SetCurrentObject(TableNamed(shop, u"orders"_s));
    ASSERT_TRUE(PumpUntil([this] { return FVM->ItemDescription() == u"Table: orders"_s; }));
    FVM->SetCurrentObject(ViewNamed(shop, u"cheap"_s));
    ASSERT_TRUE(PumpUntil([this] { return FVM->ItemDescription() == u"View: cheap"_s; }));
    FVM->SetCurrentObject(nullptr);
    ASSERT_TRUE(PumpUntil([this] { return FVM->ItemDescription().isEmpty(); }));

    // The suffix comes from the flag given to Open; the file itself was made as an ordinary
    // writable one.
    Open(file, u"ro"_s, true);
    ASSERT_TRUE(PumpUntil([this] { return FVM->DatabaseDescription() == u"Database: ro (read-only)"_s; }));
    Open(u":memory:"_s, u"mem"_s);
    ASSERT_TRUE(PumpUntil([this] { return FVM->DatabaseDescription() == u"Database: mem"_s; }));
    EXPECT_EQ(FVM->FileDescription(), u"File: <none>"_s);

    FVM->MetadataList()->CloseAllDatabases();
    ASSERT_TRUE(PumpUntil([this] { return FVM->DatabaseDescription() == u"No database"_s; }));
    EXPECT_EQ(FVM->FileDescription(), QString());

    FVM->SetDesignModified(true);
    EXPECT_EQ(FVM->QueryStatus(), u"Modified - click apply to save changes."_s);
    FVM->SetDesignModified(false);
    EXPECT_EQ(FVM->QueryStatus(), u"Ready"_s);
}

// ---------------------------------------------------------------- enabling rules, captions, shortcuts

TEST_F(MainViewModelTest, EnabledStatesFollowTheDatabaseTheTransactionAndTheDesign)
{
    // The test walks through the situations one after the other: no database, an open one, an
    // attached file, a transaction, an unapplied design and an in-memory database. Settle follows
    // each change, because the enabled flags are recomputed by the queued update and would
    // otherwise still show the step before.
    Settle();
    const struct { const char* name; bool enabled; } none[] = {
        {"acFileOpen", true}, {"acNewSQLTab", true}, {"acSavepoint", false}, {"acCommit", false},
        {"acBeginTransaction", false}, {"acFileClose", false}, {"acVacuum", false}, {"acRunAnalyzer", false},
    };
    for (const auto& r : none)
        EXPECT_EQ(Enabled(QString::fromLatin1(r.name)), r.enabled) << "no database: " << r.name;

    TDLSQLiteMetadata* shop = OpenShop();
    Settle();
    // acSavepoint is enabled beside acBeginTransaction, since in SQLite a savepoint can start a
    // transaction of its own. The commands that end a transaction or a savepoint wait for one to
    // exist, and acFileDetach waits for an attached file.
    const struct { const char* name; bool enabled; } open[] = {
        {"acSavepoint", true}, {"acBeginTransaction", true}, {"acCommit", false}, {"acRollback", false},
        {"acReleaseSavepoint", false}, {"acVacuum", true}, {"acRepair", true}, {"acBackup", true},
        {"acRunAnalyzer", true}, {"acFileClose", true}, {"acFileDetach", false}, {"acCutText", false},
        {"acFind", false}, {"acExecuteSQL", false}, {"acCloseSQLTab", false},
    };
    for (const auto& r : open)
        EXPECT_EQ(Enabled(QString::fromLatin1(r.name)), r.enabled) << "open: " << r.name;

    const QString other = MakeFile(u"other.db"_s, u"create table x(a)"_s);
    // The file is attached by plain SQL and not by a command of the model, so the update is
    // requested by hand on the next line.
    shop->Database()->Execute(u"attach database '"_s + other + u"' as aux"_s);
    FVM->RequestActionUpdate();
    Settle();
    EXPECT_TRUE(Enabled(u"acFileDetach"_s));

    FVM->acBeginTransactionExecute(nullptr);
    FVM->RequestActionUpdate();
    Settle();
    EXPECT_TRUE(Enabled(u"acCommit"_s));
    EXPECT_TRUE(Enabled(u"acRollback"_s));
    EXPECT_FALSE(Enabled(u"acBeginTransaction"_s));

    // An unapplied design disables what changes the schema or the open set,
    // but not the analyser or the text commands.
    FVM->SetDesignModified(true);
    Settle();
    // acCommit was enabled just before and the transaction is still open, so this also shows that
    // an unapplied design outweighs the state of the transaction.
    for (const char* name : {"acCommit", "acVacuum", "acFileOpen", "acNewSQLTab", "acSavepoint", "acFileClose"})
        EXPECT_FALSE(Enabled(QString::fromLatin1(name))) << "designing: " << name;
    EXPECT_TRUE(Enabled(u"acRunAnalyzer"_s));
    FVM->SetDesignModified(false);
    FVM->acRollbackExecute(nullptr);

    Open(u":memory:"_s, u"mem"_s);
    Settle();
    // These commands work on a database file, which :memory: does not have. Vacuum and integrity
    // check are SQL run on the connection and stay enabled.
    for (const char* name : {"acRepair", "acBackup", "acRunAnalyzer", "acRecover"})
        EXPECT_FALSE(Enabled(QString::fromLatin1(name))) << "in memory: " << name;
    EXPECT_TRUE(Enabled(u"acVacuum"_s));
    EXPECT_TRUE(Enabled(u"acIntegrityCheck"_s));
}

TEST_F(MainViewModelTest, CaptionsNameTheSelectedObjects)
{
    TDLSQLiteMetadata* shop = OpenShop();
    QObject* orders = TableNamed(shop, u"orders"_s);
    QObject* items = TableNamed(shop, u"items"_s);
    QObject* cheap = ViewNamed(shop, u"cheap"_s);
    // With false the list does not own its items. The tables and views belong to the metadata and
    // must survive the Clear between the cases.
    TZelObjectList<QObject> selection(false);
    FVM->SetSelection(&selection);
    const auto caption = [this](const char* name) { return Action(QString::fromLatin1(name))->Caption(); };

    // Each case sets both the selection and the current object, because the captions draw on both:
    // with two tables selected, reindexing speaks of the selected tables, while renaming, which
    // takes a single object, names the current one. A view changes only the delete caption, as the
    // other three commands are for tables.
    const struct { const char* state; QList<QObject*> selected; QObject* current; QStringList captions; } cases[] = {
        {"nothing", {}, nullptr, {u"Reindex Table"_s, u"Empty Table"_s, u"Delete"_s, u"Rename Table"_s}},
        {"one table", {orders}, orders,
         {u"Reindex Table orders"_s, u"Empty Table orders"_s, u"Delete Table orders"_s, u"Rename Table orders"_s}},
        {"two tables", {orders, items}, orders,
         {u"Reindex Selected Tables"_s, u"Empty Selected Tables"_s, u"Delete Selected Objects"_s,
          u"Rename Table orders"_s}},
        {"a view", {cheap}, cheap, {u"Reindex Table"_s, u"Empty Table"_s, u"Delete View cheap"_s, u"Rename Table"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        selection.Clear();
        for (QObject* object : c.selected)
            selection.Add(object);
        FVM->SetCurrentObject(c.current);
        // Called directly instead of waiting for the queue, so the captions can be read on the
        // next line.
        FVM->UpdateActionStates();
        EXPECT_EQ((QStringList{caption("acReindexTable"), caption("acEmptyTable"), caption("acDeleteItem"),
                               caption("acRenameTable")}),
                  c.captions);
        // The menu twin is an action of its own with its own caption, which has to be kept in step
        // with the first.
        EXPECT_EQ(caption("acDeleteItem_Menu"), caption("acDeleteItem"));
    }
    EXPECT_EQ(caption("acConvertToStrict"), u"Convert to STRICT..."_s);
    selection.Clear();
    selection.Add(orders);
    selection.Add(items);
    FVM->UpdateActionStates();
    EXPECT_EQ(caption("acConvertToStrict"), u"Convert Selected Tables to STRICT..."_s);
    // Without key functions the key command is disabled and asks for a key.
    EXPECT_EQ(caption("acFileSetEncryptionKey"), u"Enter Encryption Key"_s);
    EXPECT_FALSE(Action(u"acFileSetEncryptionKey"_s)->Visible());
    EXPECT_EQ(caption("acFileSetDefaultEncryptionKey"), u"Set Default Encryption Key"_s);
    // Whether a default key is set decides between Set and Modify. The value goes into settings
    // shared with other tests, so it is emptied again two lines further on.
    KorvaneBaseSettings()->SetDefaultEncryptionKey(u"secret"_s);
    FVM->UpdateActionStates();
    EXPECT_EQ(caption("acFileSetDefaultEncryptionKey"), u"Modify Default Encryption Key"_s);
    KorvaneBaseSettings()->SetDefaultEncryptionKey(QString());
    // SetCellSelect brings the caption up to date itself: no UpdateActionStates stands between
    // this call and the check.
    FVM->SetCellSelect(true);
    EXPECT_EQ(caption("acToggleCellSelect"), u"Switch to Row Select Mode"_s);
    FVM->SetCellSelect(false);
    EXPECT_EQ(caption("acToggleCellSelect"), u"Switch to Cell Select Mode"_s);
    // The selection list is a local of this test, so the model has to drop its pointer before the
    // list goes out of scope.
    FVM->SetSelection(nullptr);
}

TEST_F(MainViewModelTest, ObjectsCopyOnlyWhenAllSelectedComeFromOneDatabase)
{
    TDLSQLiteMetadata* shop = OpenShop();
    TDLSQLiteMetadata* other = Open(MakeFile(u"other.db"_s, u"create table x(a)"_s), u"other"_s);
    TZelObjectList<QObject> selection(false);
    FVM->SetSelection(&selection);
    selection.Add(TableNamed(shop, u"orders"_s));
    selection.Add(ViewNamed(shop, u"cheap"_s));
    FVM->UpdateActionStates();
    EXPECT_TRUE(Enabled(u"acCopyItem"_s));
    // One table of a second database is enough to disable copying, although the table and the view
    // chosen before could be copied together.
    selection.Add(TableNamed(other, u"x"_s));
    FVM->UpdateActionStates();
    EXPECT_FALSE(Enabled(u"acCopyItem"_s));
    // A database node among them is no schema object.
    selection.Clear();
    selection.Add(shop);
    FVM->UpdateActionStates();
    EXPECT_FALSE(Enabled(u"acCopyItem"_s));
    // Pasting needs the clipboard format.
    EXPECT_FALSE(Enabled(u"acPasteItem"_s));
    // What the clipboard holds is known to the widget side, so a hook answers for it. Up to here
    // none was set and pasting was disabled.
    MainViewModelHooks().ClipboardHasObjects = [] { return true; };
    FVM->UpdateActionStates();
    EXPECT_TRUE(Enabled(u"acPasteItem"_s));
    FVM->SetSelection(nullptr);
}

namespace {

// What the widget side would answer about the focus.
struct TFocus
{
    // The hooks read these flags at each call, so a test moves the focus by changing a flag and
    // updating the action states.
    bool FilterRow = false;
    bool Tree = false;
    bool GridKeys = false;
};

} // namespace

// Delete and the clipboard keys are each wanted by several commands: for objects in the tree, for
// text and for grid rows. Each update deals the keys out again: a key goes to the first enabled
// command that wants it, and to none when the focused editor needs it for itself. The steps move
// the focus through the flags and read from the shortcuts who holds the keys.
TEST_F(MainViewModelTest, SharedKeysGoToTheFirstEnabledHolderAndToTheFocusedEditorWhenItNeedsThem)
{
    TDLSQLiteMetadata* shop = OpenShop();
    QObject* orders = TableNamed(shop, u"orders"_s);
    TZelObjectList<QObject> selection(false);
    selection.Add(orders);
    FVM->SetSelection(&selection);
    FVM->SetCurrentObject(orders);
    TDLQuery query;
    query.SetDatabase(shop->Database());
    query.SetSQLText(u"select * from orders"_s);
    query.Open();
    QObject grid, tree;
    TFocus focus;
    // The three answers come from the flags, not from real widgets. Only IsTreeList also looks at
    // the control, so no object but tree can pass for the tree.
    MainViewModelHooks().FilterRowFocused = [&](QObject*) { return focus.FilterRow; };
    MainViewModelHooks().IsTreeList = [&](QObject* control) { return focus.Tree && control == &tree; };
    MainViewModelHooks().GridOwnsClipboardKeys = [&](QObject*, QObject*) { return focus.GridKeys; };
    FVM->SetCurrentGrid(&grid);
    FVM->SetCurrentDataSet(&query);
    FVM->SetActiveControl(&tree);
    const int del = Keys(Qt::Key_Delete);
    const int copy = Keys(Qt::Key_C, Qt::ControlModifier);

    // Tree focused over a modifiable grid: Delete deletes the tree's object,
    // the grid's rows keep only the mouse.
    focus.Tree = true;
    FVM->UpdateActionStates();
    // Both commands have to be enabled for the shortcut checks to mean anything, as a disabled one
    // would lose the key in any case.
    ASSERT_TRUE(Enabled(u"acDeleteItem"_s));
    ASSERT_TRUE(Enabled(u"acDeleteSelectedRows"_s));
    EXPECT_EQ(Action(u"acDeleteItem"_s)->Shortcut(), del);
    EXPECT_EQ(Action(u"acDeleteText"_s)->Shortcut(), 0);
    EXPECT_EQ(Action(u"acDeleteSelectedRows"_s)->Shortcut(), 0);
    EXPECT_EQ(Action(u"acCopyItem"_s)->Shortcut(), copy);
    EXPECT_EQ(Action(u"acCopyRecords"_s)->Shortcut(), 0);

    // The grid focused with nothing chosen in the tree: its rows get Delete,
    // its records Ctrl+C (copying objects would come first in table order).
    focus.Tree = false;
    // The active control is still the tree object, but with the flag off it no longer counts as a
    // tree. Clearing the selection then disables the tree's commands, and their keys pass on to
    // the grid's.
    selection.Clear();
    FVM->UpdateActionStates();
    EXPECT_FALSE(Enabled(u"acDeleteItem"_s));
    EXPECT_EQ(Action(u"acDeleteSelectedRows"_s)->Shortcut(), del);
    EXPECT_EQ(Action(u"acCopyRecords"_s)->Shortcut(), copy);
    EXPECT_TRUE(Action(u"acRecordEditor"_s)->Visible());

    // The filter row, a cell editor or the grid's own clipboard keys take the ten keys.
    const struct { const char* state; bool filterRow, editing, gridKeys; } owners[] = {
        {"filter row", true, false, false}, {"cell editor", false, true, false}, {"grid keys", false, false, true}};
    // One of the three conditions holds in each round. The ten actions then have no shortcut at
    // all, so that the key presses reach the focused editor instead of running a command.
    for (const auto& o : owners) {
        SCOPED_TRACE(o.state);
        focus.FilterRow = o.filterRow;
        focus.GridKeys = o.gridKeys;
        FVM->SetIsGridEditing(o.editing);
        FVM->UpdateActionStates();
        for (const char* name : {"acDeleteSelectedRows", "acDeleteItem", "acDeleteText", "acCopyRecords", "acCopyText",
                                 "acCopyItem", "acPasteRecords", "acPasteText", "acPasteItem", "acCutText"})
            EXPECT_EQ(Action(QString::fromLatin1(name))->Shortcut(), 0) << name;
        // The filter row is not a record, so the record commands are hidden there. With a cell
        // editor or the grid's own keys they lose the shortcut but stay visible.
        EXPECT_EQ(Action(u"acRecordEditor"_s)->Visible(), !o.filterRow);
        EXPECT_EQ(Action(u"acDeleteSelectedRows"_s)->Visible(), !o.filterRow);
    }
    // Query, grid, tree and selection are locals of the test, so the model's pointers to them are
    // cleared before they go.
    FVM->SetCurrentDataSet(nullptr);
    FVM->SetCurrentGrid(nullptr);
    FVM->SetActiveControl(nullptr);
    FVM->SetSelection(nullptr);
}

// With a table chosen in the tree, the shared keys go to whichever control
// has the focus, and the tree's commands wait while the grid has it.
TEST_F(MainViewModelTest, SharedKeysFollowTheFocusedControl)
{
    TDLSQLiteMetadata* shop = OpenShop();
    QObject* orders = TableNamed(shop, u"orders"_s);
    TZelObjectList<QObject> selection(false);
    selection.Add(orders);
    FVM->SetSelection(&selection);
    FVM->SetCurrentObject(orders);
    TDLQuery query;
    query.SetDatabase(shop->Database());
    query.SetSQLText(u"select * from orders"_s);
    query.Open();
    QObject grid, tree, gridRows, other;
    MainViewModelHooks().IsTreeList = [&](QObject* control) { return control == &tree; };
    // The focus can lie on the grid itself or on a control inside it, and the hook says yes to
    // both. The first case uses the inner control, the third the grid.
    MainViewModelHooks().ControlInGrid = [&](QObject* g, QObject* control) {
        return g == &grid && (control == &grid || control == &gridRows);
    };
    FVM->SetCurrentGrid(&grid);
    FVM->SetCurrentDataSet(&query);
    const struct
    {
        const char* Name;
        QObject* Control;
        const char* Delete;
        const char* Copy;
        const char* Paste;
        bool ObjectsEnabled;
    } cases[] = {
        {"grid", &gridRows, "acDeleteSelectedRows", "acCopyRecords", "acPasteRecords", false},
        {"tree", &tree, "acDeleteItem", "acCopyItem", "acPasteItem", true},
        {"grid again", &grid, "acDeleteSelectedRows", "acCopyRecords", "acPasteRecords", false},
    };
    // Without objects on the clipboard acPasteItem would be disabled for a reason of its own, and
    // Ctrl+V would say nothing about the focus.
    MainViewModelHooks().ClipboardHasObjects = [] { return true; };
    const int keys[] = {Keys(Qt::Key_Delete), Keys(Qt::Key_C, Qt::ControlModifier), Keys(Qt::Key_V, Qt::ControlModifier)};
    // One row for each entry of keys, in the same order. In each row one action is expected to
    // hold the key and the other two to have 0, so a key given out twice fails as well.
    const char* holders[3][3] = {{"acDeleteItem", "acDeleteText", "acDeleteSelectedRows"},
                                 {"acCopyItem", "acCopyText", "acCopyRecords"},
                                 {"acPasteItem", "acPasteText", "acPasteRecords"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FVM->SetActiveControl(c.Control);
        FVM->UpdateActionStates();
        const char* expected[3] = {c.Delete, c.Copy, c.Paste};
        for (int k = 0; k < 3; ++k)
            for (const char* name : holders[k])
                EXPECT_EQ(Action(QString::fromLatin1(name))->Shortcut(),
                          qstrcmp(name, expected[k]) == 0 ? keys[k] : 0) << name;
        EXPECT_EQ(Enabled(u"acCopyItem"_s), c.ObjectsEnabled);
        EXPECT_EQ(Enabled(u"acPasteItem"_s), c.ObjectsEnabled);
        EXPECT_EQ(Enabled(u"acDeleteItem"_s), c.ObjectsEnabled) << "Delete in the grid never drops the table";
    }
    // A control that is none of the three keeps the table order.
    FVM->SetActiveControl(&other);
    // Neither hook recognises this control, so the focus decides nothing, and acCopyItem gets
    // Ctrl+C back as the first enabled copy command of the table.
    FVM->UpdateActionStates();
    EXPECT_EQ(Action(u"acCopyItem"_s)->Shortcut(), keys[1]);
    // The hooks capture locals by reference. TearDown restores the saved hooks only after those
    // locals are gone, so they are taken off here.
    MainViewModelHooks().ControlInGrid = nullptr;
    MainViewModelHooks().IsTreeList = nullptr;
    MainViewModelHooks().ClipboardHasObjects = nullptr;
    FVM->SetCurrentDataSet(nullptr);
    FVM->SetCurrentGrid(nullptr);
    FVM->SetActiveControl(nullptr);
    FVM->SetSelection(nullptr);
}

TEST_F(MainViewModelTest, SaveShortcutFollowsTheSelectedTabAndTheTabTextsAreCopied)
{
    const int ctrlS = Keys(Qt::Key_S, Qt::ControlModifier);
    TKorvaneSQLViewModel* sql = FVM->NewSQLTab();
    sql->SetSQL(u"select 1"_s);
    sql->SetSelectedSQL(u"select 1"_s);
    // With the schema tab in front no SQL tab is selected: the save command gives up Ctrl+S and
    // the model's own SQL text is empty, though the SQL tab still holds its text.
    FVM->ShowViewModel(&TKorvaneSchemaViewModel::staticMetaObject);
    EXPECT_EQ(FVM->SelectedViewModel()->metaObject(), &TKorvaneSchemaViewModel::staticMetaObject);
    EXPECT_EQ(Action(u"acSaveSQLScript"_s)->Shortcut(), 0);
    EXPECT_EQ(FVM->SQL(), QString());
    // Selecting the tab through the tab itself reaches the main model too, which then takes over
    // the tab's text and selected text. Ctrl+S goes to acSaveSQLScript and not to acSaveScript, so
    // the two save commands do not hold it together.
    sql->SetSelected(true);
    EXPECT_EQ(FVM->SelectedViewModel(), sql);
    EXPECT_EQ(Action(u"acSaveSQLScript"_s)->Shortcut(), ctrlS);
    EXPECT_EQ(Action(u"acSaveScript"_s)->Shortcut(), 0);
    EXPECT_EQ(FVM->SQL(), u"select 1"_s);
    EXPECT_EQ(FVM->SelectedSQL(), u"select 1"_s);
}

// ---------------------------------------------------------------- options

namespace {

// The process-wide values, put back after each test.
struct TNotices
{
    // Names of the properties whose change was announced, in order of arrival. The test clears the
    // list before each assignment, so it speaks of one assignment only.
    QStringList Names;
    void Add(QObject*, const QString& name) { Names.append(name); }
};

// The member initialisers read the current values and the destructor writes them back, so one
// local at the top of a test is enough, even when an ASSERT ends the test early. The options live
// outside the view model, and destroying the model would not reset them.
struct TProcessOptions
{
    QString QuotePair = IdentifierQuotePair();
    std::uint8_t KeywordCase = SQLFormatOptions.KeywordCase.load();
    std::uint8_t FunctionCase = SQLFormatOptions.FunctionCase.load();
    int Indent = SQLFormatOptions.IndentSize.load();
    int MaxBlob = DefaultMaxBlobSize();
    bool Restore = RestoreQuotingStyle();
    bool Rebuild = AlwaysRebuildTables();
    TTimeType Time = SQLiteStorageSettings()->TimeType.load();
    TNumTimeType NumTime = SQLiteStorageSettings()->NumTimeType.load();
    TGuidType Guid = SQLiteStorageSettings()->GuidType.load();
    QString True = SQLiteStorageSettings()->BooleanTrueValues;
    QString False = SQLiteStorageSettings()->BooleanFalseValues;

    ~TProcessOptions()
    {
        SetIdentifierQuotePair(QuotePair);
        SQLFormatOptions.KeywordCase.store(KeywordCase);
        SQLFormatOptions.FunctionCase.store(FunctionCase);
        SQLFormatOptions.IndentSize.store(Indent);
        SetDefaultMaxBlobSize(MaxBlob);
        SetRestoreQuotingStyle(Restore);
        SetAlwaysRebuildTables(Rebuild);
        SQLiteStorageSettings()->TimeType.store(Time);
        SQLiteStorageSettings()->NumTimeType.store(NumTime);
        SQLiteStorageSettings()->GuidType.store(Guid);
        SQLiteStorageSettings()->BooleanTrueValues = True;
        SQLiteStorageSettings()->BooleanFalseValues = False;
    }
};

} // namespace

TEST_F(MainViewModelTest, OptionsReadBackFromTheirProcessWidePlaces)
{
    const TProcessOptions saved;
    TNotices notices;
    FVM->AddObserver(TPropertyChangedEvent::Of<&TNotices::Add>(&notices));
    // Each case holds the property, the value to set, a function that reads the place outside the
    // model where the value lives, and whether observers are told. The order must match the array
    // of expected values below, which is walked with a running index.
    const struct {
        const char* property; QVariant value; std::function<QVariant()> place; bool notifies;
    } cases[] = {
        {"QuoteChars", QVariant::fromValue(qcDoubleQuotes), [] { return QVariant(IdentifierQuotePair()); }, false},
        {"Capitalization", QVariant::fromValue(cpLowerCase),
         [] { return QVariant(SQLFormatOptions.KeywordCase.load() * 10 + SQLFormatOptions.FunctionCase.load()); }, false},
        {"RestoreQuotingStyle", true, [] { return QVariant(RestoreQuotingStyle()); }, false},
        {"TableRestructureMode", QVariant::fromValue(trmRebuild), [] { return QVariant(AlwaysRebuildTables()); }, false},
        {"MaxBlobSize", 4242, [] { return QVariant(DefaultMaxBlobSize()); }, true},
        {"TabWidth", 7, [] { return QVariant(SQLFormatOptions.IndentSize.load()); }, true},
        {"TimeType", QVariant::fromValue(ttNumeric),
         [] { return QVariant::fromValue(SQLiteStorageSettings()->TimeType.load()); }, true},
        {"NumTimeType", QVariant::fromValue(ntUnixTimeMilliSec),
         [] { return QVariant::fromValue(SQLiteStorageSettings()->NumTimeType.load()); }, true},
        {"GuidType", QVariant::fromValue(gtTextWithBraces),
         [] { return QVariant::fromValue(SQLiteStorageSettings()->GuidType.load()); }, true},
        {"BooleanTrueValues", u"yes;y"_s, [] { return QVariant(SQLiteStorageSettings()->BooleanTrueValues.Get()); }, true},
        {"BooleanFalseValues", u"no;n"_s, [] { return QVariant(SQLiteStorageSettings()->BooleanFalseValues.Get()); }, true},
    };
    // For Capitalization two values are packed into one number, keyword case times ten plus
    // function case, so 11 says that both became 1. The quote style is stored as a pair of
    // characters, here two double quotes.
    const QVariant expected[] = {u"\"\""_s, 11, true, true, 4242, 7, QVariant::fromValue(ttNumeric),
                                 QVariant::fromValue(ntUnixTimeMilliSec), QVariant::fromValue(gtTextWithBraces),
                                 u"yes;y"_s, u"no;n"_s};
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        notices.Names.clear();
        // setProperty returns false for a name that is not a declared property, so a misspelt or
        // renamed one stops the test here instead of passing as a dynamic property.
        ASSERT_TRUE(FVM->setProperty(c.property, c.value));
        EXPECT_EQ(c.place(), expected[i++]);
        EXPECT_EQ(FVM->property(c.property), c.value);
        EXPECT_EQ(notices.Names.contains(QString::fromLatin1(c.property)), c.notifies);
        // The same value again: those that compare stay silent.
        notices.Names.clear();
        FVM->setProperty(c.property, c.value);
        EXPECT_TRUE(notices.Names.isEmpty());
    }
    // The loop has set double quotes and rebuilding; going back to brackets and to altering tables
    // checks the other direction.
    FVM->setProperty("QuoteChars", QVariant::fromValue(qcBrackets));
    EXPECT_EQ(IdentifierQuotePair(), u"[]"_s);
    FVM->setProperty("TableRestructureMode", QVariant::fromValue(trmAlterTable));
    EXPECT_EQ(FVM->TableRestructureMode(), trmAlterTable);
    // The observer is a local, so it is taken off before it goes out of scope.
    FVM->RemoveObserver(TPropertyChangedEvent::Of<&TNotices::Add>(&notices));
}

TEST_F(MainViewModelTest, SortingTheDatabasesSortsAtOnceAndTurningItOffKeepsTheOrder)
{
    KorvaneBaseSettings()->SetSortDatabases(true);
    Open(MakeFile(u"b.db"_s, u"create table t(a)"_s), u"beta"_s);
    Open(MakeFile(u"a.db"_s, u"create table t(a)"_s), u"Alpha"_s);
    const auto aliases = [this] {
        QStringList names;
        for (const TDLSQLiteMetadata* model : *FVM->MetadataList())
            names.append(model->AliasName());
        return names;
    };
    // Kept for the failure message only. The order before sorting is not part of the check.
    const QStringList opened = aliases();
    FVM->SetSortDatabases(true);
    // Alpha was opened second, so its first place comes from the sort. The comparison puts a
    // capital A before a small b, as plain letter codes and a caseless sort both do.
    EXPECT_EQ(aliases(), (QStringList{u"Alpha"_s, u"beta"_s})) << opened.join(u',').toStdString();
    FVM->SetSortDatabases(false);
    EXPECT_EQ(aliases(), (QStringList{u"Alpha"_s, u"beta"_s}));
    KorvaneBaseSettings()->SetSortDatabases(false);
}

TEST_F(MainViewModelTest, TypeMappingsReachTheOpenConnectionsOnlyWhenTheyDiffer)
{
    TDLSQLiteMetadata* shop = OpenShop();
    FVM->MetadataList()->SelectItem(u"shop"_s, u"orders"_s);
    QObject* current = FVM->MetadataList()->CurrentObject();
    ASSERT_NE(current, nullptr);
    int changes = 0;
    // The event calls a method of an object, so a small local struct carries the counter. It is
    // detached at the end of the test, before the struct goes.
    struct TCounter { int* Count; void Changed(QObject*) { ++*Count; } } counter{&changes};
    FVM->OnTypeMappingsChanged = TNotifyEvent::Of<&TCounter::Changed>(&counter);

    TDLTypeMappingsExt same;
    // A second list with the same entries. The model has to compare contents, as comparing
    // addresses would find a difference and refresh the connections for nothing.
    same.Assign(*FVM->TypeMappings());
    FVM->SetTypeMappings(&same);
    EXPECT_EQ(changes, 0);

    TDLTypeMappingsExt other;
    other.Assign(*FVM->TypeMappings());
    // One added type makes the lists differ. The new mappings must then reach both the model and
    // the connection that is already open, and be announced once.
    other.AddTypeMapping(u"MONEYISH"_s, ftCurrency);
    FVM->SetTypeMappings(&other);
    EXPECT_EQ(changes, 1);
    EXPECT_NE(FVM->TypeMappings()->FindDeclaredType(u"MONEYISH"), nullptr);
    EXPECT_NE(shop->Database()->TypeMappings().FindDeclaredType(u"MONEYISH"), nullptr);
    // The refreshed model's item of the same name is current again.
    ASSERT_NE(FVM->MetadataList()->CurrentObject(), nullptr);
    // Compared by name and not with the pointer taken at the start, since the refresh may have
    // replaced the item that pointer led to.
    EXPECT_EQ(qobject_cast<TMetadataBaseItem*>(FVM->MetadataList()->CurrentObject())->Name(), u"orders"_s);
    FVM->OnTypeMappingsChanged = {};
}

TEST_F(MainViewModelTest, FileAssociationsApplyAtOnce)
{
    QStringList runs;
    // Takes the place of the call to the desktop's own tools, so no program is started; the names
    // collected show that one would have been.
    SetFileTypeToolRunner([&](const QString& program, const QStringList&) { runs.append(program); });
    TStringList defaults;
    defaults.SetLines({u".db"_s, u".sqlite"_s});
    KorvaneBaseSettings()->SetDefaultDBExtensions(&defaults);
    TFileAssociationList list;
    list.Refresh();
    for (TFileAssociation* item : list)
        item->SetSelected(item->Extension() == u".sqlite"_s);
    FVM->SetFileAssociations(&list);
    // Only the selected extension is registered; .db is among the defaults as well but was left
    // unselected.
    EXPECT_EQ(FileTypeExtensions(u"sqlitedb"_s), QStringList{u".sqlite"_s});
    EXPECT_FALSE(runs.isEmpty());
    for (TFileAssociation* item : list)
        item->SetSelected(false);
    FVM->SetFileAssociations(&list);
    // With nothing selected the file type itself is gone, not only its extensions.
    EXPECT_FALSE(FileTypeExists(u"sqlitedb"_s));
    SetFileTypeToolRunner(nullptr);
}

TEST_F(MainViewModelTest, AnUnwritableFileTypeFolderIsShownNotRaised)
{
    SetFileTypeToolRunner([](const QString&, const QStringList&) {});
    // Plain files where the desktop's folders belong: nothing can be written
    // below them, whoever runs the test.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir().mkpath(dataHome);
    // A file under the name of a folder blocks each write below it. Read-only permissions would
    // not do, because they do not hold back an administrator account. An existing folder has to be
    // removed first, or the file could not take its name.
    for (const QString& folder : {u"mime"_s, u"applications"_s}) {
        QDir(dataHome + u'/' + folder).removeRecursively();
        QFile blocker(dataHome + u'/' + folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    QStringList shown;
    // The hook gets the error as an exception_ptr, and rethrowing it is the way to its message
    // text.
    SetApplicationExceptionHook([&](std::exception_ptr error, quintptr) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            shown.append(QString::fromUtf8(e.what()));
        }
    });
    TStringList defaults;
    defaults.SetLines({u".db"_s});
    KorvaneBaseSettings()->SetDefaultDBExtensions(&defaults);
    TFileAssociationList list;
    list.Refresh();
    for (TFileAssociation* item : list)
        item->SetSelected(true);
    // Both halves of the rule are checked: nothing is raised to the caller, and exactly one
    // message reaches the application's handler, although two folders are blocked.
    EXPECT_NO_THROW(FVM->SetFileAssociations(&list));
    SetApplicationExceptionHook(nullptr);
    SetFileTypeToolRunner(nullptr);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(u"Cannot write file"_s)) << shown[0].toStdString();
    // Removes the blocking files, so that tests after this one can create the folders again.
    for (const QString& folder : {u"mime"_s, u"applications"_s})
        QFile::remove(dataHome + u'/' + folder);
}

// ---------------------------------------------------------------- transactions and savepoints

namespace {

// The prompt's questions, answered from a queue (an empty queue cancels).
struct TPrompts
{
    QStringList Asked;
    QStringList Answers;
    void Install()
    {
        // The procedure captures this object, so a TPrompts has to live as long as its test may
        // ask. The fixture's TearDown takes the procedure off.
        SetGenericTextInputProc([this](const QString& c, const QString& p, const QStringList& v, QString& value) {
            return Ask(c, p, v, value);
        });
    }
    bool Ask(const QString& caption, const QString& prompt, const QStringList& values, QString& value)
    {
        // One question becomes one text: caption, prompt, the offered values joined by commas, and
        // the preset. "Savepoint|Savepoint name|a,b|" offers a and b and presets nothing.
        Asked.append(caption + u'|' + prompt + u'|' + values.join(u',') + u'|' + value);
        if (Answers.isEmpty())
            return false;
        // Each answer is used up, so a test that queues too few sees a cancel and not the last
        // answer a second time.
        value = Answers.takeFirst();
        return true;
    }
};

} // namespace

TEST_F(MainViewModelTest, TransactionCommandsActOnlyWhenTheStateFits)
{
    TDLSQLiteDatabase* db = OpenShop()->Database();
    // Nothing to commit or roll back: nothing raised either.
    FVM->acCommitExecute(nullptr);
    FVM->acRollbackExecute(nullptr);
    EXPECT_FALSE(db->InTransaction());
    FVM->acBeginTransactionExecute(nullptr);
    EXPECT_TRUE(db->InTransaction());
    // SQLite refuses a begin inside an open transaction. The command looks at the state first, so
    // this second call neither raises nor changes anything.
    FVM->acBeginTransactionExecute(nullptr);
    db->Execute(u"insert into orders(v) values (3)"_s);
    FVM->acRollbackExecute(nullptr);
    EXPECT_FALSE(db->InTransaction());
    QStringList count;
    // The count is back to the two rows of OpenShop, so the row inserted in between went with the
    // rollback. After the commit further down, the same insert stays and gives 3.
    db->GetValues(u"select count(*) from orders"_s, count);
    EXPECT_EQ(count, QStringList{u"2"_s});
    FVM->acBeginTransactionExecute(nullptr);
    db->Execute(u"insert into orders(v) values (3)"_s);
    FVM->acCommitExecute(nullptr);
    count.clear();
    db->GetValues(u"select count(*) from orders"_s, count);
    EXPECT_EQ(count, QStringList{u"3"_s});

    // A read-only main schema still takes a transaction.
    TDLSQLiteDatabase* ro = Open(MakeFile(u"ro.db"_s, u"create table t(a)"_s), u"ro"_s, true)->Database();
    // Acts on ro, which was opened last and is therefore the current database, not on shop.
    FVM->acBeginTransactionExecute(nullptr);
    EXPECT_TRUE(ro->InTransaction());
    FVM->acCommitExecute(nullptr);
    EXPECT_FALSE(ro->InTransaction());
}

TEST_F(MainViewModelTest, SavepointsAreNamedByThePromptAndChosenFromTheTrackedNames)
{
    TDLSQLiteDatabase* db = OpenShop()->Database();
    TPrompts prompts;
    prompts.Install();
    // Reads the names the connection keeps of its open savepoints, oldest first. This is the same
    // order in which the prompts offer them.
    const auto tracked = [db] {
        QStringList names;
        for (int i = 0; i < db->SavepointCount(); ++i)
            names.append(db->GetSavepoint(i));
        return names;
    };

    prompts.Answers = {u"before import"_s};
    FVM->acSavepointExecute(nullptr);
    // takeFirst reads the question and removes it, so the next check meets only the question asked
    // after this one. The preset is empty, as a new savepoint has no name yet.
    EXPECT_EQ(prompts.Asked.takeFirst(), u"Savepoint|Savepoint name||"_s);
    EXPECT_EQ(tracked(), QStringList{u"before import"_s});
    FVM->UpdateActionStates();
    EXPECT_TRUE(Enabled(u"acReleaseSavepoint"_s));

    // One savepoint: offered and preset; releasing it ends it.
    prompts.Answers = {u"before import"_s};
    FVM->acReleaseSavepointExecute(nullptr);
    EXPECT_EQ(prompts.Asked.takeFirst(), u"Savepoint|Savepoint name|before import|before import"_s);
    EXPECT_EQ(tracked(), QStringList());
    FVM->UpdateActionStates();
    EXPECT_FALSE(Enabled(u"acReleaseSavepoint"_s));
    EXPECT_FALSE(Enabled(u"acRollbackToSavepoint"_s));

    // Several: offered oldest first, nothing preset; an empty choice or a
    // cancel does nothing.
    prompts.Answers = {u"a"_s};
    FVM->acSavepointExecute(nullptr);
    prompts.Answers = {u"b"_s};
    FVM->acSavepointExecute(nullptr);
    prompts.Asked.clear();
    // This row is written after both savepoints, so going back to either of them removes it.
    db->Execute(u"insert into orders(v) values (9)"_s);
    // One empty answer is queued for two runs: the first is confirmed with an empty choice, the
    // second finds the queue empty and is cancelled. Both ask, and neither may touch the
    // savepoints.
    prompts.Answers = {QString()};
    FVM->acRollbackToSavepointExecute(nullptr);
    FVM->acRollbackToSavepointExecute(nullptr);
    EXPECT_EQ(prompts.Asked, (QStringList{u"Savepoint|Savepoint name|a,b|"_s, u"Savepoint|Savepoint name|a,b|"_s}));
    EXPECT_EQ(tracked(), (QStringList{u"a"_s, u"b"_s}));
    prompts.Answers = {u"a"_s};
    // Going back to a undoes the insert and also ends b, which was set after it. That leaves the
    // two rows of OpenShop and one tracked name.
    FVM->acRollbackToSavepointExecute(nullptr);
    QStringList count;
    db->GetValues(u"select count(*) from orders"_s, count);
    EXPECT_EQ(count, QStringList{u"2"_s});
    EXPECT_EQ(tracked(), QStringList{u"a"_s});   // rolling back to a savepoint keeps it
    prompts.Answers = {u"a"_s};
    FVM->acReleaseSavepointExecute(nullptr);
    EXPECT_EQ(tracked(), QStringList());
    // Savepoint a was set outside a transaction and so opened one; releasing this outermost
    // savepoint ends it like a commit.
    EXPECT_FALSE(db->InTransaction());
}

TEST_F(MainViewModelTest, SavepointStatementsFailToTheCallerAndNeverComeFromTheTransactionCalls)
{
    TDLSQLiteDatabase* db = OpenShop()->Database();
    TPrompts prompts;
    prompts.Install();
    // The first answer names the new savepoint; the second is a name to release that does not
    // exist.
    prompts.Answers = {u"sp"_s, u"gone"_s};
    FVM->acSavepointExecute(nullptr);
    // RaisedMessage gives the text of what the call raises. It has to be SQLite's own message
    // about the savepoint and not the one about a missing transaction, and the savepoint sp has to
    // survive the failure.
    const QString error = RaisedMessage([this] { FVM->acReleaseSavepointExecute(nullptr); });
    EXPECT_TRUE(error.contains(u"no such savepoint"_s)) << error.toStdString();
    EXPECT_FALSE(error.contains(u"No open transaction"_s));
    EXPECT_EQ(db->SavepointCount(), 1);
}

TEST_F(MainViewModelTest, AnSQLRunRequestsAnUpdateSoABeginEnablesCommit)
{
    TDLSQLiteMetadata* shop = OpenShop();
    Settle();
    ASSERT_EQ(FVM->CurrentMetadata(), shop) << (void*)FVM->MetadataList()->CurrentMetadata();
    ASSERT_FALSE(Enabled(u"acCommit"_s));
    TKorvaneSQLViewModel* tab = FVM->NewSQLTab();
    tab->SetMetadata(shop);
    tab->SetSelectedSQL(u"begin"_s);
    tab->ExecuteSQL();
    // Reports the finished run to the main model by hand. A statement such as begin changes the
    // transaction without passing through the model's own commands, so the model queues an update
    // after a run.
    FVM->AfterExecuteSQL(tab, u"begin"_s);
    EXPECT_TRUE(FVM->ActionUpdatePending());
    Settle();
    EXPECT_TRUE(Enabled(u"acCommit"_s));
    FVM->acCommitExecute(nullptr);
}

TEST_F(MainViewModelTest, TheCompletionFollowsItsOwnSettingsOnly)
{
    const auto settings = KorvaneBaseSettings();
    settings->SetCodeCompletionEnabled(true);
    // Automatic invocation is switched on and off again, and completion as a whole must stay
    // enabled: turning the one off may not pull the other along.
    settings->SetCodeCompletionAutoInvoke(true);
    settings->SetCodeCompletionAutoInvoke(false);
    EXPECT_FALSE(CompletionProposal()->AutoInvoke());
    EXPECT_TRUE(CompletionProposal()->Enabled());
    EXPECT_TRUE(settings->GetCodeCompletionEnabled());
    settings->SetCodeCompletionDelay(250);
    EXPECT_EQ(CompletionProposal()->TimerInterval(), 250);
    settings->SetCodeCompletionAutoInvoke(true);
    // This and the line before must come while the model still passes the settings on to the
    // completion object. After the reset they would no longer arrive, and the object would stay at
    // 250 for the tests that follow.
    settings->SetCodeCompletionDelay(1000);
    // Once the model is gone the settings no longer reach it through this model's bindings.
    FVM.reset();
    settings->SetCodeCompletionAutoInvoke(false);
    // The setting went to false, but the completion object still has the true it was given while
    // the model was alive.
    EXPECT_TRUE(CompletionProposal()->AutoInvoke());
    settings->SetCodeCompletionAutoInvoke(true);
}

// ---------------------------------------------------------------- view and tab commands

namespace {

// Picks the SQL tabs out of all tabs and keeps the tab order, which the tests depend on when they
// speak of the first or the last one.
QList<TKorvaneSQLViewModel*> SQLTabs(const TKorvaneMainViewModel& vm)
{
    QList<TKorvaneSQLViewModel*> tabs;
    for (TViewModel* model : *vm.ViewModels())
        if (auto* tab = qobject_cast<TKorvaneSQLViewModel*>(model))
            tabs.append(tab);
    return tabs;
}

} // namespace

TEST_F(MainViewModelTest, ViewCommandsSelectTheFirstTabOfTheirClassOrMakeOne)
{
    // The commands that select tabs made at the start must leave this count as it is; a command
    // that made a second tab of a class would raise it.
    const qsizetype tabs = FVM->ViewModels()->Count();
    FVM->acViewSchemaTabExecute(nullptr);
    EXPECT_EQ(FVM->SelectedViewModel()->metaObject(), &TKorvaneSchemaViewModel::staticMetaObject);
    // The SQL builder tab is among those made at the start.
    FVM->acViewSQLBuilderTabExecute(nullptr);
    EXPECT_EQ(FVM->ViewModels()->Count(), tabs);
    // Compared by class name, since this test does not include the header of that class. The same
    // goes for the design tab below.
    EXPECT_STREQ(FVM->SelectedViewModel()->metaObject()->className(), "TKorvaneQueryBuilderViewModel");
    // A class not built into the program: nothing happens.
    EXPECT_EQ(FVM->ShowViewModel(u"TKorvaneNoSuchViewModel"_s), nullptr);
    EXPECT_EQ(FVM->ViewModels()->Count(), tabs);
    EXPECT_STREQ(FVM->SelectedViewModel()->metaObject()->className(), "TKorvaneQueryBuilderViewModel");
    // The Data and DDL tabs are among those made at the start.
    FVM->acViewDataTabExecute(nullptr);
    EXPECT_EQ(FVM->SelectedViewModel()->metaObject(), &TKorvaneDataViewModel::staticMetaObject);
    FVM->acViewDDLTabExecute(nullptr);
    EXPECT_EQ(FVM->SelectedViewModel()->metaObject(), &TKorvaneDDLViewModel::staticMetaObject);
    FVM->acViewDesignTabExecute(nullptr);
    EXPECT_STREQ(FVM->SelectedViewModel()->metaObject()->className(), "TKorvaneDesignViewModel");
    EXPECT_EQ(FVM->ViewModels()->Count(), tabs);

    TKorvaneSQLViewModel* first = SQLTabs(*FVM).value(0);
    ASSERT_NE(first, nullptr);
    TKorvaneSQLViewModel* second = FVM->NewSQLTab();
    EXPECT_EQ(FVM->SelectedViewModel(), second);
    // Goes back to the first SQL tab in tab order, although the second is newer and selected at
    // this moment.
    FVM->acViewSQLTabExecute(nullptr);
    EXPECT_EQ(FVM->SelectedViewModel(), first);

    // With both SQL tabs removed the same command finds nothing to select and has to make a tab.
    // The pointers first and second are not used after this.
    FVM->ViewModels()->Remove(first);
    FVM->ViewModels()->Remove(second);
    ASSERT_TRUE(SQLTabs(*FVM).isEmpty());
    FVM->acViewSQLTabExecute(nullptr);
    ASSERT_EQ(SQLTabs(*FVM).size(), 1);
    EXPECT_EQ(FVM->SelectedViewModel(), SQLTabs(*FVM).first());

    bool raised = false;
    struct TFlag { bool* Raised; void Set(QObject*) { *Raised = true; } } flag{&raised};
    FVM->OnViewTreePanel = TNotifyEvent::Of<&TFlag::Set>(&flag);
    FVM->acViewTreePanelExecute(nullptr);
    EXPECT_TRUE(raised);
    FVM->OnViewTreePanel = {};
}

TEST_F(MainViewModelTest, CloseCommandsAreQueuedOnceAndAnUnsavedTabAsks)
{
    QStringList asked;
    TSQLTabDialogResult answer = sdrCancel;
    SQLTabDialogs().MessageDlg = [&](const QString& text, bool) {
        asked.append(text);
        return answer;
    };
    TKorvaneSQLViewModel* a = SQLTabs(*FVM).value(0);
    TKorvaneSQLViewModel* b = FVM->NewSQLTab();
    TKorvaneSQLViewModel* c = FVM->NewSQLTab();
    c->SetSelected(true);
    FVM->acCloseSQLTabExecute(nullptr);
    FVM->acCloseSQLTabExecute(nullptr);   // dropped: one is pending
    // Closing waits for the event loop, so right after the two calls all three tabs are still
    // there.
    EXPECT_EQ(SQLTabs(*FVM).size(), 3);
    Settle();
    ASSERT_TRUE(PumpUntil([&] { return SQLTabs(*FVM).size() == 2; }));
    // A second close, had it been queued, would run now and take one more tab. The check that a
    // and b remain therefore also covers the dropped call.
    QCoreApplication::processEvents();
    EXPECT_EQ(SQLTabs(*FVM), (QList<TKorvaneSQLViewModel*>{a, b}));
    EXPECT_TRUE(asked.isEmpty());   // a saved tab closes without a question

    // An unsaved tab asks; Cancel keeps it.
    b->SetSelected(true);
    b->SetSaved(false);
    FVM->acCloseSQLTabExecute(nullptr);
    // Waits for the question and not for a change in the tabs, because a cancelled close leaves
    // nothing else to wait for.
    ASSERT_TRUE(PumpUntil([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked, QStringList{u"Save SQL script?"_s});
    EXPECT_EQ(SQLTabs(*FVM).size(), 2);

    // A tab other than an SQL tab: nothing.
    FVM->acViewSchemaTabExecute(nullptr);
    // Calls the closing itself and not the queued command, so its lack of effect can be checked at
    // once.
    FVM->CloseSelectedSQLTab();
    EXPECT_EQ(SQLTabs(*FVM).size(), 2);
}

TEST_F(MainViewModelTest, ClosingTheOtherTabsAsksFromTheEndAndGoesOnAfterARefusal)
{
    QStringList asked;
    // The answers go out in the order of asking, which starts at the end: Cancel to last, which
    // therefore stays, and No to near, which is closed without saving. The refusal does not stop
    // the walk through the tabs.
    QList<TSQLTabDialogResult> answers{sdrCancel, sdrNo};
    SQLTabDialogs().MessageDlg = [&](const QString& text, bool) {
        asked.append(text);
        return answers.isEmpty() ? sdrCancel : answers.takeFirst();
    };
    TKorvaneSQLViewModel* popup = SQLTabs(*FVM).value(0);
    TKorvaneSQLViewModel* near = FVM->NewSQLTab();
    TKorvaneSQLViewModel* last = FVM->NewSQLTab();
    near->SetSaved(false);
    last->SetSaved(false);
    QObject page, otherPage;
    // The clicked tab is found by its page: a tab model is the one behind the popup when its view
    // container is the object given to SetLastPopupTab. With otherPage no tab matches.
    popup->SetViewContainer(&page);
    FVM->SetLastPopupTab(&otherPage);
    EXPECT_EQ(FVM->PopupSQLTab(), nullptr);
    FVM->CloseOtherSQLTabs();   // no SQL tab behind the popup: nothing
    EXPECT_TRUE(asked.isEmpty());
    FVM->SetLastPopupTab(&page);
    // Enabled without a further call, as setting the popup tab runs the action update at once.
    EXPECT_TRUE(Enabled(u"acCloseOtherSQLTabsFromTab"_s));
    FVM->CloseOtherSQLTabs();
    // The one nearest the end refused; the other was still asked and closed.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(SQLTabs(*FVM), (QList<TKorvaneSQLViewModel*>{popup, last}));
    // The page is a local, so the tab forgets it before the test ends.
    popup->SetViewContainer(nullptr);
}

TEST(MainViewModelComment, TheFirstLineDecidesAndOnlyTheVeryStartCounts)
{
    // If the first line begins with --, two characters come off the lines that begin with it and
    // the others stay; if not, -- goes before each line. Leading blanks are not skipped, so "
    // --select" counts as uncommented and gets a second mark. "----x" loses one pair only, and an
    // empty line becomes "--".
    const struct { QStringList in, out; } cases[] = {
        {{u"select 1"_s, u"from t"_s}, {u"--select 1"_s, u"--from t"_s}},
        {{u"--select 1"_s, u"from t"_s}, {u"select 1"_s, u"from t"_s}},
        {{u"--a"_s, u"--b"_s}, {u"a"_s, u"b"_s}},
        {{u"  select"_s}, {u"--  select"_s}},
        {{u"  --select"_s}, {u"--  --select"_s}},
        {{u"----x"_s}, {u"--x"_s}},
        {{QString()}, {u"--"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.join(u'|').toStdString());
        EXPECT_EQ(ToggleLineComments(c.in), c.out);
    }
}

TEST_F(MainViewModelTest, TheCommentCommandChangesTheEditorsLinesThroughTheWidgetSide)
{
    QObject editor;
    QStringList lines{u"select 1"_s, u"--from t"_s};
    // Stands for the widget side: it knows one editor, applies the given change to that editor's
    // lines, and returns false for a control that is not its own.
    MainViewModelHooks().ChangeSelectedLines = [&](QObject* control, const auto& change) {
        if (control != &editor)
            return false;
        lines = change(lines);
        return true;
    };
    FVM->acCommentTextExecute(nullptr);   // no focused control
    EXPECT_EQ(lines, (QStringList{u"select 1"_s, u"--from t"_s}));
    FVM->SetActiveControl(&editor);
    FVM->acCommentTextExecute(nullptr);
    // The first line had no mark, so both lines get one, and the line that already had one now has
    // two. Running the command again would take one off each and give back the start.
    EXPECT_EQ(lines, (QStringList{u"--select 1"_s, u"----from t"_s}));
    FVM->SetActiveControl(nullptr);
}

// ---------------------------------------------------------------- printing

TEST(PrintTitle, NamesTheOneTableOfATableOrQueryWithoutSchemaQuotesAndForbiddenCharacters)
{
    // The title is the statement's one table. The schema main and the quotes are dropped, and
    // a*b/c?d loses its three special characters and becomes abcd. A join of two tables, or a
    // statement without a table, gives an empty title.
    const struct { const char* sql; const char* title; } cases[] = {
        {"select * from orders", "orders"},
        {"select * from main.\"my orders\" where id > 1", "my orders"},
        {"select * from [a*b/c?d]", "abcd"},
        {"select a.id from orders a join items b on a.id = b.id", ""},
        {"select 1", ""},
    };
    for (const auto& c : cases) {
        // The query gets no database and is not opened, so the title has to come from the
        // statement text alone.
        TDLQuery query;
        query.SetSQLText(QString::fromUtf8(c.sql));
        EXPECT_EQ(PrintTitle(&query), QString::fromUtf8(c.title)) << c.sql;
    }
    EXPECT_EQ(PrintTitle(nullptr), QString());
}

// Printing runs through hooks that log one short text per call. What to print is found from the
// active control: the cell, a child of the grid, is enough to print the grid. Printing is refused
// without a printer, preview and page set-up are not. What a page set-up changes is stored as text
// in the settings and read again by the next print.
TEST_F(MainViewModelTest, PrintCommandsActOnTheFocusedGridOrEditorAfterThePrinterCheck)
{
    OpenShop();
    TDLQuery query;
    query.SetDatabase(FVM->MetadataList()->FindAlias(u"shop"_s)->Database());
    query.SetSQLText(u"select * from orders"_s);
    query.Open();
    QObject grid, cell, tree;
    cell.setParent(&grid);
    int printers = 0;
    QStringList calls, messages;
    TMainViewModelHooks& hooks = MainViewModelHooks();
    hooks.PrintersAvailable = [&] { return printers > 0; };
    hooks.ControlInGrid = [&](QObject* g, QObject* c) { return g == &grid && (c == &grid || c->parent() == &grid); };
    hooks.GridDataSet = [&](QObject* g) -> TDataSet* { return g == &grid ? &query : nullptr; };
    hooks.PrintGrid = [&](QObject*, TDataSet* ds, const QString& title, bool preview, const TDataSetPrintSettings& s) {
        EXPECT_EQ(ds, &query);
        // The last part is the paper size, or -1 while no page set-up is stored: first "preview
        // orders -1", then "print orders 11" once the set-up hook has written 11.
        calls << u"%1 %2 %3"_s.arg(preview ? u"preview"_s : u"print"_s, title).arg(s.IsSet ? s.PaperSize : -1);
    };
    hooks.PageSetupGrid = [&](TDataSetPrintSettings& s) {
        calls << u"setup"_s;
        s.IsSet = true;
        s.PaperSize = 11;
    };
    hooks.PrinterSetup = [&] { throw Exception(u"printer went away"_s); };
    // Only errors are expected in this test, so a message of another type fails inside the
    // procedure itself.
    const TMessageDlgProc saved = SetMessageDlgProc(
        [&](const QString& text, TMsgDlgType type, TMsgDlgButtons, int, std::optional<TMsgDlgBtn>) {
            EXPECT_EQ(type, mtError);
            messages << text;
            return int(mrOk);
        });
    const QString before = KorvaneBaseSettings()->GetGridPageSetup();
    // Starts without a stored page set-up, so the first preview has to show -1. The earlier value
    // was read on the line above and goes back at the end.
    KorvaneBaseSettings()->SetGridPageSetup(QString());
    FVM->SetCurrentGrid(&grid);
    FVM->SetActiveControl(&cell);

    FVM->acPrintExecute(nullptr);
    ASSERT_EQ(messages.size(), 1) << "no printer: the message and nothing printed";
    EXPECT_TRUE(messages[0].startsWith(u"The list of printers could not be read"_s));
    EXPECT_TRUE(calls.isEmpty());
    FVM->acPreviewExecute(nullptr);
    FVM->acPageSetupExecute(nullptr);
    EXPECT_EQ(messages.size(), 1) << "preview and page set-up need no printer";
    EXPECT_EQ(calls, (QStringList{u"preview orders -1"_s, u"setup"_s}));

    printers = 1;
    calls.clear();
    FVM->acPrintExecute(nullptr);
    EXPECT_EQ(calls, (QStringList{u"print orders 11"_s})) << "the page set-up is stored and read by the next print";
    EXPECT_TRUE(KorvaneBaseSettings()->GetGridPageSetup().startsWith(u"DS1;"_s));

    // The hook raises, and the command turns the exception into a message that carries its text as
    // details instead of passing it on.
    FVM->acPrintSetupExecute(nullptr);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].endsWith(u"\r\n\r\nDetails: printer went away"_s)) << messages[1].toStdString();

    QObject editor;
    hooks.PrintCodeEditor = [&](QObject* control, const QString& title, bool preview, const TEditorPrintSettings& s) {
        if (control != &editor)
            return false;
        calls << u"editor %1 %2 %3"_s.arg(preview ? u"preview"_s : u"print"_s, title).arg(s.IsSet ? s.UnitSystem : -1);
        return true;
    };
    const QString editorBefore = KorvaneBaseSettings()->GetEditorPageSetup();
    TEditorPrintSettings inches;
    inches.IsSet = true;
    inches.UnitSystem = usInch;
    // Stored in the form the command reads, so the preview below can show the unit number 2
    // instead of the -1 for settings that were not set.
    KorvaneBaseSettings()->SetEditorPageSetup(FormatEditorPrintSettings(inches));
    calls.clear();
    FVM->SetActiveControl(&editor);
    FVM->acPreviewExecute(nullptr);
    EXPECT_EQ(calls, (QStringList{u"editor preview Report Title 2"_s})) << "a focused editor with the stored settings";
    hooks.PageSetupCodeEditor = [&](QObject* control, TEditorPrintSettings& s) {
        if (control != &editor)
            return false;
        calls << u"editor setup %1"_s.arg(s.UnitSystem);
        // Another unit than the stored inches, so the check that follows can tell a newly written
        // record from the old one.
        s.UnitSystem = usCM;
        return true;
    };
    calls.clear();
    FVM->acPageSetupExecute(nullptr);
    EXPECT_EQ(calls, (QStringList{u"editor setup 2"_s})) << "page set-up of the focused editor";
    EXPECT_EQ(ParseEditorPrintSettings(KorvaneBaseSettings()->GetEditorPageSetup()).UnitSystem, usCM)
        << "its record is stored again";
    KorvaneBaseSettings()->SetEditorPageSetup(editorBefore);

    calls.clear();
    FVM->SetActiveControl(&tree);
    FVM->acPrintExecute(nullptr);
    FVM->acPageSetupExecute(nullptr);
    // Closed while its grid gets the focus back: a grid whose dataset is not open has nothing to
    // print. The tree tried just before is neither a grid nor an editor the hooks know.
    query.Close();
    FVM->SetActiveControl(&cell);
    FVM->acPreviewExecute(nullptr);
    EXPECT_TRUE(calls.isEmpty()) << "another control, or a closed data set, prints nothing";

    FVM->SetActiveControl(nullptr);
    FVM->SetCurrentGrid(nullptr);
    KorvaneBaseSettings()->SetGridPageSetup(before);
    SetMessageDlgProc(saved);
}

// ---------------------------------------------------------------- SQL tabs and files

TEST_F(MainViewModelTest, OpeningAFileReusesTheTabShowingItElseTheLastEmptyOne)
{
    const QString file = Path(u"query.sql"_s);
    WriteFile(file, "select 1;\r\n");
    // Fills the tabs made at the start, so the tab made next is the only blank one a file can go
    // to.
    for (TKorvaneSQLViewModel* tab : SQLTabs(*FVM))
        tab->SetSQL(u"busy"_s);
    TKorvaneSQLViewModel* empty = FVM->NewSQLTab();
    TKorvaneSQLViewModel* busy = FVM->NewSQLTab();
    busy->SetSQL(u"select 2"_s);
    const qsizetype before = SQLTabs(*FVM).size();
    // The blank tab is used although a newer one follows it, because the newer one already holds
    // text.
    FVM->OpenSQLFile(file);
    EXPECT_EQ(empty->FileName(), file);
    EXPECT_EQ(empty->SQL(), u"select 1;\r\n"_s);
    EXPECT_EQ(FVM->SelectedViewModel(), empty);

    // Again, by another spelling of the same file: that tab reads it again.
    empty->SetSQL(u"edited"_s);
    busy->SetSelected(true);
    // The path with /./ names the same file, so paths have to be compared in a normalised form and
    // not letter by letter. The text edited in the tab gives way to the file's text.
    FVM->OpenSQLFile(FDir.path() + u"/./query.sql"_s);
    EXPECT_EQ(SQLTabs(*FVM).size(), before);
    EXPECT_EQ(empty->SQL(), u"select 1;\r\n"_s);
    EXPECT_EQ(FVM->SelectedViewModel(), empty);

    // A file differing in letter case is another file: no blank tab is left, so a new one.
    const QString upper = Path(u"QUERY.sql"_s);
    WriteFile(upper, "select 3;");
    FVM->OpenSQLFile(upper);
    EXPECT_EQ(SQLTabs(*FVM).size(), before + 1);
    EXPECT_EQ(SQLTabs(*FVM).last()->FileName(), upper);

    // A recent script takes the same way as an opened file: the tab that already shows it comes to
    // the front.
    FVM->OpenRecentSQLScript(nullptr, file);
    EXPECT_EQ(FVM->SelectedViewModel(), empty);
    FVM->NewSQLTabWithSQL(nullptr, u"select 4"_s);
    EXPECT_EQ(SQLTabs(*FVM).last()->SQL(), u"select 4"_s);
    EXPECT_EQ(FVM->SelectedViewModel(), SQLTabs(*FVM).last());
}

TEST_F(MainViewModelTest, TheEmptySQLTabIsTheLastBlankOne)
{
    TKorvaneSQLViewModel* a = SQLTabs(*FVM).value(0);
    TKorvaneSQLViewModel* b = FVM->NewSQLTab();
    TKorvaneSQLViewModel* c = FVM->NewSQLTab();
    // Blanks and line ends count as empty, so both a and b qualify, and b wins as the later one.
    a->SetSQL(u"  "_s);
    b->SetSQL(u" \r\n "_s);
    c->SetSQL(u"select 1"_s);
    EXPECT_EQ(FVM->GetEmptySQLTab(), b);
    EXPECT_EQ(FVM->SelectedViewModel(), b);
    // Now all three tabs hold text, so GetEmptySQLTab makes a new one, which stands last and is
    // selected.
    b->SetSQL(u"x"_s);
    a->SetSQL(u"y"_s);
    TKorvaneSQLViewModel* made = FVM->GetEmptySQLTab();
    EXPECT_EQ(SQLTabs(*FVM).last(), made);
    EXPECT_EQ(FVM->SelectedViewModel(), made);
    // Saving with a non-SQL tab selected does nothing.
    FVM->acViewSchemaTabExecute(nullptr);
    FVM->acSaveSQLScriptExecute(nullptr);
    EXPECT_TRUE(made->Saved());
}

// ---------------------------------------------------------------- text and search commands

namespace {

// A control with a text and a search of its own, standing for an editor.
class TFakeEditor : public QObject
{
    Q_OBJECT

public:
    // The log of both fake targets, in the order of the calls. BeforeData and Replace are answers
    // the find target reads from here at each question, so a test can change them midway.
    QStringList Calls;
    bool BeforeData = false;
    bool Replace = true;
};

// Turns the edit calls into log entries in its control. It holds a plain pointer, so the control
// has to outlive it.
class TFakeEditTarget : public IEditTarget
{
public:
    explicit TFakeEditTarget(TFakeEditor* control) : FControl(control) {}
    void CopyToClipboard() override { FControl->Calls.append(u"copy"_s); }
    void CutToClipboard() override { FControl->Calls.append(u"cut"_s); }
    void PasteFromClipboard() override { FControl->Calls.append(u"paste"_s); }
    void SelectAll() override { FControl->Calls.append(u"select all"_s); }
    void ClearSelection() override { FControl->Calls.append(u"delete"_s); }

private:
    TFakeEditor* FControl;
};

// The search side of the same fake. It can always find and step in both directions; only searching
// before data and replacing are left to the control, since these two decide which way a command
// goes.
class TFakeFindTarget : public IFindTarget
{
public:
    explicit TFakeFindTarget(TFakeEditor* control) : FControl(control) {}
    bool SearchesBeforeData() override { return FControl->BeforeData; }
    bool CanFind() override { return true; }
    bool CanFindNext() override { return true; }
    bool CanFindPrev() override { return true; }
    bool CanReplace() override { return FControl->Replace; }
    void ShowFind() override { FControl->Calls.append(u"find"_s); }
    void FindNext() override { FControl->Calls.append(u"next"_s); }
    void FindPrev() override { FControl->Calls.append(u"prev"_s); }
    void ShowReplace() override { FControl->Calls.append(u"replace"_s); }

private:
    TFakeEditor* FControl;
};

// Returns null for a control that is not a fake editor. The plain QObject used in the test below
// thus gets no target from here.
std::shared_ptr<IEditTarget> FakeEditTarget(QObject* control)
{
    auto* editor = qobject_cast<TFakeEditor*>(control);
    return editor ? std::make_shared<TFakeEditTarget>(editor) : nullptr;
}

std::shared_ptr<IFindTarget> FakeFindTarget(QObject* control)
{
    auto* editor = qobject_cast<TFakeEditor*>(control);
    return editor ? std::make_shared<TFakeFindTarget>(editor) : nullptr;
}

void RegisterFakeTargets()
{
    // The initialiser of the static runs once in the process, so several tests can call this
    // without registering the factories a second time.
    static const bool registered = [] {
        RegisterEditTargetFactory(&FakeEditTarget);
        RegisterFindTargetFactory(&FakeFindTarget);
        return true;
    }();
    (void)registered;
}

} // namespace

TEST_F(MainViewModelTest, TextCommandsGoToTheFocusedControlsEditTarget)
{
    RegisterFakeTargets();
    TFakeEditor editor;
    QObject plain;
    // A control without an edit target: the update has to leave the command disabled, and calling
    // it all the same has to do nothing.
    FVM->SetActiveControl(&plain);
    FVM->UpdateActionStates();
    EXPECT_FALSE(Enabled(u"acCopyText"_s));
    FVM->acCopyTextExecute(nullptr);   // no target: nothing
    FVM->SetActiveControl(&editor);
    FVM->UpdateActionStates();
    for (const char* name : {"acCutText", "acCopyText", "acPasteText", "acSelectAllText", "acDeleteText"})
        EXPECT_TRUE(Enabled(QString::fromLatin1(name))) << name;
    FVM->acCutTextExecute(nullptr);
    FVM->acCopyTextExecute(nullptr);
    FVM->acPasteTextExecute(nullptr);
    FVM->acSelectAllTextExecute(nullptr);
    FVM->acDeleteTextExecute(nullptr);
    EXPECT_EQ(editor.Calls, (QStringList{u"cut"_s, u"copy"_s, u"paste"_s, u"select all"_s, u"delete"_s}));
    FVM->SetActiveControl(nullptr);
}

// Find has two candidates: the focused control's target and the search through the grid's records.
// A target that searches before data wins. Otherwise the data search goes first as long as the
// dataset holds records, and the target is the fallback for find and find next. The editor's log
// and searches together show who was asked.
TEST_F(MainViewModelTest, FindAsksATargetThatSearchesFirstThenTheDataSearchThenTheTarget)
{
    RegisterFakeTargets();
    TDLSQLiteMetadata* shop = OpenShop();
    TDLQuery query;
    query.SetDatabase(shop->Database());
    query.SetSQLText(u"select * from orders"_s);
    query.Open();
    QObject grid;
    QStringList searches;
    MainViewModelHooks().GridDataSet = [&](QObject* g) -> TDataSet* { return g == &grid ? &query : nullptr; };
    // the data search's dialog and its matches, each found forwards or backwards
    TDataSearch::SetDialogHook([&](TDataSearchDialogData&) { searches.append(u"dialog"_s); return false; });
    TDataSearch::SetFocusHook([&](QObject*, TField* field) {
        searches.append(field->FieldName() + u'=' + field->AsString());
    });
    // Set directly, as if a dialog had left it. Only column v is searched, and its one match for 2
    // is the second row, so find next and find previous both stop at "v=2". The id 2 in the same
    // row does not count.
    FVM->DataSearch()->SearchOptions.gsSearchText = u"2"_s;
    FVM->DataSearch()->SearchOptions.gsFieldsText = u"v"_s;
    FVM->SetCurrentGrid(&grid);
    FVM->SetCurrentDataSet(&query);
    TFakeEditor editor;
    FVM->SetActiveControl(&editor);

    // A text editor that searches before data wins, even over a grid with records.
    editor.BeforeData = true;
    FVM->acFindExecute(nullptr);
    FVM->acFindNextExecute(nullptr);
    FVM->acFindPrevExecute(nullptr);
    EXPECT_EQ(editor.Calls, (QStringList{u"find"_s, u"next"_s, u"prev"_s}));
    EXPECT_TRUE(searches.isEmpty());

    // Another target: the data search comes first.
    editor.Calls.clear();
    editor.BeforeData = false;
    FVM->acFindExecute(nullptr);
    FVM->acFindNextExecute(nullptr);
    FVM->acFindPrevExecute(nullptr);
    EXPECT_EQ(searches, (QStringList{u"dialog"_s, u"v=2"_s, u"v=2"_s}));
    EXPECT_TRUE(editor.Calls.isEmpty());

    // A grid over an empty result: back to the target.
    query.Close();
    query.SetSQLText(u"select * from orders where 0"_s);
    query.Open();
    searches.clear();
    FVM->acFindExecute(nullptr);
    FVM->acFindNextExecute(nullptr);
    FVM->acFindPrevExecute(nullptr);   // Find previous never falls back to the target
    EXPECT_EQ(editor.Calls, (QStringList{u"find"_s, u"next"_s}));
    EXPECT_TRUE(searches.isEmpty());

    // Replace only where the target can replace; never in grid data.
    FVM->acReplaceExecute(nullptr);
    // The target now refuses to replace, so the second call adds nothing to the log and the action
    // becomes disabled, while acFind stays enabled.
    editor.Replace = false;
    FVM->acReplaceExecute(nullptr);
    EXPECT_EQ(editor.Calls, (QStringList{u"find"_s, u"next"_s, u"replace"_s}));
    FVM->UpdateActionStates();
    EXPECT_FALSE(Enabled(u"acReplace"_s));
    EXPECT_TRUE(Enabled(u"acFind"_s));

    // Neither a target nor records: nothing.
    FVM->SetActiveControl(nullptr);
    FVM->acFindExecute(nullptr);
    EXPECT_TRUE(searches.isEmpty());
    FVM->UpdateActionStates();
    EXPECT_FALSE(Enabled(u"acFind"_s));
    FVM->SetCurrentDataSet(nullptr);
    FVM->SetCurrentGrid(nullptr);
    // Both hooks are static and capture locals of this test, so they are taken off before it
    // returns.
    TDataSearch::SetDialogHook(nullptr);
    TDataSearch::SetFocusHook(nullptr);
}

TEST_F(MainViewModelTest, FontSizesChangeOneStepWithinTheirLimits)
{
    const auto ui = UISettings();
    // The fonts are copied by value, because the settings change during the test and need the old
    // contents at the end.
    TFont app, menu, editor;
    app.Assign(ui->GetApplicationFont());
    menu.Assign(ui->GetMenuFont());
    editor.Assign(ui->GetEditorFont());
    const auto sizes = [&] {
        return QList<int>{ui->GetApplicationFont()->Size(), ui->GetMenuFont()->Size(), ui->GetEditorFont()->Size()};
    };
    // Reads each font, changes its size and writes it back whole, so the other properties of the
    // font stay as they were.
    const auto set = [&](int a, int m, int e) {
        TFont f;
        f.Assign(ui->GetApplicationFont());
        f.SetSize(a);
        ui->SetApplicationFont(&f);
        f.Assign(ui->GetMenuFont());
        f.SetSize(m);
        ui->SetMenuFont(&f);
        f.Assign(ui->GetEditorFont());
        f.SetSize(e);
        ui->SetEditorFont(&f);
    };
    set(5, 4, 10);
    FVM->acDecreaseFontSizeExecute(nullptr);
    // For the application and menu fonts 4 is the lowest size: 5 goes to 4 and then stays, while
    // the editor font goes on from 10 to 9 and 8.
    EXPECT_EQ(sizes(), (QList<int>{4, 4, 9}));
    FVM->acDecreaseFontSizeExecute(nullptr);
    EXPECT_EQ(sizes(), (QList<int>{4, 4, 8}));
    set(29, 30, 12);
    FVM->acIncreaseFontSizeExecute(nullptr);
    // At the upper end the limit is 30 in the same way: 29 goes up once and then stays, while the
    // editor font goes from 12 to 13 and 14.
    EXPECT_EQ(sizes(), (QList<int>{30, 30, 13}));
    FVM->acIncreaseFontSizeExecute(nullptr);
    EXPECT_EQ(sizes(), (QList<int>{30, 30, 14}));
    ui->SetApplicationFont(&app);
    ui->SetMenuFont(&menu);
    ui->SetEditorFont(&editor);
}

TEST_F(MainViewModelTest, CompletionNamesComeFromTheCurrentConnection)
{
    QStringList list{u"kept"_s};
    FVM->GetTableNames(nullptr, list);
    FVM->GetSavepoints(nullptr, list);
    EXPECT_EQ(list, QStringList{u"kept"_s});   // no database: nothing

    TDLSQLiteDatabase* db = OpenShop()->Database();
    db->Execute(u"attach database '"_s + MakeFile(u"aux.db"_s, u"create table a(x)"_s) + u"' as aux"_s);
    db->Execute(u"create index ix on orders(v); create trigger tr after insert on orders begin select 1; end"_s);
    db->Execute(u"savepoint one"_s);
    // The getters share one signature, so a member pointer picks the one to call. Each call starts
    // with an empty list and cannot pass on names from the one before.
    const auto names = [&](void (TKorvaneMainViewModel::*get)(QObject*, QStringList&)) {
        QStringList result;
        (FVM.get()->*get)(nullptr, result);
        return result;
    };
    EXPECT_TRUE(names(&TKorvaneMainViewModel::GetTableNames).contains(u"orders"_s));
    EXPECT_TRUE(names(&TKorvaneMainViewModel::GetViewNames).contains(u"cheap"_s));
    EXPECT_TRUE(names(&TKorvaneMainViewModel::GetDatabases).contains(u"aux"_s));
    // Joined into one text before the search, so a name that comes with its schema or table in
    // front is accepted too.
    EXPECT_TRUE(names(&TKorvaneMainViewModel::GetIndexNames).join(u',').contains(u"ix"_s));
    EXPECT_TRUE(names(&TKorvaneMainViewModel::GetTriggerNames).join(u',').contains(u"tr"_s));
    EXPECT_TRUE(names(&TKorvaneMainViewModel::GetFunctions).contains(u"abs"_s, Qt::CaseInsensitive));
    EXPECT_TRUE(names(&TKorvaneMainViewModel::GetCollations).contains(u"NOCASE"_s, Qt::CaseInsensitive));
    EXPECT_FALSE(names(&TKorvaneMainViewModel::GetPragmas).isEmpty());
    list = {u"stale"_s};
    // The stale entry has to go: with a database open the list is filled anew, whereas without one
    // it was left untouched.
    FVM->GetSavepoints(nullptr, list);
    EXPECT_EQ(list, QStringList{u"one"_s});
    db->Execute(u"release one"_s);

    QStringList fields;
    FVM->GetFieldNames(nullptr, u"orders"_s, fields);
    EXPECT_EQ(fields, (QStringList{u"id"_s, u"v"_s}));
    fields.clear();
    FVM->GetFieldNames(nullptr, u"\"aux\".\"a\""_s, fields);   // used as received
    EXPECT_EQ(fields, QStringList{u"x"_s});
    fields.clear();
    // An unknown table may raise or not, and both are accepted, as long as no field names appear
    // and an error, if there is one, names the table.
    const QString error = RaisedMessage([&] { FVM->GetFieldNames(nullptr, u"nowhere"_s, fields); });
    EXPECT_TRUE(fields.isEmpty());
    EXPECT_TRUE(error == u"(nothing raised)"_s || error.contains(u"nowhere"_s)) << error.toStdString();
}


// ---------------------------------------------------------------- the data search

namespace {

// Adds a grid over three records to the base fixture: ann, bob and bob with the ids 1 to 3. The
// dialog hook plays a user who types bob and confirms, FFocused is the answer to which field is
// selected in the grid, and Id tells on which record a search has stopped.
class MainViewModelDataSearchTest : public MainViewModelTest
{
protected:
    void SetUp() override
    {
        // The base comes first: it loads the SQLite library that FDb connects with and makes the
        // model that gets the grid and the dataset below.
        MainViewModelTest::SetUp();
        // A connection of its own, opened apart from the model's list of databases. The data
        // search works on the dataset behind the grid and needs no current database.
        FDb.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        FDb.SetFileName(MakeFile(u"search.db"_s, u"create table t(id integer primary key, name);"
                                                 u"insert into t(name) values ('ann'), ('bob'), ('bob')"_s));
        FDb.SetConnected(true);
        FQuery.SetDatabase(&FDb);
        FQuery.SetSQLText(u"select * from t order by id"_s);
        FQuery.Open();
        MainViewModelHooks().GridDataSet = [this](QObject* grid) { return grid == &FGrid ? &FQuery : nullptr; };
        MainViewModelHooks().GridSelectedField = [this](QObject*) { return FFocused; };
        TDataSearch::SetDialogHook([this](TDataSearchDialogData& data) {
            ++FDialogs;
            data.Options.gsSearchText = u"bob"_s;
            return true;
        });
        FPreviousMessages = SetMessageDlgProc([this](const QString& Msg, TMsgDlgType, TMsgDlgButtons, int,
                                                      std::optional<TMsgDlgBtn>) {
            FMessages << Msg;
            return int(mrOk);
        });
        FVM->SetCurrentGrid(&FGrid);
        FVM->SetCurrentDataSet(&FQuery);
    }
    // Reverse order of SetUp: the pointers and hooks that lead into this class are cleared while
    // the model still exists, then the base destroys the model.
    void TearDown() override
    {
        FVM->SetCurrentDataSet(nullptr);
        FVM->SetCurrentGrid(nullptr);
        TDataSearch::SetDialogHook(nullptr);
        SetMessageDlgProc(FPreviousMessages);
        MainViewModelTest::TearDown();
    }
    int Id() { return FQuery.FieldByName(u"id"_s)->AsInteger(); }

    TDLSQLiteDatabase FDb;
    TDLQuery FQuery;
    QObject FGrid;
    TField* FFocused = nullptr;
    int FDialogs = 0;
    QStringList FMessages;
    TMessageDlgProc FPreviousMessages;
};

} // namespace

TEST_F(MainViewModelDataSearchTest, FindCommandsReachTheDataSearchAndItsTextEnablesFindNext)
{
    FVM->UpdateActionStates();
    EXPECT_TRUE(Enabled(u"acFind"_s));
    EXPECT_FALSE(Enabled(u"acFindNext"_s));   // no text remembered yet
    EXPECT_FALSE(Enabled(u"acFindPrev"_s));
    EXPECT_FALSE(Enabled(u"acReplace"_s));
    ASSERT_NE(FVM->DataSearch(), nullptr);

    FVM->acFindExecute(nullptr);
    EXPECT_EQ(FDialogs, 1);
    // The records are ordered by id, so the first bob stands at id 2.
    EXPECT_EQ(Id(), 2);
    FFocused = FQuery.FieldByName(u"name"_s);
    FVM->acFindNextExecute(nullptr);
    // Find next goes on to the second bob at id 3, and find previous returns to id 2. The empty
    // message list afterwards shows that neither step reported a failed search.
    EXPECT_EQ(Id(), 3);
    FVM->acFindPrevExecute(nullptr);
    EXPECT_EQ(Id(), 2);
    EXPECT_TRUE(FMessages.isEmpty());
    FVM->UpdateActionStates();
    // The text typed in the dialog is remembered, which is what find next and find previous were
    // lacking at the start.
    EXPECT_TRUE(Enabled(u"acFindNext"_s));
    EXPECT_TRUE(Enabled(u"acFindPrev"_s));

    // an empty dataset makes no data search
    FQuery.Close();
    FVM->UpdateActionStates();
    EXPECT_FALSE(Enabled(u"acFind"_s));
    EXPECT_FALSE(Enabled(u"acFindNext"_s));
}

#include "Korvane.MainViewModel.Test.moc"

TEST_F(MainViewModelTest, TheRecordTextFollowsAnOpenSQLDatasetShownAsAGrid)
{
    TDLSQLiteDatabase* db = OpenShop()->Database();
    // Adds the values 3 to 300, which are 298 rows, to the two of OpenShop, so orders holds 300
    // rows.
    db->Execute(u"with recursive n(i) as (select 3 union all select i + 1 from n where i < 300) "
                u"insert into orders(v) select i from n"_s);
    TDLQuery query;
    query.SetDatabase(db);
    query.SetSQLText(u"select * from orders"_s);
    query.Open();
    const auto ui = UISettings();
    const TShowResults shown = ui->GetShowResults();
    ui->SetShowResults(srGrid);
    FVM->SetCurrentDataSet(&query);
    ASSERT_TRUE(PumpUntil([this] { return !FVM->RecordNumberStatus().isEmpty(); }));
    const QString first = FVM->RecordNumberStatus();
    // The dataset need not have read all its rows yet. As long as the count is not final, the text
    // says "at least" and gives the last record number known so far.
    if (query.ValidRecordCount())
        EXPECT_EQ(first, u"Record 1 of 300"_s);
    else
        EXPECT_EQ(first, u"Record 1 of at least "_s + QString::number(query.LastRecNo())) << first.toStdString();
    // Moving to the last record makes the dataset read the result to its end, after which the
    // total of 300 is certain.
    query.Last();
    ASSERT_TRUE(PumpUntil([this] { return FVM->RecordNumberStatus() == u"Record 300 of 300"_s; }))
        << FVM->RecordNumberStatus().toStdString();
    ui->SetShowResults(srText);
    // Results shown as text have no current record, so the status becomes empty, although the
    // dataset is still open and set.
    FVM->UpdateRecordNumberStatus();
    EXPECT_EQ(FVM->RecordNumberStatus(), QString());
    ui->SetShowResults(shown);
    FVM->SetCurrentDataSet(nullptr);
    FVM->UpdateRecordNumberStatus();
    EXPECT_EQ(FVM->RecordNumberStatus(), QString());
}

TEST_F(MainViewModelTest, AttachedSchemasAndTheFirstTableOfAStatement)
{
    TDLSQLiteDatabase* db = OpenShop()->Database();
    EXPECT_EQ(TKorvaneMainViewModel::AttachedDatabaseCount(db), 0);
    db->Execute(u"attach database '"_s + MakeFile(u"aux.db"_s, u"create table a(x)"_s) + u"' as \"Aux One\""_s);
    // The main schema does not count as attached: 0 before the statement, 1 after it. No database
    // at all gives 0 too.
    EXPECT_EQ(TKorvaneMainViewModel::AttachedDatabaseCount(db), 1);
    EXPECT_EQ(TKorvaneMainViewModel::AttachedDatabaseCount(nullptr), 0);
    // The schema is skipped and the table's name is kept whole, with its blank but without the
    // brackets. Of the two joined tables the first is taken.
    EXPECT_EQ(TKorvaneMainViewModel::FirstTableName(u"select * from [Aux One].[my table] join b"_s), u"my table"_s);
    EXPECT_EQ(TKorvaneMainViewModel::FirstTableName(u"select a from \"t\" where a = 1"_s), u"t"_s);
}

TEST_F(MainViewModelTest, AFailingStepUndoesWhatWasBuiltAndPassesTheErrorOn)
{
    // The fixture's model goes first, so that the failing one is the only model and whatever is
    // left afterwards comes from it.
    FVM.reset();
    // A late step fails: the settings are bound, the completion is wired.
    MainViewModelHooks().ConstructionStepDone = [](int step) {
        // Raised inside the constructor. C++ runs no destructor for an object whose constructor
        // throws, so the model has to undo the finished steps on its own.
        if (step == 23)
            throw Exception(u"step failed"_s);
    };
    const QString error = RaisedMessage([] { TKorvaneMainViewModel failing; });
    MainViewModelHooks().ConstructionStepDone = nullptr;
    EXPECT_EQ(error, u"step failed"_s);
    // What the earlier steps set up went with it.
    EXPECT_FALSE(static_cast<bool>(CompletionProposal()->OnGetTableNames));
    // The shared list of databases is gone as well. The lines after this show that a complete
    // model can still be built after the failure.
    EXPECT_EQ(TMetadataList::Instance(), nullptr);
    FVM = std::make_unique<TKorvaneMainViewModel>();
    EXPECT_EQ(FVM->Actions()->Count(), 146);
}

TEST_F(MainViewModelTest, AnExtensionCanBeRememberedForAFileDatabaseOnly)
{
    TDLSQLiteDatabase* db = OpenShop()->Database();
    // The extension is only described, not loaded: for the action states a file name and an entry
    // point are enough.
    TSQLiteExtension extension;
    extension.SetFileName(u"/opt/ext/libmath.so"_s);
    extension.SetEntryPoint(u"sqlite3_math_init"_s);
    FVM->SetCurrentExtension(&extension);
    FVM->UpdateActionStates();
    EXPECT_TRUE(Enabled(u"acExtensionForDatabase"_s));
    EXPECT_TRUE(Enabled(u"acUnloadExtension"_s));
    EXPECT_EQ(Action(u"acExtensionForDatabase"_s)->Caption(), u"Load With This Database"_s);
    TExtensionProfileList* profiles = SettingsObject()->GetExtensionProfiles();
    // The choice is kept for three things together: the database file, the extension file and the
    // entry point. While it is stored, the command's caption offers to drop it.
    profiles->Remember(db->FileName(), extension.FileName(), extension.EntryPoint());
    FVM->UpdateActionStates();
    EXPECT_EQ(Action(u"acExtensionForDatabase"_s)->Caption(), u"Do Not Load With This Database"_s);
    profiles->Forget(db->FileName(), extension.FileName(), extension.EntryPoint());
    // An automatic extension, or an in-memory database, has no per-file choice.
    extension.SetAuto(true);
    FVM->UpdateActionStates();
    EXPECT_FALSE(Enabled(u"acExtensionForDatabase"_s));
    extension.SetAuto(false);
    Open(u":memory:"_s, u"mem"_s);
    FVM->UpdateActionStates();
    EXPECT_FALSE(Enabled(u"acExtensionForDatabase"_s));
    FVM->SetCurrentExtension(nullptr);
}

TEST_F(MainViewModelTest, TheLibraryChoiceTakesOnlyAFileThatExists)
{
    EXPECT_FALSE(TKorvaneMainViewModel::LibraryFileExists(QString()));
    EXPECT_FALSE(TKorvaneMainViewModel::LibraryFileExists(Path(u"libsqlite3-missing.so"_s)));
    EXPECT_FALSE(TKorvaneMainViewModel::LibraryFileExists(u"libsqlite3-missing.so"_s));
    const QString present = MakeFile(u"libsqlite3-copy.so"_s, u"create table t(a)"_s);   // any file will do
    EXPECT_TRUE(TKorvaneMainViewModel::LibraryFileExists(present));
    const QString before = FVM->SQLiteLibrary();
    // A path that does not exist leaves the choice as it was, and no error is raised.
    FVM->SetSQLiteLibrary(Path(u"libsqlite3-missing.so"_s));
    EXPECT_EQ(FVM->SQLiteLibrary(), before);
    // The file exists, so the choice is taken, although it is a database and no library. Existence
    // is what decides here; loading comes after.
    FVM->SetSQLiteLibrary(present);
    EXPECT_EQ(FVM->SQLiteLibrary(), present);
    // The named file is loaded at once; one that is no library leaves the
    // library loaded before.
    EXPECT_TRUE(SQLite3Drivers().SQLite3Driver()->DriverLoaded());
    EXPECT_FALSE(FVM->DriverDescription().endsWith(u"<none>"_s));
    // A bare name is looked for in the program's folder only.
    FVM->SetSQLiteLibrary(QString::fromLatin1(kSystemSQLiteLibrary));
    EXPECT_EQ(FVM->SQLiteLibrary(), present);
}

TEST_F(MainViewModelTest, ALibraryWithKeyFunctionsShowsAndEnablesTheKeyCommands)
{
    TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    // Loads a library with key functions in place of the system's. The driver is shared by the
    // tests, so the system's library is loaded again at the end.
    ASSERT_TRUE(driver->sqlite3drv_load_library(QString::fromUtf8(ZEL_SQLITE_KEY_SHIM)));
    FVM->UpdateActionStates();
    EXPECT_TRUE(FVM->SupportsEncryption());
    EXPECT_TRUE(Action(u"acFileSetEncryptionKey"_s)->Visible());
    EXPECT_TRUE(Action(u"acFileSetDefaultEncryptionKey"_s)->Visible());
    EXPECT_FALSE(FVM->CanSetEncryptionKey());   // no database yet
    OpenShop();
    FVM->UpdateActionStates();
    EXPECT_TRUE(FVM->CanSetEncryptionKey());
    EXPECT_TRUE(Enabled(u"acFileSetEncryptionKey"_s));
    FVM->UpdateActionStates();   // the caption reads the state the update before left
    EXPECT_EQ(Action(u"acFileSetEncryptionKey"_s)->Caption(), u"Set/Modify Encryption Key"_s);
    // An unapplied design hides the key command altogether, where other commands are only
    // disabled.
    FVM->SetDesignModified(true);
    FVM->UpdateActionStates();
    EXPECT_FALSE(Action(u"acFileSetEncryptionKey"_s)->Visible());
    FVM->SetDesignModified(false);
    // The databases are closed before the library that serves their connections is exchanged for
    // another.
    FVM->MetadataList()->CloseAllDatabases();
    ASSERT_TRUE(driver->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    FVM->UpdateActionStates();
    EXPECT_FALSE(FVM->SupportsEncryption());
}

TEST_F(MainViewModelTest, WithoutTheWidgetHostThereIsNoSettingsDialogAndOptionsDoesNothing)
{
    // Runs what the constructor may have queued, so the checks below also cover a dialog that
    // would be made later.
    QCoreApplication::processEvents();
    EXPECT_EQ(FVM->SettingsForm(), nullptr);
    EXPECT_EQ(FVM->SettingsEditorHelper(), nullptr);
    TZelAction* options = FVM->Actions()->GetItemByName(u"acToolsOptions"_s);
    ASSERT_NE(options, nullptr);
    // The command has a handler even without a dialog; it is the call that must do nothing and
    // raise nothing.
    ASSERT_TRUE(options->OnExecute());
    EXPECT_NO_THROW(options->OnExecute()(options));
    EXPECT_EQ(FVM->SettingsForm(), nullptr);
}
