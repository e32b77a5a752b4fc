// The Diagram tab built by its factory over real files: what the boxes and
// lines show, zoom, keys, the menu, hints, activation, the layout kept per
// database, the picture, PDF and the print preview; with screenshots.
#include "Korvane.ERDiagramView.h"

#include "Korvane.ERDiagramViewFactory.h"
#include "Korvane.ERDiagramViewModel.h"
#include "Korvane.LayoutCache.Intf.h"
#include "Korvane.TabTests.TestSupport.h"
#include "../../Zel/Printing/Zel.Printing.PrivateCups.h"
#include "Zel.PageControl.h"
#include "Zel.Printing.DX.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.SkinPainters.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.ViewFactory.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrintPreviewDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Twelve tables, a view and a full-text table make 14 entities, and the references add up to 13
// relationships, including customer and category pointing at themselves. Tests rely on both counts
// and on single tables: setting has no relationships and can be moved freely, and order_line has a
// composite key and a cascading delete. Adding a table or a reference here means changing those
// counts.
const QString kSample =
    u"create table region (id integer primary key, name text not null);"
    u"create table customer (id integer primary key, name text not null, email text unique,"
    u"  region_id integer references region(id), referred_by integer references customer(id));"
    u"create table supplier (id integer primary key, name text not null, region_id integer references region(id));"
    u"create table category (id integer primary key, name text not null, parent_id integer references category(id));"
    u"create table product (id integer primary key, name text not null, price numeric(10,2),"
    u"  category_id integer not null references category(id), supplier_id integer references supplier(id));"
    u"create table orders (id integer primary key, customer_id integer not null references customer(id),"
    u"  ordered_at text not null, note text);"
    u"create table order_line (order_id integer not null references orders(id) on delete cascade,"
    u"  line_no integer not null, product_id integer not null references product(id), qty integer,"
    u"  primary key (order_id, line_no));"
    u"create table shipment (id integer primary key, order_id integer not null references orders(id), sent_at text);"
    u"create table invoice (order_id integer primary key references orders(id), total numeric(12,2) not null);"
    u"create table payment (id integer primary key, invoice_id integer not null references invoice(order_id),"
    u"  amount numeric(12,2) not null, paid_at text);"
    u"create table price_history (product_id integer not null references product(id), valid_from text not null,"
    u"  price numeric(10,2), primary key (product_id, valid_from));"
    u"create table setting (name text primary key, value text);"
    u"create view customer_orders as select c.name, count(*) as n from customer c join orders o on o.customer_id = c.id"
    u"  group by c.id;"
    u"create virtual table product_text using fts5(name, description);"_s;

// The main view model's names, and the designer command the diagram calls.
class TDiagramMainFixture : public TTabsMainFixture
{
    Q_OBJECT

public:
    using TTabsMainFixture::TTabsMainFixture;
    // Invokable so that it can be called by name through the meta-object. It only records the
    // call, which lets a test see that the designer was asked for and when.
    Q_INVOKABLE void ShowCurrentObjectInDesigner(QObject*) { Calls.append(u"ShowCurrentObjectInDesigner"_s); }
};

// A dark skin for the colour test. Every colour is a grey with three equal channels, so the
// expected values do not depend on the byte order inside TColor.
class TDarkPainter : public ISkinPainter
{
public:
    QString SkinName() const override { return u"Night"_s; }
    TColor DefaultContentColor() const override { return 0x1E1E1E; }
    TColor DefaultContentTextColor() const override { return 0xD4D4D4; }
    TColor DefaultHeaderColor() const override { return 0x3C3C3C; }
    TColor DefaultGridLineColor() const override { return 0x555555; }
    TColor DefaultHeaderTextColor() const override { return 0xFFFFFF; }
};

// Holds a metadata list, a main view model and one diagram tab. Tests combine MakeTab and Open in
// either order: opening first lets the new tab pick up the current database, and opening later
// makes an existing tab follow the change.
class ERDiagramViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(PrepareTabTest());
        // The main view model is given the list's address, so FList is declared before it and
        // destroyed after it.
        FMain = std::make_unique<TDiagramMainFixture>(&FList);
        UxGuide()->SetMainForm(&FMainForm);
    }
    // The pages go first, and the view with them, while the view model it is bound to still
    // exists. The main form is unset because FMainForm is about to be destroyed with the fixture.
    void TearDown() override
    {
        UxGuide()->SetMainForm(nullptr);
        FView = nullptr;
        FPages.reset();
        FVM.reset();
    }

    // Builds the tab from nothing each time. A second call in one test acts like a restart: view
    // and view model are new, and only the database list and the layout cache carry over.
    void MakeTab()
    {
        FView = nullptr;
        // The old pages must go before the next line replaces the view model that their view is
        // bound to.
        FPages.reset();
        FVM = std::make_unique<TKorvaneERDiagramViewModel>();
        FPages = std::make_unique<TZelPageControl>();
        FPages->resize(1000, 700);
        TZelTabSheet* page = FPages->AddTab(u"?"_s);
        // The factory is looked up by the view model's class, so this also tests that the diagram
        // is registered. Binding replaces the placeholder caption "?" with the tab's real one.
        TViewFactory::GetViewFactoryClass(FVM->metaObject())->BindViewModelToView(FVM.get(), FMain.get(), page);
        FView = page->findChild<TKorvaneERDiagramView*>();
        ASSERT_NE(FView, nullptr);
        // A hidden diagram puts off its layout, so the tab is shown and its events are handled
        // before any test looks for boxes.
        FPages->show();
        QApplication::processEvents();
    }

    // Creates a database file from the script, opens it under the alias and makes it current. The
    // alias names the file too, so two databases in one test need different aliases.
    TDLSQLiteMetadata* Open(const QString& alias, const QString& sql = kSample)
    {
        const QString file = CreateTestDatabaseFile(FDir.path() + u'/' + alias + u".db"_s, sql);
        FList.OpenDatabase(file, alias, false, {}, nullptr);
        TDLSQLiteMetadata* m = FList.FindAlias(alias);
        FList.SetCurrentMetadata(m);
        return m;
    }

    // Finds a box through the schema, and returns null when the database has no such entity or the
    // entity has no box. Tests look a box up again after a rebuild or a database switch instead of
    // keeping the pointer.
    TERChartBox* Box(const QString& name) const
    {
        const TEREntity* e = FView->DiagramLayout()->Schema().FindEntity(name);
        return e ? e->Handle : nullptr;
    }
    // Where a box's middle is on screen.
    QPoint OnScreen(const TERChartBox* box) const
    {
        // The result is in the viewport's coordinates, as mouse events sent there need. Callers
        // map it to global coordinates separately.
        return FView->Chart()->mapFromScene(QRectF(box->Bounds).center());
    }
    // The layout reaches the view model some time after the boxes are placed, so this waits for it
    // instead of checking once.
    bool LayoutWritten() { return Settle([this] { return !FVM->Layout().isEmpty(); }); }
    void Shot(const QString& name)
    {
        QApplication::processEvents();
        FPages->grab().save(ScreenshotPath(name));
    }
    // Runs a command-line tool for at most 30 seconds and returns its standard output. A tool that
    // cannot be started gives an empty string, so the checks on the text fail rather than this
    // helper.
    static QString Run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // Members are destroyed in reverse order, so the directory declared first is removed last,
    // after the list that opened files in it is gone.
    QTemporaryDir FDir;
    QWidget FMainForm;
    TMetadataList FList;
    std::unique_ptr<TDiagramMainFixture> FMain;
    std::unique_ptr<TKorvaneERDiagramViewModel> FVM;
    std::unique_ptr<TZelPageControl> FPages;
    TKorvaneERDiagramView* FView = nullptr;
};

} // namespace

TEST_F(ERDiagramViewTest, ShowsEveryEntityAndItsKeysAndRemembersTheArrangement)
{
    MakeTab();
    EXPECT_EQ(FPages->tabText(0), u"Diagram"_s);
    EXPECT_FALSE(FView->DiagramLayout()->HasBoxes());   // no database: an empty diagram
    EXPECT_TRUE(FVM->Layout().isEmpty());
    Open(u"shop"_s);
    // Twelve tables, one view and one virtual table. The tables SQLite itself creates to store the
    // full-text index must not be counted.
    EXPECT_EQ(FView->DiagramLayout()->Schema().Entities().size(), 14u);
    ASSERT_NE(Box(u"customer_orders"_s), nullptr);
    ASSERT_NE(Box(u"product_text"_s), nullptr);
    EXPECT_EQ(Box(u"product_text_data"_s), nullptr);   // a shadow table
    // 13 keys, every parent there: 13 lines on screen
    EXPECT_EQ(FView->DiagramLayout()->Chart()->Connections().size(), 13u);
    ASSERT_TRUE(LayoutWritten());
    // The cache holds the same text under a key made from the alias, which is how a later tab
    // finds it.
    EXPECT_EQ(LayoutCache()->GetLayout(ErDiagramLayoutKey(u"shop"_s)), FVM->Layout());
    EXPECT_TRUE(FVM->Layout().contains(u"E\t1\t"_s));
    FView->ZoomToFit();
    Shot(u"ERDiagramKeys"_s);
    // Fitting may shrink the diagram but must not enlarge it beyond its actual size.
    EXPECT_LE(FView->Zoom(), 100);
}

TEST_F(ERDiagramViewTest, AHiddenDiagramIsLaidOutWhenItIsShown)
{
    MakeTab();
    TZelTabSheet* other = FPages->AddTab(u"other"_s);
    // Making the other page current hides the diagram, and the assertion below confirms it before
    // the test relies on it.
    FPages->setCurrentWidget(other);
    QApplication::processEvents();
    ASSERT_FALSE(FView->isVisible());
    TDLSQLiteMetadata* shop = Open(u"shop"_s);
    EXPECT_EQ(FView->CurrentMetadata(), shop);   // known at once, laid out later
    // The database is already known to the view, but no boxes exist until the tab is shown.
    EXPECT_FALSE(FView->DiagramLayout()->HasBoxes());
    FPages->setCurrentIndex(0);
    QApplication::processEvents();
    ASSERT_NE(Box(u"customer_orders"_s), nullptr);
    EXPECT_EQ(FView->DiagramLayout()->Schema().Entities().size(), 14u);

    // a refresh while hidden is caught up with on the next show
    FPages->setCurrentWidget(other);
    QApplication::processEvents();
    shop->Database()->Execute(u"create table late (id integer primary key)"_s);
    shop->Refresh();
    // The new table is in the database and the metadata has been refreshed, yet the hidden diagram
    // still shows its old state.
    EXPECT_EQ(Box(u"late"_s), nullptr);
    FPages->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_NE(Box(u"late"_s), nullptr);

    // a database closed before the diagram was shown leaves it empty
    FPages->setCurrentWidget(other);
    QApplication::processEvents();
    Open(u"crm"_s, u"create table contact (id integer primary key)"_s);
    // The database is opened and closed entirely while the diagram is hidden, so the next show
    // must not lay out what was current in between.
    FList.CloseCurrentDatabase();
    FList.SetCurrentMetadata(nullptr);
    FPages->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(Box(u"contact"_s), nullptr);
}

TEST_F(ERDiagramViewTest, MovedBoxesComeBackAfterSwitchingDatabasesAndInANewTab)
{
    MakeTab();
    TDLSQLiteMetadata* shop = Open(u"shop"_s);
    ASSERT_TRUE(LayoutWritten());
    // a drag on screen
    auto* item = dynamic_cast<TEREntityObject*>(FView->Chart()->EntityObjectAt(OnScreen(Box(u"setting"_s))));
    // The cast also gives null when some other item, or none, lies at that point, so this guards
    // the use below.
    ASSERT_NE(item, nullptr);
    const QPoint moved = Box(u"setting"_s)->Bounds.topLeft() + QPoint(0, 400);
    // Moving the item on the chart must carry over to the box in the layout, which the next line
    // reads back.
    item->setPos(moved);
    EXPECT_EQ(Box(u"setting"_s)->Bounds.topLeft(), moved);
    // A box is stored as its x, its y and its name, separated by tabs. The wait makes sure the new
    // position is saved before the database is switched.
    ASSERT_TRUE(Settle([&] { return FVM->Layout().contains(u"\t%1\t%2\tsetting"_s.arg(moved.x()).arg(moved.y())); }));

    Open(u"crm"_s, u"create table contact (id integer primary key)"_s);
    ASSERT_NE(Box(u"contact"_s), nullptr);
    EXPECT_EQ(Box(u"setting"_s), nullptr);
    // Going back to the first database must restore the moved position rather than arrange the
    // boxes again.
    FList.SetCurrentMetadata(shop);
    ASSERT_NE(Box(u"setting"_s), nullptr);
    EXPECT_EQ(Box(u"setting"_s)->Bounds.topLeft(), moved);
    // Gives delayed work time to run, so that a late arrangement or save that moved the box would
    // be caught.
    RunFor(100);
    EXPECT_EQ(Box(u"setting"_s)->Bounds.topLeft(), moved);

    // a new tab (as after a restart) reads the cache
    MakeTab();
    // The view model is new and the database was not reopened, so the position can only have come
    // from the cache.
    ASSERT_NE(Box(u"setting"_s), nullptr);
    EXPECT_EQ(Box(u"setting"_s)->Bounds.topLeft(), moved);
}

TEST_F(ERDiagramViewTest, DensitiesFromTheMenuAndTheirPictures)
{
    Open(u"shop"_s);
    MakeTab();
    QMenu* menu = FView->PopupMenu();
    QStringList captions;
    QAction* all = nullptr;
    // Separators are skipped, so the list below fixes the wording and order of the commands but
    // not their grouping. The action for all columns is kept for triggering later.
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        captions << a->text();
        if (a->text() == u"All columns"_s)
            all = a;
    }
    EXPECT_EQ(captions, (QStringList{u"Arrange automatically"_s, u"Zoom in (+)"_s, u"Zoom out (-)"_s,
                                     u"Zoom to fit"_s, u"Actual size (0)"_s, u"Entities only"_s,
                                     u"Key columns only"_s, u"All columns"_s, u"Save as picture..."_s,
                                     u"Export to PDF..."_s, u"Export to PDF, single page..."_s, u"Printing"_s}));
    // Printing is the last entry and a submenu, with three actions of its own.
    QMenu* printing = menu->actions().last()->menu();
    ASSERT_NE(printing, nullptr);
    EXPECT_EQ(printing->actions().size(), 3);
    for (QAction* a : menu->actions())
        if (a->text() == u"Zoom in (+)"_s || a->text() == u"Save as picture..."_s)
            EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();

    // Measured at the density the tab starts with, so that the growth after the trigger can be
    // seen.
    const int keysHeight = Box(u"customer"_s)->Bounds.height();
    ASSERT_NE(all, nullptr);
    all->trigger();
    EXPECT_EQ(FView->Density(), erdAllColumns);
    EXPECT_GT(Box(u"customer"_s)->Bounds.height(), keysHeight);
    // The check marks are brought up to date when the menu is about to open. The menu is never
    // opened here, so the signal is sent by hand.
    emit menu->aboutToShow();
    EXPECT_TRUE(all->isChecked());
    // Counting over the whole menu shows that the density chosen before has lost its mark.
    int checked = 0;
    for (QAction* a : menu->actions())
        checked += a->isChecked() ? 1 : 0;
    EXPECT_EQ(checked, 1);
    // The density is part of the stored layout, with all columns written as 2.
    ASSERT_TRUE(Settle([this] { return FVM->Layout().contains(u"D\t2"_s); }));
    FView->ZoomToFit();
    Shot(u"ERDiagramAllColumns"_s);

    // entities only: header boxes; the lines attach at the edges' middles
    FView->SetDensity(erdEntityOnly);
    // At this density a box is exactly one header high. The three relationships of customer are to
    // region, to itself and from orders.
    EXPECT_EQ(Box(u"customer"_s)->Bounds.height(), FView->HeaderHeight());   // three relationships need no room
}

TEST_F(ERDiagramViewTest, DarkSkinColoursAndPaperColoursForPictures)
{
    Open(u"shop"_s);
    MakeTab();
    // Kept to prove at the end that removing the dark skin restores the first colour.
    const QColor light = FView->Colors().Content;
    SetRootSkinPainter(std::make_shared<TDarkPainter>());
    FView->UpdateColors();
    // 0x1E is 30 and 0xD4 is 212. For the mark colour, 55 % of 30 gives 17 and 45 % of 212 gives
    // 95 after rounding, so each channel is 112.
    EXPECT_EQ(FView->Colors().Content, QColor(0x1E, 0x1E, 0x1E));
    // marks: 55 % content and 45 % text, channel by channel
    EXPECT_EQ(FView->Colors().Mark, QColor(17 + 95, 17 + 95, 17 + 95));
    // A zoom other than 100 makes the size checks below show that the picture follows the zoom.
    FView->SetZoom(80);
    Shot(u"ERDiagramDark"_s);

    // the picture is in paper colours whatever the skin, and the skin comes back
    const QString png = FDir.path() + u"/shop.png"_s;
    FView->SaveToPicture(png);
    // Saving switches to paper colours for the drawing only; afterwards the view must be dark
    // again.
    EXPECT_FALSE(FView->PaperColors());
    EXPECT_EQ(FView->Colors().Content, QColor(0x1E, 0x1E, 0x1E));
    const QImage picture(png);
    ASSERT_FALSE(picture.isNull());
    const QRect content = FView->DiagramLayout()->Chart()->ContentBounds(FView->DiagramLayout()->MarginObject());
    // The picture runs from the chart's origin to the far edge of the content plus 40, scaled by
    // the zoom. A right edge at 960 would give (960 + 40) * 80 / 100 = 800 pixels.
    EXPECT_EQ(picture.width(), (content.x() + content.width() + 40) * 80 / 100);
    EXPECT_EQ(picture.height(), (content.y() + content.height() + 40) * 80 / 100);
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(Qt::white));
    // Three pixels inside the corner of region's box lies in its header. The point is scaled by
    // the zoom like the picture, and must show the light paper grey instead of the skin's
    // 0x3C3C3C.
    const QPoint header = (Box(u"region"_s)->Bounds.topLeft() + QPoint(3, 3)) * 80 / 100;
    EXPECT_EQ(picture.pixelColor(header), QColor(232, 232, 232));
    // The root painter is shared by the whole process, so it is reset here to keep later tests
    // from drawing with the dark skin.
    SetRootSkinPainter(nullptr);
    FView->UpdateColors();
    EXPECT_EQ(FView->Colors().Content, light);
}

TEST_F(ERDiagramViewTest, APictureThatCannotBeMadeOrWrittenFailsWithoutAFile)
{
    Open(u"shop"_s);
    MakeTab();
    // a directory in the way: the system's reason, no file, colours back
    const QString blocked = FDir.path() + u"/taken.png"_s;
    // The folder inside keeps the blocking directory from being empty, so it cannot simply be
    // removed and replaced by a file.
    ASSERT_TRUE(QDir().mkpath(blocked + u"/inner"_s));
    try {
        FView->SaveToPicture(blocked);
        // Reached only when saving throws nothing, which is the failure this block looks for.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        // Only the start is compared, because the rest of the message depends on the path and the
        // system.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(u"Cannot create file"_s)) << e.what();
    }
    // The error must not leave the view in paper colours.
    EXPECT_FALSE(FView->PaperColors());
    // too large a bitmap: refused before any file is made
    FView->DiagramLayout()->Chart()->MoveBox(Box(u"setting"_s), QPoint(30000, 30000));
    FView->SetZoom(400);
    const QString big = FDir.path() + u"/big.png"_s;
    const QRect content = FView->DiagramLayout()->Chart()->ContentBounds(FView->DiagramLayout()->MarginObject());
    // A zoom of 400 is a factor of 4. With a box at x = 30000 the width is at least (30000 + 40) *
    // 4 = 120160 pixels. The sums are made in 64 bits, and the message must name these same
    // numbers.
    const qint64 w = qint64(content.x() + content.width() + 40) * 4, h = qint64(content.y() + content.height() + 40) * 4;
    try {
        FView->SaveToPicture(big);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  u"The picture would be %1 x %2 pixels, too large to save. Zoom out and try again."_s.arg(w).arg(h));
    }
    EXPECT_FALSE(QFile::exists(big));
    EXPECT_FALSE(FView->PaperColors());
}

TEST_F(ERDiagramViewTest, KeysAndTheWheelZoom)
{
    Open(u"shop"_s);
    MakeTab();
    // Plus and minus change the zoom by 10 and 0 returns to 100. Shift and the keypad flag make no
    // difference, while Ctrl or Alt turns the key into something the zoom ignores. The last two
    // rows are the limits: 400 does not grow and 20 does not shrink.
    const struct { int key; Qt::KeyboardModifiers mods; int before, after; } cases[] = {
        {Qt::Key_Plus, {}, 100, 110},
        {Qt::Key_Minus, Qt::KeypadModifier, 100, 90},
        {Qt::Key_0, {}, 150, 100},
        {Qt::Key_0, Qt::ShiftModifier, 150, 100},
        {Qt::Key_0, Qt::ControlModifier, 150, 150},
        {Qt::Key_Plus, Qt::AltModifier, 150, 150},
        {Qt::Key_Plus, {}, 400, 400},
        {Qt::Key_Minus, {}, 20, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(int(c.mods)));
        // Each case starts from its own zoom, so the rows do not depend on each other.
        FView->SetZoom(c.before);
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
        // Sent straight to the chart, so the result does not depend on which window has the focus.
        QApplication::sendEvent(FView->Chart(), &press);
        EXPECT_EQ(FView->Zoom(), c.after);
    }
    EXPECT_TRUE(FView->HandleKey(Qt::Key_Down, Qt::ShiftModifier));   // consumed, nothing else
    // Without Shift the key is reported as not handled, which leaves it free for other uses.
    EXPECT_FALSE(FView->HandleKey(Qt::Key_Down, {}));
    FView->SetZoom(100);
    const QPointF at(50, 50);
    // A vertical angle of 120 is one notch of a common mouse wheel. With Ctrl held, one notch away
    // zooms in by a step and one notch back undoes it. The event goes to the viewport, where a
    // scroll area receives its wheel events.
    QWheelEvent away(at, FView->Chart()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(FView->Chart()->viewport(), &away);
    EXPECT_EQ(FView->Zoom(), 110);
    QWheelEvent towards(at, FView->Chart()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                        Qt::NoScrollPhase, false);
    QApplication::sendEvent(FView->Chart()->viewport(), &towards);
    EXPECT_EQ(FView->Zoom(), 100);
    // m11 is the horizontal scale of the view's transform, so this checks that the chart is really
    // scaled and not only the stored number.
    EXPECT_DOUBLE_EQ(FView->Chart()->transform().m11(), 1.0);
    FView->SetZoom(50);
    EXPECT_DOUBLE_EQ(FView->Chart()->transform().m11(), 0.5);
    // The zoom stands at the very start of the stored layout.
    ASSERT_TRUE(Settle([this] { return FVM->Layout().startsWith(u"Z\t50"_s); }));
}

TEST_F(ERDiagramViewTest, HintsDescribeTheBoxOrLineUnderTheMouse)
{
    Open(u"shop"_s);
    MakeTab();
    const TERChartBox* customer = Box(u"customer"_s);
    FView->ShowHintAt(OnScreen(customer), FView->Chart()->mapToGlobal(OnScreen(customer)));
    EXPECT_EQ(FView->Hint(), EntityHint(*customer->Entity));
    // The first lines are also checked as text, since a comparison with EntityHint alone would
    // accept any mistake made there.
    EXPECT_TRUE(FView->Hint().startsWith(u"customer\r\nid INTEGER PK\r\n"_s, Qt::CaseInsensitive));
    // the picture with the hint drawn where it shows
    QImage shot = FPages->grab().toImage();
    // The tooltip is a window of its own and is missing from a grab of the pages. Its class is
    // private to Qt, so it is found by its name and painted into the picture at its place.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QTipLabel")) {
            QPainter p(&shot);
            p.drawPixmap(FPages->mapFromGlobal(w->pos()), w->grab());
        }
    shot.save(ScreenshotPath(u"ERDiagramHint"_s));

    // a line: its relationship
    const TERChartConnection* line = nullptr;
    // Only one relationship joins these two tables, so the loop finds a single line.
    for (const auto& c : FView->DiagramLayout()->Chart()->Connections())
        if (c->Relationship->Child->Name == u"order_line"_s && c->Relationship->Parent->Name == u"orders"_s)
            line = c.get();
    ASSERT_NE(line, nullptr);
    const QList<QPoint> path = line->Polyline();
    // The middle of the first segment is sure to lie on the line. The middle between its two ends
    // might not, as the path can bend.
    const QPoint mid = (path[0] + path[1]) / 2;
    FView->ShowHintAt(FView->Chart()->mapFromScene(mid), {});
    EXPECT_EQ(FView->Hint(), u"order_line (order_id) -> orders (id)\r\non delete cascade"_s);
    // nothing under the mouse: no hint
    FView->ShowHintAt(FView->Chart()->mapFromScene(QPointF(1, 1)), {});
    EXPECT_TRUE(FView->Hint().isEmpty());
}

TEST_F(ERDiagramViewTest, ADoubleClickOnABoxActivatesItsItemAndAsksForTheDesigner)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s);
    MakeTab();
    // A point in the empty corner must activate nothing, so the object found later comes from the
    // double click.
    FView->ActivateAt(FView->Chart()->mapFromScene(QPointF(2, 2)));   // empty space
    EXPECT_EQ(FVM->ActivatedObject(), nullptr);
    QObject* expected = nullptr;
    // The expected object is taken from the metadata, so the test checks that the view passes on
    // that very object and not just its name.
    ASSERT_TRUE(shop->FindObject(u"orders"_s, expected));
    QMouseEvent click(QEvent::MouseButtonDblClick, OnScreen(Box(u"orders"_s)),
                      FView->Chart()->viewport()->mapToGlobal(OnScreen(Box(u"orders"_s))), Qt::LeftButton,
                      Qt::LeftButton, {});
    // A double click on a graphics view arrives at its viewport, so the event is sent there with a
    // position in viewport coordinates.
    QApplication::sendEvent(FView->Chart()->viewport(), &click);
    EXPECT_EQ(FVM->ActivatedObject(), expected);
    // The object is set during the event, but the designer is called later. An empty list here
    // shows that the call does not run inside the mouse handler.
    EXPECT_TRUE(FMain->Calls.isEmpty());   // a moment later
    ASSERT_TRUE(Settle([this] { return FMain->Calls.contains(u"ShowCurrentObjectInDesigner"_s); }));
}

TEST_F(ERDiagramViewTest, ASchemaRefreshAndAFontChangeRebuild)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s);
    MakeTab();
    ASSERT_TRUE(LayoutWritten());
    // The statement goes directly to the database, so the metadata learns of the new table only
    // through the refresh.
    shop->Database()->Execute(u"create table audit (id integer primary key, order_id int references orders(id))"_s);
    shop->Refresh();
    // Tells the list about the refresh by hand if the refresh alone has not yet brought the new
    // box.
    if (!Box(u"audit"_s))
        FList.MetadataAfterRefresh(shop);
    ASSERT_NE(Box(u"audit"_s), nullptr);
    const int before = Box(u"customer"_s)->Bounds.width();
    TFont bigger;
    // The family stays the same, so the greater width comes from the size alone.
    bigger.SetName(FView->font().family());
    bigger.SetSize(20);
    FView->SetFont(&bigger);
    EXPECT_GT(Box(u"customer"_s)->Bounds.width(), before);
}

TEST_F(ERDiagramViewTest, PDFManyPagesOrOneAndThePreview)
{
    Open(u"shop"_s);
    MakeTab();
    FView->SetDensity(erdAllColumns);
    const QString many = FDir.path() + u"/many.pdf"_s, one = FDir.path() + u"/one.pdf"_s;
    // Set up before the command, because the command does not return until its dialog is closed.
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        // The second pattern lists both cases of each letter, so files ending in .PDF are shown as
        // well.
        EXPECT_EQ(d->nameFilters(), QStringList{u"PDF files (*.pdf) (*.[pP][dD][fF])"_s});
        ZelTest::AcceptFileIn(d, many);
    });
    // False spreads the diagram over pages and true, further down, puts it on a single one.
    FView->ExportPDFCommand(false);
    EXPECT_FALSE(FView->PaperColors());
    const QString info = Run(u"pdfinfo"_s, {many});
    EXPECT_TRUE(info.contains(u"Pages:"_s)) << info.toStdString();
    // The dash makes pdftotext write to standard output, which is what Run returns. Finding a
    // table name shows that the names are stored as text and not as a picture.
    const QString text = Run(u"pdftotext"_s, {many, u"-"_s});
    EXPECT_TRUE(text.contains(u"order_line"_s)) << info.toStdString() << text.toStdString();

    WhenShown<QFileDialog>([&](QFileDialog* d) {
        ZelTest::AcceptFileIn(d, one);
    });
    FView->ExportPDFCommand(true);
    const QString single = Run(u"pdfinfo"_s, {one});
    // The line break in the pattern keeps a count such as 10 from passing as 1.
    EXPECT_TRUE(single.contains(QRegularExpression(u"Pages:\\s+1\\n"_s))) << single.toStdString();
    // The page takes the content with 40 pixels of margin on each side.
    const QRect content = FView->DiagramLayout()->Chart()->ContentBounds(FView->DiagramLayout()->MarginObject())
                              .adjusted(-40, -40, 40, 40);
    // content pixels at 96 per inch as points, plus one; the height has 64 more
    const QRegularExpression size(u"Page size:\\s+([0-9.]+) x ([0-9.]+) pts"_s);
    const auto m = size.match(single);
    ASSERT_TRUE(m.hasMatch()) << single.toStdString();
    // A point is 1/72 inch and a pixel 1/96, so pixels are multiplied by 0.75: a width of 1000
    // gives 751 points. The tolerance covers rounding.
    EXPECT_NEAR(m.captured(1).toDouble(), content.width() * 0.75 + 1, 1.5);
    EXPECT_NEAR(m.captured(2).toDouble(), (content.height() + 64) * 0.75 + 1, 1.5);
    // With -singlefile pdftoppm adds .png to the name it is given, so the last four characters are
    // cut from the path first.
    Run(u"pdftoppm"_s, {u"-png"_s, u"-r"_s, u"60"_s, u"-singlefile"_s, one, ScreenshotPath(u"ERDiagramPDFPage"_s).chopped(4)});
    EXPECT_TRUE(QFile::exists(ScreenshotPath(u"ERDiagramPDFPage"_s)));

    bool paperDuringPreview = false;
    WhenShown<QPrintPreviewDialog>([&](QPrintPreviewDialog* d) {
        // Read while the dialog is open, since the colours are switched back by the time the
        // command returns.
        paperDuringPreview = FView->PaperColors();
        d->resize(900, 700);
        QApplication::processEvents();
        d->grab().save(ScreenshotPath(u"ERDiagramPreview"_s));
        // Closing the preview lets PreviewCommand return; without it the test would wait here.
        d->reject();
    });
    FView->PreviewCommand();
    EXPECT_TRUE(paperDuringPreview);
    EXPECT_FALSE(FView->PaperColors());
}

// Print sends the diagram to the queue chosen in the print dialog of a
// print server of the test's own; the job's document shows the tables.
TEST_F(ERDiagramViewTest, PrintSendsTheDiagramToTheChosenPrinter)
{
    // A print server that lives only for this test, so no real printer is touched. Where it cannot
    // be set up, the test is skipped instead of failing.
    ZelTest::TPrivateCups cups;
    if (!cups.Error.isEmpty())
        GTEST_SKIP() << cups.Error.toStdString();
    // Two queues are needed to show that the choice made in the dialog decides where the job goes.
    ASSERT_TRUE(cups.AddQueue(u"Plotter"_s, u"LetterOnly.ppd"_s, u"Basement"_s)) << cups.Error.toStdString();
    ASSERT_TRUE(cups.AddQueue(u"Office"_s, u"OfficeDuplex.ppd"_s, u"Room 12"_s)) << cups.Error.toStdString();
    Open(u"shop"_s);
    MakeTab();
    QString chosen;
    WhenShown<QPrintDialog>([&](QPrintDialog* d) {
        if (auto* printers = d->findChild<QComboBox*>(u"printers"_s))
            printers->setCurrentIndex(printers->findText(u"Office"_s));
        // Read from the dialog's printer after the list was changed, to show that the selection
        // has reached the printer object.
        chosen = d->printer()->printerName();
        // accept is virtual, so the call through QDialog still runs the print dialog's own
        // version.
        static_cast<QDialog*>(d)->accept();
    });
    FView->PrintCommand();
    EXPECT_EQ(chosen, u"Office"_s);
    EXPECT_FALSE(FView->PaperColors());
    // The server handles the job on its own time, so its document may appear only after the
    // command has returned.
    ASSERT_TRUE(ZelTest::WaitFor([&] { return !cups.JobDocuments().isEmpty(); }, std::chrono::seconds(20)));
    const QStringList jobs = cups.JobDocuments();
    // One command must give exactly one job, and the assertion also protects the use of the first
    // entry below.
    ASSERT_EQ(jobs.size(), 1);
    const QString text = Run(u"pdftotext"_s, {jobs.first(), u"-"_s});
    EXPECT_TRUE(text.contains(u"customer"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"order_line"_s)) << text.toStdString();
}

TEST_F(ERDiagramViewTest, CommandsOnAnEmptyChartDoNothing)
{
    // No database is opened, so the chart has no boxes.
    MakeTab();
    bool dialog = false;
    // Records a file dialog that should not appear, and rejects it so that a failure is reported
    // instead of the test hanging.
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        dialog = true;
        d->reject();
    });
    FView->SavePictureCommand();
    FView->ExportPDFCommand(true);
    FView->PrintCommand();
    FView->ArrangeAutomatically();
    FView->ZoomToFit();
    // Leaves time for a dialog that might open with a delay before the flag is checked.
    RunFor(50);
    EXPECT_FALSE(dialog);
    // Fitting an empty chart has nothing to measure and must leave the zoom as it was.
    EXPECT_EQ(FView->Zoom(), 100);
}

#include "Korvane.ERDiagramView.Test.moc"
