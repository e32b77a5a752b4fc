// The main view model on real database files: its construction and
// teardown, the action table and menus, the deferred action-state update,
// the enabling rules, captions and status texts, the options it writes
// process-wide, and its tab, text, search and transaction commands.
#include "Korvane.MainViewModel.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.CompletionProposal.h"
#include "Korvane.EditTarget.h"
#include "Korvane.FindTarget.h"
#include "Korvane.SQLViewModel.h"
#include "Korvane.SchemaViewModel.h"
#include "Korvane.Settings.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.DataTypes.Storage.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Editor.Table.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.System.Exceptions.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

int Keys(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return QKeyCombination(modifiers, key).toCombined();
}

QObject* TableNamed(const TDLSQLiteMetadata* metadata, const QString& name)
{
    for (TBaseTableInfo* table : *metadata->UserTables())
        if (table->Name() == name)
            return table;
    return nullptr;
}

QObject* ViewNamed(const TDLSQLiteMetadata* metadata, const QString& name)
{
    for (TBaseViewInfo* view : *metadata->Views())
        if (view->Name() == name)
            return view;
    return nullptr;
}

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

    TDLSQLiteMetadata* Open(const QString& file, const QString& alias, bool readOnly = false)
    {
        FVM->MetadataList()->OpenDatabase(file, alias, readOnly, {}, nullptr);
        return FVM->MetadataList()->FindAlias(alias);
    }

    TDLSQLiteMetadata* OpenShop()
    {
        return Open(MakeFile(u"shop.db"_s, u"create table orders(id integer primary key, v);"
                                           u"create table items(id, name);"
                                           u"create view cheap as select * from items;"
                                           u"insert into orders(v) values (1), (2)"_s),
                    u"shop"_s);
    }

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
        QCoreApplication::processEvents();
        ASSERT_TRUE(PumpUntil([this] { return !FVM->ActionUpdatePending(); }));
    }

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
    const QString version = FVM->Title().mid(8).chopped(6);
    EXPECT_EQ(version.count(u'.'), 1) << version.toStdString();
    EXPECT_EQ(FVM->DriverDescription(),
              u"SQLite library: "_s + SQLite3Drivers().SQLite3Driver()->GetDescription());
    EXPECT_FALSE(FVM->SupportsEncryption());   // the system's library has no key functions
    // Only the tabs built into the program are made, in their order.
    QStringList tabs;
    for (TViewModel* tab : *FVM->ViewModels())
        tabs.append(QString::fromLatin1(tab->metaObject()->className()));
    EXPECT_TRUE(tabs.indexOf(u"TKorvaneSchemaViewModel"_s) >= 0);
    EXPECT_LT(tabs.indexOf(u"TKorvaneSchemaViewModel"_s), tabs.indexOf(u"TKorvaneSQLViewModel"_s));
    EXPECT_EQ(FVM->TreeViewAdapter()->MetadataList(), FVM->MetadataList());
    // The completion asks this model for its names.
    EXPECT_TRUE(static_cast<bool>(CompletionProposal()->OnGetTableNames));
}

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
    EXPECT_EQ(ReadUpdateCheckTime(stored), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))) << stored.toStdString();
    // What was queued before the end finds nothing to run on.
    const QDateTime until = QDateTime::currentDateTime().addMSecs(300);
    while (QDateTime::currentDateTime() < until)
        QCoreApplication::processEvents();
    FVM = std::make_unique<TKorvaneMainViewModel>();
    EXPECT_EQ(LastUpdateCheck(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
}

TEST(MainViewModelVersionCheck, DueOnlyStrictlyAfterTheDaysAndNeverForZero)
{
    const QDateTime now(QDate(2025, 3, 1), QTime(12, 0));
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
    EXPECT_EQ(ReadUpdateCheckTime(u"16/12/2024 10:00"_s), ZeroDateTime());
    EXPECT_EQ(ReadUpdateCheckTime(QString()), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    EXPECT_EQ(ReadUpdateCheckTime(u"2024-12-16T10:00:00.000"_s), QDateTime(QDate(2024, 12, 16), QTime(10, 0)));
}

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
    KeyValueSettings()->SetValues(u"LastUpdateCheck"_s, u"not a date"_s);
    FVM = std::make_unique<TKorvaneMainViewModel>();
    ASSERT_TRUE(PumpUntil([&] { return !starts.isEmpty(); }));
    EXPECT_EQ(starts, QList<bool>{true});
    EXPECT_TRUE(address.endsWith(u"v6/version.txt"_s));
    Action(u"acCheckForNewVersion"_s)->OnExecute()(nullptr);
    EXPECT_EQ(starts, (QList<bool>{true, false}));
}

// ---------------------------------------------------------------- actions and menus

TEST_F(MainViewModelTest, TheActionTableHoldsTheCommandsInOrderWithTheirShortcutsAndDescriptions)
{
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
        if (i >= 22 && i <= 38)
            EXPECT_FALSE(static_cast<bool>(actions->Items(i)->OnExecute())) << names[i].toStdString();
    }
    EXPECT_EQ(described, 22);
    EXPECT_EQ(actions->GetItemByName(u"acfilenew"_s), nullptr);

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
            lines.append(line + u'-');
            continue;
        }
        line += item->Name();
        if (item->IsSubItem())
            line += u"[sub]"_s;
        else if (!item->ActionName().isEmpty() && item->ActionName() != u"ac"_s + item->Name().mid(2))
            line += u'=' + item->ActionName();
        lines.append(line);
    }
    return lines.join(u' ');
}

} // namespace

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
            if (!item->ActionName().isEmpty())
                EXPECT_NE(FVM->Actions()->GetItemByName(item->ActionName()), nullptr) << item->ActionName().toStdString();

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
    EXPECT_EQ(top.join(u' '), u"miFile:File miView:View miDatabase:Database miImportExport:Import/Export "
                              u"miObject:Object miSQL:SQL miTransaction:Transaction miScripting:Scripting "
                              u"miTools:Tools miHelp:Help"_s);
    // The checkpoint group is the main menu's only.
    EXPECT_EQ(FVM->MainMenu()->ChildCount(u"miCheckpointWAL"_s), 4);
    EXPECT_EQ(FVM->ToolbarMenu()->GetItemByName(u"miCheckpointWAL"_s), nullptr);
    // No separator between the import and the export items.
    EXPECT_EQ(FVM->MainMenu()->ChildCount(u"miImportExport"_s), 13);
    EXPECT_EQ(FVM->MainMenu()->GetItemByName(u"miDeleteItem"_s)->ActionName(), u"acDeleteItem_Menu"_s);
    EXPECT_EQ(FVM->TreePopupMenu()->GetItemByName(u"miDeleteItem"_s)->ActionName(), u"acDeleteItem"_s);
    EXPECT_EQ(FVM->MainDataPopupMenu()->GetItemByName(u"miGenerateUpdateStatementToClipboard"_s)->Caption(),
              u"UPDATE"_s);
    EXPECT_EQ(FVM->MainDataPopupMenu()->Count(), 46);
    EXPECT_EQ(FVM->SQLPopupMenu()->Count(), 37);
    EXPECT_EQ(FVM->TreePopupMenu()->Count(), 40);
    EXPECT_EQ(FVM->ToolbarMenu()->Count(), 58);
    EXPECT_EQ(FVM->MainMenu()->Count(), 124);
    EXPECT_EQ(FVM->ScriptingPopupMenu()->Count(), 23);
}

// ---------------------------------------------------------------- the deferred update and status texts

TEST_F(MainViewModelTest, ABurstOfChangesRunsOneUpdateAndThePopupsRunItAtOnce)
{
    Settle();
    const qint64 before = FVM->ActionUpdateCount();
    for (int i = 0; i < 100; ++i) {
        FVM->SetSQL(QString::number(i));
        FVM->SetSelectedSQL(QString::number(i));
        FVM->SetIsGridEditing(i % 2 == 0);
    }
    EXPECT_TRUE(FVM->ActionUpdatePending());
    EXPECT_EQ(FVM->ActionUpdateCount(), before);
    Settle();
    EXPECT_EQ(FVM->ActionUpdateCount(), before + 1);

    FVM->TreePopupMenuPopup(nullptr);
    EXPECT_EQ(FVM->ActionUpdateCount(), before + 2);
    FVM->TreePopupMenuCloseUp(nullptr);
    QObject tab;
    FVM->SetLastPopupTab(&tab);
    EXPECT_EQ(FVM->ActionUpdateCount(), before + 3);
}

TEST_F(MainViewModelTest, StatusTextsFollowTheCurrentDatabaseAndObject)
{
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
