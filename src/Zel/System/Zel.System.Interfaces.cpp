/*
 * Converts GUIDs to and from their braced text form and hashes them for Qt containers.
 * StringToGUID wraps TryStringToGUID and turns its false into an EConvertError.
 */
#include "Zel.System.Interfaces.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QHashFunctions>

using namespace Qt::StringLiterals;

// The first three fields go lowest byte first whatever the machine's byte order, D4 as it stands:
// D1 = 0x01020304 gives 04 03 02 01.
std::array<uint8_t, 16> TGUID::Bytes() const
{
    std::array<uint8_t, 16> b {};
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(D1 >> (8 * i));
    b[4] = static_cast<uint8_t>(D2);
    b[5] = static_cast<uint8_t>(D2 >> 8);
    b[6] = static_cast<uint8_t>(D3);
    b[7] = static_cast<uint8_t>(D3 >> 8);
    for (int i = 0; i < 8; ++i)
        b[8 + i] = D4[i];
    return b;
}

QString GUIDToString(const TGUID& g)
{
    const auto hex = [](uint64_t v, int digits) {
        // Padding keeps leading zeros, so 0x1F with 4 digits becomes "001F".
        return QString::number(v, 16).rightJustified(digits, u'0').toUpper();
    };
    QString s = u"{"_s + hex(g.D1, 8) + u'-' + hex(g.D2, 4) + u'-' + hex(g.D3, 4) + u'-';
    for (int i = 0; i < 2; ++i)
        s += hex(g.D4[i], 2);
    s += u'-';
    for (int i = 2; i < 8; ++i)
        s += hex(g.D4[i], 2);
    s += u'}';
    return s;
}

bool TryStringToGUID(const QString& text, TGUID& guid)
{
    // 32 hex digits, 4 dashes and 2 braces.
    if (text.size() != 38)
        return false;
    char ascii[39] = {};
    for (int i = 0; i < 38; ++i) {
        const char16_t c = text.at(i).unicode();
        // Must precede the narrowing cast, which would turn U+0141 into "A".
        if (c > 127)
            return false;
        ascii[i] = static_cast<char>(c);
    }
    try {
        // guid is assigned only once FromText has returned, so malformed text leaves it unchanged.
        guid = TGUID::FromText(ascii);   // at run time a malformed text throws a plain literal
    } catch (const char*) {
        return false;
    }
    return true;
}

TGUID StringToGUID(const QString& text)
{
    TGUID g;
    if (!TryStringToGUID(text, g))
        throw EConvertError(LoadResString(u"'%s' is not a valid GUID value"_s, {text}));
    return g;
}

size_t qHash(const TGUID& guid, size_t seed) noexcept
{
    const auto b = guid.Bytes();
    return qHashBits(b.data(), b.size(), seed);
}
