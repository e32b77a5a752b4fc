/*
 * Checks the guide that derives control sizes and spacings from two base units measured on the
 * main form's font. Most tests replace the measurer with one that answers from fields of the
 * fixture, so the expected numbers do not depend on installed fonts. A measurement happens through
 * CheckModified or the guide's timer, and observers hear of it only when a unit has changed. The
 * measurer and the UxGuide() service are shared, so the tests put them back.
 */
#include "Zel.UI.UxGuide.Vcl.h"

#include "../Controls/Zel.Controls.Fixtures.h"
#include "Zel.Test.Support.h"

#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A guide of its own with a measurer answering fixed units.
struct TGuideFixture : ::testing::Test
{
    TUxGuide guide;
    QWidget form;
    int extent = 0, height = 0, notices = 0;

    void SetUp() override
    {
        // The fields are read at the time of the call, so a later Units() changes what the next
        // measurement returns.
        SetUxGuideMeasurer([this](const QFont&, int& e, int& h) { e = extent; h = height; });
        guide.AddObserver(TPropertyChangedEvent::Of<&TGuideFixture::Changed>(this));
    }
    // The measurer captures this fixture and must not stay installed after it is gone.
    void TearDown() override { SetUxGuideMeasurer(nullptr); }
    void Changed(QObject* sender, const QString& name)
    {
        EXPECT_EQ(sender, &guide);
        EXPECT_EQ(name, u"BaseUnits"_s);
        ++notices;
    }
    // Works back from a wanted unit to the text extent that yields it: for 7 the extent is 26 * 13
    // = 338, and (338 / 26 + 1) / 2 is 7 again.
    void Units(int h, int v) { extent = 26 * (2 * h - 1); height = v; }
};

} // namespace

TEST_F(TGuideFixture, BeforeAMainFormEveryMetricComesFromZeroUnits)
{
    // With both units at 0 only the fixed parts and lower limits of the metrics remain.
    EXPECT_EQ(guide.GetCommandButtonWidth(), 75);
    EXPECT_EQ(guide.GetCommandButtonHeight(), 24);
    EXPECT_EQ(guide.GetTextBoxHeight(), 8);
    EXPECT_EQ(guide.GetComboBoxHeight(), 8);
    EXPECT_EQ(guide.GetDefaultMemoHeight(), 80);
    EXPECT_EQ(guide.GetDefaultGridHeight(), 80);
    EXPECT_EQ(guide.GetDefaultSplitterWidth(), 5);
    EXPECT_EQ(guide.GetSpacingDialogBoxMarginHorz(), 0);
    EXPECT_EQ(guide.GetHorzBaseUnits(), 0);
    EXPECT_EQ(notices, 0);
}

TEST_F(TGuideFixture, MetricsFollowTheMainFormsBaseUnits)
{
    Units(7, 16);
    guide.SetMainForm(&form);
    // Halves are rounded away from zero here: 10.5 gives 11, where rounding to even would give 10.
    // The width 87.5 is 50 * 7 / 4.
    const struct { const char* name; int (TUxGuide::*op)(); int value; } cases[] = {
        {"CommandButtonWidth", &TUxGuide::GetCommandButtonWidth, 88},   // 87.5, away from zero
        {"CommandButtonHeight", &TUxGuide::GetCommandButtonHeight, 24},
        {"CheckBoxHeight", &TUxGuide::GetCheckBoxHeight, 20},
        {"TextLabelHeight", &TUxGuide::GetTextLabelHeight, 16},
        {"TextBoxHeight", &TUxGuide::GetTextBoxHeight, 24},
        {"ComboBoxHeight", &TUxGuide::GetComboBoxHeight, 24},
        {"SliderHeight", &TUxGuide::GetSliderHeight, 30},
        {"DefaultGridHeight", &TUxGuide::GetDefaultGridHeight, 240},
        {"DefaultMemoHeight", &TUxGuide::GetDefaultMemoHeight, 240},
        {"DialogBoxMarginHorz", &TUxGuide::GetSpacingDialogBoxMarginHorz, 12},   // 12.25
        {"DialogBoxMarginVert", &TUxGuide::GetSpacingDialogBoxMarginVert, 14},
        {"TextLabelHorz", &TUxGuide::GetSpacingTextLabelHorz, 5},                // 5.25
        {"RelatedControlsHorz", &TUxGuide::GetSpacingRelatedControlsHorz, 4},    // 3.5
        {"UnrelatedControlsVert", &TUxGuide::GetSpacingUnrelatedControlsVert, 10},
        {"FirstControlInGroupBoxVert", &TUxGuide::GetSpacingFirstControlInGroupBoxVert, 22},
        {"FromLeftEdgeOfGroupBoxHorz", &TUxGuide::GetSpacingFromLeftEdgeOfGroupBoxHorz, 11},   // 10.5
        {"DefaultSplitterWidth", &TUxGuide::GetDefaultSplitterWidth, 5},         // 3.5 -> 4, at least 5
        {"DefaultSplitterHeight", &TUxGuide::GetDefaultSplitterHeight, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((guide.*c.op)(), c.value);
    }
    EXPECT_EQ(notices, 1);   // the first measurement changed both units
}

TEST(UxGuide, HorizontalUnitRoundsHalvesToEven)
{
    // The base unit itself rounds halves to even, unlike the metrics built on it: 312 / 26 = 12
    // and (12 + 1) / 2 = 6.5 gives 6, while 7.5 gives 8.
    EXPECT_EQ(HorzBaseUnitsFromExtent(312), 6);   // 6.5
    EXPECT_EQ(HorzBaseUnitsFromExtent(364), 8);   // 7.5
    EXPECT_EQ(HorzBaseUnitsFromExtent(338), 7);
}

TEST_F(TGuideFixture, OneNoticePerChangeOfUnitsAndNoneWhenTheyStay)
{
    Units(7, 16);
    guide.SetMainForm(&form);
    guide.CheckModified();
    ASSERT_EQ(notices, 1);
    guide.CheckModified();
    EXPECT_EQ(notices, 1);
    // Only the horizontal unit changes, which is enough for a notice.
    Units(8, 16);
    ASSERT_TRUE(PumpFor([&] { return notices == 2; }, 2000));   // the 100 ms timer measures again
    EXPECT_EQ(guide.GetHorzBaseUnits(), 8);
    guide.SetMainForm(nullptr);   // the last units stay, nothing is announced
    // Without a main form CheckModified takes no new units, so 9 and 20 must not show up.
    Units(9, 20);
    guide.CheckModified();
    EXPECT_EQ(guide.GetHorzBaseUnits(), 8);
    EXPECT_EQ(notices, 2);
}

TEST_F(TGuideFixture, AMeasurerThatFailsGivesTheSystemUnits)
{
    // Replaces the fixture's measurer. The exception must stay inside the guide, which then falls
    // back to 8 and 16.
    SetUxGuideMeasurer([](const QFont&, int&, int&) { throw std::runtime_error("no device"); });
    guide.SetMainForm(&form);
    EXPECT_EQ(guide.GetHorzBaseUnits(), 8);
    EXPECT_EQ(guide.GetVertBaseUnits(), 16);
}

TEST(UxGuide, TheServiceIsOneInstanceWhoseMainFontFollowsTheMainForm)
{
    const auto a = UxGuide();
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), UxGuide().get());
    QWidget form;
    QFont font(u"Serif"_s);
    font.setPixelSize(23);
    form.setFont(font);
    // The service is shared beyond this test, so its former main form is put back before the local
    // form is destroyed.
    QWidget* before = a->GetMainForm();
    a->SetMainForm(&form);
    EXPECT_EQ(a->GetMainFont().pixelSize(), 23);
    EXPECT_GT(a->GetTextLabelHeight(), 0);
    a->SetMainForm(before);
}

// No measurer is installed here, so real font metrics are used. The test compares sizes before and
// after instead of fixed horizontal numbers.
TEST(UxGuide, AFontChangeOfTheMainFormGivesOneNotice)
{
    TUxGuide guide;
    QWidget form;
    QFont font = form.font();
    font.setPixelSize(12);
    form.setFont(font);
    int notices = 0;
    struct TSink { int* n; void Changed(QObject*, const QString&) { ++*n; } } sink {&notices};
    guide.AddObserver(TPropertyChangedEvent::Of<&TSink::Changed>(&sink));
    guide.SetMainForm(&form);
    guide.CheckModified();
    const int h = guide.GetHorzBaseUnits(), v = guide.GetVertBaseUnits();
    EXPECT_EQ(v, QFontMetrics(font).height());
    ASSERT_EQ(notices, 1);
    font.setPixelSize(24);
    form.setFont(font);
    ASSERT_TRUE(PumpFor([&] { return notices == 2; }, 2000));
    EXPECT_GT(guide.GetHorzBaseUnits(), h);
    EXPECT_GT(guide.GetVertBaseUnits(), v);
    // Waits the full 300 ms, long enough for the 100 ms timer to measure again, and passes only if
    // the condition never comes true.
    EXPECT_FALSE(PumpFor([&] { return notices > 2; }, 300));   // the units stay: no more notices
    // The sink is declared after the guide and is destroyed first, so it is taken out while both
    // exist.
    guide.RemoveObserver(TPropertyChangedEvent::Of<&TSink::Changed>(&sink));
}
