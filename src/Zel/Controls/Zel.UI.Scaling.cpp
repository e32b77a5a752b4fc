/*
 * Turns the primary screen's dots per inch into a scale percentage and two icon sizes. The
 * functions taking a dpi are pure rules; those without one feed them the stored value.
 */
#include "Zel.UI.Scaling.h"

#include "Zel.System.Types.h"

#include <QtCore/QtMath>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <algorithm>
#include <optional>

namespace {

constexpr int kDefaultDpi = 96;

std::optional<int>& StoredDpi()
{
    static std::optional<int> dpi;
    return dpi;
}

} // namespace

int ScreenPixelsPerInch()
{
    std::optional<int>& dpi = StoredDpi();
    if (!dpi) {
        // This early answer is not stored, so a call made once the application exists still reads
        // the screen.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return kDefaultDpi;
        const QScreen* screen = QGuiApplication::primaryScreen();
        dpi = screen ? qRound(screen->logicalDotsPerInchX()) : kDefaultDpi;
    }
    return *dpi;
}

int DpiScalePercentFor(int Dpi)
{
    if (Dpi <= 96)
        return 100;
    // 97 to 120 is 125, each further 24 dots per inch one step of 25 more, up to 300
    const int step = (Dpi - 97) / 24 + 1;
    // 120 dpi gives step 1 and 125, 121 gives step 2 and 150, 192 gives step 4 and 200.
    return std::min(100 + 25 * step, 300);
}

int SmallIconSizeFor(int Dpi)
{
    return Dpi < 97 ? 16 : Dpi <= 120 ? 24 : 32;
}

int LargeIconSizeFor(int Dpi)
{
    return Dpi < 97 ? 24 : Dpi <= 120 ? 32 : 48;
}

int DpiScalePercent()
{
    return DpiScalePercentFor(ScreenPixelsPerInch());
}

int ScaleByDpi(int Value)
{
    return MulDiv(Value, DpiScalePercent(), 100);
}

int SmallIconSize()
{
    return SmallIconSizeFor(ScreenPixelsPerInch());
}

int LargeIconSize()
{
    return LargeIconSizeFor(ScreenPixelsPerInch());
}
