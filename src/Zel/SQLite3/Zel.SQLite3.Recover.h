#pragma once
// Rebuilds a damaged database with the recover extension of the loaded
// SQLite library: the extension reads the source page by page (reaching rows
// no query can) and hands over a stream of SQL statements that re-create the
// schema and the rows; each is run at once, alone, in a newly created file.
// Orphaned pages can go to a lost-and-found table, pages that look free can
// be searched, row ids can be kept. The source is only read: its handle is
// opened read-only by the engine itself, without the connection's schema
// check, so a file whose schema no longer reads still reaches the extension.
// In place, the source is replaced by the copy only after a run that ended
// without a stop or an error. One object runs one recovery on the caller's
// thread (the main thread) and is freed by its owner.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class TDLSQLiteDatabase;
class TSQLite3Driver;
class TSQLiteRecover;
struct sqlite3;

// One log line (the repair log's conventions); Continue false stops the recovery.
using TRecoverCallback = std::function<void(const QString& Text, bool& Continue)>;
using TRecoverTotalEvent = std::function<void(qint64 Rows)>;
using TRecoverProgressEvent = std::function<void(qint64 Position)>;
using TRecoverNotifyEvent = std::function<void(TSQLiteRecover* Sender)>;

class TSQLiteRecover
{
public:
    static constexpr int kProgressStep = 1000;
    static constexpr int kListedLimit = 20;
    // The configuration codes of the extension's interface.
    static constexpr int kRecoverLostAndFound = 1;
    static constexpr int kRecoverFreelistCorrupt = 2;
    static constexpr int kRecoverRowIDs = 3;

    TSQLiteRecover();
    ~TSQLiteRecover();
    TSQLiteRecover(const TSQLiteRecover&) = delete;
    TSQLiteRecover& operator=(const TSQLiteRecover&) = delete;

    TRecoverCallback Callback;
    // The statements handed over so far, at every 1000th.
    TRecoverProgressEvent OnProgress;
    // The rows of the source's tables, once before the recovery.
    TRecoverTotalEvent OnTotal;
    TRecoverNotifyEvent BeforeRecover;
    TRecoverNotifyEvent AfterRecover;
    // Empty: orphaned pages are not recovered (and the free-list option is not given).
    QString LostAndFound;
    bool FreelistCorrupt = false;
    bool RecoverRowIDs = true;

    // Raises "This SQLite library was built without the recover extension."
    // before anything is created when the driver lacks the entry points.
    void SQLiteRecover(TSQLite3Driver* SQLite3Driver, const QString& SourceFileName, const QString& DestFileName,
        const QByteArray& EncryptionKey, bool InPlace);

    bool Aborted() const { return FAborted; }
    const QString& ErrorMessage() const { return FErrorMessage; }
    qint64 Statements() const { return FStatements; }
    qint64 Failed() const { return FFailed; }
    qint64 AlreadyThere() const { return FAlreadyThere; }
    // Where the copy ended up in place when it did not replace the source.
    const QString& LeftCopyName() const { return FLeftCopyName; }

    // The pragmas a handed statement may set on the new database.
    static const QStringList& AllowedPragmas();

private:
    void Log(const QString& Text);
    void LogProgress(const QString& Text);
    void RecoverFile(const QString& Source, const QString& Dest, const QByteArray& Key);
    void CountRows(sqlite3* Source);
    void RunExtension(sqlite3* Source, const QString& SourceName);
    void ReplaceSource(const QString& Source, const QString& Temporary);
    void WriteFinalStatus();
    int HandleStatement(const char* Text);
    static int StatementCallback(void* Context, const char* Text);

    TSQLite3Driver* FSQLite3Driver = nullptr;
    bool FAborted = false;
    QString FErrorMessage;
    std::unique_ptr<TDLSQLiteDatabase> FDest;
    qint64 FStatements = 0;
    qint64 FFailed = 0;
    qint64 FAlreadyThere = 0;
    bool FProgressPending = false;
    QString FLeftCopyName;
};
