#pragma once
// What kind of file a name stands for, by its extension (from the last dot
// of the file name, dot included; A to Z compared without letter case):
// the file drop and the Scripting tab decide by these. Main thread.

#include <QtCore/QString>

bool IsSQLFile(const QString& FileName);
bool IsPascalScriptFile(const QString& FileName);
bool IsLuaFile(const QString& FileName);
bool IsCSVFile(const QString& FileName);
bool IsTSVFile(const QString& FileName);
// ".db3", ".db", ".sqlite", an extension the user's desktop opens with this
// program as its database file type, or a file that starts like an SQLite 3
// database whatever its name.
bool IsDatabaseFile(const QString& FileName);
