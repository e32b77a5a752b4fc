#include "Zel.Data.FloatField.h"

#include "Zel.DataSet.ListStore.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class TChangeCounter : public TDataLink
{
public:
    int Changes = 0;

protected:
    void DataEvent(TDataEvent event, const TDataEventInfo&) override
    {
        if (event == deDataSetChange)
            ++Changes;
    }
};

class FloatFieldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSavedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ds.FieldDefs().Add(u"f"_s, ftFloat);
        ds.FieldDefs().Add(u"c"_s, ftCurrency);
        ds.Open();
        ds.Append();
    }
    void TearDown() override { QLocale::setDefault(FSavedLocale); }

    TDLFloatField* F() { return dynamic_cast<TDLFloatField*>(ds.FieldByName(u"f"_s)); }
    TDLCurrencyField* C() { return dynamic_cast<TDLCurrencyField*>(ds.FieldByName(u"c"_s)); }

    QLocale FSavedLocale;
    TDLListDataSet ds;
};

} // namespace

TEST_F(FloatFieldTest, TheProgramsClassesServeFloatAndCurrencyColumns)
{
    ASSERT_NE(F(), nullptr);
    ASSERT_NE(C(), nullptr);
    EXPECT_EQ(F()->Scale(), -1);
    EXPECT_EQ(C()->Scale(), -1);
    EXPECT_EQ(F()->Precision(), 15);
    EXPECT_FALSE(F()->Currency());
    EXPECT_TRUE(C()->Currency());
    EXPECT_EQ(F()->DisplayText(), u""_s);   // no value
}

TEST_F(FloatFieldTest, ScaleIsClampedForFloatsAndOnlyCappedForCurrency)
{
    TChangeCounter link;
    link.SetDataSet(&ds);
    F()->SetPrecision(3);
    F()->SetScale(5);
    EXPECT_EQ(F()->Scale(), 3);
    F()->SetScale(-2);
    EXPECT_EQ(F()->Scale(), 0);
    EXPECT_EQ(link.Changes, 2);
    F()->SetScale(0);   // no change, no notice
    EXPECT_EQ(link.Changes, 2);

    C()->SetPrecision(2);
    C()->SetScale(4);
    EXPECT_EQ(C()->Scale(), 2);
    C()->SetScale(-3);
    EXPECT_EQ(C()->Scale(), -3);
    EXPECT_EQ(link.Changes, 4);
}

TEST_F(FloatFieldTest, TextFollowsTheFormatElseTheScale)
{
    F()->SetAsFloat(1234.5);
    C()->SetAsFloat(1234.5);
    // Never set: the general format, as a plain float field shows it.
    EXPECT_EQ(F()->DisplayText(), u"1234.5"_s);
    EXPECT_EQ(F()->Text(), u"1234.5"_s);
    EXPECT_EQ(C()->DisplayText(), u"$1,234.50"_s);
    EXPECT_EQ(C()->Text(), u"1234.50"_s);
    C()->SetScale(3);
    EXPECT_EQ(C()->DisplayText(), u"$1,234.500"_s);
    EXPECT_EQ(C()->Text(), u"1234.500"_s);
    C()->SetScale(-1);
    EXPECT_EQ(C()->Text(), u"1234.50"_s);

    // A picture always wins over the scale; the edit text takes EditFormat when there is one.
    F()->SetScale(1);
    F()->SetDisplayFormat(u"#,##0.00"_s);
    EXPECT_EQ(F()->DisplayText(), u"1,234.50"_s);
    EXPECT_EQ(F()->Text(), u"1,234.50"_s);
    F()->SetEditFormat(u"0.000"_s);
    EXPECT_EQ(F()->Text(), u"1234.500"_s);
    EXPECT_EQ(F()->DisplayText(), u"1,234.50"_s);
    F()->SetAsFloat(-0.5);
    EXPECT_EQ(F()->DisplayText(), u"-0.50"_s);

    // The general format keeps the significant digits; the scale only widens an exponent.
    F()->SetDisplayFormat(QString());
    F()->SetEditFormat(QString());
    F()->SetAsFloat(1.5e-7);
    F()->SetScale(3);
    EXPECT_EQ(F()->DisplayText(), u"1.5E-007"_s);
    F()->SetAsFloat(0.1 + 0.2);
    EXPECT_EQ(F()->DisplayText(), u"0.3"_s);
    // AsString stays in C notation.
    EXPECT_EQ(F()->AsString(), u"0.3"_s);
}

// Values whose shortest digits fit the precision and values that must be
// rounded to it give the same general form.
TEST(FloatToStrF, GeneralFormRoundsToThePrecision)
{
    const struct { double value; int precision; QString text; } cases[] = {
        {1234.5, 15, u"1234.5"_s}, {100, 15, u"100"_s}, {-2.5, 15, u"-2.5"_s}, {0.000123, 15, u"0.000123"_s},
        {-0.00001, 15, u"-0.00001"_s}, {123456789012345.0, 15, u"123456789012345"_s},
        {0.1 + 0.2, 15, u"0.3"_s}, {1.0 / 3, 15, u"0.333333333333333"_s}, {2.0 / 3, 4, u"0.6667"_s},
        {0.125, 2, u"0.13"_s}, {1.5, 1, u"2"_s}, {0.30000000000000004, 17, u"0.30000000000000004"_s},
        {1e15, 15, u"1E+15"_s}, {999999999999999.9, 15, u"1E+15"_s}, {12345.678, 3, u"1.23E+4"_s},
        {1e-7, 15, u"1E-7"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(FloatToStrF(c.value, ffGeneral, c.precision, 0, QLocale::c()), c.text);
    }
    EXPECT_EQ(FloatToStrF(1234.5, ffGeneral, 15, 0, QLocale(QLocale::German)), u"1234,5"_s);
    EXPECT_EQ(FloatToStrF(-0.25, ffGeneral, 15, 0, QLocale(QLocale::German)), u"-0,25"_s);
}

TEST_F(FloatFieldTest, NumberPictures)
{
    const QLocale en(QLocale::English, QLocale::UnitedStates), de(QLocale::German, QLocale::Germany);
    const struct { QString format; double value; QLocale locale; QString text; } cases[] = {
        {u"0.00"_s, 1234.567, en, u"1234.57"_s},
        {u"#,##0.00"_s, 1234567.5, en, u"1,234,567.50"_s},
        {u"#,##0.00"_s, 1234567.5, de, u"1.234.567,50"_s},
        {u"0.##"_s, 2.5, en, u"2.5"_s},
        {u"#.##"_s, 0.25, en, u".25"_s},
        {u"000"_s, 7, en, u"007"_s},
        {u"0.00 'kg'"_s, 3, en, u"3.00 kg"_s},
        {u"0.0;(0.0)"_s, -2.25, en, u"(2.3)"_s},
        {u"0.0;(0.0);'nil'"_s, 0, en, u"nil"_s},
        {u"0.0"_s, -0.01, en, u"0.0"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        EXPECT_EQ(FormatFloat(c.format, c.value, c.locale), c.text);
    }
}

TEST_F(FloatFieldTest, AnEditTextReadsBackInTheUsersLocaleAndInCNotation)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    C()->SetAsFloat(1234.5);
    EXPECT_EQ(C()->DisplayText(), u"1.234,50\u00a0€"_s);
    EXPECT_EQ(C()->Text(), u"1234,50"_s);
    const struct { QString text; double value; } cases[] = {
        {u"1234,50"_s, 1234.5}, {u"1.234,5"_s, 1234.5}, {u"1234.5"_s, 1234.5},
        {u"-0,25"_s, -0.25}, {u"1.234"_s, 1234}, {u"2e3"_s, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        F()->SetText(c.text);
        EXPECT_DOUBLE_EQ(F()->AsFloat(), c.value);
        C()->SetText(c.text);
        EXPECT_DOUBLE_EQ(C()->AsFloat(), c.value);
    }
    F()->SetDisplayFormat(u"#,##0.00"_s);
    F()->SetAsFloat(98765.4);
    F()->SetText(F()->Text());
    EXPECT_DOUBLE_EQ(F()->AsFloat(), 98765.4);
    F()->SetText(QString());
    EXPECT_TRUE(F()->IsNull());
    EXPECT_THROW(F()->SetText(u"abc"_s), EConvertError);
}
