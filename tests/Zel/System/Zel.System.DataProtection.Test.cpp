/*
 * Checks that text protected under a key file can be read back with that key file and with no
 * other. Key files live in a "keys" folder below the process's temporary folder, and each test
 * uses file names of its own so that no key carries over. The protection object creates the key
 * file when needed, narrows its access rights and replaces a file of the wrong size.
 */
#include "Zel.System.DataProtection.h"

#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString KeyFile(const QString& name)
{
    return ZelTest::ProcessTempFolder() + u"/keys/"_s + name;
}

} // namespace

TEST(DataProtection, RoundTripUnderAnOwnerOnlyKeyFile)
{
    const QString file = KeyFile(u"a.key"_s);
    auto protection = CreateDataProtection(file);
    for (const QString& plain : {u"secret"_s, u"p\u00e4ss w\u00f6rd \U0001F511"_s, u"k-1 x"_s}) {
        SCOPED_TRACE(plain.toStdString());
        const QString stored = protection->Protect(plain);
        EXPECT_TRUE(IsProtectedText(stored));
        EXPECT_FALSE(stored.contains(plain));
        EXPECT_NE(stored, protection->Protect(plain));   // a fresh nonce each time
        QString back;
        // a second object reads the same key file
        ASSERT_TRUE(CreateDataProtection(file)->Unprotect(stored, back));
        EXPECT_EQ(back, plain);
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The key is stored as 32 bytes with nothing around it; the damaged file further down is
    // recognisable by its 3 bytes.
    EXPECT_EQ(QFileInfo(file).size(), 32);
    // Empty text stays empty and gets no protected form.
    EXPECT_EQ(protection->Protect(QString()), QString());
}

TEST(DataProtection, ForeignDamagedOrPlainTextsDoNotUnprotect)
{
    auto mine = CreateDataProtection(KeyFile(u"mine.key"_s));
    auto other = CreateDataProtection(KeyFile(u"other.key"_s));
    const QString stored = other->Protect(u"secret"_s);
    QString tampered = stored;
    // Puts in a character that is sure to differ from the one there, so the text is really changed
    // whatever was generated.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == u'A' ? u'B' : u'A';
    // In order: a text made under another key, the same text with one character changed, a text
    // that was not protected, one cut to 12 characters, and an empty one.
    const QString cases[] = {stored, tampered, u"secret"_s, stored.left(12), u""_s};
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        // Filled beforehand, so the check below proves that a failed call clears the result
        // instead of leaving the old text in it.
        QString plain = u"left over"_s;
        EXPECT_FALSE(mine->Unprotect(text, plain));
        EXPECT_TRUE(plain.isEmpty());
    }
}

TEST(DataProtection, WideKeyFileModeIsNarrowedAndADamagedOneIsKeptAndReplaced)
{
    const QString file = KeyFile(u"wide.key"_s);
    // Protecting a text makes sure that the key file exists before its mode is widened.
    const QString stored = CreateDataProtection(file)->Protect(u"k"_s);
    ::chmod(QFile::encodeName(file).constData(), 0644);
    QString plain;
    // Success here means that the key itself was kept; only the mode may change, or texts stored
    // earlier would become unreadable.
    EXPECT_TRUE(CreateDataProtection(file)->Unprotect(stored, plain));
    struct stat st {};
    ::stat(QFile::encodeName(file).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QString shortFile = KeyFile(u"short.key"_s);
    ZelTest::WriteFile(shortFile, "abc");
    auto protection = CreateDataProtection(shortFile);
    const QString fresh = protection->Protect(u"k-1 x"_s);
    EXPECT_TRUE(protection->Unprotect(fresh, plain));
    EXPECT_EQ(plain, u"k-1 x"_s);
    // The damaged content is kept beside the new key under an added ".bad", so replacing the key
    // does not destroy what was there.
    EXPECT_EQ(ZelTest::ReadFile(shortFile + u".bad"_s), QByteArray("abc"));
    EXPECT_EQ(QFileInfo(shortFile).size(), 32);
}
