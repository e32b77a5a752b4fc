/*
 * Compares, folds and trims text one UTF-16 code unit at a time, without any locale. Equality and
 * lower-casing fold through FoldAZ, ordering and upper-casing through UpperAZ. The two directions
 * give the same equality but a different order for the characters between Z and a.
 */
#include "Zel.System.Unicode.Tools.h"

namespace {

constexpr char16_t FoldAZ(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// Ordering folds to upper case, so "_" (between Z and a) sorts after letters.
constexpr char16_t UpperAZ(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
}

} // namespace

bool UnicodeSameText(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (FoldAZ(a[i].unicode()) != FoldAZ(b[i].unicode()))
            return false;
    return true;
}

int CompareTextAZ(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = UpperAZ(a[i].unicode());
        const char16_t cb = UpperAZ(b[i].unicode());
        // The first difference decides: "a_" against "AB" passes A, then compares 95 with 66 and
        // gives 1.
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

QString UpperCaseAZ(QStringView text)
{
    QString result = text.toString();
    for (QChar& c : result)
        c = QChar(UpperAZ(c.unicode()));
    return result;
}

QString LowerCaseAZ(QStringView text)
{
    // The temporary string selects the overload below, which folds it in place.
    return LowerCaseAZ(text.toString());
}

QString LowerCaseAZ(QString&& text)
{
    QString result = std::move(text);
    for (QChar& c : result)
        c = QChar(FoldAZ(c.unicode()));
    return result;
}

QString TrimBlanks(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // For text of blanks only, first reaches last here, the second loop does nothing and the
    // result is empty.
    while (first < last && text[first].unicode() <= u' ')
        ++first;
    while (last > first && text[last - 1].unicode() <= u' ')
        --last;
    return text.mid(first, last - first).toString();
}
