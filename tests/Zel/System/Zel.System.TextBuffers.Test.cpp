/*
 * Reads encoded bytes back as text through TBuffer, one character at a time, and through
 * TStringBuffer, one chunk at a time. Each test fills a QBuffer, opens it and puts a reader with
 * an encoding on top. The cases centre on the places where decoding in blocks can go wrong: the
 * byte order mark, a character split between two blocks, bytes that decode to nothing, and the end
 * of the stream.
 */
#include "Zel.System.TextBuffers.h"

#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>

using namespace Qt::StringLiterals;

namespace {

// Collects characters until GetChar answers false. The reader is made anew on each call and begins
// where the stream stands, so a caller can seek first.
QString ReadAll(QIODevice& stream, const TEncoding& encoding)
{
    TBuffer reader(&stream, &encoding);
    QString text;
    QChar c;
    while (reader.GetChar(c))
        text.append(c);
    return text;
}

} // namespace

TEST(TBuffer, ByteOrderMarkIsSkippedOnlyAtTheStartOfTheStream)
{
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const std::unique_ptr<TEncoding> utf16 = TEncoding::Unicode();
    // Literals are split after a hex escape because a following a, b or c would be taken as
    // another hex digit. The UTF-16 bytes carry an explicit length of 6, since the zero bytes in
    // them would otherwise end the string early.
    const struct {
        const char* name; QByteArray bytes; const TEncoding* encoding; qint64 startAt; QString expected;
    } cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF" "abc", utf8.get(), 0, u"abc"_s},
        {"UTF-8 mark read after the start", "x\xEF\xBB\xBF" "abc", utf8.get(), 1, u"\uFEFFabc"_s},
        {"only a mark", "\xEF\xBB\xBF", utf8.get(), 0, QString()},
        {"empty", QByteArray(), utf8.get(), 0, QString()},
        {"UTF-8 without mark", "a\xC3\xA4" "b", utf8.get(), 0, u"a\u00E4b"_s},
        {"UTF-16LE with mark", QByteArray("\xFF\xFE" "a\0b\0", 6), utf16.get(), 0, u"ab"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer stream;
        stream.setData(c.bytes);
        ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
        // For the case that starts at 1, the mark is no longer at the start of the stream and must
        // come out as the character U+FEFF.
        ASSERT_TRUE(stream.seek(c.startAt));
        EXPECT_EQ(ReadAll(stream, *c.encoding), c.expected);
    }
}

TEST(TBuffer, AfterTheEndEveryCallAnswersFalse)
{
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    QBuffer stream;
    stream.setData("a");
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    TBuffer reader(&stream, utf8.get());
    QChar c;
    ASSERT_TRUE(reader.GetChar(c));
    EXPECT_EQ(c, u'a');
    EXPECT_FALSE(reader.GetChar(c));
    EXPECT_FALSE(reader.GetChar(c));
}

TEST(TBuffer, CharacterCutAtTheBlockEndIsReadWithTheNextBlock)
{
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    // Characters of two, three and four bytes, each placed so that the
    // first block ends inside it, and more text after it.
    const struct { const char* name; QString character; int cutAfter; } cases[] = {
        {"two bytes, cut after one", u"\u00E4"_s, 1},
        {"three bytes, cut after one", u"\u20AC"_s, 1},
        {"three bytes, cut after two", u"\u20AC"_s, 2},
        {"four bytes, cut after three", u"\U0001F600"_s, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each x is one byte in UTF-8, so the character starts cutAfter bytes before the block
        // ends. The euro sign cut after two has two bytes in the first block and its third in the
        // next.
        const QString head(TBuffer::BlockSize - c.cutAfter, u'x');
        const QString tail = u"tail"_s + QString(TBuffer::BlockSize, u'y') + u"end"_s;
        const QString text = head + c.character + tail;
        QBuffer stream;
        stream.setData(text.toUtf8());
        ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
        const QString read = ReadAll(stream, *utf8);
        EXPECT_EQ(read.size(), text.size());
        EXPECT_TRUE(read == text);
    }
}

TEST(TBuffer, UndecodableBytesReadToTheEndWithReplacementCharacters)
{
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    QByteArray bytes(TBuffer::BlockSize + 10, 'a');
    bytes[5] = '\xFF';
    QBuffer stream;
    stream.setData(bytes);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    const QString read = ReadAll(stream, *utf8);
    // The one bad byte becomes one replacement character, so the text has as many characters as
    // there were bytes, and all but one are still an a.
    ASSERT_EQ(read.size(), bytes.size());
    EXPECT_EQ(read.at(5), QChar(0xFFFD));
    EXPECT_EQ(read.count(u'a'), bytes.size() - 1);
}

TEST(TStringBuffer, ReadBufferStopsAtTheEndAndKeepsTheRestOfTheBuffer)
{
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    QBuffer stream;
    stream.setData("abcd");
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    TStringBuffer reader(&stream, utf8.get());
    QString buffer = u"0123456789"_s;
    EXPECT_EQ(reader.ReadBuffer(buffer), 4);
    // Four characters were read, so only the first four places change and 4 to 9 keep their
    // digits.
    EXPECT_EQ(buffer, u"abcd456789"_s);
    EXPECT_EQ(reader.ReadBuffer(buffer), 0);

    QBuffer longer;
    longer.setData("abcdefghijkl");
    ASSERT_TRUE(longer.open(QIODevice::ReadOnly));
    TStringBuffer chunks(&longer, utf8.get());
    QString chunk(5, u' ');
    QStringList parts;
    // Twelve characters in chunks of five give 5, 5, 2 and then 0. After the third read the chunk
    // holds "klhij", so left(n) is needed to drop what the second read left behind.
    for (qsizetype n; (n = chunks.ReadBuffer(chunk)) > 0;)
        parts.append(chunk.left(n));
    EXPECT_EQ(parts, (QStringList{u"abcde"_s, u"fghij"_s, u"kl"_s}));
}
