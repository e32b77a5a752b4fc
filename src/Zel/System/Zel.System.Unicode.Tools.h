#pragma once
// Text comparisons and case changes that fold only the letters A to Z, and
// trimming of blanks and control characters. Identifier equality, declared
// type lookups and keyword tests use these, never the locale, so that a name
// compares the same way on every machine. Pure functions: any thread.

#include <QtCore/QString>
#include <QtCore/QStringView>

// True when both have the same length and are equal once A to Z are turned
// into a to z; every other character (an accented capital too) must match.
bool UnicodeSameText(QStringView a, QStringView b);

// Ordinal three-way comparison (-1, 0, 1) with a to z folded to A to Z, code
// unit by code unit (so "_" sorts after the letters); with a common prefix the
// shorter is smaller.
int CompareTextAZ(QStringView a, QStringView b);

// a to z turned into A to Z (UpperCaseAZ) or the reverse; nothing else changes.
QString UpperCaseAZ(QStringView text);
QString LowerCaseAZ(QStringView text);
// The same, folding a text that is not needed afterwards in place.
QString LowerCaseAZ(QString&& text);

// Leading and trailing characters up to U+0020 (blanks and control
// characters) removed.
QString TrimBlanks(QStringView text);
