// The SQL tab's runner on a real file: items, extended commands, prompts,
// statuses, errors and the caption.
#include "Korvane.SQLViewModel.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.Folders.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.TinyParser.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.LockHolder.h"
#include "Zel.Test.FragmentTexts.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class SQLViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FFile.Open();
        FDb.Execute(u"create table t (id integer primary key, v)"_s);
        FDb.Execute(u"insert into t (v) values ('a'), ('b'), ('c')"_s);
        // The metadata is bound to the database after the table exists; Run hands it to the view
        // model.
        FMetadata.SetDatabase(&FDb);
        FVM = std::make_unique<TKorvaneSQLViewModel>();
        FVM->OnQueryStarted = [this](QObject*) { FEvents.append(u"started"_s); };
        FVM->OnQueryStopped = [this](QObject*) { FEvents.append(u"stopped"_s); };
        FVM->OnSQLErrorPosition = [this](QObject*, const QString&, int position, int length) {
            FErrorPosition = {position, length};
        };
        // The dialog functions are shared by the whole process, so they are kept here and put back
        // in TearDown. A test may therefore replace any of them without cleaning up itself.
        FSaved = SQLTabDialogs();
        SQLTabDialogs().MessageDlg = [this](const QString& text, bool) {
            FMessages.append(text);
            return sdrOK;
        };
        // Records caption, prompt and proposed value as one text, then answers from FAnswers in
        // order. An empty list or the answer "<cancel>" counts as Cancel, so a prompt that a test
        // did not expect stops the run instead of blocking it.
        SQLTabDialogs().InputQuery = [this](const QString& caption, const QString& prompt, QString& value) {
            FPrompts.append(caption + u'|' + prompt + u'|' + value);
            if (FAnswers.isEmpty())
                return false;
            value = FAnswers.takeFirst();
            return value != u"<cancel>"_s;
        };
    }
    void TearDown() override { SQLTabDialogs() = FSaved; }

    void Run(const QString& text)
    {
        // The text is set as the selection, which is what ExecuteSQL runs here.
        FVM->SetMetadata(&FMetadata);
        FVM->SetSelectedSQL(text);
        FVM->ExecuteSQL();
    }
    QVariant ResultValue(int field = 0)
    {
        TDLQuery* ds = FVM->DataSet();
        // A closed result gives the text "<closed>", so tests can compare it like any other value
        // and tell it from a NULL.
        return ds->Active() ? ds->GetActualValue(ds->Fields()[field]) : QVariant(u"<closed>"_s);
    }
    int Count(const QString& sql) { return FDb.QueryFirstValue(sql).toInt(); }

    ZelTest::TTestDatabase FFile;
    // Bound to members of FFile, which therefore has to be declared first. FFile also outlives the
    // metadata and the view model, both destroyed before it.
    TDLSQLiteDatabase& FDb = FFile.Db;
    TSQLite3Driver& FDriver = FFile.Driver;
    QTemporaryDir& FDir = FFile.Dir;
    TDLSQLiteMetadata FMetadata;
    std::unique_ptr<TKorvaneSQLViewModel> FVM;
    TSQLTabDialogs FSaved;
    // What the hooks of SetUp record, and the answers they hand out; a test that runs several
    // scripts clears the lists it compares.
    QStringList FEvents, FMessages, FPrompts, FAnswers;
    // Position and length as the view model reports them. The position counts from 1, so a text
    // offset is one less.
    std::pair<int, int> FErrorPosition{0, 0};
};

} // namespace

TEST(SQLTabItems, ExtendedLinesOnlyOutsideLiteralsAndComments)
{
    const struct {
        QString text;
        QStringList items;
    } cases[] = {
        {u".set param :n = 5\nselect :n;"_s, {u".set param :n = 5"_s, u"select :n;"_s}},
        {u"select 1;\n  .reset params\nselect 2"_s, {u"select 1;"_s, u"\n"_s, u"  .reset params"_s, u"select 2"_s}},
        {u"delete from t /* note\n.x\n*/ where id = 1;"_s, {u"delete from t /* note\n.x\n*/ where id = 1;"_s}},
        {u"select 'a\n.b';"_s, {u"select 'a\n.b';"_s}},
        {u"select 1 -- it's\n.reset params"_s, {u"select 1 -- it's"_s, u".reset params"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Both sides are trimmed and blank items dropped, so the comparison is about where items
        // begin and end and not about the blanks between them. The lone line break in the second
        // row is left out on both sides.
        QStringList trimmed;
        for (const QString& item : SplitSQLText(c.text))
            if (!item.trimmed().isEmpty())
                trimmed.append(item.trimmed());
        QStringList expected;
        for (const QString& item : c.items)
            if (!item.trimmed().isEmpty())
                expected.append(item.trimmed());
        EXPECT_EQ(trimmed, expected);
    }
    // A dot after leading blanks makes a command line. Everything else counts as SQL, valid or
    // not, as "12" shows.
    EXPECT_FALSE(IsSQLText(u"  .set"_s));
    EXPECT_TRUE(IsSQLText(u"(select 1)"_s));
    EXPECT_TRUE(IsSQLText(u"12"_s));
}

namespace {

// The runner's former character-by-character walk and line split, kept as
// the yardstick its faster forms must match exactly.
template <typename TCode>
bool ReferenceScan(QStringView text, char16_t& quote, TCode code)
{
    // The state in quote is passed in and out, so a text can be walked line by line: 0 is plain
    // code, * is a block comment, and any other value is the character that closes the open
    // literal or name.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const char16_t next = i + 1 < text.size() ? text.at(i + 1).unicode() : 0;
        if (quote == u'*') {
            if (c == u'*' && next == u'/') {
                quote = 0;
                ++i;
            }
        } else if (quote) {
            if (c == quote) {
                // A doubled quote stands for the character itself, so in 'a''b' the walk skips the
                // second of the pair and stays inside. Square brackets have no such form: the
                // first ] closes the name.
                if (quote != u']' && next == quote)
                    ++i;
                else
                    quote = 0;
            }
        } else if (c == u'-' && next == u'-') {
            // Jumps to the line break, and the loop then steps over it. With no break the comment
            // reaches the end of the text. quote stays 0 in both cases, because a line comment
            // does not carry over to the next line.
            i = text.indexOf(u'\n', i);
            if (i < 0)
                break;
        } else if (c == u'/' && next == u'*') {
            quote = u'*';
            ++i;
        } else if (c == u'\'' || c == u'"' || c == u'`') {
            quote = c;
        } else if (c == u'[') {
            quote = u']';
        } else if (code(c)) {
            // Stops at the first character outside literals and comments that the callback
            // accepts; quote is then the state at that place and not at the end of the text.
            return true;
        }
    }
    return false;
}

bool ReferenceHoldsParameter(const QString& sql)
{
    // The walk is a cheap first check. A character such as ":" may stand in code without forming a
    // parameter, so the tokenizer has the last word.
    char16_t quote = 0;
    if (!ReferenceScan(sql, quote, [](char16_t c) { return c == u'?' || c == u':' || c == u'@' || c == u'$'; }))
        return false;
    TTokenizer tokens;
    tokens.SetText(sql);
    for (int i = 0; i < tokens.TokenCount(); ++i)
        if (tokens.Tokens(i)->FTokenType == ttParam)
            return true;
    return false;
}

std::vector<std::pair<qsizetype, qsizetype>> ReferenceRanges(const QString& text)
{
    std::vector<std::pair<qsizetype, qsizetype>> items;
    const auto split = [&](qsizetype from, qsizetype to) {
        // Statements come as views into the same text, so the distance between the pointers is the
        // item's offset in it.
        ForEachSQLStatement(QStringView(text).sliced(from, to - from), [&](QStringView statement) {
            items.emplace_back(statement.data() - text.constData(), statement.size());
            return true;
        });
    };
    char16_t quote = 0;
    // Start of the SQL lines gathered since the last command line, or -1 when there are none. They
    // are split together, because a statement may run over several lines.
    qsizetype pendingStart = -1;
    qsizetype lineStart = 0;
    for (;;) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        const bool last = lineEnd < 0;
        if (last)
            lineEnd = text.size();
        const QStringView line = QStringView(text).sliced(lineStart, lineEnd - lineStart);
        // The state before the line is walked decides whether a leading dot is a command; a dot
        // line within an open literal or comment belongs to the SQL around it.
        const bool inText = quote != 0;
        ReferenceScan(line, quote, [](char16_t) { return false; });
        if (!inText && line.trimmed().startsWith(u'.')) {
            // Stops one short of the command line to leave out the line break. In "select
            // 1;\n.x\nselect 2" the command starts at 10, so the SQL before it is 0 to 9, the
            // command is two characters long, and the next SQL starts at 13.
            if (pendingStart >= 0)
                split(pendingStart, lineStart - 1);
            pendingStart = -1;
            items.emplace_back(lineStart, line.size());
        } else if (pendingStart < 0) {
            pendingStart = lineStart;
        }
        if (last)
            break;
        lineStart = lineEnd + 1;
    }
    // SQL after the last command line, or the whole text when it has no command, is still to be
    // split.
    if (pendingStart >= 0)
        split(pendingStart, text.size());
    return items;
}

} // namespace

TEST(SQLTabItems, ItemsAndParametersAreFoundAsByTheCharacterWalk)
{
    // Texts made of the fragments the walk decides on: quotes of every kind
    // (doubled, left open), comments, command lines, parameter characters.
    const QString fragments[] = {
        u"select 1"_s, u";"_s, u"\n"_s, u"\r\n"_s, u" "_s, u"\t"_s, u"  .reset params"_s, u"."_s, u"4.25"_s,
        u"'"_s, u"''"_s, u"\""_s, u"`"_s, u"["_s, u"]"_s, u"--"_s, u"-"_s, u"/*"_s, u"*/"_s, u"/"_s, u"*"_s,
        u"?"_s, u":n"_s, u"@a"_s, u"$b"_s, u"'10:00'"_s, u"x"_s, u"\u00a0"_s,
    };
    ZelTest::TFragmentTexts texts(fragments, 10, 76);
    int withParameter = 0, withCommand = 0;
    for (int round = 0; round < 20000; ++round) {
        const QString text = texts.Next();
        SCOPED_TRACE(text.toStdString());
        // Compares offsets and lengths and not just texts, since the position of an error in the
        // script depends on them.
        std::vector<std::pair<qsizetype, qsizetype>> ranges;
        for (const TSQLTextRange& item : SplitSQLRanges(text))
            ranges.emplace_back(item.From, item.Size);
        const auto expected = ReferenceRanges(text);
        ASSERT_EQ(ranges, expected);
        const bool holds = ReferenceHoldsParameter(text);
        ASSERT_EQ(HoldsParameter(text), holds);
        // Counts how many texts take each path; without these counts, a fragment list that hardly
        // ever made a parameter or a command would still pass.
        withParameter += holds ? 1 : 0;
        for (const auto& [from, size] : expected)
            withCommand += IsSQLText(text.mid(from, size)) ? 0 : 1;
    }
    // Both kinds of text come up often, so neither path goes unchecked.
    EXPECT_GT(withParameter, 1000);
    EXPECT_GT(withCommand, 1000);
}

TEST(SQLTabParams, TypedValuesBindByTheirForm)
{
    // The form that was typed decides the type. A leading zero keeps 007 as text, since a number
    // would lose the zeros, and a comma does not make a decimal number. Quotes around a text are
    // taken off, and x'0102' becomes two bytes.
    const struct {
        QString text;
        TFieldType type;
        QString value;
    } cases[] = {
        {u"007"_s, ftWideString, u"007"_s}, {u"12"_s, ftLargeint, u"12"_s}, {u"1.5"_s, ftFloat, u"1.5"_s},
        {u"1,5"_s, ftWideString, u"1,5"_s}, {u"'abc'"_s, ftWideString, u"abc"_s},
        {u"'it''s'"_s, ftWideString, u"it''s"_s}, {u"x'0102'"_s, ftBlob, u"\x01\x02"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TParam p(u":p"_s);
        SetParamFromText(c.text, p);
        EXPECT_EQ(p.DataType(), c.type);
        EXPECT_EQ(p.AsString(), c.value);
    }
    TParam n(u":n"_s);
    // The parameter gets a value first, so IsNull shows that "null" cleared it and not that it was
    // empty from the start.
    n.SetAsString(u"x"_s);
    SetParamFromText(u"null"_s, n);
    EXPECT_TRUE(n.IsNull());
}

TEST_F(SQLViewModelTest, EmptyTextOrNoDatabaseRaisesOnlyTheEvents)
{
    // The first run has a text but no database, the second a database but no text. Each raises the
    // pair of events, so whoever reacts to "started" also gets its "stopped".
    FVM->SetSelectedSQL(u"select 1"_s);
    FVM->ExecuteSQL();
    FVM->SetMetadata(&FMetadata);
    FVM->SetSelectedSQL(QString());
    FVM->ExecuteSQL();
    EXPECT_EQ(FEvents, (QStringList{u"started"_s, u"stopped"_s, u"started"_s, u"stopped"_s}));
    EXPECT_EQ(FVM->QueryStatus(), u""_s);
    EXPECT_EQ(FVM->RowsAffectedStatus(), u""_s);
}

TEST_F(SQLViewModelTest, TheLastRowReturningStatementIsTheResult)
{
    // The update comes last but returns no rows, so the select before it stays the result. The
    // select adds nothing to the affected rows, which leaves 1.
    Run(u"select v from t where id = 1;\nupdate t set v = 'z' where id = 2;"_s);
    EXPECT_EQ(ResultValue(), QVariant(u"a"_s));
    EXPECT_EQ(FDb.QueryFirstValue(u"select v from t where id = 2"_s), u"z"_s);
    EXPECT_TRUE(FVM->QueryStatus().startsWith(u"Query executed in "_s));
    EXPECT_TRUE(FVM->QueryStatus().endsWith(u" ms"_s));
    EXPECT_TRUE(FVM->RowsAffectedStatus().startsWith(u"1 row affected, "_s)) << FVM->RowsAffectedStatus().toStdString();

    // Two statements return rows and the later one is shown. The delete removes ids 1 and 2 and
    // still runs after the result was chosen, hence 2 rows.
    Run(u"select 1; select v from t where id = 3; delete from t where id < 3"_s);
    EXPECT_EQ(ResultValue(), QVariant(u"c"_s));
    EXPECT_TRUE(FVM->RowsAffectedStatus().startsWith(u"2 rows affected, "_s));

    // Only extended commands: the result stays, no rows change.
    Run(u".reset params"_s);
    EXPECT_EQ(ResultValue(), QVariant(u"c"_s));
    EXPECT_TRUE(FVM->QueryStatus().startsWith(u"Query executed in "_s));
    EXPECT_TRUE(FVM->RowsAffectedStatus().startsWith(u"0 rows affected, "_s));
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'\n').toStdString();
}

TEST_F(SQLViewModelTest, ExtendedCommandsSetParametersForTheRun)
{
    Run(u".set param :N = 5\nselect :n;"_s);   // names match without letter case
    // A number set with .set arrives as floating point, whereas a whole number typed into a prompt
    // arrives as an integer, as the 7 below does.
    EXPECT_EQ(ResultValue(), QVariant(5.0));
    EXPECT_TRUE(FPrompts.isEmpty());

    FAnswers = {u"7"_s};
    // The reset, written in capitals and with a semicolon, clears the value 5, so the select has
    // to ask and gets 7.
    Run(u".set param :n = 5;\n.RESET PARAMS;\nselect :n;"_s);
    EXPECT_EQ(FPrompts.size(), 1);
    EXPECT_EQ(ResultValue(), QVariant(qint64(7)));

    // A negative number is not accepted after the equals sign and ends in the message; a failed
    // command is reported and not passed over.
    Run(u".set param :n = -1\nselect 1"_s);
    EXPECT_EQ(FMessages, QStringList{u"Extended syntax error"_s});

    FMessages.clear();
    FAnswers = {u"'x'"_s};
    Run(u".set param n = 'q'\nselect :n"_s);   // six tokens of another form do nothing
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_EQ(ResultValue(), QVariant(u"x"_s));
}

TEST_F(SQLViewModelTest, PromptsAskForMissingValuesAndACancelStopsTheRun)
{
    FAnswers = {u"007"_s, u"12"_s};
    Run(u"select :a, :b"_s);
    ASSERT_EQ(FPrompts.size(), 2);
    // The part after the last bar is the proposed value, empty here because :a has not been asked
    // for before.
    EXPECT_EQ(FPrompts[0], u"Missing parameter value|Please enter the value for :a:|"_s);
    EXPECT_EQ(ResultValue(0), QVariant(u"007"_s));
    EXPECT_EQ(ResultValue(1), QVariant(qint64(12)));

    // The cache proposes the last typed text; cancelling the second prompt runs nothing more.
    FPrompts.clear();
    FAnswers = {u"1"_s, u"<cancel>"_s};
    Run(u"insert into t (v) values (:a); insert into t (v) values (:b); insert into t (v) values ('never')"_s);
    // Proposes 007 exactly as it was typed, with its zeros.
    EXPECT_EQ(FPrompts[0], u"Missing parameter value|Please enter the value for :a:|007"_s);
    // The first insert has run and stays. The second is cancelled at its prompt, so neither it nor
    // the third one runs.
    EXPECT_EQ(Count(u"select count(*) from t where v = 1"_s), 1);
    EXPECT_EQ(Count(u"select count(*) from t where v = 'never'"_s), 0);
    EXPECT_TRUE(FVM->QueryStatus().startsWith(u"Query aborted after "_s));
}

TEST_F(SQLViewModelTest, OnlyAParameterOutsideLiteralsAndCommentsPrompts)
{
    // Parameter characters in a literal, a quoted name or a comment ask nothing.
    Run(u"insert into t (v) values ('10:00 ?x @y $z'); -- :c\ninsert into t (v) values (\"?\" /* :d */)"_s);
    EXPECT_TRUE(FPrompts.isEmpty()) << FPrompts.join(u'\n').toStdString();
    // The text was stored unchanged, so the parameter characters in it were not replaced either.
    EXPECT_EQ(Count(u"select count(*) from t where v = '10:00 ?x @y $z'"_s), 1);

    // One after a line comment on an earlier line of the statement does.
    FAnswers = {u"5"_s};
    // The quote within the line comment must not open a literal; otherwise :late would seem to be
    // inside it and no value would be asked for.
    Run(u"insert into t (v) -- ':'\nvalues (:late)"_s);
    ASSERT_EQ(FPrompts.size(), 1);
    EXPECT_EQ(Count(u"select count(*) from t where v = 5"_s), 1);
}

TEST_F(SQLViewModelTest, AResultFromATableOfTheSameRunAndAMalformedStatementAfterIt)
{
    // The result comes from a table the same run makes, and a malformed
    // INSERT after it stops the run with its error shown, earlier work kept.
    const QString text = u"create table n (x);\ninsert into n values (1);\nselect x from n;\ninsert into n values (;"_s;
    Run(text);
    ASSERT_EQ(FMessages.size(), 1);
    // The one row comes from the good insert, which shows that the failure did not undo what ran
    // before it.
    EXPECT_EQ(Count(u"select count(*) from n"_s), 1);
    EXPECT_EQ(ResultValue(), QVariant(qint64(1)));
    // The position counts in the whole script and not in the failing statement, so it has to lie
    // behind the start of the last insert.
    EXPECT_GT(FErrorPosition.first, text.lastIndexOf(u"insert"_s));
}

TEST_F(SQLViewModelTest, AnErrorStopsTheRunKeepsEarlierChangesAndShowsWhere)
{
    const QString text = u"insert into t (v) values ('d');\ninsert into t (v) values ('e');\nselect nosuch from t;\n"
                         "insert into t (v) values ('f');"_s;
    Run(text);
    // Three rows from SetUp and the two inserts before the error make 5; the insert after it did
    // not run.
    EXPECT_EQ(Count(u"select count(*) from t"_s), 5);
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_TRUE(FMessages[0].contains(u"no such column: nosuch"_s));
    // The position counts from 1 and mid counts from 0, hence the subtraction. The marked part is
    // exactly the unknown name.
    EXPECT_EQ(text.mid(FErrorPosition.first - 1, FErrorPosition.second), u"nosuch"_s);
    EXPECT_TRUE(FVM->RowsAffectedStatus().startsWith(u"2 rows affected, "_s));
    EXPECT_EQ(FEvents.last(), u"stopped"_s);
}

TEST_F(SQLViewModelTest, AStatementThatDoesNotParseStopsTheRunWhereItIsWhereverTheResultIs)
{
    const QString d = u"insert into t (v) values ('d');"_s;
    const QString e = u"insert into t (v) values ('e');"_s;
    const QString count = u"select count(*) from t;"_s;
    const QString bad = u"  selct 3;"_s;
    const QVariant closed(u"<closed>"_s);
    // The value that ResultValue gives while no result is open, expected where the bad statement
    // comes before the select.
    const struct {
        const char* name;
        QStringList statements;
        int rows;          // in t after the run
        QVariant result;   // of the row-returning statement, when it ran
    } cases[] = {
        {"second, after the result", {count, bad, d, e}, 3, QVariant(qint64(3))},
        {"second, before the result", {d, bad, count, e}, 4, closed},
        {"third, after the result", {d, count, bad, e}, 4, QVariant(qint64(4))},
        {"third, before the result", {d, e, bad, count}, 5, closed},
        {"last, after the result", {d, e, count, bad}, 5, QVariant(qint64(5))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the table back to its first three rows. Ids are given from the highest one
        // present, so added rows start at 4 again in each case.
        FDb.Execute(u"delete from t where id > 3"_s);
        // A result left open by the case before would look like one from this run.
        FVM->DataSet()->Close();
        FMessages.clear();
        FErrorPosition = {0, 0};
        const QString text = c.statements.join(u'\n');
        Run(text);
        ASSERT_EQ(FMessages.size(), 1);
        EXPECT_TRUE(FMessages[0].contains(u"near \"selct\": syntax error"_s)) << FMessages[0].toStdString();
        EXPECT_EQ(Count(u"select count(*) from t"_s), c.rows);
        EXPECT_EQ(ResultValue(), c.result);
        EXPECT_EQ(text.mid(FErrorPosition.first - 1, FErrorPosition.second), u"selct"_s);
        // The rows above the first three are those this run inserted. The text stops at "row", so
        // it fits both "1 row" and "0 rows".
        EXPECT_TRUE(FVM->RowsAffectedStatus().startsWith(QString::number(c.rows - 3) + u" row"_s))
            << FVM->RowsAffectedStatus().toStdString();
        EXPECT_EQ(FEvents.last(), u"stopped"_s);
    }
}

TEST_F(SQLViewModelTest, ATextWithANulCharacterIsRefusedWholeAndNothingRuns)
{
    const QChar nul(0);
    // Line and column count from 1 and name the place of the NUL itself: "delete from t " has 14
    // characters, so the NUL is at column 15. After a line break the column starts anew, as in the
    // fourth row.
    const struct {
        const char* name;
        QString text;
        int line, column;
    } cases[] = {
        {"keyword gap", u"delete from t "_s + nul + u"where id = 3;"_s, 1, 15},
        {"in a where", u"delete from t where id = 3 or "_s + nul + u"id = 2;"_s, 1, 31},
        {"string literal", u"update t set v = 'x"_s + nul + u"y';\ndelete from t;"_s, 1, 20},
        {"between statements", u"insert into t (v) values ('d');\n"_s + nul + u"select 2;"_s, 2, 1},
        {"between two results", u"select 1;"_s + nul + u"select 2;"_s, 1, 10},
        {"at the end", u"delete from t where id = 1;\n  "_s + nul, 2, 3},
    };
    // Row count, ids and values in one text, so that any insert, update or delete that slipped
    // through would change it.
    const QString digest = u"select count(*) || ':' || group_concat(id || v, ',') from t"_s;
    const QString before = FDb.QueryFirstValue(digest);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FMessages.clear();
        FErrorPosition = {0, 0};
        Run(c.text);
        EXPECT_EQ(FMessages, QStringList{u"The SQL text contains a NUL character at line %1, column %2."_s.arg(c.line).arg(c.column)});
        EXPECT_EQ(FDb.QueryFirstValue(digest), before);
        EXPECT_EQ(FErrorPosition, std::make_pair(int(c.text.indexOf(nul)) + 1, 1));
        // Holds for "select 1;" before the NUL as well: the text is checked as a whole before its
        // first statement runs.
        EXPECT_EQ(ResultValue(), QVariant(u"<closed>"_s));
        EXPECT_EQ(FEvents.last(), u"stopped"_s);
    }
}

TEST_F(SQLViewModelTest, ALockOfAnotherProcessIsShownAndTheSameStatementsWorkOnceItEnds)
{
    // Keeps the wait for the lock short; each blocked statement fails after about a tenth of a
    // second.
    FDb.Execute(u"pragma busy_timeout = 100"_s);
    const QStringList scripts{u"select count(*) from t;"_s,
                              u"insert into t (v) values ('x');\ninsert into t (v) values ('y');"_s,
                              u"create table n (x);"_s};
    Run(u"select v from t order by id;"_s);
    ASSERT_EQ(ResultValue(), QVariant(u"a"_s));
    {
        // Holds the lock until the end of this block, so what follows the block meets a free file.
        ZelTest::TLockHolder holder(FDb.FileName());
        ASSERT_TRUE(holder.Held());
        // The grid's refresh meets the lock: the result closes, nothing raised.
        SQLTabDialogs().IsFormActive = [](const QString& form) { return form.isEmpty(); };
        // A refresh is not something the user asked for, so the lock closes the result quietly,
        // while the scripts run below each show a message.
        EXPECT_NO_THROW(FVM->RefreshQuery());
        EXPECT_FALSE(FVM->DataSet()->Active());
        for (const QString& script : scripts) {
            SCOPED_TRACE(script.toStdString());
            FMessages.clear();
            EXPECT_NO_THROW(Run(script));
            ASSERT_EQ(FMessages.size(), 1);
            EXPECT_TRUE(FMessages[0].contains(u"database is locked"_s)) << FMessages[0].toStdString();
            EXPECT_EQ(FEvents.last(), u"stopped"_s);
        }
    }
    FMessages.clear();
    for (const QString& script : scripts)
        Run(script);
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'\n').toStdString();
    // The three rows of SetUp and x and y once each: the runs refused under the lock left nothing
    // behind that the second try would add to.
    EXPECT_EQ(Count(u"select count(*) from t"_s), 5);
    EXPECT_EQ(Count(u"select count(*) from sqlite_master where name = 'n'"_s), 1);
    Run(u"select v from t order by id;"_s);
    EXPECT_EQ(ResultValue(), QVariant(u"a"_s));
}

TEST_F(SQLViewModelTest, ACommentedDotLineIsNoCommand)
{
    Run(u"delete from t /* note\n.x\n*/ where id = 1;"_s);
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'\n').toStdString();
    // Two rows remain because the condition after the comment was kept; a delete cut off at the
    // dot line would have taken all three.
    EXPECT_EQ(Count(u"select count(*) from t"_s), 2);
}

TEST_F(SQLViewModelTest, CaptionFollowsTheFileAndTheSavedState)
{
    EXPECT_EQ(FVM->FileNameCaption(), u"<Untitled>"_s);
    EXPECT_EQ(FVM->Title(), u"<Untitled>"_s);
    EXPECT_TRUE(FVM->Saved());
    // The star marks a text that is not saved, and with nothing selected SelectedSQL gives the
    // whole text.
    FVM->SetSQL(u"select 1"_s);
    EXPECT_FALSE(FVM->Saved());
    EXPECT_EQ(FVM->FileNameCaption(), u"*<Untitled>"_s);
    EXPECT_EQ(FVM->SelectedSQL(), u"select 1"_s);
    // Blanks alone in an untitled tab count as saved, so there is nothing to ask about when it is
    // closed.
    FVM->SetSQL(u"  "_s);
    EXPECT_TRUE(FVM->Saved());
    FVM->SetFileName(u"/tmp/q/a.sql"_s);
    FVM->SetSaved(false);
    // The caption has the bare file name and the hint the full path, each with the star.
    EXPECT_EQ(FVM->FileNameCaption(), u"*a.sql"_s);
    EXPECT_EQ(FVM->FileNameHint(), u"*/tmp/q/a.sql"_s);
}

TEST_F(SQLViewModelTest, FormatSQLKeepsTheTextWhenItDoesNotParse)
{
    FVM->SetSQL(u"select"_s);
    // The formatter reports the unfinished statement by throwing, and the text is to be replaced
    // only after it has succeeded, so the user's text is still there.
    EXPECT_THROW(FVM->FormatSQL(), std::exception);
    EXPECT_EQ(FVM->SQL(), u"select"_s);
}

TEST_F(SQLViewModelTest, ScriptFilesOpenSaveAndAskBeforeClosing)
{
    const QString script = FDir.path() + u"/scripts/new/q.sql"_s;
    FVM->SetSQL(u"select 'é';"_s);
    ASSERT_TRUE(FVM->SaveAs(script));   // the folder is made
    // The file begins with the UTF-8 byte order mark, and é takes two bytes.
    EXPECT_EQ(ZelTest::ReadFile(script), QByteArray("\xEF\xBB\xBFselect '\xC3\xA9';"));
    EXPECT_EQ(FVM->FileName(), script);
    EXPECT_EQ(FVM->FileNameCaption(), u"q.sql"_s);
    EXPECT_EQ((*KorvaneBaseSettings()->GetRecentSQLScripts())[0], script);

    // A pure-ASCII file reads as US-ASCII; a typed "é" is then written in UTF-8.
    ZelTest::WriteFile(script, QByteArray("select 1;"));
    FVM->Open(script);
    EXPECT_EQ(FVM->SQL(), u"select 1;"_s);
    EXPECT_TRUE(FVM->Saved());
    FVM->SetSQL(u"select 'é';"_s);
    ASSERT_TRUE(FVM->Save());
    EXPECT_EQ(ZelTest::ReadFile(script), QByteArray("\xEF\xBB\xBFselect '\xC3\xA9';"));

    // Unsaved: Cancel keeps the tab (and a dropped file does not replace it), No closes.
    FVM->SetSQL(u"select 2;"_s);
    QStringList asked;
    // Answers Cancel to a question and OK to a plain message, and notes the text of both.
    SQLTabDialogs().MessageDlg = [&](const QString& text, bool question) {
        asked.append(text);
        return question ? sdrCancel : sdrOK;
    };
    EXPECT_FALSE(FVM->CanClose());
    FVM->DropFile(nullptr, script);
    EXPECT_EQ(FVM->SQL(), u"select 2;"_s);
    // One question came from CanClose and one from DropFile, which asks before it replaces an
    // unsaved text.
    EXPECT_EQ(asked, (QStringList{u"Save SQL script?"_s, u"Save SQL script?"_s}));
    SQLTabDialogs().MessageDlg = [](const QString&, bool) { return sdrNo; };
    EXPECT_TRUE(FVM->CanClose());

    // A script of the settings folder opens untitled and stays off the recent list.
    const QString settings = GetUserDataFolder() + u"Settings/tab1.sql"_s;
    QDir().mkpath(GetUserDataFolder() + u"Settings"_s);
    ZelTest::WriteFile(settings, QByteArray("select 3;"));
    const QStringList recent = KorvaneBaseSettings()->GetRecentSQLScripts()->Lines();
    // Open has to tell by the folder that this is no script of the user's; taken as one, the tab
    // would show the internal file name and a later Save would go there.
    FVM->Open(settings);
    EXPECT_EQ(FVM->FileName(), u""_s);
    EXPECT_EQ(FVM->FileNameCaption(), u"<Untitled>"_s);
    EXPECT_EQ(KorvaneBaseSettings()->GetRecentSQLScripts()->Lines(), recent);
}

TEST_F(SQLViewModelTest, FileDialogStartsInTheRememberedFolder)
{
    QString seenFolder, seenFilter;
    // Stands in for the file dialog: it notes the folder and filter it was given and picks a file
    // in the test's folder.
    SQLTabDialogs().SelectFile = [&](QString& name, bool, const QString& folder, const QString& filter) {
        seenFolder = folder;
        seenFilter = filter;
        name = FDir.path() + u"/picked.sql"_s;
        return true;
    };
    KeyValueSettings()->SetValues(u"LastSQLScriptFolder"_s, u"/somewhere"_s);
    QString name = u"/no/such.sql"_s;
    ASSERT_TRUE(SelectSQLScriptFile(name, true));
    // The dialog starts in the stored folder and not in that of the name passed in.
    EXPECT_EQ(seenFolder, u"/somewhere"_s);
    EXPECT_EQ(seenFilter, u"SQL files (*.sql)|*.sql|All files (*.*)|*.*"_s);
    EXPECT_EQ(name, FDir.path() + u"/picked.sql"_s);
    // The folder of the file picked replaces the stored one, so the next dialog starts there.
    EXPECT_EQ(KeyValueSettings()->GetValues(u"LastSQLScriptFolder"_s), FDir.path());
}

TEST_F(SQLViewModelTest, AChangedDatabaseRereadsTheOpenResultOnce)
{
    // The setting is shared by the process, so its value is kept and put back at the end of the
    // test.
    const bool autoRefresh = KorvaneBaseSettings()->GetAutoRefreshData();
    KorvaneBaseSettings()->SetAutoRefreshData(true);
    // Read by the hook at each call, so the test can switch the form from inactive to active
    // without replacing the function.
    bool active = false;
    SQLTabDialogs().IsFormActive = [&](const QString& form) { return active && form.isEmpty(); };
    Run(u"select count(*) from t"_s);
    EXPECT_EQ(ResultValue(), QVariant(qint64(3)));
    FDb.Execute(u"insert into t (v) values ('d')"_s);
    FVM->CheckRefresh();
    EXPECT_FALSE(FVM->RefreshPending());   // no form active: nothing scheduled
    active = true;
    // The check made while no form was active did not use up the change, so the same insert is
    // still noticed here.
    FVM->CheckRefresh();
    EXPECT_TRUE(FVM->RefreshPending());
    // The refresh is only scheduled by CheckRefresh and happens in the event loop, so the loop has
    // to run before the new count can be read.
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return !FVM->RefreshPending(); }));
    EXPECT_EQ(ResultValue(), QVariant(qint64(4)));
    FVM->CheckRefresh();
    EXPECT_FALSE(FVM->RefreshPending());   // nothing changed since
    KorvaneBaseSettings()->SetAutoRefreshData(autoRefresh);
}

TEST_F(SQLViewModelTest, ConventionChangesReadTheOpenResultAgain)
{
    SQLTabDialogs().IsFormActive = [](const QString& form) { return form.isEmpty(); };
    FVM->SetNumTimeType(ntUnixTimeSec);
    EXPECT_FALSE(FVM->RefreshPending());   // nothing open yet
    Run(u"select count(*) from t"_s);
    // Adds a row without calling CheckRefresh. The 4 read below thus proves that the change of the
    // boolean values had the statement run again and did not merely repaint the old result.
    FDb.Execute(u"insert into t (v) values ('d')"_s);
    FVM->SetBooleanValues(u"yes;no"_s);
    EXPECT_TRUE(FVM->RefreshPending());
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return !FVM->RefreshPending(); }));
    EXPECT_EQ(ResultValue(), QVariant(qint64(4)));
    FVM->TypeMappingsChanged(nullptr);
    EXPECT_TRUE(FVM->RefreshPending());
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return !FVM->RefreshPending(); }));

    FVM->SetShowRecordCount(true);
    EXPECT_TRUE(FVM->DataSet()->RecordCounting());
    // A metadata object that is not the one the result was read through.
    TDLSQLiteMetadata other;
    FVM->MetadataChange(&other);   // another database's change is not this result's
    EXPECT_FALSE(FVM->RefreshPending());
}

// A script of many short statements never meets the engine's progress
// handler (each statement ends before its first call): the runner asks the
// connection's progress before each statement, so the strip shows and a Stop
// ends the run there.
TEST_F(SQLViewModelTest, AScriptOfShortStatementsReportsProgressAndStops)
{
    QString script;
    for (int i = 0; i < 200; ++i)
        script += u"insert into t (v) values ('row %1');\n"_s.arg(i);
    int reports = 0;
    // The handler lets 49 reports pass and refuses the 50th. Each report comes before its
    // statement, so 49 rows are inserted.
    FDb.OnProgress = [&](QObject*, bool& go) { go = ++reports < 50; };
    Run(script);
    FDb.OnProgress = nullptr;
    // Exactly 50: after the refusal the handler is not asked again.
    EXPECT_EQ(reports, 50);
    EXPECT_EQ(Count(u"select count(*) from t where v like 'row %'"_s), 49);   // the 50th report stopped the 50th
    EXPECT_TRUE(FVM->QueryStatus().startsWith(u"Query aborted after "_s)) << FVM->QueryStatus().toStdString();
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'\n').toStdString();

    // a handler that lets it go on sees the whole script through
    reports = 0;
    FDb.OnProgress = [&](QObject*, bool&) { ++reports; };
    Run(script);
    FDb.OnProgress = nullptr;
    // At least one report for each of the 200 statements; the engine may add calls of its own, so
    // the number is not exact.
    EXPECT_GE(reports, 200);
    // The 49 rows of the stopped run are still there, and the second run adds its 200.
    EXPECT_EQ(Count(u"select count(*) from t where v like 'row %'"_s), 249);
    EXPECT_TRUE(FVM->QueryStatus().startsWith(u"Query executed in "_s)) << FVM->QueryStatus().toStdString();
}

// A long last statement, as in a script of one long line, runs from the
// script's own text: the connection prepares it from the text's buffer, not
// from a copy of the statement, whatever blanks or comment follow it; its
// value arrives whole, and an error in it is shown where it is.
TEST_F(SQLViewModelTest, ALongLastStatementRunsFromTheScriptsOwnText)
{
    // The three characters in the middle take two, three and four bytes in UTF-8, and the last one
    // takes two UTF-16 units. A mistake in converting lengths between the two forms would cut or
    // shift the second half of the value.
    const QString value = QString(1'000'000, u'x') + u"é€𝄞"_s + QString(1'000'000, u'y');
    const QString insert = u"insert into long_t values ('"_s + value + u"');"_s;
    const struct {
        const char* name;
        QString statement, after;
        QString error;   // the text the error position falls on; none: the run works
    } cases[] = {
        {"at the very end", insert, QString(), QString()},
        {"blanks after it", insert, u"\n\n  \t"_s, QString()},
        {"a comment after it", insert, u"\n-- the end\n"_s, QString()},
        {"an error in it", u"insert into long_t values ('"_s + value + u"') nosuch;"_s, u"\n"_s, u"nosuch"_s},
    };
    FDb.Execute(u"create table long_t (v text)"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FDb.Execute(u"delete from long_t"_s);
        FMessages.clear();
        FErrorPosition = {0, 0};
        // The short insert before it puts the long statement at an offset, so the pointer check
        // below cannot pass just because the statement starts the text.
        const QString text = u"insert into t (v) values ('before');\n"_s + c.statement + c.after;
        bool fromText = false;
        FDb.AfterPrepare = [&](QObject*, const QString& sql, int) {
            // Looks only at statements at least as long as the value, which leaves out the short
            // insert. A copied statement would have its characters outside the buffer of text.
            if (sql.size() >= value.size())
                fromText = sql.constData() >= text.constData() && sql.constData() < text.constData() + text.size();
        };
        Run(text);
        // The hook refers to variables of this pass through the loop, so it is taken off before
        // they go out of scope.
        FDb.AfterPrepare = nullptr;
        EXPECT_TRUE(fromText);
        if (c.error.isEmpty()) {
            // The message may quote the whole statement of two million characters, so only its
            // beginning is printed.
            EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'\n').left(300).toStdString();
            EXPECT_EQ(FDb.QueryFirstValue(u"select v from long_t"_s), value);
        } else {
            ASSERT_EQ(FMessages.size(), 1);
            EXPECT_EQ(text.mid(FErrorPosition.first - 1, FErrorPosition.second), c.error);
            EXPECT_EQ(Count(u"select count(*) from long_t"_s), 0);
        }
    }
    // One row from each of the four cases; the error in the last one came after its short insert
    // had run.
    EXPECT_EQ(Count(u"select count(*) from t where v = 'before'"_s), 4);
}

// A Save that the disk cannot take (the file size limit stands in for a full
// disk) keeps the script on disk as it was and the tab unsaved.
TEST_F(SQLViewModelTest, ASaveThatFailsKeepsTheOldScriptAndTheTabUnsaved)
{
    const QString script = FDir.path() + u"/scripts/q.sql"_s;
    const QByteArray old = "select 1;\n";
    ZelTest::WriteFile(script, old);
    FVM->Open(script);
    // About 200,000 bytes, well above the limit of 16,384 set below, so the write fails partway
    // and not at the start.
    FVM->SetSQL(u"select '"_s + QString(200000, u'x') + u"';"_s);
    QString error;
    {
        // The limit applies to the process, so it is held in a block of its own and lifted before
        // the files are read and compared.
        ZelTest::TFileSizeLimit limit(16384);
        error = ZelTest::RaisedMessage([&] { FVM->Save(); });
    }
    EXPECT_TRUE(error.contains(ZelTest::TFileSizeLimit::Reason())) << error.toStdString();
    EXPECT_EQ(ZelTest::ReadFile(script), old);
    // The script is the sole entry, so the failed save left no half-written file beside it.
    EXPECT_EQ(ZelTest::FolderEntries(FDir.path() + u"/scripts"_s), QStringList{u"q.sql"_s});
    EXPECT_FALSE(FVM->Saved());
    EXPECT_EQ(FVM->FileName(), script);
}

// A statement that fails is rolled back: the status shows its error, not
// "Query executed" with a count of rows that are not there.
TEST_F(SQLViewModelTest, AFailedStatementShowsItsErrorInTheStatus)
{
    FDb.Execute(u"create table u (a unique)"_s);
    // The insert below makes the numbers from 1 to 1000 and meets this 500 after 499 rows have
    // gone in. SQLite then undoes the whole statement, so one row is left and the status has to
    // say 0.
    FDb.Execute(u"insert into u values (500)"_s);
    Run(u"insert into u with recursive c(n) as (select 1 union all select n + 1 from c where n < 1000) "
        "select n from c;"_s);
    EXPECT_EQ(Count(u"select count(*) from u"_s), 1);
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_TRUE(FMessages[0].contains(u"UNIQUE constraint failed"_s)) << FMessages[0].toStdString();
    EXPECT_EQ(FVM->QueryStatus(), FMessages[0]);
    EXPECT_TRUE(FVM->RowsAffectedStatus().startsWith(u"0 rows affected, "_s)) << FVM->RowsAffectedStatus().toStdString();

    Run(u"insert into u values (1);"_s);   // the next good run counts again
    EXPECT_TRUE(FVM->QueryStatus().startsWith(u"Query executed in "_s)) << FVM->QueryStatus().toStdString();
    EXPECT_TRUE(FVM->RowsAffectedStatus().startsWith(u"1 row affected, "_s));
}
