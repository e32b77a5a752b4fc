/*
 * Checks the two word lists behind keyword lookups: a replaceable keyword list and a fixed list of
 * reserved words. Lookups ignore the case of A to Z only, and the separate reserved-word function
 * must agree with the reserved list. The tests swap the keyword list, put the built-in one back,
 * and read it from a second thread during swaps. Two of them compare fast lookups with a slower or
 * independent answer over many near-miss words.
 */
#include "Zel.SQLite3.Keywords.h"

#include "Zel.Test.Support.h"

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The keyword list is process-wide: every test leaves the built-in list behind.
class SQLKeywordsTest : public ::testing::Test
{
protected:
    // Runs after a failed assertion too, so a replaced list does not leak into the next test.
    void TearDown() override { LoadDefaultKeywords(); }
};

} // namespace

TEST_F(SQLKeywordsTest, BuiltInListsHold147KeywordsAnd58ReservedWords)
{
    EXPECT_EQ(SQLKeywords().Count(), 147);
    EXPECT_EQ(DefaultSQLKeywords().size(), 147);
    EXPECT_EQ(SQLKeywords().Words(), DefaultSQLKeywords());   // already in sorted order
    EXPECT_EQ(SQLKeywords().Words().first(), u"ABORT"_s);
    EXPECT_EQ(SQLKeywords().Words().last(), u"WITHOUT"_s);

    const QStringList reserved = SQLReservedWords().Words();
    EXPECT_EQ(reserved.size(), 58);
    // Every reserved word must also be a keyword; the reverse does not hold, as TEMP shows in the
    // next test.
    for (const QString& word : reserved) {
        SCOPED_TRACE(word.toStdString());
        EXPECT_TRUE(SQLKeywords().Contains(word));
    }
}

TEST_F(SQLKeywordsTest, LooksWordsUpWithoutRegardToLetterCase)
{
    // Besides plain hits, the rows hold near misses: SELEC and SELECTS are one letter off, and AA
    // and ZZ sort before the first and after the last keyword.
    const struct {
        QString word;
        bool keyword, reserved;
    } cases[] = {
        {u"select"_s, true, true},
        {u"SELECT"_s, true, true},
        {u"SeLeCt"_s, true, true},
        {u"rowid"_s, false, false},
        {u"TEMP"_s, true, false},
        {u"temporary"_s, true, false},
        {u"JOIN"_s, true, true},
        {u"nothing"_s, true, true},
        {u"Returning"_s, true, true},
        {u"current_timestamp"_s, true, false},
        {u"ABORT"_s, true, false},    // first of the list
        {u"without"_s, true, false},  // last of the list
        {u"AA"_s, false, false},
        {u"ZZ"_s, false, false},
        {u"SELECTS"_s, false, false},
        {u"SELEC"_s, false, false},
        {u""_s, false, false},
        {u"s\u00E9lect"_s, false, false},
        {u"\u0131n"_s, false, false},   // dotless i: only A to Z fold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word.toStdString());
        EXPECT_EQ(SQLKeywords().Contains(c.word), c.keyword);
        EXPECT_EQ(SQLReservedWords().Contains(c.word), c.reserved);
        EXPECT_EQ(IsReservedSQLWord(c.word), c.reserved);
    }
}

// The parser's lock-free question answers as the list does: for every
// keyword, in three letter cases, one letter short or long, a letter
// changed, with a digit, an underscore or a non-ASCII letter, and for the
// names a schema holds.
TEST_F(SQLKeywordsTest, TheReservedWordQuestionAnswersAsTheList)
{
    QStringList words = DefaultSQLKeywords();
    // The one-character words turn into empty text when a letter is cut off below, so the empty
    // case is covered as well.
    words << u"t_00001"_s << u"id"_s << u"name"_s << u"price"_s << u"parent"_s << u"new"_s << u"old"_s << u"_"_s
          << u"a"_s << u"Z"_s << u"1"_s << u"É"_s << QString(40, u'A');
    for (const QString& word : std::as_const(words)) {
        const QString lower = word.toLower();
        QString mixed = lower;
        // Raises every second letter, starting with the first: "select" becomes "SeLeCt".
        for (qsizetype i = 0; i < mixed.size(); i += 2)
            mixed[i] = mixed[i].toUpper();
        QString changed = word;
        // The new last letter always differs from the old one: SELECT becomes SELECX, but INDEX
        // becomes INDEY. No word here is empty, so the index is valid.
        changed[changed.size() - 1] = changed.back() == u'X' ? u'Y' : u'X';
        for (const QString& variant : {word, lower, mixed, word.chopped(1), word + u"S"_s, u"S"_s + word, changed,
                                       word + u"1"_s, word + u"_"_s, u"é"_s + word, word.mid(1)}) {
            SCOPED_TRACE(variant.toStdString());
            EXPECT_EQ(IsReservedSQLWord(variant), SQLReservedWords().Contains(variant));
        }
    }
    // the 58 words are found in their own and in lower case
    for (const QString& word : SQLReservedWords().Words()) {
        SCOPED_TRACE(word.toStdString());
        // The loop above only compares two answers and would pass if both said no; here the answer
        // has to be yes.
        EXPECT_TRUE(IsReservedSQLWord(word));
        EXPECT_TRUE(IsReservedSQLWord(word.toLower()));
    }
}

TEST_F(SQLKeywordsTest, LibraryListReplacesTheBuiltInOneUntilReleased)
{
    // Five words go in and four come out: "select" repeats "SELECT" and the first spelling stays.
    // The result is sorted without regard to case, yet each word keeps the case it was given in.
    ReplaceSQLKeywords({u"SELECT"_s, u"ROWID"_s, u"from"_s, u"select"_s, u"Abc"_s});
    EXPECT_EQ(SQLKeywords().Words(), (QStringList{u"Abc"_s, u"from"_s, u"ROWID"_s, u"SELECT"_s}));
    EXPECT_TRUE(SQLKeywords().Contains(u"rowid"));
    EXPECT_TRUE(SQLKeywords().Contains(u"FROM"));
    EXPECT_FALSE(SQLKeywords().Contains(u"WHERE"));
    // the reserved words never change
    EXPECT_EQ(SQLReservedWords().Count(), 58);
    EXPECT_TRUE(SQLReservedWords().Contains(u"WHERE"));

    LoadDefaultKeywords();
    EXPECT_EQ(SQLKeywords().Count(), 147);
    EXPECT_FALSE(SQLKeywords().Contains(u"rowid"));
    EXPECT_TRUE(SQLKeywords().Contains(u"WHERE"));
}

TEST_F(SQLKeywordsTest, ReadersNeverSeeAHalfRefilledList)
{
    QStringList small;
    for (int i = 0; i < 10; ++i)
        small.append(u"WORD%1"_s.arg(i));
    // SELECT is in both lists, so the reader must find it at any moment. This list has 11 words,
    // the built-in one 147; any other size would be a half-filled list.
    small.append(u"SELECT"_s);

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!done.load()) {
            if (!SQLKeywords().Contains(u"select"))
                ++wrong;
            // The size is read once into n: two separate reads could straddle a swap and count a
            // sound list as wrong.
            const int n = SQLKeywords().Words().size();
            if (n != 147 && n != small.size())
                ++wrong;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        if (i % 2)
            LoadDefaultKeywords();
        else
            ReplaceSQLKeywords(small);
    }
    // The flag must be set before join, or the reader would loop forever. After join, wrong no
    // longer changes.
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The lookup narrows its search by the words' lengths, characters and first
// letter; it must answer as comparing with every word of the list does.
TEST_F(SQLKeywordsTest, LookupAnswersAsAComparisonWithEveryWord)
{
    // A deliberately simple reference that subtracts 32 from a to z and leaves the rest alone, so
    // accented letters and the dotless i match only themselves.
    const auto fold = [](QStringView w) {
        QString r = w.toString();
        for (QChar& c : r)
            if (c >= u'a' && c <= u'z')
                c = QChar(char16_t(c.unicode() - 32));
        return r;
    };
    // The second list contains the empty word, so looking up empty text must succeed there. The
    // last list is empty and must answer no to each probe.
    const QStringList lists[] = {
        {u"SELECT"_s, u"ROWID"_s, u"from"_s, u"Abc"_s},
        {u""_s, u"A"_s, u"a_b"_s, u"x1"_s, u"\u00E9t\u00E9"_s, u"\u0131n"_s, u"zz"_s, u"ZZZ"_s, u"{}"_s, u"_"_s},
        {u"CURRENT_TIMESTAMP"_s, u"IF"_s, u"IN"_s, u"INDEX"_s, u"INDEXED"_s, u"IS"_s, u"\u00C0"_s},
        {u"only"_s},
        {},
    };
    for (const QStringList& list : lists) {
        ReplaceSQLKeywords(list);
        // Includes "@" and "`", the characters just before A and a, to test the edges of the
        // letter ranges.
        QStringList probes = {u""_s, u"a"_s, u"B"_s, u"_"_s, u"\u00E9"_s, u"\u00C9T\u00C9"_s, u"IN_"_s, u"i"_s,
                              u"@"_s, u"`"_s, u"\u007F"_s, u"\u0080"_s, u"\uFFFF"_s, u"zzzz"_s, u"select "_s};
        for (const QString& w : list) {
            probes << w << w.toLower() << w.toUpper() << w.left(w.size() - 1) << w + u"S"_s << w.mid(1)
                   << u"S"_s + w << w + u"\u00E9"_s;
        }
        for (const QString& probe : std::as_const(probes)) {
            SCOPED_TRACE((list.join(u',') + u" / "_s + probe).toStdString());
            // The full scan is the expected answer; it stays false when the list has no words.
            bool expected = false;
            for (const QString& w : list)
                expected = expected || fold(w) == fold(probe);
            EXPECT_EQ(SQLKeywords().Contains(probe), expected);
        }
    }
}
