/*
 * Checks the toggle switch's measurements, its painted colours and its colour arithmetic. The
 * sizes follow from the height of the font, so the tests first look for a font of a known height
 * and then compare exact pixels and widths. One test also saves a picture of switches in several
 * states for viewing by eye.
 */
#include "Zel.ToggleSwitch.h"

#include "Zel.Test.Support.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A font whose text height is exactly the given number of pixels.
QFont FontOfHeight(int height)
{
    // The text height is not the pixel size and depends on the installed font, so the sizes are
    // tried in turn and the first one that fits is taken.
    QFont font;
    for (int pixels = 4; pixels < 60; ++pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() == height)
            return font;
    }
    // This marks the test as failed but does not stop it; the caller carries on with the last size
    // tried.
    ADD_FAILURE() << "no font of height " << height;
    return font;
}

} // namespace

// Width is 1.8 times height: 15 gives 27, and a cell height of 10 gives 18.
TEST(ToggleSwitch, InAFontFifteenHighItMeasuresTwentySevenByFifteen)
{
    const QFont font = FontOfHeight(15);
    EXPECT_EQ(TZelToggleSwitch::SwitchSize(font), QSize(27, 15));
    EXPECT_EQ(TZelToggleSwitch::ThumbMargin(15), 2);   // 1.5 to even
    EXPECT_EQ(15 - 2 * TZelToggleSwitch::ThumbMargin(15), 11);
    EXPECT_EQ(TZelToggleSwitch::CellSwitchSize(font, 10), QSize(18, 10));
}

TEST(ToggleSwitch, OnShowsTheBlueTrackAndAWhiteThumb)
{
    TZelToggleSwitch toggle;
    toggle.setFont(FontOfHeight(15));
    toggle.SetAlignment(caCenter);
    // The widget is exactly as large as the switch, so the pixel positions below count from the
    // switch's own corner. Row 7 is the middle of 15 rows.
    toggle.resize(27, 15);
    toggle.setChecked(true);
    const QImage on = toggle.grab().toImage();
    EXPECT_EQ(on.pixelColor(4, 7), QColor(53, 132, 228));       // the track, left of the thumb
    // The thumb is 11 wide and stops 2 before the right edge, so it covers 14 to 24 with its
    // centre at 19. Switched off it covers 2 to 12, with its centre at 7.
    EXPECT_EQ(on.pixelColor(27 - 2 - 6, 7), QColor(Qt::white)); // the thumb's centre
    toggle.setChecked(false);
    const QImage off = toggle.grab().toImage();
    EXPECT_NE(off.pixelColor(4, 7), QColor(53, 132, 228));
    EXPECT_EQ(off.pixelColor(2 + 5, 7), QColor(Qt::white));
}

TEST(ToggleSwitch, NaturalWidthCountsTheCaptionAndACentredSwitchHasNone)
{
    TZelToggleSwitch toggle;
    toggle.setFont(FontOfHeight(15));
    const int bare = toggle.NaturalWidth();
    EXPECT_EQ(bare, 27 + 4);
    toggle.setText(u"Remember encryption keys"_s);
    EXPECT_EQ(toggle.NaturalWidth(), bare + 5 + QFontMetrics(toggle.font()).horizontalAdvance(toggle.text()));
    toggle.SetAlignment(caCenter);
    EXPECT_EQ(ZelTest::ErrorText([&] { toggle.NaturalWidth(); }), u"Range check error"_s);
}

TEST(ToggleSwitch, SwitchesWithCaptions)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    const struct { QString caption; bool on, enabled; TZelCaptionAlignment align; } rows[] = {
        {u"Show system tables"_s, true, true, caRightJustify},
        {u"Show shadow tables"_s, false, true, caRightJustify},
        {u"Remember encryption keys (disabled)"_s, true, false, caRightJustify},
        {u"Caption on the left"_s, false, false, caLeftJustify},
    };
    for (const auto& r : rows) {
        auto* toggle = new TZelToggleSwitch(&form);
        toggle->setText(r.caption);
        toggle->setChecked(r.on);
        toggle->setEnabled(r.enabled);
        toggle->SetAlignment(r.align);
        layout->addWidget(toggle);
    }
    form.show();
    form.grab().save(ZelTest::ScreenshotPath(u"ToggleSwitches"_s));
    // The number holds blue in the highest byte and red in the lowest, so 0xE48435 is the same
    // colour as QColor(53, 132, 228).
    EXPECT_EQ(TZelToggleSwitch::TrackColor(true, true), 0xE48435);
    EXPECT_NE(TZelToggleSwitch::TrackColor(true, false), 0xE48435);
}

TEST(ToggleSwitch, BlendingRoundsEachChannelAndCapsIt)
{
    EXPECT_EQ(BlendPercent(0xFFFFFF, 0x000000, 45), 0x737373);   // 114.75 -> 115
    // Half of 255 is 127.5. Two halves rounded up would add to 256 and spill into the next
    // channel, so the sum has to stay at 255.
    EXPECT_EQ(BlendPercent(0x0000FF, 0x0000FF, 50), 0x0000FF);
}
