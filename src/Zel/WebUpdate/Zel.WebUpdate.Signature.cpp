/*
 * Checks a file's bytes against a detached Ed25519 signature with OpenSSL. The key is the build's,
 * decoded from base64 at each call, unless an override is set; both are read under one mutex.
 * Verification normalises the signature to raw bytes, maps the file and answers true only for a
 * confirmed match.
 */
#include "Zel.WebUpdate.Signature.h"

#include "Zel.System.FileTools.h"

#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <memory>
#include <optional>

#include <openssl/evp.h>

using namespace Qt::StringLiterals;

#ifndef ZEL_UPDATE_PUBLIC_KEY
#define ZEL_UPDATE_PUBLIC_KEY ""
#endif

namespace {

constexpr qsizetype KeySize = 32;
constexpr qsizetype SignatureSize = 64;

QMutex& keyLock()
{
    static QMutex lock;
    return lock;
}

std::optional<QByteArray>& keyOverride()
{
    static std::optional<QByteArray> key;
    return key;
}

QByteArray BuildKey()
{
    const QByteArray key = QByteArray::fromBase64(QByteArray(ZEL_UPDATE_PUBLIC_KEY).trimmed());
    return key.size() == KeySize ? key : QByteArray();
}

QByteArray RawSignature(const QByteArray& signature)
{
    // The two forms cannot be confused: 64 characters of base64 decode to at most 48 bytes, while
    // a 64-byte signature takes 86 characters, or 88 with padding.
    if (signature.size() == SignatureSize)
        return signature;
    const auto decoded = QByteArray::fromBase64Encoding(signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == SignatureSize ? decoded.decoded : QByteArray();
}

struct TPKeyDeleter
{
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct TMDCtxDeleter
{
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

} // namespace

QByteArray UpdatePublicKey()
{
    QMutexLocker lock(&keyLock());
    if (keyOverride())
        return *keyOverride();
    return BuildKey();
}

void SetUpdatePublicKey(const QByteArray& Key)
{
    QMutexLocker lock(&keyLock());
    // A key of the wrong length is stored as given; VerifyFileSignature then refuses every file
    // because of its size check.
    if (Key.isEmpty())
        keyOverride().reset();
    else
        keyOverride() = Key;
}

bool VerifyFileSignature(const QString& FileName, const QByteArray& Signature)
{
    const QByteArray key = UpdatePublicKey();
    const QByteArray signature = RawSignature(Signature);
    QFile file(FileName);
    // Opened before the key is looked at, so an unreadable file raises even when the result would
    // be false anyway.
    OpenForReading(file);
    if (key.size() != KeySize || signature.isEmpty())
        return false;
    // Ed25519 signs the whole message at once: the file is mapped, not copied.
    const qint64 size = file.size();
    const uchar* data = size > 0 ? file.map(0, size) : nullptr;
    QByteArray copy;
    if (size > 0 && !data) {
        copy = file.readAll();
        if (copy.size() != size)
            throw EFileError(u"Cannot read file \"%1\". %2"_s.arg(FileName, file.errorString()));
        data = reinterpret_cast<const uchar*>(copy.constData());
    }
    std::unique_ptr<EVP_PKEY, TPKeyDeleter> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size())));
    std::unique_ptr<EVP_MD_CTX, TMDCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    static const unsigned char empty = 0;
    // OpenSSL returns 0 for a mismatch and may return a negative value for other errors, so only 1
    // counts as success.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), data ? data : &empty, size_t(size)) == 1;
}
