#pragma once
// Plain value types shared by the system units and the data layer above them.
// Living here keeps the byte forms and compares of the system layer free of
// any data-layer include.

// A date-time: days since 30 December 1899 00:00, the fraction being the time
// of day. Before that day the whole part counts back and the fraction is still
// the time of day (-1.25 is 29 December 1899 06:00).
using TDateTime = double;

// a * b / c rounded to the nearest integer, halves away from zero: the
// multiply-divide that font heights and pixel scaling use; -1 for c = 0.
inline int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const long long n = static_cast<long long>(a) * b;
    const long long q = (2 * (n < 0 ? -n : n) + (c < 0 ? -c : c)) / (2 * static_cast<long long>(c < 0 ? -c : c));
    return static_cast<int>((n < 0) != (c < 0) ? -q : q);
}
