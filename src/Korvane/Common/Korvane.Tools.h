#pragma once
// Small product routines shared by the main window, the SQL and scripting
// tabs, the database tools and the data transfer: the database file filter,
// which extensions open with the program, typed literals as values, the BEGIN
// scan of script files, the blank-insensitive search that places error
// markers, and recently-used lists. Any thread unless stated.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class TEncoding;
class TStringList;

// The file type of the program's databases.
inline const QString FileAssociationProgID = QStringLiteral("sqlitedb");

// ".db3", the extension of new database files.
QString DefaultDatabaseExtension();

// "SQLite database files (*.db, *.db3)|*.db;*.db3|All files (*.*)|*.*": the
// associated extensions and the setting DefaultDBExtensions, sorted, each
// once. The dialog layer turns it into its own filter form. Main thread.
QString GetDatabaseFileFilter();

// Clears Strings and fills it with the extensions (".db") that the user's
// file type ProgID maps and opens with ExeName (the desktop entry runs
// ExeName, quoted or not, followed by " %f", and is the type's default).
void GetAssociatedExtensions(QStringList& Strings, const QString& ProgID, const QString& ExeName);

// At least two characters, "0" first and no decimal separator second: such
// a text stays text, so leading zeros survive.
bool HasLeadingZero(const QString& Text);

// NULL (any case) as Null, 'text' as its inside, x'..' as bytes (a bad digit
// raises "Conversion error hex to string"), then 32-bit and 64-bit integers
// and floats in the C form; anything else as text.
QVariant LiteralToVariant(const QString& Text);

// Whether the SQL script file holds a BEGIN statement. Files up to 10 MiB are
// read whole (the byte-order mark decides their encoding); larger ones in
// Encoding, in chunks of 262144 characters. File errors raise.
bool ScriptHasBeginStatement(const QString& FileName, const TEncoding* Encoding);

// Tab, LF, CR or blank: what FindIgnoringBlanks counts as blanks.
bool IsBlankChar(QChar c);
// Finds Pattern in Text from StartPos (1-based) where every run of blanks
// (tab, LF, CR, blank) in the pattern matches any run of blanks in the text,
// including none. MatchStart and MatchEnd are 1-based, inclusive; TextMark is
// the text position of the pattern position PatternMark (0 when not passed).
bool FindIgnoringBlanks(const QString& Text, const QString& Pattern, int StartPos, int PatternMark,
                        int& MatchStart, int& MatchEnd, int& TextMark);

// Moves or inserts Item at the top (the list's own search finds an equal
// entry) and keeps at most 10 entries. An empty Item changes nothing.
void AddRecentItem(const QString& Item, TStringList& Strings);
