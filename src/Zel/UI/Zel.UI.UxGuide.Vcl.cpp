/*
 * Turns dialog units into pixels for the main form's current font. CheckModified measures the font
 * and stores two base units, and the size and spacing getters scale their unit counts by these
 * through Horz and Vert; the toggle switch sizes come from the font itself. The timer repeats the
 * measurement, and listeners hear of it only when a unit differs. Until a main form is set both
 * units are 0, so plain spacings are 0 and only fixed minimums and additions remain.
 */
#include "Zel.UI.UxGuide.Vcl.h"

#include "Zel.Controls.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ThreadTimer.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Scaling.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The system dialog base units at 96 dpi (the platform's 8 x 16 of its
// message font), scaled to the screen when measuring fails.
constexpr int FallbackHorz = 8;
constexpr int FallbackVert = 16;

// Made on first use, so a measurer can be installed before the guide exists. An empty function
// means MeasureWithMetrics is used.
TUxGuideMeasurer& Measurer()
{
    static auto* m = new TUxGuideMeasurer();   // lives for the whole run
    return *m;
}

void MeasureWithMetrics(const QFont& font, int& extent52, int& textHeight)
{
    const QFontMetrics metrics(font);
    extent52 = metrics.horizontalAdvance(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_s);
    textHeight = metrics.height();
}

TUxGuide*& Instance()
{
    static TUxGuide* guide = nullptr;
    return guide;
}

} // namespace

void SetUxGuideMeasurer(TUxGuideMeasurer Value)
{
    Measurer() = std::move(Value);
}

// An extent of 364 is 14 per letter, and (14 + 1) / 2 = 7.5 rounds to 8; an extent of 312 gives
// 6.5, which rounds to 6.
int HorzBaseUnitsFromExtent(int Extent52)
{
    return int(std::nearbyint((Extent52 / 26.0 + 1.0) / 2.0));   // the default rounding: halves to even
}

TUxGuide::TUxGuide(QObject* parent)
    : TNotifyPropertyChanged(parent), FTimer(new TThreadTimer(this))
{
    FTimer->SetInterval(100);
    FTimer->SetOnTimer(TNotifyEvent::Of<&TUxGuide::Tick>(this));
    FTimer->SetEnabled(true);
    CheckModified();
}

TUxGuide::~TUxGuide() = default;

void TUxGuide::Tick(QObject*)
{
    CheckModified();
}

void TUxGuide::CheckModified()
{
    // FMainForm becomes null by itself when the form is destroyed; the last measured units then
    // stay in force.
    if (!FMainForm)
        return;
    // Set before the notice below, so a listener that reads a metric gets the stored units and
    // does not start another measurement.
    FMainFormCreated = true;
    int h = 0, v = 0;
    try {
        int extent = 0;
        (Measurer() ? Measurer() : MeasureWithMetrics)(FMainForm->font(), extent, v);
        h = HorzBaseUnitsFromExtent(extent);
    } catch (...) {
        // Both values are replaced, since the measurer may have filled one of them before it
        // raised.
        h = ScaleByDpi(FallbackHorz);
        v = ScaleByDpi(FallbackVert);
    }
    if (h == FHorzBaseUnits && v == FVertBaseUnits)
        return;
    // Both units are stored before the notice, so listeners never see a new width unit beside an
    // old height unit.
    FHorzBaseUnits = h;
    FVertBaseUnits = v;
    NotifyPropertyChanged(this, u"BaseUnits"_s);
}

// Measures at once if no main form has been measured yet, instead of waiting for the next tick.
// Afterwards it returns the stored value, so a font change shows only after the next
// CheckModified.
int TUxGuide::GetHorzBaseUnits()
{
    if (!FMainFormCreated)
        CheckModified();
    return FHorzBaseUnits;
}

int TUxGuide::GetVertBaseUnits()
{
    if (!FMainFormCreated)
        CheckModified();
    return FVertBaseUnits;
}

// Falls back from the guide's own form to the application's main form, then to the system's
// general font, so it has an answer before SetMainForm is called.
QFont TUxGuide::GetMainFont()
{
    if (FMainForm)
        return FMainForm->font();
    if (QWidget* main = ApplicationMainForm())
        return main->font();
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

// With a horizontal unit of 8 this is 50 * 8 / 4 = 100; at 6 it is exactly the minimum of 75,
// which holds for smaller units.
int TUxGuide::GetCommandButtonWidth() { return std::max(Horz(50), 75); }
int TUxGuide::GetCommandButtonHeight() { return std::max(Vert(12), 24); }
int TUxGuide::GetCheckBoxHeight() { return Vert(10); }
int TUxGuide::GetToggleSwitchHeight() { return TZelToggleSwitch::SwitchSize(GetMainFont()).height(); }
int TUxGuide::GetToggleSwitchWidth() { return TZelToggleSwitch::SwitchSize(GetMainFont()).width(); }
// Vert(8) is the vertical unit itself, so a unit of 16 gives 16 + 8 = 24. The added 8 is in pixels
// and does not grow with the font.
int TUxGuide::GetComboBoxHeight() { return GetTextLabelHeight() + 8; }
int TUxGuide::GetOptionButtonHeight() { return Vert(10); }
int TUxGuide::GetTextBoxHeight() { return GetTextLabelHeight() + 8; }
int TUxGuide::GetTextLabelHeight() { return Vert(8); }
int TUxGuide::GetScreenTextHeight() { return Vert(8); }
int TUxGuide::GetProgressBarHeight() { return Vert(8); }
int TUxGuide::GetRadioButtonHeight() { return Vert(10); }
int TUxGuide::GetSliderHeight() { return Vert(15); }
int TUxGuide::GetSpacingDialogBoxMarginVert() { return Vert(7); }
int TUxGuide::GetSpacingDialogBoxMarginHorz() { return Horz(7); }
int TUxGuide::GetSpacingTextParagraphVert() { return Vert(7); }
int TUxGuide::GetSpacingTextLabelVert() { return Vert(3); }
int TUxGuide::GetSpacingTextLabelHorz() { return Horz(3); }
int TUxGuide::GetSpacingRelatedControlsHorz() { return Horz(2); }
int TUxGuide::GetSpacingRelatedControlsVert() { return Vert(2); }
int TUxGuide::GetSpacingUnrelatedControlsHorz() { return Horz(5); }
int TUxGuide::GetSpacingUnrelatedControlsVert() { return Vert(5); }
int TUxGuide::GetSpacingFirstControlInGroupBoxVert() { return Vert(11); }
int TUxGuide::GetSpacingBetweenControlsInGroupBoxVert() { return Vert(2); }
int TUxGuide::GetSpacingLastControlInGroupBoxVert() { return Vert(7); }
int TUxGuide::GetSpacingBetweenButtonsVert() { return Vert(4); }
int TUxGuide::GetSpacingBetweenButtonsHorz() { return Horz(4); }
int TUxGuide::GetSpacingFromLeftEdgeOfGroupBoxHorz() { return Horz(6); }
int TUxGuide::GetSpacingSmallestSpaceBetweenControlsHorz() { return Horz(2); }
int TUxGuide::GetSpacingSmallestSpaceBetweenControlsVert() { return Vert(2); }
int TUxGuide::GetSpacingTextLabelBesideControlVert() { return Vert(3); }
int TUxGuide::GetSpacingCheckBoxBesideButtonVert() { return Vert(2); }
// Ten text boxes high: 240 for a vertical unit of 16.
int TUxGuide::GetDefaultMemoHeight() { return 10 * GetTextBoxHeight(); }
int TUxGuide::GetDefaultGridHeight() { return 10 * GetTextBoxHeight(); }
// The horizontal base unit over 8, not over 4.
int TUxGuide::GetDefaultSplitterWidth() { return std::max(MulDiv(4, GetHorzBaseUnits(), 8), 5); }
// Same thickness as the width above: a horizontal unit of 8 gives 4, raised to 5, and a unit of 12
// gives 6.
int TUxGuide::GetDefaultSplitterHeight() { return GetDefaultSplitterWidth(); }

IInterfacePtr TUxGuideServiceFactory::CreateService()
{
    TUxGuide*& guide = Instance();
    if (!guide)
        guide = new TUxGuide();   // lives for the whole run
    // The pointer handed out does not own the guide, so releasing it leaves the single instance
    // alive for later requests.
    return NonOwningService<IUxGuide>(guide);
}

ZEL_REGISTER_CLASS(TUxGuide, IUxGuide)
ZEL_REGISTER_SERVICE_FACTORY(TUxGuideServiceFactory)
