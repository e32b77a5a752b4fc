/*
 * Passes each text through a replaceable hook and fills its place-holders. With arguments, the
 * template goes through the hook before FormatText fills it, so a replacement sees the
 * place-holders and may reorder them by index. FormatText reads the template once from left to
 * right; inserted values are not scanned again.
 */
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

namespace {

QString LoadResStringDefault(const QString& text)
{
    return text;
}

bool IsConversion(QChar c)
{
    return QStringView(u"sdxuefgnmpSDXUEFGNMP").contains(c);
}

} // namespace

TCodeRedirect<QString(const QString& text)> LoadResStringHook(&LoadResStringDefault);

QString LoadResString(const QString& text)
{
    return LoadResStringHook(text);
}

QString LoadResString(const QString& text, const QStringList& args)
{
    return FormatText(LoadResString(text), args);
}

QString FormatText(const QString& format, const QStringList& args)
{
    QString result;
    result.reserve(format.size());
    qsizetype next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != u'%') {
            result.append(c);
            continue;
        }
        if (i + 1 < n && format.at(i + 1) == u'%') {
            result.append(u'%');
            ++i;
            continue;
        }
        // %[index:][-][width][.precision]type
        qsizetype j = i + 1;
        qsizetype index = -1;
        qsizetype k = j;
        while (k < n && format.at(k).isDigit())
            ++k;
        // Digits count as an index only when a colon follows; otherwise the same digits are read
        // again as the width.
        if (k > j && k < n && format.at(k) == u':') {
            index = format.mid(j, k - j).toLongLong();
            j = k + 1;
        }
        bool left = false;
        if (j < n && format.at(j) == u'-') {
            left = true;
            ++j;
        }
        k = j;
        while (k < n && format.at(k).isDigit())
            ++k;
        const int width = k > j ? format.mid(j, k - j).toInt() : 0;
        j = k;
        // The precision is skipped without effect: the values are finished text.
        if (j < n && format.at(j) == u'.') {
            ++j;
            while (j < n && format.at(j).isDigit())
                ++j;
        }
        // Without a conversion letter only the percent sign is copied and the rest follows as
        // plain text, as in "50% off".
        if (j >= n || !IsConversion(format.at(j))) {
            result.append(c);
            continue;
        }
        const qsizetype argIndex = index >= 0 ? index : next;
        if (argIndex >= args.size()) {
            result.append(format.mid(i, j - i + 1));
            i = j;
            continue;
        }
        // An index also moves the sequence: with two arguments, "%1:s %s" takes the second, then
        // finds no third and leaves "%s" as written.
        next = argIndex + 1;
        const QString& value = args.at(argIndex);
        result.append(left ? value.leftJustified(width) : value.rightJustified(width));
        i = j;
    }
    return result;
}
