#pragma once
// Interface identities and the common interface base. An interface is an
// abstract class deriving virtually from IInterface and carrying its GUID as
// a compile-time constant (ZEL_INTERFACE_ID); which classes implement it is
// recorded in the class registry (Zel.System.Classes), so a class can be
// asked for an interface by GUID without making an object.
// Thread-safe: everything here is immutable.

#include <QtCore/QMetaType>
#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>

// A GUID in its standard layout: a 32-bit, two 16-bit and eight 8-bit fields.
struct TGUID
{
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    std::array<uint8_t, 8> D4 {};

    // Reads the registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    // (either letter case). In a constant expression a malformed text is a
    // compile error; at run time use StringToGUID, which raises.
    static constexpr TGUID FromText(const char* text);

    // The 16 bytes in memory order: D1, D2 and D3 little-endian, then D4.
    std::array<uint8_t, 16> Bytes() const;

    bool IsEmpty() const { return *this == TGUID(); }

    friend constexpr bool operator==(const TGUID& a, const TGUID& b)
    {
        return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && a.D4 == b.D4;
    }
    // Byte-wise order of Bytes(), so that sorting matches a comparison of
    // the stored bytes.
    friend bool operator<(const TGUID& a, const TGUID& b) { return a.Bytes() < b.Bytes(); }
};
Q_DECLARE_METATYPE(TGUID)

// "{6DF9189A-F474-4132-B69C-AABDA03A3DBF}": braces, upper-case digits.
QString GUIDToString(const TGUID& guid);
// The registry text form with braces (either letter case); anything else
// raises EConvertError "'<text>' is not a valid GUID value".
TGUID StringToGUID(const QString& text);
// The same check without raising.
bool TryStringToGUID(const QString& text, TGUID& guid);

size_t qHash(const TGUID& guid, size_t seed = 0) noexcept;

template<>
struct std::hash<TGUID>
{
    size_t operator()(const TGUID& g) const noexcept { return qHash(g); }
};

// The base of every interface. Interfaces never own the object behind them:
// the destructor is protected, so no one deletes an object through an
// interface pointer; reference-counted services are held as
// std::shared_ptr<IInterface> made from the concrete class.
class IInterface
{
public:
    IInterface() = default;
    IInterface(const IInterface&) = default;
    IInterface& operator=(const IInterface&) = default;

protected:
    virtual ~IInterface() = default;
};

// Inside an interface: `ZEL_INTERFACE_ID("{0ACCB905-CF8D-4E86-B0E5-552BC7D4DE4F}")`.
#define ZEL_INTERFACE_ID(text) static constexpr TGUID IID = TGUID::FromText(text);

// --- implementation of the constant-expression parser ----------------------

namespace ZelGuidDetail {

constexpr int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Throwing in a constant expression makes a malformed literal a compile error.
constexpr uint64_t Hex(const char* text, int from, int count)
{
    uint64_t v = 0;
    for (int i = from; i < from + count; ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0)
            throw "malformed GUID text";
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return v;
}

constexpr bool WellFormed(const char* text)
{
    for (int i = 0; i < 38; ++i)
        if (text[i] == '\0')
            return false;
    return text[0] == '{' && text[9] == '-' && text[14] == '-' && text[19] == '-' && text[24] == '-'
        && text[37] == '}' && text[38] == '\0';
}

} // namespace ZelGuidDetail

constexpr TGUID TGUID::FromText(const char* text)
{
    if (!ZelGuidDetail::WellFormed(text))
        throw "malformed GUID text";
    TGUID g;
    g.D1 = static_cast<uint32_t>(ZelGuidDetail::Hex(text, 1, 8));
    g.D2 = static_cast<uint16_t>(ZelGuidDetail::Hex(text, 10, 4));
    g.D3 = static_cast<uint16_t>(ZelGuidDetail::Hex(text, 15, 4));
    g.D4[0] = static_cast<uint8_t>(ZelGuidDetail::Hex(text, 20, 2));
    g.D4[1] = static_cast<uint8_t>(ZelGuidDetail::Hex(text, 22, 2));
    for (int i = 0; i < 6; ++i)
        g.D4[2 + i] = static_cast<uint8_t>(ZelGuidDetail::Hex(text, 25 + 2 * i, 2));
    return g;
}
