// The tabs' factories against the real main view model: every name they
// bind exists there, and the SQL, Data and DDL tabs it creates follow it.
#include "Korvane.TabViewFactory.h"

#include "Korvane.DDLView.h"
#include "Korvane.DDLViewModel.h"
#include "Korvane.DataView.h"
#include "Korvane.DataViewModel.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.SQLView.h"
#include "Korvane.SQLViewModel.h"
#include "Korvane.TabTests.TestSupport.h"
#include "Zel.PageControl.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtWidgets/QMenu>
#include "Zel.SQLite3.Metadata.h"
#include "Zel.UI.ViewFactory.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

TEST(TabViewFactories, TheSQLTabsButtonsTriggerAndFollowTheMainFormsActions)
{
    ASSERT_TRUE(PrepareTabTest());
    TMetadataList list;
    TTabsMainFixture main(&list);
    QWidget form;
    TPlatformActionList* actions = GetOrCreateActionList(&form);
    for (const QString& name : {u"acExecuteSQL"_s, u"acExplainQueryPlan"_s}) {
        auto* action = new TPlatformAction(actions);
        action->setObjectName(name);
        action->setText(name == u"acExecuteSQL"_s ? u"Execute SQL"_s : u"Explain Query Plan"_s);
    }
    // The guide is process-wide and is told of the form, with its actions in place, before the tab
    // is bound. The form is a local, so the pointer is taken back at the end of the test.
    UxGuide()->SetMainForm(&form);
    TZelPageControl pages;
    TZelTabSheet* page = pages.AddTab(u"?"_s);
    TKorvaneSQLViewModel sql;
    TViewFactory::GetViewFactoryClass(sql.metaObject())->BindViewModelToView(&sql, &main, page);
    auto* view = page->findChild<TKorvaneSQLView*>();
    ASSERT_TRUE(view);
    TPlatformAction* execute = actions->Find(u"acExecuteSQL"_s);
    ASSERT_TRUE(execute);
    int triggered = 0;
    QObject::connect(execute, &QAction::triggered, [&] { ++triggered; });
    view->ExecuteButton()->click();
    EXPECT_EQ(triggered, 1);
    // The button follows the action at once, with no event processing in between.
    execute->setEnabled(false);
    EXPECT_FALSE(view->ExecuteButton()->isEnabled());
    EXPECT_EQ(view->ExecuteButton()->text(), u"Execute"_s);   // its own caption stays
    EXPECT_EQ(view->ExplainButton()->text(), u"Explain Query Plan"_s);
    UxGuide()->SetMainForm(nullptr);
}

TEST(TabViewFactories, BindEveryNameOfTheRealMainViewModel)
{
    // Declared first and so destroyed last, after the main view model that has the database file
    // open.
    QTemporaryDir dir;
    ASSERT_TRUE(PrepareTabTest());
    const TSQLTabDialogs savedDialogs = SQLTabDialogs();
    const auto main = std::make_unique<TKorvaneMainViewModel>();
    // The dialogs' hooks are global, hence the saved copy restored on the last line. This one
    // reports a form as active just for the empty name.
    SQLTabDialogs().IsFormActive = [](const QString& name) { return name.isEmpty(); };
    TZelPageControl pages;
    pages.resize(800, 500);
    QList<TViewModel*> tabs;
    for (qsizetype i = 0; i < main->ViewModels()->Count(); ++i)
        tabs.append(qobject_cast<TViewModel*>(main->ViewModels()->Items(i)));
    TKorvaneSQLViewModel* sql = main->NewSQLTab();
    // The tab was created after the loop above had collected the existing ones, so it has to be
    // added by hand and is not listed twice.
    tabs.append(sql);
    for (TViewModel* tab : std::as_const(tabs)) {
        const TViewFactoryRef factory = TViewFactory::GetViewFactoryClass(tab->metaObject());
        if (!factory)
            continue;   // the schema tab and others are the main window's
        TZelTabSheet* page = pages.AddTab(u"?"_s);
        ASSERT_NO_THROW(factory->BindViewModelToView(tab, main.get(), page)) << tab->metaObject()->className();
    }
    pages.show();
    auto* sqlView = pages.findChild<TKorvaneSQLView*>();
    auto* dataView = pages.findChild<TKorvaneDataView*>();
    auto* ddlView = pages.findChild<TKorvaneDDLView*>();
    ASSERT_TRUE(sqlView && dataView && ddlView);

    // typing in the SQL tab reaches the main view model's mirrors
    sqlView->SetSelected(true);
    sqlView->SynMemo()->insert(u"select 1;"_s);
    QApplication::processEvents();
    EXPECT_EQ(sql->SQL(), u"select 1;"_s);
    // Read by property name, the way the bindings reach the main view model.
    EXPECT_EQ(main->property("SQL").toString(), u"select 1;"_s);

    // a database opened in the main window reaches the Data and DDL tabs
    const QString file = CreateTestDatabaseFile(dir.path() + u"/shop.db"_s,
                                                u"create table customer (id integer primary key, name text);"
                                                u"insert into customer (name) values ('first');"_s);
    main->MetadataList()->OpenDatabase(file, u"shop"_s, false, {}, nullptr);
    TDLSQLiteMetadata* m = main->MetadataList()->FindAlias(u"shop"_s);
    ASSERT_TRUE(m);
    main->MetadataList()->SetCurrentMetadata(m);
    // With a database current and no object chosen, the DDL tab shows the script of the whole
    // database; choosing customer below narrows it to that table.
    EXPECT_EQ(ddlView->Text(), m->DDL());
    QObject* table = nullptr;
    ASSERT_TRUE(m->FindObject(u"customer"_s, table));
    main->MetadataList()->SetCurrentObject(table);
    EXPECT_TRUE(ddlView->Text().contains(u"create table customer"_s, Qt::CaseInsensitive));
    // The data set may open later than the selection changes, so this polls with the event loop
    // running instead of checking once.
    ASSERT_TRUE(Settle([&] { return dataView->DataSet() && dataView->DataSet()->Active(); }));
    EXPECT_EQ(dataView->DataSet()->FieldByName(u"name"_s)->AsString(), u"first"_s);
    main->MetadataList()->SetCurrentObject(nullptr);
    SQLTabDialogs() = savedDialogs;
}

} // namespace
