/*
 * Checks reading and writing whole text files: choice of encoding, byte order marks, block-wise
 * decoding, and replacement of existing files. Reads go through blocks of TextReadBlockSize bytes,
 * so many cases place a character or a broken byte exactly at a block's edge and compare with
 * decoding everything at once. Writes must replace a file completely or leave it untouched;
 * TFileWriter makes its data visible only at Commit. The fixture gives each test a fresh temporary
 * folder, so a test can also check that no other file was left in it.
 */
#include "Zel.System.FileTools.h"

#include "Zel.System.Classes.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

class FileToolsTest : public ::testing::Test
{
protected:
    QString Path(const QString& name) const { return FDir.filePath(name); }
    QTemporaryDir FDir {ZelTest::ProcessTempFolder() + u"/files-XXXXXX"_s};
};

// A pipe-like stream: no size, no seeking, and short reads.
class TTrickleDevice : public QIODevice
{
public:
    explicit TTrickleDevice(QByteArray data) : FData(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    // Hands out at most 1000 bytes per call, less if the caller asks for less or the data runs
    // out. At the end n is 0, so a reader has to accept a short count as normal and may take only
    // an empty read as the end.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>({maxSize, 1000, FData.size() - FPos});
        std::memcpy(data, FData.constData() + FPos, size_t(n));
        FPos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FData;
    qint64 FPos = 0;
};

} // namespace

TEST_F(FileToolsTest, WriteTextFileWritesTheMarkOnlyBeforeText)
{
    const std::unique_ptr<TEncoding> utf16 = TEncoding::Unicode();
    const std::unique_ptr<TEncoding> system = TEncoding::Default();
    // The mark is written only together with text: an empty string gives a file of 0 bytes even
    // with UTF-16, while "ab" gives 2 bytes of mark and 4 of text. Without an encoding the file
    // gets UTF-8 with its mark.
    const struct { const char* name; QString text; const TEncoding* encoding; QByteArray bytes; } cases[] = {
        {"empty text, no encoding", QString(), nullptr, QByteArray()},
        {"empty text, UTF-16", QString(), utf16.get(), QByteArray()},
        {"no encoding: UTF-8 with mark", u"abc"_s, nullptr, "\xEF\xBB\xBF" "abc"_ba},
        {"UTF-16LE", u"ab"_s, utf16.get(), QByteArray("\xFF\xFE" "a\0b\0", 6)},
        {"system encoding has no mark", u"\u00E4"_s, system.get(), "\xC3\xA4"_ba},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old content is longer than each expected result, so a write that did not cut the
        // file would leave a tail and fail the comparison.
        ZelTest::WriteFile(Path(u"out.txt"_s), "previous content");
        WriteTextFile(c.text, Path(u"out.txt"_s), c.encoding);
        EXPECT_EQ(ZelTest::ReadFile(Path(u"out.txt"_s)), c.bytes);
        EXPECT_EQ(GetFileSizeByName(Path(u"out.txt"_s)), c.bytes.size());
    }
}

TEST_F(FileToolsTest, ReadTextFileDetectsTheEncodingAndSkipsTheMark)
{
    const QString text = u"Gr\u00FC\u00DFe\r\nzweite Zeile"_s;
    const struct { const char* name; QByteArray bytes; QString expected; } cases[] = {
        {"empty file", QByteArray(), QString()},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8(), text},
        {"UTF-16LE with mark", QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2), text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZelTest::WriteFile(Path(u"in.txt"_s), c.bytes);
        EXPECT_EQ(ReadTextFileDetectEncoding(Path(u"in.txt"_s)), c.expected);
        // Without an encoding argument ReadTextFile has to give the same text as the detecting
        // variant.
        EXPECT_EQ(ReadTextFile(Path(u"in.txt"_s)), c.expected);
    }
}

// Whatever the file's length against the read's block, multi-byte
// characters split across blocks, every byte reads once; a byte that is no
// UTF-8 anywhere, also past the first block, sends the whole file to the
// detected encoding.
TEST_F(FileToolsTest, ReadTextFileUtf8OrDetectedReadsEveryLengthWhole)
{
    const QByteArray unit = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"_ba;   // 1, 2, 3 and 4 bytes
    // Builds valid UTF-8 of exactly the given length: as many whole 10-byte units as fit, then 'z'
    // for the rest. Length 9 is therefore nine 'z', and 23 would be two units and three 'z'. No
    // character is cut at the end, so invalid bytes come only from the second loop.
    const auto utf8 = [&](qsizetype length) {
        QByteArray bytes;
        while (bytes.size() + unit.size() <= length)
            bytes += unit;
        return bytes + QByteArray(length - bytes.size(), 'z');
    };
    const qsizetype block = TextReadBlockSize;
    const qsizetype lengths[] = {0, 1, 9, block - 1, block, block + 1, 2 * block + 3, 3 * block + 10};
    for (const qsizetype length : lengths) {
        SCOPED_TRACE(length);
        const QByteArray bytes = utf8(length);
        ZelTest::WriteFile(Path(u"in.txt"_s), bytes);
        const QString read = ReadTextFileUtf8OrDetected(Path(u"in.txt"_s));
        EXPECT_EQ(read.size(), QString::fromUtf8(bytes).size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing texts of several blocks; the
        // size check before it reports the useful numbers.
        EXPECT_TRUE(read == QString::fromUtf8(bytes));
    }
    // FF occurs nowhere in valid UTF-8. Offset 3 overwrites the lead byte of the three-byte
    // character in the first unit; block + 5 is found only after a first block has already decoded
    // well, so that text must be thrown away and the file read again.
    for (const qsizetype at : {qsizetype(3), block + 5}) {
        SCOPED_TRACE(at);
        QByteArray bytes = utf8(2 * block);
        bytes[at] = '\xFF';
        ZelTest::WriteFile(Path(u"in.txt"_s), bytes);
        EXPECT_TRUE(ReadTextFileUtf8OrDetected(Path(u"in.txt"_s)) == ReadTextFileDetectEncoding(Path(u"in.txt"_s)));
    }
}

TEST_F(FileToolsTest, UndecodableFileReadsWholeThroughTheFallback)
{
    // The FF FE here is no mark, as it does not stand at the start. Only the first and last
    // character are checked, because what the bytes between become depends on the encoding the
    // fallback picks.
    ZelTest::WriteFile(Path(u"in.txt"_s), "a\xFF\xFE\xFD\x80\xC3z"_ba);
    const QString read = ReadTextFileDetectEncoding(Path(u"in.txt"_s));
    EXPECT_TRUE(read.startsWith(u'a')) << read.toStdString();
    EXPECT_TRUE(read.endsWith(u'z')) << read.toStdString();
}

TEST_F(FileToolsTest, GivenEncodingIsUsedAndOnlyItsOwnMarkIsSkipped)
{
    ZelTest::WriteFile(Path(u"in.txt"_s), "\xEF\xBB\xBF" "abc");
    const std::unique_ptr<TEncoding> system = TEncoding::Default();
    // The system encoding has no mark of its own, so the three bytes are ordinary text and decode
    // to U+FEFF. Only UTF-8, whose mark they are, skips them.
    EXPECT_EQ(ReadTextFile(Path(u"in.txt"_s), system.get()), u"\uFEFFabc"_s);
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    EXPECT_EQ(ReadTextFile(Path(u"in.txt"_s), utf8.get()), u"abc"_s);

    QBuffer stream;
    stream.setData("xx\xEF\xBB\xBF" "abc");
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    // The mark is looked for at the stream's current position, here 2, and not at its beginning.
    ASSERT_TRUE(stream.seek(2));
    EXPECT_EQ(ReadTextFromStream(stream, *utf8), u"abc"_s);
}

TEST_F(FileToolsTest, MissingFilesAndFoldersAreReported)
{
    // A missing file and a folder both report size 0, so a caller cannot tell them from an empty
    // file by this value alone.
    EXPECT_EQ(GetFileSizeByName(Path(u"missing"_s)), 0);
    EXPECT_EQ(GetFileSizeByName(FDir.path()), 0);
    try {
        ReadTextFile(Path(u"missing"_s));
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.Message().startsWith(u"Cannot open file \""_s + Path(u"missing"_s) + u"\". "_s)) << e.Message().toStdString();
    }
    EXPECT_THROW(WriteTextFile(u"x"_s, Path(u"no/such/folder/file.txt"_s)), EFileError);
}

TEST_F(FileToolsTest, LoadStringsFromTextFileSplitsAtEveryKindOfLineBreak)
{
    ZelTest::WriteFile(Path(u"lines.txt"_s), "\xEF\xBB\xBF" "one\r\ntwo\nthree\rfour\r\n\r\nsix\r\n");
    TStringList list;
    list.Add(u"old"_s);
    LoadStringsFromTextFile(list, Path(u"lines.txt"_s));
    // CR LF counts as one break, and a lone CR or LF as one each. The empty line between "four"
    // and "six" is kept, the break after "six" opens no further line, and the old entry is gone.
    EXPECT_EQ(list.Lines(), (QStringList{u"one"_s, u"two"_s, u"three"_s, u"four"_s, QString(), u"six"_s}));
}

// A character (or a broken sequence) cut by the end of a read block decodes
// as when the whole file is decoded at once.
TEST_F(FileToolsTest, CharactersCutAtABlockEndReadAsWhole)
{
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const std::unique_ptr<TEncoding> system = TEncoding::Default();
    const std::unique_ptr<TEncoding> utf16le = TEncoding::Unicode();
    const std::unique_ptr<TEncoding> utf16be = TEncoding::BigEndianUnicode();
    // GetEncoding returns null for a code page it cannot provide, which is why the loop asserts
    // the pointer before using it.
    const std::unique_ptr<TEncoding> utf32 = TEncoding::GetEncoding(12000);
    const std::unique_ptr<TEncoding> shiftJis = TEncoding::GetEncoding(932);
    // Writes each UTF-16 unit byte by byte in the wanted order, so the result does not depend on
    // the byte order of the host.
    const auto units = [](const QString& text, bool bigEndian) {
        QByteArray bytes;
        for (const QChar c : text) {
            const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
            bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1} : QByteArray{&low, 1} + QByteArray{&high, 1};
        }
        return bytes;
    };
    const struct {
        const char* name;
        const TEncoding* encoding;
        QByteArray bytes;  // placed so that the block ends `cut` bytes into them
        int cut;
        QString text;      // empty: the text of decoding the file at once
    } cases[] = {
        {"UTF-8, two bytes cut 1", utf8.get(), "\xC3\xA4"_ba, 1, u"\u00E4"_s},
        {"UTF-8, three bytes cut 1", utf8.get(), "\xE2\x82\xAC"_ba, 1, u"\u20AC"_s},
        {"UTF-8, three bytes cut 2", utf8.get(), "\xE2\x82\xAC"_ba, 2, u"\u20AC"_s},
        {"UTF-8, four bytes cut 1", utf8.get(), "\xF0\x9F\x98\x80"_ba, 1, u"\U0001F600"_s},
        {"UTF-8, four bytes cut 2", utf8.get(), "\xF0\x9F\x98\x80"_ba, 2, u"\U0001F600"_s},
        {"UTF-8, four bytes cut 3", utf8.get(), "\xF0\x9F\x98\x80"_ba, 3, u"\U0001F600"_s},
        {"UTF-8 without mark, four bytes cut 3", system.get(), "\xF0\x9F\x98\x80"_ba, 3, u"\U0001F600"_s},
        {"UTF-8, unfinished sequence cut", utf8.get(), "\xE2\x82" "A"_ba, 1, QString()},
        {"UTF-8, unfinished sequence before the cut", utf8.get(), "\xE2\x82" "A"_ba, 2, QString()},
        {"UTF-8, stray continuation bytes cut", utf8.get(), "\x82\x82\x82\x82\x82"_ba, 2, QString()},
        {"UTF-16LE, surrogate pair cut", utf16le.get(), units(u"\U0001F600"_s, false), 2, u"\U0001F600"_s},
        {"UTF-16BE, surrogate pair cut", utf16be.get(), units(u"\U0001F600"_s, true), 2, u"\U0001F600"_s},
        {"UTF-16LE, lone high surrogate cut", utf16le.get(), units(QString(QChar(0xD83D)) + u"A"_s, false), 2, QString()},
        {"UTF-32, character after the cut", utf32.get(), "\x00\xF6\x01\x00"_ba, 0, u"\U0001F600"_s},
        {"Shift_JIS, two bytes cut 1", shiftJis.get(), "\x82\xA0"_ba, 1, u"\u3042"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.encoding, nullptr);
        const QByteArray& mark = c.encoding->GetPreamble();
        // The filler is sized so that mark, filler and the first c.cut bytes fill one block
        // exactly. For the four-byte UTF-8 character cut at 3, the mark takes 3 and the filler
        // TextReadBlockSize - 6, so the block ends after the character's third byte and the fourth
        // starts the next block.
        const qsizetype fillerBytes = TextReadBlockSize - mark.size() - c.cut;
        const qsizetype fillerChars = fillerBytes / std::max(1, c.encoding->CodeUnitBytes());
        const QString filler(fillerChars, u'x');
        const QByteArray body = c.encoding->GetBytes(filler) + c.bytes + c.encoding->GetBytes(u"end"_s);
        // Guards the placement: if the filler did not encode to exactly this many bytes, for
        // instance because the division above left a remainder, the cut would fall elsewhere and
        // the case would prove nothing.
        ASSERT_EQ(c.encoding->GetBytes(filler).size(), fillerBytes);
        ZelTest::WriteFile(Path(u"cut.txt"_s), mark + body);
        const QString read = ReadTextFile(Path(u"cut.txt"_s), c.encoding);
        // Decoding the body in one go is the yardstick, also for broken sequences, whose number of
        // replacement characters must not change with the cut. The body excludes the mark because
        // the reader skips it.
        EXPECT_EQ(read, c.encoding->GetString(body));
        if (!c.text.isEmpty()) {
            EXPECT_EQ(read, filler + c.text + u"end"_s);
        }
    }
}

TEST_F(FileToolsTest, StreamWithoutSizeAndShortReadsIsReadToItsEnd)
{
    QString text;
    // The counter makes every line different, so a piece lost, repeated or swapped between reads
    // shows up. The characters of two and four bytes give the 1000-byte reads sequences to cut.
    for (int i = 0; text.size() < 3 * TextReadBlockSize; ++i)
        text += QString::number(i) + u" Gr\u00FC\u00DFe \U0001F600\r\n"_s;
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    TTrickleDevice stream("\xEF\xBB\xBF" + text.toUtf8());
    EXPECT_EQ(ReadTextFromStream(stream, *utf8), text);
}

// A write that stops half way (a full disk, here the file size limit) must
// cost the user nothing: the old file byte for byte, no temporary file left
// beside it, and the system's reason in the error.
TEST_F(FileToolsTest, AFailedWriteLeavesTheOldFileAndSaysWhy)
{
    const QByteArray old = "-- the script as it was\n";
    const QString big(100000, u'x');
    // Every way of writing produces at least 100000 bytes, far above the limit of 8192 set below.
    // With TFileWriter the error may come from one of the 100 writes or from Commit, so both stand
    // inside the same call.
    const struct { const char* name; std::function<void(const QString&)> write; } cases[] = {
        {"WriteTextFile", [&](const QString& f) { WriteTextFile(big, f); }},
        {"WriteTextFile UTF-16", [&](const QString& f) { WriteTextFile(big, f, TEncoding::Unicode().get()); }},
        {"WriteBytesFile", [&](const QString& f) { WriteBytesFile(big.toUtf8(), f); }},
        {"TFileWriter in small writes", [&](const QString& f) {
             TFileWriter writer(f);
             for (int i = 0; i < 100; ++i)
                 writer.Write(QByteArray(1000, 'y'));
             writer.Commit();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Path(u"script.sql"_s);
        ZelTest::WriteFile(file, old);
        QString error;
        {
            // The limit lives only in this inner block, so that it is gone before the checks and
            // before the next case writes its old file.
            ZelTest::TFileSizeLimit limit(8192);
            error = ZelTest::RaisedMessage([&] { c.write(file); });
        }
        EXPECT_TRUE(error.startsWith(u"Cannot write file \""_s)) << error.toStdString();
        EXPECT_TRUE(error.contains(ZelTest::TFileSizeLimit::Reason())) << error.toStdString();
        EXPECT_EQ(ZelTest::ReadFile(file), old);
        EXPECT_EQ(ZelTest::FolderEntries(FDir.path()), QStringList{u"script.sql"_s});
    }
}

TEST_F(FileToolsTest, AWriterLeftWithoutCommitKeepsTheOldFile)
{
    const QString file = Path(u"data.csv"_s);
    ZelTest::WriteFile(file, "old");
    {
        // The inner block destroys the writer without a Commit, as an exception during an export
        // would. The checks must come after it, since the destructor is the last chance to remove
        // the temporary file.
        TFileWriter writer(file);
        writer.Write("new, but the export fails before its end");
    }
    EXPECT_EQ(ZelTest::ReadFile(file), QByteArray("old"));
    EXPECT_EQ(ZelTest::FolderEntries(FDir.path()), QStringList{u"data.csv"_s});
}

TEST_F(FileToolsTest, ReplacingAFileKeepsItsPermissions)
{
    const QString file = Path(u"private.sql"_s);
    ZelTest::WriteFile(file, "old");
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    WriteTextFile(u"select 1;"_s, file);
    EXPECT_EQ(ZelTest::ReadFile(file), QByteArray("\xEF\xBB\xBF" "select 1;"));
        // owner, group and others; the "user" bits repeat the owner's
    const QFileDevice::Permissions mode = QFile::permissions(file) & QFileDevice::Permissions(0x7077);
    // The replaced file must stay closed to group and others. The fresh file below shows that a
    // new file is readable by others, so the old mode has to be carried over on purpose.
    EXPECT_EQ(mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString fresh = Path(u"fresh.sql"_s);
    WriteBytesFile("x", fresh);
    EXPECT_TRUE(QFile::permissions(fresh).testFlag(QFileDevice::ReadOther)) << "a new file gets the usual mode";
}

// Strict reading hands out the characters before the first byte that does
// not decode, and tells that byte's offset (the mark counted); what follows
// it is never read as text.
TEST_F(FileToolsTest, StrictReadingStopsAtTheFirstUndecodableByte)
{
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const std::unique_ptr<TEncoding> utf16le = TEncoding::Unicode();
    const QByteArray filler(TextReadBlockSize + 10, 'x');
    // The offset counts bytes from the start, not characters: three of mark and "abc" put the bad
    // byte at 6, and EF BF BD plus x put it at 4. For a broken sequence it is the offset of the
    // lead byte, so "ab" C3 "(" gives 2. -1 means that everything decoded.
    const struct {
        const char* name;
        const TEncoding* encoding;
        QByteArray bytes;
        QString text;
        qint64 invalid;
    } cases[] = {
        {"valid text reads whole", utf8.get(), "abc\xC3\xA4"_ba, u"abc\u00E4"_s, -1},
        {"after the mark", utf8.get(), "\xEF\xBB\xBF" "abc\xFF" "def"_ba, u"abc"_s, 6},
        {"a lead byte without its continuation", utf8.get(), "ab\xC3(cd"_ba, u"ab"_s, 2},
        {"a replacement character of the text's own comes before", utf8.get(), "\xEF\xBF\xBDx\xFFy"_ba,
         u"\uFFFDx"_s, 4},
        {"in the second block", utf8.get(), filler + "\xC3(", QString::fromLatin1(filler), filler.size()},
        {"the last byte of the first block", utf8.get(), filler.first(TextReadBlockSize - 1) + "\xFF" "after"_ba,
         QString::fromLatin1(filler.first(TextReadBlockSize - 1)), TextReadBlockSize - 1},
        {"UTF-16 cut in the middle of a unit", utf16le.get(), "a\0b"_ba, u"a"_s, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer buffer;
        buffer.setData(c.bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        TTextReader reader(buffer, *c.encoding);
        reader.SetStrict(true);
        QString text;
        // Read appends to the text and returns false at the end or at the bad byte, so the loop
        // needs no other test. InvalidByte is asked only afterwards, as it tells which of the two
        // ended the loop.
        while (reader.Read(text)) {
        }
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(reader.InvalidByte(), c.invalid);
    }
}
