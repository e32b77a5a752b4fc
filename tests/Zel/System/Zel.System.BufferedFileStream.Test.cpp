/*
 * Runs a read-only cached file stream over a real 20000-byte file and compares what it reads with
 * slices of the bytes written there. The fixture writes a fresh file for each test, and ReadAt
 * pairs a seek with a read. Where the data alone cannot tell a cached read from a refill, TProbe
 * exposes the cache bounds.
 */
#include "Zel.System.BufferedFileStream.h"

#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The cache window, which only the stream itself can show.
class TProbe : public TReadOnlyCachedFileStream
{
public:
    using TReadOnlyCachedFileStream::TReadOnlyCachedFileStream;
    qint64 CacheStart() const { return FCacheStart; }
    qint64 CacheEnd() const { return FCacheEnd; }
};

QByteArray Pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Since 7 and 26 share no factor, the first term alone would repeat after 26 bytes. The i /
    // 251 term shifts the letters at each multiple of 251, so a slice taken from a wrong offset is
    // likely to differ.
    for (int i = 0; i < size; ++i)
        bytes[i] = char('A' + (i * 7 + i / 251) % 26);
    return bytes;
}

QByteArray ReadAt(QIODevice& stream, qint64 pos, qint64 count)
{
    EXPECT_TRUE(stream.seek(pos));
    return stream.read(count);
}

class CachedFileStream : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs without its file.
        ASSERT_TRUE(Dir.isValid());
        Path = Dir.filePath(u"data.bin"_s);
        Bytes = Pattern(20000);
        ZelTest::WriteFile(Path, Bytes);
    }
    QTemporaryDir Dir;
    QString Path;
    QByteArray Bytes;
};

} // namespace

TEST_F(CachedFileStream, ReadsTheFileWholeInPiecesOfAnySize)
{
    for (int cache : {0, 1, 7, 4096, 65536}) {
        SCOPED_TRACE(cache);
        TReadOnlyCachedFileStream stream(Path, cache);
        EXPECT_EQ(stream.CacheSize(), cache < 1 ? 16384 : cache);
        EXPECT_EQ(stream.size(), Bytes.size());
        QByteArray all;
        // The steps grow 1, 14, 27 and so on. If the earlier reads are full, the 56th asks for 716
        // bytes at offset 19360 and meets the end of the file.
        for (int step = 1; !stream.atEnd(); step = step % 997 + 13)
            all += stream.read(step);
        EXPECT_EQ(all, Bytes);
        // Back to the start, as the parser does between its passes.
        EXPECT_EQ(ReadAt(stream, 0, 50), Bytes.left(50));
    }
}

TEST_F(CachedFileStream, RefillsOnlyWhenAReadLeavesTheCache)
{
    TProbe stream(Path);
    EXPECT_EQ(ReadAt(stream, 5, 10), Bytes.mid(5, 10));
    // A refill starts at the position of the read that missed, not at the start of the file.
    EXPECT_EQ(stream.CacheStart(), 5);
    EXPECT_EQ(stream.CacheEnd(), 5 + 16384);
    EXPECT_EQ(ReadAt(stream, 100, 10), Bytes.mid(100, 10));
    EXPECT_EQ(stream.CacheStart(), 5);   // served from the cache
    EXPECT_EQ(ReadAt(stream, 3, 10), Bytes.mid(3, 10));
    EXPECT_EQ(stream.CacheStart(), 3);
    // A read across the cache's end refills from where the cache stopped.
    EXPECT_EQ(ReadAt(stream, 16380, 20), Bytes.mid(16380, 20));
    // The window was 3 to 16387, so 7 of the 20 bytes come from the old cache and 13 from the new
    // one.
    EXPECT_EQ(stream.CacheStart(), 3 + 16384);
    EXPECT_EQ(stream.LastError(), 0u);

    TProbe aligned(Path);
    aligned.SetUseAlignedCache(true);
    EXPECT_EQ(ReadAt(aligned, 19990, 5), Bytes.mid(19990, 5));
    // 19990 rounded down to a multiple of 16384 gives 16384, and the end is cut at the file size.
    EXPECT_EQ(aligned.CacheStart(), 16384);
    EXPECT_EQ(aligned.CacheEnd(), 20000);
}

TEST_F(CachedFileStream, EndOfFileAndViewWindows)
{
    TReadOnlyCachedFileStream stream(Path);
    char buffer[8];
    EXPECT_TRUE(stream.seek(25000));   // seeking never fails
    EXPECT_EQ(stream.read(buffer, 8), 0);
    EXPECT_EQ(stream.LastError(), TBaseCachedFileStream::kEndOfFile);
    EXPECT_EQ(ReadAt(stream, 19996, 100), Bytes.right(4));

    stream.SetViewWindow(1000, 300);
    // Setting a window rewinds the stream, and positions then count from the window's start: 290
    // means file offset 1290, with 10 bytes left.
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_EQ(stream.size(), 300);
    EXPECT_EQ(stream.readAll(), Bytes.mid(1000, 300));
    EXPECT_EQ(ReadAt(stream, 290, 50), Bytes.mid(1290, 10));

    // 19000 + 1001 is one byte more than the file holds. The refused call must leave the former
    // window in place.
    EXPECT_EQ(ZelTest::ErrorText([&] { stream.SetViewWindow(19000, 1001); }),
              u"Invalid view window (Zel.System.BufferedFileStream)"_s);
    EXPECT_EQ(stream.ViewStart(), 1000);
    EXPECT_EQ(stream.ViewLength(), 300);
    EXPECT_EQ(ZelTest::ErrorText([&] { stream.SetViewWindow(-1, 10); }),
              u"Invalid view window (Zel.System.BufferedFileStream)"_s);
}

TEST_F(CachedFileStream, RefusesWritesAndReportsSystemErrors)
{
    TReadOnlyCachedFileStream stream(Path);
    EXPECT_EQ(stream.write("x", 1), -1);   // Qt refuses a read-only device before writeData
    // The fixed text around the path is 20 characters long, so the cut leaves out the system's own
    // wording that follows.
    EXPECT_EQ(ZelTest::ErrorText([&] { stream.SetSize(10); }).left(20 + Path.size()),
              u"SetEndOfFile for "_s + Path + u".  "_s);
    EXPECT_EQ(ZelTest::ReadFile(Path), Bytes);   // nothing cut

    const QString missing = Dir.filePath(u"missing.csv"_s);
    EXPECT_EQ(ZelTest::ErrorText([&] { TReadOnlyCachedFileStream s(missing); }),
              u"Cannot open "_s + missing + u".  No such file or directory"_s);
}

TEST_F(CachedFileStream, AGivenDescriptorIsUsedAndLeftOpen)
{
    const int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        TReadOnlyCachedFileStream stream(Path, 100, fd);
        EXPECT_EQ(stream.read(10), Bytes.left(10));
    }
    char c = 0;
    // pread fails on a closed descriptor, and it takes its own offset, so the stream's earlier
    // read cannot change which byte comes back.
    EXPECT_EQ(::pread(fd, &c, 1, 0), 1);   // still open
    EXPECT_EQ(c, Bytes[0]);
    ::close(fd);
}
