// The DDL tab built by its factory over real files: what it shows for no
// database, a database and a schema item, the "Format SQL" switch and its
// stored state, and the rebuild after a schema refresh.
#include "Korvane.DDLViewFactory.h"

#include "Korvane.TabTests.TestSupport.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DDLView.h"
#include "Korvane.DDLViewModel.h"
#include "Korvane.MetadataList.h"
#include "Korvane.Settings.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.ParserTools.h"
#include "Zel.Test.Support.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.SyntaxHighlighters.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.ViewFactory.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// FMain is built with a pointer to FList, and the tab reads the current database through FMain, so
// FList is declared first and outlives them. FView is a borrowed pointer, since the view is a
// child of the page inside FPages.
class DDLTabTest : public ::testing::Test
{
protected:
    // The stored switch is emptied first, because an empty value reads as off and a choice left by
    // another test would change the expected text. If an assertion here fails, gtest skips the
    // test body but still runs TearDown, so TearDown has to cope with members that were not made.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(PrepareTabTest());
        KeyValueSettings()->SetValues(u"FormatSQL"_s, QString());
        ResetDefaultHighlighters(SyntaxHighlighters());
        FMain = std::make_unique<TTabsMainFixture>(&FList);
        UxGuide()->SetMainForm(&FMainForm);   // metrics of a real font
    }
    // The pages go before the view model, so the view is destroyed while the object it is bound to
    // still exists. The guide is reached through a global call and would otherwise keep pointing
    // at FMainForm after the fixture is gone.
    void TearDown() override
    {
        UxGuide()->SetMainForm(nullptr);
        FView = nullptr;
        FPages.reset();
        FVM.reset();
        KeyValueSettings()->SetValues(u"FormatSQL"_s, QString());
    }

    // The factory is looked up by the view model's meta object, as the program would do it, and
    // puts the view into the page. The "?" caption is a placeholder that the binding replaces. The
    // tab is shown and events are run because the editor takes over its text only when it is
    // visible.
    void MakeTab()
    {
        FVM = std::make_unique<TKorvaneDDLViewModel>();
        FPages = std::make_unique<TZelPageControl>();
        FPages->resize(760, 420);
        TZelTabSheet* page = FPages->AddTab(u"?"_s);
        TViewFactory::GetViewFactoryClass(FVM->metaObject())->BindViewModelToView(FVM.get(), FMain.get(), page);
        FView = page->findChild<TKorvaneDDLView*>();
        FPages->show();
        QApplication::processEvents();
    }

    // The file holds one object of each kind: a table, an index and a trigger on it, and a view
    // that reads it. Making the new metadata current is the step that a bound tab reacts to.
    TDLSQLiteMetadata* Open()
    {
        const QString file = CreateTestDatabaseFile(FDir.path() + u"/shop.db"_s,
            u"create table customer (id integer primary key, name text not null, city text);"
            u"create index customer_city on customer (city);"
            u"create trigger customer_name after update of name on customer begin select 1; end;"
            u"create view oslo as select * from customer where city = 'Oslo';"_s);
        FList.OpenDatabase(file, u"shop"_s, false, {}, nullptr);
        TDLSQLiteMetadata* m = FList.FindAlias(u"shop"_s);
        FList.SetCurrentMetadata(m);
        return m;
    }

    // A missing name is a non-fatal failure, because gtest's fatal assertions cannot be used in a
    // function that returns a value. The caller then gets null.
    QObject* Item(TDLSQLiteMetadata* m, const QString& name)
    {
        QObject* item = nullptr;
        EXPECT_TRUE(m->FindObject(name, item)) << name.toStdString();
        return item;
    }

    QTemporaryDir FDir;
    QWidget FMainForm;
    TMetadataList FList;
    std::unique_ptr<TTabsMainFixture> FMain;
    std::unique_ptr<TKorvaneDDLViewModel> FVM;
    std::unique_ptr<TZelPageControl> FPages;
    TKorvaneDDLView* FView = nullptr;
};

// The tab is made before the database is opened, so the text has to arrive by notification and not
// from the first binding.
TEST_F(DDLTabTest, ShowsNothingWithoutADatabaseAndTheWholeDatabaseWithoutAnItem)
{
    MakeTab();
    EXPECT_EQ(FPages->tabText(0), u"DDL"_s);
    EXPECT_EQ(FView->Text(), QString());
    TDLSQLiteMetadata* m = Open();
    EXPECT_EQ(FView->Text(), m->DDL());
    EXPECT_TRUE(FView->Text().contains(u"create view oslo"_s, Qt::CaseInsensitive));
    EXPECT_TRUE(FView->SynMemo()->isReadOnly());
    // a node that is not a schema item shows the whole database too
    FList.SetCurrentObject(m);
    EXPECT_EQ(FView->Text(), m->DDL());
}

// FView->Text() is the view's own copy and SynMemo()->text() is what the editor holds. The two
// differ while the tab is hidden.
TEST_F(DDLTabTest, AHiddenTabHandsItsTextToTheEditorWhenItIsShown)
{
    MakeTab();
    TZelTabSheet* other = FPages->AddTab(u"other"_s);
    FPages->setCurrentWidget(other);
    QApplication::processEvents();
    ASSERT_FALSE(FView->isVisible());
    TDLSQLiteMetadata* m = Open();
    EXPECT_EQ(FView->Text(), m->DDL());   // the view's text at once
    EXPECT_EQ(FView->SynMemo()->text(), QString());   // the editor's when it is seen
    FPages->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(FView->SynMemo()->text(), m->DDL());
    EXPECT_EQ(FView->Text(), m->DDL());

    // a change while hidden: the last text wins
    FPages->setCurrentWidget(other);
    QApplication::processEvents();
    FList.SetCurrentObject(Item(m, u"customer"_s));
    const QString table = FView->Text();
    EXPECT_TRUE(table.contains(u"customer_city"_s));
    // The editor still has the whole database from its last showing, while the view already holds
    // the table's text.
    EXPECT_EQ(FView->SynMemo()->text(), m->DDL());
    FPages->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(FView->SynMemo()->text(), table);
}

// The view's WordWrap() mirrors the setting, while the editor's also depends on the length of the
// text.
TEST_F(DDLTabTest, WrappingFollowsTheSettingUpToALongText)
{
    MakeTab();
    // The order of the cases matters: the last one shows that wrapping comes back after a long
    // text and an off setting have both switched it off.
    const struct { const char* name; bool setting; int lines; bool wrapped; } cases[] = {
        {"on, short", true, 10, true},
        {"on, long", true, kDDLWrapLineLimit + 10, false},
        {"off, short", false, 10, false},
        {"on, short again", true, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsObject()->SetWordWrap(c.setting);
        EXPECT_EQ(FView->WordWrap(), c.setting);   // bound to the setting
        FView->SetText(u"select 1;\n"_s.repeated(c.lines));
        EXPECT_EQ(FView->SynMemo()->WordWrap(), c.wrapped);
        // Each repeat ends with a line break, so the editor counts one more, empty line: 10
        // repeats give 11 lines.
        EXPECT_EQ(FView->SynMemo()->lines(), c.lines + 1);
    }
    // The settings object is shared with other tests, so wrapping is left on.
    SettingsObject()->SetWordWrap(true);
}

// Here the database is open before the tab is made, the reverse of the first test, so the binding
// itself has to pick up the current state.
TEST_F(DDLTabTest, ATableShowsItsIndexesAndTriggersAndTheSwitchFormatsAtOnce)
{
    TDLSQLiteMetadata* m = Open();
    MakeTab();
    FList.SetCurrentObject(Item(m, u"customer"_s));
    const QString stored = FView->Text();
    EXPECT_TRUE(stored.contains(u"create table customer"_s, Qt::CaseInsensitive));
    EXPECT_TRUE(stored.contains(u"customer_city"_s));
    EXPECT_TRUE(stored.contains(u"customer_name"_s));
    // The view selects from customer but is not part of the table's own DDL.
    EXPECT_FALSE(stored.contains(u"oslo"_s));

    FView->FormatSwitch()->click();
    EXPECT_TRUE(FVM->ShowFormatted());
    EXPECT_EQ(FView->Text(), FormatSQLScript(stored));
    // On is stored as "-1" and off as "0", which StoredFormatSQL reads back.
    EXPECT_EQ(KeyValueSettings()->GetValues(u"FormatSQL"_s), u"-1"_s);
    QApplication::processEvents();
    // Scintilla styles text lazily, so the whole range, 0 to -1 for the end, is coloured before
    // the picture is taken.
    FView->SynMemo()->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
    FPages->grab().save(ScreenshotPath(u"DDLTab"_s));

    // the choice survives: a new tab starts with it
    MakeTab();
    FList.SetCurrentObject(Item(m, u"customer"_s));
    EXPECT_TRUE(FView->ShowFormatted());
    EXPECT_TRUE(FVM->ShowFormatted());
    EXPECT_EQ(FView->Text(), FormatSQLScript(stored));
    FView->FormatSwitch()->click();
    EXPECT_EQ(KeyValueSettings()->GetValues(u"FormatSQL"_s), u"0"_s);
    EXPECT_EQ(FView->Text(), stored);
}

// The table is created directly on the connection, and Refresh is then called on the metadata.
// Neither the view nor the current object is touched, so the new text must come from the refresh.
TEST_F(DDLTabTest, ASchemaRefreshBuildsTheTextAgain)
{
    TDLSQLiteMetadata* m = Open();
    MakeTab();
    m->Database()->Execute(u"create table added (a)"_s);
    m->Refresh();
    EXPECT_TRUE(FView->Text().contains(u"create table added"_s, Qt::CaseInsensitive));
}

TEST(StoredFormatSQL, ReadsNumbersAndBooleanWords)
{
    // Any of -1, 1 and True counts as on; an empty value and a word that is neither a number nor a
    // boolean count as off.
    const struct { const char16_t* Stored; bool Expected; } cases[] = {
        {u"-1", true}, {u"1", true}, {u"0", false}, {u"True", true}, {u"false", false}, {u"", false}, {u"yes?", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.Stored).toStdString());
        KeyValueSettings()->SetValues(u"FormatSQL"_s, QString::fromUtf16(c.Stored));
        EXPECT_EQ(StoredFormatSQL(), c.Expected);
    }
    // The key is shared with the tab tests, so it is emptied again.
    KeyValueSettings()->SetValues(u"FormatSQL"_s, QString());
}

} // namespace

