#pragma once
// What the connection needs to know about one statement before and after it
// runs: its kind, the savepoint it names, the schema and key of an ATTACH or
// DETACH, the parts of a PRAGMA. A word-level scan of the statement's start
// (comments skipped, quotes respected), cheap enough to run for every
// statement of a large script.
// Stand-in: these answers belong to the grammar parser facade, which will
// replace this unit once its statement queries exist. Re-entrant, any thread.

#include "Zel.SQLite3.SQLClasses.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringView>

// The kind of the first statement; a WITH clause counts as the statement it
// introduces; scUnknown for an empty text or an unknown first word.
TSQLCommand MainSQLCommand(QStringView sql);
bool IsSelectSQL(QStringView sql);
// The unquoted name of a first statement that is SAVEPOINT, RELEASE or
// ROLLBACK TO; empty otherwise (a plain ROLLBACK too).
QString GetSavepointName(QStringView sql);
// The unquoted schema name of a first statement that is ATTACH or DETACH.
QString GetDatabaseName(QStringView sql);
// The bytes of the KEY value of a first statement that is ATTACH; empty when none.
QByteArray GetEncryptionKey(QStringView sql);

struct TPragmaInfo
{
    bool IsPragma = false;
    QString DatabaseName;   // unquoted; empty when not qualified
    QString PragmaName;     // unquoted
    QString Value;          // as written after "=" or inside the parentheses, trimmed
    bool UseParen = false;
};
TPragmaInfo GetPragmaInfo(QStringView sql);

// The words (bare or quoted, as written) of the statement, up to max of them;
// punctuation gives one-character entries.
QStringList LeadingTokens(QStringView sql, int max);
