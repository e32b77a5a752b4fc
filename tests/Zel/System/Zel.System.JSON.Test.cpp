/*
 * Checks the treeless ways of reading JSON text against the tree that TJSONValue::Parse builds.
 * One helper runs a text through both and compares acceptance, then the members of an object; it
 * is fed a fixed list of edge cases and then 30000 texts glued together at random. A table test
 * pins the length reported for a value with other text behind it, and the depth at which nesting
 * is refused.
 */
#include "Zel.System.JSON.h"

#include "Zel.Test.Support.h"

#include <random>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The readers without a tree must accept exactly what Parse accepts, and
// the members read as text must be the tree's members.
void ExpectReadAlike(const QString& text)
{
    SCOPED_TRACE(text.toStdString());
    const std::optional<TJSONValue> tree = TJSONValue::Parse(text);
    EXPECT_EQ(TJSONValue::Parses(text), tree.has_value());

    // ParsedLength refuses a leading blank and stops at the value's end, so its result can be held
    // against the text's size only when no blanks surround the value.
    const QString trimmed = text.trimmed();
    if (trimmed == text && !text.isEmpty()) {
        EXPECT_EQ(TJSONValue::ParsedLength(text, 0) == text.size(), tree.has_value());
    }

    // The stale entry shows whether ParseMembers empties the vector itself, both for a refused
    // text and for {}, which must give no members.
    std::vector<TJSONMemberText> members{TJSONMemberText{}};
    const bool object = TJSONValue::ParseMembers(text, members);
    ASSERT_EQ(object, tree && tree->IsObject());
    if (!object) {
        EXPECT_TRUE(members.empty());
        return;
    }
    ASSERT_EQ(qsizetype(members.size()), tree->MemberCount());
    // Compared by position, so repeated names as in {"a":1,"a":2,"A":3} must come out of both
    // readers in the same number and order.
    for (std::size_t i = 0; i < members.size(); ++i) {
        const TJSONMember& expected = tree->Member(qsizetype(i));
        EXPECT_EQ(members[i].Name.toString(), expected.Name);
        EXPECT_EQ(members[i].Kind, expected.Value.Kind());
        const std::optional<TJSONValue> value = TJSONValue::Parse(members[i].Value);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->ToString(), expected.Value.ToString());
        EXPECT_EQ(value->RawText(), expected.Value.RawText());
    }
}

TEST(JSONValue, ReadersWithoutATreeAcceptWhatTheParserAccepts)
{
    const QString fixed[] = {
        u""_s, u" "_s, u"{}"_s, u" { } "_s, u"[]"_s, u"1"_s, u"-0"_s, u"01"_s, u"1."_s, u"-"_s, u"1e"_s, u"1E+2"_s,
        u"true"_s, u"tru"_s, u"truex"_s, u"nul"_s, u"\"a\""_s, u"\"\\x\""_s, u"\"\\u12\""_s, u"\"\\u12g4\""_s,
        u"\"tab\there\""_s, u"\"open"_s, u"\"\\\""_s,
        u"{\"a\":1}"_s, u"{\"a\" 1}"_s, u"{\"a\":1,}"_s, u"{,}"_s, u"{\"a\":}"_s, u"{a:1}"_s, u"{\"a\":1} x"_s,
        u"{\"a\":1}{}"_s, u" {\r\n\t\"a\" :\n[ 1 , -0.5e+3 , \"\\u00e9\" ] , \"b\":{\"c\":null}}\r\n"_s,
        u"{\"n\\u0061me\":\"caf\\u00e9\",\"name\":2,\"\":\"\",\"\\ud83d\\ude00\":\"\\ud83d\\ude00\\ud800\"}"_s,
        u"{\"a\":1,\"a\":2,\"A\":3}"_s, u"{\"s\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}"_s,
        u"{\"x\":[{\"y\":[]}],\"z\":false,\"t\":true,\"e\":-1.5E-7}"_s,
        u"{\"big\":9223372036854775808,\"inf\":9e999,\"tiny\":4.9e-324}"_s,
    };
    for (const QString& text : fixed)
        ExpectReadAlike(text);

    // Texts made of JSON's pieces in any order: mostly refused, some objects.
    const QString pieces[] = {u"{"_s, u"}"_s, u"["_s, u"]"_s, u","_s, u":"_s, u"\"a\""_s, u"\"\\u00e9\""_s,
        u"\"\\x\""_s, u"1"_s, u"-0.5e+3"_s, u"01"_s, u"true"_s, u"null"_s, u" "_s, u"\n"_s, u"\""_s,
        u"{\"k\":"_s, u",\"k\":"_s, u"[1,2]"_s};
    std::mt19937 random(76);
    int objects = 0;
    for (int i = 0; i < 30000; ++i) {
        // This opening and the closing brace below, each added to about half the texts, let
        // objects arise by chance: the opening, the piece 1 and the brace make {"k":1}.
        QString text = random() % 2 ? u"{\"k\":"_s : QString();
        const int count = int(random() % 8);
        for (int j = 0; j < count; ++j)
            text += pieces[random() % std::size(pieces)];
        if (random() % 2)
            text += u'}';
        ExpectReadAlike(text);
        objects += TJSONValue::Parse(text) && TJSONValue::Parse(text)->IsObject() ? 1 : 0;
    }
    // Guards the test itself: with few objects the member comparison would hardly run.
    EXPECT_GT(objects, 300);
}

// The length of a value at a depth counts the nesting limit from the root of
// the document it stands in.
TEST(JSONValue, ParsedLengthStopsAfterTheValueAndKeepsTheNestingLimit)
{
    // A value at depth 512 is still read. In [[]] at 511 the inner array stands at 512, while the
    // 1 in [[1]] would stand at 513, so the result is -1.
    const struct { QString text; int depth; qsizetype length; } cases[] = {
        {u"1, 2"_s, 0, 1}, {u"\"a\\\"b\"]"_s, 3, 6}, {u"{\"a\":[1]} ,"_s, 1, 9}, {u"true}"_s, 5, 4},
        {u"tru"_s, 0, -1}, {u" 1"_s, 0, -1}, {u"[[]]"_s, 511, 4}, {u"[[1]]"_s, 511, -1}, {u"[]"_s, 512, 2},
        {u"1"_s, 512, 1}, {u"1"_s, 513, -1}, {u"[1"_s, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " at " + std::to_string(c.depth));
        EXPECT_EQ(TJSONValue::ParsedLength(c.text, c.depth), c.length);
    }
}

} // namespace
