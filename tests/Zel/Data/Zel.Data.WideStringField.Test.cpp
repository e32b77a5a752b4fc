/*
 * Writes and reads text through two wide string fields and one plain string field, checking size
 * limits, null against empty text, and reads without a record. The fixture opens a new dataset for
 * each test, and tests that need a record append their own. Some go past the field to the raw
 * bytes of the active buffer.
 */
#include "Zel.Data.WideStringField.h"

#include "Zel.DataSet.ListStore.h"
#include "Zel.System.DataConversion.h"
#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

namespace {

class StringFieldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ds.FieldDefs().Add(u"w"_s, ftWideString, 10);
        ds.FieldDefs().Add(u"s"_s, ftString, 10);
        ds.FieldDefs().Add(u"any"_s, ftWideString, 0);
        ds.Open();
        // Looked up after Open, because until then only definitions have been added.
        w = ds.FieldByName(u"w"_s);
        s = ds.FieldByName(u"s"_s);
        any = ds.FieldByName(u"any"_s);
    }

    TDLListDataSet ds;
    TField* w = nullptr;
    TField* s = nullptr;
    TField* any = nullptr;
};

} // namespace

TEST_F(StringFieldTest, TheSystemsClassesStandInForTheStringFields)
{
    EXPECT_NE(dynamic_cast<TDLWideStringField*>(w), nullptr);
    EXPECT_NE(dynamic_cast<TDLStringField*>(s), nullptr);
}

TEST_F(StringFieldTest, AStoredValueLongerThanTheSizeShowsInFull)
{
    ds.Append();
    const QString fifty(50, u'k');
    // Raw bytes go around the cut to 10 characters that SetAsString makes, and the flag set next
    // marks the field as filled.
    ds.ActiveBuffer()->SetRawData(w, StringToBytes(fifty));
    ds.ActiveBuffer()->SetHasData(w, true);
    EXPECT_EQ(w->AsString(), fifty);
    // Two bytes for each of the 50 characters plus two more, where the declared size of 10 would
    // give 22.
    EXPECT_GE(w->DataSize(), 102);
}

TEST_F(StringFieldTest, WideTextsAreCutToTheSize)
{
    ds.Append();
    w->SetAsString(u"abcdefghijkl"_s);
    EXPECT_EQ(w->AsString(), u"abcdefghij"_s);
    const QString long500(500, u'z');
    any->SetAsString(long500);   // size 0: no limit
    EXPECT_EQ(any->AsString(), long500);
}

TEST_F(StringFieldTest, EmptyTextStaysNotNull)
{
    TDLListDataSet plain;
    plain.AddField(std::make_unique<TWideStringField>(), u"p"_s, 10);
    plain.Open();
    plain.Append();
    plain.Fields()[0]->SetAsString(QString());
    EXPECT_TRUE(plain.Fields()[0]->IsNull());   // the base field turns it into null

    ds.Append();
    for (TField* f : {w, s}) {
        SCOPED_TRACE(f->FieldName().toStdString());
        // Text is stored first, so the empty string has to replace real data.
        f->SetAsString(u"x"_s);
        f->SetAsString(QString());
        EXPECT_FALSE(f->IsNull());
        EXPECT_TRUE(f->AsVariant().isValid());
        EXPECT_EQ(f->AsString(), QString());
        // The stored bytes are empty although the field is not null, so their length cannot tell
        // the two states apart.
        EXPECT_TRUE(ds.ActiveBuffer()->GetRawData(f).isEmpty());
    }
    ds.Post();
    EXPECT_FALSE(w->IsNull());
}

TEST_F(StringFieldTest, NullReadsAsEmptyTextAndNullVariant)
{
    ds.Append();
    EXPECT_TRUE(w->IsNull());
    EXPECT_EQ(w->AsString(), QString());
    // Null gives an invalid variant, while empty text gives a valid one.
    EXPECT_FALSE(w->AsVariant().isValid());
    s->SetAsString(u"Grüße"_s);
    EXPECT_EQ(s->AsString(), u"Grüße"_s);
    EXPECT_EQ(s->AsVariant().toString(), u"Grüße"_s);
}

TEST_F(StringFieldTest, WithoutAnActiveRecordTheBaseReadAnswers)
{
    ASSERT_TRUE(ds.IsEmpty());
    EXPECT_EQ(w->AsString(), QString());
    // With no record to measure, the declared size counts: 10 * 2 + 2.
    EXPECT_EQ(w->DataSize(), 22);
}
