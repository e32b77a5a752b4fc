/*
 * Tests the download functions against loopback HTTP and HTTPS servers and against local files.
 * Most of them go through a helper that downloads into memory and keeps the result, the counters
 * and the progress calls together; the file and text variants are called directly. A download
 * succeeds only when the whole announced body has arrived, and a file target is replaced only
 * then, so the tests look at the returned flag and also at what was left behind. Settings that
 * reach beyond one test, the certificate authority file and the proxy variables, are put back
 * afterwards.
 */
#include "Zel.WebUpdate.Tools.h"

#include "Zel.System.FileTools.h"
#include "Zel.Test.HttpServer.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ZelTest::THttpRoute;
using ZelTest::TLoopbackHttpServer;

namespace {

// A body whose bytes show where they were cut or repeated.
QByteArray Pattern(qint64 size)
{
    // The memory may start uninitialized because the loop writes every byte.
    QByteArray out(size, Qt::Uninitialized);
    // The step of 7 runs through all 26 letters before it repeats, and i / 251 shifts the sequence
    // by one letter every 251 bytes. Byte 251 is 1757 + 1 = 1758, remainder 16, a 'q', where the
    // plain sequence would give 'p'. Blocks lost or doubled at a multiple of 26 bytes therefore
    // still show.
    for (qint64 i = 0; i < size; ++i)
        out[i] = char('a' + (i * 7 + i / 251) % 26);
    return out;
}

// The counters start at -1, a value no download reports, until the helper resets them.
struct TFetch
{
    bool Ok = false;
    QByteArray Body;
    qint64 Total = -1, LastRead = -1, Done = -1;
    QList<std::pair<qint64, qint64>> Progress;
};

// Runs one download into memory. The buffer writes straight into Body, and the counters are filled
// by reference, so a failed download still shows how far it got.
TFetch FetchToStream(const QString& url, bool requireLength = true, int port = 0)
{
    TFetch f;
    QBuffer buffer(&f.Body);
    buffer.open(QIODevice::WriteOnly);
    bool abort = false;
    f.Total = f.LastRead = f.Done = 0;
    f.Ok = DownloadToStream(url, requireLength, buffer, abort, port, f.Total, f.LastRead, f.Done,
                            [&](qint64 total, qint64 done) { f.Progress.append({total, done}); });
    return f;
}

class DownloadTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    // The authority file is a setting of the whole process, so it is cleared for the tests that
    // follow.
    void TearDown() override { SetDownloadCAFile(QString()); }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    // A folder of its own for each test, so listing it shows temporary files a download may have
    // left; it is removed along with this object.
    QTemporaryDir FDir{ZelTest::ProcessTempFolder() + u"/download-XXXXXX"_s};
    TLoopbackHttpServer FServer;
};

} // namespace

TEST(DownloadAddresses, SplitUrlKeepsCaseAndSplitsAtTheFirstSlash)
{
    const struct { QString in, server, path; } cases[] = {
        {u"https://Update.Example.org/dir/file.exe"_s, u"Update.Example.org"_s, u"/dir/file.exe"_s},
        {u"HTTP://Host:8080/a/b?x=1"_s, u"Host:8080"_s, u"/a/b?x=1"_s},
        {u"HTTPS://Host"_s, u""_s, u"Host"_s},
        {u"host.example/v6/version.txt"_s, u"host.example"_s, u"/v6/version.txt"_s},
        {u"ftp://host/x"_s, u"ftp:"_s, u"//host/x"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        // Both outputs start with a wrong value, so one that is left unwritten is noticed, even
        // where an empty text is expected.
        QString server = u"stale"_s, path = u"stale"_s;
        SplitUrl(c.in, server, path);
        EXPECT_EQ(server, c.server);
        EXPECT_EQ(path, c.path);
    }
}

TEST(DownloadAddresses, SchemeAndLocalPathTests)
{
    const struct { QString in; bool https, local; } cases[] = {
        {u"  HtTpS://host/x"_s, true, false},
        {u"http://host/x"_s, false, false},
        {u"httpsx://host"_s, false, false},
        {u"/srv/share/setup.bin"_s, false, true},
        {u"file:///tmp/x.json"_s, false, true},
        {u"FILE:///tmp/x.json"_s, false, true},
        {u"\\\\server\\share\\setup.exe"_s, false, true},
        {u"relative/name.txt"_s, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(IsHttpsUrl(c.in), c.https);
        EXPECT_EQ(IsLocalPath(c.in), c.local);
    }
}

TEST_F(DownloadTest, FetchesTheBodyInBlocksWithProgressAfterEach)
{
    const QByteArray body = Pattern(25000);
    FServer.SetRoute(u"/v6/version.txt"_s, THttpRoute::Ok(body));
    const TFetch f = FetchToStream(FServer.Url(u"/v6/version.txt"_s));
    EXPECT_TRUE(f.Ok);
    EXPECT_EQ(f.Body, body);
    EXPECT_EQ(f.Total, 25000);
    EXPECT_EQ(f.Done, 25000);
    // 25,000 bytes take at least three blocks, 10,000 + 10,000 + 5,000. There may be more, since a
    // read can return less than a full block.
    ASSERT_GE(f.Progress.size(), 3);   // 10,000-byte blocks at most
    qint64 before = 0;
    // Every call has to report new bytes, at most one block of them, and the last one has to
    // arrive at the total.
    for (const auto& [total, done] : f.Progress) {
        EXPECT_EQ(total, 25000);
        EXPECT_GT(done, before);
        EXPECT_LE(done - before, HttpBlockSize);
        before = done;
    }
    EXPECT_EQ(before, 25000);
    const QByteArray request = FServer.LastRequest(u"/v6/version.txt"_s);
    EXPECT_TRUE(request.startsWith("GET /v6/version.txt HTTP/1.1")) << request.toStdString();
    EXPECT_TRUE(request.contains("\r\nUser-Agent: Mozilla/5.0\r\n")) << request.toStdString();
}

TEST_F(DownloadTest, OnlyA2xxStatusWithItsWholeBodySucceeds)
{
    // Two things decide: a 2xx status, without which nothing is written, and an announced length
    // that is reached. Chunked bodies and those ended by closing the connection announce none, so
    // they are read only when the length is not required, and even then the result is false
    // because completeness cannot be confirmed. An empty 200 passes, as its length of 0 is known.
    const struct { const char* name; THttpRoute route; bool requireLength; bool ok; QByteArray written; } cases[] = {
        {"404 writes nothing", THttpRoute::WithStatus(404, "<html>missing</html>"), true, false, ""},
        {"500 writes nothing", THttpRoute::WithStatus(500, "oops"), false, false, ""},
        {"201 with a body", THttpRoute::WithStatus(201, "made"), true, true, "made"},
        {"empty 200", THttpRoute::Ok(""), true, true, ""},
        {"chunked, length required: not read", THttpRoute::Ok("chunked body", ZelTest::hbChunked), true, false, ""},
        {"chunked, length not required: read, still no success", THttpRoute::Ok("chunked body", ZelTest::hbChunked),
         false, false, "chunked body"},
        {"no length, closed at the end", THttpRoute::Ok("until close", ZelTest::hbUntilClose), false, false,
         "until close"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FServer.SetRoute(u"/x"_s, c.route);
        const TFetch f = FetchToStream(FServer.Url(u"/x"_s), c.requireLength);
        EXPECT_EQ(f.Ok, c.ok);
        EXPECT_EQ(f.Body, c.written);
    }
}

TEST_F(DownloadTest, TruncatedBodyFailsAndLeavesTheTargetAsItWas)
{
    THttpRoute cut = THttpRoute::Ok(Pattern(50000), ZelTest::hbTruncated);
    // The server announces 50,000 bytes and closes after 30,000, which is why total and done
    // differ below.
    cut.SendBytes = 30000;
    FServer.SetRoute(u"/setup.bin"_s, cut);
    const QString target = Path(u"setup.bin"_s);
    ZelTest::WriteFile(target, "the old installer");

    bool abort = false;
    qint64 total = 0, lastRead = 0, done = 0;
    EXPECT_FALSE(DownloadToFile(FServer.Url(u"/setup.bin"_s), true, target, abort, 0, total, lastRead, done, {}));
    EXPECT_EQ(total, 50000);
    EXPECT_EQ(done, 30000);
    EXPECT_EQ(ZelTest::ReadFile(target), "the old installer");
    // The old installer is the only entry, so the partial download has been removed as well.
    EXPECT_EQ(ZelTest::FolderEntries(FDir.path()), QStringList{u"setup.bin"_s});

    // The same with no target yet: nothing is created.
    const QString fresh = Path(u"fresh.bin"_s);
    EXPECT_FALSE(DownloadToFile(FServer.Url(u"/setup.bin"_s), false, fresh, abort, 0, total, lastRead, done, {}));
    EXPECT_FALSE(QFile::exists(fresh));
    // And into a stream: what came is written, but it is no success.
    const TFetch f = FetchToStream(FServer.Url(u"/setup.bin"_s));
    EXPECT_FALSE(f.Ok);
    // Each byte depends on its position alone, so the first 30,000 bytes of the larger pattern
    // equal Pattern(30000).
    EXPECT_EQ(f.Body, Pattern(30000));
}

TEST_F(DownloadTest, DownloadToFileReplacesTheTargetOnlyOnSuccess)
{
    // The size is no multiple of 10,000, so the download ends on a short block.
    const QByteArray body = Pattern(123457);
    FServer.SetRoute(u"/setup.bin"_s, THttpRoute::Ok(body));
    FServer.SetRoute(u"/missing.bin"_s, THttpRoute::WithStatus(404, "no"));
    const QString target = Path(u"setup.bin"_s);
    ZelTest::WriteFile(target, "old");

    bool abort = false;
    qint64 total = 0, lastRead = 0, done = 0;
    // The failing download comes first, so the same target shows both outcomes: kept after the
    // 404, replaced after the success.
    EXPECT_FALSE(DownloadToFile(FServer.Url(u"/missing.bin"_s), true, target, abort, 0, total, lastRead, done, {}));
    EXPECT_EQ(ZelTest::ReadFile(target), "old");
    EXPECT_TRUE(DownloadToFile(FServer.Url(u"/setup.bin"_s), true, target, abort, 0, total, lastRead, done, {}));
    EXPECT_EQ(ZelTest::ReadFile(target), body);
    EXPECT_EQ(ZelTest::FolderEntries(FDir.path()), QStringList{u"setup.bin"_s});
}

TEST_F(DownloadTest, AbortStopsBeforeTheNextBlockAndKeepsNothing)
{
    THttpRoute slow = THttpRoute::Ok(Pattern(200000));
    // Ten slices of 20,000 bytes with pauses between them leave plenty still to come when the flag
    // is set.
    slow.SliceSize = 20000;
    slow.SliceDelayMs = 5;
    FServer.SetRoute(u"/big.bin"_s, slow);
    const QString target = Path(u"big.bin"_s);
    ZelTest::WriteFile(target, "old");

    bool abort = true;   // cleared at the start: a stale flag stops nothing
    qint64 total = 0, lastRead = 0, done = 0;
    int calls = 0;
    const bool ok = DownloadToFile(FServer.Url(u"/big.bin"_s), true, target, abort, 0, total, lastRead, done,
                                   [&](qint64, qint64) {
                                       // The flag is set during the second progress call and
                                       // looked at before the next block, so no third call follows
                                       // and at most 20,000 of the 200,000 bytes are read.
                                       if (++calls == 2)
                                           abort = true;
                                   });
    EXPECT_FALSE(ok);
    EXPECT_EQ(calls, 2);
    EXPECT_LE(done, 2 * HttpBlockSize);
    EXPECT_EQ(ZelTest::ReadFile(target), "old");
    EXPECT_EQ(ZelTest::FolderEntries(FDir.path()), QStringList{u"big.bin"_s});

    // A stale flag really is cleared: the same download runs through.
    abort = true;
    EXPECT_TRUE(DownloadToFile(FServer.Url(u"/big.bin"_s), true, target, abort, 0, total, lastRead, done, {}));
    EXPECT_EQ(ZelTest::ReadFile(target), Pattern(200000));
}

TEST_F(DownloadTest, AnExceptionFromTheProgressHandlerPassesOnAndKeepsNothing)
{
    FServer.SetRoute(u"/big.bin"_s, THttpRoute::Ok(Pattern(40000)));
    const QString target = Path(u"big.bin"_s);
    bool abort = false;
    qint64 total = 0, lastRead = 0, done = 0;
    // The handler throws after the first block, while data is already held for the target; the
    // exception has to reach the caller unchanged and that partial data has to be gone.
    EXPECT_EQ(ZelTest::RaisedMessage([&] {
                  DownloadToFile(FServer.Url(u"/big.bin"_s), true, target, abort, 0, total, lastRead, done,
                                 [](qint64, qint64) { throw Exception(u"window gone"_s); });
              }),
              u"window gone"_s);
    EXPECT_TRUE(ZelTest::FolderEntries(FDir.path()).isEmpty());
}

TEST_F(DownloadTest, FollowsAtMostFiveRedirectsNeverFromHttpsToHttp)
{
    FServer.SetRoute(u"/final"_s, THttpRoute::Ok("arrived"));
    // /hop<n> leads to /hop<n-1> ... /hop1 to /final; relative and absolute Locations alternate.
    for (int n = 1; n <= 6; ++n) {
        // Odd steps answer 302 with a relative address, even ones 301 with an absolute one. /hop5
        // takes five redirects, 5 to 4 to 3 to 2 to 1 to /final, which is the limit; /hop6 takes
        // one more.
        const QByteArray next = n == 1 ? QByteArray("/final") : "/hop" + QByteArray::number(n - 1);
        const QByteArray location = n % 2 ? next : FServer.Url(QString::fromLatin1(next)).toLatin1();
        FServer.SetRoute(u"/hop%1"_s.arg(n), THttpRoute::Redirect(n % 2 ? 302 : 301, location));
    }
    // A redirect without a Location leads nowhere and is no 2xx answer, so it fails.
    FServer.SetRoute(u"/nowhere"_s, THttpRoute::WithStatus(302, "no location"));

    TFetch f = FetchToStream(FServer.Url(u"/hop5"_s));
    EXPECT_TRUE(f.Ok);
    EXPECT_EQ(f.Body, "arrived");   // the redirects' own pages are not written
    f = FetchToStream(FServer.Url(u"/hop6"_s));
    EXPECT_FALSE(f.Ok);
    EXPECT_TRUE(f.Body.isEmpty());
    EXPECT_FALSE(FetchToStream(FServer.Url(u"/nowhere"_s)).Ok);

    // https -> http is refused before the plain server is asked; http -> https is followed.
    const ZelTest::TTestCertificate cert = ZelTest::TTestCertificate::Make(Path(u"tls"_s));
    TLoopbackHttpServer tls(cert);
    // The certificate is made acceptable first, so the refusal below can only come from the step
    // down to http.
    SetDownloadCAFile(cert.CertFile);
    tls.SetRoute(u"/down"_s, THttpRoute::Redirect(302, FServer.Url(u"/final"_s).toLatin1()));
    tls.SetRoute(u"/final"_s, THttpRoute::Ok("secure"));
    FServer.SetRoute(u"/up"_s, THttpRoute::Redirect(302, tls.Url(u"/final"_s).toLatin1()));
    // /final was already fetched through /hop5, so the count is compared with its earlier value
    // and not with 0.
    const int plainBefore = FServer.RequestCount(u"/final"_s);
    f = FetchToStream(tls.Url(u"/down"_s));
    EXPECT_FALSE(f.Ok);
    EXPECT_EQ(FServer.RequestCount(u"/final"_s), plainBefore);
    f = FetchToStream(FServer.Url(u"/up"_s));
    EXPECT_TRUE(f.Ok);
    EXPECT_EQ(f.Body, "secure");
}

TEST_F(DownloadTest, HttpsIsVerifiedAgainstTheTrustedAuthorities)
{
    const ZelTest::TTestCertificate cert = ZelTest::TTestCertificate::Make(Path(u"tls"_s));
    TLoopbackHttpServer tls(cert);
    tls.SetRoute(u"/v6/version.txt"_s, THttpRoute::Ok("6.2.0.1"));

    // Self-signed and unknown to the system's store: refused, nothing read.
    TFetch f = FetchToStream(tls.Url(u"/v6/version.txt"_s));
    EXPECT_FALSE(f.Ok);
    EXPECT_TRUE(f.Body.isEmpty());
    // The refusal happens during the TLS handshake, before a request is sent, so the server has
    // none on record.
    EXPECT_EQ(tls.RequestCount(u"/v6/version.txt"_s), 0);

    // Only the authority file changes; the same server and certificate are accepted now.
    SetDownloadCAFile(cert.CertFile);
    f = FetchToStream(tls.Url(u"/v6/version.txt"_s));
    EXPECT_TRUE(f.Ok);
    EXPECT_EQ(f.Body, "6.2.0.1");

    // A trusted certificate for another name is refused too.
    const ZelTest::TTestCertificate other = ZelTest::TTestCertificate::Make(Path(u"other"_s), u"DNS:other.example"_s);
    TLoopbackHttpServer wrongName(other);
    wrongName.SetRoute(u"/v6/version.txt"_s, THttpRoute::Ok("6.2.0.1"));
    // This certificate's own authority file is set, which leaves the wrong host name as the reason
    // for the refusal.
    SetDownloadCAFile(other.CertFile);
    EXPECT_FALSE(FetchToStream(wrongName.Url(u"/v6/version.txt"_s)).Ok);
    EXPECT_EQ(wrongName.RequestCount(u"/v6/version.txt"_s), 0);
}

TEST_F(DownloadTest, PortArgumentServesAnHttpAddressWithoutPort)
{
    FServer.SetRoute(u"/v6/version.txt"_s, THttpRoute::Ok("6.1.0.0"));
    // The address names no port, so the separate argument supplies the one the loopback server
    // listens on; the scheme is in capitals to show that its case does not matter.
    const TFetch f = FetchToStream(u"HTTP://127.0.0.1/v6/version.txt"_s, true, FServer.Port());
    EXPECT_TRUE(f.Ok);
    EXPECT_EQ(f.Body, "6.1.0.0");
    // Without a scheme the address is http too.
    EXPECT_TRUE(FetchToStream(u"127.0.0.1/v6/version.txt"_s, true, FServer.Port()).Ok);

    bool abort = false;
    qint64 total = 0, lastRead = 0, done = 0;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // 65536 is one more than the highest TCP port, 65535. It has to raise an exception instead of
    // returning false, and the comparison text is what the helper answers when nothing was thrown.
    EXPECT_NE(ZelTest::RaisedMessage([&] {
                  DownloadToStream(u"http://127.0.0.1/x"_s, true, buffer, abort, 65536, total, lastRead, done, {});
              }),
              u"(nothing raised)"_s);
}

TEST_F(DownloadTest, TextDownloadsDecodeAndStopAtTheMemoryCap)
{
    // The text starts with a UTF-8 byte order mark, which must not turn up in the result. The
    // literal is split before the "e" because a hex escape would otherwise take that letter as
    // another digit.
    FServer.SetRoute(u"/utf8"_s, THttpRoute::Ok("\xEF\xBB\xBF" "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"));
    QString text = u"before"_s;
    bool abort = false;
    qint64 total = 0, lastRead = 0, done = 0;
    EXPECT_TRUE(DownloadToString(FServer.Url(u"/utf8"_s), false, text, abort, 0, total, lastRead, done, {}, dteUtf8));
    EXPECT_EQ(text, u"Grüße €"_s);

    // Exactly the limit is still accepted; one byte more is refused.
    FServer.SetRoute(u"/cap"_s, THttpRoute::Ok(QByteArray(DownloadTextLimit, 'x')));
    EXPECT_TRUE(DownloadToString(FServer.Url(u"/cap"_s), false, text, abort, 0, total, lastRead, done, {}));
    EXPECT_EQ(text.size(), DownloadTextLimit);

    // The three failing downloads below share this text, and the last check shows that none of
    // them touched it.
    text = u"kept"_s;
    FServer.SetRoute(u"/over"_s, THttpRoute::Ok(QByteArray(DownloadTextLimit + 1, 'x')));
    EXPECT_FALSE(DownloadToString(FServer.Url(u"/over"_s), false, text, abort, 0, total, lastRead, done, {}));
    // Without a length the cap is met while reading.
    FServer.SetRoute(u"/over-chunked"_s, THttpRoute::Ok(QByteArray(DownloadTextLimit + 1, 'x'), ZelTest::hbChunked));
    EXPECT_FALSE(DownloadToString(FServer.Url(u"/over-chunked"_s), false, text, abort, 0, total, lastRead, done, {}));
    // A chunked body never counts as a success, so the false result alone proves little; that no
    // more than the limit was read is what shows the cap at work.
    EXPECT_LE(done, DownloadTextLimit);
    FServer.SetRoute(u"/missing"_s, THttpRoute::WithStatus(404, "gone"));
    EXPECT_FALSE(DownloadToString(FServer.Url(u"/missing"_s), false, text, abort, 0, total, lastRead, done, {}));
    EXPECT_EQ(text, u"kept"_s);
}

TEST_F(DownloadTest, LocalPathsAreCopiedInMegabyteBlocksWithoutNetwork)
{
    const QByteArray body = Pattern(2500000);
    const QString source = Path(u"share/setup.bin"_s);
    ZelTest::WriteFile(source, body);
    const struct { QString address; } cases[] = {{source}, {u"file://"_s + source}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const TFetch f = FetchToStream(c.address);
        EXPECT_TRUE(f.Ok);
        EXPECT_EQ(f.Body, body);
        // A local file is read in full blocks, so the progress is exact: twice 1,000,000 and a
        // last block of 500,000.
        const QList<std::pair<qint64, qint64>> expected = {{2500000, 1000000}, {2500000, 2000000}, {2500000, 2500000}};
        EXPECT_EQ(f.Progress, expected);
    }
    // The server is running but was never asked, so the copies came from the disk.
    EXPECT_TRUE(FServer.RequestedPaths().isEmpty());

    EXPECT_FALSE(FetchToStream(Path(u"share/none.bin"_s)).Ok);
    const QString copy = Path(u"copy.bin"_s);
    bool abort = false;
    qint64 total = 0, lastRead = 0, done = 0;
    EXPECT_TRUE(DownloadToFile(source, true, copy, abort, 0, total, lastRead, done, {}));
    EXPECT_EQ(ZelTest::ReadFile(copy), body);
}

TEST(ExecutableFile, NeedsTwoBytesAndAProgramHeader)
{
    QTemporaryDir dir(ZelTest::ProcessTempFolder() + u"/exe-XXXXXX"_s);
    // Two bytes are enough for "MZ" and for "#!", while ELF needs all four of its first bytes, so
    // the file cut to three is refused. The ELF literals are split after \x7F because the "E" that
    // follows is a hex digit and would join the escape.
    const struct { const char* name; QByteArray bytes; bool executable; } cases[] = {
        {"windows program", "MZ\x90\x00", true},
        {"just the two bytes", "MZ", true},
        {"one byte", "M", false},
        {"swapped", "ZM\x90\x00", false},
        {"elf", QByteArray("\x7F" "ELF\x02\x01\x01", 7), true},
        {"elf cut short", "\x7F" "EL", false},
        {"script", "#!/bin/sh\n", true},
        {"html page", "<!DOCTYPE html>", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + u"/f"_s;
        ZelTest::WriteFile(path, c.bytes);
        EXPECT_EQ(IsExecutableFile(path), c.executable);
    }
    // A file that does not exist raises an error instead of answering false, so callers can tell
    // it from a file that is no program.
    EXPECT_TRUE(ZelTest::RaisedMessage([&] { IsExecutableFile(dir.path() + u"/none"_s); })
                    .startsWith(u"Cannot open file"_s));
}

TEST_F(DownloadTest, PlainHttpGoesThroughTheEnvironmentsProxy)
{
    // The loopback server plays the proxy: it receives the whole address.
    const QByteArray oldProxy = qgetenv("http_proxy"), oldNoProxy = qgetenv("no_proxy");
    ZelTest::SetEnv("http_proxy", FServer.Url(QString()));
    // Set as well, so that an exclusion list inherited from the environment cannot lead the
    // request around the proxy.
    ZelTest::SetEnv("no_proxy", u"localhost"_s);
    // A proxy receives the complete address in the request line, so the route is registered under
    // it. Names ending in .invalid never resolve, which means that an answer can only have come
    // through the proxy.
    FServer.SetRoute(u"http://update.example.invalid/v6/version.txt"_s, THttpRoute::Ok("6.3.0.0"));
    const TFetch f = FetchToStream(u"http://update.example.invalid/v6/version.txt"_s);
    // Put back before the checks, so the environment is restored whatever they find.
    ZelTest::SetEnv("http_proxy", QString::fromLocal8Bit(oldProxy));
    ZelTest::SetEnv("no_proxy", QString::fromLocal8Bit(oldNoProxy));
    EXPECT_TRUE(f.Ok);
    EXPECT_EQ(f.Body, "6.3.0.0");
    EXPECT_EQ(FServer.RequestedPaths(), QList<QString>{u"http://update.example.invalid/v6/version.txt"_s});
}
