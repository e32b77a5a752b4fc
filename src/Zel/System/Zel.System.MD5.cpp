/*
 * Computes a file's MD5 by streaming it through OpenSSL's digest in fixed-size blocks, so memory
 * use does not grow with the file, and returns the result as hexadecimal text.
 */
#include "Zel.System.MD5.h"

#include "Zel.System.FileTools.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>

#include <memory>

#include <openssl/evp.h>

using namespace Qt::StringLiterals;

namespace {

struct TDigestDeleter
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

QString FileMD5(const QString& FileName)
{
    QFile file(FileName);
    OpenForReading(file);
    // libcrypto's MD5 is the assembler one; a digest of an installer of a few
    // hundred megabytes should cost no more than reading it.
    std::unique_ptr<EVP_MD_CTX, TDigestDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        throw Exception(u"MD5 digest not available"_s);
    QByteArray block(MD5BlockSize, Qt::Uninitialized);
    for (;;) {
        // With full reads, 150,000 bytes come as 65,536, 65,536 and 18,928, then 0 ends the loop;
        // an empty file ends it at the first read.
        const qint64 got = file.read(block.data(), MD5BlockSize);
        if (got < 0)
            throw EFileError(u"Cannot read file \"%1\". %2"_s.arg(FileName, file.errorString()));
        if (got == 0)
            break;
        // Only the bytes just read count; after a short read the rest of the block holds older
        // data.
        EVP_DigestUpdate(ctx.get(), block.constData(), size_t(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex().toUpper());
}
