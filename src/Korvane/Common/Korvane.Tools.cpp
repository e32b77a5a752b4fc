/*
 * Holds free functions that keep no state between calls. The file filter merges the extensions
 * from the desktop's file type with those from the settings through one sorted insert. The BEGIN
 * scan chooses between whole text and chunks by file size, but both ways put each statement to the
 * same test. The blank-insensitive search works with 1-based positions throughout, and the literal
 * conversion tries its forms in a fixed order in which the first fit wins.
 */
#include "Korvane.Tools.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.FileTypes.h"
#include "Zel.AppFolders.h"
#include "Zel.Data.BinaryTools.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.TinyParser.h"
#include "Zel.System.Classes.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.TextBuffers.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// This is 10 * 1024 * 1024 - 1 and is compared with <=, so a file of exactly 10485760 bytes is
// already read in chunks.
constexpr qint64 WholeFileLimit = 10485759;
constexpr qsizetype ChunkSize = 262144;
constexpr qsizetype RecentItemsLimit = 10;

// Goes by the command the parser finds, not by the text, so the word BEGIN inside a string literal
// does not count.
bool IsBeginStatement(const QString& statement)
{
    return TSQLiteParser::GetParser(statement)->GetSQLCommand() == scBegin;
}

// Inserts into a list kept sorted without letter case, ignoring duplicates.
void AddSorted(QStringList& list, const QString& item)
{
    auto less = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    // The search gives the first entry that is not less than the item. An equal entry can only
    // stand there, so one comparison finds a duplicate; the spelling added first stays.
    const auto at = std::lower_bound(list.begin(), list.end(), item, less);
    if (at != list.end() && at->compare(item, Qt::CaseInsensitive) == 0)
        return;
    list.insert(at, item);
}

} // namespace

QString DefaultDatabaseExtension()
{
    return u".db3"_s;
}

QString GetDatabaseFileFilter()
{
    QStringList associated;
    GetAssociatedExtensions(associated, FileAssociationProgID, GetProgramPath());
    QStringList patterns;
    for (const QString& extension : std::as_const(associated))
        AddSorted(patterns, u"*"_s + extension);
    if (const TStringList* defaults = KorvaneBaseSettings()->GetDefaultDBExtensions())
        for (const QString& extension : defaults->Lines())
            AddSorted(patterns, u"*"_s + extension);
    return LoadResString(u"SQLite database files"_s) +
           u" (%1)|%2|"_s.arg(patterns.join(u", "_s), patterns.join(u';')) +
           LoadResString(u"All files"_s) + u" (*.*)|*.*"_s;
}

void GetAssociatedExtensions(QStringList& Strings, const QString& ProgID, const QString& ExeName)
{
    // Clearing comes first, so each early return below leaves an empty list.
    Strings.clear();
    if (!FileTypeExists(ProgID))
        return;
    // Paths are case-sensitive here, so the command must name this very file.
    const QString command = FileTypeOpenCommand(ProgID);
    if (command != ExeName + u" %f"_s && command != QuoteExecArgument(ExeName) + u" %f"_s)
        return;
    if (DefaultApplicationFor(FileTypeMimeType(ProgID)) != FileTypeDesktopId(ProgID))
        return;
    Strings = FileTypeExtensions(ProgID);
}

bool HasLeadingZero(const QString& Text)
{
    // "007" and "0x1F" stay text, while "0" and "0.5" may become numbers.
    return Text.size() >= 2 && Text[0] == u'0' && Text[1] != u'.';
}

QVariant LiteralToVariant(const QString& Text)
{
    if (Text.compare(u"NULL"_s, Qt::CaseInsensitive) == 0)
        return QVariant();
    // The length test keeps a lone quote from serving as both the opening and the closing one; the
    // test for x'..' below asks for three characters for the same reason.
    if (Text.size() >= 2 && Text.startsWith(u'\'') && Text.endsWith(u'\''))
        return Text.mid(1, Text.size() - 2);
    if (Text.size() >= 3 && (Text[0] == u'x' || Text[0] == u'X') && Text[1] == u'\'' && Text.endsWith(u'\''))
        return SQLLiteralToBytes(Text);
    // This has to come before the number conversions, which would turn "007" into 7.
    if (HasLeadingZero(Text))
        return Text;
    bool ok = false;
    // The narrowest type that fits wins: 2147483647 becomes an int, 2147483648 a 64-bit integer
    // and 9223372036854775808 a double.
    if (const int i = Text.toInt(&ok); ok)
        return i;
    if (const qint64 i = Text.toLongLong(&ok); ok)
        return i;
    if (const double d = Text.toDouble(&ok); ok)   // the C form whatever the locale
        return d;
    return Text;
}

bool ScriptHasBeginStatement(const QString& FileName, const TEncoding* Encoding)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(u"Cannot open file \"%1\". %2"_s.arg(FileName, file.errorString()));
    // Statements are looked at as the splitter walks the text; none is kept.
    const auto isBegin = [](QStringView statement) {
        return HoldsStatement(statement) && IsBeginStatement(statement.toString());
    };
    if (file.size() <= WholeFileLimit) {
        // ReadTextFile opens the file again by its name, so this handle is no longer needed.
        file.close();
        bool found = false;
        ForEachSQLStatement(ReadTextFile(FileName), [&](QStringView statement) {
            // The walk goes on while the callback returns true, so it ends at the first BEGIN.
            found = isBegin(statement);
            return !found;
        });
        return found;
    }
    // The buffer gets a plain pointer to this encoding, so the owner is declared before the buffer
    // and outlives it.
    const std::unique_ptr<TEncoding> fallback = Encoding ? nullptr : TEncoding::Default();
    TStringBuffer buffer(&file, Encoding ? Encoding : fallback.get());
    QString chunk(ChunkSize, QChar());
    // The chunks go through the statement reader, which holds only the
    // unfinished statement between them: the same statements as the whole text.
    TSQLStatementReader reader([&](QString& piece) {
        const qsizetype count = buffer.ReadBuffer(chunk);
        // The chunk is used again for every read. Past count it still holds characters of an
        // earlier read, so just the first count are appended; a count of 0 ends the input.
        piece += QStringView(chunk).left(count);
        return count > 0;
    });
    QStringView statement;
    while (reader.Next(statement)) {
        if (isBegin(statement))
            return true;
    }
    return false;
}

bool IsBlankChar(QChar c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

// Tries each text position that holds the pattern's first non-blank character and walks both
// strings from there. With the text "x a", LF, " b", the pattern "a b" and PatternMark 3, the
// match runs from 3 to 6 and TextMark is 6.
bool FindIgnoringBlanks(const QString& Text, const QString& Pattern, int StartPos, int PatternMark,
                        int& MatchStart, int& MatchEnd, int& TextMark)
{
    MatchStart = 0;
    MatchEnd = 0;
    TextMark = 0;
    if (Text.isEmpty() || Pattern.isEmpty())
        return false;
    const int textLen = int(Text.size());
    const int patternLen = int(Pattern.size());
    // 1-based access, as the positions are
    auto t = [&](int i) { return Text[i - 1]; };
    auto p = [&](int i) { return Pattern[i - 1]; };
    // Leading blanks of the pattern are skipped, so a match starts on a visible character. A
    // PatternMark within them leaves TextMark at 0, and a pattern of blanks alone finds nothing.
    int anchor = 1;
    while (anchor <= patternLen && IsBlankChar(p(anchor)))
        ++anchor;
    if (anchor > patternLen)
        return false;

    for (int j = std::max(StartPos, 1); j <= textLen; ++j) {
        if (t(j) != p(anchor))
            continue;
        int pi = anchor;
        int ti = j;
        int mark = 0;
        int lastMatched = 0;
        while (pi <= patternLen && ti <= textLen) {
            if (IsBlankChar(p(pi))) {
                while (pi <= patternLen && IsBlankChar(p(pi))) {
                    // The mark is taken before the text's own blanks are skipped, so a marked
                    // blank points at the start of the run in the text.
                    if (pi == PatternMark)
                        mark = ti;
                    ++pi;
                }
                while (ti <= textLen && IsBlankChar(t(ti)))
                    ++ti;
                continue;
            }
            if (pi == PatternMark)
                mark = ti;
            if (t(ti) != p(pi))
                break;
            // Only non-blank characters move this on, so MatchEnd leaves out blanks at the end of
            // the match.
            lastMatched = ti;
            ++pi;
            ++ti;
        }
        // trailing blanks of the pattern match the end of the text too
        while (pi <= patternLen && IsBlankChar(p(pi)))
            ++pi;
        if (pi > patternLen) {
            MatchStart = j;
            MatchEnd = lastMatched;
            TextMark = mark;
            return true;
        }
    }
    TextMark = 0;
    return false;
}

void AddRecentItem(const QString& Item, TStringList& Strings)
{
    if (Item.isEmpty())
        return;
    const qsizetype found = Strings.IndexOf(Item);
    // Taking the old entry out first keeps the item from appearing twice: adding C to A, B, C
    // gives C, A, B.
    if (found >= 0)
        Strings.Delete(found);
    Strings.Insert(0, Item);
    // A loop, not a single delete, so a list that arrives longer than the limit is cut down as
    // well.
    while (Strings.Count() > RecentItemsLimit)
        Strings.Delete(Strings.Count() - 1);
}
