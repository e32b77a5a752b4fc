/*
 * Shortens a path by cutting it into pieces and rebuilding it from both ends, measuring with the
 * function handed in.
 */
#include "Korvane.FileLabel.h"

using namespace Qt::StringLiterals;

void SplitText(const QString& Text, const QString& Delimiter, QStringList& List)
{
    // An empty delimiter is found at every position without moving on, so the loop below would
    // never end.
    if (Delimiter.isEmpty()) {
        List.append(Text);
        return;
    }
    qsizetype from = 0;
    for (qsizetype at = Text.indexOf(Delimiter); at >= 0; at = Text.indexOf(Delimiter, from)) {
        List.append(Text.mid(from, at - from));
        from = at + Delimiter.size();
    }
    List.append(Text.mid(from));
}

QString ShortenPath(const QString& Path, const QString& Delimiter, const TTextWidthFunc& TextWidth, int MaxWidth)
{
    QStringList pieces;
    SplitText(Path, Delimiter, pieces);
    const bool hasDrive = pieces.first().size() > 1 && pieces.first().endsWith(u':');
    if (Path.isEmpty() || TextWidth(Path) <= MaxWidth)
        return Path;

    const QString ellipsis = u"..."_s + Delimiter;
    const QString& fileName = pieces.last();
    const int fileWidth = TextWidth(fileName) + TextWidth(ellipsis);
    // The bare file name is the last resort and is returned even when it is wider than MaxWidth.
    if (fileWidth >= MaxWidth)
        return fileName;

    const QString head = hasDrive ? pieces.first() + Delimiter : QString();
    const int fixedWidth = fileWidth + TextWidth(head);
    if (fixedWidth >= MaxWidth)
        return ellipsis + fileName;

    // The folders next to the file first; the first one that does not fit
    // ends the filling, even if one further left would be narrower.
    QString middle;
    const qsizetype firstFolder = hasDrive ? 1 : 0;
    // At one pixel per character and MaxWidth 15, "C:/aa/bbb/cc/f.db" has a fixed width of 11;
    // "cc/" makes 14 and stays, "bbb/cc/" makes 18, so the result is "C:/.../cc/f.db".
    for (qsizetype i = pieces.size() - 2; i >= firstFolder; --i) {
        const QString candidate = pieces[i] + Delimiter + middle;
        if (fixedWidth + TextWidth(candidate) > MaxWidth)
            break;
        middle = candidate;
    }
    return head + ellipsis + middle + fileName;
}
