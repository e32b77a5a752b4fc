#include "Zel.System.FileTools.h"

#include "Zel.System.Classes.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

class FileToolsTest : public ::testing::Test
{
protected:
    QString Path(const QString& name) const { return FDir.filePath(name); }
    QTemporaryDir FDir {ZelTest::ProcessTempFolder() + u"/files-XXXXXX"_s};
};

} // namespace

TEST_F(FileToolsTest, WriteTextFileWritesTheMarkOnlyBeforeText)
{
    const std::unique_ptr<TEncoding> utf16 = TEncoding::Unicode();
    const std::unique_ptr<TEncoding> system = TEncoding::Default();
    const struct { const char* name; QString text; const TEncoding* encoding; QByteArray bytes; } cases[] = {
        {"empty text, no encoding", QString(), nullptr, QByteArray()},
        {"empty text, UTF-16", QString(), utf16.get(), QByteArray()},
        {"no encoding: UTF-8 with mark", u"abc"_s, nullptr, "\xEF\xBB\xBF" "abc"_ba},
        {"UTF-16LE", u"ab"_s, utf16.get(), QByteArray("\xFF\xFE" "a\0b\0", 6)},
        {"system encoding has no mark", u"\u00E4"_s, system.get(), "\xC3\xA4"_ba},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
        EXPECT_EQ(ReadTextFile(Path(u"in.txt"_s)), c.expected);
    }
}

TEST_F(FileToolsTest, UndecodableFileReadsWholeThroughTheFallback)
{
    ZelTest::WriteFile(Path(u"in.txt"_s), "a\xFF\xFE\xFD\x80\xC3z"_ba);
    const QString read = ReadTextFileDetectEncoding(Path(u"in.txt"_s));
    EXPECT_TRUE(read.startsWith(u'a')) << read.toStdString();
    EXPECT_TRUE(read.endsWith(u'z')) << read.toStdString();
}

TEST_F(FileToolsTest, GivenEncodingIsUsedAndOnlyItsOwnMarkIsSkipped)
{
    ZelTest::WriteFile(Path(u"in.txt"_s), "\xEF\xBB\xBF" "abc");
    const std::unique_ptr<TEncoding> system = TEncoding::Default();
    EXPECT_EQ(ReadTextFile(Path(u"in.txt"_s), system.get()), u"\uFEFFabc"_s);
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    EXPECT_EQ(ReadTextFile(Path(u"in.txt"_s), utf8.get()), u"abc"_s);

    QBuffer stream;
    stream.setData("xx\xEF\xBB\xBF" "abc");
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    ASSERT_TRUE(stream.seek(2));
    EXPECT_EQ(ReadTextFromStream(stream, *utf8), u"abc"_s);
}

TEST_F(FileToolsTest, MissingFilesAndFoldersAreReported)
{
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
    EXPECT_EQ(list.Lines(), (QStringList{u"one"_s, u"two"_s, u"three"_s, u"four"_s, QString(), u"six"_s}));
}
