/*
 * Checks how date, time and date-time fields turn text into a stored value and back into text. The
 * fixture opens a list dataset with one column of each kind and leaves it on a freshly appended
 * record, so a test can assign to the fields at once and never posts. Values go in through
 * SetAsString and are checked through AsString, IsNull or DisplayText.
 */
#include "Zel.Data.DateTimeField.h"

#include "Zel.DataSet.ListStore.h"
#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

namespace {

class DateTimeFieldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ds.FieldDefs().Add(u"d"_s, ftDate);
        ds.FieldDefs().Add(u"t"_s, ftTime);
        ds.FieldDefs().Add(u"dt"_s, ftDateTime);
        ds.Open();
        ds.Append();
    }
    TField* F(const char16_t* name) { return ds.FieldByName(QString::fromUtf16(name)); }

    TDLListDataSet ds;
};

} // namespace

TEST_F(DateTimeFieldTest, TextsAreTheFixedIsoForms)
{
    EXPECT_NE(dynamic_cast<TDLDateField*>(F(u"d")), nullptr);
    EXPECT_NE(dynamic_cast<TDLTimeField*>(F(u"t")), nullptr);
    EXPECT_NE(dynamic_cast<TDLDateTimeField*>(F(u"dt")), nullptr);
    // A zone suffix is dropped and not applied: 10:30:45+02:00 reads back as 10:30:45.000.
    // Fractions are filled up to three digits, so .5 becomes .500.
    const struct { const char16_t* field; QString in, out; } cases[] = {
        {u"d", u"2024-01-15"_s, u"2024-01-15"_s},
        {u"t", u"10:30:45.5"_s, u"10:30:45.500"_s},
        {u"dt", u"2024-01-15T10:30:45.123Z"_s, u"2024-01-15 10:30:45.123"_s},
        {u"dt", u"2024-01-15T10:30:45+02:00"_s, u"2024-01-15 10:30:45.000"_s},
        {u"dt", u"20240115T10:30:45"_s, u"2024-01-15 10:30:45.000"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        F(c.field)->SetAsString(c.in);
        EXPECT_EQ(F(c.field)->AsString(), c.out);
    }
}

TEST_F(DateTimeFieldTest, TextThatIsNoDateRaisesAndStoresNothing)
{
    TField* dt = F(u"dt");
    for (const QString& bad : {u"2024-1-5"_s, u"15.01.2024"_s, u"9:30"_s, u"tomorrow"_s}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(dt->SetAsString(bad), EConvertError);
        EXPECT_TRUE(dt->IsNull());
    }
    // 2024 is a leap year, so February 29 is accepted while February 30 throws. The earlier value
    // must survive the failed assignment.
    dt->SetAsString(u"2024-02-29 12:00"_s);
    EXPECT_THROW(dt->SetAsString(u"2024-02-30"_s), EConvertError);
    EXPECT_EQ(dt->AsString(), u"2024-02-29 12:00:00.000"_s);
}

TEST_F(DateTimeFieldTest, EmptyTextClearsAndNullReadsEmpty)
{
    TField* d = F(u"d");
    // A value is stored first because a field that was never set would be null anyway.
    d->SetAsString(u"2000-01-01"_s);
    d->SetAsString(QString());
    EXPECT_TRUE(d->IsNull());
    EXPECT_EQ(d->AsString(), QString());
}

TEST_F(DateTimeFieldTest, DisplayTextFollowsTheDisplayFormat)
{
    auto* dt = static_cast<TDateTimeField*>(F(u"dt"));
    dt->SetAsString(u"2024-01-15 10:30:00"_s);
    dt->SetDisplayFormat(u"dd.MM.yyyy HH:mm"_s);
    EXPECT_EQ(dt->DisplayText(), u"15.01.2024 10:30"_s);
}
