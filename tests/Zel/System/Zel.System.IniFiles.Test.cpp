/*
 * Checks reading and writing of INI files through real files in a temporary folder. Lookups ignore
 * letter case and fall back to the caller's default when a value is missing or does not convert.
 * Changes are made in memory and reach the disk with UpdateFile, which must leave unrelated lines
 * as they were.
 */
#include "Zel.System.IniFiles.h"

#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

class IniFileTest : public ::testing::Test
{
protected:
    QString Write(const QByteArray& content)
    {
        const QString path = FTemp.filePath(u"test.ini"_s);
        ZelTest::WriteFile(path, content);
        return path;
    }

    QTemporaryDir FTemp;
};

} // namespace

TEST_F(IniFileTest, SectionsAndKeysIgnoreLetterCase)
{
    const TIniFile ini(Write("; comment\r\n[Settings]\r\nPortable = yes please \r\n[other]\nKey=1\n"));
    EXPECT_EQ(ini.ReadString(u"SETTINGS"_s, u"portable"_s, u"-"_s), u"yes please"_s);
    EXPECT_EQ(ini.ReadString(u"Other"_s, u"KEY"_s, u"-"_s), u"1"_s);
    EXPECT_EQ(ini.ReadString(u"Settings"_s, u"Key"_s, u"-"_s), u"-"_s);   // keys belong to their section
    EXPECT_TRUE(ini.SectionExists(u"OTHER"_s));
    EXPECT_FALSE(ini.ValueExists(u"Missing"_s, u"Key"_s));
}

TEST_F(IniFileTest, ReadsIntegersAndBooleansOrTheDefault)
{
    // The default for integers is -1, so that number marks text that was not converted, including
    // 99999999999, which overflows an int. "$10" is hexadecimal and gives 16.
    const struct { QByteArray value; int integer; bool boolean; } cases[] = {
        {"42", 42, true},          {" -7 ", -7, true},        {"0", 0, false},
        {"0x1F", 31, true},        {"$10", 16, true},         {"true", -1, true},
        {"FALSE", -1, false},      {"yes", -1, true},         {"", -1, true},
        {"12abc", -1, true},       {"1 2", -1, true},         {"99999999999", -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const TIniFile ini(Write("[S]\nK=" + c.value + "\n"));
        EXPECT_EQ(ini.ReadInteger(u"S"_s, u"K"_s, -1), c.integer);
        // A default of true shows where the text was not read as a Boolean.
        EXPECT_EQ(ini.ReadBool(u"S"_s, u"K"_s, true), c.boolean);
    }
    const TIniFile missing(FTemp.filePath(u"none.ini"_s));
    EXPECT_EQ(missing.ReadInteger(u"S"_s, u"K"_s, 5), 5);
    EXPECT_FALSE(missing.ReadBool(u"S"_s, u"K"_s, false));
}

TEST_F(IniFileTest, WritingKeepsOtherLinesAndFindsSectionsInAnyCase)
{
    const QString path = Write("; keep me\r\n[debug]\r\nlevel=0\r\nOther=x\r\n\r\n[Tail]\r\nA=1\r\n");
    TIniFile ini(path);
    // The existing line is replaced where it stands but takes the new spelling "Level", while the
    // header stays "[debug]". Flag goes after the section's last entry, ahead of the blank line,
    // and the new section goes to the end.
    ini.WriteInteger(u"Debug"_s, u"Level"_s, 2);
    ini.WriteBool(u"Debug"_s, u"Flag"_s, true);
    ini.WriteString(u"New"_s, u"Name"_s, u"größe"_s);
    ASSERT_TRUE(ini.UpdateFile());
    // The literal is split before "e" because the letter would otherwise be read as another digit
    // of the hex escape.
    EXPECT_EQ(ZelTest::ReadFile(path),
              QByteArray("; keep me\r\n[debug]\r\nLevel=2\r\nOther=x\r\nFlag=1\r\n\r\n[Tail]\r\nA=1\r\n"
                         "[New]\r\nName=gr\xc3\xb6\xc3\x9f" "e\r\n"));
    const TIniFile reread(path);
    EXPECT_EQ(reread.ReadInteger(u"DEBUG"_s, u"level"_s, -1), 2);
    EXPECT_TRUE(reread.ReadBool(u"Debug"_s, u"Flag"_s, false));
}

TEST_F(IniFileTest, UpdateFileFailsInAMissingFolder)
{
    TIniFile ini(FTemp.filePath(u"missing/debug.ini"_s));
    ini.WriteInteger(u"Debug"_s, u"Level"_s, 1);
    // Failure to save is reported by the return value, so callers have to check it.
    EXPECT_FALSE(ini.UpdateFile());
}
