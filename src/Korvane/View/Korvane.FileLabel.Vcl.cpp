#include "Korvane.FileLabel.Vcl.h"

#include "Korvane.FileLabel.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

QString ShortenFileName(const QString& FileName, int MaxWidth, const QWidget* Window, const QFont& Font)
{
    // A copy of the font on the window's device: pixel widths as it draws.
    const QFontMetrics metrics(Font, Window);
    return ShortenPath(FileName, u"/"_s, [&](const QString& s) { return metrics.horizontalAdvance(s); }, MaxWidth);
}
