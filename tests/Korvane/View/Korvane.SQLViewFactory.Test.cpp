// The SQL tab built by its factory on a real file: the view, the bindings to
// the view model, to a stand-in main view model that publishes the bound
// names, and to the settings; results, plans, progress and the error highlight.
#include "Korvane.SQLViewFactory.h"

#include "Korvane.DBGrid.h"
#include "Korvane.TabTests.TestSupport.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MetadataList.h"
#include "Korvane.QueryPlan.h"
#include "Korvane.SQLView.h"
#include "Korvane.SQLViewModel.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Button.h"
#include "Zel.DBNavigator.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.Labels.h"
#include "Zel.OperationProgress.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SynMemo.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.TreeList.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.SyntaxHighlighters.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.ViewFactory.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

ZEL_REGISTER_EVENTS(TTabsMainFixture, ZEL_EVENT(TTabsMainFixture, OnTypeMappingsChanged))

namespace {

class SQLTabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(PrepareTabTest());
        UISettings()->SetShowResults(srGrid);
        ResetDefaultHighlighters(SyntaxHighlighters());   // the schemes the settings load
        FSavedDialogs = SQLTabDialogs();
        SQLTabDialogs().MessageDlg = [this](const QString& text, bool) {
            FMessages.append(text);
            return sdrOK;
        };
        SQLTabDialogs().IsFormActive = [](const QString&) { return true; };
        const QString file = CreateTestDatabaseFile(FDir.path() + u"/shop.db"_s,
            u"create table customer (id integer primary key, name text, city text);"
            u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 40)"
            u" insert into customer (name, city) select 'name ' || i, case i % 3 when 0 then 'Oslo'"
            u" when 1 then 'Lyon' else null end from n;"
            u"create table orders (id integer primary key, customer_id integer, total real);"
            u"insert into orders (customer_id, total) values (1, 10.5), (2, 99), (1, 150);"_s);
        FList.OpenDatabase(file, u"shop"_s, false, {}, nullptr);
        FList.SetCurrentMetadata(FList.FindAlias(u"shop"_s));
        FMain = std::make_unique<TTabsMainFixture>(&FList);
        UxGuide()->SetMainForm(&FMainForm);   // metrics of a real font
    }
    void TearDown() override
    {
        UxGuide()->SetMainForm(nullptr);
        FTabs.clear();
        SQLTabDialogs() = FSavedDialogs;
        UISettings()->SetShowResults(srGrid);
    }

    struct TTab
    {
        std::unique_ptr<TKorvaneSQLViewModel> VM;
        std::unique_ptr<TZelPageControl> Pages;
        TKorvaneSQLView* View = nullptr;
        TZelTabSheet* Page = nullptr;
    };

    TTab& MakeTab()
    {
        TTab& tab = FTabs.emplace_back();
        tab.VM = std::make_unique<TKorvaneSQLViewModel>();
        tab.Pages = std::make_unique<TZelPageControl>();
        tab.Pages->resize(900, 640);
        tab.Page = tab.Pages->AddTab(u"?"_s);
        TViewFactory::GetViewFactoryClass(tab.VM->metaObject())->BindViewModelToView(tab.VM.get(), FMain.get(), tab.Page);
        tab.View = tab.Page->findChild<TKorvaneSQLView*>();
        tab.Pages->show();
        tab.View->SetSelected(true);   // the tab a user runs in is the selected one
        QApplication::processEvents();
        return tab;
    }

    // A picture as the user sees it: layouts settled and the text styled.
    static void Shot(TTab& tab, const QString& name)
    {
        QApplication::processEvents();
        tab.View->SynMemo()->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
        tab.Pages->grab().save(ScreenshotPath(name));
    }

    static void Type(TKorvaneSQLView* view, const QString& text)
    {
        view->SynMemo()->insert(text);
        view->SynMemo()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                                      view->SynMemo()->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        QApplication::processEvents();
    }
    // The caret at the start of the 1-based line, index characters in.
    static void Caret(TKorvaneSQLView* view, int line, int index = 0)
    {
        view->SynMemo()->setCursorPosition(line - 1, index);
        QApplication::processEvents();
    }

    QTemporaryDir FDir;
    QWidget FMainForm;
    TMetadataList FList;
    std::unique_ptr<TTabsMainFixture> FMain;
    std::list<TTab> FTabs;
    TSQLTabDialogs FSavedDialogs;
    QStringList FMessages;
};

TEST(StatementAroundCaret, IsTheStatementTheCaretIsInOrTheNextOne)
{
    const struct { const char16_t* Before; const char16_t* After; const char16_t* Expected; } cases[] = {
        {u"select 1;\r\n", u"\r\nselect 2;", u"\r\n\r\nselect 2;"},     // empty line between: the next one
        {u"select 1;", u" select 2;", u" select 2;"},                    // right after ";": the following one
        {u"select 1;\r\nsel", u"ect 2;\r\nselect 3;", u"\r\nselect 2;"}, // inside the second
        {u"select 1", u"", u"select 1"},                                  // an unfinished last one
        {u"select 1;", u"", u"select 1;"},                                // right after the last ";": that one
        {u"select 1;\r\nselect 2;\r\n\r\n", u"  ", u"\r\nselect 2;"},     // blanks after the last one
        {u"select 1; ", u"\r\nselect 2;", u" \r\nselect 2;"},              // blanks, then the next one
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.Before).toStdString());
        EXPECT_EQ(StatementAroundCaret(QString::fromUtf16(c.Before), QString::fromUtf16(c.After)),
                  QString::fromUtf16(c.Expected));
    }
}

TEST(ReadingRowsText, GroupsThousandsWithoutDecimals)
{
    EXPECT_EQ(ReadingRowsText(-1), u"Scanning..."_s);
    QLocale locale;
    const QString sep = locale.groupSeparator();
    EXPECT_EQ(ReadingRowsText(1234567), u"Reading rows... 1"_s + sep + u"234"_s + sep + u"567"_s);
    EXPECT_EQ(ReadingRowsText(12), u"Reading rows... 12"_s);
}

TEST_F(SQLTabTest, TypingReachesTheViewModelAndTheMainWindow)
{
    TTab& tab = MakeTab();
    EXPECT_EQ(tab.Page->Caption(), tab.VM->Title());
    Type(tab.View, u"select * from customer;\nselect 2;"_s);
    EXPECT_EQ(tab.VM->SQL(), u"select * from customer;\nselect 2;"_s);
    EXPECT_EQ(FMain->FSQL, tab.VM->SQL());
    EXPECT_EQ(FMain->FSelectedSQL, tab.VM->SQL());   // no selection: the whole text
    EXPECT_EQ(FMain->FCurrentSQLLine, u"select 2;"_s);
    Caret(tab.View, 1, 3);
    EXPECT_EQ(tab.VM->CurrentSQLLine(), u"select * from customer;"_s);
    tab.View->SynMemo()->setSelection(0, 0, 0, 8);
    QApplication::processEvents();
    EXPECT_EQ(FMain->FSelectedSQL, u"select *"_s);
    EXPECT_EQ(tab.VM->GetCurrentSQLStatement(), u"select * from customer;"_s);

    // a text from the view model replaces the editor's as one undoable step
    tab.VM->SetSQL(u"select 3;"_s);
    EXPECT_EQ(tab.View->SQL(), u"select 3;"_s);
    tab.View->SynMemo()->undo();
    EXPECT_EQ(tab.View->SQL(), u"select * from customer;\nselect 2;"_s);
}

TEST_F(SQLTabTest, ARunShowsItsRowsInTheGridAndOpensTheResultsArea)
{
    TTab& tab = MakeTab();
    EXPECT_EQ(tab.View->ResultsHeight(), 0);   // closed until a result
    Type(tab.View, u"select id, name, city from customer\nwhere id <= 30\norder by id;"_s);
    tab.VM->ExecuteSQL();
    ASSERT_TRUE(Settle([&] { return tab.View->Grid()->VisibleRowCount() > 0; }));
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'\n').toStdString();
    EXPECT_GT(tab.View->ResultsHeight(), 0);
    EXPECT_EQ(tab.View->PageControl()->ActivePage(), tab.View->ResultsPage());
    EXPECT_EQ(tab.View->DataSet(), tab.VM->DataSet());
    EXPECT_TRUE(tab.View->Grid()->isVisible());
    EXPECT_TRUE(tab.View->Navigator()->isVisible());
    EXPECT_FALSE(tab.View->TextResults()->isVisible());
    EXPECT_TRUE(FMain->FQueryStatus.startsWith(u"Query executed in "_s)) << FMain->FQueryStatus.toStdString();
    EXPECT_EQ(FMain->Calls.value(0), u"QueryStarted"_s);
    EXPECT_FALSE(tab.View->StateLabel()->text().isEmpty());
    EXPECT_EQ(tab.View->Navigator()->ButtonHint(nbDelete), u"Delete selected records"_s);
    EXPECT_FALSE(tab.View->Navigator()->ButtonVisible(nbFilter));
    Shot(tab, u"SQLTab"_s);

    // The row of buttons never overlaps: the navigator is as wide as its
    // shown buttons, and the state label shows only where it fits.
    QWidget* execute = tab.View->findChild<QWidget*>(u"ExecuteButton"_s);
    QWidget* explain = tab.View->findChild<QWidget*>(u"ExplainButton"_s);
    ASSERT_TRUE(execute && explain);
    QWidget* window = tab.View->window();
    const QSize before = window->size();
    for (const int width : {1400, 640}) {
        window->resize(width, before.height());
        QCoreApplication::processEvents();
        const QRect navigator = tab.View->Navigator()->geometry();
        EXPECT_LE(navigator.right(), execute->geometry().left()) << width;
        EXPECT_EQ(navigator.width(), tab.View->Navigator()->VisibleButtonCount() * navigator.height()) << width;
        const bool labelShown = tab.View->StateLabel()->isVisible();
        EXPECT_EQ(labelShown, width == 1400);
        if (labelShown) {
            EXPECT_GE(tab.View->StateLabel()->geometry().left(), explain->geometry().right()) << width;
        }
    }
    window->resize(before);

    // the settings switch an open tab to text at once, and back
    UISettings()->SetShowResults(srText);
    EXPECT_TRUE(tab.View->TextResults()->isVisible());
    EXPECT_FALSE(tab.View->Grid()->isVisible());
    EXPECT_FALSE(tab.View->Navigator()->isVisible());
    EXPECT_TRUE(tab.View->TextResults()->toPlainText().contains(u"name 30"_s));
    Shot(tab, u"SQLTab_Text"_s);
    UISettings()->SetShowResults(srTextRecords);
    EXPECT_TRUE(tab.View->TextResults()->toPlainText().contains(u"name 30"_s));
    UISettings()->SetShowResults(srGrid);
    EXPECT_TRUE(tab.View->Grid()->isVisible());
}

// A whole script run from the keyboard: the caret stands where typing left
// it, on the empty line after the last statement or before the first one.
TEST_F(SQLTabTest, AnErrorOfAWholeScriptRunIsHighlightedWhereverTheCaretIs)
{
    const struct { QString Script; int CaretLine; int ErrorLine; } cases[] = {
        {u"select 1;\ninsert into orders (total) values (5);\nselect 'ä', nosuch from customer;\n"_s, 4, 2},
        {u"select 'Grüße 😀 東京' as x;\nselect nosuch from customer;\n\n\n"_s, 5, 1},
        {u"\n\nselect nosuch from customer;"_s, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Script.toStdString());
        TTab& tab = MakeTab();
        FMessages.clear();
        Type(tab.View, c.Script);
        Caret(tab.View, c.CaretLine);
        tab.VM->ExecuteSQL();
        ASSERT_EQ(FMessages.size(), 1);
        ASSERT_TRUE(Settle([&] { return tab.View->SynMemo()->hasSelectedText(); }));
        int fromLine = 0, fromIndex = 0, toLine = 0, toIndex = 0;
        tab.View->SynMemo()->getSelection(&fromLine, &fromIndex, &toLine, &toIndex);
        EXPECT_EQ(fromLine, c.ErrorLine);
        EXPECT_EQ(tab.View->SynMemo()->selectedText(), u"nosuch"_s);
    }
}

TEST_F(SQLTabTest, AnErrorInTheSecondOfTwoEqualStatementsIsHighlightedThere)
{
    TTab& tab = MakeTab();
    const QString statement = u"select nosuch from customer;"_s;
    Type(tab.View, statement + u"\n\n"_s + statement);
    Caret(tab.View, 3, 4);
    tab.VM->ExecuteSQLCurrentStatement();
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_TRUE(FMessages[0].contains(u"nosuch"_s));
    ASSERT_TRUE(Settle([&] { return tab.View->SynMemo()->hasSelectedText(); }));
    int fromLine = 0, fromIndex = 0, toLine = 0, toIndex = 0;
    tab.View->SynMemo()->getSelection(&fromLine, &fromIndex, &toLine, &toIndex);
    EXPECT_EQ(fromLine, 2);
    EXPECT_EQ(tab.View->SynMemo()->selectedText(), u"nosuch"_s);
}

TEST_F(SQLTabTest, ExplainingASelectionOfThreeStatementsGivesATopNodeEach)
{
    TTab& tab = MakeTab();
    Type(tab.View, u"-- plans\nselect * from customer where city = 'Oslo';\n"
                   u"select c.name, o.total from customer c join orders o on o.customer_id = c.id;\n"
                   u"select count(*) from orders;"_s);
    EXPECT_EQ(tab.View->PlanEmptyLabel()->text(),
              u"No plan yet. Explain the statement the cursor is in, or the selected text."_s);
    tab.View->SynMemo()->setSelection(1, 0, 3, 28);
    QApplication::processEvents();
    tab.VM->ExplainQueryPlan();
    EXPECT_EQ(tab.View->PageControl()->ActivePage(), tab.View->PlanPage());
    EXPECT_GT(tab.View->ResultsHeight(), 0);
    EXPECT_EQ(tab.View->PlanHeader()->text(), u"Plan for 3 statements, from line 2"_s);
    ASSERT_EQ(tab.View->PlanTree()->topLevelItemCount(), 3);
    EXPECT_EQ(tab.View->PlanTree()->topLevelItem(0)->text(0), u"select * from customer where city = 'Oslo';"_s);
    EXPECT_GT(tab.View->PlanTree()->topLevelItem(1)->childCount(), 0);
    EXPECT_TRUE(tab.View->PlanTree()->topLevelItem(1)->isExpanded());
    EXPECT_TRUE(tab.View->PlanTree()->isVisible());
    EXPECT_FALSE(tab.View->PlanEmptyPanel()->isVisible());
    ASSERT_TRUE(tab.View->FindingsPanel()->isVisible());
    EXPECT_GT(tab.View->FindingsTree()->topLevelItemCount(), 0);
    Shot(tab, u"SQLTab_Plan"_s);
    // In a window narrower than the three columns' widths every column stays in view.
    tab.Pages->resize(640, 640);
    QApplication::processEvents();
    QTreeWidget* plan = tab.View->PlanTree();
    EXPECT_LE(plan->header()->length(), plan->viewport()->width());
    EXPECT_FALSE(plan->horizontalScrollBar()->isVisible());
    EXPECT_EQ(plan->columnWidth(2), 120);
    tab.Pages->resize(900, 640);

    // Copy: the header, an empty line and the plan's text
    tab.View->CopyPlan();
    QStringList lines;
    tab.View->Plan()->GetText(lines);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              u"Plan for 3 statements, from line 2\n\n"_s + lines.join(u'\n') + u'\n');

    // a finding with SQL enables Create Index, which opens a new SQL tab
    for (int i = 0; i < tab.View->FindingsTree()->topLevelItemCount(); ++i) {
        tab.View->FindingsTree()->setCurrentItem(tab.View->FindingsTree()->topLevelItem(i));
        if (tab.View->CreateIndexButton()->isEnabled())
            break;
    }
    if (tab.View->CreateIndexButton()->isEnabled()) {
        tab.View->CreateIndexButton()->click();
        EXPECT_TRUE(FMain->Calls.last().startsWith(u"New CREATE INDEX"_s, Qt::CaseInsensitive))
            << FMain->Calls.join(u'|').toStdString();
    }

    // one statement selected
    tab.View->SynMemo()->setSelection(2, 0, 2, 20);
    QApplication::processEvents();
    tab.VM->ExplainQueryPlan();
    EXPECT_EQ(tab.View->PlanHeader()->text(), u"Plan for the selection, from line 3"_s);

    // one statement at the caret, then one without a plan
    tab.View->SynMemo()->setCursorPosition(3, 5);
    QApplication::processEvents();
    tab.VM->ExplainQueryPlan();
    EXPECT_EQ(tab.View->PlanHeader()->text(), u"Plan for the statement at line 4"_s);
    EXPECT_EQ(tab.View->PlanTree()->topLevelItem(0)->childCount() > 0
                  || !tab.View->PlanTree()->topLevelItem(0)->text(0).isEmpty(), true);
    tab.View->SetSQL(u"insert into orders (total) values (1);"_s);
    tab.VM->ExplainQueryPlan();
    EXPECT_EQ(tab.View->PlanEmptyLabel()->text(),
              u"This statement has no query plan -- it does not scan or search any table."_s);
    EXPECT_TRUE(tab.View->PlanEmptyPanel()->isVisible());
    // an explain error is the statement's own text, never raised
    tab.View->SetSQL(u"select * from nosuch;"_s);
    tab.VM->ExplainQueryPlan();
    EXPECT_TRUE(tab.View->PlanEmptyLabel()->text().contains(u"nosuch"_s));
}

// A join of aliased tables, as people write them: the plan's rows name the
// tables, and the temporary index SQLite builds is offered as a real one.
TEST_F(SQLTabTest, APlanOfAliasedTablesNamesThemAndOffersTheIndex)
{
    FList.FindAlias(u"shop"_s)->Database()->Execute(u"pragma automatic_index = on"_s);
    TTab& tab = MakeTab();
    Type(tab.View, u"select a.name, b.name from customer a\njoin customer b on b.city = a.city\nwhere a.id < 10;\n\n"_s);
    tab.VM->ExplainQueryPlan();   // the caret below the statement's ";", as after typing it
    EXPECT_EQ(tab.View->PlanHeader()->text(), u"Plan for the statement at line 1"_s);
    QTreeWidget* plan = tab.View->PlanTree();
    ASSERT_EQ(plan->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(plan->topLevelItem(i)->text(0).toStdString());
        EXPECT_EQ(plan->topLevelItem(i)->text(1), u"customer"_s);
    }
    EXPECT_TRUE(plan->topLevelItem(1)->text(0).startsWith(u"SEARCH b USING AUTOMATIC"_s));
    ASSERT_TRUE(tab.View->FindingsPanel()->isVisible());
    const QTreeWidgetItem* current = tab.View->FindingsTree()->currentItem();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->text(0), u"SQLite built a temporary index on customer for this query, thrown away when the "
                                u"query ends and rebuilt on every run."_s);
    ASSERT_TRUE(tab.View->CreateIndexButton()->isEnabled());
    Shot(tab, u"SQLTab_PlanAliasedJoin"_s);
    tab.View->CreateIndexButton()->click();
    EXPECT_EQ(FMain->Calls.last(), u"New CREATE INDEX \"idx_customer_city\" ON \"customer\"(\"city\")"_s)
        << FMain->Calls.join(u'|').toStdString();
}

// Save and Open of a script through the program's own file dialog, as the
// SQL menu's items ask it: a save dialog, then an open one, each chosen.
TEST_F(SQLTabTest, ScriptsAreSavedAndOpenedThroughTheFileDialog)
{
    TTab& tab = MakeTab();
    Type(tab.View, u"select count(*) from customer;"_s);
    const QString script = FDir.path() + u"/count customers.sql"_s;
    const auto choose = [&](QFileDialog::AcceptMode mode) {
        ZelTest::WhenShown<QFileDialog>([&, mode](QFileDialog* d) {
            EXPECT_EQ(d->acceptMode(), mode);
            d->setDirectory(FDir.path());
            d->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(QFileInfo(script).fileName());
            static_cast<QDialog*>(d)->accept();
        });
    };
    choose(QFileDialog::AcceptSave);
    ASSERT_TRUE(tab.VM->SaveAs(QString()));
    EXPECT_EQ(tab.VM->FileName(), script);
    EXPECT_EQ(tab.View->FileNameCaption(), u"count customers.sql"_s);
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), u"select count(*) from customer;"_s);

    TTab& other = MakeTab();
    choose(QFileDialog::AcceptOpen);
    other.VM->Open(QString());
    EXPECT_EQ(other.View->SQL(), u"select count(*) from customer;"_s);
    EXPECT_EQ(other.VM->FileName(), script);
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'\n').toStdString();
}

TEST_F(SQLTabTest, OnlyADropOfOneFileReachesTheViewModel)
{
    TTab& tab = MakeTab();
    const QString script = FDir.path() + u"/dropped.sql"_s;
    WriteFile(script, "select 42;");
    tab.View->FilesDropped({script, script});
    EXPECT_EQ(tab.VM->SQL(), QString());
    tab.View->FilesDropped({script});
    EXPECT_EQ(tab.VM->FileName(), script);
    EXPECT_EQ(tab.View->SQL(), u"select 42;"_s);
    EXPECT_EQ(tab.View->FileNameCaption(), u"dropped.sql"_s);
}

TEST_F(SQLTabTest, SwitchingTheDatabaseSetsTheMetadataAndClearsTheStatuses)
{
    const QString other = CreateTestDatabaseFile(FDir.path() + u"/other.db"_s, u"create table x (a);"_s);
    FList.OpenDatabase(other, u"other"_s, false, {}, nullptr);
    FList.SetCurrentMetadata(FList.FindAlias(u"shop"_s));
    TTab& tab = MakeTab();
    Type(tab.View, u"select 1;"_s);
    tab.VM->ExecuteSQL();
    ASSERT_FALSE(FMain->FQueryStatus.isEmpty());
    FList.SetCurrentMetadata(FList.FindAlias(u"other"_s));
    EXPECT_EQ(tab.VM->Metadata(), FList.FindAlias(u"other"_s));
    EXPECT_EQ(FMain->FQueryStatus, QString());
    EXPECT_EQ(FMain->FRowsAffectedStatus, QString());
}

// The state label gives way to the script's name: at no width does it leave
// the name a cut-off tail ("d>" of "<Untitled>").
TEST_F(SQLTabTest, TheStateLabelNeverSqueezesTheScriptName)
{
    TTab& tab = MakeTab();
    tab.VM->SetFileName(FDir.path() + u"/monthly report.sql"_s);
    Type(tab.View, u"select id, name from customer;"_s);
    tab.VM->ExecuteSQL();
    ASSERT_TRUE(Settle([&] { return tab.View->Grid()->VisibleRowCount() > 0; }));
    const TZelLabel* name = tab.View->FileNameLabel();
    ASSERT_EQ(name->text(), u"*monthly report.sql"_s);
    QWidget* window = tab.View->window();
    const QSize before = window->size();
    int shownAt = 0;
    for (int width = 600; width <= 1400; width += 10) {
        window->resize(width, before.height());
        QCoreApplication::processEvents();
        if (!tab.View->StateLabel()->isVisible())
            continue;
        shownAt = shownAt ? shownAt : width;
        EXPECT_GE(name->width(), name->sizeHint().width()) << width;
        EXPECT_GE(tab.View->StateLabel()->geometry().left(), name->geometry().right()) << width;
    }
    EXPECT_GT(shownAt, 0);   // a wide window has room for both
    window->resize(760, before.height());   // the tab's width on a 1366-pixel screen
    Shot(tab, u"SQLTab_NarrowButtonRow"_s);
    EXPECT_GE(name->width(), name->sizeHint().width());
    window->resize(before);
}

// The schema's refresh after a CREATE hands the open-database list's current
// item through "none" and back; the run's statuses are still this database's.
TEST_F(SQLTabTest, ARunThatChangesTheSchemaKeepsItsStatuses)
{
    TDLSQLiteMetadata* shop = FList.FindAlias(u"shop"_s);
    TTab& tab = MakeTab();
    Type(tab.View, u"create table note (id integer primary key, body text);\n"
                   u"insert into note (body) values ('a'), ('b');\n"
                   u"select * from note;"_s);
    tab.VM->ExecuteSQL();
    ASSERT_TRUE(FMessages.isEmpty()) << FMessages.join(u'\n').toStdString();
    QObject* note = nullptr;
    ASSERT_TRUE(Settle([&] { return shop->FindObject(u"note"_s, note) && note; }));
    EXPECT_EQ(tab.VM->Metadata(), shop);
    EXPECT_TRUE(FMain->FQueryStatus.startsWith(u"Query executed in "_s)) << FMain->FQueryStatus.toStdString();
    EXPECT_EQ(FMain->FRowsAffectedStatus.section(u',', 0, 0), u"2 rows affected"_s);

    // a database closed and none current: the last run's statuses stay
    FList.SetCurrentMetadata(nullptr);
    EXPECT_TRUE(FMain->FQueryStatus.startsWith(u"Query executed in "_s)) << FMain->FQueryStatus.toStdString();
    FList.SetCurrentMetadata(shop);
    EXPECT_FALSE(FMain->FQueryStatus.isEmpty());
}

TEST_F(SQLTabTest, StopInterruptsTheStatementAndTheRunReadsAborted)
{
    TTab& tab = MakeTab();
    TDLSQLiteDatabase* db = FList.FindAlias(u"shop"_s)->Database();
    int othersCalls = 0;
    db->OnProgress = [&](QObject*, bool&) { ++othersCalls; };   // another part's handler
    TZelOperationProgress* strip = tab.View->Progress();
    strip->SetDelay(0);
    Type(tab.View, u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000000)"
                   u" select count(*) from n;"_s);
    // the press arrives while the statement runs, through the strip's own pump
    QMetaObject::invokeMethod(strip, [strip] { strip->Stop(); }, Qt::QueuedConnection);
    tab.VM->ExecuteSQL();
    EXPECT_TRUE(FMain->FQueryStatus.startsWith(u"Query aborted after "_s)) << FMain->FQueryStatus.toStdString();
    EXPECT_EQ(othersCalls, 0);
    ASSERT_TRUE(bool(db->OnProgress));   // put back, not cleared
    bool go = true;
    db->OnProgress(db, go);
    EXPECT_EQ(othersCalls, 1);
    db->OnProgress = nullptr;
}

// One statement of few engine steps (an INSERT of a long value) never meets
// the engine's progress handler: the strip still shows while it runs.
TEST_F(SQLTabTest, TheStripShowsWhileOneLongStatementRuns)
{
    TTab& tab = MakeTab();
    TDLSQLiteDatabase* db = FList.FindAlias(u"shop"_s)->Database();
    db->Execute(u"create table note (body text)"_s);
    TZelOperationProgress* strip = tab.View->Progress();
    strip->SetDelay(0);
    const QString body = QString(200'000, u'n');
    tab.View->SetSQL(u"insert into note (body) values ('"_s + body + u"');"_s);
    QApplication::processEvents();
    bool probed = false;
    bool shown = false;
    QMetaObject::invokeMethod(strip, [&] {
        probed = true;
        shown = strip->isVisible() && strip->StopButton()->isVisible();
        if (shown)
            Shot(tab, u"SQLTab_OneLongStatement"_s);
    }, Qt::QueuedConnection);
    tab.VM->ExecuteSQL();
    EXPECT_TRUE(probed);   // run by the strip's own pump, while the run was on
    EXPECT_TRUE(shown);
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'\n').left(300).toStdString();
    EXPECT_EQ(db->QueryFirstValue(u"select length(body) from note"_s), u"200000"_s);
    EXPECT_TRUE(FMain->FQueryStatus.startsWith(u"Query executed in "_s)) << FMain->FQueryStatus.toStdString();
}

// The strip shows only for a report that comes after its delay. A statement
// of a long text whose prepare takes that long, and whose step is too short
// in engine instructions to meet the engine's handler, hears a report between
// the two: the strip shows there with its Stop, and a Stop ends the statement
// as the engine's interrupt ends one of many steps. The clock moves a second
// at each prepare of the statement, as a long one's takes.
TEST_F(SQLTabTest, AStopOnTheStripOfALongStatementEndsItAsTheEnginesInterrupt)
{
    TTab& tab = MakeTab();
    TDLSQLiteDatabase* db = FList.FindAlias(u"shop"_s)->Database();
    db->Execute(u"create table note (body text)"_s);
    TZelOperationProgress* strip = tab.View->Progress();
    ASSERT_EQ(strip->Delay(), 200);
    quint32 tick = 1'000'000;
    strip->SetTickSource([&] { return tick; });
    db->AfterPrepare = [&](QObject*, const QString& sql, int) {
        if (sql.startsWith(u"insert into note"_s))
            tick += 1000;
    };
    const struct { QString Name, SQL; } cases[] = {
        {u"long text, few steps"_s, u"insert into note (body) values ('"_s + QString(200'000, u'n') + u"');"_s},
        {u"short text, many steps"_s, u"insert into note (body) select 'n' || i from (with recursive n(i) as"
                                      u" (select 1 union all select i + 1 from n where i < 20000000) select i from n);"_s},
    };
    QStringList ends;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        FMessages.clear();
        tick += 10'000;   // not in the chain of the run before
        tab.View->SetSQL(c.SQL);
        QApplication::processEvents();
        bool probed = false;
        bool stopShown = false;
        QString text;
        // looks once the strip shows, then presses its Stop
        std::function<void()> probe = [&] {
            if (!strip->isVisible()) {
                QMetaObject::invokeMethod(strip, probe, Qt::QueuedConnection);
                return;
            }
            probed = true;
            stopShown = strip->StopButton()->isVisible() && strip->StopButton()->isEnabled();
            text = strip->TextLabel()->text();
            if (ends.isEmpty())
                Shot(tab, u"SQLTab_StopALongStatement"_s);
            QTest::mouseClick(strip->StopButton(), Qt::LeftButton);
        };
        QMetaObject::invokeMethod(strip, probe, Qt::QueuedConnection);
        tab.VM->ExecuteSQL();
        ASSERT_TRUE(probed);   // by the strip's own pump, while the statement ran
        EXPECT_TRUE(stopShown);
        EXPECT_EQ(text, u"Executing..."_s);
        ASSERT_EQ(FMessages.size(), 1);
        EXPECT_EQ(db->QueryFirstValue(u"select count(*) from note"_s), u"0"_s);
        ends.append(FMessages[0].section(u"\r\n"_s, 0, 0) + u" | "_s + FMain->FQueryStatus.section(u"\r\n"_s, 0, 0));
    }
    db->AfterPrepare = nullptr;
    EXPECT_EQ(ends[0], u"interrupted | interrupted"_s);
    EXPECT_EQ(ends[1], ends[0]);
    // once the Stop's chain has run out, a run goes through
    tick += 10'000;
    tab.View->SetSQL(u"insert into note (body) values ('after');"_s);
    tab.VM->ExecuteSQL();
    EXPECT_EQ(db->QueryFirstValue(u"select count(*) from note"_s), u"1"_s);
    strip->SetTickSource(nullptr);
}

// In a tab as wide as on a laptop's screen, a grid result shown: the strip
// of a long statement keeps its Stop in the row, where a click reaches it.
TEST_F(SQLTabTest, TheStopOfALongStatementStaysInTheRowBesideAGridResult)
{
    TTab& tab = MakeTab();
    tab.Pages->resize(760, 640);
    Type(tab.View, u"select id, name from customer;"_s);
    tab.VM->ExecuteSQL();
    ASSERT_TRUE(Settle([&] { return tab.View->Grid()->VisibleRowCount() > 0; }));
    ASSERT_TRUE(tab.View->Navigator()->isVisible());
    TZelOperationProgress* strip = tab.View->Progress();
    strip->SetDelay(0);
    tab.View->SetSQL(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000000)"
                     u" select count(*) from n;"_s);
    QWidget* stop = strip->findChild<QPushButton*>();
    QWidget* execute = tab.View->ExecuteButton();
    ASSERT_TRUE(stop);
    bool probed = false;
    QRect stopRect, executeRect, navigatorRect;
    bool navigatorShown = true;
    int rowWidth = 0;
    // looks once the strip is shown and laid out, then presses its Stop
    std::function<void()> probe = [&] {
        if (!stop->isVisible()) {
            QMetaObject::invokeMethod(strip, probe, Qt::QueuedConnection);
            return;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        probed = true;
        stopRect = QRect(stop->mapTo(tab.View, QPoint(0, 0)), stop->size());
        executeRect = QRect(execute->mapTo(tab.View, QPoint(0, 0)), execute->size());
        navigatorShown = tab.View->Navigator()->isVisible();
        navigatorRect = QRect(tab.View->Navigator()->mapTo(tab.View, QPoint(0, 0)), tab.View->Navigator()->size());
        rowWidth = tab.View->width();
        Shot(tab, u"SQLTab_RunningBesideAGrid"_s);
        strip->Stop();
    };
    QMetaObject::invokeMethod(strip, probe, Qt::QueuedConnection);
    tab.VM->ExecuteSQL();
    ASSERT_TRUE(probed);
    EXPECT_TRUE(FMain->FQueryStatus.startsWith(u"Query aborted after "_s)) << FMain->FQueryStatus.toStdString();
    EXPECT_LE(stopRect.right(), rowWidth) << stopRect.x() << '+' << stopRect.width();
    EXPECT_GE(stopRect.left(), executeRect.right());
    if (navigatorShown) {
        EXPECT_LE(navigatorRect.right(), executeRect.left());
    }
    QApplication::processEvents();
    EXPECT_TRUE(tab.View->Navigator()->isVisible());   // back with the strip gone
}

TEST_F(SQLTabTest, ClosingATabRemovesItsBindingsAndLeavesTheOthersWorking)
{
    TTab& first = MakeTab();
    TTab& second = MakeTab();
    TKorvaneSQLViewModel* firstVM = first.VM.get();
    TKorvaneSQLView* firstView = first.View;
    FTabs.pop_front();   // the first tab goes: view, page and view model
    for (const QObject* gone : {static_cast<const QObject*>(firstVM), static_cast<const QObject*>(firstView)}) {
        EXPECT_TRUE(PropertyBinding().BindInfos().Filter(gone, QString()).empty());
        EXPECT_TRUE(ActionBinding().ActionSourceInfos().Filter(gone, QString()).empty());
    }
    Type(second.View, u"select 7;"_s);
    EXPECT_EQ(FMain->FSQL, u"select 7;"_s);
    UISettings()->SetShowResults(srText);
    EXPECT_TRUE(second.View->TextResults()->isVisibleTo(second.View));
}

} // namespace

#include "moc_Korvane.TabTests.TestSupport.cpp"

// Typing over a selection leaves QScintilla's own "has a selection" flag set
// under X11 (it is renewed only when a selection is claimed); the text to run
// is still the whole text, so Execute stays enabled after a tab change.
TEST_F(SQLTabTest, TypingOverASelectionLeavesTheWholeTextToRun)
{
    TTab& tab = MakeTab();
    Type(tab.View, u"select 1"_s);
    QsciScintilla* memo = tab.View->SynMemo();
    memo->selectAll();
    QApplication::processEvents();
    ASSERT_EQ(tab.VM->SelectedSQL(), u"select 1"_s);
    memo->removeSelectedText();
    emit memo->QSCN_SELCHANGED(true);   // the stale flag, as typing over the selection leaves it
    memo->setFocus();
    QTest::keyClicks(memo, u"select 22"_s);
    QApplication::processEvents();
    EXPECT_EQ(tab.VM->SQL(), u"select 22"_s);
    EXPECT_EQ(tab.VM->SelectedSQL(), u"select 22"_s);
    EXPECT_EQ(FMain->FSelectedSQL, u"select 22"_s);
    QString text;
    int line = 0;
    tab.View->PlanTextAndLine(text, line);
    EXPECT_EQ(text, u"select 22"_s);
}
