/*
 * Checks how an SQLite record converts between the storage class a value arrives in and the buffer
 * layout of a dataset field. The fixture opens a dataset and takes one record from it; tests put
 * raw bytes and a class into that record and read them back as text, or write native values and
 * look at the class and value that result. Dates and GUIDs are written by shared storage settings,
 * and the locale is switched too, so both are put back after each test. The loader test fills many
 * records by two routes and compares them field by field.
 */
#include "Zel.SQLite3.DataSetData.h"

#include "Zel.DataSet.ListStore.h"
#include "Zel.Data.StorageSettings.h"
#include "Zel.System.DataConversion.h"
#include "Zel.System.Interfaces.h"
#include "Zel.Test.Records.h"
#include "Zel.Test.Support.h"

#include <QtCore/QLocale>

#include <cstring>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The tests cast what NewRecData returns down to TDLSQLiteRecData with static_cast. That holds
// because the factory returned here makes records of that class; with another one the casts would
// be undefined behaviour, not a failed test.
class TSQLiteRecDataSet : public TDLListDataSet
{
public:
    using TDLListDataSet::TDLListDataSet;

protected:
    TRecDataClass GetRecDataClass() const override { return &MakeRecData<TDLSQLiteRecData>; }
};

QByteArray Int(std::int64_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 8); }
QByteArray Dbl(double v) { return QByteArray(reinterpret_cast<const char*>(&v), 8); }
QByteArray Txt(const QString& s) { return StringToBytes(s); }

const QString kGuidText = u"6DF9189A-F474-4132-B69C-AABDA03A3DBF"_s;

class SQLiteRecDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));   // "," decimals must not matter
        auto& defs = ds.FieldDefs();
        defs.Add(u"s"_s, ftString, 7);
        defs.Add(u"w"_s, ftWideString, 4);
        defs.Add(u"b"_s, ftBoolean);
        defs.Add(u"f"_s, ftFloat);
        defs.Add(u"c"_s, ftCurrency);
        defs.Add(u"d"_s, ftDateTime);
        defs.Add(u"n"_s, ftLargeint);
        defs.Add(u"g"_s, ftGuid);
        defs.Add(u"m"_s, ftWideMemo);
        defs.Add(u"bl"_s, ftBlob);
        ds.Open();
        rec.reset(static_cast<TDLSQLiteRecData*>(ds.NewRecData().release()));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        // WritesDatesAndGUIDsByTheStorageSettings changes these three. Left changed, they would
        // shift later results: the read cases take the REAL 2415020.5 as a Julian day.
        auto* s = SQLiteStorageSettings();
        s->TimeType = ttText;
        s->NumTimeType = ntJulianDay;
        s->GuidType = gtBlob;
    }
    TField* F(const char16_t* name) { return ds.FieldByName(QString::fromUtf16(name)); }
    // Stores bytes of a storage class as the record loader does.
    void Store(TField* f, int storageClass, const QByteArray& bytes)
    {
        rec->SetRawData(f, bytes);
        rec->SetHasData(f, storageClass != scNull);
        rec->SetStorageClass(f, storageClass);
    }
    // The field's buffer as text, for a table of reads.
    QString Read(TField* f)
    {
        alignas(8) char buffer[64] = {};
        if (!rec->GetField(f, buffer))
            return u"(no data)"_s;
        // Seventeen significant digits bring back a double exactly, and values such as 12.5 still
        // print short because they are exact in binary. Currency comes back as its scaled integer,
        // so 1.25 reads as 12500.
        switch (f->DataType()) {
        case ftString: return QString::fromUtf8(buffer);
        case ftWideString: return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer));
        case ftBoolean: return buffer[0] ? u"true"_s : u"false"_s;
        case ftFloat: case ftDateTime: { double d; std::memcpy(&d, buffer, 8); return QString::number(d, 'g', 17); }
        case ftCurrency: case ftLargeint: { std::int64_t i; std::memcpy(&i, buffer, 8); return QString::number(i); }
        case ftGuid: { TGUID g; std::memcpy(&g, buffer, 16); return GUIDToString(g); }
        default: return u"?"_s;
        }
    }

    // Declared before rec and so destroyed after it: the record does not outlive the dataset that
    // made it.
    TSQLiteRecDataSet ds;
    std::unique_ptr<TDLSQLiteRecData> rec;
};

TEST_F(SQLiteRecDataTest, ReadsEveryStorageClassIntoTheFieldBufferWithoutRaising)
{
    const QString noGuid = GUIDToString(TGUID());
    const QString guid = u'{' + kGuidText + u'}';
    // A value that cannot be converted reads as zero, false or the default GUID. Day 0 is
    // 1899-12-30, Julian day 2415018.5, so 2415020.5 gives 2 and 2415019 gives 0.5. Short BLOBs
    // are taken as integers: bytes 01 01 give 1 + 256 = 257, while nine bytes are more than an
    // Int64 holds and give 0. A float BLOB of eight bytes is read as a double, one of four gives
    // 0. 1e19 lies above the Int64 maximum of about 9.22e18. In the é case three letters take 6 of
    // the 7 bytes and a fourth would need 8.
    const struct { const char16_t* field; int cls; QByteArray bytes; QString expected; } cases[] = {
        {u"s", scInteger, Int(42), u"42"_s},
        {u"s", scFloat, Dbl(12.5), u"12.5"_s},
        {u"s", scText, Txt(u"ééééé"_s), u"ééé"_s},   // 7 bytes, no character split
        {u"s", scBlob, Txt(u"ab"_s), u"ab"_s},
        {u"w", scText, Txt(u"abcdef"_s), u"abcd"_s},
        {u"w", scInteger, Int(-7), u"-7"_s},
        {u"w", scFloat, Dbl(0.1), u"0.1"_s},
        {u"b", scInteger, Int(0), u"false"_s},
        {u"b", scInteger, Int(5), u"true"_s},
        {u"b", scFloat, Dbl(0.4), u"false"_s},
        {u"b", scFloat, Dbl(0.6), u"true"_s},
        {u"b", scText, Txt(u"t"_s), u"true"_s},
        {u"b", scText, Txt(u"yes"_s), u"false"_s},
        {u"b", scBlob, QByteArray(1, '\1'), u"true"_s},
        {u"b", scBlob, QByteArray(9, '\1'), u"false"_s},
        {u"f", scInteger, Int(3), u"3"_s},
        {u"f", scText, Txt(u"12.5"_s), u"12.5"_s},
        {u"f", scText, Txt(u"12,5"_s), u"0"_s},
        {u"f", scBlob, Dbl(2.5), u"2.5"_s},
        {u"f", scBlob, QByteArray(4, '\1'), u"0"_s},
        {u"c", scFloat, Dbl(1.25), u"12500"_s},
        {u"c", scText, Txt(u"2.5"_s), u"25000"_s},
        {u"d", scText, Txt(u"1899-12-31 12:00"_s), u"1.5"_s},
        {u"d", scText, Txt(u"nonsense"_s), u"0"_s},
        {u"d", scFloat, Dbl(2415020.5), u"2"_s},           // Julian day
        {u"d", scInteger, Int(2415019), u"0.5"_s},
        {u"n", scInteger, Int(1LL << 40), u"1099511627776"_s},
        {u"n", scFloat, Dbl(2.5), u"2"_s},                  // half to even
        {u"n", scFloat, Dbl(1e19), u"0"_s},
        {u"n", scText, Txt(u"12.5"_s), u"0"_s},
        {u"n", scText, Txt(u" 77 "_s), u"77"_s},
        {u"n", scBlob, QByteArray(2, '\1'), u"257"_s},
        {u"n", scBlob, QByteArray(9, '\1'), u"0"_s},
        {u"g", scText, Txt(kGuidText), guid},
        {u"g", scText, Txt(guid.toLower()), guid},
        {u"g", scText, Txt(u"zz"_s), noGuid},
        {u"g", scInteger, Int(1), noGuid},
        {u"n", scNull, QByteArray(), u"(no data)"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.field).toStdString() + " class " + std::to_string(c.cls));
        Store(F(c.field), c.cls, c.bytes);
        EXPECT_EQ(Read(F(c.field)), c.expected);
    }
    TGUID g = StringToGUID(guid);
    const auto bytes = g.Bytes();
    Store(F(u"g"), scBlob, QByteArray(reinterpret_cast<const char*>(bytes.data()), 16));
    EXPECT_EQ(Read(F(u"g")), guid);
}

TEST_F(SQLiteRecDataTest, MemoFieldsAreReadThroughTheirBlobData)
{
    TField* m = F(u"m");
    Store(m, scText, Txt(u"long text"_s));
    char buffer[64];
    try {
        rec->GetField(m, buffer);
        ADD_FAILURE() << "nothing raised";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().startsWith(u"Field m is a "_s)) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().endsWith(u": blob data is not kept in the record buffer and cannot be read through "
                                         u"GetFieldData. Read it with CreateBlobStream."_s));
    }
    // With a null buffer GetField answers whether there is a value, so it must not raise even for
    // a memo.
    EXPECT_TRUE(rec->GetField(m, nullptr));
    EXPECT_EQ(BytesToString(rec->GetBlobData(m)), u"long text"_s);
    Store(m, scFloat, Dbl(1.5));
    EXPECT_EQ(BytesToString(rec->GetBlobData(m)), u"1.5"_s);
    Store(m, scNull, QByteArray());
    EXPECT_TRUE(rec->GetBlobData(m).isEmpty());
}

TEST_F(SQLiteRecDataTest, ValuesInAClassThatDoesNotFitTheTypeAreSuspicious)
{
    // Suspicious is stricter than unreadable: a number as text in f or an integer in s can be read
    // and still counts, because the class is not the one the type is stored in. An integer in f
    // passes when a double holds it exactly: 2^53 does, 2^53 + 1 would round to 2^53. Dates and
    // GUIDs accept text, but it must parse. NULL is not suspicious.
    const struct { const char16_t* field; int cls; QByteArray bytes; bool suspicious; } cases[] = {
        {u"n", scText, Txt(u"12.5"_s), true},
        {u"n", scInteger, Int(12), false},
        {u"f", scFloat, Dbl(3.0), false},
        {u"f", scInteger, Int((1LL << 53) + 1), true},
        {u"f", scInteger, Int(1LL << 53), false},
        {u"f", scText, Txt(u"1"_s), true},
        {u"g", scText, Txt(kGuidText), false},
        {u"g", scText, Txt(u""_s), true},
        {u"g", scText, Txt(u"zz"_s), true},
        {u"g", scBlob, QByteArray(16, '\1'), false},
        {u"g", scFloat, Dbl(1), true},
        {u"d", scText, Txt(u"1899-12-30"_s), false},   // day 0 is a date
        {u"d", scText, Txt(u"nonsense"_s), true},
        {u"d", scFloat, Dbl(1), false},
        {u"d", scBlob, QByteArray(1, 'x'), true},
        {u"b", scText, Txt(u"false"_s), false},
        {u"b", scText, Txt(u"maybe"_s), true},
        {u"b", scFloat, Dbl(1), true},
        {u"s", scInteger, Int(1), true},
        {u"s", scText, Txt(u"x"_s), false},
        {u"bl", scText, Txt(u"x"_s), true},
        {u"bl", scBlob, QByteArray(1, 'x'), false},
        {u"n", scNull, QByteArray(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.field).toStdString() + " class " + std::to_string(c.cls));
        Store(F(c.field), c.cls, c.bytes);
        EXPECT_EQ(rec->IsSuspicious(F(c.field)), c.suspicious);
    }
}

TEST_F(SQLiteRecDataTest, WritesDatesAndGUIDsByTheStorageSettings)
{
    auto* settings = SQLiteStorageSettings();
    const TDateTime when = 45000.5;   // 15 March 2023 12:00
    // The rows store the same moment. Its Julian day is 45000.5 + 2415018.5 = 2460019. For Unix
    // time, 1970-01-01 is day 25569, so 45000.5 - 25569 = 19431.5 days, and times 86400 that is
    // 1678881600 seconds. ntBorland stores the day number unchanged.
    const struct { TTimeType time; TNumTimeType kind; int cls; QVariant stored; } dates[] = {
        {ttTextISO8601, ntJulianDay, scText, u"2023-03-15T12:00:00.000"_s},
        {ttText, ntJulianDay, scText, u"2023-03-15 12:00:00.000"_s},
        {ttNumeric, ntJulianDay, scFloat, 2460019.0},
        {ttNumeric, ntUnixTimeSec, scInteger, QVariant::fromValue<qint64>(1678881600)},
        {ttNumeric, ntUnixTimeMilliSec, scInteger, QVariant::fromValue<qint64>(1678881600000)},
        {ttNumeric, ntBorland, scFloat, 45000.5},
    };
    TField* d = F(u"d");
    for (const auto& c : dates) {
        SCOPED_TRACE(int(c.kind) + 10 * int(c.time));
        // Julian and Borland numbers share scFloat, and seconds and milliseconds share scInteger,
        // so the class cannot tell them apart. The read back therefore has to run under the
        // settings the row was written with.
        settings->TimeType = c.time;
        settings->NumTimeType = c.kind;
        rec->SetField(d, &when);
        EXPECT_EQ(rec->GetStorageClass(d), c.cls);
        EXPECT_EQ(rec->GetActualValue(d), c.stored);
        EXPECT_EQ(Read(d), u"45000.5"_s);   // reads back by its class
        EXPECT_FALSE(rec->IsSuspicious(d));
    }

    TField* g = F(u"g");
    const TGUID guid = StringToGUID(u'{' + kGuidText + u'}');
    const struct { TGuidType type; int cls; QVariant stored; } guids[] = {
        {gtText, scText, kGuidText},
        {gtTextWithBraces, scText, u'{' + kGuidText + u'}'},
    };
    for (const auto& c : guids) {
        settings->GuidType = c.type;
        rec->SetField(g, &guid);
        EXPECT_EQ(rec->GetStorageClass(g), c.cls);
        EXPECT_EQ(rec->GetActualValue(g), c.stored);
        EXPECT_EQ(Read(g), u'{' + kGuidText + u'}');
    }
    settings->GuidType = gtBlob;
    rec->SetField(g, &guid);
    EXPECT_EQ(rec->GetStorageClass(g), scBlob);
    EXPECT_EQ(rec->GetActualValue(g).toByteArray().size(), 16);
}

TEST_F(SQLiteRecDataTest, OtherWritesTakeTheTypesDefaultClassAndNullIsClassFive)
{
    // Currency is passed as an integer count of ten-thousandths: 12500 / 10000 = 1.25, which is
    // what the record holds as a REAL.
    const std::int64_t amount = 12500;
    rec->SetField(F(u"c"), &amount);
    EXPECT_EQ(rec->GetStorageClass(F(u"c")), scFloat);
    EXPECT_EQ(rec->GetActualValue(F(u"c")), QVariant(1.25));
    EXPECT_EQ(Read(F(u"c")), u"12500"_s);
    const std::uint8_t yes = 1;
    rec->SetField(F(u"b"), &yes);
    EXPECT_EQ(rec->GetStorageClass(F(u"b")), scInteger);
    EXPECT_EQ(Read(F(u"b")), u"true"_s);
    const std::int64_t n = 9;
    rec->SetField(F(u"n"), &n);
    EXPECT_EQ(rec->GetStorageClass(F(u"n")), scInteger);
    rec->SetField(F(u"w"), u"hi");
    EXPECT_EQ(rec->GetStorageClass(F(u"w")), scText);
    EXPECT_EQ(rec->GetActualValue(F(u"w")), QVariant(u"hi"_s));
    rec->SetBlobData(F(u"bl"), "xy");
    EXPECT_EQ(rec->GetStorageClass(F(u"bl")), scBlob);
    // A null pointer clears the value: n held 9 as scInteger just before, and flag, class and
    // value have to go together.
    rec->SetField(F(u"n"), nullptr);
    EXPECT_EQ(rec->GetStorageClass(F(u"n")), scNull);
    EXPECT_FALSE(rec->GetHasData(F(u"n")));
    EXPECT_FALSE(rec->GetActualValue(F(u"n")).isValid());

    // Assign and CopyField carry the classes; Init makes every one NULL.
    auto other = std::unique_ptr<TDLSQLiteRecData>(static_cast<TDLSQLiteRecData*>(ds.NewRecData().release()));
    other->Assign(rec.get());
    EXPECT_EQ(other->GetStorageClass(F(u"w")), scText);
    EXPECT_EQ(other->GetStorageClass(F(u"c")), scFloat);
    other->Init();
    EXPECT_EQ(other->GetStorageClass(F(u"w")), scNull);
    // The copy goes from a string field to a memo field of another record. Init has just emptied
    // the target, so class and text must have come from rec.
    other->CopyField(rec.get(), F(u"m"), F(u"w"));
    EXPECT_EQ(other->GetStorageClass(F(u"m")), scText);
    EXPECT_EQ(BytesToString(other->GetBlobData(F(u"m"))), u"hi"_s);
}

TEST_F(SQLiteRecDataTest, NativeTextIsInTheConnectionsEncodingWhenOneIsSet)
{
    TField* w = F(u"w");
    Store(w, scText, Txt(u"é"_s));
    // Without an encoding the native bytes equal the stored ones. After SetEncoding the same
    // stored é comes out as C3 A9, so the conversion happens on access and the value needs no new
    // write.
    EXPECT_EQ(rec->GetNativeData(w), Txt(u"é"_s));
    rec->SetEncoding(QStringConverter::Utf8);
    EXPECT_EQ(rec->GetNativeData(w), QByteArray("\xC3\xA9"));
    rec->SetNativeData(w, QByteArray("\xC3\xBC"));
    EXPECT_EQ(rec->GetActualValue(w), QVariant(u"ü"_s));
    // A NULL value receiving bytes first takes its type's class.
    TField* bl = F(u"bl");
    rec->SetNativeData(bl, "raw");
    EXPECT_EQ(rec->GetStorageClass(bl), scBlob);
    // BLOB bytes are not text, so they pass unconverted although UTF-8 is still set.
    EXPECT_EQ(rec->GetNativeData(bl), QByteArray("raw"));
}

namespace {

// A value as a statement delivers it: its storage class and its bytes
// (null bytes with scNull), and whether the loader leaves it to fetch later.
struct TLoadCase
{
    const char16_t* Field;
    int Storage;
    QByteArray Bytes;
    bool Deferred = false;
};

// The start of the pattern depends on the length: n = 3 gives d, i, n. As 5 and 26 share no
// factor, 26 letters pass before it repeats, so shifted or cut bytes show up.
QByteArray Letters(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        bytes[i] = char('a' + (i * 5 + n) % 26);
    return bytes;
}

} // namespace

// The loader writes each column's value straight into the slot it found
// once per store (LoadSlotValue, packing small values into the store's
// blocks); the record must hold what the checked route that stores a given
// array holds (SetRawData, the flags and SetStorageClass): every storage
// class, NULL, empty texts and BLOBs, values on both sides of the packed
// limit, a large BLOB and values left to fetch later. Many records are
// loaded, each case in turn, so the blocks roll over at every offset, and
// all are compared at the end.
TEST_F(SQLiteRecDataTest, LoadedValuesHoldWhatTheCheckedRouteHolds)
{
    std::vector<TLoadCase> cases;
    for (std::int64_t v : {std::int64_t(0), std::int64_t(-1), std::numeric_limits<std::int64_t>::max()})
        cases.push_back({u"n", scInteger, Int(v)});
    // -0.0 compares equal to 0.0 and differs in the sign bit alone, so it takes a comparison of
    // bytes to tell them apart.
    for (double v : {0.0, -0.0, 2.5e-300})
        cases.push_back({u"f", scFloat, Dbl(v)});
    for (int length : {0, 1, 2, 3, 5, 8, 9, 16, 17, 127, 128, 129, 1000})
        cases.push_back({u"m", scText, Txt(QString::fromLatin1(Letters(length)))});
    cases.push_back({u"m", scText, Txt(QString(100, u'x')), true});
    for (int length : {0, 1, 7, 255, 256, 257, 1 << 20})
        cases.push_back({u"bl", scBlob, Letters(length)});
    cases.push_back({u"bl", scBlob, QByteArray(), true});
    // a value stored in a class its column does not declare
    cases.push_back({u"n", scText, Txt(u"twelve"_s)});
    cases.push_back({u"f", scBlob, QByteArray("\x01\x02", 2)});
    for (const char16_t* name : {u"n", u"f", u"m", u"bl"})
        cases.push_back({name, scNull, QByteArray()});

    constexpr int kRecords = 600;
    std::vector<std::unique_ptr<TDLSQLiteRecData>> loaded, checked;
    std::vector<std::vector<std::size_t>> used;
    const auto newRecord = [&] {
        return std::unique_ptr<TDLSQLiteRecData>(static_cast<TDLSQLiteRecData*>(ds.NewRecData().release()));
    };
    for (int r = 0; r < kRecords; ++r) {
        loaded.push_back(newRecord());
        checked.push_back(newRecord());
        used.emplace_back();
        for (std::size_t k = 0; k < 4; ++k) {
            // There are 34 cases and 3 shares no factor with 34, so over 34 records each k passes
            // through all of them. Record 0 takes cases 0, 11, 22 and 33; the last two both belong
            // to bl, so a NULL also replaces a BLOB loaded before it.
            const std::size_t c = (std::size_t(r) * 3 + k * 11) % cases.size();
            const TLoadCase& lc = cases[c];
            TField* f = F(lc.Field);
            const bool hasData = lc.Storage != scNull;
            // a large BLOB once in a while: it has an array of its own either way
            if (lc.Bytes.size() > 100000 && r % 50 != 0)
                continue;
            // half the records through the field (LoadValue), half by slot
            if (r % 2 == 0)
                loaded.back()->LoadSlotValue(loaded.back()->FieldIndex(f), lc.Storage, lc.Bytes.constData(),
                    int(lc.Bytes.size()), hasData, lc.Deferred);
            else
                loaded.back()->LoadValue(f, lc.Storage, lc.Bytes.constData(), int(lc.Bytes.size()), hasData,
                    lc.Deferred);
            checked.back()->SetRawData(f, lc.Bytes);
            checked.back()->SetHasData(f, hasData);
            checked.back()->SetFullData(f, !lc.Deferred);
            checked.back()->SetStorageClass(f, lc.Storage);
            used.back().push_back(c);
        }
    }
    int wrong = 0;
    for (int r = 0; r < kRecords; ++r)
        for (const char16_t* name : {u"n", u"f", u"m", u"bl"}) {
            TField* f = F(name);
            std::string difference = SlotDifference(*loaded[std::size_t(r)], *checked[std::size_t(r)], f);
            const int storage = loaded[std::size_t(r)]->GetStorageClass(f);
            if (storage != checked[std::size_t(r)]->GetStorageClass(f))
                difference += " storage class " + std::to_string(storage);
            // Each difference is counted but only the first five are printed, as one fault can
            // show up in hundreds of records.
            if (!difference.empty() && ++wrong <= 5)
                ADD_FAILURE() << "record " << r << ", " << difference;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(DistinctCases(used), cases.size());   // every case was written at least once
}

TEST(StrLCopyW, StopsAtTheZeroOrTheCount)
{
    // The count leaves out the terminator, so count 3 writes four units. The buffer is reused: ab
    // over abc has to bring its own zero, and count 0 still writes one, otherwise the earlier ab
    // would remain.
    char16_t out[8];
    StrLCopyW(out, u"abcdef", 3);
    EXPECT_EQ(std::u16string(out), u"abc");
    StrLCopyW(out, u"ab", 5);
    EXPECT_EQ(std::u16string(out), u"ab");
    StrLCopyW(out, u"ab", 0);
    EXPECT_EQ(std::u16string(out), u"");
}

} // namespace
