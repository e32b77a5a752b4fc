#pragma once
// Shortening a file path to a pixel width for the header bar's file label:
// folders in the middle give way to "...", the drive (a first piece such as
// "C:"), the file name and as many folders next to the file as fit stay.
// The measuring is handed in, so the model needs no fonts; the widget side
// (Korvane.FileLabel.Vcl) measures with the label's font. Any thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// Text widths in pixels, as a canvas with the label's font draws them.
using TTextWidthFunc = std::function<int(const QString&)>;

// Appends the pieces of Text between occurrences of Delimiter, in order; the
// piece after the last delimiter is always appended (an empty text gives one
// empty piece, a trailing delimiter a last empty piece).
void SplitText(const QString& Text, const QString& Delimiter, QStringList& List);

// The path as it fits into MaxWidth pixels measured by TextWidth.
QString ShortenPath(const QString& Path, const QString& Delimiter, const TTextWidthFunc& TextWidth, int MaxWidth);
