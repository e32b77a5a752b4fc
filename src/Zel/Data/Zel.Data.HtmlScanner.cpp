/*
 * Breaks HTML into tags by one forward scan. NextHtmlTag is the core: a call starts at Pos,
 * reports one tag and moves Pos behind it, so callers loop until it answers false. HtmlToText runs
 * that loop and passes the text between tags to AppendText, which collapses blanks and decodes
 * references. GetHtmlAttribute works on the attribute text the scan delivers and sends a found
 * value through HtmlToText as well. Positions passed between functions are 1-based while the loops
 * index from 0, hence the many +1 and -1.
 */
#include "Zel.Data.HtmlScanner.h"

using namespace Qt::StringLiterals;

namespace {

bool IsNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return u < 256 && (u == '-' || u == '.' || u == ':' || u == '_' || (u >= '0' && u <= '9')
                       || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'));
}

bool IsLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

bool IsBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == '\t' || u == '\n' || u == '\r' || u == ' ';
}

bool IsQuote(QChar c) { return c == u'"' || c == u'\''; }

// Appends text with blanks collapsed and references decoded.
void AppendText(QString& out, QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (IsBlank(c)) {
            // Looks at what out already holds, so blanks collapse across separate calls too, and
            // leading blanks are dropped.
            if (!out.isEmpty() && !out.endsWith(u' '))
                out += u' ';
        } else if (c == u'&') {
            // The semicolon must come within ten characters after the ampersand; otherwise, as in
            // AT&T, the ampersand is plain text.
            const qsizetype limit = qMin(n - 1, i + 10);
            qsizetype semi = -1;
            for (qsizetype k = i + 1; k <= limit; ++k)
                if (text[k] == u';') {
                    semi = k;
                    break;
                }
            if (semi < 0) {
                out += c;
                continue;
            }
            out += DecodeHtmlEntity(text.mid(i + 1, semi - i - 1).toString());
            // Goes on behind the semicolon, so decoded text is not decoded a second time: &amp;lt;
            // gives &lt; and not a less-than sign.
            i = semi;
        } else {
            out += c;
        }
    }
}

} // namespace

int PosAfter(const QString& Text, const QString& Sub, int From)
{
    const qsizetype at = Text.indexOf(Sub, qMax(0, From - 1));
    return at < 0 ? int(Text.size()) + 1 : int(at + Sub.size()) + 1;
}

bool NextHtmlTag(const QString& Text, int& Pos, TZelHtmlTag& Tag)
{
    const int len = int(Text.size());
    int i = qMax(0, Pos - 1);   // 0-based
    while (i < len) {
        if (Text[i] != u'<') {
            ++i;
            continue;
        }
        // i + 5 is the 1-based position behind the four characters that open the comment. An
        // unclosed comment gives i = len, which ends the scan.
        if (QStringView(Text).mid(i, 4) == u"<!--") {
            i = PosAfter(Text, u"-->"_s, i + 5) - 1;
            continue;
        }
        if (i + 1 < len && Text[i + 1] == u'!') {
            i = PosAfter(Text, u">"_s, i + 2) - 1;
            continue;
        }
        const int start = i;
        int k = i + 1;
        const bool closing = k < len && Text[k] == u'/';
        if (closing)
            ++k;
        if (k >= len || !IsLetter(Text[k])) {
            ++i;   // an ordinary "<"
            continue;
        }
        const int nameStart = k;
        while (k < len && IsNameChar(Text[k]))
            ++k;
        const QString name = Text.mid(nameStart, k - nameStart).toLower();
        const int attrStart = k;
        QChar quote;
        while (k < len) {
            const QChar c = Text[k];
            // Within quotes a ">" does not end the tag. A quote that is not closed therefore runs
            // to the end of the text.
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (IsQuote(c)) {
                quote = c;
            } else if (c == u'>') {
                break;
            }
            ++k;
        }
        QString attrs = Text.mid(attrStart, k - attrStart).trimmed();
        bool selfClosing = false;
        if (attrs.endsWith(u'/')) {
            selfClosing = true;
            attrs.chop(1);
            attrs = attrs.trimmed();
        }
        // For a tag of three characters at the start of the text, k is 2 and next is 4, the
        // 1-based position of the character behind it.
        int next = k < len ? k + 2 : len + 1;   // 1-based, behind ">"
        if (!closing && (name == u"script" || name == u"style")) {
            const qsizetype end = Text.indexOf(u"</"_s + name, next - 1);
            if (end < 0)
                next = len + 1;
            else
                next = PosAfter(Text, u">"_s, int(end) + 1);
        }
        Tag.Name = name;
        Tag.Attributes = attrs;
        Tag.Closing = closing;
        Tag.SelfClosing = selfClosing;
        Tag.Start = start + 1;
        Tag.Next = next;
        Pos = next;
        return true;
    }
    Pos = len + 1;
    return false;
}

QString GetHtmlAttribute(const QString& Attributes, const QString& Name)
{
    const int len = int(Attributes.size());
    int i = 0;
    for (;;) {
        while (i < len && !IsNameChar(Attributes[i]))
            ++i;
        const int nameStart = i;
        while (i < len && IsNameChar(Attributes[i]))
            ++i;
        // The skipping loop stops only at a name character or at the end, so an empty name means
        // there is nothing left.
        if (i == nameStart)
            return {};
        const bool match = QStringView(Attributes).mid(nameStart, i - nameStart).compare(Name, Qt::CaseInsensitive) == 0;
        while (i < len && IsBlank(Attributes[i]))
            ++i;
        if (i < len && Attributes[i] == u'=') {
            ++i;
            while (i < len && IsBlank(Attributes[i]))
                ++i;
            if (i >= len)
                return {};
            int valueStart = i;
            int valueEnd;
            // A quoted value is stepped over whole even when the name does not match, so an id=
            // inside a title's quotes is not taken for an attribute.
            if (IsQuote(Attributes[i])) {
                const QChar quote = Attributes[i];
                valueStart = ++i;
                while (i < len && Attributes[i] != quote)
                    ++i;
                valueEnd = i;
                if (i < len)
                    ++i;
            } else {
                while (i < len && !IsBlank(Attributes[i]))
                    ++i;
                valueEnd = i;
            }
            if (match)
                return HtmlToText(Attributes.mid(valueStart, valueEnd - valueStart));
        } else if (match) {
            return {};
        }
    }
}

QString DecodeHtmlEntity(const QString& Entity)
{
    if (Entity.isEmpty())
        return {};
    const QString asWritten = u"&"_s + Entity + u";"_s;
    if (Entity.startsWith(u'#')) {
        const bool hex = Entity.size() > 1 && (Entity[1] == u'x' || Entity[1] == u'X');
        const QString digits = Entity.mid(hex ? 2 : 1);
        bool ok = false;
        qlonglong code = digits.toLongLong(&ok, hex ? 16 : 10);
        // toLongLong accepts a sign, but a character reference must not have one: #+65 stays as
        // written, while #65 and #x41 both give A.
        if (!ok || digits.startsWith(u'+') || digits.startsWith(u'-'))
            code = -1;
        // Surrogate codes are not characters of their own.
        if (code >= 0xD800 && code <= 0xDFFF)
            return asWritten;
        if (code >= 1 && code <= 0xFFFF)
            return QString(QChar(char16_t(code)));
        // Beyond FFFF one code takes two UTF-16 units, which fromUcs4 produces.
        if (code >= 0x10000 && code <= 0x10FFFF) {
            const char32_t c = char32_t(code);
            return QString::fromUcs4(&c, 1);
        }
        return asWritten;
    }
    static const struct { const char16_t* name; const char16_t* text; } named[] = {
        {u"amp", u"&"}, {u"lt", u"<"}, {u"gt", u">"}, {u"quot", u"\""}, {u"apos", u"'"}, {u"nbsp", u" "},
    };
    for (const auto& n : named)
        if (Entity.compare(QStringView(n.name), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(n.text);
    return asWritten;
}

QString HtmlToText(const QString& Html)
{
    QString out;
    int pos = 1;
    int textFrom = 1;
    TZelHtmlTag tag;
    while (NextHtmlTag(Html, pos, tag)) {
        AppendText(out, QStringView(Html).mid(textFrom - 1, tag.Start - textFrom));
        // Other tags leave no gap, so bold markup inside a word does not split it.
        if (tag.Name == u"br" || tag.Name == u"p" || tag.Name == u"div")
            AppendText(out, u" ");
        textFrom = tag.Next;
    }
    // The text behind the last tag, or all of it when there was no tag.
    if (textFrom - 1 < Html.size())
        AppendText(out, QStringView(Html).mid(textFrom - 1));
    return out.trimmed();
}
