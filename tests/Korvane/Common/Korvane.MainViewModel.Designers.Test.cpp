// The main view model's designer commands on a real file: New Table, New
// View and New Virtual Table open an empty designer of their kind in front,
// the ER diagram's object reaches the Design tab and the tree, and a
// cancelled design reloads the tree's current object.
#include "Korvane.MainViewModel.h"

#include "Korvane.DesignViewModel.h"
#include "Korvane.ERDiagramViewModel.h"
#include "Korvane.MetadataList.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Actions.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Fires the view model's own named actions and reads the outcome back from the design view model
// and the tree. SetUp opens a SQLite file holding one table and one view and makes it current, so
// both tests start with a loaded schema in FModel. Run executes an action, Item finds a schema
// object by name, and Design picks the design tab out of the open view models. The tests first put
// the tree or the tab into a known state, then run a command, because most checks are about what
// the command changed.
class DesignerCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The engine library has to load before the database below is opened. A failed assertion
        // here makes googletest skip the test body, while TearDown still runs; resetting an empty
        // FVM there does nothing.
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        FVM = std::make_unique<TKorvaneMainViewModel>();
        const QString file = CreateTestDatabaseFile(FDir.path() + u"/shop.db"_s,
                                                    u"create table orders (id integer primary key, v);"
                                                    u"create view cheap as select * from orders;"_s);
        FVM->MetadataList()->OpenDatabase(file, u"shop"_s, false, {}, nullptr);
        FModel = FVM->MetadataList()->FindAlias(u"shop"_s);
        FVM->MetadataList()->SetCurrentMetadata(FModel);
    }
    void TearDown() override
    {
        FVM.reset();
        // The quote pair is set through a free function and not on the view model, so it outlives
        // FVM; putting the brackets back gives the next test the same start.
        SetIdentifierQuotePair(u"[]"_s);
    }
    TKorvaneDesignViewModel* Design() const
    {
        // The first tab that casts to the design class wins; null comes back when there is none,
        // so callers assert on the result before using it.
        for (TViewModel* tab : *FVM->ViewModels())
            if (auto* design = qobject_cast<TKorvaneDesignViewModel*>(tab))
                return design;
        return nullptr;
    }
    // ASSERT_ leaves only this helper, not the calling test: after a missing action or an empty
    // handler the failure is recorded and the caller goes on to its next check.
    void Run(const QString& action)
    {
        TZelAction* item = FVM->Actions()->GetItemByName(action);
        ASSERT_NE(item, nullptr) << action.toStdString();
        ASSERT_TRUE(static_cast<bool>(item->OnExecute())) << action.toStdString();
        item->OnExecute()(nullptr);
    }
    QObject* Item(const QString& name)
    {
        QObject* item = nullptr;
        EXPECT_TRUE(FModel->FindObject(name, item)) << name.toStdString();
        return item;
    }

    // Declared before FVM and so destroyed after it: the folder is removed only once the view
    // model that opened a file inside it is gone.
    QTemporaryDir FDir;
    std::unique_ptr<TKorvaneMainViewModel> FVM;
    TDLSQLiteMetadata* FModel = nullptr;
};

TEST_F(DesignerCommandsTest, NewObjectsOpenAnEmptyDesignerOfTheirKind)
{
    const std::pair<QString, TClass> cases[] = {
        {u"acNewTable"_s, &TSQLiteTableInfo::staticMetaObject},
        {u"acNewView"_s, &TSQLiteViewInfo::staticMetaObject},
        {u"acNewVirtualTable"_s, &TSQLiteVirtualTableInfo::staticMetaObject},
    };
    for (const auto& [action, cls] : cases) {
        // With orders current in the tree, the null source expected after the command shows that a
        // new design does not pick up the current object.
        FVM->MetadataList()->SetCurrentObject(Item(u"orders"_s));
        TKorvaneDesignViewModel* design = Design();
        ASSERT_NE(design, nullptr) << "the main view model makes the Design tab";
        struct TCounter
        {
            // One counter serves all three designers, so a count of 1 means that a single designer
            // asked for a reset, and did so once.
            int Count = 0;
            void Reset(QObject*) { ++Count; }
        } resets;
        for (TKorvaneBaseDesignViewModel* designer : std::initializer_list<TKorvaneBaseDesignViewModel*> {
                 design->TableDesignViewModel(), design->ViewDesignViewModel(), design->VirtualTableDesignViewModel()})
            designer->OnResetTab = TNotifyEvent::Of<&TCounter::Reset>(&resets);
        // The tab is deselected first; otherwise Selected() could be true from the pass before and
        // would prove nothing about this command.
        design->SetSelected(false);
        Run(action);
        EXPECT_EQ(design->SourceObject(), nullptr) << action.toStdString();
        EXPECT_EQ(design->SourceClass(), cls) << action.toStdString();
        EXPECT_TRUE(design->Selected()) << action.toStdString();
        EXPECT_EQ(resets.Count, 1) << action.toStdString();
        // For acNewVirtualTable both right-hand sides are false, so in that pass these two lines
        // require the table and view designers to be hidden.
        EXPECT_EQ(design->TableDesignViewModel()->Visible(), cls == &TSQLiteTableInfo::staticMetaObject);
        EXPECT_EQ(design->ViewDesignViewModel()->Visible(), cls == &TSQLiteViewInfo::staticMetaObject);
        for (TKorvaneBaseDesignViewModel* designer : std::initializer_list<TKorvaneBaseDesignViewModel*> {
                 design->TableDesignViewModel(), design->ViewDesignViewModel(), design->VirtualTableDesignViewModel()}) {
            EXPECT_EQ(designer->Source(), nullptr);
            // The handler points at resets, which ends with this pass of the loop, so it must be
            // taken off before then.
            designer->OnResetTab = {};
        }
    }
}

TEST_F(DesignerCommandsTest, DiagramObjectAndCancelledDesign)
{
    FVM->ShowCurrentObjectInDesigner(nullptr);   // no diagram object: nothing
    auto* diagram = qobject_cast<TKorvaneERDiagramViewModel*>(
        FVM->GetViewModel(&TKorvaneERDiagramViewModel::staticMetaObject));
    ASSERT_NE(diagram, nullptr);
    // The activated object is the command's only input here: the same call that did nothing above
    // now has cheap to show.
    diagram->SetActivatedObject(Item(u"cheap"_s));
    FVM->ShowCurrentObjectInDesigner(nullptr);
    TKorvaneDesignViewModel* design = Design();
    ASSERT_NE(design, nullptr);
    EXPECT_EQ(design->SourceObject(), Item(u"cheap"_s));
    EXPECT_TRUE(design->Selected());
    EXPECT_EQ(FVM->MetadataList()->CurrentItem(), Item(u"cheap"_s));

    // a new table cancelled: the tree's object comes back
    FVM->MetadataList()->SetCurrentObject(Item(u"orders"_s));
    // The new design has no source object, so finding orders there after the cancel means it was
    // loaded again from the tree.
    Run(u"acNewTable"_s);
    FVM->EditorCancelChanges(nullptr);
    EXPECT_EQ(design->SourceObject(), Item(u"orders"_s));
    EXPECT_TRUE(design->TableDesignViewModel()->Visible());
    // nothing current in the tree: no designer stays
    FVM->MetadataList()->SetCurrentObject(nullptr);
    Run(u"acNewView"_s);
    FVM->EditorCancelChanges(nullptr);
    EXPECT_EQ(design->SourceObject(), nullptr);
    EXPECT_EQ(design->SourceClass(), nullptr);
    EXPECT_FALSE(design->ViewDesignViewModel()->Visible());
}

} // namespace
