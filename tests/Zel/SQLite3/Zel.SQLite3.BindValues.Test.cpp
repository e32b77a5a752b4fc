/*
 * Binds parameters through two routes and asks a real SQLite statement what arrived, so that the
 * routes can be held to the same expected result. The fixture opens one test database, and its
 * helpers wrap a route in a callback that runs between the prepare and the step of a probing
 * select. The route called direct takes the parameter itself, while the copying one first turns it
 * into a TBindValue. A further test rebinds one long-lived statement many times, partly from a
 * second thread, to show that earlier texts never leak into later rows.
 */
#include "Zel.SQLite3.BindValues.h"

#include "Zel.DbCommon.Params.h"
#include "Zel.Test.Database.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

class BindValuesTest : public ::testing::Test
{
protected:
    void SetUp() override { Test.Open(); }

    // What the statement sees of its one parameter: "storage class:hex".
    QString Seen(const std::function<int(sqlite3_stmt*)>& bind)
    {
        TSQLiteStmt stmt;
        // hex() works on the text form of a number, so an integer 7 reads as "integer:37". For a
        // null it gives an empty string, which makes the whole answer "null:".
        Test.Db.PrepareSQLChecked(u"select typeof(?1) || ':' || hex(?1)"_s, stmt);
        EXPECT_EQ(bind(stmt.get()), SQLITE_OK);
        EXPECT_EQ(Test.Driver.sqlite3_step(stmt.get()), SQLITE_ROW);
        // The engine owns this text and frees it with the statement, so it is copied into a
        // QString before stmt goes out of scope.
        const auto* text = reinterpret_cast<const char*>(Test.Driver.sqlite3_column_text(stmt.get(), 0));
        return QString::fromUtf8(text ? text : "");
    }
    // The parameter bound by copying its value first, the route every kind takes.
    QString SeenThroughCopy(const TParam& param)
    {
        return Seen([&](sqlite3_stmt* stmt) {
            // This value is destroyed when the callback returns, before the step runs, so the
            // bound bytes have to outlive it.
            TBindValue value;
            EXPECT_TRUE(ParamBindValue(param, value));
            return BindValue(Test.Driver, stmt, 1, value);
        });
    }
    QString SeenDirectly(const TParam& param)
    {
        return Seen([&](sqlite3_stmt* stmt) {
            // Starts as a value other than SQLITE_OK, so a bind that reports success without
            // setting rc fails the check in Seen.
            int rc = -1;
            EXPECT_TRUE(BindParamValue(Test.Driver, stmt, 1, param, rc));
            return rc;
        });
    }

    ZelTest::TTestDatabase Test;
};

} // namespace

// The direct bind of a held value stores what the copying route stores, for
// the kinds it takes without a copy and for those it hands on.
TEST_F(BindValuesTest, ADirectBindStoresWhatTheCopyingRouteStores)
{
    // Lengths on either side of 128. The expected hex is built by repeating '6' twice per
    // character and replacing each pair, so 254 sixes become "61" 127 times.
    const QString longAscii(127, u'a');
    const QString longerAscii(128, u'b');
    // A null QString still arrives as empty text, while an empty QByteArray arrives as null. A
    // lone surrogate becomes EF BF BD, the UTF-8 form of U+FFFD. The double 2.5 held as a whole
    // number gives hex 33, the digit 3, so it is rounded and not cut off. The lowest 64-bit number
    // is written as a subtraction because its digits without the sign don't fit the type.
    const struct { const char* what; std::function<void(TParam&)> set; QString seen; } cases[] = {
        {"ascii text", [](TParam& p) { p.SetAsString(u"item 12"_s); }, u"text:6974656D203132"_s},
        {"empty text", [](TParam& p) { p.SetAsString(u""_s); }, u"text:"_s},
        {"null text", [](TParam& p) { p.SetAsString(QString()); }, u"text:"_s},
        {"text beyond ASCII", [](TParam& p) { p.SetAsString(u"\u00e9t\u00e9 \U0001F600"_s); },
            u"text:C3A974C3A920F09F9880"_s},
        {"beyond ASCII in the second eight", [](TParam& p) { p.SetAsString(u"abcdefghi\u00e9jklmnop"_s); },
            u"text:616263646566676869C3A96A6B6C6D6E6F70"_s},
        {"a character at 0x80 and one at 0xFF", [](TParam& p) { p.SetAsString(u"0123456\u0080\u00ff"_s); },
            u"text:30313233343536C280C3BF"_s},
        {"ASCII then a lone surrogate", [](TParam& p) { p.SetAsString(u"ab"_s + QChar(0xD800)); },
            u"text:6162EFBFBD"_s},
        {"a zero inside", [](TParam& p) { p.SetAsString(u"a"_s + QChar(0) + u"b"_s); }, u"text:610062"_s},
        {"127 ASCII characters", [&](TParam& p) { p.SetAsString(longAscii); },
            u"text:"_s + QString(127 * 2, u'6').replace(u"66"_s, u"61"_s)},
        {"128 ASCII characters", [&](TParam& p) { p.SetAsString(longerAscii); },
            u"text:"_s + QString(128 * 2, u'6').replace(u"66"_s, u"62"_s)},
        {"whole number", [](TParam& p) { p.SetAsLargeInt(-9223372036854775807LL - 1); },
            u"integer:2D39323233333732303336383534373735383038"_s},
        {"32-bit whole number", [](TParam& p) { p.SetAsInteger(7); }, u"integer:37"_s},
        {"double", [](TParam& p) { p.SetAsFloat(1234.5); }, u"real:313233342E35"_s},
        {"boolean", [](TParam& p) { p.SetAsBoolean(true); }, u"integer:31"_s},
        {"bytes", [](TParam& p) { p.SetAsBytes(QByteArray("\x00\xFF", 2)); }, u"blob:00FF"_s},
        {"no bytes", [](TParam& p) { p.SetAsBytes(QByteArray()); }, u"null:"_s},
        {"null", [](TParam& p) { p.SetDataType(ftWideString); }, u"null:"_s},
        // A value held under another kind's data type is converted as before.
        {"text as a whole number", [](TParam& p) { p.SetAsString(u" 42 "_s); p.SetDataType(ftLargeint); },
            u"integer:3432"_s},
        {"double as a whole number", [](TParam& p) { p.SetAsFloat(2.5); p.SetDataType(ftLargeint); }, u"integer:33"_s},
        {"whole number as text", [](TParam& p) { p.SetAsLargeInt(5); p.SetDataType(ftWideMemo); }, u"text:35"_s},
        {"text as a double", [](TParam& p) { p.SetAsString(u"0.25"_s); p.SetDataType(ftFloat); },
            u"real:302E3235"_s},
    };
    // Both routes are compared with a fixed answer and not with each other, so a mistake they
    // share also fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TParam param;
        c.set(param);
        EXPECT_EQ(SeenDirectly(param), c.seen);
        EXPECT_EQ(SeenThroughCopy(param), c.seen);
    }
    // The return value tells whether the type can be bound at all, apart from rc, which carries
    // the engine's result. With ftUnknown it is false even though a value is held.
    TParam unsupported;
    unsupported.SetDataType(ftUnknown);
    unsupported.SetValue(std::int64_t(1));
    TSQLiteStmt stmt;
    Test.Db.PrepareSQLChecked(u"select ?1"_s, stmt);
    int rc = -1;
    EXPECT_FALSE(BindParamValue(Test.Driver, stmt.get(), 1, unsupported, rc));
}

// Short texts reuse the buffers the statement gives back: rebinding row
// after row, on threads that end with the statement still holding a text,
// each value is the one bound last.
TEST_F(BindValuesTest, RebindingShortTextsKeepsEachRowsValue)
{
    TSQLiteStmt kept;
    Test.Db.PrepareSQLChecked(u"select ?1 || '|' || ?2"_s, kept);
    const auto run = [&](int row) {
        const QString a = u"row "_s + QString::number(row);
        // Lengths run from 0 to 129 and start again: row 129 binds 129 characters and row 130
        // none, so leftovers of a longer text would show.
        const QString b = QString(row % 130, u'x');
        EXPECT_EQ(BindUtf8Text(Test.Driver, kept.get(), 1, a), SQLITE_OK);
        EXPECT_EQ(BindUtf8Text(Test.Driver, kept.get(), 2, b), SQLITE_OK);
        EXPECT_EQ(Test.Driver.sqlite3_step(kept.get()), SQLITE_ROW);
        const auto* text = reinterpret_cast<const char*>(Test.Driver.sqlite3_column_text(kept.get(), 0));
        EXPECT_EQ(QString::fromUtf8(text), a + u'|' + b);
        // SQLite refuses to bind to a statement that has been stepped and not reset. The reset
        // keeps the bindings, so both texts stay with the statement until the next row replaces
        // them.
        Test.Driver.sqlite3_reset(kept.get());
    };
    for (int row = 0; row < 300; ++row)
        run(row);
    // A thread binds and ends; its texts are given back on this thread.
    std::thread([&] {
        // The join below keeps the statement in use by one thread at a time. Row 399's texts are
        // still bound when the thread ends.
        for (int row = 300; row < 400; ++row)
            run(row);
    }).join();
    run(400);
    // The statement has two parameters. Since run ended with a reset, the bind gets as far as
    // checking the index.
    EXPECT_EQ(BindUtf8Text(Test.Driver, kept.get(), 3, u"no such parameter"_s), 25);   // SQLITE_RANGE
    kept.reset();
}
