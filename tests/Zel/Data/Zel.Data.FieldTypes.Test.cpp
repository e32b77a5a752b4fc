/*
 * Takes each field type from kFirstFieldType to kLastFieldType to its name and back, filling a
 * TDataTypes set on the way.
 */
#include "Zel.Data.FieldTypes.h"

#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

TEST(FieldTypes, MemberNamesRoundTripAndSetsHoldEachMember)
{
    TDataTypes all;
    for (int t = kFirstFieldType; t <= kLastFieldType; ++t) {
        const QString name = FieldTypeName(TFieldType(t));
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(name.startsWith(u"ft"_s));
        EXPECT_EQ(FieldTypeFromName(name), TFieldType(t));
        // Checked before Include, so two types that shared one place in the set would fail here.
        EXPECT_FALSE(all.Contains(TFieldType(t)));
        all.Include(TFieldType(t));
    }
    EXPECT_EQ(FieldTypeName(ftWideString), u"ftWideString"_s);
    EXPECT_EQ(FieldTypeName(ftLargeint), u"ftLargeint"_s);
    // A value without a name gives an empty string, while an unknown name gives nullopt.
    EXPECT_EQ(FieldTypeName(TFieldType(200)), QString());
    EXPECT_EQ(FieldTypeFromName(u"ftwidestring"_s), std::nullopt);   // exact spelling only
    EXPECT_EQ(FieldTypeFromName(u"WideString"_s), std::nullopt);

    TDataTypes some{ftBlob, ftGuid};
    EXPECT_TRUE(some.Contains(ftBlob));
    EXPECT_FALSE(some.Contains(ftMemo));
    some.Exclude(ftBlob);
    EXPECT_EQ(some, TDataTypes{ftGuid});
    some.Exclude(ftGuid);
    EXPECT_TRUE(some.IsEmpty());
}
