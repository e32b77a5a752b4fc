/*
 * Checks the record set that CreateRecordSet returns: fields are defined first, then records are
 * appended and their values reached by index or by field name. Misuse must raise EAssertionFailed
 * with a fixed message, and Clear makes adding fields possible again.
 */
#include "Zel.SQLite3.RecordSet.h"

#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(RecordSet, FieldsThenRecordsByIndexAndByName)
{
    const IRecordSetPtr rs = CreateRecordSet();
    rs->AddField(u"Name"_s);
    rs->AddField(u"name"_s);   // a second column of the same name
    rs->Append();
    rs->SetValue(0, 0, u"first"_s);
    rs->SetValue(0, 1, u"second"_s);
    EXPECT_EQ(rs->GetRecordCount(), 1);
    // Lookup by name ignores case and takes the first match, so the second column can be reached
    // by index only.
    EXPECT_EQ(rs->GetValueByName(0, u"NAME"_s), u"first"_s);
    EXPECT_EQ(rs->GetValue(0, 1), u"second"_s);
    rs->SetValueByName(0, u"nAmE"_s, u"changed"_s);
    EXPECT_EQ(rs->GetValue(0, 0), u"changed"_s);
    rs->Append();
    EXPECT_EQ(rs->GetValue(1, 0), u""_s);   // a new record holds empty values
}

TEST(RecordSet, MisuseRaisesAssertionFailures)
{
    const IRecordSetPtr rs = CreateRecordSet();
    rs->AddField(u"a"_s);
    rs->Append();
    try {
        rs->AddField(u"b"_s);
        FAIL() << "no error";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(),
            u"TRecordSet: Adding column is not allowed if result set not empty. (Zel.SQLite3.RecordSet)"_s);
    }
    // One record and one field exist here, so 0 is the only valid index for either; the calls step
    // outside that or name an unknown field.
    const std::function<void()> misuses[] = {
        [&] { rs->GetValue(1, 0); },
        [&] { rs->GetValue(0, 1); },
        [&] { rs->GetValue(-1, 0); },
        [&] { rs->SetValue(0, 5, u"x"_s); },
        [&] { rs->GetValueByName(0, u"missing"_s); },
    };
    for (std::size_t i = 0; i < std::size(misuses); ++i) {
        SCOPED_TRACE(i);
        try {
            misuses[i]();
            ADD_FAILURE() << "no error";
        } catch (const EAssertionFailed& e) {
            EXPECT_EQ(e.Message(), u"Assertion failure (Zel.SQLite3.RecordSet)"_s);
        }
    }
    rs->Clear();
    EXPECT_EQ(rs->GetRecordCount(), 0);
    rs->AddField(u"b"_s);   // allowed again after Clear
    // Clear drops the fields along with the records, so a is gone.
    EXPECT_EQ(rs->GetNames(), QStringList{u"b"_s});
}
