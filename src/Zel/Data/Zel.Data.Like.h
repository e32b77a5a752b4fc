#pragma once
// SQL-style LIKE patterns for the client-side filters of the datasets: a
// configurable any-string character, one-character wildcard and escape
// character, always without regard to letter case (a to z, and every code
// unit above 127 by its single-character upper-case form). Pure functions:
// any thread.

#include <QtCore/QString>

// Only the given lengths count: the texts need not be terminated. Escape 0
// means no escape character; an escape character in the last pattern
// position is an ordinary character. The cost is at most the product of the
// two lengths.
bool LikeMatch(const char16_t* Text, int TextLen, const char16_t* Pattern, int PatternLen,
               char16_t AnyStr, char16_t OneChar, char16_t Escape);

// The pattern as written in a filter text: every pair of adjacent single
// quotes first becomes one single quote; then LikeMatch without escape.
bool MatchesLike(const QString& Text, const QString& Pattern, char16_t AnyStr, char16_t OneChar);
