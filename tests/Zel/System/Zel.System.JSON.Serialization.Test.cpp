/*
 * Pins down the JSON text that objects are written as, and what reading such text does to an
 * object. An object becomes a "Type" and "Value" pair, with its properties in declaration order;
 * lists add an "Items" array, and a self-writing class supplies the value itself. Reading fills an
 * existing object, or creates one from the type name, and reports wrong content by exceptions
 * whose texts are compared exactly. The classes must be registered below before the cases that
 * create objects by name can work.
 */
#include "Zel.System.JSON.Serialization.h"

#include "Zel.System.Classes.h"
#include "Zel.System.JSON.Fixtures.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The leaf has this object as its parent, so it exists from the start and is destroyed together
// with it.
TJsonSample::TJsonSample(QObject* parent) : QObject(parent), FLeaf(new TJsonLeaf(this)) {}

TJSONValue TJsonSelfWriter::ToJSON() const
{
    TJSONValue v = TJSONValue::Object();
    v.Add(u"Digits"_s, TJSONValue::String(FDigits));
    return v;
}

// A missing member leaves FDigits as it was.
void TJsonSelfWriter::FromJSON(const TJSONValue& Value)
{
    if (const TJSONValue* d = Value.Find(u"Digits"))
        FDigits = d->Text();
}

// Registration lets reading create an object from its "Type" name. An unregistered name ends in an
// error, as the list cases check.
ZEL_REGISTER_CLASS(TJsonLeaf)
ZEL_REGISTER_CLASS(TJsonSample)
ZEL_REGISTER_CLASS(TJsonVariantHolder)
ZEL_REGISTER_CLASS(TJsonOuter)
ZEL_REGISTER_CLASS(TJsonLeafList)
ZEL_REGISTER_CLASS(TJsonSelfWriter, IJSONObjectSerializer)

namespace {

// Returns a marker text if body throws nothing, so a missing exception shows up as a failed text
// comparison.
QString ErrorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(no error)"_s;
}

} // namespace

TEST(ObjectToJSON, WritesTypeThenValueWithEveryKindInDeclarationOrder)
{
    TJsonSample s;
    s.FCount = -3;
    // This is 2^53 + 1, the first whole number that a double cannot hold. A detour through double
    // would turn it into 9007199254740992.
    s.FBig = 9007199254740993LL;
    // Written with 17 significant digits, which is enough to read the same double back; hence
    // 0.10000000000000001 in the text.
    s.FRatio = 0.1;
    s.FText = u"a\"b\\c/d"_s;
    s.FFlag = true;
    s.FShade = shDark;
    s.FMarks = mkBold | mkUnderline;
    s.Leaf()->FName = u"n"_s;
    s.Leaf()->FSize = 4;
    // The slash is escaped too, and set elements are joined by a comma without a blank. Letter is
    // written as an empty string although FLetter holds 'x'. A property without a setter, such as
    // ReadOnly, is still written.
    EXPECT_EQ(ObjectToJSONString(&s),
              uR"({"Type":"TJsonSample","Value":{"Count":-3,"Big":9007199254740993,"Ratio":0.10000000000000001,)"
              uR"("Text":"a\"b\\c\/d","Letter":"","Flag":true,"Shade":"shDark","Marks":"mkBold,mkUnderline",)"
              uR"("Leaf":{"Type":"TJsonLeaf","Value":{"Name":"n","Size":4}},"ReadOnly":7}})"_s);
}

TEST(ObjectToJSON, NilObjectIsAnEmptyObject)
{
    EXPECT_EQ(ObjectToJSONString(nullptr), u"{}"_s);
}

TEST(ObjectToJSON, EscapesControlAndNonAsciiCharacters)
{
    // U+1F600 does not fit in 16 bits and is written as the surrogate pair D83D, DE00. U+007F is
    // still ASCII and stays as it is, without an escape.
    const struct { QString text, written; } cases[] = {
        {u"\u00e9\r\n"_s, uR"("\u00E9\r\n")"_s},
        {u"\b\t\f\x01"_s, uR"("\b\t\f\u0001")"_s},
        {QString::fromUcs4(U"\U0001F600"), uR"("\uD83D\uDE00")"_s},
        {u"\u007f~"_s, u"\"\u007f~\""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        TJsonLeaf leaf;
        leaf.FName = c.text;
        const QString json = ObjectToJSONString(&leaf);
        EXPECT_EQ(json, u"{\"Type\":\"TJsonLeaf\",\"Value\":{\"Name\":"_s + c.written + u",\"Size\":0}}"_s);
        TJsonLeaf back;
        JSONStringToObject(json, &back);
        EXPECT_EQ(back.FName, c.text);
    }
}

TEST(ObjectToJSON, NestedObjectThatFailsIsWrittenAsNullButTopLevelFailureRaises)
{
    TJsonOuter outer;
    outer.FAfter = 5;
    // The QVariant inside Broken makes that object fail. As a nested value it is replaced by null
    // and After is still written; as the top-level object below, the same failure reaches the
    // caller.
    EXPECT_EQ(ObjectToJSONString(&outer), uR"({"Type":"TJsonOuter","Value":{"Broken":null,"After":5}})"_s);
    EXPECT_EQ(ErrorOf([&] { ObjectToJSONString(outer.Broken()); }),
              u"TSerializer: Unsupported property type: TJsonVariantHolder.Anything :tkVariant"_s);
}

TEST(JSONToObject, RoundTripRestoresEveryKind)
{
    TJsonSample s;
    s.FCount = 42;
    // Does not fit in 32 bits, so a narrowing step on the way out or back would show.
    s.FBig = -5000000000LL;
    s.FRatio = 2.5e-7;
    s.FText = u"C:\\path\r\nline"_s;
    s.FFlag = true;
    s.FShade = shDark;
    s.FMarks = mkItalic;
    s.Leaf()->FName = u"inner"_s;
    TJsonSample back;
    back.FLetter = u'q';
    JSONStringToObject(ObjectToJSONString(&s), &back);
    EXPECT_EQ(back.FCount, 42);
    EXPECT_EQ(back.FBig, -5000000000LL);
    EXPECT_EQ(back.FRatio, 2.5e-7);
    EXPECT_EQ(back.FText, s.FText);
    EXPECT_TRUE(back.FFlag);
    EXPECT_EQ(back.FShade, shDark);
    EXPECT_EQ(back.FMarks, TMarks(mkItalic));
    EXPECT_EQ(back.Leaf()->FName, u"inner"_s);
    EXPECT_EQ(back.FLetter, u'q');   // characters are not read
}

TEST(JSONToObject, SetTextAcceptsBracketsAndBlanksAndEmptyIsTheEmptySet)
{
    const struct { QString text; TMarks marks; } cases[] = {
        {u""_s, TMarks()}, {u"[mkBold, mkItalic]"_s, mkBold | mkItalic}, {u"mkUnderline"_s, TMarks(mkUnderline)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TJsonSample s;
        // All three flags start out set, so the empty text has to clear them; leaving the property
        // alone would fail the first row.
        s.FMarks = mkBold | mkItalic | mkUnderline;
        JSONStringToObject(uR"({"Type":"TJsonSample","Value":{"Marks":")"_s + c.text + u"\"}}"_s, &s);
        EXPECT_EQ(s.FMarks, c.marks);
    }
}

TEST(JSONToObject, MissingAndExtraMembersAndOtherLetterCaseLeaveValues)
{
    TJsonSample s;
    s.FCount = 1;
    s.FText = u"keep"_s;
    // The class name matches in any letter case, but member names must match exactly: "count" does
    // not set Count. Unknown members are skipped without an error.
    JSONStringToObject(uR"({"Type":"tjsonsample","Value":{"count":9,"Unknown":[1,2],"Text":"new","Text":"second"}})"_s, &s);
    EXPECT_EQ(s.FCount, 1);
    EXPECT_EQ(s.FText, u"new"_s);   // the first member of a name wins
}

TEST(JSONToObject, StringPropertyTakesTheTextOfAnyKind)
{
    // The text is taken as spelled in the source, so 12.50 keeps its last zero, and null becomes
    // the word "null" rather than an empty string.
    const struct { QString member, text; } cases[] = {
        {u"12.50"_s, u"12.50"_s}, {u"true"_s, u"true"_s}, {u"null"_s, u"null"_s}, {u"\"x\""_s, u"x"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member.toStdString());
        TJsonLeaf leaf;
        JSONStringToObject(uR"({"Type":"TJsonLeaf","Value":{"Name":)"_s + c.member + u"}}"_s, &leaf);
        EXPECT_EQ(leaf.FName, c.text);
    }
}

TEST(JSONToObject, ReportsTheSystemsErrorTexts)
{
    // The rows also fix the order of the checks: "Type" must exist, then match the object's class,
    // and only then is "Value" required, so a TJsonLeaf without a value reports the mismatch. An
    // integer must be spelled as one: 1e2 is refused although it equals 100.
    const struct { QString json, error; } cases[] = {
        {u"{}"_s, u"Field [Type] not found in JSONToObject"_s},
        {uR"({"Type":"TJsonLeaf"})"_s, u"Class type mismatch in JSONToObject"_s},
        {uR"({"Type":"TJsonSample"})"_s, u"Field [Value] not found in JSONToObject"_s},
        {uR"({"Type":"TJsonSample","Value":[]})"_s, u"Invalid class typecast"_s},
        {uR"({"Type":"TJsonSample","Value":{"Count":"3"}})"_s, u"Invalid class typecast"_s},
        {uR"({"Type":"TJsonSample","Value":{"Count":1.5}})"_s, u"'1.5' is not a valid integer value"_s},
        {uR"({"Type":"TJsonSample","Value":{"Count":1e2}})"_s, u"'1e2' is not a valid integer value"_s},
        {uR"({"Type":"TJsonSample","Value":{"Flag":1}})"_s, u"Invalid class typecast"_s},
        {uR"({"Type":"TJsonSample","Value":{"Ratio":"1"}})"_s, u"Invalid class typecast"_s},
        {uR"({"Type":"TJsonSample","Value":{"Leaf":null}})"_s, u"Invalid class typecast"_s},
        {uR"({"Type":"TJsonSample","Value":{"Shade":"shGrey"}})"_s, u"Invalid property element: shGrey"_s},
        {uR"({"Type":"TJsonSample","Value":{"Marks":"mkBold,mkStrike"}})"_s, u"Invalid property element: mkStrike"_s},
        {u"[1]"_s, u"Invalid class typecast"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        TJsonSample s;
        EXPECT_EQ(ErrorOf([&] { JSONStringToObject(c.json, &s); }), c.error);
    }
}

TEST(JSONToObject, PropertiesSetBeforeAFailureKeepTheirValues)
{
    // Properties are assigned one after another and nothing is undone, so Before keeps its 3 when
    // Anything raises.
    TJsonVariantHolder h;
    EXPECT_EQ(ErrorOf([&] { JSONStringToObject(uR"({"Type":"TJsonVariantHolder","Value":{"Before":3,"Anything":1}})"_s, &h); }),
              u"TSerializer: Unsupported property type: TJsonVariantHolder.Anything :tkVariant"_s);
    EXPECT_EQ(h.FBefore, 3);
}

TEST(JSONStringToObject, EmptyOrUnparsableTextChangesNothing)
{
    // Text that does not parse is ignored without an exception. This differs from text that parses
    // but lacks members, such as {}, which raises.
    for (const QString& text : {u""_s, u"{\"Type\":"_s, u"not json"_s, u"{\"a\":1,}"_s}) {
        SCOPED_TRACE(text.toStdString());
        TJsonLeaf leaf;
        leaf.FName = u"kept"_s;
        JSONStringToObject(text, &leaf);
        EXPECT_EQ(leaf.FName, u"kept"_s);
    }
}

TEST(JSONLists, ItemsRoundTripByClassNameAndReadingClearsTheList)
{
    TJsonLeafList list;
    list.FCaption = u"c"_s;
    for (int i = 0; i < 2; ++i) {
        auto* leaf = new TJsonLeaf;
        leaf->FName = u"L"_s + QString::number(i);
        list.Add(leaf);
    }
    const QString json = ObjectToJSONString(&list);
    EXPECT_EQ(json, uR"({"Type":"TJsonLeafList","Value":{"Items":[{"Type":"TJsonLeaf","Value":{"Name":"L0","Size":0}},)"
                    uR"({"Type":"TJsonLeaf","Value":{"Name":"L1","Size":0}}],"Caption":"c"}})"_s);
    TJsonLeafList back;
    // Three items are in place before two are read, so a count of 2 proves that the old ones were
    // cleared and not added to.
    back.Add(new TJsonLeaf);
    back.Add(new TJsonLeaf);
    back.Add(new TJsonLeaf);
    JSONStringToObject(json, &back);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back[1]->FName, u"L1"_s);
    EXPECT_EQ(back.FCaption, u"c"_s);

    // The list is emptied even when the JSON has no "Items" member.
    JSONStringToObject(uR"({"Type":"TJsonLeafList","Value":{}})"_s, &back);
    EXPECT_EQ(back.Count(), 0);
    TJsonLeafList empty;
    EXPECT_EQ(ObjectToJSONString(&empty), uR"({"Type":"TJsonLeafList","Value":{"Items":[],"Caption":""}})"_s);
}

TEST(JSONLists, ItemErrorsAndAFailedItemIsNotAdded)
{
    // count is the number of items left in the list after the error. In the fourth row the first
    // leaf is complete and stays, while the second fails on 0.5 and is not added, which leaves 1.
    const struct { QString items, error; qsizetype count; } cases[] = {
        {uR"([{"Value":{}}])"_s, u"JSONToObject: missing \"Type\" property"_s, 0},
        {uR"([{"Type":"TNoSuchLeaf","Value":{}}])"_s, u"JSONToObject: unregistered class \"TNoSuchLeaf\""_s, 0},
        {uR"([{"Type":"TJsonLeaf","Value":{"Size":"x"}}])"_s, u"Invalid class typecast"_s, 0},
        {uR"([{"Type":"TJsonLeaf","Value":{}},{"Type":"TJsonLeaf","Value":{"Size":0.5}}])"_s,
         u"'0.5' is not a valid integer value"_s, 1},
        {uR"([3])"_s, u"Invalid class typecast"_s, 0},
        {uR"({})"_s, u"Invalid class typecast"_s, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items.toStdString());
        TJsonLeafList list;
        EXPECT_EQ(ErrorOf([&] { JSONStringToObject(uR"({"Type":"TJsonLeafList","Value":{"Items":)"_s + c.items + u"}}"_s, &list); }),
                  c.error);
        EXPECT_EQ(list.Count(), c.count);
    }
}

TEST(JSONLists, StringListWritesLinesAndReadsTextOfEachElement)
{
    TStringList lines;
    lines.Add(u"a=1"_s);
    // An empty line must come out as an empty string and not be dropped.
    lines.Add(u""_s);
    EXPECT_EQ(ObjectToJSONString(&lines), uR"({"Type":"TStringList","Value":{"Items":["a=1",""]}})"_s);
    // Reading replaces both old lines, and the number and the Boolean are taken as their text.
    JSONStringToObject(uR"({"Type":"TStringList","Value":{"Items":["x",5,true]}})"_s, &lines);
    EXPECT_EQ(lines.Lines(), (QStringList {u"x"_s, u"5"_s, u"true"_s}));
}

TEST(JSONSelfSerializer, ObjectWritesAndReadsItsOwnContentOnly)
{
    TJsonSelfWriter w;
    w.FDigits = u"0042"_s;
    // A published property of a self-writing class is neither written nor read, although the
    // "Type" and "Value" frame around its content is still added.
    w.FIgnored = 3;
    const QString json = ObjectToJSONString(&w);
    EXPECT_EQ(json, uR"({"Type":"TJsonSelfWriter","Value":{"Digits":"0042"}})"_s);
    TJsonSelfWriter back;
    JSONStringToObject(uR"({"Type":"TJsonSelfWriter","Value":{"Digits":"7","Ignored":9}})"_s, &back);
    EXPECT_EQ(back.FDigits, u"7"_s);
    EXPECT_EQ(back.FIgnored, 0);
}

TEST(JSONToObject, CreatingOverloadMakesTheNamedClass)
{
    // No target object is passed, so the class comes from "Type" alone. The cast then checks that
    // a real TJsonLeaf was made.
    auto obj = JSONToObject(*TJSONValue::Parse(uR"({"Type":"TJsonLeaf","Value":{"Name":"made","Size":2}})"));
    auto* leaf = qobject_cast<TJsonLeaf*>(obj.get());
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->FName, u"made"_s);
    EXPECT_EQ(leaf->FSize, 2);
}

TEST(JSONValue, ParserAcceptsBlanksAndRejectsMalformedText)
{
    // The refused texts are a leading zero, a trailing comma, a missing colon, a raw tab inside a
    // string, text after the value, an unknown escape, a lone minus and a point without digits.
    const struct { QString text; bool parses; } cases[] = {
        {u" { \"a\" : [ 1 , -0.5e+3 , \"\\u00e9\" ] }\r\n"_s, true}, {u"[]"_s, true}, {u"01"_s, false},
        {u"[1,]"_s, false}, {u"{\"a\" 1}"_s, false}, {u"\"tab\there\""_s, false}, {u"[1] x"_s, false},
        {u"\"\\x\""_s, false}, {u"-"_s, false}, {u"1."_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TJSONValue::Parse(c.text).has_value(), c.parses);
    }
    EXPECT_EQ(TJSONValue::Parse(u" { \"a\" : [ 1 , -0.5e+3 , \"\\u00e9\" ] }")->ToString(), uR"({"a":[1,-0.5e+3,"\u00E9"]})"_s);
}
