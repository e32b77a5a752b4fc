/*
 * Tests three questions put to an encoding: whether it can hold a text, how many leading bytes
 * decode properly, and whether appending decoded bytes to a string matches decoding them
 * separately. The encodings come from code page numbers or from the UTF8 and Unicode factories,
 * and the tests own them through unique_ptr while the case tables hold plain pointers.
 */
#include "Zel.System.TextEncoding.h"

#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

TEST(TextEncoding, CanEncodeOnlyWhatTheEncodingHolds)
{
    const std::unique_ptr<TEncoding> ascii = TEncoding::GetEncoding(20127);
    const std::unique_ptr<TEncoding> latin = TEncoding::GetEncoding(1252);
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const std::unique_ptr<TEncoding> utf16 = TEncoding::Unicode();
    // The question mark case matters because encoders commonly put ? in place of what they can't
    // hold; a real one must not count as a loss. The lone surrogate is the first half of a pair,
    // which no UTF-8 sequence may stand for.
    const struct {
        const char* name;
        const TEncoding* encoding;
        QString text;
        bool expected;
    } cases[] = {
        {"ASCII, plain", ascii.get(), u"plain text 1;"_s, true},
        {"ASCII, an accent", ascii.get(), u"caf\u00E9"_s, false},
        {"ASCII, a question mark of its own", ascii.get(), u"why?"_s, true},
        {"windows-1252, an accent and the euro", latin.get(), u"caf\u00E9 \u20AC"_s, true},
        {"windows-1252, Cyrillic", latin.get(), u"\u0416"_s, false},
        {"UTF-8, outside the BMP", utf8.get(), u"\U0001F600"_s, true},
        {"UTF-8, a lone surrogate", utf8.get(), QString(QChar(0xD83D)), false},
        {"UTF-16, a pair", utf16.get(), u"\U0001F600"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.encoding, nullptr);
        EXPECT_EQ(c.encoding->CanEncode(c.text), c.expected);
    }
}

TEST(TextEncoding, ValidLengthEndsBeforeTheFirstUndecodableCharacter)
{
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const std::unique_ptr<TEncoding> utf16 = TEncoding::Unicode();
    // Lengths are in bytes, not characters: "ab" plus the three-byte euro sign gives 5, and with
    // its last byte missing only the 2 of "ab" remain. An encoded U+FFFD looks like a decoding
    // error once decoded, yet its 3 bytes count, and the length stops at the FF after them.
    const struct {
        const char* name;
        const TEncoding* encoding;
        QByteArray bytes;
        qsizetype expected;
    } cases[] = {
        {"all valid", utf8.get(), "ab\xE2\x82\xAC"_ba, 5},
        {"a stray continuation byte", utf8.get(), "ab\x82" "c"_ba, 2},
        {"a sequence cut at the end", utf8.get(), "ab\xE2\x82"_ba, 2},
        {"an encoded U+FFFD is text", utf8.get(), "\xEF\xBF\xBD\xFF"_ba, 3},
        {"UTF-16, a lone low surrogate", utf16.get(), "a\0\x00\xDC" "b\0"_ba, 2},
        {"empty", utf8.get(), QByteArray(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.encoding->ValidLength(c.bytes), c.expected);
    }
}

TEST(TextEncoding, AppendedASCIIReadsAsTheDecoderReadsIt)
{
    // Every byte, alone, among plain text and after text already held: what
    // is appended is what the set's decoder makes of the bytes.
    const std::unique_ptr<TEncoding> ascii = TEncoding::GetEncoding(20127);
    ASSERT_NE(ascii, nullptr);
    for (int byte = 0; byte < 256; ++byte) {
        // Bytes from 128 up lie outside ASCII, so both pieces also cover input the set can't
        // decode, once alone and once between plain characters.
        const QByteArray pieces[] = {QByteArray(1, char(byte)), "select '"_ba + char(byte) + "';\r\n"_ba};
        for (const QByteArray& piece : pieces) {
            SCOPED_TRACE(byte);
            QString text = u"held "_s;
            ascii->AppendString(piece, text);
            // The text held before must stay in front untouched, with the decoded piece directly
            // after it.
            EXPECT_EQ(text, u"held "_s + ascii->GetString(piece));
        }
    }
    QString text;
    // Empty input appends nothing, even to an empty string.
    ascii->AppendString({}, text);
    EXPECT_TRUE(text.isEmpty());
}
