/*
 * Checks FileMD5 against published digests, against Qt's own MD5 for content longer than three
 * blocks, and for the error raised on a missing file.
 */
#include "Zel.System.MD5.h"

#include "Zel.Test.Support.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(FileMD5, UpperCaseDigestOfTheWholeFile)
{
    QTemporaryDir dir(ZelTest::ProcessTempFolder() + u"/md5-XXXXXX"_s);
    QByteArray big(3 * MD5BlockSize + 17, Qt::Uninitialized);
    // The low byte of i * 131 repeats after 256 bytes. Mixing in i >> 9 changes the pattern every
    // 512 bytes, so reading from a wrong offset tends to show in the digest.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) ^ (i >> 9));
    const struct { const char* name; QByteArray bytes; QString digest; } cases[] = {
        {"empty", "", u"D41D8CD98F00B204E9800998ECF8427E"_s},
        {"abc", "abc", u"900150983CD24FB0D6963F7D28E17F72"_s},
        {"several blocks and a rest", big,
         QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Md5).toHex().toUpper())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + u"/f"_s;
        ZelTest::WriteFile(path, c.bytes);
        EXPECT_EQ(FileMD5(path), c.digest);
    }
    EXPECT_TRUE(ZelTest::RaisedMessage([&] { FileMD5(dir.path() + u"/none"_s); }).startsWith(u"Cannot open file"_s));
}
