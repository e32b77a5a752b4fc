/*
 * Checks an HTML scanner that counts positions from 1. The tag tests run through AllTags, which
 * calls NextHtmlTag with the same pos until no tag is left, while the decoding and attribute tests
 * call their functions directly with pairs of input and expected result. Two texts go through both
 * AllTags and HtmlToText, so the tag finder and the text extraction must agree on what is markup
 * and what is text.
 */
#include "Zel.Data.HtmlScanner.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// NextHtmlTag moves pos past the tag it gives. When it gives no more, pos must be one past the
// last character, so a scan that stops early fails here even if its tags are right.
QList<TZelHtmlTag> AllTags(const QString& text)
{
    QList<TZelHtmlTag> tags;
    int pos = 1;
    TZelHtmlTag tag;
    while (NextHtmlTag(text, pos, tag))
        tags << tag;
    EXPECT_EQ(pos, text.size() + 1);
    return tags;
}

} // namespace

TEST(HtmlScanner, CommentsAndDeclarationsYieldNoTag)
{
    EXPECT_TRUE(AllTags(u"<!DOCTYPE html><!-- <td>x</td> -->text"_s).isEmpty());
    EXPECT_TRUE(AllTags(u"<!-- never closed <td>"_s).isEmpty());
    const QList<TZelHtmlTag> tags = AllTags(u"<!-- a --><b>"_s);
    ASSERT_EQ(tags.size(), 1);
    EXPECT_EQ(tags[0].Name, u"b"_s);
    // The comment fills positions 1 to 10, so the tag behind it starts at 11.
    EXPECT_EQ(tags[0].Start, 11);
}

TEST(HtmlScanner, TagsKeepQuotedGreaterThanAndSelfClosing)
{
    // A < counts as a tag only when a letter follows it, directly or after a slash, so "< 3", "<3"
    // and "</ 2" stay text.
    const QString text = u"x<TD class='a>b' id=1>y<br/><br />< 3<3</ 2</P>"_s;
    const QList<TZelHtmlTag> tags = AllTags(text);
    ASSERT_EQ(tags.size(), 4);
    EXPECT_EQ(tags[0].Name, u"td"_s);
    EXPECT_EQ(tags[0].Attributes, u"class='a>b' id=1"_s);
    EXPECT_EQ(tags[0].Start, 2);
    // The tag starts at 2 and is 21 characters long, with the quoted > inside it, so scanning goes
    // on at 23.
    EXPECT_EQ(tags[0].Next, 23);
    EXPECT_FALSE(tags[0].SelfClosing);
    for (int i : {1, 2}) {
        EXPECT_EQ(tags[i].Name, u"br"_s);
        EXPECT_TRUE(tags[i].SelfClosing);
        EXPECT_TRUE(tags[i].Attributes.isEmpty());
    }
    EXPECT_EQ(tags[3].Name, u"p"_s);
    EXPECT_TRUE(tags[3].Closing);
    EXPECT_EQ(HtmlToText(text), u"xy < 3<3</ 2"_s);
}

TEST(HtmlScanner, ScriptAndStyleContentIsSkipped)
{
    const QString text = u"a<script>if (a<b) document.write('<td>');</script>b<STYLE>td{}</style><i>c"_s;
    const QList<TZelHtmlTag> tags = AllTags(text);
    ASSERT_EQ(tags.size(), 3);
    EXPECT_EQ(tags[0].Name, u"script"_s);
    // Next counts from 1 and mid from 0. Next lies behind </script>, which is why the closing tag
    // is not listed.
    EXPECT_EQ(text.mid(tags[0].Next - 1, 1), u"b"_s);
    EXPECT_EQ(tags[1].Name, u"style"_s);
    EXPECT_EQ(tags[2].Name, u"i"_s);
    EXPECT_EQ(HtmlToText(text), u"abc"_s);
    // An unclosed script swallows the rest.
    EXPECT_EQ(AllTags(u"<script><b>"_s).size(), 1);
}

TEST(HtmlScanner, EntitiesDecodeOnlyValidReferences)
{
    // The name comes without & and ;. A reference that is not accepted comes back whole with both
    // put back, as do zero, surrogates and numbers above 0x10FFFF.
    const struct { QString entity, text; } cases[] = {
        {u"amp"_s, u"&"_s}, {u"LT"_s, u"<"_s}, {u"gt"_s, u">"_s}, {u"quot"_s, u"\""_s}, {u"apos"_s, u"'"_s},
        {u"nbsp"_s, u" "_s}, {u"#x41"_s, u"A"_s}, {u"#X61"_s, u"a"_s}, {u"#66"_s, u"B"_s},
        {u"#128512"_s, QString::fromUcs4(U"\U0001F600", 1)}, {u"#x10FFFF"_s, QString::fromUcs4(U"\U0010FFFF", 1)},
        {u"#0"_s, u"&#0;"_s}, {u"#x110000"_s, u"&#x110000;"_s}, {u"#zz"_s, u"&#zz;"_s}, {u"#"_s, u"&#;"_s},
        {u"#xD800"_s, u"&#xD800;"_s}, {u"#57343"_s, u"&#57343;"_s}, {u"#-5"_s, u"&#-5;"_s},
        {u"copy"_s, u"&copy;"_s}, {u""_s, u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entity.toStdString());
        EXPECT_EQ(DecodeHtmlEntity(c.entity), c.text);
    }
    EXPECT_EQ(DecodeHtmlEntity(u"#128512"_s).size(), 2);
}

TEST(HtmlScanner, HtmlToTextCollapsesBlanksAndDecodes)
{
    // The two long forms of 0x41 mark the limit: nine characters between & and ; are decoded, ten
    // stay text.
    const struct { QString html, text; } cases[] = {
        {u"a &amp; b&nbsp;&#x41;&#66;"_s, u"a & b AB"_s},
        {u"one<br>two"_s, u"one two"_s},
        {u"  one \r\n\t  two  "_s, u"one two"_s},
        {u"<p>one</p><p>two</p>"_s, u"one two"_s},
        {u"&copy; &bogus;"_s, u"&copy; &bogus;"_s},
        {u"a & b"_s, u"a & b"_s},
        {u"&averyveryverylong;"_s, u"&averyveryverylong;"_s},
        {u"&#x0000041;"_s, u"A"_s},
        {u"&#x00000041;"_s, u"&#x00000041;"_s},
        {u"x&lt;y&gt;"_s, u"x<y>"_s},
        {u"<div><span>in</span></div>"_s, u"in"_s},
        {u"&nbsp;&nbsp;x"_s, u"x"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html.toStdString());
        EXPECT_EQ(HtmlToText(c.html), c.text);
    }
}

TEST(HtmlScanner, AttributesByNameWithoutCase)
{
    const QString attrs = u"id=main class=\"x &amp; y\" disabled data-n = '3 4' title"_s;
    const struct { QString name, value; } cases[] = {
        {u"ID"_s, u"main"_s}, {u"class"_s, u"x & y"_s}, {u"disabled"_s, u""_s},
        {u"data-n"_s, u"3 4"_s}, {u"title"_s, u""_s}, {u"missing"_s, u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // An attribute without a value and a missing one both give an empty text.
        EXPECT_EQ(GetHtmlAttribute(attrs, c.name), c.value);
    }
    EXPECT_EQ(GetHtmlAttribute(u"a="_s, u"a"_s), u""_s);
    EXPECT_EQ(GetHtmlAttribute(u"a=\"open"_s, u"a"_s), u"open"_s);
}

TEST(HtmlScanner, PosAfterFindsTheEndOfTheText)
{
    EXPECT_EQ(PosAfter(u"abcabc"_s, u"bc"_s, 1), 4);
    EXPECT_EQ(PosAfter(u"abcabc"_s, u"bc"_s, 3), 7);
    // Without a match the answer is size + 1, the same as for a match that ends the text.
    EXPECT_EQ(PosAfter(u"abc"_s, u"x"_s, 1), 4);
}
