/*
 * Checks how a button's automatic width comes from its caption, its font and its role as a command
 * button, and that a label keeps its vertical and horizontal alignment apart. The width tests
 * rebuild the expected number from the metrics of the widget's own font, so they don't depend on
 * which font is in use. The last test puts both controls into nested layouts, saves a picture and
 * checks one button's width there.
 */
#include "Zel.Button.h"

#include "Zel.Labels.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
int Width(const QWidget& w, const QString& text) { return QFontMetrics(w.font()).horizontalAdvance(text); }
} // namespace

TEST(Button, AnAutoWidthCommandButtonIsAtLeastTheCommandButtonWidth)
{
    TZelButton button(u"&OK"_s);
    button.SetAutoWidth(true);
    // The caption counts without its ampersand; the room around it is three widths of "R" plus 14
    // pixels.
    const int natural = Width(button, u"OK"_s) + 3 * Width(button, u"R"_s) + 14;
    EXPECT_EQ(button.width(), std::max(natural, UxGuide()->GetCommandButtonWidth()));
    button.SetCommandButton(false);
    EXPECT_EQ(button.width(), natural);
}

TEST(Button, CaptionsAreMeasuredWithoutTheirAccelerators)
{
    // A doubled ampersand measures as one, a trailing one as an underscore, and an empty caption
    // as a single space.
    const struct { QString caption, measured; } cases[] = {
        {u"&Save"_s, u"Save"_s}, {u"Save && close"_s, u"Save & close"_s}, {u"Next&"_s, u"Next_"_s}, {u""_s, u" "_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        EXPECT_EQ(TZelButton::MeasuredCaption(c.caption), c.measured);
    }
}

TEST(Button, AutoWidthFollowsCaptionAndFontAndAPlainButtonKeepsItsWidth)
{
    TZelButton button(u"Go"_s);
    button.SetCommandButton(false);
    button.SetAutoWidth(true);
    const int small = button.width();
    button.SetCaption(u"A much longer caption"_s);
    EXPECT_GT(button.width(), small);
    const int longer = button.width();
    QFont big = button.font();
    big.setPixelSize(30);
    // No button method is called after this, so the font change alone has to trigger the new
    // width.
    button.setFont(big);
    EXPECT_GT(button.width(), longer);
    TZelButton fixed(u"Go"_s);
    fixed.resize(50, 24);
    fixed.SetCaption(u"A much longer caption"_s);
    EXPECT_EQ(fixed.width(), 50);
    TZelButton dropDown(u"Go"_s);
    dropDown.SetCommandButton(false);
    QMenu menu;
    dropDown.setMenu(&menu);
    // A button with a menu adds five widths of "R" instead of three.
    EXPECT_EQ(dropDown.GetOptimalWidth(), Width(dropDown, u"Go"_s) + 5 * Width(dropDown, u"R"_s) + 14);
}

TEST(Label, LayoutAndAlignmentReadBack)
{
    TZelLabel label(u"Name:"_s);
    label.SetLayout(tlBottom);
    EXPECT_EQ(label.Layout(), tlBottom);
    label.SetLayout(7);   // ignored
    EXPECT_EQ(label.Layout(), tlBottom);
    label.SetAlignment(Qt::AlignRight);
    EXPECT_EQ(label.Alignment(), Qt::AlignRight);
    EXPECT_EQ(label.Layout(), tlBottom);
    int resized = 0;
    struct TSink { int* n; void Resized(QObject*) { ++*n; } } sink {&resized};
    label.OnResize = TNotifyEvent::Of<&TSink::Resized>(&sink);
    label.resize(200, 40);
    // Qt holds back the resize event of a hidden widget until it is shown, so the count is checked
    // only afterwards.
    label.show();
    EXPECT_GE(resized, 1);
}

TEST(Button, ARowOfButtonsAndLabels)
{
    QWidget form;
    auto* column = new QVBoxLayout(&form);
    auto* label = new TZelLabel(u"Choose what to do with the open database:"_s);
    column->addWidget(label);
    auto* row = new QHBoxLayout();
    row->addStretch();
    for (const QString& caption : {u"&Compact"_s, u"Check &integrity"_s, u"Cancel"_s}) {
        auto* button = new TZelButton(caption);
        button->SetAutoWidth(true);
        row->addWidget(button);
    }
    column->addLayout(row);
    form.show();
    form.grab().save(ZelTest::ScreenshotPath(u"ButtonsAndLabel"_s));
    EXPECT_GE(form.findChildren<TZelButton*>().at(1)->width(),
              Width(form, u"Check integrity"_s) + 3 * Width(form, u"R"_s) + 14);
}
