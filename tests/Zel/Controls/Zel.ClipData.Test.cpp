/*
 * Checks what a copy of data set rows puts on the clipboard and how components travel through it.
 * The row tests fill an in-memory data set, copy it once and read each format back as raw bytes,
 * because encoding, separators and byte order marks are part of what is checked. Further tests
 * cover a writer that throws midway, a round trip of a component as well as bad blocks, and long
 * texts from a database. The clipboard is shared by all of them, so tests that depend on a format
 * being absent clear it first.
 */
#include "Zel.ClipData.h"

#include "Zel.ClipObjects.h"
#include "Zel.ClipTools.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Rtti.h"
#include "Zel.Test.Support.h"
#include "../SQLite3/Zel.SQLite3.SQLDataSet.Fixture.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray Clip(const QString& format)
{
    QByteArray bytes;
    // An absent format is recorded as a failure but doesn't stop the test; the caller then
    // compares whatever the array holds.
    EXPECT_TRUE(GetClipboardBytes(format, bytes)) << format.toStdString();
    return bytes;
}

QString Utf16(const QByteArray& bytes)
{
    // The size is in bytes and a QChar takes two, hence the division. A leading byte order mark
    // would become a character of the text, so callers cut it off with mid(2).
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

class ClipDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QGuiApplication::clipboard()->clear();
        ds.FieldDefs().Add(u"id"_s, ftInteger);
        ds.FieldDefs().Add(u"s"_s, ftWideString, 20);
        ds.FieldDefs().Add(u"b"_s, ftBlob);
        ds.Open();
        // The lengths are given so that the arrays don't rely on a terminating zero. The two rows
        // cover a letter outside ASCII and, in the second, a tab inside a value, which the formats
        // treat differently.
        Row(1, u"caf\u00e9"_s, QByteArray("\x01\x02", 2));
        Row(2, u"a\tb"_s, QByteArray("\xff", 1));
    }
    void Row(int id, const QString& s, const QByteArray& b)
    {
        ds.Append();
        ds.Fields()[0]->SetAsInteger(id);
        ds.Fields()[1]->SetAsString(s);
        ds.Fields()[2]->SetAsBytes(b);
        ds.Post();
    }
    TDLMemDataSet ds;
};

TEST_F(ClipDataTest, OneCopyPutsEveryFormatOverTheSameRows)
{
    // An empty bookmark list and an empty column list mean all rows and all columns. The last
    // argument names an extra format, put as a marker beside the data.
    CopyRowsToClipboard(&ds, {}, {}, u"ZEL_LIST_TItems"_s);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    for (const QString& f : {CF_TEXT, CF_CSV, CF_CSV_BINARY, CF_CSV_BINARY_QUOTED, CF_JSON_DATASET})
        EXPECT_TRUE(data->hasFormat(f)) << f.toStdString();
    EXPECT_EQ(CF_CSV_BINARY_QUOTED, u"CSV BINARY QUOTED"_s);

    // Plain text is UTF-8 with tabs between the columns, so a value that itself holds a tab is
    // replaced by a placeholder; the CSV formats below keep it.
    EXPECT_EQ(Clip(CF_TEXT), "id\ts\tb\r\n1\tcaf\xC3\xA9\t[BLOB_DATA]\r\n2\t[INVALID_DATA]\t[BLOB_DATA]\r\n");

    const QByteArray csv = Clip(CF_CSV);
    // FF FE is the byte order mark of little-endian UTF-16. The comparisons after it skip these
    // two bytes.
    ASSERT_TRUE(csv.startsWith("\xFF\xFE"));
    EXPECT_EQ(Utf16(csv.mid(2)), u"id,s,b\r\n1,caf\u00e9,(BLOB)\r\n2,a\tb,(BLOB)\r\n"_s);
    EXPECT_EQ(Utf16(Clip(CF_CSV_BINARY).mid(2)), u"id,s,b\r\n1,caf\u00e9,x'0102'\r\n2,a\tb,x'FF'\r\n"_s);
    // Quotes go around the headers and the text values, but not around numbers or blob literals.
    EXPECT_EQ(Utf16(Clip(CF_CSV_BINARY_QUOTED).mid(2)),
        u"\"id\",\"s\",\"b\"\r\n1,\"caf\u00e9\",x'0102'\r\n2,\"a\tb\",x'FF'\r\n"_s);
    EXPECT_EQ(Clip(u"ZEL_LIST_TItems"_s), QByteArray(1, '\0'));

    const QByteArray json = Clip(CF_JSON_DATASET);
    // Where char is signed, bytes from 128 up are negative, so this one comparison rejects them as
    // well as zero bytes.
    for (const char c : json)
        EXPECT_GT(c, 0) << "only bytes below 128";
    EXPECT_TRUE(json.contains(R"("rows":[{"id":1,"s":"caf\u00E9","b":"AQI="},{"id":2,"s":"a\u0009b","b":"/w=="}])"))
        << json.constData();
}

TEST_F(ClipDataTest, SelectedRowsAndColumnsOnly)
{
    // First and Next put the cursor on the row with id 2, and its bookmark is the only one passed.
    ds.First();
    ds.Next();
    CopyRowsToClipboard(&ds, TBookmarkArray{ds.GetBookmark()}, {u"id"_s});
    EXPECT_EQ(Clip(CF_TEXT), "id\r\n2\r\n");
    EXPECT_EQ(Utf16(Clip(CF_CSV).mid(2)), u"id\r\n2\r\n"_s);
    EXPECT_TRUE(Clip(CF_JSON_DATASET).endsWith(R"("rows":[{"id":2}]})"));
}

// Only the JSON writer asks for a value as a variant: it fails after the
// text and CSV formats were put.
class TFailingJsonDataSet : public TDLMemDataSet
{
public:
    using TDLMemDataSet::TDLMemDataSet;
    bool SuspiciousValueAsVariant(TField*, QVariant&) override { throw Exception(u"broken value"_s); }
};

TEST(ClipDataFailure, AFailingWriterLeavesTheFormatsPutSoFar)
{
    QGuiApplication::clipboard()->clear();
    TFailingJsonDataSet ds;
    ds.FieldDefs().Add(u"id"_s, ftInteger);
    ds.Open();
    ds.Append();
    ds.Fields()[0]->SetAsInteger(5);
    ds.Post();
    // The exception has to reach the caller, while the formats already put, the marker included,
    // stay on the clipboard. The data set's controls must be enabled again although the copy was
    // cut short.
    EXPECT_THROW(CopyRowsToClipboard(&ds, {}, {}, u"marker"_s), Exception);
    EXPECT_EQ(Clip(CF_TEXT), "id\r\n5\r\n");
    EXPECT_TRUE(ClipboardHasFormat(CF_CSV_BINARY_QUOTED));
    EXPECT_TRUE(ClipboardHasFormat(u"marker"_s));
    EXPECT_FALSE(ClipboardHasFormat(CF_JSON_DATASET));
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST(ClipTools, ComponentRoundTripAndAbsentFormat)
{
    QGuiApplication::clipboard()->clear();
    std::unique_ptr<QObject> pasted;
    EXPECT_FALSE(PasteComponentFromClipboard(u"Korvane Objects"_s, pasted));
    EXPECT_EQ(pasted, nullptr);

    TClipObjects objects;
    objects.Items()->Add(u"t1"_s);
    objects.Items()->Add(u"v 2"_s);
    objects.Items()->Add(u"ix\u00e9"_s);
    objects.SetDatabaseAlias(u"main db"_s);
    CopyComponentToClipboard(u"Korvane Objects"_s, &objects);
    ASSERT_TRUE(PasteComponentFromClipboard(u"Korvane Objects"_s, pasted));
    ASSERT_NE(dynamic_cast<TClipObjects*>(pasted.get()), nullptr);
    EXPECT_TRUE(SameObjects(&objects, pasted.get()));

    // The pointer still holds the component from the round trip. An empty block counts as present,
    // so the call returns true, but it has to reset the pointer to null.
    SetClipboardBytes(u"Korvane Objects"_s, QByteArray());
    ASSERT_TRUE(PasteComponentFromClipboard(u"Korvane Objects"_s, pasted));
    EXPECT_EQ(pasted, nullptr) << "an empty block gives no component";
}

TEST(ClipTools, OnlyStreamableClassesAreMade)
{
    // TStringList is a registered class, but not one registered for streaming.
    SetClipboardBytes(u"Korvane Objects"_s, R"({"Type":"TStringList","Value":{"Items":["x"]}})");
    std::unique_ptr<QObject> pasted;
    EXPECT_THROW(PasteComponentFromClipboard(u"Korvane Objects"_s, pasted), Exception);
    SetClipboardBytes(u"Korvane Objects"_s, "not json");
    EXPECT_THROW(PasteComponentFromClipboard(u"Korvane Objects"_s, pasted), Exception);
}

} // namespace

// Texts above the largest value a record loads are held as a preview until
// asked for: every format of a copy holds them whole all the same.
class ClipLongTextTest : public SQLDataSetFixture
{
};

TEST_F(ClipLongTextTest, EveryFormatHoldsALongTextWhole)
{
    // Each letter repeats seven times, so the pattern starts over after 182 characters and a cut
    // or shifted text won't match. Being plain lower-case ASCII, it needs no escapes in JSON and
    // no quotes in CSV.
    QString text(120000, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(u'a' + (i / 7) % 26));
    TParams params;
    params.Add().SetAsString(text);
    FDb.Execute(u"create table t(id integer primary key, note text)"_s);
    FDb.Execute(u"insert into t values (1, ?)"_s, &params);
    // The first pass keeps the default limit, which 120000 characters already exceed; the second
    // lowers it to 256.
    for (const int maxBlob : {DefaultMaxBlobSize(), 256}) {
        SCOPED_TRACE("largest value " + std::to_string(maxBlob));
        const int old = DefaultMaxBlobSize();
        // The limit is a shared default, so it is set before the query is made and put back right
        // after the copy, ahead of the comparisons.
        SetDefaultMaxBlobSize(maxBlob);
        TDLQuery query;
        query.SetDatabase(&FDb);
        query.SetSQLText(u"select id, note from t"_s);
        query.Open();
        // Guards the point of the test: if the field were loaded in full already, the copy would
        // have nothing to fetch.
        EXPECT_FALSE(query.HasFullData(query.FieldByName(u"note"_s))) << "the fixture holds a preview";
        QGuiApplication::clipboard()->clear();
        CopyRowsToClipboard(&query, {}, {}, QString());
        SetDefaultMaxBlobSize(old);
        EXPECT_EQ(Clip(CF_TEXT), "id\tnote\r\n1\t" + text.toUtf8() + "\r\n");
        EXPECT_EQ(Utf16(Clip(CF_CSV).mid(2)), u"id,note\r\n1,"_s + text + u"\r\n"_s);
        EXPECT_TRUE(Clip(CF_JSON_DATASET).contains("\"note\":\"" + text.toUtf8() + "\""));
    }
}
