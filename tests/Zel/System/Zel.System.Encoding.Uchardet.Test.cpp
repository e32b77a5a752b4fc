/*
 * Checks how bytes of unknown origin are mapped to an encoding, from the registered detector class
 * down to the charset guess for a raw buffer. The same decision is reached through bytes, a stream
 * or a file name, and the tests compare code pages: 65001 for UTF-8, 1200 and 1201 for UTF-16 in
 * its two byte orders, 1252 for windows-1252. Empty or unreadable input yields the UTF-8 answer of
 * the base detector, while an unknown charset yields the system encoding.
 */
#include "Zel.System.Encoding.Uchardet.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Copies the string's 16-bit units as they lie in memory, two bytes each, so the result is
// little-endian on a little-endian host. A mark is present only if the text itself starts with
// U+FEFF.
QByteArray Utf16Le(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

} // namespace

TEST(EncodingDetector, TheLibraryDetectorIsRegisteredAndASecondOneIsRefused)
{
    // Nothing in the test registers the detector first: the registration is expected to be in
    // place already, which is why the call below counts as the second one.
    EXPECT_EQ(RegisteredEncodingDetector(), TEncodingDetectorUchardet::ClassType());
    try {
        RegisterEncodingDetector(TEncodingDetectorUchardet::ClassType());
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Encoding detector already assigned"_s);
    }
    EXPECT_EQ(RegisteredEncodingDetector(), TEncodingDetectorUchardet::ClassType());
}

TEST(EncodingDetector, BaseDetectorAlwaysAnswersUtf8WithItsMark)
{
    const TEncodingDetector* base = TEncodingDetector::ClassType();
    QBuffer stream;
    stream.setData(Utf16Le(u"\uFEFFabc"_s));
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    // The three answers live in an initializer list, whose elements are const, so the loop has to
    // bind them by reference; a unique_ptr could not be copied out.
    for (const std::unique_ptr<TEncoding>& e :
         {base->GetStreamEncoding(stream), base->GetFileEncoding(u"/no/such/file"_s), base->GetBytesEncoding("\xFF\xFE", 2)}) {
        EXPECT_EQ(e->CodePage(), 65001);
        EXPECT_EQ(e->GetPreamble(), "\xEF\xBB\xBF"_ba);
    }
}

TEST(EncodingDetector, DetectsByteOrderMarksAndPlainText)
{
    const QString german = u"Gr\u00FC\u00DFe aus K\u00F6ln, sch\u00F6ne Gr\u00FC\u00DFe und \u00C4rger \u00FCber \u00D6l.\r\n"_s;
    // Samples with embedded zero bytes state their length, 8 and 12, since a plain C string would
    // end at the first zero. The unmarked samples repeat the sentence 20 times to give the
    // detector more to judge by.
    const struct { const char* name; QByteArray bytes; int codePage; } cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF" + german.toUtf8(), 65001},
        {"UTF-8 without mark", german.repeated(20).toUtf8(), 65001},
        {"UTF-16LE with mark", Utf16Le(u"\uFEFF"_s + german.repeated(5)), 1200},
        {"UTF-16BE with mark", "\xFE\xFF" + QByteArray::fromRawData("\0a\0b\0\r\0\n", 8), 1201},
        // Every character of UTF-32 takes four bytes: taken as UTF-16LE.
        {"UTF-32LE with mark", QByteArray("\xFF\xFE\0\0a\0\0\0b\0\0\0", 12), 1200},
        {"windows-1252", german.repeated(20).toLatin1(), 1252},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<TEncoding> e = DetectBytesEncoding(c.bytes.constData(), c.bytes.size());
        EXPECT_EQ(e->CodePage(), c.codePage) << e->Name().toStdString();
    }
}

TEST(EncodingDetector, Utf16AnswerWhoseCarriageReturnsFollowLowBytesIsWindows1252)
{
    // A mark of UTF-16LE followed by single-byte lines: digits and commas
    // stand before every carriage return.
    QByteArray csv = "\xFF\xFE";
    for (int i = 0; i < 20; ++i)
        csv += "1,2\r\n";
    const TCharsetDetection fake = DetectCharset(csv.constData(), csv.size());
    EXPECT_EQ(fake.CodePage, 1252);
    EXPECT_EQ(DetectBytesEncoding(csv.constData(), csv.size())->CodePage(), 1252);

    // Real UTF-16 text: the byte before each carriage-return byte is the
    // zero high byte of the character before it.
    const QByteArray real = Utf16Le(u"\uFEFF"_s + u"1,2\r\n"_s.repeated(20));
    EXPECT_EQ(DetectCharset(real.constData(), real.size()).CodePage, 1200);
}

TEST(EncodingDetector, MissingBufferIsUtf8AndEmptyInputsGiveTheBaseAnswer)
{
    EXPECT_EQ(DetectCharset(nullptr, 0).CodePage, 65001);
    const TEncodingDetector* d = TEncodingDetectorUchardet::ClassType();
    EXPECT_EQ(d->GetBytesEncoding("", 0)->GetPreamble(), "\xEF\xBB\xBF"_ba);
    QBuffer empty;
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    EXPECT_EQ(d->GetStreamEncoding(empty)->CodePage(), 65001);
    EXPECT_EQ(d->GetFileEncoding(ZelTest::ProcessTempFolder() + u"/no-such-file.txt"_s)->CodePage(), 65001);
}

TEST(EncodingDetector, StreamDetectionReadsAtMostAMillionBytesFromTheCurrentPosition)
{
    QByteArray bytes = "skip";
    bytes += QByteArray(3000000, 'a');
    QBuffer stream;
    stream.setData(bytes);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    ASSERT_TRUE(stream.seek(4));
    TEncodingDetectorUchardet::ClassType()->GetStreamEncoding(stream);
    // The 3000000 bytes after "skip" exceed the limit, so the limit and not the end of the data
    // stops the read. The limit counts from position 4, not from the start of the stream.
    EXPECT_EQ(stream.pos(), 4 + TEncodingDetectorUchardet::MaxDetectBytes);
}

TEST(EncodingDetector, UnknownCharsetFallsBackToTheSystemEncoding)
{
    // A code page of -1 with no charset name stands for a failed detection. GetEncoding(-1) gives
    // null, so the fallback must supply an object itself; it reports code page 0 and here decodes
    // C3 A4 as UTF-8.
    const std::unique_ptr<TEncoding> e = EncodingForDetection({QByteArray(), -1, QString()});
    EXPECT_EQ(e->CodePage(), 0);
    EXPECT_EQ(e->GetString("a\xC3\xA4"), u"a\u00E4"_s);
    EXPECT_EQ(TEncoding::GetEncoding(-1), nullptr);
}
