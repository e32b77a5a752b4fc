#pragma once
// A NUL character ends a statement for the engine, which would run the rest
// of it cut off without a word: every SQL text the program runs for the user
// is looked at for one first, whole or piece by piece, and refused with the
// line and column where it stands. Plain code, any thread.

#include <QtCore/QString>
#include <QtCore/QStringView>

// PrepareSQL's answer for a text holding a NUL character, which the engine
// is never given; no result code of the engine.
constexpr int kNulCharacterInSQL = -2;

// Looks for a NUL character in a text given whole or piece by piece. Lines
// end at CR LF, LF or CR, as in the editor.
class TNulCharacterScan
{
public:
    // Looks through the next piece; true once a NUL character was found
    // (later pieces are then not looked at).
    bool Feed(QStringView piece);
    bool Found() const { return FFound; }
    int Line() const { return FLine; }          // 1-based, of the first NUL
    int Column() const { return FColumn; }      // 1-based, in characters
    qsizetype Offset() const { return FOffset; }   // 0-based, in the whole text
    // "The SQL text contains a NUL character at line %d, column %d."
    QString Message() const;

private:
    bool FFound = false;
    bool FAfterCR = false;
    int FLine = 1;
    int FColumn = 0;
    qsizetype FLineStart = 0;
    qsizetype FOffset = 0;
    qsizetype FFed = 0;
};

// Raises ESQLiteException with TNulCharacterScan's message when sql holds
// a NUL character.
void CheckNoNulCharacter(QStringView sql);
