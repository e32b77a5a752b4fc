// The data search over real database files: where a search starts and
// resumes, the field tests, the remembered place and its binding to the
// dataset's closing, and the dialog's presets through the dialog hook.
#include "Zel.DataSearch.h"

#include "Zel.Data.BufferedData.h"

#include "Zel.DataSet.Data.h"
#include "Zel.SQLite3.CursorPager.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <cmath>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class DataSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ZelTest::CreateTestDatabase(FDriver, FDb, FDir.path() + u"/search.db"_s);
        FDb.Execute(u"create table t(id integer primary key, a text, b text, [my field] text)"_s);
        const char16_t* rows[][3] = {
            {u"apple", u"pear", u"plum"}, {u"melon", u"apple pie", u"kiwi"}, {u"fig", u"lime", u"grape"},
            {u"Apple", u"date", u"x.y"}, {u"lemon", u"fig", u"applesauce"},
        };
        for (const auto& r : rows)
            FDb.Execute(u"insert into t(a, b, [my field]) values (?, ?, ?)"_s,
                        QVariantList {QString::fromUtf16(r[0]), QString::fromUtf16(r[1]), QString::fromUtf16(r[2])});
        OpenQuery(FQuery, u"select * from t order by id"_s);
        FPreviousMessages = SetMessageDlgProc([this](const QString& Msg, TMsgDlgType, TMsgDlgButtons, int,
                                                      std::optional<TMsgDlgBtn>) {
            FMessages << Msg;
            return int(mrOk);
        });
        TDataSearch::SetFocusHook([this](QObject* grid, TField* field) {
            FFocusedGrid = grid;
            FFocused = field;
        });
    }
    void TearDown() override
    {
        SetMessageDlgProc(FPreviousMessages);
        TDataSearch::SetFocusHook(nullptr);
        TDataSearch::SetDialogHook(nullptr);
    }
    void OpenQuery(TDLQuery& query, const QString& sql)
    {
        query.SetDatabase(&FDb);
        query.SetSQLText(sql);
        query.Open();
    }
    int Id() { return FQuery.FieldByName(u"id"_s)->AsInteger(); }
    TField* Field(const QString& name) { return FQuery.FieldByName(name); }
    void GoTo(int id)
    {
        for (FQuery.First(); !FQuery.Eof() && Id() != id; FQuery.Next()) {}
    }
    // From the 41st record, Find next ('n') and Find previous ('p') in turn,
    // each from the field the last match focused; Step runs after each.
    void RunSteps(TDLQuery& query, TDataSearch& search, QStringView steps, const std::function<void()>& Step)
    {
        FMessages.clear();
        query.MoveBy(40);
        TField* focused = nullptr;
        for (const QChar step : steps) {
            FFocused = nullptr;
            step == u'n' ? search.SearchNext(&query, &FGrid, focused) : search.SearchPrev(&query, &FGrid, focused);
            focused = FFocused ? FFocused : focused;
            Step();
        }
    }

    QTemporaryDir FDir;
    TSQLite3Driver FDriver;
    TDLSQLiteDatabase FDb;
    TDLQuery FQuery;
    QObject FGrid;
    TDataSearch FSearch;
    QStringList FMessages;
    QObject* FFocusedGrid = nullptr;
    TField* FFocused = nullptr;
    TMessageDlgProc FPreviousMessages;
};

// Text's units copied to an odd address, as the record store may keep them.
struct TOddCopy
{
    explicit TOddCopy(const QString& text) : Bytes(1 + text.size() * 2, '\0')
    {
        std::memcpy(Bytes.data() + 1, text.utf16(), std::size_t(text.size()) * 2);
    }
    const char* Units() const { return Bytes.constData() + 1; }
    QByteArray Bytes;
};

// The matcher's answer for text, where the text lies on its own and at an odd address.
void ExpectMatch(const TSearchOptions& options, const QString& text, bool expected)
{
    const TDataSearchMatcher matcher(options);
    EXPECT_EQ(matcher.Matches(text), expected);
    EXPECT_EQ(matcher.MatchesUtf16(TOddCopy(text).Units(), text.size()), expected) << "at an odd address";
}

} // namespace

TEST(DataSearchMatcher, TestsTheExpressionThenThePlainText)
{
    const struct { QString text; bool regex, cases, words; QString field; bool match; } cases[] = {
        {u"apple"_s, false, false, false, u"An APPLE a day"_s, true},
        {u"apple"_s, false, true, false, u"An APPLE a day"_s, false},
        {u"app"_s, false, false, true, u"apple"_s, false},              // whole words: no letter beside
        {u"app"_s, false, false, true, u"an app_x"_s, true},            // an underscore is no letter or digit
        {u"app"_s, false, false, true, u"app2"_s, false},
        {u"app"_s, false, false, true, u"apple app"_s, true},           // a later occurrence may be whole
        {u"^A.*e$"_s, true, false, false, u"apple"_s, false},            // the expression is case-sensitive
        {u"^a.*e$"_s, true, false, false, u"apple"_s, true},
        {u"x*"_s, true, false, false, u"apple"_s, false},                // an empty match does not count
        {u"(pie"_s, true, false, false, u"apple (pie"_s, true},          // invalid: the plain test still runs
        {u"(PIE"_s, true, false, false, u"apple (pie"_s, true},          // and honours the case option
        {u"(PIE"_s, true, true, false, u"apple (pie"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.text + u" in "_s + c.field).toStdString());
        TSearchOptions options;
        options.gsSearchText = c.text;
        options.gbSearchRegex = c.regex;
        options.gbSearchCaseSensitive = c.cases;
        options.gbSearchWholeWords = c.words;
        EXPECT_EQ(TDataSearchMatcher(options).Matches(c.field), c.match);
    }
}

// The plain test folds ASCII letter case itself; it must find what the
// library's case folding finds, also where a text holds other characters.
TEST(DataSearchMatcher, ThePlainTestFindsWhatTheLibrarysCaseFoldingFinds)
{
    const QString patterns[] = {u"needle"_s, u"NeEdLe"_s, u"k"_s, u"s"_s, u"kelvin"_s, u"a b"_s, u"[x]"_s,
                                u"stra\u00dfe"_s, u"@"_s, u"e1"_s};
    const QString texts[] = {u"the needle row"_s, u"NEEDLE"_s, u"needl"_s, u"neeneedle"_s, u"xneedley"_s,
                             u"\u212Aelvin"_s, u"\u017F"_s, u"S"_s, u"A B"_s, u"[X]"_s, u"STRASSE stra\u00dfe"_s,
                             u"`"_s, u"e1E1"_s, QString(), u"needle\u00e9"_s, u"\u00e9NEEDLE"_s, u"k\U0001F600K"_s};
    for (const QString& pattern : patterns) {
        for (const QString& text : texts) {
            for (const bool words : {false, true}) {
                SCOPED_TRACE((pattern + u" in "_s + text + (words ? u" (words)"_s : QString())).toStdString());
                bool expected = false;
                for (qsizetype at = text.indexOf(pattern, 0, Qt::CaseInsensitive); at >= 0 && !expected;
                     at = text.indexOf(pattern, at + 1, Qt::CaseInsensitive)) {
                    const bool before = at > 0 && text[at - 1].isLetterOrNumber();
                    const bool after = at + pattern.size() < text.size() && text[at + pattern.size()].isLetterOrNumber();
                    expected = !words || (!before && !after);
                }
                TSearchOptions options;
                options.gsSearchText = pattern;
                options.gbSearchWholeWords = words;
                ExpectMatch(options, text, expected);
            }
        }
    }
}

// Texts without the character an expression must find are not handed to
// the engine; the answer must be the engine's own for every case.
TEST(DataSearchMatcher, AnExpressionAnswersAsTheEngineDoes)
{
    const QString patterns[] = {u"ne+dle\\s"_s, u"n"_s, u"n?x"_s, u"n*"_s, u"n{0}x"_s, u"nx|y"_s, u"n(?=x)"_s,
                                u"(?i)n"_s, u"n\\Kx"_s, u"7$"_s, u"a.c"_s, u"\\x{6e}"_s, u"[n]"_s, u"na(b"_s,
                                u"n(?i)X"_s, u"N"_s};
    const QString texts[] = {u"the needle row"_s, u"NEEDLE "_s, u"x"_s, u"nx"_s, u"y"_s, u"ab7"_s, u"abc"_s,
                             QString(), u"na(b"_s, u"nX"_s, u"N"_s, u"\u00f1"_s};
    for (const QString& pattern : patterns) {
        const QRegularExpression engine(pattern);
        for (const QString& text : texts) {
            SCOPED_TRACE((pattern + u" in "_s + text).toStdString());
            const QRegularExpressionMatch match = engine.match(text);
            const bool expected = (engine.isValid() && match.hasMatch() && match.capturedLength() > 0)
                || text.contains(pattern, Qt::CaseInsensitive);
            TSearchOptions options;
            options.gsSearchText = pattern;
            options.gbSearchRegex = true;
            ExpectMatch(options, text, expected);
        }
    }
}

TEST_F(DataSearchTest, ForwardsStartsAtTheFirstRecordBackwardsAtTheLastAndAMatchFocusesItsField)
{
    FSearch.SearchOptions.gsSearchText = u"apple"_s;
    GoTo(3);
    FSearch.SearchNext(&FQuery, &FGrid, Field(u"a"_s));
    EXPECT_EQ(Id(), 1);
    EXPECT_EQ(FFocused, Field(u"a"_s));
    EXPECT_EQ(FFocusedGrid, &FGrid);
    GoTo(3);
    FSearch.SearchPrev(&FQuery, &FGrid, Field(u"b"_s));
    EXPECT_EQ(Id(), 5);
    EXPECT_EQ(FFocused, Field(u"my field"_s));   // fields taken in reverse order backwards
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_FALSE(FQuery.ControlsDisabled());
}

TEST_F(DataSearchTest, FindNextInTheSameColumnResumesAfterTheCellAndStartsOverElsewhere)
{
    FSearch.SearchOptions.gsSearchText = u"apple"_s;
    FSearch.SearchNext(&FQuery, &FGrid, nullptr);
    ASSERT_EQ(Id(), 1);
    ASSERT_EQ(FFocused, Field(u"a"_s));
    const struct { int id; const char16_t* field; } walk[] = {{2, u"b"}, {4, u"a"}, {5, u"my field"}};
    for (const auto& step : walk) {
        FSearch.SearchNext(&FQuery, &FGrid, FFocused);
        EXPECT_EQ(Id(), step.id);
        EXPECT_EQ(FFocused, Field(QString::fromUtf16(step.field)));
    }
    // no wrap: back to the record that was current, with the message
    FSearch.SearchNext(&FQuery, &FGrid, FFocused);
    EXPECT_EQ(Id(), 5);
    EXPECT_EQ(FMessages, QStringList {u"Text not found"_s});
    // another column (or grid) starts over at the first record
    FSearch.SearchNext(&FQuery, &FGrid, Field(u"b"_s));
    EXPECT_EQ(Id(), 1);
    QObject otherGrid;
    GoTo(2);
    FSearch.SearchNext(&FQuery, &otherGrid, Field(u"a"_s));
    EXPECT_EQ(Id(), 1);
}

TEST_F(DataSearchTest, BackwardsFromTheCursorNeverWraps)
{
    FSearch.SearchOptions.gsSearchText = u"lemon"_s;   // only the last record
    FSearch.SearchNext(&FQuery, &FGrid, nullptr);
    ASSERT_EQ(Id(), 5);
    FSearch.SearchOptions.gsSearchText = u"fig"_s;     // records 3 and 5
    GoTo(4);
    FSearch.SearchPrev(&FQuery, &FGrid, Field(u"b"_s));   // another column: starts at the last record
    EXPECT_EQ(Id(), 5);
    EXPECT_EQ(FFocused, Field(u"b"_s));
    FSearch.SearchPrev(&FQuery, &FGrid, FFocused);
    EXPECT_EQ(Id(), 3);
    EXPECT_EQ(FFocused, Field(u"a"_s));
    FSearch.SearchPrev(&FQuery, &FGrid, FFocused);
    EXPECT_EQ(Id(), 3);
    EXPECT_EQ(FMessages, QStringList {u"Text not found"_s});
}

TEST_F(DataSearchTest, TheFieldListNamesQuotedFieldsAndAnUnknownOneRaises)
{
    FSearch.SearchOptions.gsSearchText = u"apple"_s;
    FSearch.SearchOptions.gsFieldsText = u"[my field]"_s;
    FSearch.SearchNext(&FQuery, &FGrid, nullptr);
    EXPECT_EQ(Id(), 5);
    EXPECT_EQ(FFocused, Field(u"my field"_s));
    FSearch.SearchOptions.gsFieldsText = u"\"b\", nothing"_s;
    GoTo(4);
    const QString message = ZelTest::RaisedMessage([&] { FSearch.SearchNext(&FQuery, &FGrid, nullptr); });
    EXPECT_EQ(message, u"Field 'nothing' not found"_s);
    EXPECT_FALSE(FQuery.ControlsDisabled());
    EXPECT_EQ(Id(), 1);   // where the search left it
}

TEST(DataSearchMatcher, ANumberIsLeftUnreadOnlyWhenItsTextCannotMatch)
{
    const double numbers[] = {0, -1.5, 12.5, 1e200, 1.25e-7, 123456789012345.0, qInf(), -qInf(), 7.0 / 3};
    const QString texts[] = {u"1"_s, u"e"_s, u"E"_s, u"E+2"_s, u"inf"_s, u"INF"_s, u"Inf"_s, u"-1.5"_s, u"a"_s,
                             u"n"_s, u"d"_s, u"x"_s, u"needle"_s, u"1 5"_s, u"\u0130"_s, u"e-07"_s, u"3333"_s};
    const QString expressions[] = {u"n"_s, u"nf"_s, u"na"_s, u"e\\+"_s, u"x"_s, u"1"_s, u"i?nf"_s, u"x|1"_s,
                                   u"(?i)N"_s, u"\\d"_s, u"e-0"_s};
    for (const bool regex : {false, true}) {
        for (const QString& text : regex ? QStringList(std::begin(expressions), std::end(expressions))
                                         : QStringList(std::begin(texts), std::end(texts))) {
            for (const bool cases : {false, true}) {
                TSearchOptions options;
                options.gsSearchText = text;
                options.gbSearchCaseSensitive = cases;
                options.gbSearchRegex = regex;
                const TDataSearchMatcher matcher(options);
                for (const double n : numbers) {
                    const QString shown = QString::number(n, 'g', 15);
                    SCOPED_TRACE((text + u" in "_s + shown + (cases ? u" case-sensitive"_s : QString())
                                  + (regex ? u" expression"_s : QString())).toStdString());
                    if (!matcher.MayMatchNumberText() || (!matcher.MayMatchFiniteNumberText() && std::isfinite(n))) {
                        EXPECT_FALSE(matcher.Matches(shown));
                    }
                }
            }
        }
    }
    const struct { QString text; bool cases, regex, may; } cases[] = {
        {u"needle"_s, false, false, false}, {u"E+20"_s, false, false, true}, {u"E+20"_s, true, false, false},
        {u"needle"_s, false, true, true},   // an expression whose first letter a number may hold ("inf")
        {u"x+"_s, false, true, false},      // one whose first letter no number holds
        {u"x?1"_s, false, true, true},      // one whose first letter is optional
        {u"(needle"_s, false, true, false}, // an invalid one is not: only the plain test runs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TSearchOptions options;
        options.gsSearchText = c.text;
        options.gbSearchCaseSensitive = c.cases;
        options.gbSearchRegex = c.regex;
        EXPECT_EQ(TDataSearchMatcher(options).MayMatchNumberText(), c.may);
    }
}

TEST_F(DataSearchTest, NumberFieldsAreFoundByTheirTextAndTextFieldsBesideThem)
{
    FDb.Execute(u"create table n(id integer primary key, i integer, r real, s text);"
                "insert into n values (1, 10, 0.5, 'x'), (2, -7, 12.5, 'y'), (3, 3, 1e200, 'z'), (4, 4, 9e999, 'w'),"
                " (5, 5, 5, printf('%.*c', 1000000, 'x') || 'needle')"_s);   // a long text is read whole
    TDLQuery numbers;
    OpenQuery(numbers, u"select * from n order by id"_s);
    const struct { QString text; bool cases, regex; int id; QString field; } cases[] = {
        {u"2.5"_s, false, false, 2, u"r"_s}, {u"-7"_s, false, false, 2, u"i"_s}, {u"E+20"_s, false, false, 3, u"r"_s},
        {u"E+20"_s, true, false, 0, QString()}, {u"INF"_s, false, false, 4, u"r"_s}, {u"z"_s, false, false, 3, u"s"_s},
        {u"\\d\\d\\.5$"_s, false, true, 2, u"r"_s}, {u"needle"_s, false, false, 5, u"s"_s},
        {u"nf$"_s, false, true, 4, u"r"_s},   // only a number that is not finite has that text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        FMessages.clear();
        FFocused = nullptr;
        FSearch.SearchOptions.gsSearchText = c.text;
        FSearch.SearchOptions.gbSearchCaseSensitive = c.cases;
        FSearch.SearchOptions.gbSearchRegex = c.regex;
        numbers.First();
        FSearch.SearchNext(&numbers, &FGrid, nullptr);
        if (c.id == 0) {
            EXPECT_EQ(FMessages, QStringList {u"Text not found"_s});
        } else {
            EXPECT_EQ(numbers.FieldByName(u"id"_s)->AsInteger(), c.id);
            ASSERT_TRUE(FFocused);
            EXPECT_EQ(FFocused->FieldName(), c.field);
        }
    }
}

// A text's stored bytes may start at any address; the expression engine
// reads them as whole UTF-16 units only where they start on one.
TEST_F(DataSearchTest, AnExpressionFindsTheTextOfEveryRecordWhereverItsBytesLie)
{
    FDb.Execute(u"create table m(id integer primary key, a text);"
                "with recursive k(i) as (select 1 union all select i + 1 from k where i < 24) "
                "insert into m select i, substr('xxxxxxxx', 1, i % 7) || ' row' || i || ' needle ' from k"_s);
    TDLQuery memos;
    OpenQuery(memos, u"select * from m order by id"_s);
    FSearch.SearchOptions.gbSearchRegex = true;
    for (int row = 1; row <= 24; ++row) {
        SCOPED_TRACE(row);
        FSearch.SearchOptions.gsSearchText = u"row%1 ne+dle\\s"_s.arg(row);
        memos.First();
        FSearch.SearchNext(&memos, &FGrid, nullptr);
        EXPECT_EQ(memos.FieldByName(u"id"_s)->AsInteger(), row);
    }
    EXPECT_TRUE(FMessages.isEmpty());
}

// Without anything that watches the cursor the search reads records where
// the store keeps them and moves the cursor once; a scroll handler makes it
// walk record by record, unless the handler cares only where the cursor
// comes to rest (as the main window's does). All must end alike: the same
// record, field, message and cursor state, and a held-back value still held
// back; a handler that waits for the rest sees each place the cursor stops.
TEST_F(DataSearchTest, ASearchEndsAlikeWhetherItWalksTheCursorOrReadsTheStore)
{
    FDb.Execute(u"create table p(id integer primary key, a text, b text, n real);"
                "with recursive k(i) as (select 1 union all select i + 1 from k where i < 1300) "
                "insert into p select i, case when i = 700 then printf('%.*c', 300000, 'x') || ' needle' "
                "else 'row ' || i end, 'other ' || (i % 97), i / 8.0 from k"_s);
    const struct { QString text; bool regex; QString steps; } cases[] = {
        {u"needle"_s, false, u"nn"_s},        // found in a held-back value, then not again
        {u"row 12"_s, false, u"nnnpp"_s},     // resumes after the match in its field, both ways
        {u"other 5\\b"_s, true, u"nppn"_s},  // an expression over two fields
        {u"162.5"_s, false, u"npn"_s},        // a number's text
        {u"absent"_s, false, u"np"_s},        // misses go back to where the cursor was
        {u"row 1$"_s, true, u"pn"_s},
    };
    enum TWatch { wNone, wEveryRecord, wWhenSettled };
    struct TEnd { int id; QString field; qsizetype messages; bool eof, bof, heldBack; };
    const auto run = [&](const auto& c, TWatch watch) {
        std::vector<TEnd> ends;
        TDLQuery q;
        OpenQuery(q, u"select * from p order by id"_s);
        int scrolls = 0;
        int seenId = 0;
        if (watch != wNone) {
            q.AfterScroll = [&](TDataSet* d) {
                ++scrolls;
                seenId = d->FieldByName(u"id"_s)->AsInteger();
            };
            q.AfterScrollWhenSettled = watch == wWhenSettled;
        }
        TDataSearch search;
        search.SearchOptions.gsSearchText = c.text;
        search.SearchOptions.gbSearchRegex = c.regex;
        int scrollsBefore = 0;
        RunSteps(q, search, c.steps, [&] {
            const TDLRecData* stored = q.RowRecData(699);
            const int id = q.FieldByName(u"id"_s)->AsInteger();
            ends.push_back({id, FFocused ? FFocused->FieldName() : QString(), FMessages.size(), q.Eof(), q.Bof(),
                            stored && !stored->GetFullData(q.FieldByName(u"a"_s))});
            // the handler saw where the cursor came to rest
            if (watch == wWhenSettled && scrolls > scrollsBefore)
                EXPECT_EQ(seenId, id);
            scrollsBefore = scrolls;
        });
        return std::pair(ends, scrolls);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto [walked, walkedScrolls] = run(c, wEveryRecord);
        EXPECT_GT(walkedScrolls, 100);
        for (const TWatch watch : {wNone, wWhenSettled}) {
            SCOPED_TRACE(watch);
            const auto [ends, scrolls] = run(c, watch);
            // read in place: the cursor visits only the record holding part
            // of a value, the match and the way back after a miss
            if (watch == wWhenSettled)
                EXPECT_LT(scrolls, walkedScrolls / 10);
            ASSERT_EQ(ends.size(), walked.size());
            for (std::size_t i = 0; i < walked.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(ends[i].id, walked[i].id);
                EXPECT_EQ(ends[i].field, walked[i].field);
                EXPECT_EQ(ends[i].messages, walked[i].messages);
                EXPECT_EQ(ends[i].eof, walked[i].eof);
                EXPECT_EQ(ends[i].bof, walked[i].bof);
                EXPECT_EQ(ends[i].heldBack, walked[i].heldBack);
            }
        }
    }
}

// A watched search walks the cursor record by record through windows of
// records; the store recycles the records of the windows left behind only
// while the search runs, and a walk that already recycled keeps doing so.
TEST_F(DataSearchTest, AWatchedSearchRecyclesLeftWindowsOnlyWhileItRuns)
{
    FDb.Execute(u"create table w(id integer primary key, a text);"
                "with recursive k(i) as (select 1 union all select i + 1 from k where i < 3000) "
                "insert into w select i, case when i = 2990 then 'the needle' else 'row ' || i end from k"_s);
    for (const bool recycling : {false, true}) {
        SCOPED_TRACE(recycling);
        TDLQuery q;
        OpenQuery(q, u"select * from w"_s);
        auto* store = dynamic_cast<TDLBufferedData*>(q.Recs());
        ASSERT_NE(store, nullptr);
        ASSERT_LT(store->Limit(), 3000);
        store->SetRecycleRecords(recycling);
        int scrolls = 0;
        int recycledScrolls = 0;
        q.AfterScroll = [&](TDataSet*) {
            ++scrolls;
            recycledScrolls += store->RecycleRecords() ? 1 : 0;
        };
        TDataSearch search;
        search.SearchOptions.gsSearchText = u"needle"_s;
        search.SearchNext(&q, nullptr, nullptr);
        EXPECT_EQ(q.FieldByName(u"id"_s)->AsInteger(), 2990);
        EXPECT_EQ(q.FieldByName(u"a"_s)->AsString(), u"the needle"_s);
        // every step of the search's walk; the move to the first record precedes it
        EXPECT_GE(recycledScrolls, 2989);
        EXPECT_LE(scrolls - recycledScrolls, 1);
        EXPECT_EQ(store->RecycleRecords(), recycling);
        // the windows read afterwards hold their own rows
        q.First();
        EXPECT_EQ(q.FieldByName(u"a"_s)->AsString(), u"row 1"_s);
        q.SetRecNo(1500);
        EXPECT_EQ(q.FieldByName(u"a"_s)->AsString(), u"row 1500"_s);
    }
}

// Over a keyset-paged query the search tests rows straight from the
// pager's statement and stores only the window of a row it cannot rule
// out. It must end as the walk of stored records does (a query paged by
// stepping) and as the walk of the cursor (a scroll handler watching):
// the same record, field, message and cursor state, and, beside the walk
// over the same pager, the same rows and end learnt. The rows hold what
// the statement's values and the stored texts could disagree on: NULLs,
// numbers in text and untyped columns, texts in a real column, infinite
// reals, a blob, non-ASCII and long texts.
TEST_F(DataSearchTest, ASearchEndsAlikeWhetherItScansTheStatementOrReadsStoredRecords)
{
    // Windows of 512 rows; each tricky value lies in a window of its own
    // search's, so that only the scan can rule it in or out.
    FDb.Execute(u"create table s(id integer primary key, a text, b text, v varchar(20), n real, x);"
                "with recursive k(i) as (select 1 union all select i + 1 from k where i < 3000) "
                "insert into s select i,"
                " case i when 100 then null when 700 then 'Straße ÄPFEL' when 900 then printf('%.*c', 300, 'y') || ' needle'"
                "  when 1100 then 'the needle row' when 1200 then x'6e6565646c65' when 1300 then 12345"
                "  when 2950 then 'NEEDLEs' else 'row ' || i end,"
                " 'other ' || (i % 97),"
                " case i when 2250 then 'v needle' when 2600 then 'plain v' end,"
                " case i when 1600 then 9e999 when 1601 then -9e999 when 1602 then null when 1603 then 'abc'"
                "  when 1604 then 7 else i / 8.0 end,"
                " case when i = 1800 then 77777 when i = 1900 then 1234.0625 when i = 2100 then cast(x'62006c006f0062007400650078007400' as blob)"
                "  when i % 5 = 2 then null else 'x' || i end"
                " from k"_s);
    const struct { QString text, fields; bool regex, cases, words; QString steps; } cases[] = {
        {u"needle"_s, {}, false, false, false, u"nnnnnnpppp"_s},
        {u"needle"_s, {}, false, false, false, u"nnpnnn"_s},   // back while the count is not known yet
        {u"NEEDLE"_s, {}, false, true, false, u"npp"_s},
        {u"needle"_s, {}, false, false, true, u"nnnpp"_s},
        {u"äpfel"_s, {}, false, false, false, u"npn"_s},   // letter case folded beyond ASCII
        {u"inf"_s, {}, false, false, false, u"nnnpp"_s},   // only a number that is not finite
        {u"a"_s, u"n"_s, false, false, false, u"np"_s},    // the same, beside a text in a real column
        {u"n"_s, {}, false, false, false, u"nnpp"_s},
        {u"12"_s, {}, false, false, false, u"nnnpp"_s},    // numbers read as their texts
        {u"64.125"_s, {}, false, false, false, u"np"_s},
        {u"323.75"_s, {}, false, false, false, u"nnp"_s},
        {u"77777"_s, u"x"_s, false, false, false, u"nnp"_s},        // a whole number in an untyped column
        {u"4.0625"_s, u"x"_s, false, false, false, u"np"_s},        // a real there
        {u"blobtext"_s, u"a, x"_s, false, false, false, u"np"_s},   // a blob's bytes as UTF-16
        {u"^row 1[0-9]{2}$"_s, {}, true, false, false, u"nnpp"_s},
        {u"ne+dle\\b"_s, {}, true, false, false, u"nnnpp"_s},
        {u"("_s, {}, true, false, false, u"np"_s},         // no expression: only the plain test
        {u"absent"_s, {}, false, false, false, u"np"_s},
    };
    struct TEnd { int id; QString field; qsizetype messages; bool eof, bof; int recNo, lastRecNo; bool eofReached; };
    enum TRoute { rScan, rStored, rWalk };
    int windows[3] = {};
    const auto run = [&](const auto& c, TRoute route) {
        std::vector<TEnd> ends;
        TDLQuery q;
        q.SetKeysetPaging(route != rStored);
        OpenQuery(q, u"select * from s"_s);
        int scrolls = 0;
        if (route == rWalk)
            q.AfterScroll = [&scrolls](TDataSet*) { ++scrolls; };
        TDataSearch search;
        search.SearchOptions.gsSearchText = c.text;
        search.SearchOptions.gbSearchRegex = c.regex;
        search.SearchOptions.gbSearchCaseSensitive = c.cases;
        search.SearchOptions.gbSearchWholeWords = c.words;
        search.SearchOptions.gsFieldsText = c.fields;
        RunSteps(q, search, c.steps, [&] {
            ends.push_back({q.FieldByName(u"id"_s)->AsInteger(), FFocused ? FFocused->FieldName() : QString(),
                            FMessages.size(), q.Eof(), q.Bof(), q.RecNo(), q.LastRecNo(), q.EofReached()});
        });
        windows[route] += q.Pager()->Stats().Windows;
        EXPECT_EQ(scrolls > 0, route == rWalk);
        return ends;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " in " + c.fields.toStdString() + (c.regex ? " (expression)" : "")
                     + (c.words ? " (words)" : ""));
        const std::vector<TEnd> scanned = run(c, rScan);
        const std::vector<TEnd> stored = run(c, rStored);
        const std::vector<TEnd> walked = run(c, rWalk);
        ASSERT_EQ(scanned.size(), walked.size());
        ASSERT_EQ(stored.size(), walked.size());
        for (std::size_t i = 0; i < walked.size(); ++i) {
            SCOPED_TRACE(i);
            for (const TEnd* other : {&scanned[i], &stored[i]}) {
                EXPECT_EQ(other->id, walked[i].id);
                EXPECT_EQ(other->field, walked[i].field);
                EXPECT_EQ(other->messages, walked[i].messages);
                EXPECT_EQ(other->eof, walked[i].eof);
                EXPECT_EQ(other->bof, walked[i].bof);
                EXPECT_EQ(other->recNo, walked[i].recNo);
            }
            EXPECT_EQ(scanned[i].lastRecNo, walked[i].lastRecNo);
            EXPECT_EQ(scanned[i].eofReached, walked[i].eofReached);
        }
    }
    // the scan read the windows of its matches twice: once scanned, once stored
    EXPECT_GT(windows[rScan], windows[rWalk]);
}

TEST_F(DataSearchTest, AnEmptyFieldListSearchesTheVisibleFieldsOnly)
{
    FQuery.Close();
    FQuery.Open();
    Field(u"b"_s)->SetVisible(false);
    FSearch.SearchOptions.gsSearchText = u"pie"_s;   // only in b
    FSearch.SearchNext(&FQuery, &FGrid, nullptr);
    EXPECT_EQ(FMessages, QStringList {u"Text not found"_s});
    QStringList names, displayNames;
    SearchableFields(&FQuery, names, displayNames);
    EXPECT_EQ(names, (QStringList {u"id"_s, u"a"_s, u"my field"_s}));
}

TEST_F(DataSearchTest, ClosingTheLastSearchedDataSetForgetsThePlace)
{
    FSearch.SearchOptions.gsSearchText = u"apple"_s;
    TDLQuery other;
    other.SetDatabase(&FDb);
    other.SetSQLText(u"select a from t"_s);
    other.Open();
    FSearch.SearchNext(&other, &FGrid, nullptr);
    FSearch.SearchNext(&FQuery, &FGrid, nullptr);
    ASSERT_TRUE(ActionBinding().Has(&other, u"BeforeClose"_s, &FSearch, u"DataSetBeforeClose"_s));
    ASSERT_TRUE(ActionBinding().Has(&FQuery, u"BeforeClose"_s, &FSearch, u"DataSetBeforeClose"_s));
    // another searched dataset closing unbinds itself only
    other.Close();
    EXPECT_FALSE(ActionBinding().Has(&other, u"BeforeClose"_s, &FSearch, u"DataSetBeforeClose"_s));
    EXPECT_EQ(FSearch.LastDataSet(), &FQuery);
    EXPECT_EQ(FSearch.LastField(), Field(u"a"_s));
    FQuery.Close();
    EXPECT_EQ(FSearch.LastDataSet(), nullptr);
    EXPECT_EQ(FSearch.LastGrid(), nullptr);
    EXPECT_EQ(FSearch.LastField(), nullptr);
    EXPECT_FALSE(ActionBinding().Has(&FQuery, u"BeforeClose"_s, &FSearch, u"DataSetBeforeClose"_s));
}

TEST_F(DataSearchTest, NoBindingOutlivesTheSearchObject)
{
    {
        TDataSearch search;
        search.SearchOptions.gsSearchText = u"apple"_s;
        search.SearchNext(&FQuery, &FGrid, nullptr);
        ASSERT_TRUE(ActionBinding().Has(&FQuery, u"BeforeClose"_s, &search, u"DataSetBeforeClose"_s));
    }
    EXPECT_FALSE(bool(FQuery.BeforeClose));
    FQuery.Close();   // calls nothing that is gone
    EXPECT_FALSE(FQuery.Active());
}

TEST_F(DataSearchTest, TheDialogIsPresetFromThePlaceAndOnlyOkCopiesTheOptionsBack)
{
    TDataSearchDialogData seen;
    bool answer = false;
    TDataSearch::SetDialogHook([&](TDataSearchDialogData& data) {
        seen = data;
        data.Options.gsSearchText = u"grape"_s;
        data.Options.gsFieldsText = u"[my field]"_s;
        data.Options.gbSearchFromCursor = true;
        return answer;
    });
    FSearch.SearchOptions.gsSearchText = u"apple"_s;
    FSearch.SearchOptions.gsFieldsText = u"a, [my field]"_s;
    FSearch.SearchNext(&FQuery, &FGrid, nullptr);
    FSearch.ShowSearchDialog(&FQuery, &FGrid, Field(u"a"_s));
    EXPECT_TRUE(seen.FromCursor);
    EXPECT_EQ(seen.SelectedFields, (QStringList {u"a"_s, u"my field"_s}));
    EXPECT_EQ(seen.AvailableFields, (QStringList {u"id"_s, u"a"_s, u"b"_s, u"my field"_s}));
    EXPECT_EQ(FSearch.SearchOptions.gsSearchText, u"apple"_s);   // cancelled
    EXPECT_EQ(Id(), 1);
    FSearch.ShowSearchDialog(&FQuery, &FGrid, Field(u"b"_s));
    EXPECT_FALSE(seen.FromCursor);
    answer = true;
    FSearch.ShowSearchDialog(&FQuery, &FGrid, Field(u"a"_s));
    EXPECT_EQ(FSearch.SearchOptions.gsSearchText, u"grape"_s);
    EXPECT_EQ(Id(), 3);   // from the cursor at record 1
    EXPECT_EQ(FFocused, Field(u"my field"_s));
}
