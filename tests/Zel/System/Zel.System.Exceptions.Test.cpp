/*
 * Checks what the exception classes carry from the throw to the handler: message, fatal flag,
 * named parameters and an optional inner exception. Parameters form an ordered list whose names
 * match without regard to case, and AddDataFields turns them into "name=value" lines for a report.
 */
#include "Zel.System.Exceptions.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(CustomException, NamedParameters)
{
    using TSet = std::pair<QString, QString>;
    // In the third case the second "errorcode" finds the entry made by "ErrorCode": its value goes
    // from 1 to 26, while position and spelling stay, so two fields result from three calls.
    const struct { const char* what; QList<TSet> sets; QStringList fields; } cases[] = {
        {"none", {}, {}},
        {"in order of first setting", {{u"ErrorCode"_s, u"1"_s}, {u"FileName"_s, u"a.db"_s}},
         {u"ErrorCode=1"_s, u"FileName=a.db"_s}},
        {"a name in another case replaces the value and keeps the first spelling",
         {{u"ErrorCode"_s, u"1"_s}, {u"SQL"_s, u"select 1"_s}, {u"errorcode"_s, u"26"_s}},
         {u"ErrorCode=26"_s, u"SQL=select 1"_s}},
        {"empty values are kept", {{u"Detail"_s, QString()}}, {u"Detail="_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ECustomException e(u"file is not a database"_s);
        for (const TSet& s : c.sets)
            e.SetParam(s.first, s.second);
        // The list starts with a line of its own to show that AddDataFields appends and leaves
        // earlier content alone.
        QStringList fields {u"first line"_s};
        e.AddDataFields(fields);
        EXPECT_EQ(fields, QStringList {u"first line"_s} + c.fields);
        EXPECT_EQ(e.ParamNames().size(), c.fields.size());
    }

    ECustomException e(u"failed"_s);
    e.SetParam(u"ErrorCode"_s, u"26"_s);
    EXPECT_EQ(e.GetParam(u"ERRORCODE"_s), u"26"_s);
    EXPECT_EQ(e.GetParam(u"Missing"_s), QString());
}

TEST(CustomException, MessageFatalFlagAndCopies)
{
    ECustomException e(u"cannot decrypt"_s);
    EXPECT_EQ(e.Message(), u"cannot decrypt"_s);
    EXPECT_STREQ(e.what(), "cannot decrypt");
    EXPECT_FALSE(e.IsFatal());
    e.SetIsFatal(true);
    e.SetParam(u"ErrorCode"_s, u"26"_s);
    try {
        // The throw copies e, and the handler catches that copy as the base class by reference.
        // The cast and the checks after it prove that neither the derived type nor the flag and
        // parameters are lost on the way.
        throw e;
    } catch (const Exception& caught) {
        const auto* custom = dynamic_cast<const ECustomException*>(&caught);
        ASSERT_NE(custom, nullptr);
        EXPECT_TRUE(custom->IsFatal());
        EXPECT_EQ(custom->GetParam(u"ErrorCode"_s), u"26"_s);
    }
}

TEST(Exception, InnerErrorIsKept)
{
    try {
        try {
            throw EConvertError(u"'x' is not a valid integer value"_s);
        } catch (...) {
            // std::current_exception is valid here only because the call is made inside the
            // handler; outside one it would return null and the inner error would be gone.
            throw Exception(u"Can not copy property T.P"_s, std::current_exception());
        }
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Can not copy property T.P"_s);
        EXPECT_EQ(e.InnerMessage(), u"'x' is not a valid integer value"_s);
        // The inner exception keeps its own type, so rethrowing it lets a caller handle
        // EConvertError separately from the outer Exception.
        EXPECT_THROW(std::rethrow_exception(e.InnerException()), EConvertError);
    }
    EXPECT_EQ(Exception(u"plain"_s).InnerMessage(), QString());
}

TEST(Exception, FixedTexts)
{
    EXPECT_EQ(EAbstractError().Message(), u"Abstract Error"_s);
    EXPECT_EQ(EInvalidCast().Message(), u"Invalid class typecast"_s);
    EXPECT_EQ(EVariantInvalidOpError().Message(), u"Invalid variant operation"_s);
    EXPECT_EQ(EAssertionFailed(u"broken"_s, "Zel.System.Foo").Message(), u"broken (Zel.System.Foo)"_s);
}
