#pragma once
// Small parse routines for callers that keep a statement or need a whole
// script re-written in the configured format. Each call works on a parser of
// its own (never the statement cache), so any thread may call them.

#include <QtCore/QString>

#include <memory>

class TSQLStmt;

// The one statement of the text, owned by the caller. Nothing when the text
// does not parse or holds no or several statements; ErrorText then holds the
// whole error listing (empty when the text parsed).
std::unique_ptr<TSQLStmt> ParseOneStatement(const QString& SQL, QString& ErrorText);
std::unique_ptr<TSQLStmt> TryParseStatement(const QString& SQL);
// Raises Exception "Parsing unsuccessful: " followed by the error listing.
std::unique_ptr<TSQLStmt> ParseStatement(const QString& SQL);

// S followed by ";" unless its last character is one already.
QString EnsureTrailingSemicolon(const QString& S);

// Every statement as the statement model writes it, each followed by ";" and
// two line breaks. Raises Exception with the error listing when the script
// does not parse.
QString FormatSQLScript(const QString& SQL);
