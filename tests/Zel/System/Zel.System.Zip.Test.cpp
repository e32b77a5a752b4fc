#include "Zel.System.Zip.h"

#include "Zel.Test.Support.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The system's interpreter, where Debian's python3-* readers are installed
// (a python3 earlier on the PATH may lack them).
QString DebianPython()
{
    return QFile::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s;
}

QByteArray RandomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

// Writes each entry through its stream in pieces of every size up to 97 bytes.
void WriteInPieces(TZipWriter& zip, const QString& name, const QByteArray& bytes, bool compress)
{
    QIODevice& stream = zip.BeginEntry(name, compress);
    for (qsizetype at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece % 97 + 1)
        ASSERT_EQ(stream.write(bytes.mid(at, piece)), std::min(piece, bytes.size() - at));
}

TEST(Zip, EntriesWrittenAsStreamsReadBackByUsAndByAnotherReader)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"a.zip"_s);
    const QByteArray text = QByteArray("<row>caf\xC3\xA9</row>\n").repeated(20000);
    const QByteArray noise = RandomBytes(300000);
    {
        TZipWriter zip(file);
        zip.WriteEntry(u"mimetype"_s, "application/x-test", false);
        WriteInPieces(zip, u"content.xml"_s, text, true);
        WriteInPieces(zip, u"Pictures/bild \u00fc.bin"_s, noise, false);
        zip.WriteEntry(u"empty"_s, {});
        zip.Close();
    }
    TZipReader reader(file);
    EXPECT_EQ(reader.EntryNames(),
        QStringList({u"mimetype"_s, u"content.xml"_s, u"Pictures/bild \u00fc.bin"_s, u"empty"_s}));
    EXPECT_EQ(reader.EntrySize(u"content.xml"_s), text.size());
    EXPECT_EQ(reader.EntrySize(u"missing"_s), -1);
    EXPECT_EQ(reader.ReadEntry(u"content.xml"_s), text);
    EXPECT_EQ(reader.ReadEntry(u"Pictures/bild \u00fc.bin"_s), noise);
    EXPECT_EQ(reader.ReadEntry(u"empty"_s), QByteArray());
    // read as a stream, a little at a time; pieces smaller than the
    // device's own buffer once stopped at its second filling
    const struct { QString name; qint64 piece; QByteArray bytes; } streams[] = {
        {u"mimetype"_s, 5, "application/x-test"},
        {u"content.xml"_s, 8192, text},
        {u"Pictures/bild \u00fc.bin"_s, 1000, noise},
    };
    for (const auto& s : streams) {
        SCOPED_TRACE(s.name.toStdString());
        const auto stream = reader.OpenEntry(s.name);
        QByteArray got;
        while (!stream->atEnd()) {
            const QByteArray piece = stream->read(s.piece);
            ASSERT_FALSE(piece.isEmpty() && !stream->atEnd());
            got += piece;
        }
        EXPECT_EQ(got.size(), s.bytes.size());
        EXPECT_TRUE(got == s.bytes);
    }
    EXPECT_TRUE(ZelTest::RaisedMessage([&] { reader.ReadEntry(u"missing"_s); }).contains(u"missing"_s));
    EXPECT_TRUE(ZelTest::RaisedMessage([&] { reader.ReadEntry(u"content.xml"_s, 1000); }).contains(u"too large"_s));

    // the stored entry stands first and uncompressed, where readers of such documents look for it
    const QByteArray raw = ZelTest::ReadFile(file);
    EXPECT_EQ(raw.mid(30, 8), "mimetype");
    EXPECT_EQ(raw.mid(38, 18), "application/x-test");

    QProcess python;
    python.start(DebianPython(), {u"-c"_s, u"import sys, zipfile, hashlib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in z.infolist():\n"
        "    print(i.filename, i.compress_type, hashlib.md5(z.read(i)).hexdigest())\n"_s, file});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const auto md5 = [](const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex());
    };
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
        u"mimetype 0 "_s + md5("application/x-test") + u"\ncontent.xml 8 "_s + md5(text)
            + u"\nPictures/bild \u00fc.bin 0 "_s + md5(noise) + u"\nempty 8 "_s + md5({}) + u"\n"_s);
}

TEST(Zip, DamagedAndForeignFilesAreReported)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"a.zip"_s);
    const QByteArray text = QByteArray("0123456789abcdef").repeated(4096);
    {
        TZipWriter zip(file);
        zip.WriteEntry(u"data"_s, text, false);
        zip.Close();
    }
    // one byte of the stored data changed: the checksum at its end says so
    QByteArray raw = ZelTest::ReadFile(file);
    const qsizetype at = raw.indexOf("0123456789abcdef") + 1000;
    raw[at] = char(raw[at] ^ 1);
    ZelTest::WriteFile(file, raw);
    TZipReader reader(file);
    EXPECT_TRUE(ZelTest::RaisedMessage([&] { reader.ReadEntry(u"data"_s); }).contains(u"Damaged zip entry"_s));

    ZelTest::WriteFile(dir.filePath(u"plain.txt"_s), "not a zip archive");
    for (const QString& name : {u"plain.txt"_s, u"none.zip"_s})
        EXPECT_TRUE(ZelTest::RaisedMessage([&] { TZipReader r(dir.filePath(name)); })
                        .startsWith(u"Cannot open zip archive"_s)) << name.toStdString();
    EXPECT_TRUE(ZelTest::RaisedMessage([&] { TZipWriter w(dir.filePath(u"no/such/folder.zip"_s)); })
                    .contains(u"folder.zip"_s));
}

// A directory far larger than the reader's window, and entries read in the
// reverse of their order, so every read seeks back across window edges; a
// cut-off copy of the same archive is refused, never read short.
TEST(Zip, ALargeDirectoryReadsEveryEntryInAnyOrderAndACutCopyIsRefused)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"many.zip"_s);
    const QByteArray noise = RandomBytes(200000);
    QList<QByteArray> bodies;
    {
        TZipWriter zip(file);
        for (int i = 0; i < 3000; ++i) {
            // names long enough that the directory alone spans several windows
            bodies.append(noise.mid((i * 997) % 150000, 1 + (i * 31) % 40000));
            zip.WriteEntry(u"folder/a rather long entry name number %1.bin"_s.arg(i), bodies.last(), i % 2 == 0);
        }
        zip.Close();
    }
    TZipReader reader(file);
    ASSERT_EQ(reader.EntryNames().size(), 3000);
    for (int i = 2999; i >= 0; i -= 7) {
        const QString name = u"folder/a rather long entry name number %1.bin"_s.arg(i);
        ASSERT_EQ(reader.EntryNames()[i], name);
        ASSERT_EQ(reader.ReadEntry(name), bodies[i]) << i;
    }
    QByteArray raw = ZelTest::ReadFile(file);
    raw.chop(raw.size() / 3);
    ZelTest::WriteFile(dir.filePath(u"cut.zip"_s), raw);
    EXPECT_TRUE(ZelTest::RaisedMessage([&] { TZipReader r(dir.filePath(u"cut.zip"_s)); })
                    .startsWith(u"Cannot open zip archive"_s));
}

// An entry whose name runs past the end of the file fails while the
// archive's list is read: the archive is closed again, not left open.
TEST(Zip, AnArchiveRefusedWhileItsListIsReadIsClosed)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"a.zip"_s);
    {
        TZipWriter zip(file);
        zip.WriteEntry(u"data"_s, "some bytes", false);
        zip.Close();
    }
    QByteArray raw = ZelTest::ReadFile(file);
    const qsizetype central = raw.indexOf("PK\x01\x02");
    ASSERT_GE(central, 0);
    raw[central + 28] = char(0xff);   // the name's length: 65,535 bytes
    raw[central + 29] = char(0xff);
    ZelTest::WriteFile(file, raw);
    const auto openFiles = [] { return QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System).size(); };
    const qsizetype before = openFiles();
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(ZelTest::RaisedMessage([&] { TZipReader r(file); }).startsWith(u"Cannot read zip archive"_s));
    EXPECT_EQ(openFiles(), before);
}

} // namespace
