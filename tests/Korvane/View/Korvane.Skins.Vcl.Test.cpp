// The own skins as a user sees them: drawn offscreen by their style, and the
// real main window switched between them through the settings.

#include "Korvane.Skins.Vcl.h"

#include "Korvane.MainView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.Settings.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SynMemo.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.TreeList.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.ViewFactory.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleOption>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The fill has to come first, because a QImage made from a size alone holds undefined pixels. With
// a known opaque colour everywhere, a test can tell a pixel the style left alone from one it
// painted.
QImage Canvas(QSize size, const QColor& background)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(background);
    return image;
}

// Distance of two colours, channel by channel at most.
int Distance(QColor a, QColor b)
{
    // The largest channel difference counts, not the sum, so a limit of 40 lets each channel be
    // off by up to 40. For 0xC02020 against 0x2E3436 the differences are 146, 20 and 22, so the
    // distance is 146.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

} // namespace

// Draws one ticked box per skin over the full canvas and tells round from square by the corner
// pixels alone.
TEST(OwnSkinStyle, DeepWhiteCheckBoxesAreSquareAndDeepBlackOnesRound)
{
    const struct { QString skin; bool round; } cases[] = {{u"DeepWhite"_s, false}, {u"DeepBlack"_s, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin.toStdString());
        TOurSkinStyle style(GetSkinPainter(c.skin));
        const QColor background(0x12, 0x80, 0x34);   // a colour neither skin uses
        QImage image = Canvas(QSize(16, 16), background);
        QStyleOptionButton option;
        // The box fills the whole 16 by 16 image, so the image's corner pixels are the box's own
        // corners. A smaller rectangle would leave them background for a square box too.
        option.rect = QRect(0, 0, 16, 16);
        option.state = QStyle::State_Enabled | QStyle::State_On;
        option.palette = SkinPalette(style.Painter());
        {
            // The inner block ends the painter before the pixels are read back; the other drawing
            // tests here do the same.
            QPainter p(&image);
            style.drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &p);
        }
        // a rounded corner leaves the background in the very corner pixel
        EXPECT_EQ(image.pixelColor(0, 0) == background, c.round);
        // The comparison is exact, so even a faint antialiased touch of the corner pixel counts as
        // drawn.
        EXPECT_EQ(image.pixelColor(15, 15) == background, c.round);
        // The middle of the top edge belongs to the border of a round and of a square box alike.
        // Without this check a style that draws nothing would pass the round case.
        EXPECT_NE(image.pixelColor(8, 0), background);   // the box is drawn
    }
}

// Draws a tool button with a separate menu part under the mouse. The two parts meet at a seam:
// corners at the seam must be square, the ones at the outside round.
TEST(OwnSkinStyle, ADropDownButtonHasRoundOuterCornersAndASquareJoinedSide)
{
    TOurSkinStyle style(GetSkinPainter(u"DeepWhite"_s));
    // The expected border is taken from the skin's palette at the sbsHot entry because the option
    // below carries State_MouseOver. The two have to be changed together.
    const QColor border = ColorToQColor(style.Painter().Palette()[20 + sbsHot]);
    const QColor background(0x12, 0x80, 0x34);
    QImage image = Canvas(QSize(64, 24), background);
    QStyleOptionToolButton option;
    option.rect = QRect(0, 0, 64, 24);
    option.state = QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Raised;
    // The feature flag and both subcontrols are needed for a split button: the flag asks for a
    // menu part beside the button, and the subcontrols name the parts to draw.
    option.features = QStyleOptionToolButton::MenuButtonPopup;
    option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    option.toolButtonStyle = Qt::ToolButtonTextOnly;
    option.text = u"Go"_s;
    option.palette = SkinPalette(style.Painter());
    {
        QPainter p(&image);
        style.drawComplexControl(QStyle::CC_ToolButton, &option, &p);
    }
    // The seam is asked from the style instead of being written down as a number, so the test
    // follows the style when the menu part gets another width.
    const QRect button = style.subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, nullptr);
    // Stops the test on an unusable rectangle. An empty QRect has right() equal to -1, and the
    // pixel reads below would then fall outside the image.
    ASSERT_GT(button.width(), 8);
    // the outer corners are rounded
    EXPECT_EQ(image.pixelColor(0, 0), background);
    // Column 63 and row 23 are the last ones of the 64 by 24 image.
    EXPECT_EQ(image.pixelColor(63, 23), background);
    // the joined side's corners are square: the border runs into the corner
    EXPECT_LT(Distance(image.pixelColor(button.right(), 0), border), 60);
    // QRect::right() is the last column inside the rectangle, so right() + 1 is the first column
    // of the menu part. With a button 48 wide from 0 these are columns 47 and 48. The limit of 60
    // leaves room for a border blended with its neighbours.
    EXPECT_LT(Distance(image.pixelColor(button.right() + 1, 23), border), 60);
}

// Asks the style for the thumb's rectangle without drawing, in a case where the proportional
// length is next to nothing.
TEST(OwnSkinStyle, AScrollBarThumbIsNeverShorterThan28Pixels)
{
    for (const QString& skin : {u"DeepBlack"_s, u"DeepWhite"_s}) {
        SCOPED_TRACE(skin.toStdString());
        TOurSkinStyle style(GetSkinPainter(skin));
        QStyleOptionSlider option;
        option.orientation = Qt::Vertical;
        option.rect = QRect(0, 0, 16, 400);
        option.minimum = 0;
        // Ten million steps with a page of 1 on a bar of 400 pixels give a proportional thumb far
        // below one pixel. Only the style's lower bound can bring the height to 28.
        option.maximum = 10000000;
        option.pageStep = 1;
        option.state = QStyle::State_Enabled;
        const QRect thumb = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, nullptr);
        EXPECT_GE(thumb.height(), 28);
        // The metric is checked beside the rectangle, so that code asking the style for the
        // smallest thumb gets a bound no lower than the one required of the thumb itself.
        EXPECT_GE(style.pixelMetric(QStyle::PM_ScrollBarSliderMin), 28);
    }
}

// Two icons of the same shape, one in a single dark grey and one in two colours, are drawn as a
// tool button's label and as a menu item. Only the grey one on the dark skin may change its
// colour.
TEST(OwnSkinStyle, ADarkDrawingOfOneColourIsShownInTheTextColourOnADarkSkin)
{
    // An action image as the icon theme draws it: one dark grey, soft edges.
    QImage drawing(16, 16, QImage::Format_ARGB32);
    // The image must start transparent, as alpha is what marks the shape: the loop below recolours
    // just the pixels whose alpha is above 0.
    drawing.fill(Qt::transparent);
    {
        QPainter p(&drawing);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x2E, 0x34, 0x36));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRect(2, 2, 12, 12));
    }
    // A QImage copy shares its pixels until it is written to, so setPixel leaves the grey drawing
    // as it was.
    QImage coloured = drawing;
    // Columns 0 to 7 become red and 8 to 15 blue, while each pixel keeps its alpha. The two icons
    // therefore have the same soft edge and differ in colour only.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (qAlpha(coloured.pixel(x, y)) > 0)
                coloured.setPixel(x, y, qRgba(x < 8 ? 0xC0 : 0x20, 0x20, x < 8 ? 0x20 : 0xC0, qAlpha(coloured.pixel(x, y))));
    const QIcon dark(QPixmap::fromImage(drawing));
    const QIcon colourful(QPixmap::fromImage(coloured));
    // The first case expects the text colour. The second keeps the skin and changes the icon, the
    // third keeps the icon and changes the skin, so each shows that one condition alone is not
    // enough.
    const struct { QString skin; bool colourfulIcon; bool asText; } cases[] = {
        {u"DeepBlack"_s, false, true},
        {u"DeepBlack"_s, true, false},
        {u"DeepWhite"_s, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.skin + (c.colourfulIcon ? u" colourful"_s : u" dark"_s)).toStdString());
        TOurSkinStyle style(GetSkinPainter(c.skin));
        const QPalette palette = SkinPalette(style.Painter());
        const QIcon& icon = c.colourfulIcon ? colourful : dark;
        // The colour expected when the icon is left alone. For the colourful icon it is the red of
        // the left half, since that is where the button's pixel is read.
        const QColor drawn = c.colourfulIcon ? QColor(0xC0, 0x20, 0x20) : QColor(0x2E, 0x34, 0x36);
        // The centre of the circle's left half, on a tool button and in a menu.
        QImage button = Canvas(QSize(24, 24), palette.color(QPalette::Window));
        {
            QStyleOptionToolButton option;
            option.rect = QRect(0, 0, 24, 24);
            option.state = QStyle::State_Enabled;
            option.icon = icon;
            option.iconSize = QSize(16, 16);
            option.toolButtonStyle = Qt::ToolButtonIconOnly;
            option.palette = palette;
            QPainter p(&button);
            style.drawControl(QStyle::CE_ToolButtonLabel, &option, &p);
        }
        QImage menu = Canvas(QSize(160, 24), palette.color(QPalette::Window));
        {
            QStyleOptionMenuItem option;
            option.rect = QRect(0, 0, 160, 24);
            option.state = QStyle::State_Enabled;
            option.menuItemType = QStyleOptionMenuItem::Normal;
            option.text = u"Open"_s;
            option.icon = icon;
            // A real menu works out the icon column from its actions. Here the option is filled by
            // hand, so the room for the icon has to be given.
            option.maxIconWidth = style.pixelMetric(QStyle::PM_SmallIconSize);
            option.palette = palette;
            QPainter p(&menu);
            style.drawControl(QStyle::CE_MenuItem, &option, &p);
        }
        // Where the menu put its icon: the first column holding the drawing.
        const QColor expected = c.asText ? palette.color(QPalette::ButtonText) : drawn;
        // A 16 pixel icon centred in 24 starts at 4, so pixel (8, 12) is the icon's own (4, 8).
        // That lies 4 pixels left of the circle's centre and well inside its radius of 6, away
        // from the soft edge.
        EXPECT_LE(Distance(button.pixelColor(8, 12), expected), 40) << button.pixelColor(8, 12).name().toStdString();
        bool menuHasIt = false;
        const QColor menuExpected = c.asText ? palette.color(QPalette::Text) : drawn;
        // The place of the icon in a menu item is left to the style, so the middle row is searched
        // over its first 40 columns and the loop ends at the first match.
        for (int x = 0; x < 40 && !menuHasIt; ++x)
            menuHasIt = Distance(menu.pixelColor(x, 12), menuExpected) <= 40;
        EXPECT_TRUE(menuHasIt);
        // The counterpart for the recoloured case: columns 8 to 16 are the icon's 4 to 12, all
        // inside the circle.
        if (c.asText) {
            // Nowhere inside the circle the dark grey: the drawing is seen on the dark bar.
            for (int x = 8; x <= 16; ++x)
                EXPECT_GT(Distance(button.pixelColor(x, 12), drawn), 40) << x;
        }
        // The picture is kept for looking at and is not compared with anything. The name holds
        // skin and icon, as in SkinIcon_DeepBlack_dark, so the cases do not overwrite each other.
        button.save(ZelTest::ScreenshotPath(u"SkinIcon_"_s + c.skin + (c.colourfulIcon ? u"_colourful"_s : u"_dark"_s)));
    }
}

// Draws only the label of the bar, with neither groove nor chunk, so every pixel that differs from
// the canvas comes from the text.
TEST(OwnSkinStyle, AProgressBarsTextIsWhiteOnTheChunkAndTheContentColourBesideIt)
{
    TOurSkinStyle style(GetSkinPainter(u"DeepWhite"_s));
    const QColor text = ColorToQColor(style.Painter().DefaultContentTextColor());
    // At 100 the chunk would span the full width and all the text lies on it; at 0 there is no
    // chunk. Each case must therefore show one of the two colours and none of the other.
    const struct { int progress; bool white; } cases[] = {{100, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        QImage image = Canvas(QSize(120, 20), QColor(0x12, 0x80, 0x34));
        QStyleOptionProgressBar option;
        option.rect = QRect(0, 0, 120, 20);
        option.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        option.minimum = 0;
        option.maximum = 100;
        option.progress = c.progress;
        option.text = u"MMMM"_s;
        option.textVisible = true;
        option.textAlignment = Qt::AlignCenter;
        option.palette = SkinPalette(style.Painter());
        {
            QPainter p(&image);
            style.drawControl(QStyle::CE_ProgressBarLabel, &option, &p);
        }
        int white = 0, dark = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 120; ++x) {
                const QColor px = image.pixelColor(x, y);
                // A comparison adds 0 or 1. White must match exactly, while the content colour may
                // be off by up to 7 in a channel.
                white += px == QColor(Qt::white);
                dark += Distance(px, text) < 8;
            }
        // Both counts are checked in both cases, so a text drawn partly in the wrong colour fails
        // as well.
        EXPECT_EQ(white > 0, c.white);
        EXPECT_EQ(dark > 0, !c.white);
    }
}

// Grabs the same editor twice, first without a skin painter and then with an own one, so the
// painter is the only thing that differs.
TEST(OwnSkinStyle, TheCodeEditorsGutterHasRoundLeftCornersOnlyWhileAnOwnSkinIsInForce)
{
    QWidget host;
    host.resize(300, 200);
    QPalette palette = host.palette();
    // The host's window colour serves as a marker: where a corner of the gutter is cut off, this
    // colour must be seen.
    palette.setColor(QPalette::Window, QColor(0x12, 0x80, 0x34));
    host.setPalette(palette);
    auto* memo = new TZelSynMemo(&host);
    memo->setGeometry(0, 0, 300, 200);
    // Without a frame the viewport starts at the editor's edge, so its pixel (0, 0) is the
    // gutter's corner.
    memo->setFrameStyle(QFrame::NoFrame);
    memo->setMarginLineNumbers(0, true);
    // A gutter 40 wide takes columns 0 to 39, which is why column 39 is read below as its right
    // edge.
    memo->setMarginWidth(0, 40);
    memo->setMarginsBackgroundColor(QColor(0xE0, 0xE0, 0xE0));
    memo->setText(u"select 1;\nselect 2;"_s);
    host.show();
    // The root painter is shared by the whole process and is put back at the end. The checks in
    // the loop are EXPECT, which do not leave the test, so the restore is reached even when one
    // fails.
    const ISkinPainterRef saved = RootSkinPainter();
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own);
        SetRootSkinPainter(own ? GetSkinPainter(u"DeepWhite"_s) : nullptr);
        // grab() renders the viewport at once, so the new painter is seen without waiting for a
        // paint event.
        const QImage image = memo->viewport()->grab().toImage();
        EXPECT_EQ(image.pixelColor(0, 0) == QColor(0x12, 0x80, 0x34), own);
        EXPECT_EQ(image.pixelColor(0, image.height() - 1) == QColor(0x12, 0x80, 0x34), own);
        EXPECT_EQ(image.pixelColor(0, image.height() / 2), QColor(0xE0, 0xE0, 0xE0));   // the side itself stays
        EXPECT_NE(image.pixelColor(39, 0), QColor(0x12, 0x80, 0x34));   // the right corners stay square
    }
    SetRootSkinPainter(saved);
}

// OwnSkinPainter tells the answers apart: it gives null for Office and for an unknown name,
// although GetSkinPainter returns a painter for both.
TEST(OwnSkinStyle, GetSkinPainterAnswersOwnPlatformOrNoPainter)
{
    EXPECT_EQ(GetSkinPainter(QString()), nullptr);
    const ISkinPainterRef office = GetSkinPainter(u"Office"_s);
    // ASSERT rather than EXPECT, because the next line calls through the pointer.
    ASSERT_NE(office, nullptr);
    EXPECT_EQ(office->SkinName(), u"Office"_s);
    EXPECT_EQ(OwnSkinPainter(office), nullptr);
    const ISkinPainterRef unknown = GetSkinPainter(u"NoSuchSkin"_s);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(OwnSkinPainter(unknown), nullptr);
    // the own skin comes with its corrections already made
    const ISkinPainterRef black = GetSkinPainter(u"deepblack"_s);
    // The name was passed in lower case, so this also shows that the lookup ignores case.
    ASSERT_NE(OwnSkinPainter(black), nullptr);
    EXPECT_EQ(black->DefaultContentColor(), RGBColor(0, 0, 0));
}

TEST(OwnSkinStyle, TheMainWindowSwitchesBetweenTheTwoSkinsThroughTheSettings)
{
    // The SQLite library has to be loaded before the test database is created and opened.
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    QTemporaryDir dir;
    const QString file = ZelTest::CreateTestDatabaseFile(dir.filePath(u"shop.db"_s), uR"(
create table customers(id integer primary key, name text, city text);
insert into customers(name, city) values ('Ann', 'Oslo'), ('Bob', 'Rome'), ('Cy', 'Lima');
create table orders(id integer primary key, customer_id int references customers(id), item text, qty int);
create view big_orders as select * from orders where qty > 10;
)"_s);
    TKorvaneSettings* settings = SettingsObject();
    // The settings object outlives the test, so the theme mode is remembered here and put back in
    // the last line.
    const QString mode = settings->GetThemeMode();
    settings->SetSingleInstance(false);
    // Starting in Light makes the first case, Dark, a real change; the second then switches back.
    settings->SetThemeMode(u"Light"_s);
    TViewModel* vm = nullptr;
    QObject* view = nullptr;
    // Fills both pointers. The test owns the two objects and deletes them itself at the end.
    CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
    auto* main = static_cast<TKorvaneMainViewModel*>(vm);
    auto* form = qobject_cast<TViewForm*>(view);
    ASSERT_TRUE(main && form);
    form->resize(1000, 640);
    form->show();
    ASSERT_TRUE(main->OpenDatabase(file, u"shop"_s, false));
    // The update of the actions runs from the event loop, so events are pumped until none is
    // pending. Otherwise the window could still change while it is switched or grabbed.
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return !main->ActionUpdatePending(); }));

    const struct { QString mode, skin; QColor base; } cases[] = {
        {u"Dark"_s, u"DeepBlack"_s, QColor(0, 0, 0)},
        {u"Light"_s, u"DeepWhite"_s, QColor(0xFF, 0xFF, 0xFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin.toStdString());
        settings->SetThemeMode(c.mode);
        // The new style need not be in place when SetThemeMode returns, so the test waits for it.
        // The cast gives null as long as the application has some other style.
        ASSERT_TRUE(ZelTest::PumpUntil([&] {
            auto* style = qobject_cast<TOurSkinStyle*>(QApplication::style());
            return style && style->SkinName() == c.skin;
        }));
        EXPECT_EQ(QApplication::palette().color(QPalette::Base), c.base);
        EXPECT_EQ(RootSkinPainter()->SkinName(), c.skin);
        EXPECT_TRUE(IsOwnSkinActive());
        // These two hooks stand beside the Qt style and must follow the skin too. A wrong hook
        // would not show in the palette checks above.
        EXPECT_EQ(TreeListCornerRadiusHook(nullptr), 4);
        EXPECT_TRUE(TabPainterHook(nullptr));
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return !main->ActionUpdatePending(); }));
        form->grab().save(ZelTest::ScreenshotPath(u"MainWindow_"_s + c.skin));
    }
    delete form;
    delete main;
    settings->SetThemeMode(mode);
}

// The start sets the skin's style before the main window is built, so every
// widget is polished once, by the style it keeps. The window looks as one
// built under the plain style and then given the skin (every widget
// repolished), as the start did before: pixel for pixel, for both skins, and
// again after the skin's style is set a second time.
TEST(OwnSkinStyle, AMainWindowBuiltUnderItsSkinLooksAsOneGivenTheSkinAfterItsBuild)
{
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    TKorvaneSettings* settings = SettingsObject();
    const QString mode = settings->GetThemeMode();
    const QString look = settings->GetLookAndFeel();
    settings->SetSingleInstance(false);
    settings->SetThemeMode(u"Light"_s);
    // Builds one main window and returns two pictures of it: one with the skin in force, one after
    // a new instance of the skin's style was set. With skinFirst the skin is chosen before the
    // build, otherwise after the first paint.
    const auto windowOf = [&](const QString& skin, bool skinFirst) {
        ApplySkinStyle(QString());   // the plain style a start begins with
        settings->SetLookAndFeel(skinFirst ? skin : u"Native"_s);
        // The lambda runs four times in one process, so what the factory remembers of an earlier
        // main view model is cleared before the next one is built.
        TViewFactory::ForgetMainViewModel();
        TViewModel* vm = nullptr;
        QObject* view = nullptr;
        CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
        auto* main = static_cast<TKorvaneMainViewModel*>(vm);
        auto* form = qobject_cast<TViewForm*>(view);
        auto* panel = form ? form->findChild<TKorvaneMainViewPanel*>() : nullptr;
        // EXPECT is used because an ASSERT returns without a value, which a lambda that returns a
        // pair cannot do. The null panel is handled below by returning two null images.
        EXPECT_TRUE(main && form && panel);
        QImage image, again;
        if (!panel)
            return std::pair {image, again};
        form->resize(1000, 640);
        form->show();
        // The window must have been painted before the skin is set. Only then does the second way
        // really repolish finished widgets.
        EXPECT_TRUE(ZelTest::PumpUntil([&] { return !panel->FirstPaintPending() && !main->ActionUpdatePending(); }));
        if (!skinFirst)
            settings->SetLookAndFeel(skin);
        EXPECT_TRUE(ZelTest::PumpUntil([&] {
            auto* style = qobject_cast<TOurSkinStyle*>(QApplication::style());
            return style && style->SkinName() == skin && !main->ActionUpdatePending();
        }));
        // The condition is never true, so this pumps events for the full 100 milliseconds and lets
        // late repaints settle before the grab.
        ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        image = form->grab().toImage();
        // every widget polished again by a new instance of the skin's style
        QApplication::setStyle(new TOurSkinStyle(FindSkinPainter(skin)));
        ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        again = form->grab().toImage();
        delete form;
        delete main;
        return std::pair {image, again};
    };
    for (const QString skin : {u"DeepWhite"_s, u"DeepBlack"_s}) {
        SCOPED_TRACE(skin.toStdString());
        const auto [before, beforeAgain] = windowOf(skin, false);
        const auto [first, firstAgain] = windowOf(skin, true);
        // Two null images compare equal, so without this check a window that was never built could
        // pass the comparisons below.
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(first.size(), before.size());
        EXPECT_TRUE(first == before);
        EXPECT_TRUE(firstAgain == first);
        EXPECT_TRUE(beforeAgain == before);
        // The pictures are written only when the two ways differ, so that the difference can be
        // looked at.
        if (!(first == before)) {
            first.save(ZelTest::ScreenshotPath(u"MainWindowSkinFirst_"_s + skin));
            before.save(ZelTest::ScreenshotPath(u"MainWindowSkinAfter_"_s + skin));
        }
    }
    // Style, look and theme mode outlive the test, so all three are put back for the tests that
    // run after it.
    ApplySkinStyle(QString());
    settings->SetLookAndFeel(look);
    settings->SetThemeMode(mode);
}

