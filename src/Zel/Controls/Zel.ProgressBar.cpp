/*
 * Shows a fractional position in a bar that counts in whole steps. The setters store a value and
 * call Refresh, which hands the scaled position to the base class, while text() works out the
 * percentage from the stored doubles.
 */
#include "Zel.ProgressBar.h"

#include "Zel.System.ResourceStrings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// The bar works in thousandths so that a fractional position shows.
constexpr double Steps = 1000.0;
} // namespace

TZelProgressBar::TZelProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
    Refresh();
}

void TZelProgressBar::SetMin(double Value)
{
    FMin = Value;
    Refresh();
}

void TZelProgressBar::SetMax(double Value)
{
    FMax = Value;
    Refresh();
}

void TZelProgressBar::SetPosition(double Value)
{
    FPosition = Value;
    Refresh();
}

void TZelProgressBar::SetMarquee(bool Value)
{
    FMarquee = Value;
    Refresh();
}

void TZelProgressBar::SetPercentText(bool Value)
{
    FPercentText = Value;
    setTextVisible(Value);
    Refresh();
}

QString TZelProgressBar::text() const
{
    if (!FPercentText || FMarquee || FMax - FMin <= 0)
        return {};
    const int percent = int(std::nearbyint((FPosition - FMin) * 100.0 / (FMax - FMin)));
    return LoadResString(u"%d%%"_s, {QString::number(percent)});
}

void TZelProgressBar::Refresh()
{
    if (FMarquee) {
        setRange(0, 0);
    } else {
        setRange(0, int(Steps));
        const double span = FMax - FMin;
        // Clamping holds a position outside the range at its nearer end. With Min 0, Max 100 and
        // Position 12.34 the value is 123. A span of zero or less gives 0 without dividing.
        setValue(span > 0 ? int(std::clamp((FPosition - FMin) / span, 0.0, 1.0) * Steps) : 0);
    }
    update();
}
