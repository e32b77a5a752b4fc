// Helpers that several of the Zel.SQLite3.Database.*.cpp files share. Only
// those files include it: every other unit sees the connection through
// Zel.SQLite3.Database.h.
#pragma once

#include "Zel.SQLite3.Database.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.System.HandOver.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

constexpr const char* kUnit = "Zel.SQLite3.Database";

// The engine's instructions between two calls of the connection's progress handler.
constexpr int kProgressSteps = 100;

// Marks a use of a connection opened without the engine's mutex at the
// binding's central calls (prepare, step, close): a sanitized build then
// reports two threads that use one such handle without an order between
// them. The engine's own memory stands for the handle; no code of ours
// reads or writes it.
inline void MarkUnserializedUse(bool serialized, const sqlite3* handle)
{
    if (!serialized && handle)
        MarkExclusiveUse(handle);
}

inline bool IsMemoryName(const QString& fileName)
{
    return fileName.compare(u":memory:"_s, Qt::CaseInsensitive) == 0;
}

inline QString SingleQuoted(const QString& value)
{
    QString v = value;
    v.replace(u'\'', u"''"_s);
    return u'\'' + v + u'\'';
}

inline bool IsWholeNumber(const QString& text, qint64& value)
{
    bool ok = false;
    value = text.trimmed().toLongLong(&ok);
    return ok;
}

inline int CompareTexts(const QString& a, const QString& b, bool caseSensitive)
{
    const int c = caseSensitive ? QString::localeAwareCompare(a, b)
                                : QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The first word of a statement, upper-cased, blanks and comments skipped;
// empty when the statement does not begin with a bare word.
// The first word of a statement in upper case, only for comparing. It is
// asked for every statement of a script, so a short ASCII word (every
// keyword) is folded by hand into the object itself; another word goes the
// general way.
class TFirstWord
{
public:
    explicit TFirstWord(QStringView word)
    {
        const auto isAsciiWord = [](QStringView w) {
            return std::all_of(w.begin(), w.end(), [](QChar c) { return c.unicode() < 0x80; });
        };
        if (word.size() <= kInline && isAsciiWord(word)) {
            FSize = word.size();
            for (qsizetype k = 0; k < FSize; ++k) {
                const char16_t c = word[k].unicode();
                FChars[k] = (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
            }
        } else {
            FSize = -1;
            FOther = word.toString().toUpper();
        }
    }
    bool operator==(QStringView other) const
    {
        return FSize < 0 ? FOther == other : QStringView(FChars, FSize) == other;
    }
    bool operator!=(QStringView other) const { return !(*this == other); }

private:
    static constexpr qsizetype kInline = 16;
    char16_t FChars[kInline];
    qsizetype FSize = 0;
    QString FOther;
};

// Where the first word of a statement begins, past the blanks and comments
// before it (the statement's size when nothing follows them).
inline qsizetype FirstWordStart(QStringView sql)
{
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        const QChar c = sql[i];
        if (c.unicode() <= 0x20) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype close = sql.indexOf(u"*/", i + 2);
            i = close < 0 ? n : close + 2;
        } else {
            break;
        }
    }
    return i;
}

inline TFirstWord FirstKeyword(QStringView sql)
{
    const qsizetype start = FirstWordStart(sql);
    const qsizetype n = sql.size();
    qsizetype i = start;
    while (i < n && (sql[i].isLetter() || sql[i] == u'_'))
        ++i;
    return TFirstWord(sql.sliced(start, i - start));
}

// What the connection reads from one statement, taken from the parser facade.
struct TStatementFacts
{
    TSQLCommand Command = scUnknown;
    QString SavepointName;   // SAVEPOINT, RELEASE, ROLLBACK TO; unquoted
    QString DatabaseName;    // ATTACH, DETACH; unquoted
    QByteArray EncryptionKey;
    bool IsPragma = false;
    QString PragmaSchema;    // unquoted; empty when not qualified
    QString PragmaName;      // unquoted
    QString PragmaValue;     // as written
};

inline TStatementFacts AskParser(const QString& sql)
{
    TStatementFacts facts;
    // A held parser is reserved for its holder: read the answers and let it go.
    const ISQLiteParserRef parser = TSQLiteParser::GetParser(sql);
    facts.Command = parser->GetMainSQLCommand();
    switch (facts.Command) {
    case scSavepoint: case scRelease: case scRollback:
        facts.SavepointName = UnquoteIdentifier(parser->GetSavepointName());
        break;
    case scAttach: case scDetach:
        facts.DatabaseName = UnquoteIdentifier(parser->GetDatabaseName());
        facts.EncryptionKey = parser->GetEncryptionKey();
        break;
    case scPragma:
        if (const auto* pragma = dynamic_cast<const TPragmaStmt*>(parser->GetSQLList().First())) {
            facts.IsPragma = true;
            facts.PragmaSchema = UnquoteIdentifier(pragma->DatabaseName());
            facts.PragmaName = UnquoteIdentifier(pragma->PragmaName());
            facts.PragmaValue = pragma->Value();
        }
        break;
    default:
        break;
    }
    return facts;
}

// Whether the word that begins at sql[at] is keyword (upper-case ASCII) in
// any ASCII letter case, and ends where FirstKeyword's word ends. A true
// answer is FirstKeyword's; a false one may not be (a word that folds to the
// keyword only through a letter outside ASCII).
inline bool PlainWordAt(QStringView sql, qsizetype at, QLatin1StringView keyword)
{
    const qsizetype size = keyword.size();
    if (sql.size() - at < size)
        return false;
    for (qsizetype k = 0; k < size; ++k)
        if ((sql[at + k].unicode() & ~0x20) != char16_t(keyword[k].unicode()))
            return false;
    return at + size == sql.size() || !(sql[at + size].isLetter() || sql[at + size] == u'_');
}

// The facts of a statement that runs in a script. The plain data statements
// are told by their first word alone, so a long run of INSERTs costs no parse.
inline TStatementFacts StatementFacts(const QString& sql)
{
    TStatementFacts facts;
    // A script of many INSERTs asks this of each: the plain words are told
    // apart without folding the word first.
    if (const qsizetype at = FirstWordStart(sql); at < sql.size()) {
        switch (sql[at].unicode() & ~0x20) {
        case u'I': facts.Command = PlainWordAt(sql, at, "INSERT"_L1) ? scInsert : scUnknown; break;
        case u'R': facts.Command = PlainWordAt(sql, at, "REPLACE"_L1) ? scInsert : scUnknown; break;
        case u'U': facts.Command = PlainWordAt(sql, at, "UPDATE"_L1) ? scUpdate : scUnknown; break;
        case u'D': facts.Command = PlainWordAt(sql, at, "DELETE"_L1) ? scDelete : scUnknown; break;
        case u'B': facts.Command = PlainWordAt(sql, at, "BEGIN"_L1) ? scBegin : scUnknown; break;
        default: break;
        }
        if (facts.Command != scUnknown)
            return facts;
    }
    const TFirstWord word = FirstKeyword(sql);
    if (word == u"INSERT"_s || word == u"REPLACE"_s)
        facts.Command = scInsert;
    else if (word == u"UPDATE"_s)
        facts.Command = scUpdate;
    else if (word == u"DELETE"_s)
        facts.Command = scDelete;
    else if (word == u"BEGIN"_s)
        facts.Command = scBegin;
    else
        facts = AskParser(sql);
    return facts;
}

inline QString PragmaOf(const QString& tableName, const QString& pragma, QString* name = nullptr)
{
    QString schema, object;
    SplitQualifiedName(tableName, schema, object);
    if (name)
        *name = object;
    return u"pragma "_s + QuoteIdentifier(SchemaOrMain(schema)) + u'.' + pragma + u'(' + QuoteIdentifier(object)
        + u')';
}

inline QString CatalogueOf(const QString& schema)
{
    return SameIdentifier(schema, u"temp"_s) ? u"sqlite_temp_master"_s : QualifyName(schema, u"sqlite_master"_s);
}

} // namespace

// While a statement whose long literals the engine got as bound values
// (Zel.SQLite3.BoundLiterals) is prepared on this thread: the text the engine
// keeps of it (each such literal a "?") and the text that stands for, which
// the profile report and the list of open statements give as the engine
// would have read it (EngineReadingOf).
struct TBoundStatementText
{
    const sqlite3_stmt* Statement = nullptr;
    QByteArrayView EngineKept;
    QStringView Kept;
};
[[gnu::tls_model("initial-exec")]] inline thread_local TBoundStatementText tBoundStatement;

// The text as the engine reads it back from the UTF-8 it was handed.
QString EngineReadingOf(QStringView text);
