// The Design tab's view model: which designer shows for which object, the
// title, and the one modified flag the main window reads.
#include "Korvane.DesignViewModel.h"

#include "../../Zel/SQLite3/Zel.SQLite3.Editor.Fixture.h"
#include "Zel.SQLite3.Editor.Table.h"

using namespace Qt::StringLiterals;

namespace {

// Opens a database with one table, view, index and virtual table and records the property names
// the tab announces, so a test can check both which designer shows and whether a change was
// announced.
class DesignTabTest : public ZelTest::TEditorFileTest
{
protected:
    void SetUp() override
    {
        TEditorFileTest::SetUp();
        Open(u"create table t (a); create view v as select a from t; create index ix on t (a);"
             u"create virtual table docs using fts4 (body);"_s);
        FTab.AddObserver(TPropertyChangedEvent::Of<&DesignTabTest::Changed>(this));
    }
    void TearDown() override
    {
        // FNotices is declared after FTab and so destroyed before it; unsubscribing here keeps a
        // late notice from reaching a list that is gone.
        FTab.RemoveObserver(TPropertyChangedEvent::Of<&DesignTabTest::Changed>(this));
        TEditorFileTest::TearDown();
    }
    void Changed(QObject*, const QString& Name) { FNotices.append(Name); }
    // The order is table, view, virtual table: {false, true, false} means the view designer alone
    // shows.
    QList<bool> Visible() const
    {
        return {FTab.TableDesignViewModel()->Visible(), FTab.ViewDesignViewModel()->Visible(),
                FTab.VirtualTableDesignViewModel()->Visible()};
    }

    TKorvaneDesignViewModel FTab;
    QStringList FNotices;
};

TEST_F(DesignTabTest, TheObjectsClassChoosesTheDesigner)
{
    EXPECT_EQ(FTab.Title(), u"Design"_s);
    EXPECT_EQ(Visible(), QList<bool>({false, false, false}));
    FTab.SetSourceObject(View(u"v"_s));
    EXPECT_EQ(Visible(), QList<bool>({false, true, false}));
    EXPECT_EQ(FTab.ViewDesignViewModel()->Source(), View(u"v"_s));
    EXPECT_EQ(FTab.TableDesignViewModel()->Source(), nullptr);
    EXPECT_EQ(FTab.Title(), u"Design"_s);
    FTab.SetSourceObject(VirtualTable(u"docs"_s));
    EXPECT_EQ(Visible(), QList<bool>({false, false, true}));
    FTab.SetSourceObject(Table(u"t"_s)->Indexes()->Items(0));
    EXPECT_EQ(Visible(), QList<bool>({false, false, false})) << "an index has no designer";
    FTab.SetSourceObject(nullptr);
    EXPECT_EQ(Visible(), QList<bool>({false, false, false}));
    EXPECT_EQ(FTab.Title(), u"Design"_s);

    // a new object of a kind
    FTab.SetSourceClass(&TSQLiteTableInfo::staticMetaObject);
    EXPECT_EQ(Visible(), QList<bool>({true, false, false}));
    // Just a class was given, so the table designer shows without a source object.
    EXPECT_EQ(FTab.TableDesignViewModel()->Source(), nullptr);
}

TEST_F(DesignTabTest, TheSameObjectTwiceDoesNothing)
{
    FTab.SetSourceObject(Table(u"t"_s));
    // Proves that the first assignment is announced; without this the empty list below would prove
    // nothing.
    ASSERT_TRUE(FNotices.contains(u"SourceObject"_s));
    FNotices.clear();
    FTab.SetSourceObject(Table(u"t"_s));
    EXPECT_EQ(FNotices, QStringList());
    // Going through null makes the same table a change again, so it is announced a second time.
    FTab.SetSourceObject(nullptr);
    FTab.SetSourceObject(Table(u"t"_s));
    EXPECT_TRUE(FNotices.contains(u"SourceObject"_s));
    EXPECT_EQ(FTab.TableDesignViewModel()->Source(), Table(u"t"_s));
}

TEST_F(DesignTabTest, ModifiedOnlyWhileTheModifiedDesignerShows)
{
    FTab.SetSourceObject(Table(u"t"_s));
    TKorvaneTableDesignViewModel* table = FTab.TableDesignViewModel();
    auto copy = Clone(Table(u"t"_s));
    table->SetTarget(copy.get());
    // The source column has no declared type; giving the clone's column one makes target and
    // source differ.
    static_cast<TSQLiteFieldInfo*>(copy->FieldByName(u"a"_s))->SetSQLType(u"text"_s);
    Settle();
    EXPECT_TRUE(table->Modified());
    EXPECT_TRUE(FTab.Modified());
    // Switching to another designer clears both flags, although the edited clone is still the
    // table designer's target.
    FTab.SetSourceClass(&TSQLiteViewInfo::staticMetaObject);
    EXPECT_FALSE(table->Modified());
    EXPECT_FALSE(FTab.Modified());
    // The tab outlives the local clone, so the target is unset before the clone is destroyed.
    table->SetTarget(nullptr);
}

TEST_F(DesignTabTest, ResetTabReachesOnlyTheVisibleDesigner)
{
    struct TCounter
    {
        int Count = 0;
        void Reset(QObject*) { ++Count; }
    } table, view;
    FTab.TableDesignViewModel()->OnResetTab = TNotifyEvent::Of<&TCounter::Reset>(&table);
    FTab.ViewDesignViewModel()->OnResetTab = TNotifyEvent::Of<&TCounter::Reset>(&view);
    // No object or class has been set yet, so no designer is visible and neither counter moves.
    FTab.ResetTab();
    EXPECT_EQ(table.Count + view.Count, 0);
    FTab.SetSourceObject(View(u"v"_s));
    FTab.ResetTab();
    EXPECT_EQ(view.Count, 1);
    EXPECT_EQ(table.Count, 0);
}

} // namespace
