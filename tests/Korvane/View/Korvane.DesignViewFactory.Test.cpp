// The Design tab built by its factories over real files: the designer that
// fits the selected item, the page each designer remembers, read-only
// tables, the constraint-name setting, and Apply and Cancel reaching the
// view models through the bindings. Screenshots of a table (Columns page
// with a warning), its change script, a view and a virtual table.
#include "Korvane.DesignViewFactory.h"

#include "Korvane.TabTests.TestSupport.h"

#include "Korvane.DesignView.h"
#include "Korvane.DesignViewModel.h"
#include "Korvane.LastChangeScript.h"
#include "Korvane.MetadataList.h"
#include "Korvane.ObjectDesignView.h"
#include "Korvane.ViewModels.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.ViewFactory.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

// Takes the main view model's place. The bindings find DesignModified and EditorCancelChanges by
// name through the meta-object, so both names must stay as they are. Q_OBJECT in a source file is
// also why the .moc file is included at the end.
class TDesignMainFixture : public TTabsMainFixture
{
    Q_OBJECT
    Q_PROPERTY(bool DesignModified MEMBER FDesignModified)

public:
    using TTabsMainFixture::TTabsMainFixture;
    // Only the name is recorded and the argument is ignored. Nothing is reloaded, so a test can
    // prove no more than that the call arrived.
    Q_INVOKABLE void EditorCancelChanges(QObject*) { Calls.append(u"EditorCancelChanges"_s); }
    bool FDesignModified = false;
};

namespace {

// Each test gets a real SQLite file and a list with that database selected. The tab is not built
// in SetUp, so a test can prepare settings first and build the tab more than once.
class DesignTabViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(PrepareTabTest());
        // A page remembered from an earlier test would otherwise decide which page a designer
        // opens on.
        for (const QString& key : {u"TableDesign_TabIndex"_s, u"ViewDesign_TabIndex"_s, u"VirtualTableDesign_TabIndex"_s})
            KeyValueSettings()->SetValues(key, QString());
        FMain = std::make_unique<TDesignMainFixture>(&FList);
        UxGuide()->SetMainForm(&FMainForm);
        // The schema serves the tests: big_orders reads orders.item, so deleting that column
        // breaks the view; notes uses fts5, which brings shadow tables along; the two orders rows
        // both refer to customer 1 and must survive a table rebuild.
        const QString file = CreateTestDatabaseFile(FDir.path() + u"/shop.db"_s,
            u"create table customer (id integer primary key, name text not null, city text);"
            u"create table orders (id integer primary key autoincrement, customer_id integer not null "
            u"references customer (id) on delete cascade, item varchar(40), qty integer default 1, "
            u"price real check (price >= 0));"
            u"create index ix_orders_item on orders (item);"
            u"create trigger tr_orders after insert on orders begin select 1; end;"
            u"insert into customer values (1, 'Ann', 'Oslo');"
            u"insert into orders (customer_id, item, qty, price) values (1, 'pen', 2, 1.5), (1, 'ink', 1, 3);"
            u"create view big_orders as select o.id, c.name, o.item from orders o join customer c on c.id = o.customer_id "
            u"where o.qty > 1;"
            u"create virtual table notes using fts5 (title, body);"
            u"insert into notes values ('first', 'remember the milk');"_s);
        FList.OpenDatabase(file, u"shop"_s, false, {}, nullptr);
        FModel = FList.FindAlias(u"shop"_s);
        FList.SetCurrentMetadata(FModel);
        // Empties the stored script of orders, so that a script found later comes from the test's
        // own Apply.
        StoreLastChangeScript(u"shop"_s, u"orders"_s, QString());
    }
    void TearDown() override
    {
        // The tab goes before the databases are closed, because its designers work on objects of
        // the schema model.
        DropTab();
        UxGuide()->SetMainForm(nullptr);
        FList.CloseAllDatabases();
        // Puts the setting back to true for the next test, since one test here switches it.
        SetShowConstraintNames(true);
    }
    void MakeTab()
    {
        FVM = std::make_unique<TKorvaneDesignViewModel>();
        FPages = std::make_unique<TZelPageControl>();
        FPages->resize(900, 560);
        TZelTabSheet* page = FPages->AddTab(u"?"_s);
        FSheet = page;
        // The factory is looked up by the class of the view model, so the test reaches the views
        // by the registered route and not by naming a view class.
        TViewFactory::GetViewFactoryClass(FVM->metaObject())->BindViewModelToView(FVM.get(), FMain.get(), page);
        FPages->show();
        QApplication::processEvents();
        // The three designers share one class and are told apart by their order alone: table,
        // view, virtual table. A factory that adds them in another order would mix up the pointers
        // below.
        const QList<TKorvaneObjectDesignView*> views = page->findChildren<TKorvaneObjectDesignView*>();
        ASSERT_EQ(views.size(), 3);
        FTable = views[0];
        FView = views[1];
        FVirtual = views[2];
    }
    // The views go first, while the view model they are bound to still exists. Afterwards FSheet,
    // FTable, FView and FVirtual point to destroyed widgets until MakeTab sets them again.
    void DropTab()
    {
        FPages.reset();   // the views store their pages as they go
        FVM.reset();
    }
    // Looks the object up in the schema model at each call. A missing name is reported as a
    // failure but does not stop the test.
    QObject* Item(const QString& name)
    {
        QObject* item = nullptr;
        EXPECT_TRUE(FModel->FindObject(name, item)) << name.toStdString();
        return item;
    }
    // Selects through the list, as the main window's selection would, then lets events run so that
    // the tab can follow before the caller checks it.
    void Show(const QString& name)
    {
        FList.SetCurrentObject(Item(name));
        RunFor(150);
    }
    void Shot(const QString& name)
    {
        RunFor(200);
        FPages->grab().save(ScreenshotPath(name));
    }
    // Turns a page title into its index, so that tests need not depend on the page order. An
    // unknown title gives -1.
    int PageOf(TKorvaneObjectDesignView* view, const QString& page) const
    {
        return int(view->Helper()->Pages().indexOf(page));
    }

    // Members are destroyed in reverse order, so the directory, being first, outlives the list
    // that opens the file in it.
    QTemporaryDir FDir;
    QWidget FMainForm;
    TMetadataList FList;
    // Found in FList and not owned here.
    TDLSQLiteMetadata* FModel = nullptr;
    std::unique_ptr<TDesignMainFixture> FMain;
    std::unique_ptr<TKorvaneDesignViewModel> FVM;
    // Declared after FVM, so that even without DropTab the widgets are destroyed before the view
    // model.
    std::unique_ptr<TZelPageControl> FPages;
    QWidget* FSheet = nullptr;
    TKorvaneObjectDesignView* FTable = nullptr;
    TKorvaneObjectDesignView* FView = nullptr;
    TKorvaneObjectDesignView* FVirtual = nullptr;
};

// Follows one tab through a table, a view and a virtual table: which designer shows, how an edit
// on the table reaches the main view model, and how Cancel does.
TEST_F(DesignTabViewTest, TheFittingDesignerShowsWithTheTablesPages)
{
    MakeTab();
    EXPECT_EQ(FSheet->property("Tag").toInt(), 1);
    EXPECT_EQ(FPages->tabText(0), u"Design"_s);
    Show(u"orders"_s);
    EXPECT_TRUE(FTable->isVisible());
    EXPECT_FALSE(FView->isVisible());
    EXPECT_FALSE(FVirtual->isVisible());
    // The whole list is compared, so adding, renaming or moving a page fails here.
    EXPECT_EQ(FTable->Helper()->Pages(),
              QStringList({u"General"_s, u"Columns"_s, u"Primary Key"_s, u"Indexes"_s, u"Triggers"_s, u"Foreign Keys"_s,
                           u"Unique Constraints"_s, u"Check Constraints"_s, u"Change Script"_s,
                           u"Last Change Script"_s}));
    EXPECT_EQ(FVM->TableDesignViewModel()->Target(), FTable->Target());
    ASSERT_NE(FTable->Target(), nullptr);
    EXPECT_NE(FTable->Target(), Item(u"orders"_s)) << "the editor works on a copy";

    // an edit that breaks the view: a warning, the tab modified, the main window told
    auto* copy = static_cast<TSQLiteTableInfo*>(FTable->Target());
    // Only the copy loses the column; the database is untouched. big_orders selects o.item, which
    // gives the Columns page its warning.
    copy->Fields()->Delete(copy->Fields()->IndexOf(copy->FieldByName(u"item"_s)));
    // The flag travels from the copy through the design view model to the fixture's property, so
    // the test waits for it instead of reading it at once.
    ASSERT_TRUE(Settle([&] { return FMain->FDesignModified; }));
    EXPECT_TRUE(FVM->Modified());
    FTable->Helper()->setProperty("TabIndex", PageOf(FTable, u"Columns"_s));
    Shot(u"TableDesign"_s);
    // SQLite cannot change a column's type in place, so the script has to build a new table and
    // copy the rows. The temporary table's name in the script is the sign of that.
    static_cast<TSQLiteFieldInfo*>(copy->FieldByName(u"qty"_s))->SetSQLType(u"real"_s);
    ASSERT_TRUE(Settle([&] { return copy->ChangeScript().contains(u"_korvane_temp_table_"_s); }));
    FTable->Helper()->setProperty("TabIndex", PageOf(FTable, u"Change Script"_s));
    EXPECT_TRUE(copy->ChangeScript().contains(u"_korvane_temp_table_"_s)) << "a rebuild";
    Shot(u"TableDesignScript"_s);

    // Cancel asks the main view model to reload
    FTable->Helper()->Cancel();
    EXPECT_TRUE(FMain->Calls.contains(u"EditorCancelChanges"_s));

    Show(u"big_orders"_s);
    EXPECT_FALSE(FTable->isVisible());
    EXPECT_TRUE(FView->isVisible());
    // The flag was true for orders a moment ago, so changing the selection must work it out again
    // for the designer now showing.
    EXPECT_FALSE(FMain->FDesignModified) << "the hidden table designer is not modified";
    Shot(u"ViewDesign"_s);
    Show(u"notes"_s);
    EXPECT_TRUE(FVirtual->isVisible());
    Shot(u"VirtualTableDesign"_s);
}

// Runs a rebuild against the real file, then checks the database, the stored script and the schema
// model separately.
TEST_F(DesignTabViewTest, ApplyRunsTheScriptAndRefreshesTheSchema)
{
    MakeTab();
    Show(u"orders"_s);
    auto* copy = static_cast<TSQLiteTableInfo*>(FTable->Target());
    static_cast<TSQLiteFieldInfo*>(copy->FieldByName(u"qty"_s))->SetSQLType(u"real"_s);
    // The script is not ready the moment the type is set. Apply must wait until there is something
    // to run.
    ASSERT_TRUE(Settle([&] { return !copy->ChangeScript().isEmpty(); }));
    FTable->Helper()->Apply();
    RunFor(100);
    TDLSQLiteDatabase* db = FModel->Database();
    // Asks the database itself, so a model that was changed without the script having run cannot
    // pass.
    EXPECT_EQ(db->QueryFirstValue(u"select type from pragma_table_info('orders') where name = 'qty'"_s).toLower(), u"real"_s);
    EXPECT_EQ(db->QueryFirstValue(u"select count(*) from orders"_s), u"2"_s);
    EXPECT_EQ(db->QueryFirstValue(u"pragma foreign_key_check"_s), QString());
    EXPECT_TRUE(FindLastChangeScript(u"shop"_s, u"orders"_s).endsWith(u"-- This executed with no errors.\r\n"_s));
    // Looked up again after Apply, so that the check is on what the model holds now and not on the
    // designer's copy.
    auto* stored = static_cast<TSQLiteTableInfo*>(Item(u"orders"_s));
    EXPECT_EQ(static_cast<TSQLiteFieldInfo*>(stored->FieldByName(u"qty"_s))->SQLType(), u"real"_s)
        << "the schema model was read again";
}

TEST_F(DesignTabViewTest, EachDesignerRemembersItsPage)
{
    MakeTab();
    Show(u"orders"_s);
    // Index 3 is Indexes in the table designer, counting General as 0.
    FTable->Helper()->setProperty("TabIndex", 3);
    Show(u"big_orders"_s);
    FView->Helper()->setProperty("TabIndex", 1);
    // Read while the tab still exists, so the value cannot have come from the views being
    // destroyed. The same check after DropTab shows that destroying them does not overwrite it.
    EXPECT_EQ(KeyValueSettings()->GetValues(u"TableDesign_TabIndex"_s), u"3"_s) << "stored at once";
    DropTab();
    EXPECT_EQ(KeyValueSettings()->GetValues(u"TableDesign_TabIndex"_s), u"3"_s);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"ViewDesign_TabIndex"_s), u"1"_s);
    // The view model and widgets are new, so 3 and 1 can only come from the settings. The virtual
    // table designer was never moved and stays at 0.
    MakeTab();
    EXPECT_EQ(FTable->TabIndex(), 3);
    EXPECT_EQ(FView->TabIndex(), 1);
    EXPECT_EQ(FVirtual->TabIndex(), 0);
    Show(u"orders"_s);
    // With orders selected the table designer goes from 3 to 0, while the hidden view designer
    // keeps 1.
    FVM->ResetTab();
    EXPECT_EQ(FTable->TabIndex(), 0);
    EXPECT_EQ(FView->TabIndex(), 1) << "only the visible designer";
}

TEST_F(DesignTabViewTest, ShadowTablesAreReadOnlyAndConstraintNamesRebuildTheEditor)
{
    MakeTab();
    ASSERT_GT(FModel->ShadowTables()->Count(), 0);
    // Given straight to the view model, without going through the list's selection.
    FVM->SetSourceObject(FModel->ShadowTables()->Items(0));
    RunFor(100);
    EXPECT_TRUE(FTable->ReadOnly());
    EXPECT_TRUE(FTable->Helper()->Context()->GetReadOnly());
    Show(u"orders"_s);
    // Selecting an ordinary table must lift the read-only state again, both in the designer and in
    // the context its editors use.
    EXPECT_FALSE(FTable->ReadOnly());
    EXPECT_FALSE(FTable->Helper()->Context()->GetReadOnly());

    // unchanged: at once
    ASSERT_NE(FTable->Helper()->ViewModel()->GetPropertyByName(u"PrimaryKeyConstraintName"_s), nullptr);
    // The missing property shows that the editor was rebuilt without constraint names. Helper() is
    // called anew for each check, so no pointer from before the rebuild is used.
    FTable->SetShowConstraintNames(false);
    EXPECT_EQ(FTable->Helper()->ViewModel()->GetPropertyByName(u"PrimaryKeyConstraintName"_s), nullptr);
    EXPECT_EQ(FTable->Source(), Item(u"orders"_s));
    // with pending edits: only with the next table
    auto* copy = static_cast<TSQLiteTableInfo*>(FTable->Target());
    // Makes the copy differ from its source. A rebuild now would lose this edit, so the setting
    // has to wait until customer is selected.
    copy->SetStrict(true);
    FTable->SetShowConstraintNames(true);
    EXPECT_EQ(FTable->Helper()->ViewModel()->GetPropertyByName(u"PrimaryKeyConstraintName"_s), nullptr);
    EXPECT_TRUE(static_cast<TSQLiteTableInfo*>(FTable->Target())->Strict()) << "the edit stays";
    Show(u"customer"_s);
    EXPECT_NE(FTable->Helper()->ViewModel()->GetPropertyByName(u"PrimaryKeyConstraintName"_s), nullptr);
}

// Actions held by objects that are not widgets (the editors' action lists).
void DumpActionsOf(QObject* Holder, const QString& Indent, QStringList& Lines)
{
    // Takes direct children only, and leaves out actions without a shortcut, since no key reaches
    // them.
    for (QAction* action : Holder->findChildren<QAction*>(Qt::FindDirectChildrenOnly))
        if (!action->shortcut().isEmpty())
            Lines << Indent + QString::fromLatin1(Holder->metaObject()->className()) + u" action "_s + action->objectName()
                     + u' ' + action->shortcut().toString() + (action->isEnabled() ? u" enabled"_s : u" disabled"_s);
}

// The widgets under Root as the user finds them: class, name, place, size,
// shown or not, enabled, texts; and the actions a key reaches.
void DumpLook(QWidget* Root, const QString& Indent, QStringList& Lines)
{
    for (QObject* child : Root->children()) {
        if (auto* action = qobject_cast<QAction*>(child)) {
            if (!action->shortcut().isEmpty())
                Lines << Indent + u"action "_s + action->objectName() + u' ' + action->text() + u' '
                         + action->shortcut().toString() + (action->isEnabled() ? u" enabled"_s : u" disabled"_s)
                         + (action->isVisible() ? QString() : u" invisible"_s);
            continue;
        }
        auto* w = qobject_cast<QWidget*>(child);
        if (!w) {
            DumpActionsOf(child, Indent, Lines);
            continue;
        }
        const QRect g = w->geometry();
        // The place is relative to the parent. "hidden" means the widget itself was hidden,
        // "unshown" that only something above it is not showing, as with a page that is not
        // current.
        QString line = Indent + QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName()
                       + u" %1,%2 %3x%4 %5"_s.arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
                             .arg(w->isVisible() ? u"shown"_s : w->isHidden() ? u"hidden"_s : u"unshown"_s);
        if (!w->isEnabled())
            line += u" disabled"_s;
        // Properties are read by name, so one list serves every widget class; a class without the
        // property gives an invalid value and adds nothing.
        for (const char* name : {"text", "Text", "checked", "currentText", "value", "TabIndex"})
            if (const QVariant v = w->property(name); v.isValid())
                line += u' ' + QString::fromLatin1(name) + u'=' + v.toString();
        Lines << line;
        DumpLook(w, Indent + u"  "_s, Lines);
    }
}

// A designer built when it is first needed against one built at once, over
// the same steps: the tab shown with nothing chosen, a table chosen while
// the tab was hidden, a view and a virtual table chosen while it shows.
// Before the tab is first shown no editor exists and no shortcut of one
// answers; at each step the tab is the same widget for widget, action for
// action, pixel for pixel; the pages remembered are read and stored alike.
TEST_F(DesignTabViewTest, DesignersBuiltAtTheirFirstUseLookAndBehaveAsDesignersBuiltAtOnce)
{
    // What one run leaves behind. Looks and Images get one entry per step, so the same index means
    // the same step in both runs.
    struct TRun
    {
        QStringList EnabledShortcutsBeforeShowing;
        std::vector<QStringList> Looks;
        std::vector<QImage> Images;
        QStringList Stored;
    };
    const auto run = [&](bool onFirstUse) {
        TKorvaneObjectDesignView::SetEditorOnFirstUse(onFirstUse);
        // Switches building at first use back on however the run ends, because the switch is
        // static and would reach later tests.
        const auto restore = qScopeGuard([] { TKorvaneObjectDesignView::SetEditorOnFirstUse(true); });
        // Seeded before the designers exist, with a different page for each and none for the
        // virtual table, so a mixed-up key would show in the stored values.
        KeyValueSettings()->SetValues(u"TableDesign_TabIndex"_s, u"2"_s);
        KeyValueSettings()->SetValues(u"ViewDesign_TabIndex"_s, u"1"_s);
        KeyValueSettings()->SetValues(u"VirtualTableDesign_TabIndex"_s, QString());
        // The previous run ended with notes selected; both runs must start from nothing.
        FList.SetCurrentObject(nullptr);
        TRun result;
        FVM = std::make_unique<TKorvaneDesignViewModel>();
        FPages = std::make_unique<TZelPageControl>();
        FPages->resize(900, 560);
        // The other tab is current when the control is first shown, so the Design tab starts out
        // hidden.
        QWidget* other = FPages->AddTab(u"Other"_s);
        TZelTabSheet* page = FPages->AddTab(u"?"_s);
        TViewFactory::GetViewFactoryClass(FVM->metaObject())->BindViewModelToView(FVM.get(), FMain.get(), page);
        FPages->setCurrentWidget(other);
        FPages->show();
        RunFor(100);
        const QList<TKorvaneObjectDesignView*> views = page->findChildren<TKorvaneObjectDesignView*>();
        EXPECT_EQ(views.size(), 3);
        for (TKorvaneObjectDesignView* view : views)
            EXPECT_EQ(view->EditorPending(), onFirstUse) << view->Identifier().toStdString();
        if (onFirstUse)
            EXPECT_TRUE(page->findChildren<TObjectEditorHelper*>().isEmpty());
        for (QAction* action : page->findChildren<QAction*>())
            if (action->isEnabled() && !action->shortcut().isEmpty())
                result.EnabledShortcutsBeforeShowing << action->objectName() + u' ' + action->shortcut().toString();
        const auto look = [&] {
            RunFor(150);
            QStringList all, lines;
            DumpLook(FPages.get(), QString(), all);
            // what is hidden is laid out again when it shows
            for (const QString& line : std::as_const(all))
                if (line.contains(u" shown"_s) || line.contains(u" action "_s))
                    lines << line.trimmed();
            for (TKorvaneObjectDesignView* view : views)
                lines << view->Identifier() + u" page "_s + QString::number(view->TabIndex());
            // Focus counts as part of the look: an editor built late must leave it where one built
            // at once does.
            QWidget* focus = QApplication::focusWidget();
            lines << u"focus "_s + (focus ? QString::fromLatin1(focus->metaObject()->className()) + u' ' + focus->objectName()
                                          : u"none"_s);
            result.Looks.push_back(lines);
            result.Images.push_back(FPages->grab().toImage());
        };
        FPages->setCurrentWidget(page);
        look();
        FPages->setCurrentWidget(other);
        Show(u"orders"_s);
        FPages->setCurrentWidget(page);
        look();
        Show(u"big_orders"_s);
        look();
        Show(u"notes"_s);
        look();
        // The stored pages are read only after the views are gone, so whatever they write while
        // being destroyed is included.
        DropTab();
        for (const QString& key : {u"TableDesign_TabIndex"_s, u"ViewDesign_TabIndex"_s, u"VirtualTableDesign_TabIndex"_s})
            result.Stored << key + u'=' + KeyValueSettings()->GetValues(key);
        return result;
    };
    const TRun atOnce = run(false);
    const TRun firstUse = run(true);
    EXPECT_EQ(firstUse.EnabledShortcutsBeforeShowing, atOnce.EnabledShortcutsBeforeShowing);
    ASSERT_EQ(firstUse.Looks.size(), atOnce.Looks.size());
    const char* steps[] = {"nothing chosen", "a table chosen while hidden", "a view", "a virtual table"};
    for (size_t i = 0; i < atOnce.Looks.size(); ++i) {
        SCOPED_TRACE(steps[i]);
        // The two loops name the lines found in one run only. The comparison after them also
        // catches a changed order or a different number of repeats, which contains() would miss.
        for (const QString& line : atOnce.Looks[i])
            EXPECT_TRUE(firstUse.Looks[i].contains(line)) << "only at once: " << line.toStdString();
        for (const QString& line : firstUse.Looks[i])
            EXPECT_TRUE(atOnce.Looks[i].contains(line)) << "only at first use: " << line.toStdString();
        EXPECT_EQ(firstUse.Looks[i], atOnce.Looks[i]);
        EXPECT_TRUE(firstUse.Images[i] == atOnce.Images[i]);
    }
    EXPECT_EQ(firstUse.Stored, atOnce.Stored);
    // Checks against fixed values too, since two runs that are wrong in the same way would still
    // be equal. The empty virtual table setting ends as 0.
    EXPECT_EQ(atOnce.Stored, (QStringList{u"TableDesign_TabIndex=2"_s, u"ViewDesign_TabIndex=1"_s,
                                          u"VirtualTableDesign_TabIndex=0"_s}));
}

} // namespace

#include "Korvane.DesignViewFactory.Test.moc"
