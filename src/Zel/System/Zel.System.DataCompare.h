#pragma once
// Three-way comparisons of stored values, used when the record store sorts,
// locates and compares bookmarks. Results are below 0, 0 or above 0 (-1, 0, 1
// unless said otherwise). Pure functions: any thread.

#include "Zel.System.Types.h"

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>

int CompareCardinal(std::uint32_t a, std::uint32_t b);
int CompareInteger(std::int32_t a, std::int32_t b);
int CompareInt64(std::int64_t a, std::int64_t b);
// Two currency values by their 64-bit patterns.
int CompareCurrency(std::int64_t a, std::int64_t b);
// 1 when a > b, 0 when equal, else -1: a NaN on either side compares as -1.
int CompareDouble(double a, double b);
int CompareDateTime(TDateTime a, TDateTime b);
// The difference a - b, not clamped (booleans are 0 or 1).
int CompareByteValues(std::uint8_t a, std::uint8_t b);
// Unsigned bytes, the first difference deciding, the shorter of a common
// prefix first; an empty array sorts after every other.
int CompareBytes(const QByteArray& a, const QByteArray& b);
// The first count bytes, unsigned; 0 for a count of 0.
int CompareBuffers(const void* a, const void* b, std::size_t count);
