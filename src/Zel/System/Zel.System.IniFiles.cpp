/*
 * Keeps an ini file in memory as a plain list of lines and answers each read by scanning that
 * list, so comments and blank lines survive. The constructor fills the list, and every typed read
 * goes through ReadString, which finds the section header first and then the key before the next
 * header. Writes change only the list; nothing reaches the disk until UpdateFile is called. Where
 * a section or key occurs twice, the first one is read and replaced.
 */
#include "Zel.System.IniFiles.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>

#include <climits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

bool IsSectionLine(const QString& trimmed)
{
    return trimmed.startsWith(u'[') && trimmed.endsWith(u']');
}

// Expects text that passed IsSectionLine, as it cuts off the first and last character unchecked:
// "[ Main ]" gives "Main".
QString SectionName(const QString& trimmed)
{
    return trimmed.mid(1, trimmed.size() - 2).trimmed();
}

// Splits "key=value"; false when the line holds no key.
bool SplitKey(const QString& line, QString& key, QString& value)
{
    const qsizetype eq = line.indexOf(u'=');
    // Covers both no "=" (-1) and a line starting with it (0). Splitting at the first "=" keeps
    // later ones in the value: "a=b=c" gives "a" and "b=c".
    if (eq <= 0)
        return false;
    key = line.left(eq).trimmed();
    value = line.mid(eq + 1).trimmed();
    return !key.isEmpty();
}

// The sign comes before the base prefix: "-$1F" is read as negative, base 16, digits "1F", giving
// -31, while "$-1F" fails. On failure value is left untouched.
bool ParseInteger(const QString& text, int& value)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(u"0x"_s, Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    } else if (t.startsWith(u'$')) {
        base = 16;
        t = t.mid(1);
    }
    if (t.isEmpty())
        return false;
    for (const QChar c : std::as_const(t)) {
        // QString::toLongLong would accept blanks and signs in odd places.
        const bool digit = c >= u'0' && c <= u'9';
        const bool hex = base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
        if (!digit && !hex)
            return false;
    }
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, base);
    if (!ok)
        return false;
    const qlonglong signedValue = negative ? -v : v;
    // Checked after the sign is applied, so "-2147483648" passes and "2147483648" fails.
    // Hexadecimal is a magnitude, not a bit pattern: "$FFFFFFFF" is out of range, not -1.
    if (signedValue < INT_MIN || signedValue > INT_MAX)
        return false;
    value = static_cast<int>(signedValue);
    return true;
}

} // namespace

TIniFile::TIniFile(const QString& fileName)
    : FFileName(fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Pairs must go before lone carriage returns, or each "\r\n" would become two line ends.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    FLines = text.split(u'\n');
    // A final line end leaves an empty last element; kept, it would be written back as an extra
    // blank line.
    if (!FLines.isEmpty() && FLines.last().isEmpty())
        FLines.removeLast();
}

int TIniFile::FindSection(const QString& section) const
{
    for (int i = 0; i < FLines.size(); ++i) {
        const QString t = FLines[i].trimmed();
        if (IsSectionLine(t) && SectionName(t).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int TIniFile::SectionEnd(int sectionLine) const
{
    int i = sectionLine + 1;
    while (i < FLines.size() && !IsSectionLine(FLines[i].trimmed()))
        ++i;
    return i;
}

int TIniFile::FindKey(int sectionLine, const QString& key) const
{
    const int end = SectionEnd(sectionLine);
    for (int i = sectionLine + 1; i < end; ++i) {
        const QString t = FLines[i].trimmed();
        // Without this skip, ";Width=5" would count as a key named ";Width".
        if (t.startsWith(u';') || t.startsWith(u'#'))
            continue;
        QString k, v;
        if (SplitKey(t, k, v) && k.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool TIniFile::SectionExists(const QString& section) const
{
    return FindSection(section) >= 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    const int s = FindSection(section);
    return s >= 0 && FindKey(s, key) >= 0;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const int s = FindSection(section);
    if (s < 0)
        return defaultValue;
    const int k = FindKey(s, key);
    if (k < 0)
        return defaultValue;
    // A key present with nothing after "=" returns an empty string, not the default.
    QString name, value;
    SplitKey(FLines[k].trimmed(), name, value);
    return value;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    int value = 0;
    // A missing key yields an empty string, which ParseInteger refuses, so it ends in the default
    // just like malformed text.
    return ParseInteger(ReadString(section, key, QString()), value) ? value : defaultValue;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    const QString text = ReadString(section, key, QString());
    int value = 0;
    if (ParseInteger(text, value))
        return value != 0;
    if (text.compare(u"true"_s, Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"false"_s, Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString line = key + u'=' + value;
    int s = FindSection(section);
    if (s < 0) {
        FLines.append(u'[' + section + u']');
        FLines.append(line);
        return;
    }
    const int k = FindKey(s, key);
    if (k >= 0) {
        FLines[k] = line;
        return;
    }
    // After the section's last non-blank line, so a blank separator stays below it.
    int insertAt = SectionEnd(s);
    // For "[A]", "x=1", "", "[B]" the end is 3 and steps back to 2, above the blank line. The
    // bound keeps the new line below the header.
    while (insertAt > s + 1 && FLines[insertAt - 1].trimmed().isEmpty())
        --insertAt;
    FLines.insert(insertAt, line);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? u"1"_s : u"0"_s);
}

bool TIniFile::UpdateFile() const
{
    QSaveFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray data;
    for (const QString& line : FLines)
        data += line.toUtf8() + "\r\n";
    // Returning without commit discards the temporary file.
    if (f.write(data) != data.size())
        return false;
    return f.commit();
}
