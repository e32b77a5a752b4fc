/*
 * Holds a replaceable list of SQL keywords and a fixed list of reserved words, and tells whether a
 * name is in either, ignoring ASCII letter case. Assign sorts the words, drops duplicates and
 * derives a shape from them: length limits, the characters used and where each first-character
 * group starts. Contains uses the shape to reject words early and to narrow its binary search, so
 * words and shape change together under one lock. Reserved words also have a table by length and
 * first letter, which answers without that lock.
 */
#include "Zel.SQLite3.Keywords.h"

#include <QtCore/QList>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Touches a to z only and needs no locale, so "É" and "é" stay different.
char16_t FoldAscii(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
}

// Ordinal order after folding a to z: the list's sort order and its search.
int CompareFolded(QStringView a, QStringView b)
{
    // A word sorts before longer words that begin with it: IN comes before INDEX. Sort and search
    // must share this order, or the binary search would miss words.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = FoldAscii(a[i].unicode());
        const char16_t y = FoldAscii(b[i].unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool LessFolded(const QString& a, const QString& b)
{
    return CompareFolded(a, b) < 0;
}

const char16_t* const kDefaultKeywords[] = {
    u"ABORT", u"ACTION", u"ADD", u"AFTER", u"ALL", u"ALTER", u"ALWAYS", u"ANALYZE", u"AND",
    u"AS", u"ASC", u"ATTACH", u"AUTOINCREMENT", u"BEFORE", u"BEGIN", u"BETWEEN", u"BY",
    u"CASCADE", u"CASE", u"CAST", u"CHECK", u"COLLATE", u"COLUMN", u"COMMIT", u"CONFLICT",
    u"CONSTRAINT", u"CREATE", u"CROSS", u"CURRENT", u"CURRENT_DATE", u"CURRENT_TIME",
    u"CURRENT_TIMESTAMP", u"DATABASE", u"DEFAULT", u"DEFERRABLE", u"DEFERRED", u"DELETE",
    u"DESC", u"DETACH", u"DISTINCT", u"DO", u"DROP", u"EACH", u"ELSE", u"END", u"ESCAPE",
    u"EXCEPT", u"EXCLUDE", u"EXCLUSIVE", u"EXISTS", u"EXPLAIN", u"FAIL", u"FILTER", u"FIRST",
    u"FOLLOWING", u"FOR", u"FOREIGN", u"FROM", u"FULL", u"GENERATED", u"GLOB", u"GROUP",
    u"GROUPS", u"HAVING", u"IF", u"IGNORE", u"IMMEDIATE", u"IN", u"INDEX", u"INDEXED",
    u"INITIALLY", u"INNER", u"INSERT", u"INSTEAD", u"INTERSECT", u"INTO", u"IS", u"ISNULL",
    u"JOIN", u"KEY", u"LAST", u"LEFT", u"LIKE", u"LIMIT", u"MATCH", u"MATERIALIZED",
    u"NATURAL", u"NO", u"NOT", u"NOTHING", u"NOTNULL", u"NULL", u"NULLS", u"OF", u"OFFSET",
    u"ON", u"OR", u"ORDER", u"OTHERS", u"OUTER", u"OVER", u"PARTITION", u"PLAN", u"PRAGMA",
    u"PRECEDING", u"PRIMARY", u"QUERY", u"RAISE", u"RANGE", u"RECURSIVE", u"REFERENCES",
    u"REGEXP", u"REINDEX", u"RELEASE", u"RENAME", u"REPLACE", u"RESTRICT", u"RETURNING",
    u"RIGHT", u"ROLLBACK", u"ROW", u"ROWS", u"SAVEPOINT", u"SELECT", u"SET", u"TABLE", u"TEMP",
    u"TEMPORARY", u"THEN", u"TIES", u"TO", u"TRANSACTION", u"TRIGGER", u"UNBOUNDED", u"UNION",
    u"UNIQUE", u"UPDATE", u"USING", u"VACUUM", u"VALUES", u"VIEW", u"VIRTUAL", u"WHEN",
    u"WHERE", u"WINDOW", u"WITH", u"WITHOUT",
};

// Narrower than the keyword list: ABORT, for one, is not here. TReservedWordTable keeps views into
// these literals, which live as long as the program.
const char16_t* const kReservedWords[] = {
    u"ADD", u"ALL", u"ALTER", u"AND", u"AS", u"AUTOINCREMENT", u"BETWEEN", u"CASE", u"CHECK",
    u"COLLATE", u"COMMIT", u"CONSTRAINT", u"CREATE", u"DEFAULT", u"DEFERRABLE", u"DELETE",
    u"DISTINCT", u"DROP", u"ELSE", u"ESCAPE", u"EXCEPT", u"EXISTS", u"FOREIGN", u"FROM",
    u"GROUP", u"HAVING", u"IN", u"INDEX", u"INSERT", u"INTERSECT", u"INTO", u"IS", u"ISNULL",
    u"JOIN", u"LIMIT", u"NOT", u"NOTHING", u"NOTNULL", u"NULL", u"ON", u"OR", u"ORDER",
    u"PRIMARY", u"REFERENCES", u"RETURNING", u"SELECT", u"SET", u"TABLE", u"THEN", u"TO",
    u"TRANSACTION", u"UNION", u"UNIQUE", u"UPDATE", u"USING", u"VALUES", u"WHEN", u"WHERE",
};

template <std::size_t N>
QStringList ToList(const char16_t* const (&words)[N])
{
    QStringList list;
    list.reserve(qsizetype(N));
    for (const char16_t* w : words)
        list.append(QString::fromUtf16(w));
    return list;
}

} // namespace

// A false answer is final; a true one only means the word may be listed. Each folded ASCII
// character has one bit: "A" is 65, so element 1, bit 1. Characters from 128 up share the Wide
// flag.
bool TSQLWordList::TShape::Admits(QStringView word) const
{
    if (word.size() < MinLength || word.size() > MaxLength)
        return false;
    for (const QChar ch : word) {
        const char16_t c = FoldAscii(ch.unicode());
        if (c >= 128) {
            if (!Wide)
                return false;
        } else if (!(Chars[c / 64] & (quint64(1) << (c % 64)))) {
            return false;
        }
    }
    return true;
}

// The result lies in 0 to 128: 0 for an empty word, 83 for "select", 128 for a first character
// outside ASCII. Callers also use Start one place higher, so that array needs 130 entries.
int TSQLWordList::TShape::Key(QStringView word)
{
    return word.isEmpty() ? 0 : std::min(int(FoldAscii(word[0].unicode())), 128);
}

bool TSQLWordList::Contains(QStringView word) const
{
    // Held for the whole search, as the offsets in FShape fit only the FWords they were built
    // from.
    std::shared_lock lock(FLock);
    if (!FShape.Admits(word))
        return false;
    const int key = TShape::Key(word);
    const auto end = FWords.cbegin() + FShape.Start[key + 1];
    const auto it = std::lower_bound(FWords.cbegin() + FShape.Start[key], end, word,
        [](const QString& item, QStringView w) { return CompareFolded(item, w) < 0; });
    return it != end && CompareFolded(*it, word) == 0;
}

int TSQLWordList::Count() const
{
    std::shared_lock lock(FLock);
    return int(FWords.size());
}

QStringList TSQLWordList::Words() const
{
    std::shared_lock lock(FLock);
    return FWords;
}

void TSQLWordList::Assign(const QStringList& words)
{
    // Sorted outside the lock so that readers wait only for the swap.
    QStringList sorted = words;
    // Only neighbours are compared when duplicates are dropped, so equal words must be sorted
    // together first. The stable sort keeps the spelling given first: of "Select" and "SELECT", in
    // that order, "Select" stays.
    std::stable_sort(sorted.begin(), sorted.end(), LessFolded);
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return CompareFolded(a, b) == 0; }),
        sorted.end());
    TShape shape;
    if (!sorted.isEmpty())
        shape.MinLength = sorted.first().size();
    for (const QString& w : std::as_const(sorted)) {
        shape.MinLength = std::min(shape.MinLength, w.size());
        shape.MaxLength = std::max(shape.MaxLength, w.size());
        for (const QChar ch : w) {
            const char16_t c = FoldAscii(ch.unicode());
            if (c >= 128)
                shape.Wide = true;
            else
                shape.Chars[c / 64] |= quint64(1) << (c % 64);
        }
        // The folded order sorts by the first folded code unit first, so
        // the words of one key lie together.
        ++shape.Start[TShape::Key(w) + 1];
    }
    // Turns counts into offsets. For ADD, ALL and BY the counts are 2 at index 66 and 1 at 67; the
    // sums make Start[65] 0, Start[66] 2 and Start[67] 3, so the B words lie from 2 up to, not
    // including, 3.
    for (int k = 1; k < 130; ++k)
        shape.Start[k] += shape.Start[k - 1];
    std::unique_lock lock(FLock);
    // After the swap, sorted holds the old words; it was declared before the lock, so it is
    // destroyed after the lock is released.
    FWords.swap(sorted);
    FShape = shape;
}

const QStringList& DefaultSQLKeywords()
{
    // Never deleted, so the list stays usable while other static objects are destroyed at exit.
    static const QStringList* list = new QStringList(ToList(kDefaultKeywords));
    return *list;
}

TSQLWordList& SQLKeywords()
{
    // Filled inside the initializer, so no thread can get the list before it has its first words.
    static TSQLWordList* list = [] {
        auto* l = new TSQLWordList;
        l->Assign(DefaultSQLKeywords());
        return l;
    }();
    return *list;
}

const TSQLWordList& SQLReservedWords()
{
    static const TSQLWordList* list = [] {
        auto* l = new TSQLWordList;
        l->Assign(ToList(kReservedWords));
        return l;
    }();
    return *list;
}

namespace {

// The reserved words by length and folded first letter, for the parser's
// question about every name it reads: the list never changes, so the
// question needs neither the list's lock nor its search.
class TReservedWordTable
{
public:
    TReservedWordTable()
    {
        for (const char16_t* w : kReservedWords) {
            const QStringView word(w);
            const int slot = Slot(word);
            if (slot < 0) {
                FAllSlotted = false;   // a word the slots cannot hold: the list answers
                continue;
            }
            FSlots[slot].append(word);
        }
    }
    bool Contains(QStringView word) const
    {
        if (!FAllSlotted)
            return SQLReservedWords().Contains(word);
        const int slot = Slot(word);
        if (slot < 0)
            return false;
        for (const QStringView candidate : FSlots[slot])
            if (CompareFolded(candidate, word) == 0)
                return true;
        return false;
    }

private:
    static constexpr int kMaxLength = 20;
    static int Slot(QStringView word)
    {
        // Slots run by length, then letter: "select" has length 6 and S is 18 counted from A as 0,
        // giving 5 * 26 + 18 = 148. An empty word, one over 20 characters or one not starting with
        // an ASCII letter has no slot.
        const qsizetype n = word.size();
        if (n < 1 || n > kMaxLength)
            return -1;
        const char16_t first = FoldAscii(word[0].unicode());
        if (first < u'A' || first > u'Z')
            return -1;
        return int(n - 1) * 26 + (first - u'A');
    }
    QList<QStringView> FSlots[kMaxLength * 26];
    bool FAllSlotted = true;
};

} // namespace

bool IsReservedSQLWord(QStringView word)
{
    static const TReservedWordTable table;
    return table.Contains(word);
}

void LoadDefaultKeywords()
{
    SQLKeywords().Assign(DefaultSQLKeywords());
}

// Changes the keyword list alone; IsReservedSQLWord keeps answering from its fixed table.
void ReplaceSQLKeywords(const QStringList& names)
{
    SQLKeywords().Assign(names);
}
