#pragma once
// The byte forms of stored values: every field value of a record is kept as a
// byte array of a fixed layout, whatever its type. Numbers are little-endian;
// texts carry no terminator and no length. The readers never fail: a wrong
// length gives the zero value, which the record store treats as "no data".
// Pure functions: any thread.

#include "Zel.System.Types.h"
#include "Zel.System.Interfaces.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>

QByteArray ByteToBytes(std::uint8_t value);
std::uint8_t BytesToByte(const QByteArray& bytes);   // exactly 1 byte, else 0

QByteArray IntegerToBytes(std::int32_t value);
// The same layout; kept apart because bookmarks of the memory dataset use it.
QByteArray Int32ToBytes(std::int32_t value);
// 1 to 4 bytes, zero-extended (never sign-extended); empty or longer gives 0.
std::int32_t BytesToInteger(const QByteArray& bytes);

QByteArray Int64ToBytes(std::int64_t value);
// 1 to 8 bytes, zero-extended; empty or longer gives 0.
std::int64_t BytesToInt64(const QByteArray& bytes);

// A currency value as its 64-bit pattern (the amount in ten-thousandths).
QByteArray CurrencyToBytes(std::int64_t value);
std::int64_t BytesToCurrency(const QByteArray& bytes);   // exactly 8 bytes, else 0

QByteArray DoubleToBytes(double value);
double BytesToDouble(const QByteArray& bytes);   // exactly 8 bytes, else 0

QByteArray DateTimeToBytes(TDateTime value);
TDateTime BytesToDateTime(const QByteArray& bytes);   // exactly 8 bytes, else 0

// 16 bytes in memory order: the first group as a 4-byte little-endian number,
// the next two as 2-byte little-endian numbers, then the last 8 as they are.
QByteArray GUIDToBytes(const TGUID& value);
TGUID BytesToGUID(const QByteArray& bytes);   // exactly 16 bytes, else the all-zero GUID

// UTF-16 code units, two bytes each.
QByteArray StringToBytes(const QString& value);
// bytes / 2 characters, plus one made of the last byte alone when the count is odd.
QString BytesToString(const QByteArray& bytes);

// 8-bit text: the bytes as they are, no code-page conversion.
QByteArray AnsiStringToBytes(const QByteArray& value);
QByteArray BytesToAnsiString(const QByteArray& bytes);

// The code units of a zero-terminated UTF-16 buffer, up to the terminator.
QByteArray WideBufferToBytes(const char16_t* buffer);
// A wide text whose length the caller holds in bytes: two bytes per code unit.
QByteArray WideStringToBytes(const QString& value);
