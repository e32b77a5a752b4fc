#include "Korvane.MainViewFactory.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.HelpAboutView.h"
#include "Korvane.MainView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SQLViewModel.h"
#include "Korvane.SchemaTree.h"
#include "Korvane.SchemaView.h"
#include "Zel.SynMemo.h"
#include "Korvane.Settings.h"
#include "Korvane.StartupSettings.Intf.h"
#include "Zel.DBGrid.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.StatusBar.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.Button.h"
#include "Zel.Labels.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.UI.Dialogs.Vcl.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The next option dialog is answered with the button of Index; Asked gets
// "caption|prompt|buttons".
void AnswerOption(int Index, QStringList& Asked)
{
    ZelTest::WhenShown<TfrmOptionDialog>([Index, &Asked](TfrmOptionDialog* form) {
        QStringList captions;
        for (TZelButton* b : form->Buttons())
            captions << b->text();
        Asked << form->windowTitle() + u'|' + form->PromptLabel()->text() + u'|' + captions.join(u',');
        form->Buttons().at(Index)->click();
    });
}

// The real main window, built through the registry, over real files.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SettingsObject()->SetSingleInstance(false);
        KorvaneBaseSettings()->SetRememberOpenDatabases(false);
        FFile = ZelTest::CreateTestDatabaseFile(FDir.filePath(u"shop.db"_s), uR"(
create table customers(id integer primary key, name text, city text);
insert into customers(name, city) values ('Ann', 'Oslo'), ('Bob', 'Rome'), ('Cy', 'Lima');
create table orders(id integer primary key, customer_id int references customers(id), item text, qty int);
insert into orders(customer_id, item, qty) values (1, 'pen', 3), (2, 'ink', 12);
create view big_orders as select * from orders where qty > 10;
)"_s);
    }
    void TearDown() override
    {
        delete FView.data();
        delete FViewModel.data();
    }

    void Build()
    {
        TViewModel* vm = nullptr;
        QObject* view = nullptr;
        CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
        FViewModel = static_cast<TKorvaneMainViewModel*>(vm);
        FView = qobject_cast<TViewForm*>(view);
        ASSERT_TRUE(FViewModel && FView);
        FPanel = FView->findChild<TKorvaneMainViewPanel*>();
        ASSERT_NE(FPanel, nullptr);
    }

    void ShowWithDatabase()
    {
        Build();
        FView->show();
        FView->resize(1024, 700);
        ASSERT_TRUE(FViewModel->OpenDatabase(FFile, u"shop"_s, false));
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return FPanel->TreeView()->topLevelItemCount() == 1; }));
    }

    QWidget* TabOf(const char* className) const
    {
        for (TViewModel* model : *FViewModel->ViewModels())
            if (QString::fromLatin1(model->metaObject()->className()) == QLatin1StringView(className))
                return qobject_cast<QWidget*>(model->ViewContainer());
        return nullptr;
    }

    QTemporaryDir FDir;
    QString FFile;
    QPointer<TKorvaneMainViewModel> FViewModel;
    QPointer<TViewForm> FView;
    TKorvaneMainViewPanel* FPanel = nullptr;
};

} // namespace

TEST_F(MainWindowTest, ShowsTheOpenedFileItsTreeTheSchemaTabAndTheBars)
{
    ShowWithDatabase();
    EXPECT_EQ(FPanel->TreeView()->topLevelItem(0)->text(0), u"shop"_s);
    EXPECT_NE(FView->findChild<QMenuBar*>(u"bar_MainMenu"_s), nullptr);
    EXPECT_FALSE(FView->findChildren<QToolBar*>().isEmpty());
    EXPECT_NE(FPanel->StylesCombo(), nullptr);
    EXPECT_EQ(FPanel->DatabaseLabelCaption(), FViewModel->DatabaseDescription());
    EXPECT_EQ(FView->windowTitle(), FViewModel->Title());
    // The Schema tab shows the report of the opened file.
    QWidget* schema = TabOf("TKorvaneSchemaViewModel");
    ASSERT_NE(schema, nullptr);
    auto* view = schema->findChild<TKorvaneSchemaView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return view->Text().contains(u"customers"_s); }));
    FPanel->PageControl()->setCurrentWidget(schema);
    // The header names the current database and its file.
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return FPanel->DatabaseLabelCaption().contains(u"shop"_s); }));
    EXPECT_EQ(FPanel->FileLabel()->toolTip(), FViewModel->FileDescription());
    EXPECT_TRUE(FPanel->FileLabel()->toolTip().endsWith(u"shop.db"_s));
    QCoreApplication::processEvents();
    FView->grab().save(ZelTest::ScreenshotPath(u"MainWindow"_s));
    // A right click on the report opens the main window's text menu; the report stays read-only.
    QWidget* memo = view->Memo()->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), memo->mapToGlobal(QPointF(20, 20)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(memo, &press);
    EXPECT_TRUE(FPanel->TextPopupMenu()->isVisible());
    FPanel->TextPopupMenu()->hide();
    EXPECT_TRUE(view->Memo()->isReadOnly());
}

TEST_F(MainWindowTest, ATableInTheDataTabAndAQueryInAnSQLTab)
{
    ShowWithDatabase();
    TDLSQLiteMetadata* shop = FViewModel->MetadataList()->FindAlias(u"shop"_s);
    QObject* customers = shop->GetUserTables()->Items(0);
    FPanel->TreeView()->setCurrentItem(FPanel->TreeView()->FindNode(customers));
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FViewModel->CurrentObject() == customers; }));
    QWidget* dataTab = TabOf("TKorvaneDataViewModel");
    ASSERT_NE(dataTab, nullptr);
    FPanel->PageControl()->setCurrentWidget(dataTab);
    auto* grid = dataTab->findChild<TZelDBGrid*>();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(ZelTest::PumpUntil([&] {
        return grid->DataSource() && grid->DataSource()->DataSet() && grid->DataSource()->DataSet()->Active()
            && grid->DataSource()->DataSet()->RecordCount() == 3;
    }));
    EXPECT_EQ(FPanel->CurrentGrid(), grid);   // the shown tab's grid is the current one
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return FPanel->ItemLabelCaption().contains(u"customers"_s); }));
    FView->grab().save(ZelTest::ScreenshotPath(u"MainWindowData"_s));

    TKorvaneSQLViewModel* sql = FViewModel->GetEmptySQLTab();
    sql->SetSQL(u"select item, qty from orders order by qty desc"_s);
    sql->ExecuteSQL();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return sql->DataSet()->Active() && sql->DataSet()->RecordCount() == 2; }));
    auto* sqlTab = qobject_cast<TZelTabSheet*>(sql->ViewContainer());
    ASSERT_NE(sqlTab, nullptr);
    FPanel->PageControl()->setCurrentWidget(sqlTab->PageControl()->parentWidget()->parentWidget());
    sqlTab->PageControl()->setCurrentWidget(sqlTab);
    QCoreApplication::processEvents();
    EXPECT_EQ(sql->DataSet()->FieldByName(u"item"_s)->AsString(), u"ink"_s);
    FView->grab().save(ZelTest::ScreenshotPath(u"MainWindowSQL"_s));
}

TEST_F(MainWindowTest, SQLTabsShareTheSQLMainTabAndARemovedTabTakesItsTab)
{
    Build();
    TKorvaneSQLViewModel* second = FViewModel->NewSQLTab();
    TKorvaneSQLViewModel* third = FViewModel->NewSQLTab();
    auto* secondTab = qobject_cast<TZelTabSheet*>(second->ViewContainer());
    auto* thirdTab = qobject_cast<TZelTabSheet*>(third->ViewContainer());
    ASSERT_TRUE(secondTab && thirdTab);
    EXPECT_EQ(secondTab->PageControl(), thirdTab->PageControl());
    EXPECT_NE(secondTab->PageControl(), FPanel->PageControl());
    int sqlMainTabs = 0;
    for (int i = 0; i < FPanel->PageControl()->count(); ++i)
        sqlMainTabs += FPanel->PageControl()->tabText(i).compare(u"SQL"_s, Qt::CaseInsensitive) == 0 ? 1 : 0;
    EXPECT_EQ(sqlMainTabs, 1);
    const int pages = thirdTab->PageControl()->count();
    QPointer<TZelTabSheet> gone = secondTab;
    FViewModel->ViewModels()->Remove(second);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(thirdTab->PageControl()->count(), pages - 1);
    QPointer<TZelTabSheet> extracted = thirdTab;
    FViewModel->ViewModels()->Extract(third);
    EXPECT_TRUE(extracted.isNull());
    delete third;
}

TEST_F(MainWindowTest, SettingsReachTheProcessWideValuesAndCellSelectSettlesBothWays)
{
    KorvaneBaseSettings()->SetQuoteChars(qcDoubleQuotes);
    SettingsObject()->SetTabWidth(3);
    SettingsObject()->SetMaxBlobSize(5000);
    Build();
    EXPECT_EQ(IdentifierQuotePair(), u"\"\""_s);
    EXPECT_EQ(FViewModel->TabWidth(), 3);
    EXPECT_EQ(FViewModel->MaxBlobSize(), 5000);
    // A later change follows at once.
    KorvaneBaseSettings()->SetQuoteChars(qcBrackets);
    EXPECT_EQ(IdentifierQuotePair(), u"[]"_s);

    SettingsObject()->SetCellSelect(true);
    EXPECT_TRUE(FViewModel->CellSelect());
    FViewModel->SetCellSelect(false);
    EXPECT_FALSE(SettingsObject()->GetCellSelect());
}

TEST_F(MainWindowTest, TheCurrentItemFollowsTheTreeAndBack)
{
    ShowWithDatabase();
    TMetadataList* list = FViewModel->MetadataList();
    TDLSQLiteMetadata* shop = list->FindAlias(u"shop"_s);
    ASSERT_NE(shop, nullptr);
    QObject* orders = shop->GetUserTables()->Items(1);
    list->SetCurrentItem(orders);
    EXPECT_EQ(FPanel->CurrentItem(), orders);
    ASSERT_NE(FPanel->TreeView()->currentItem(), nullptr);
    EXPECT_EQ(TKorvaneSchemaTree::NodeData(FPanel->TreeView()->currentItem()), orders);
    QObject* customers = shop->GetUserTables()->Items(0);
    FPanel->TreeView()->setCurrentItem(FPanel->TreeView()->FindNode(customers));
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return list->CurrentItem() == customers; }));
}

TEST_F(MainWindowTest, AClickOnADataCellAfterTheTreeLetsTypingEditTheCell)
{
    ShowWithDatabase();
    FView->activateWindow();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FView->isActiveWindow(); }));
    QWidget* dataTab = TabOf("TKorvaneDataViewModel");
    ASSERT_NE(dataTab, nullptr);
    FPanel->PageControl()->setCurrentWidget(dataTab);
    TKorvaneSchemaTree* tree = FPanel->TreeView();
    QObject* customers = FViewModel->MetadataList()->FindAlias(u"shop"_s)->GetUserTables()->Items(0);
    tree->setFocus();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->FindNode(customers)).center());
    auto* grid = dataTab->findChild<TZelDBGrid*>();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(ZelTest::PumpUntil([&] {
        return grid->DataSource() && grid->DataSource()->DataSet() && grid->DataSource()->DataSet()->Active();
    }));
    TDataSet* ds = grid->DataSource()->DataSet();
    QTableView* view = grid->View();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 1)).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), view) << "the tab gives the focus to its first control instead";
    EXPECT_EQ(ds->FieldByName(u"name"_s)->AsString(), u"Bob"_s);
    QTest::keyClicks(QApplication::focusWidget(), u"Rob"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(ds->State(), dsEdit) << "typing opened the cell";
    ds->Cancel();
}

TEST_F(MainWindowTest, ClosingAsksAboutUnsavedTabsAndCancelKeepsTheWindow)
{
    SettingsObject()->SetAutoSaveFiles(false);
    QStringList asked;
    ShowWithDatabase();
    TKorvaneSQLViewModel* tab = FViewModel->GetEmptySQLTab();
    tab->SetSQL(u"select * from orders"_s);
    ASSERT_FALSE(tab->Saved());
    AnswerOption(2, asked);
    FView->close();
    EXPECT_TRUE(FView->isVisible());
    EXPECT_EQ(asked, QStringList {u"Unsaved files|Save all modified files?|Save,Discard,Cancel"_s});
    EXPECT_FALSE(tab->Saved());

    asked.clear();
    AnswerOption(0, asked);
    FView->close();
    EXPECT_FALSE(FView->isVisible());
    const QString query = KorvaneStartupSettings()->GetSQLFiles()->Lines().value(0);
    EXPECT_TRUE(query.endsWith(u"Settings/Query_1.sql"_s)) << qPrintable(query);
    EXPECT_EQ(QString::fromUtf8(ZelTest::ReadFile(query)), u"select * from orders"_s);
    // The closed window frees its view model.
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return FViewModel.isNull(); }));
}

TEST_F(MainWindowTest, HelpAboutShowsTheAboutBoxModally)
{
    Build();
    bool shown = false;
    ZelTest::WhenShown<TViewForm>([&](TViewForm* form) {
        if (!form->findChild<TKorvaneHelpAboutView*>())
            return;
        shown = form->isModal() || form->windowModality() != Qt::NonModal;
        form->close();
    });
    TZelAction* about = FViewModel->Actions()->GetItemByName(u"acHelpAbout"_s);
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(about->OnExecute());
    about->OnExecute()(about);
    EXPECT_TRUE(shown);
}

TEST_F(MainWindowTest, ClosingAsksAboutAnOpenTransactionAndRollsItBack)
{
    SettingsObject()->SetAutoSaveFiles(true);   // the tabs save without a question
    ShowWithDatabase();
    TMetadataList* list = FViewModel->MetadataList();
    TDLSQLiteDatabase* db = list->DatabaseOf(list->FindAlias(u"shop"_s));
    ASSERT_NE(db, nullptr);
    db->Execute(u"begin"_s);
    db->Execute(u"insert into customers(name, city) values ('Dee', 'Bern')"_s);
    ASSERT_TRUE(db->InTransaction());
    QStringList asked;
    AnswerOption(2, asked);   // Cancel changes nothing
    FView->close();
    EXPECT_TRUE(FView->isVisible());
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(asked, QStringList {u"Active transaction|Commit or rollback active transactions?|Commit,Rollback,Cancel"_s});
    AnswerOption(1, asked);
    FView->close();
    EXPECT_FALSE(FView->isVisible());
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(db->QueryFirstValue(u"select count(*) from customers"_s), u"3"_s);   // rolled back
}
