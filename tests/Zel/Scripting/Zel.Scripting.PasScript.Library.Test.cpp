// The script library as Pascal scripts see it on Linux: the file search and
// attributes over a folder holding hidden files, a folder, a symbolic link
// and a FIFO; reading and writing through descriptors; numbers, texts and
// dates.
#include "Zel.Scripting.PasScript.Ext.h"

#include "Zel.Scripting.Fixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Runs Pascal scripts that call the library's file, number, text and date functions, and compares
// their printed lines with fixed expectations. Lines runs a script that must succeed and splits
// its output, and Search builds on it to list a folder through the script's own find functions.
// Write prepares files from the host side, and system calls add what it cannot make: permissions,
// a symbolic link and a FIFO. Results on disk are read back without the script, so a wrong script
// function cannot confirm itself.
class PasScriptLibrary : public ScriptFixture<TPasScriptEngineExt>
{
protected:
    QStringList Lines(const QString& script)
    {
        EXPECT_TRUE(Run(script)) << FMessages.toStdString();
        QStringList lines = FOutput.split(u"\r\n"_s);
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // The name is relative to the fixture's folder, and a subfolder has to exist already. A failed
    // ASSERT leaves only this helper, so the calling test goes on.
    void Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // What a search of the folder with the attributes lists: "name attr", sorted.
    QString Search(const QString& folder, int attr)
    {
        // Each hit prints name, attributes and size. If the first call finds nothing, the script
        // prints its result code and whether f was assigned, and FindClose is called only for an
        // assigned record.
        const QStringList lines = Lines(u"var f: TSearchRec; r: Integer;\n"
                                        "begin\n"
                                        "  r := FindFirst('"_s + folder + u"/*', "_s + QString::number(attr) + u", f);\n"
                                        "  if r <> 0 then writeln('none ' + IntToStr(r) + ' ' + BoolToStr(Assigned(f), True));\n"
                                        "  while r = 0 do begin\n"
                                        "    writeln(f.Name + ' ' + IntToStr(f.Attr) + ' ' + IntToStr(f.Size));\n"
                                        "    r := FindNext(f);\n"
                                        "  end;\n"
                                        "  if Assigned(f) then FindClose(f);\n"
                                        "end."_s);
        QStringList sorted = lines;
        // A folder is read in no fixed order, so sorting makes the list comparable.
        sorted.sort();
        return sorted.join(u'|');
    }
};

} // namespace

TEST_F(PasScriptLibrary, FindFirstAndTheAttributesFollowTheLinuxMeanings)
{
    const QString dir = Path(u"tree"_s);
    ASSERT_TRUE(QDir().mkpath(dir + u"/folder"_s));
    Write(u"tree/plain.txt"_s, "12345");
    Write(u"tree/.hidden"_s, "x");
    Write(u"tree/locked.txt"_s, "ab");
    ASSERT_EQ(::chmod(QFile::encodeName(dir + u"/locked.txt"_s).constData(), 0444), 0);
    // The target is relative and resolves inside the tree folder. The search reports the size of
    // that target, 5, for the link.
    ASSERT_EQ(::symlink("plain.txt", QFile::encodeName(dir + u"/link"_s).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + u"/pipe"_s).constData(), 0644), 0);
    const bool root = ::geteuid() == 0; // root may write anything: no read-only bit then

    EXPECT_EQ(Search(dir, 0), root ? u"link 64 5|locked.txt 128 2|plain.txt 128 5"_s
                                   : u"link 64 5|locked.txt 1 2|plain.txt 128 5"_s)
        << "hidden, system and folder entries only when asked for";
    // 511 has the nine lowest bits set, so hidden entries, folders and the FIFO are listed as
    // well.
    const QString all = Search(dir, 511);
    EXPECT_TRUE(all.contains(u".hidden 2 1"_s)) << all.toStdString();
    // The size is left out of the check because a folder's size depends on the file system.
    EXPECT_TRUE(all.contains(u"folder 16 "_s)) << all.toStdString();
    EXPECT_TRUE(all.contains(u"pipe 4 0"_s)) << all.toStdString();
    // The dot entries carry the hidden and the folder value together: 2 + 16 = 18.
    EXPECT_TRUE(all.contains(u". 18 "_s) && all.contains(u".. 18 "_s)) << all.toStdString();
    EXPECT_EQ(Search(dir + u"/folder"_s, 0), u"none 2 False"_s) << "an exhausted search leaves F nil";

    // A missing path gives -1. FileSetAttr comes after the searches, since it changes the
    // attributes they expect for plain.txt.
    EXPECT_EQ(Lines(u"begin\n"
                    "  writeln(IntToStr(FileGetAttr('"_s + dir + u"/link')) + ' ' + IntToStr(FileGetAttr('"_s + dir + u"/none')));\n"
                    "  writeln(BoolToStr(FileExists('"_s + dir + u"/link'), True) + ' ' + BoolToStr(DirectoryExists('"_s + dir + u"/folder'), True));\n"
                    "  FileSetAttr('"_s + dir + u"/plain.txt', faReadOnly);\n"
                    "end."_s),
        (QStringList{u"64 -1"_s, u"True True"_s})) << "a link to a plain file is a link, no more";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir + u"/plain.txt"_s).constData(), &st), 0);
    // 0222 covers the write bits of owner, group and others, and all three must be gone.
    EXPECT_EQ(st.st_mode & 0222, 0u) << "FileSetAttr takes the write permissions away";

    // f was never filled by FindFirst, so it is still nil and FindNext has to raise.
    EXPECT_FALSE(Run(u"var f: TSearchRec; begin FindNext(f); end."_s));
    EXPECT_TRUE(FMessages.contains(u"search record is nil"_s)) << FMessages.toStdString();
}

TEST_F(PasScriptLibrary, FilesAreReadAndWrittenThroughDescriptors)
{
    const QString file = Path(u"data.bin"_s);
    // 'é!' is three bytes in UTF-8, 195 169 33, so asking to write 10 writes 3. Reading resizes
    // the buffer to what was read: 0 bytes for a request of 0, the first two bytes next, and 0
    // again at the end of the file. The seek to the end returns the size, 3.
    const QStringList lines = Lines(
        u"var h, n: Integer; b: TBytes;\n"
        "begin\n"
        "  h := FileCreate('"_s + file + u"', 0, 420);\n"
        "  StringToUTF8Bytes('é!', b);\n"
        "  writeln(IntToStr(Length(b)) + ' ' + IntToStr(FileWrite(h, b, 10)));\n"
        "  FileClose(h);\n"
        "  h := FileOpen('"_s + file + u"', 0);\n"
        "  n := FileRead(h, b, 0); writeln(IntToStr(n) + ' ' + IntToStr(Length(b)));\n"
        "  n := FileRead(h, b, 2); writeln(IntToStr(n) + ' ' + IntToStr(b[0]) + ' ' + IntToStr(b[1]));\n"
        "  writeln(IntToStr(FileSeek(h, 0, 2)));\n"
        "  n := FileRead(h, b, 5); writeln(IntToStr(n) + ' ' + IntToStr(Length(b)));\n"
        "  FileClose(h);\n"
        "end."_s);
    EXPECT_EQ(lines, (QStringList{u"3 3"_s, u"0 0"_s, u"2 195 169"_s, u"3"_s, u"0 0"_s}));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\xc3\xa9!")) << "at most the buffer is written";
    // Both calls ask for a real transfer on an invalid descriptor, and each must end the run with
    // an error.
    for (const char* bad : {"var b: TBytes; begin FileRead(-1, b, 4); end.",
             "var b: TBytes; begin SetLength(b, 2); FileWrite(-1, b, 2); end."}) {
        EXPECT_FALSE(Run(QString::fromLatin1(bad)));
        EXPECT_TRUE(FMessages.endsWith(u"Range check error\r\n"_s)) << FMessages.toStdString();
    }
    // The buffer is empty here, so although 5 bytes are requested the same invalid descriptor
    // gives 0.
    EXPECT_EQ(Lines(u"var b: TBytes; begin writeln(IntToStr(FileWrite(-1, b, 5))); end."_s), QStringList{u"0"_s})
        << "nothing to write is no error";
}

TEST_F(PasScriptLibrary, NumbersTextsAndDates)
{
    // The date is a leap day on purpose: twelve months later there is no 29 February, so IncMonth
    // ends on the 28th. After the failed conversion of '1.5', i must still hold 12.
    const QStringList lines = Lines(
        u"var y, m, d, h, n, s, ms: Word; t: TDateTime; i: Integer; fd: Integer;\n"
        "begin\n"
        "  t := EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 250);\n"
        "  DecodeDate(t, y, m, d); DecodeTime(t, h, n, s, ms);\n"
        "  writeln(Format('%d-%.2d-%.2d %d:%d:%d.%d', [y, m, d, h, n, s, ms]));\n"
        "  writeln(FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz', t) + ' ' + IntToStr(DayOfWeek(t)) + ' ' + DateToStr(t));\n"
        "  writeln(FormatDateTime('dd/mm/yy', IncMonth(t, 12)) + ' ' + BoolToStr(IsLeapYear(2024), True));\n"
        "  fd := DateTimeToFileDate(t);\n"
        "  writeln(FormatDateTime('yyyy-mm-dd hh:nn:ss', FileDateToDateTime(fd)));\n"
        "  writeln(DateTimeToStr(StrToDateTime('2001-02-03 04:05:06')) + ' ' + BoolToStr(TryStrToDate('31.02.2001', t), True));\n"
        "  writeln(IntToHex(255, 4) + ' ' + QuotedStr('it''s') + ' ' + IntToStr(CompareText('abc', 'ABD')) + ' ' + BoolToStr(SameText('x', 'X'), True));\n"
        "  if TryStrToInt('12', i) and not TryStrToInt('1.5', i) then writeln(IntToStr(i));\n"
        "  writeln(Format('%e|%g|%n|%u|%*d|%s', [1.5, 0.25, 1234567.891, -1, 5, 42, 'c']));\n"
        "  writeln(FormatFloat('#,##0.00', 1234.5) + ' ' + CurrToStr(StrToCurr('2.50')) + ' ' + BoolToStr(StrToBool('1'), False));\n"
        "  writeln(ChangeFileExt('/a/b.txt', '.pas') + ' ' + ExtractFilePath('/a/b.txt') + ' ' + ExtractFileExt('/a/b.txt') + ' [' + ExtractFileDrive('/a') + ']');\n"
        "  writeln(AdjustLineBreaks('a'#10'b', tlbsCRLF) + BoolToStr(IsValidIdent('a.b', True) and not IsValidIdent('1a', False), True));\n"
        "end."_s);
    // A file date counts in steps of two seconds, so 13:05:09 comes back as 13:05:08. Day 5 is
    // Thursday, counted from Sunday as 1. In the Format line, -1 prints as unsigned 32 bits, and
    // the star takes its width 5 from the arguments, giving three spaces before 42. The CRLF put
    // between a and b makes Lines see two entries.
    EXPECT_EQ(lines, (QStringList{u"2024-02-29 13:5:9.250"_s, u"2024-02-29 13:05:09.250 5 2024-02-29"_s,
                         u"28/02/25 True"_s, u"2024-02-29 13:05:08"_s, u"2001-02-03 04:05:06 False"_s,
                         u"00FF 'it''s' -1 True"_s, u"12"_s,
                         u"1.50000000000000E+000|0.25|1,234,567.89|4294967295|   42|c"_s, u"1,234.50 2.5 -1"_s,
                         u"/a/b.pas /a/ .txt []"_s, u"a"_s, u"bTrue"_s}));
    // 2023 is no leap year, so the same day that worked for 2024 is refused.
    EXPECT_FALSE(Run(u"begin EncodeDate(2023, 2, 29); end."_s));
    EXPECT_TRUE(FMessages.endsWith(u"Invalid argument to date encode\r\n"_s)) << FMessages.toStdString();
}
