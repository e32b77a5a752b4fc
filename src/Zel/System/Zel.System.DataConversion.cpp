/*
 * Converts values to and from their stored byte forms. Integers are taken apart and rebuilt by
 * shifting, doubles and date-times are copied as they lie in memory, and texts are split into
 * UTF-16 code units. Each reader checks the length or works from it, so input of an unexpected
 * size never leads to a read past its end.
 */
#include "Zel.System.DataConversion.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

template <typename T>
QByteArray LittleEndianBytes(T value)
{
    QByteArray result(qsizetype(sizeof(T)), Qt::Uninitialized);
    // Shifting is done on the unsigned type, so a negative value keeps its bit pattern: -2 as 32
    // bits gives FE FF FF FF.
    auto u = std::bit_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        result[qsizetype(i)] = char(u & 0xFF);
        u >>= 8;
    }
    return result;
}

// Zero-extends up to sizeof(T) bytes; an empty or longer array gives 0.
template <typename T>
T FromLittleEndian(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > qsizetype(sizeof(T)))
        return 0;
    std::make_unsigned_t<T> u = 0;
    // Goes from the last byte, the most significant, down to the first: {34, 12} in hex gives 12,
    // then 1234. A lone FF gives 255, not -1, because the missing high bytes stay 0.
    for (qsizetype i = bytes.size() - 1; i >= 0; --i)
        u = std::make_unsigned_t<T>((u << 8) | std::uint8_t(bytes[i]));
    return std::bit_cast<T>(u);
}

template <typename T>
QByteArray RawBytes(const T& value)
{
    // The bytes are copied in the machine's own order, so a big-endian build has to stop here
    // rather than store another layout.
    static_assert(std::endian::native == std::endian::little, "byte forms are little-endian");
    return QByteArray(reinterpret_cast<const char*>(&value), qsizetype(sizeof(T)));
}

template <typename T>
T FromRawBytes(const QByteArray& bytes)
{
    T value{};
    // memcpy is used because the array's data need not be aligned for T; any other length leaves
    // the zero value.
    if (bytes.size() == qsizetype(sizeof(T)))
        std::memcpy(&value, bytes.constData(), sizeof(T));
    return value;
}

} // namespace

QByteArray ByteToBytes(std::uint8_t value)
{
    return QByteArray(1, char(value));
}

std::uint8_t BytesToByte(const QByteArray& bytes)
{
    return bytes.size() == 1 ? std::uint8_t(bytes[0]) : 0;
}

QByteArray IntegerToBytes(std::int32_t value)
{
    return LittleEndianBytes(value);
}

QByteArray Int32ToBytes(std::int32_t value)
{
    return LittleEndianBytes(value);
}

std::int32_t BytesToInteger(const QByteArray& bytes)
{
    return FromLittleEndian<std::int32_t>(bytes);
}

QByteArray Int64ToBytes(std::int64_t value)
{
    return LittleEndianBytes(value);
}

std::int64_t BytesToInt64(const QByteArray& bytes)
{
    return FromLittleEndian<std::int64_t>(bytes);
}

QByteArray CurrencyToBytes(std::int64_t value)
{
    return LittleEndianBytes(value);
}

std::int64_t BytesToCurrency(const QByteArray& bytes)
{
    // Stricter than BytesToInt64: a 4-byte array is read as a number there but gives 0 here.
    return bytes.size() == 8 ? FromLittleEndian<std::int64_t>(bytes) : 0;
}

QByteArray DoubleToBytes(double value)
{
    return RawBytes(value);
}

double BytesToDouble(const QByteArray& bytes)
{
    return FromRawBytes<double>(bytes);
}

QByteArray DateTimeToBytes(TDateTime value)
{
    return RawBytes(value);
}

TDateTime BytesToDateTime(const QByteArray& bytes)
{
    return FromRawBytes<TDateTime>(bytes);
}

QByteArray GUIDToBytes(const TGUID& value)
{
    const std::array<std::uint8_t, 16> bytes = value.Bytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), 16);
}

TGUID BytesToGUID(const QByteArray& bytes)
{
    TGUID guid;
    if (bytes.size() != 16)
        return guid;
    guid.D1 = std::uint32_t(FromLittleEndian<std::int32_t>(bytes.left(4)));
    // The two bytes are zero-extended to 32 bits, so the cast back to 16 bits loses nothing.
    guid.D2 = std::uint16_t(FromLittleEndian<std::int32_t>(bytes.mid(4, 2)));
    guid.D3 = std::uint16_t(FromLittleEndian<std::int32_t>(bytes.mid(6, 2)));
    std::memcpy(guid.D4.data(), bytes.constData() + 8, 8);
    return guid;
}

QByteArray StringToBytes(const QString& value)
{
    // A character outside the basic plane is two code units and so takes four bytes; surrogates
    // are not checked or joined.
    QByteArray result(value.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        result[2 * i] = char(c & 0xFF);
        result[2 * i + 1] = char(c >> 8);
    }
    return result;
}

QString BytesToString(const QByteArray& bytes)
{
    // Rounds up so that an odd last byte gets its own character: 5 bytes give 3, the last with a
    // high byte of 0.
    const qsizetype count = (bytes.size() + 1) / 2;
    QString result(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) {
        const std::uint8_t low = std::uint8_t(bytes[2 * i]);
        const std::uint8_t high = 2 * i + 1 < bytes.size() ? std::uint8_t(bytes[2 * i + 1]) : 0;
        result[i] = QChar(char16_t(low | high << 8));
    }
    return result;
}

QByteArray AnsiStringToBytes(const QByteArray& value)
{
    return value;
}

QByteArray BytesToAnsiString(const QByteArray& bytes)
{
    return bytes;
}

QByteArray WideBufferToBytes(const char16_t* buffer)
{
    // A null buffer gives an empty array, the same as a buffer that starts with its terminator.
    if (!buffer)
        return {};
    qsizetype count = 0;
    while (buffer[count] != 0)
        ++count;
    // Copied unit by unit: a decoder would drop a leading byte-order mark.
    return StringToBytes(QString(reinterpret_cast<const QChar*>(buffer), count));
}

QByteArray WideStringToBytes(const QString& value)
{
    return StringToBytes(value);
}
