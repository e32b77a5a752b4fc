/*
 * Turns engine failures into message text. A result code becomes a sentence, first by its extended
 * meaning and then by its low byte. An error position becomes a line, a column and a one-line
 * excerpt, and a long statement is cut to a few lines. The engine's byte offset must first pass
 * through the conversion to a 1-based UTF-16 position, since the token length and the excerpt both
 * count that way. Nothing is kept between calls.
 */
#include "Zel.SQLite3.Types.h"

#include "Zel.System.ResourceStrings.h"

#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

namespace {

QString PrimaryCodeText(int code)
{
    // The index in this table is the result code itself, 0 to 26, so an entry can't be moved or
    // left out without shifting every text after it.
    static const char* const texts[] = {
        "",
        "SQL error or missing database",
        "An internal logic error in SQLite",
        "Access permission denied",
        "Callback routine requested an abort",
        "The database file is locked",
        "A table in the database is locked",
        "A malloc() failed",
        "Attempt to write a readonly database",
        "Operation terminated by sqlite_interrupt()",
        "Some kind of disk I/O error occurred",
        "The database disk image is malformed",
        "Table or record not found",
        "Insertion failed because database is full",
        "Unable to open the database file",
        "Database lock protocol error",
        "Database is empty",
        "The database schema changed",
        "String or BLOB exceeds size limit",
        "Abort due to constraint violation",
        "Data type mismatch",
        "Library used incorrectly",
        "Uses OS features not supported on host",
        "Authorization denied",
        "Auxiliary database format error",
        "Second parameter to sqlite3_bind out of range",
        "File is encrypted or not a database",
    };
    // The lower bound keeps a negative code from indexing in front of the table. Codes such as 100
    // lie past its end and get the numbered text below.
    if (code >= 0 && code < int(std::size(texts)))
        return LoadResString(QString::fromLatin1(texts[code]));
    return LoadResString(u"Unknown error, code %d"_s, {QString::number(code)});
}

bool IsBlankOrTab(QChar c) { return c == u' ' || c == u'\t'; }
bool IsLineBreak(QChar c) { return c == u'\r' || c == u'\n'; }

// ASCII letters, digits, underscore and dollar sign. The dot is optional because it may continue a
// token but not start one.
bool IsWordChar(char16_t c, bool allowDot)
{
    return c == u'$' || (allowDot && c == u'.') || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z')
        || c == u'_' || (c >= u'a' && c <= u'z');
}

} // namespace

// An extended code holds its primary code in the low byte: 787 is 3 * 256 + 19, a special case of
// constraint code 19. The codes listed here get their own wording, and the others fall back to the
// text of the primary code.
QString ResultCodeText(int code)
{
    switch (code) {
    case 261: return LoadResString(u"Another connection is recovering the database"_s);
    case 264: return LoadResString(u"The database needs recovery and cannot be opened for writing"_s);
    case 267: return LoadResString(u"The content of a virtual table is malformed"_s);
    case 275: return LoadResString(u"A CHECK constraint was violated"_s);
    case 283: return LoadResString(u"The write-ahead log was recovered"_s);
    case 517: return LoadResString(u"The database was changed by another connection since this one read it"_s);
    case 526: return LoadResString(u"That path is a directory, not a database file"_s);
    case 539: return LoadResString(u"The database was rolled back after a crash"_s);
    case 773: return LoadResString(u"Timed out waiting for another connection to release the database"_s);
    case 779: return LoadResString(u"An index does not match the table it covers"_s);
    case 782: return LoadResString(u"The full path of the database file could not be worked out"_s);
    case 787: return LoadResString(u"A FOREIGN KEY constraint was violated"_s);
    case 1032: return LoadResString(u"The database file was moved or deleted after it was opened"_s);
    case 1299: return LoadResString(u"A NOT NULL constraint was violated"_s);
    case 1544: return LoadResString(u"The directory holding the database cannot be written to"_s);
    case 1555: return LoadResString(u"A PRIMARY KEY constraint was violated"_s);
    case 1811: return LoadResString(u"A trigger raised an error"_s);
    case 2067: return LoadResString(u"A UNIQUE constraint was violated"_s);
    case 2579: return LoadResString(u"A row with that rowid already exists"_s);
    case 3091: return LoadResString(u"A value does not fit the column type of a STRICT table"_s);
    default: break;
    }
    // For example 1043 is 4 * 256 + 19, so it gets the text of code 19.
    if (code > 255)
        return PrimaryCodeText(code & 0xFF);
    return PrimaryCodeText(code);
}

// Decodes the first byteCount bytes and counts the UTF-16 units they give. With "é=1" and offset 2
// the prefix is one character, so the result is 2, the equals sign. An offset equal to the full
// byte length gives the position just past the end, which TokenLengthAt and ErrorPositionText
// reject.
int ByteOffsetToCharPos(const QString& text, int byteCount)
{
    if (byteCount < 0 || text.isEmpty())
        return 0;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() < byteCount)
        return 0;
    return int(QString::fromUtf8(utf8.constData(), byteCount).size()) + 1;
}

// Length in UTF-16 units of the token that starts at the 1-based pos, or 0 when pos is outside the
// text. An opening quote or bracket runs to its closer, a word runs over its word characters and
// dots, and other characters count as one.
int TokenLengthAt(const QString& text, int pos)
{
    if (pos < 1 || pos > text.size())
        return 0;
    const char16_t c = text.at(pos - 1).unicode();
    char16_t closer = 0;
    switch (c) {
    case u'"': closer = u'"'; break;
    case u'\'': closer = u'\''; break;
    case u'[': closer = u']'; break;
    case u'`': closer = u'`'; break;
    default: break;
    }
    if (closer != 0) {
        // As a 0-based index, pos is already the character after the opener, so the opener can't
        // match itself. For 'ab' at position 1 the closer is found at index 3 and the length is 4.
        const qsizetype q = text.indexOf(QChar(closer), pos);   // 0-based search from pos + 1
        // Without a closer the token takes the rest of the text.
        if (q < 0)
            return int(text.size()) - pos + 1;
        return int(q + 1) - pos + 1;
    }
    // A dot at the start is a token of length 1, while a.b measured from its first letter has
    // length 3.
    if ((c < 0x100 && !IsWordChar(c, false)) || (c >= 0x100 && c <= 0x20AB))
        return 1;
    int n = 0;
    for (qsizetype i = pos - 1; i < text.size(); ++i) {
        const char16_t d = text.at(i).unicode();
        if (!(IsWordChar(d, true) || d >= 0x20AC))
            break;
        ++n;
    }
    return n;
}

QString ErrorPositionText(const QString& text, int pos)
{
    if (pos < 1 || pos > text.size())
        return {};
    // 1-based positions, as the excerpt rules count them.
    auto at = [&](int p) { return text.at(p - 1); };
    // l and e become the first and last position of the line that holds pos, without its line
    // breaks.
    int l = pos;
    while (l > 1 && !IsLineBreak(at(l - 1)))
        --l;
    int e = pos;
    while (e < text.size() && !IsLineBreak(at(e + 1)))
        ++e;
    // Counts the breaks in front of the line start. CR LF counts as one break, so the second
    // character is skipped.
    int line = 1;
    for (int i = 1; i < l; ++i) {
        if (at(i) == u'\r') {
            ++line;
            if (i + 1 < l && at(i + 1) == u'\n')
                ++i;
        } else if (at(i) == u'\n') {
            ++line;
        }
    }
    const int column = pos - l + 1;
    int s = l;
    QString prefix;
    // More than 16 characters in front of the error are cut. The start then moves on past the next
    // blanks so that the excerpt opens with a whole word. With pos 50 on the first line, s starts
    // at 34, and a blank at 38 moves it to 39. If there is no blank, the excerpt starts at pos
    // itself.
    if (pos - l > 16) {
        s = pos - 16;
        while (s < pos && !IsBlankOrTab(at(s)))
            ++s;
        while (s < pos && IsBlankOrTab(at(s)))
            ++s;
        prefix = u"..."_s;
    }
    int f = e;
    QString suffix;
    // At most 40 characters are shown. The end moves back to the last blank after pos, and without
    // one the cut stays at 40. Since s is at most 16 before pos, s + 39 is beyond pos and the
    // failing character stays in the excerpt.
    if (e - s + 1 > 40) {
        f = s + 39;
        int m = s + 39;
        while (m > pos && !IsBlankOrTab(at(m)))
            --m;
        if (m > pos)
            f = m - 1;
        suffix = u"..."_s;
    }
    QString snippet = text.mid(s - 1, f - s + 1).trimmed();
    // When pos is itself a line break, the excerpt can run on into the next line, so breaks become
    // spaces here as well as tabs.
    for (QChar& ch : snippet) {
        if (ch == u'\t' || IsLineBreak(ch))
            ch = u' ';
    }
    QString result = LoadResString(u"Error at line %d, column %d of the statement:"_s, {QString::number(line), QString::number(column)});
    if (!snippet.isEmpty())
        result += u"\r\n    "_s + prefix + snippet + suffix;
    return result;
}

QString LimitSQLLines(const QString& sql)
{
    // Trimming first keeps leading blank lines from using up the five. Blank lines inside the
    // statement do count.
    const QString trimmed = sql.trimmed();
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        if (trimmed.at(i) == u'\r' || trimmed.at(i) == u'\n') {
            lines.append(trimmed.mid(start, i - start));
            if (trimmed.at(i) == u'\r' && i + 1 < trimmed.size() && trimmed.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // The last line has no break after it, so the loop leaves it to be added here.
    lines.append(trimmed.mid(start));
    QString suffix;
    if (lines.size() > 5) {
        lines.erase(lines.begin() + 5, lines.end());
        suffix = u"..."_s;
    }
    // Lines are joined with CR LF whatever breaks the input had. The second trim lets the dots
    // follow the last visible text when the fifth line is blank or ends in blanks.
    return lines.join(u"\r\n"_s).trimmed() + suffix;
}
