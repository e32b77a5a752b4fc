#pragma once
// The built-in colour schemes of the editors: a light and a dark one for
// SQL, JSON, Pascal and Lua, in that order. They are what the settings fill
// an empty scheme list with and what they add back when missing; the unit
// installs both routines as the settings' default-scheme hook. Main thread.

class TZelSyntaxHighlighterList;

// Empties the list, then appends the eight schemes.
void ResetDefaultSchemes(TZelSyntaxHighlighterList* List);
// Appends each scheme for which the list has none of the same language
// (letter case ignored) and darkness; stored schemes are never changed.
void AddMissingDefaultSchemes(TZelSyntaxHighlighterList* List);
