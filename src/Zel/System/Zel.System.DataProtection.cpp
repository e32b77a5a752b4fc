/*
 * Encrypts short texts under a per-user key file and decrypts them again. Protect and Unprotect
 * both get the key through Key(), which loads the file on first use, makes a new one when there is
 * no usable file, and keeps the bytes in memory from then on. Protect packs nonce, cipher text and
 * tag into one buffer; Unprotect cuts that buffer up at the same offsets, so the sizes, the prefix
 * and Context must stay as they are for stored texts to remain readable. File and random number
 * failures raise, while a text that cannot be decrypted is answered with false.
 */
#include "Zel.System.DataProtection.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int KeySize = 32;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
const QString Prefix = u"\u0001KPK1:"_s;
// Binds the cipher text to its use, so a text protected for another purpose
// under the same key does not unprotect here.
const QByteArray Context = QByteArrayLiteral("Korvane stored key v1");

[[noreturn]] void RaiseKeyFile(const QString& what, const QString& file)
{
    throw Exception(LoadResString(what) + u" \""_s + file + u"\": "_s + QString::fromLocal8Bit(std::strerror(errno)));
}

QByteArray ReadKey(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A missing file is the one open failure answered with an empty key, which makes Key()
        // create one. Other failures, a symbolic link at this path included, raise, so a key that
        // exists but cannot be opened is not replaced.
        if (errno == ENOENT)
            return {};
        RaiseKeyFile(u"Cannot read key file"_s, file);
    }
    // Only the owner may read the key: a wider mode is narrowed.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0)
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    // One byte more than a key, so a file that is too long shows: it reads as 33 bytes instead of
    // 32. An empty file (0) and a failed read (-1) take the same path.
    QByteArray key(KeySize + 1, '\0');
    const ssize_t n = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (n != KeySize) {
        // The keys protected under it are lost either way; a fresh key lets
        // the settings be saved again, and the damaged file is kept.
        const QString bad = file + u".bad"_s;
        // QFile::rename does not overwrite, so an older ".bad" file has to go first.
        QFile::remove(bad);
        QFile::rename(file, bad);
        TLogging::Log(u"The key file was damaged and is kept as "_s + bad + u"; a new key is made"_s);
        return {};
    }
    key.resize(KeySize);
    return key;
}

QByteArray MakeKey(const QString& file)
{
    QByteArray key(KeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), KeySize) != 1)
        throw Exception(LoadResString(u"No random key could be made"_s));
    // The result is not checked; without the folder the open below fails and raises.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Written under a temporary name made 0600 from the start, then renamed,
    // so no other user ever sees the key and a crash leaves no half key.
    const QByteArray temp = QFile::encodeName(file + u".tmp"_s);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
        RaiseKeyFile(u"Cannot create key file"_s, file);
    // The bytes are flushed before the rename, so the final name cannot come to stand for a file
    // whose content never reached the disk.
    const bool written = ::write(fd, key.constData(), KeySize) == KeySize && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temp.constData(), QFile::encodeName(file).constData()) != 0) {
        ::unlink(temp.constData());
        RaiseKeyFile(u"Cannot create key file"_s, file);
    }
    return key;
}

// Frees the cipher context on every way out, exceptions included. Ctx can be null, so both users
// test it first in their chain of calls.
struct TCipherContext
{
    EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
    ~TCipherContext() { EVP_CIPHER_CTX_free(Ctx); }
};

class TAesGcmDataProtection : public IDataProtection
{
public:
    explicit TAesGcmDataProtection(const QString& keyFile) : FKeyFile(keyFile) {}

    QString Protect(const QString& Plain) override
    {
        // The empty answer carries no prefix, so Unprotect returns false for it: callers must
        // treat empty text themselves.
        if (Plain.isEmpty())
            return {};
        const QByteArray& key = Key();
        const QByteArray plain = Plain.toUtf8();
        // GCM cipher text is as long as the plain text. "abc" gives 12 + 3 + 16 = 31 bytes, which
        // become 44 Base64 characters after the prefix.
        QByteArray out(NonceSize + plain.size() + TagSize, '\0');
        auto* nonce = reinterpret_cast<unsigned char*>(out.data());
        // Each call needs a fresh nonce, as GCM loses its protection when one repeats under the
        // same key. The same plain text therefore gives a different result each time, and
        // protected texts cannot be compared for equality.
        if (RAND_bytes(nonce, NonceSize) != 1)
            throw Exception(LoadResString(u"No random nonce could be made"_s));
        TCipherContext c;
        int len = 0;
        auto* body = nonce + NonceSize;
        // The chain stops at the first failure, and its order matters. The update with a null
        // output feeds in Context as authenticated data, which must come before the text; the tag
        // can be fetched only after the final call.
        const bool ok = c.Ctx
            && EVP_EncryptInit_ex(c.Ctx, EVP_aes_256_gcm(), nullptr,
                                  reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1
            && EVP_EncryptUpdate(c.Ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(Context.constData()),
                                 int(Context.size())) == 1
            && EVP_EncryptUpdate(c.Ctx, body, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                                 int(plain.size())) == 1
            && EVP_EncryptFinal_ex(c.Ctx, body + len, &len) == 1
            && EVP_CIPHER_CTX_ctrl(c.Ctx, EVP_CTRL_GCM_GET_TAG, TagSize, body + plain.size()) == 1;
        if (!ok)
            throw Exception(LoadResString(u"A key could not be protected"_s));
        return Prefix + QString::fromLatin1(out.toBase64());
    }

    bool Unprotect(const QString& Protected, QString& Plain) override
    {
        // Cleared first, so each false answer leaves Plain empty. The two arguments must be
        // different strings, or this would wipe the input.
        Plain.clear();
        if (!IsProtectedText(Protected))
            return false;
        const auto decoded = QByteArray::fromBase64Encoding(Protected.mid(Prefix.size()).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        // At least 12 + 16 = 28 bytes are needed, which keeps bodySize from going negative;
        // exactly 28 gives an empty body.
        if (!decoded || decoded.decoded.size() < NonceSize + TagSize)
            return false;
        const QByteArray& data = decoded.decoded;
        // This can raise for an unreadable key file, and it makes a new key when none exists; the
        // text then fails the tag check and the answer is false.
        const QByteArray& key = Key();
        const int bodySize = int(data.size()) - NonceSize - TagSize;
        const auto* nonce = reinterpret_cast<const unsigned char*>(data.constData());
        const auto* body = nonce + NonceSize;
        QByteArray tag = data.right(TagSize);
        QByteArray plain(bodySize, '\0');
        TCipherContext c;
        int len = 0;
        // The tag must be set before the final call, which compares it. Until that succeeds the
        // decrypted bytes are unverified, so they reach Plain only after the check below.
        const bool ok = c.Ctx
            && EVP_DecryptInit_ex(c.Ctx, EVP_aes_256_gcm(), nullptr,
                                  reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1
            && EVP_DecryptUpdate(c.Ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(Context.constData()),
                                 int(Context.size())) == 1
            && EVP_DecryptUpdate(c.Ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, body, bodySize) == 1
            && EVP_CIPHER_CTX_ctrl(c.Ctx, EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1
            && EVP_DecryptFinal_ex(c.Ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
        if (!ok)
            return false;
        Plain = QString::fromUtf8(plain);
        return true;
    }

private:
    // An empty FKey means not loaded yet. Once it is filled the file is not looked at again, so a
    // key file replaced later has no effect on this object.
    const QByteArray& Key()
    {
        if (FKey.isEmpty()) {
            FKey = ReadKey(FKeyFile);
            if (FKey.isEmpty())
                FKey = MakeKey(FKeyFile);
        }
        return FKey;
    }

    QString FKeyFile;
    QByteArray FKey;
};

} // namespace

// Tests the prefix alone; a damaged text still answers true here and fails in Unprotect.
bool IsProtectedText(const QString& Text)
{
    return Text.startsWith(Prefix);
}

// Touches no file: the key is read or made by the first call that needs it, and key file errors
// are raised there.
std::shared_ptr<IDataProtection> CreateDataProtection(const QString& KeyFile)
{
    return std::make_shared<TAesGcmDataProtection>(KeyFile);
}
