#pragma once
// Rescues what can still be read from a damaged database through SQL: a new
// file is created with the source's page size, auto-vacuum mode and text
// encoding, the schema objects are created again from the SQL texts of the
// source's schema table in its order, and each table's rows are copied right
// after its CREATE, in windows that shrink around a row that cannot be
// written so that only that row is skipped. A read error ends the forward
// copy of a table; what lies beyond it is then read from the table's other
// end. Whatever fails is counted and logged, and the copy goes on. The
// source is only ever read: it is opened read-only (or, when a hot journal
// needs rolling back, a private copy of it is). In place, the source is
// afterwards replaced by the copy. One object runs one repair on the
// caller's thread (the main thread) and is freed by its owner; all reporting
// goes through the three events.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

class TDLSQLiteDatabase;
class TSQLite3Driver;
class TSQLiteRepair;
struct sqlite3;

// One log line; the handler sets Continue to false to stop the repair. A
// line beginning with U+0008 replaces the log's last line; a line that is a
// single blank is a placeholder the next line replaces.
using TRepairCallback = std::function<void(const QString& Text, bool& Continue)>;
using TRepairTotalEvent = std::function<void(qint64 Records)>;
using TRepairProgressEvent = std::function<void(qint64 Position)>;
using TRepairNotifyEvent = std::function<void(TSQLiteRepair* Sender)>;

class TSQLiteRepair
{
public:
    static constexpr int kMaxWindow = 4096;
    static constexpr int kProgressStep = 1000;

    TSQLiteRepair();
    ~TSQLiteRepair();
    TSQLiteRepair(const TSQLiteRepair&) = delete;
    TSQLiteRepair& operator=(const TSQLiteRepair&) = delete;

    TRepairCallback Callback;
    TRepairProgressEvent OnProgress;
    // The records of all tables to be copied, once before the copy.
    TRepairTotalEvent OnTotal;
    bool PreserveRowID = false;
    // Before each window of rows is read: the table, the rows read or skipped
    // in it so far and the window's size (for measuring and tracing).
    std::function<void(const QString& Table, qint64 Offset, int Size)> OnWindow;
    // In place, before the source is moved aside (every connection to it must
    // be closed) and, exactly once, when the repair ends after that.
    TRepairNotifyEvent BeforeRepair;
    TRepairNotifyEvent AfterRepair;

    // Runs one repair; returns when it is finished, stopped or has failed.
    // With InPlace, DestFileName is not used. Errors outside the per-object
    // and per-window guards (the source cannot be opened, the destination
    // exists, the schema table cannot be read) propagate after what was
    // copied has been committed.
    void SQLiteRepair(TSQLite3Driver* SQLite3Driver, const QString& SourceFileName, const QString& DestFileName,
        const QByteArray& EncryptionKey, bool InPlace);

    bool Aborted() const { return FAborted; }
    qint64 SkippedRecords() const { return FSkippedRecords; }
    int FailedObjects() const { return FFailedObjects; }
    qint64 ProgressPosition() const { return FProgressPosition; }
    // Where the copy ended up in place when the source could not be replaced
    // (or the repair was stopped); empty otherwise.
    const QString& LeftCopyName() const { return FLeftCopyName; }

private:
    struct TObject;
    struct TTableCopy;

    void Log(const QString& Text);
    void Progress(qint64 Count);
    void CopyFile(const QString& Source, const QString& Dest, const QByteArray& Key);
    void CopyObjects(sqlite3* Source, TDLSQLiteDatabase& Dest);
    void CountRecords(sqlite3* Source);
    void CopyRows(sqlite3* Source, TDLSQLiteDatabase& Dest, const QString& Table);
    bool IsShadowTable(const QString& Name) const;
    void ReplaceSource(const QString& Source, const QString& Temporary);
    void WriteFinalStatus();

    TSQLite3Driver* FSQLite3Driver = nullptr;
    qint64 FProgressPosition = 0;
    bool FAborted = false;
    qint64 FSkippedRecords = 0;
    int FFailedObjects = 0;
    QStringList FShadowPrefixes;
    QStringList FVirtualTables;
    QStringList FExistingObjects;
    QString FLeftCopyName;
    QString FEncoding;   // the source's
};
