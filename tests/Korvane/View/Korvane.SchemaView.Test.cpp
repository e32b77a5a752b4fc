#include "Korvane.SchemaView.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SchemaViewModel.h"
#include "Korvane.Settings.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SynMemo.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.ViewFactory.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

class SchemaViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        KorvaneBaseSettings()->SetSortDatabases(false);
        FPages.resize(800, 500);
        FSheet = FPages.AddTab(QString());
        TViewFactory::InitializeView(&FViewModel, FSheet);
        FView = FSheet->findChild<TKorvaneSchemaView*>();
    }

    TDLSQLiteMetadata* Open(const QString& script, const QString& alias)
    {
        FList.OpenDatabase(ZelTest::CreateTestDatabaseFile(FDir.path() + u'/' + alias + u".db"_s, script), alias, false,
                           {}, nullptr);
        return FList.FindAlias(alias);
    }

    QTemporaryDir FDir;
    TMetadataList FList;   // the one instance: the factory binds it
    TKorvaneSchemaViewModel FViewModel;
    TZelPageControl FPages;
    TZelTabSheet* FSheet = nullptr;
    TKorvaneSchemaView* FView = nullptr;
};

} // namespace

TEST_F(SchemaViewTest, ShowsTheReportOfTheCurrentDatabaseReadOnly)
{
    ASSERT_NE(FView, nullptr);
    EXPECT_EQ(FSheet->Tag(), 1);   // reachable while a design is modified
    EXPECT_EQ(FPages.tabText(0), u"Schema"_s);
    TDLSQLiteMetadata* shop = Open(u"create table orders(id integer primary key, item text)"_s, u"shop"_s);
    TDLSQLiteMetadata* archive = Open(u"create table old_orders(id, note)"_s, u"archive"_s);
    ASSERT_TRUE(shop && archive);
    FList.SetCurrentMetadata(shop);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FView->Text().contains(u"Table [orders]"_s); }))
        << "report: " << FViewModel.Schema().left(60).toStdString() << "; shown: " << FView->Text().left(60).toStdString();
    EXPECT_EQ(FView->Text(), FViewModel.Schema());
    EXPECT_TRUE(FView->Memo()->isReadOnly());
    EXPECT_EQ(FView->Memo()->marginWidth(0), FView->Memo()->fontMetrics().horizontalAdvance(u"0000000000"_s));
    FPages.show();
    EXPECT_GT(FView->Memo()->height(), 400);   // the memo fills the tab
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return !FView->Memo()->Loading(); }));
    EXPECT_EQ(FView->Memo()->Text(), FViewModel.Schema());   // the report in the memo's document
    FPages.grab().save(ZelTest::ScreenshotPath(u"SchemaView"_s));

    // Another database becomes current without the tab being selected.
    FList.SetCurrentMetadata(archive);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FView->Text().contains(u"old_orders"_s); }));
    // A refresh of the current database renews the text at once; the
    // memo's document follows from the event loop.
    FList.DatabaseOf(archive)->Execute(u"create table added_later(x)"_s);
    archive->Refresh();
    EXPECT_TRUE(FView->Text().contains(u"added_later"_s));
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return !FView->Memo()->Loading(); }));
    EXPECT_TRUE(FView->Memo()->text().contains(u"added_later"_s));
}

TEST_F(SchemaViewTest, TheHeaderFollowsARenameOfTheCurrentDatabase)
{
    TDLSQLiteMetadata* shop = Open(u"create table orders(id integer primary key)"_s, u"shop"_s);
    ASSERT_TRUE(Open(u"create table old_orders(id)"_s, u"archive"_s));
    ASSERT_TRUE(shop);
    // Making shop current again leaves no rebuild waiting once its report shows.
    FList.SetCurrentMetadata(shop);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FView->Text().startsWith(u"Database: [shop]\r\n"_s); }));
    // what Rename Database Alias does: the connection takes the new alias
    FList.DatabaseOf(shop)->SetAliasName(u"renamed"_s);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FView->Text().startsWith(u"Database: [renamed]\r\n"_s); }))
        << FView->Text().left(40).toStdString();
    EXPECT_TRUE(FView->Text().contains(u"Table [orders]"_s));
}

TEST_F(SchemaViewTest, FollowsTheEditorFont)
{
    ASSERT_NE(FView, nullptr);
    TFont font;
    font.SetName(u"DejaVu Sans Mono"_s);
    font.SetSize(15);
    SettingsObject()->SetEditorFont(&font);
    EXPECT_EQ(FView->Memo()->font().pointSize(), 15);
}

// The report of a generated schema, its document built on a worker and
// swapped into the memo, is held, styled, scrolled and searched as the
// editor's own setText of the same report (with LF breaks) in a memo set up
// as the tab's: a report of many objects, names with quotes and letters
// outside ASCII, and a second report replacing the first in a scrolled memo.
TEST_F(SchemaViewTest, TheMemoHoldsTheReportAsTheEditorsOwnSetTextWould)
{
    ASSERT_NE(FView, nullptr);
    QString script = u"begin;"_s;   // one commit, not one per statement
    for (int i = 0; i < 300; ++i)
        script += u"create table [t\u00e9_%1] (id integer primary key, \"na\"\"me\" text not null default 'x''y', "
                  "price real check (price > 0), parent int references [t\u00e9_0](id) on delete cascade);"
                  "create unique index [ix_%1] on [t\u00e9_%1](\"na\"\"me\" collate nocase);"
                  "create trigger [tr_%1] after insert on [t\u00e9_%1] begin select 1; end;"
                  "create view [v_%1] as select id, \"na\"\"me\" from [t\u00e9_%1];"_s.arg(i);
    TDLSQLiteMetadata* shop = Open(script + u"commit;"_s, u"shop"_s);
    TDLSQLiteMetadata* small = Open(u"create table \u65e5\u672c(x)"_s, u"small"_s);
    ASSERT_TRUE(shop && small);
    FPages.show();
    QWidget holder;   // a parent gives the memo the tab's option set
    TZelSynMemo& reference = *new TZelSynMemo(&holder);   // the tab's memo, outside its frame
    reference.setFrameShape(QFrame::NoFrame);
    reference.setReadOnly(true);
    reference.setMarginType(0, QsciScintilla::NumberMargin);
    reference.setMarginLineNumbers(0, true);
    reference.setFont(FView->Memo()->font());
    reference.setMarginsFont(FView->Memo()->font());
    reference.setMarginWidth(0, u"0000000000"_s);
    holder.resize(FView->Memo()->size());
    reference.resize(FView->Memo()->size());
    holder.show();
    for (TDLSQLiteMetadata* model : {shop, small}) {
        FList.SetCurrentMetadata(model);
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return FView->Text() == FViewModel.Schema() && !FViewModel.Schema().isEmpty()
                                                  && FViewModel.Schema().contains(model == shop ? u"[v_299]"_s : u"\u65e5\u672c"_s); }));
        const QString report = FViewModel.Schema();
        reference.QsciScintilla::setText(QString(report).replace(u"\r\n"_s, u"\n"_s));
        TZelSynMemo* memo = FView->Memo();
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return !memo->Loading(); }));
        SCOPED_TRACE(model == shop ? "large report" : "the small one after it");
        ASSERT_EQ(memo->bytes(0, memo->length()), reference.bytes(0, reference.length()));
        EXPECT_EQ(memo->lines(), reference.lines());
        EXPECT_EQ(memo->Text(), report);
        EXPECT_TRUE(memo->isReadOnly());
        EXPECT_FALSE(memo->isUndoAvailable());
        EXPECT_FALSE(memo->isModified());
        EXPECT_EQ(memo->firstVisibleLine(), 0);
        for (const unsigned message : {QsciScintillaBase::SCI_GETCODEPAGE, QsciScintillaBase::SCI_GETEOLMODE,
                                       QsciScintillaBase::SCI_GETUNDOCOLLECTION, QsciScintillaBase::SCI_GETTABWIDTH,
                                       QsciScintillaBase::SCI_GETCURRENTPOS, QsciScintillaBase::SCI_GETLEXER})
            EXPECT_EQ(memo->SendScintilla(message), reference.SendScintilla(message)) << message;
        // the same lines shown and styled at the top, the middle and the end;
        // the horizontal bar follows the longest line painted so far, which
        // the tab's memo and this one did not paint alike: both show it
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        reference.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        for (const int line : {0, memo->lines() / 2, memo->lines() - 1}) {
            memo->setFirstVisibleLine(line);
            reference.setFirstVisibleLine(line);
            memo->viewport()->repaint();
            reference.viewport()->repaint();
            EXPECT_EQ(memo->firstVisibleLine(), reference.firstVisibleLine());
            const int from = memo->positionFromLineIndex(memo->firstVisibleLine(), 0);
            const int to = std::min(memo->length(), from + 2000);
            for (int pos = from; pos < to; pos += 7)
                ASSERT_EQ(memo->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, long(pos)),
                          reference.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, long(pos)))
                    << "line " << line << ", position " << pos;
        }
        // a search finds the same places
        const QString wanted = model == shop ? u"[t\u00e9_150]"_s : u"\u65e5\u672c"_s;
        for (QsciScintilla* editor : {static_cast<QsciScintilla*>(memo), static_cast<QsciScintilla*>(&reference)}) {
            editor->setCursorPosition(0, 0);
            ASSERT_TRUE(editor->findFirst(wanted, false, true, false, false));
        }
        int found[4] = {-1, -1, -1, -1}, referenceFound[4] = {-2, -2, -2, -2};
        memo->getSelection(&found[0], &found[1], &found[2], &found[3]);
        reference.getSelection(&referenceFound[0], &referenceFound[1], &referenceFound[2], &referenceFound[3]);
        EXPECT_TRUE(std::equal(std::begin(found), std::end(found), std::begin(referenceFound)));
        EXPECT_GT(found[0], 0);
        memo->setFirstVisibleLine(memo->lines() / 2);   // the next report starts at the top
    }
}
