#pragma once
// Text encodings by the numbers the product has always used for them (code
// pages: 65001 UTF-8, 1200/1201 UTF-16 little/big-endian, 12000/12001
// UTF-32, 1252 windows-1252, ...). An encoding knows its byte-order mark,
// decodes strictly (TryGetString fails on bytes it cannot take, also on a
// character cut at the end) or leniently (GetString puts U+FFFD in their
// place), and encodes. Code page 0 is the system's own encoding, which on
// Linux is UTF-8 without a mark. Decoders come from Qt (ICU for the legacy
// code pages). Immutable once made: any thread may use one.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

class TEncoding
{
public:
    // UTF-8 with its byte-order mark.
    static std::unique_ptr<TEncoding> UTF8();
    // UTF-16 little-endian / big-endian, with their marks.
    static std::unique_ptr<TEncoding> Unicode();
    static std::unique_ptr<TEncoding> BigEndianUnicode();
    // The system's encoding: UTF-8 without a mark.
    static std::unique_ptr<TEncoding> Default();
    // nullptr for a code page that is unknown here or that the platform
    // cannot decode (such as -1).
    static std::unique_ptr<TEncoding> GetEncoding(int codePage);
    // The encoding of a charset name (letter case ignored), or nullptr.
    static std::unique_ptr<TEncoding> GetEncoding(const QByteArray& charsetName);
    // The code page of a charset name, -1 when it has none here.
    static int CodePageOf(const QByteArray& charsetName);

    std::unique_ptr<TEncoding> Clone() const { return std::make_unique<TEncoding>(*this); }

    int CodePage() const { return FCodePage; }
    // The decoder's name, e.g. "UTF-16LE" or "windows-1252".
    const QByteArray& Name() const { return FName; }
    // The byte-order mark; empty for encodings without one.
    const QByteArray& GetPreamble() const { return FPreamble; }
    // Bytes of one code unit: 1 for the 8-bit encodings and UTF-8, 2 for
    // UTF-16, 4 for UTF-32 (where every character takes four bytes).
    int CodeUnitBytes() const { return FCodeUnitBytes; }

    // False when the bytes hold anything the encoding cannot decode; text is
    // then left empty. A mark at the start is decoded as the character U+FEFF.
    bool TryGetString(QByteArrayView bytes, QString& text) const;
    QString GetString(QByteArrayView bytes) const;
    // Decodes as GetString and appends to text, so that a text read block by
    // block needs no block's string of its own.
    void AppendString(QByteArrayView bytes, QString& text) const;
    // The length of the longest start of bytes that ends between two
    // characters: decoding that start and then the rest gives the same text
    // as decoding all at once. -1 for the multi-byte sets, whose character
    // boundaries cannot be told from the bytes alone.
    qsizetype CompleteLength(QByteArrayView bytes) const;
    // The length of the longest start of bytes that decodes without an
    // error, so that a strict reader can tell at which byte the text stops
    // being text; the whole size when everything decodes. A character cut
    // at the end counts as not decodable.
    qsizetype ValidLength(QByteArrayView bytes) const;
    // Whether every character of text has a form in this encoding (GetBytes
    // puts a substitute such as '?' in place of one that has none).
    bool CanEncode(QStringView text) const;
    QByteArray GetBytes(QStringView text) const;
    qsizetype GetByteCount(QStringView text) const { return GetBytes(text).size(); }

    TEncoding(int codePage, QByteArray name, QByteArray preamble, int codeUnitBytes);

private:
    bool IsUnicode() const;

    int FCodePage;
    QByteArray FName;
    QByteArray FPreamble;
    int FCodeUnitBytes;
};
