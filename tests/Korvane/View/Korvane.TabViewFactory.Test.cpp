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
#include "Zel.SQLite3.Metadata.h"
#include "Zel.UI.ViewFactory.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

TEST(TabViewFactories, BindEveryNameOfTheRealMainViewModel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(PrepareTabTest());
    const TSQLTabDialogs savedDialogs = SQLTabDialogs();
    const auto main = std::make_unique<TKorvaneMainViewModel>();
    SQLTabDialogs().IsFormActive = [](const QString& name) { return name.isEmpty(); };
    TZelPageControl pages;
    pages.resize(800, 500);
    QList<TViewModel*> tabs;
    for (qsizetype i = 0; i < main->ViewModels()->Count(); ++i)
        tabs.append(qobject_cast<TViewModel*>(main->ViewModels()->Items(i)));
    TKorvaneSQLViewModel* sql = main->NewSQLTab();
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
    EXPECT_EQ(main->property("SQL").toString(), u"select 1;"_s);

    // a database opened in the main window reaches the Data and DDL tabs
    const QString file = CreateTestDatabaseFile(dir.path() + u"/shop.db"_s,
                                                u"create table customer (id integer primary key, name text);"
                                                u"insert into customer (name) values ('first');"_s);
    main->MetadataList()->OpenDatabase(file, u"shop"_s, false, {}, nullptr);
    TDLSQLiteMetadata* m = main->MetadataList()->FindAlias(u"shop"_s);
    ASSERT_TRUE(m);
    main->MetadataList()->SetCurrentMetadata(m);
    EXPECT_EQ(ddlView->Text(), m->DDL());
    QObject* table = nullptr;
    ASSERT_TRUE(m->FindObject(u"customer"_s, table));
    main->MetadataList()->SetCurrentObject(table);
    EXPECT_TRUE(ddlView->Text().contains(u"create table customer"_s, Qt::CaseInsensitive));
    ASSERT_TRUE(Settle([&] { return dataView->DataSet() && dataView->DataSet()->Active(); }));
    EXPECT_EQ(dataView->DataSet()->FieldByName(u"name"_s)->AsString(), u"first"_s);
    main->MetadataList()->SetCurrentObject(nullptr);
    SQLTabDialogs() = savedDialogs;
}

} // namespace
