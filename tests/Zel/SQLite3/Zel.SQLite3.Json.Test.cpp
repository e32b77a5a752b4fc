// JSON and JSONB services on real files: Debian's library (no JSONB) and the
// test library that stands in for a JSONB-capable one.
#include "Zel.SQLite3.Json.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test runs once per library; the parameter says whether that library knows JSONB. Prepared
// statements that mention json are collected, so a test can check what was asked as well as the
// answer.
class JsonTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        FLibrary = GetParam() ? QString::fromUtf8(ZEL_SQLITE_JSONB_SHIM) : QString::fromLatin1(kSystemSQLiteLibrary);
        FFile.Open(FLibrary);
        // The hook reports prepares, not runs: an entry does not prove that the statement returned
        // a row.
        FDb.AfterPrepare = [this](QObject*, const QString& sql, int) {
            if (sql.contains(u"json"_s))
                FJsonStatements.append(sql);
        };
    }
    bool Capable() const { return GetParam(); }

    QString FLibrary;
    ZelTest::TTestDatabase FFile;
    // Both references are bound to members of FFile, so FFile has to stay declared above them.
    TDLSQLiteDatabase& FDb = FFile.Db;
    TSQLite3Driver& FDriver = FFile.Driver;
    QStringList FJsonStatements;
};

} // namespace

TEST_P(JsonTest, JsonTextIsAskedOfTheLibrary)
{
    EXPECT_FALSE(IsJsonText(&FDb, QString()));
    EXPECT_TRUE(FJsonStatements.isEmpty());   // an empty text asks nothing
    EXPECT_TRUE(IsJsonText(&FDb, u"1"_s));
    EXPECT_TRUE(IsJsonText(&FDb, u" {\"a\": [1, 2]} "_s));
    EXPECT_FALSE(IsJsonText(&FDb, u"{\"a\": "_s));
    ASSERT_FALSE(FJsonStatements.isEmpty());
    // The flags argument exists only in JSONB-capable libraries, so the other one must be asked
    // with the single-argument form.
    EXPECT_EQ(FJsonStatements.first(),
        Capable() ? u"select json_valid(:v, 1)"_s : u"select json_valid(:v)"_s);
}

TEST_P(JsonTest, JsonbIsProbedNeverAssumed)
{
    EXPECT_EQ(SupportsJsonbBlobs(&FDb), Capable());
    EXPECT_EQ(SupportsJsonbConversion(&FDb), Capable());
    // Both support questions are answered before this point, so the list now covers only the calls
    // below. Without JSONB, the two blob checks are expected to add nothing to it.
    FJsonStatements.clear();
    const QByteArray textBytes = u"{\"a\":1}"_s.toUtf8();
    EXPECT_FALSE(IsJsonbBlob(&FDb, QByteArray()));
    EXPECT_FALSE(IsJsonbBlob(&FDb, textBytes));
    const QByteArray jsonb = TextToJsonb(&FDb, u"{ \"a\" : [1, 2] }"_s);
    if (!Capable()) {
        // Only the conversion's probe was prepared: nothing ran.
        EXPECT_EQ(FJsonStatements, QStringList{u"select jsonb('1')"_s});
        // A missing JSONB function gives an empty result, while malformed text on a capable
        // library throws, as the last line of this test shows.
        EXPECT_TRUE(jsonb.isEmpty());
        return;
    }
    ASSERT_FALSE(jsonb.isEmpty());
    EXPECT_TRUE(IsJsonbBlob(&FDb, jsonb));
    // The blanks of the source text are gone after the round trip.
    EXPECT_EQ(JsonbToText(&FDb, jsonb), u"{\"a\":[1,2]}"_s);
    EXPECT_TRUE(FJsonStatements.contains(u"select json_valid(:v, 8)"_s));
    EXPECT_THROW(TextToJsonb(&FDb, u"{ broken"_s), Exception);   // the library's error propagates
}

TEST_P(JsonTest, FieldConveniencesReadTheFieldsConnection)
{
    if (!Capable())
        GTEST_SKIP() << "needs a library with JSONB";
    FDb.Execute(u"create table t (id integer primary key, v blob)"_s);
    TParams params;
    params.Add().SetAsBytes(TextToJsonb(&FDb, u"[true, null]"_s));
    FDb.Execute(u"insert into t (v) values (?)"_s, &params);
    // A blob that is not JSONB, for the fallback checks after Next; the order by id in the query
    // makes it the second row.
    FDb.Execute(u"insert into t (v) values (x'0102')"_s);
    TDLQuery q;
    q.SetDatabase(&FDb);
    q.SetSQLText(u"select v from t order by id"_s);
    q.Open();
    TField* v = q.Fields()[0];
    QString text;
    EXPECT_TRUE(FieldJsonbText(v, text));
    EXPECT_EQ(text, u"[true,null]"_s);
    EXPECT_EQ(FieldJsonbTextOrDefault(v, u"(blob)"_s), u"[true,null]"_s);
    q.Next();
    EXPECT_FALSE(FieldJsonbText(v, text));
    EXPECT_EQ(FieldJsonbTextOrDefault(v, u"(blob)"_s), u"(blob)"_s);
    EXPECT_EQ(JsonbTextOrDefault(v, QByteArray("\x01", 1), u"d"_s), u"d"_s);
    // A null field has no connection to ask, and the default is returned instead of a failure.
    EXPECT_EQ(JsonbTextOrDefault(nullptr, QByteArray("\x01", 1), u"d"_s), u"d"_s);
}

TEST_P(JsonTest, VerdictCacheAsksOncePerValueAndFollowsTheLibrary)
{
    if (!Capable())
        GTEST_SKIP() << "needs a library with JSONB";
    const QByteArray jsonb = TextToJsonb(&FDb, u"{\"a\":[1,2]}"_s);
    TJsonbVerdictCache cache;
    // The marker text shows that a lookup answering false for a null database or an empty value
    // leaves the output alone.
    QString text = u"untouched"_s;
    FJsonStatements.clear();
    EXPECT_FALSE(cache.Lookup(nullptr, jsonb, true, false, text));
    EXPECT_FALSE(cache.Lookup(&FDb, QByteArray(), true, false, text));
    EXPECT_EQ(text, u"untouched"_s);
    EXPECT_TRUE(FJsonStatements.isEmpty());

    // Statements are prepared more than once per run: the counts compare runs by their growth.
    const auto checks = [this] { return FJsonStatements.count(u"select json_valid(:v, 8)"_s); };
    const auto conversions = [this] { return FJsonStatements.count(u"select json(:v)"_s); };
    // With the third argument false only the verdict is wanted, so no conversion is needed yet.
    EXPECT_TRUE(cache.Lookup(&FDb, jsonb, false, false, text));
    const qsizetype oneCheck = checks();
    EXPECT_GT(oneCheck, 0);
    EXPECT_TRUE(cache.Lookup(&FDb, jsonb, false, false, text));
    EXPECT_EQ(checks(), oneCheck);
    // The verdict is reused here and only the text is fetched, which is why the check count is
    // still oneCheck further down.
    EXPECT_TRUE(cache.Lookup(&FDb, jsonb, true, false, text));
    EXPECT_EQ(text, u"{\"a\":[1,2]}"_s);
    const qsizetype oneConversion = conversions();
    EXPECT_GT(oneConversion, 0);
    EXPECT_TRUE(cache.Lookup(&FDb, jsonb, true, true, text));
    EXPECT_EQ(text, u"{\r\n  \"a\": [\r\n    1,\r\n    2\r\n  ]\r\n}"_s);
    EXPECT_EQ(conversions(), 2 * oneConversion);   // unformatted, then formatted
    // Both text forms are kept by now, so neither count may grow. They share one entry with the
    // verdict, hence a cache count of 1.
    EXPECT_TRUE(cache.Lookup(&FDb, jsonb, true, true, text));
    EXPECT_EQ(conversions(), 2 * oneConversion);
    EXPECT_EQ(checks(), oneCheck);
    EXPECT_EQ(cache.Count(), 1);

    QString none;
    // A negative verdict is kept too and takes its own entry.
    EXPECT_FALSE(cache.Lookup(&FDb, QByteArray("plain"), true, false, none));
    EXPECT_EQ(cache.Count(), 2);

    // A value above 1 MiB is checked on every lookup and never kept.
    const QByteArray large(TJsonbVerdictCache::kMaxValueBytes + 1, 'x');
    FJsonStatements.clear();
    cache.Lookup(&FDb, large, false, false, none);
    cache.Lookup(&FDb, large, false, false, none);
    EXPECT_EQ(checks(), 2 * oneCheck);
    EXPECT_EQ(cache.Count(), 2);

    // Another load of the library empties the cache.
    FDb.SetConnected(false);
    // The connection is closed before its library is unloaded. The same file is then loaded again,
    // so the cache has to notice the new load itself, not a changed path.
    FDriver.sqlite3drv_unload_library();
    ASSERT_TRUE(FDriver.sqlite3drv_load_library(FLibrary));
    FDb.SetConnected(true);
    FJsonStatements.clear();
    EXPECT_TRUE(cache.Lookup(&FDb, jsonb, false, false, text));
    // Two entries were held before the reload; only the value just looked up is left, and its
    // check ran anew.
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_EQ(checks(), oneCheck);
}

INSTANTIATE_TEST_SUITE_P(Libraries, JsonTest, ::testing::Values(false, true),
    [](const auto& info) { return std::string(info.param ? "JsonbCapable" : "Debian"); });

TEST(VerdictCache, KeyIsFnv1aFoldedWithTheLength)
{
    // FNV-1a of "a" is AF63DC4C8601EC8C; XOR 1 and one more multiplication.
    const std::uint64_t fnv = 0xAF63DC4C8601EC8CULL;
    // The product wraps modulo 2^64, as unsigned 64-bit arithmetic does, so the expected value is
    // computed the same way as an FNV step.
    EXPECT_EQ(TJsonbVerdictCache::Key(QByteArray("a")), (fnv ^ 1) * 0x100000001B3ULL);
    EXPECT_NE(TJsonbVerdictCache::Key(QByteArray("ab")), TJsonbVerdictCache::Key(QByteArray("ba")));
}

TEST(FormatJsonText, IndentsWithoutParsing)
{
    // The formatter follows brackets, commas, colons and quotes without judging the text. Escaped
    // quotes do not end a string, an unclosed string passes through, and blanks outside strings
    // are dropped, so "1 2" becomes "12". Surplus closing brackets each get a line of their own
    // with no indent, so the depth does not go below zero.
    const struct {
        QString in, out;
    } cases[] = {
        {u""_s, u""_s},
        {u"{\"a\": [1,2], \"b\": { }}"_s,
         u"{\r\n  \"a\": [\r\n    1,\r\n    2\r\n  ],\r\n  \"b\": {}\r\n}"_s},
        {u"[\"x, \\\"y\\\" {z}\", true]"_s, u"[\r\n  \"x, \\\"y\\\" {z}\",\r\n  true\r\n]"_s},
        {u"\"open, string"_s, u"\"open, string"_s},
        {u"1 2"_s, u"12"_s},
        {u"]]"_s, u"\r\n]\r\n]"_s},
        {u"{\"a\":null}"_s, u"{\r\n  \"a\": null\r\n}"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(FormatJsonText(c.in, 2), c.out);
    }
    // The seven lines are the opening brace, the "a" line, 1, 2, the closing bracket, the "b" line
    // with its empty braces, and the closing brace.
    EXPECT_EQ(FormatJsonText(u"{\"a\":[1,2],\"b\":{ }}"_s, 2).split(u"\r\n"_s).size(), 7);
}
