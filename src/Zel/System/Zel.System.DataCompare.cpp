/*
 * Orders stored values: numbers by their value, byte runs through memcmp with its result reduced
 * to a sign.
 */
#include "Zel.System.DataCompare.h"

#include <cstring>

namespace {

// Compares instead of subtracting, because a difference can overflow: the lowest 32-bit integer
// less 1 does not fit.
template <typename T>
int Compare3(T a, T b)
{
    return a > b ? 1 : (a < b ? -1 : 0);
}

int Sign(int v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

} // namespace

int CompareCardinal(std::uint32_t a, std::uint32_t b)
{
    return Compare3(a, b);
}

int CompareInteger(std::int32_t a, std::int32_t b)
{
    return Compare3(a, b);
}

int CompareInt64(std::int64_t a, std::int64_t b)
{
    return Compare3(a, b);
}

int CompareCurrency(std::int64_t a, std::int64_t b)
{
    return Compare3(a, b);
}

int CompareDouble(double a, double b)
{
    if (a == b)
        return 0;
    return a > b ? 1 : -1;
}

int CompareDateTime(TDateTime a, TDateTime b)
{
    return CompareDouble(a, b);
}

int CompareByteValues(std::uint8_t a, std::uint8_t b)
{
    return int(a) - int(b);
}

int CompareBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? 1 : -1);
    const qsizetype common = std::min(a.size(), b.size());
    const int c = Sign(std::memcmp(a.constData(), b.constData(), std::size_t(common)));
    // When the common part is equal the lengths decide: {1, 2} against {1, 2, 3} compares 2 with 3
    // and gives -1.
    return c != 0 ? c : Compare3(a.size(), b.size());
}

int CompareBuffers(const void* a, const void* b, std::size_t count)
{
    // With a count of 0 memcmp is not called, so neither pointer is used.
    return count == 0 ? 0 : Sign(std::memcmp(a, b, count));
}
