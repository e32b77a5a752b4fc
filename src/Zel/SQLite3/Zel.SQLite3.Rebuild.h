#pragma once
// What the repair and the recover engines share while they rebuild a damaged
// database into a new file: the free names beside a database, renames that
// never replace, a private copy of a source whose hot journal a read-only
// connection cannot roll back, and running SQL text taken from the damaged
// file as exactly one statement on the new database, with ATTACH, DETACH
// and pragmas the engines do not expect refused. Main thread; plain functions.

#include "Zel.SQLite3.Driver.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <memory>

// The name itself when neither it nor its "-wal" or "-journal" exists, else
// the name followed by "_1", "_2" and so on: a journal left beside a free
// name would be replayed into the file made there.
QString FirstFreeDatabaseName(const QString& FileName);

// A "-wal" or "-journal" file lies beside the database.
bool HasJournalBeside(const QString& FileName);

// Deletes the "-wal", "-shm" and "-journal" files of a database; false when
// one of them is still there afterwards.
bool DeleteDatabaseCompanions(const QString& FileName);

// Moves a file without ever replacing one (renameat2 with RENAME_NOREPLACE);
// false with the system's reason when it did not move.
bool RenameNoReplace(const QString& From, const QString& To, QString* Reason = nullptr);

// A copy of a database file with its "-journal" and "-wal" in a private
// folder that lives as long as the object: opening the copy read-write lets
// the engine roll a hot journal back without writing the user's file.
class TPrivateDatabaseCopy
{
public:
    // Raises "Could not copy %s" when a file cannot be copied.
    explicit TPrivateDatabaseCopy(const QString& FileName);
    const QString& FileName() const { return FFileName; }

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString FFileName;
};

// Whether the "-journal" beside a file holds anything: only then can a
// read-only open fail because a rollback is needed.
bool HasNonEmptyJournal(const QString& FileName);

// The result code of a read-only connection that meets a hot journal.
constexpr int kSQLiteReadOnlyRollback = 8 | (3 << 8);

// Prepares Text on Db as one statement and steps it to its end. Raises the
// ordinary exception when the text holds more than one statement, when it
// is an ATTACH or DETACH, when it is a pragma whose name is not in
// AllowedPragmas (lower case), or with the engine's message when it fails.
// Pragmas go through RunPragma when it is given (the connection's own
// Execute), everything else straight through the engine.
void ExecuteOneStatement(const TSQLite3Driver& Driver, sqlite3* Db, const QString& Text,
    const QStringList& AllowedPragmas, const std::function<void(const QString&)>& RunPragma = {});

// The text with every carriage return and line feed replaced by a blank.
QString SingleLineText(const QString& Text);

// Every row of a query on a raw handle as texts (NULL as an empty text);
// raises the engine's message when it cannot be prepared or stepped.
QList<QStringList> QueryRows(const TSQLite3Driver& Driver, sqlite3* Db, const QString& SQL);
// The first column of every row.
QStringList QueryFirstColumn(const TSQLite3Driver& Driver, sqlite3* Db, const QString& SQL);

// The first of "rowid", "_rowid_" and "oid" that is not a column of the
// table; empty for a table without row ids (or one that cannot be read).
QString RowIDFieldName(const TSQLite3Driver& Driver, sqlite3* Db, const QString& Table);

// The damaged file's handle, opened read-only by the engine itself with the
// key, without the connection's schema check and defensive mode; with
// WritableSchema, writable_schema is on, so that a file whose schema or size
// no longer adds up can still be read (and an unreadable schema reads as
// empty). When the file has a hot journal that a read-only handle
// cannot roll back, a private copy is opened read-write instead. Raises
// the engine's message when the file cannot be opened.
class TRebuildSource
{
public:
    TRebuildSource(const TSQLite3Driver& Driver, const QString& FileName, const QByteArray& Key, bool WritableSchema);
    sqlite3* Handle() const { return FDb.get(); }
    // Whether a private copy is read.
    bool ReadsPrivateCopy() const { return FCopy != nullptr; }

private:
    void Open(const QString& FileName, const QByteArray& Key, bool ReadOnly, bool WritableSchema);

    const TSQLite3Driver& FDriver;
    std::unique_ptr<TPrivateDatabaseCopy> FCopy;   // outlives the handle reading it
    TSQLiteDB FDb;
};

// The texts of a replacement that name what was made ("repaired", "recovered").
struct TReplaceTexts
{
    QString SavedTo;           // "The repaired database has been saved to "
    QString CopyRenameError;   // "Error renaming repaired database."
};

// Puts the copy at Temporary in the place of Source after Before (which
// closes every connection to Source): the source moves to the first free
// ".bak" name, the copy to the source's name, and the backup is deleted
// unless KeepBackup. Nothing is moved while a "-wal" or "-journal" is left
// beside the source. After is called exactly once when this ends, also by an
// exception. True when the caller writes its final status; LeftCopy names
// the copy when it did not take the source's name.
bool ReplaceSourceWithCopy(const QString& Source, const QString& Temporary, bool KeepBackup,
    const TReplaceTexts& Texts, const std::function<void(const QString&)>& Log, const std::function<void()>& Before,
    const std::function<void()>& After, QString& LeftCopy);

// Adds one line of a rebuild log to Lines as a log window shows it: a text
// beginning with U+0008 replaces the last line (the character removed), as
// does any text after a placeholder line (a single blank); an empty text
// changes nothing.
void ApplyRebuildLogLine(QStringList& Lines, const QString& Text);

// Counts the rows of the source's tables for a rebuild's total: tables whose
// names begin "sqlite_" and those Skip names are left out, a count that
// fails adds nothing. Logs Label, the placeholder and, in place, Label +
// ": " + the running total. False (no total) when the table names cannot be
// read (nothing is logged then) or when Stopped answers true before a table.
bool CountSourceRows(const TSQLite3Driver& Driver, sqlite3* Source, const QString& Label,
    const std::function<bool(const QString&)>& Skip, const std::function<void(const QString&)>& Log,
    const std::function<bool()>& Stopped, qint64& Total);
