/*
 * Checks the diagnostics output: text appended as UTF-8 to one shared target file, timestamps, and
 * a text builder with a fixed capacity. The fixture points the shared target at a path in its own
 * temporary folder before each test and puts the former target back afterwards. It does not create
 * that file, so its absence proves that a test wrote nothing.
 */
#include "Zel.System.DiagnosticsWriter.h"

#include "Zel.Test.Support.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

class DiagnosticsWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The former target must be read before it is replaced, or TearDown would restore the path
        // inside the temporary folder, which goes away with the fixture.
        FPrevious = DiagnosticsFile();
        FPath = FTemp.filePath(u"run.log"_s);
        SetDiagnosticsFile(FPath);
    }
    void TearDown() override { SetDiagnosticsFile(FPrevious); }

    QTemporaryDir FTemp;
    QString FPath;
    QString FPrevious;
};

} // namespace

TEST_F(DiagnosticsWriterTest, AppendsUtf8WithoutByteOrderMark)
{
    WriteDiagnostics(u"größe"_s);
    WriteDiagnosticsLine(u" and more"_s);
    // The literal is split because a hex escape takes all hex digits after it, so the e would join
    // \x9f. Only the second call adds CR LF.
    EXPECT_EQ(ZelTest::ReadFile(FPath), QByteArray("gr\xc3\xb6\xc3\x9f" "e and more\r\n"));
}

TEST_F(DiagnosticsWriterTest, EmptyTextOrNoTargetWritesNothing)
{
    WriteDiagnostics(QString());
    EXPECT_FALSE(QFile::exists(FPath));
    SetDiagnosticsFile(QString());
    WriteDiagnosticsLine(u"lost"_s);
    EXPECT_FALSE(QFile::exists(FPath));
}

TEST_F(DiagnosticsWriterTest, UnwritableTargetIsSwallowed)
{
    SetDiagnosticsFile(FTemp.filePath(u"missing/folder/run.log"_s));
    WriteDiagnosticsLine(u"lost"_s);   // must not throw or crash
    EXPECT_FALSE(QFile::exists(FTemp.filePath(u"missing/folder/run.log"_s)));
}

TEST_F(DiagnosticsWriterTest, RawTimestampMatchesLocalTime)
{
    char stamp[kDiagnosticsTimestampSize];
    const QDateTime before = QDateTime::currentDateTime();
    // 23 characters of date and time plus two spaces make 25; the terminating zero is not counted.
    ASSERT_EQ(FormatDiagnosticsTimestamp(stamp), 25u);
    const QDateTime after = QDateTime::currentDateTime();
    const QString text = QString::fromLatin1(stamp);
    ASSERT_TRUE(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  $"_s).match(text).hasMatch()) << text.toStdString();
    const QDateTime parsed = QDateTime::fromString(text.left(23), u"yyyy-MM-dd hh:mm:ss.zzz"_s);
    ASSERT_TRUE(parsed.isValid());
    // The raw form works from a cached UTC offset; it must still agree with Qt's local time.
    EXPECT_GE(parsed.msecsTo(after), 0);
    EXPECT_GE(before.msecsTo(parsed), -1);
    EXPECT_EQ(DiagnosticsTimestamp().size(), 25);
    EXPECT_TRUE(DiagnosticsTimestamp().endsWith(u"  "_s));
}

TEST(DiagnosticsText, FormatsNumbersAndStopsAtCapacity)
{
    auto text = std::make_unique<TDiagnosticsText>();
    text->Add("a=").AddDec(-42).Add(" h=").AddHex(0xBADD, 8, true).Add(" l=").AddHex(0xABCDEF, 16, false);
    EXPECT_EQ(std::string(text->Data(), text->Size()), "a=-42 h=0000BADD l=0000000000abcdef");
    text->Clear();
    const std::string big(TDiagnosticsText::kCapacity + 100, 'x');
    text->Add(big.c_str());
    // The 100 characters beyond the capacity are dropped, without an error.
    EXPECT_EQ(text->Size(), TDiagnosticsText::kCapacity);
}
