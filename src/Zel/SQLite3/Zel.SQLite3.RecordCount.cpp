#include "Zel.SQLite3.RecordCount.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.LockWatch.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.System.Async.h"
#include "Zel.System.CrashGuard.h"

#include <QtCore/QFileInfo>

#include <dlfcn.h>

#include <limits>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

int AbandonedProgress(void* context)
{
    return static_cast<TRecordCountMailbox*>(context)->Abandoned() ? 1 : 0;
}

// Runs one UTF-8 statement once; true when it prepared and stepped without error.
bool RunOnce(TSQLite3Driver& driver, sqlite3* db, const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    const int rc = driver.sqlite3_prepare_v2(db, text.constData(), -1, &stmt, nullptr);
    bool ok = rc == SQLITE_OK && stmt;
    if (ok) {
        const int step = driver.sqlite3_step(stmt);
        ok = step == SQLITE_ROW || step == SQLITE_DONE;
    }
    if (stmt)
        driver.sqlite3_finalize(stmt);
    return ok;
}

// The count of the statement prepared on db, the values bound: the first
// column of its first row, or, stepping a statement that is no count, its
// rows. False when a value does not bind or a step fails (also when the
// progress handler stopped it).
bool StepCount(const TSQLite3Driver& driver, sqlite3_stmt* stmt, const TBoundParams& params, bool isCount,
    qint64& count)
{
    if (BindBoundParams(driver, stmt, params) != SQLITE_OK)
        return false;
    qint64 rows = 0;
    for (;;) {
        const int rc = driver.sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            return false;
        if (isCount) {
            if (driver.sqlite3_column_type(stmt, 0) == SQLITE_NULL)
                return false;
            count = driver.sqlite3_column_int64(stmt, 0);
            return count >= 0;
        }
        ++rows;
    }
    count = rows;
    return !isCount;
}

} // namespace

int CountRowsWithParams(TDLSQLiteDatabase& db, const QString& sql, const TBoundParams& params)
{
    if (params.empty())
        return db.GetRecordCount(sql);
    if (!db.HasSQLCursor(sql))
        return 0;
    const TSQLite3Driver& driver = *db.SQLite3Driver();
    qint64 count = -1;
    bool counted = false;
    // False when the text does not prepare; a statement that prepared and
    // failed (or was stopped) is not run a second time.
    const auto run = [&](const QString& text, bool isCount) {
        sqlite3_stmt* raw = nullptr;
        const QByteArray utf8 = text.toUtf8();
        if (driver.sqlite3_prepare_v2(db.Handle(), utf8.constData(), -1, &raw, nullptr) != SQLITE_OK || !raw) {
            if (raw)
                driver.sqlite3_finalize(raw);
            return false;
        }
        const TSQLiteStmt stmt(raw, TSQLiteStmtFinalizer{&driver});
        counted = StepCount(driver, stmt.get(), params, isCount, count);
        return true;
    };
    if (!(TSQLiteParser::GetParser(sql)->IsSelectSQL()
          && run(u"select count(*) from (%1)"_s.arg(StripTrailingSemicolons(sql)), true)))
        run(sql, false);
    return counted && count <= std::numeric_limits<int>::max() ? int(count) : -1;
}

qint64 CountOnOwnConnection(TRecordCountMailbox& mailbox, TSQLite3Driver& driver, const QString& fileName,
    const QString& sql, const QStringList& databases, const TBoundParams& params)
{
    const int token = LockWatch().Hold(QFileInfo(fileName).fileName(), u"counting rows"_s);
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    qint64 count = kCountFailed;
    const auto cleanUp = [&] {
        if (stmt)
            driver.sqlite3_finalize(stmt);
        mailbox.SetConnection(nullptr, nullptr);
        if (db)
            driver.sqlite3_close(db);
        LockWatch().Release(token);
    };
    try {
        if (!driver.sqlite3_open_v2) {
            cleanUp();
            return kCountFailed;
        }
        QString mainFile;
        for (const QString& line : databases) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0 && line.left(eq).compare(u"main"_s, Qt::CaseInsensitive) == 0)
                mainFile = line.mid(eq + 1);
        }
        if (mainFile.isEmpty())
            mainFile = fileName;
        // The count's thread alone calls on this handle; the dataset reaches it
        // only to interrupt it, under the mailbox's lock, and the interrupt
        // takes no mutex: the engine's own has nothing to guard.
        bool opened = driver.sqlite3_open_v2(mainFile.toUtf8().constData(), &db,
                          SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
            == SQLITE_OK;
        for (const QString& line : databases) {
            if (!opened)
                break;
            const qsizetype eq = line.indexOf(u'=');
            const QString name = eq > 0 ? line.left(eq) : QString();
            const QString file = eq > 0 ? line.mid(eq + 1) : QString();
            if (name.isEmpty() || file.isEmpty() || name.compare(u"main"_s, Qt::CaseInsensitive) == 0)
                continue;
            opened = RunOnce(driver, db, u"attach %1 as %2"_s.arg(SQLStringLiteral(file), QuoteIdentifier(name)));
        }
        if (opened) {
            mailbox.SetConnection(&driver, db);
            if (driver.sqlite3_progress_handler)
                driver.sqlite3_progress_handler(db, 100, &AbandonedProgress, &mailbox);
            const QByteArray text = u"select count(*) from (%1)"_s.arg(sql).toUtf8();
            qint64 counted = 0;
            if (driver.sqlite3_prepare_v2(db, text.constData(), -1, &stmt, nullptr) == SQLITE_OK && stmt
                && StepCount(driver, stmt, params, true, counted))
                count = counted;
        }
    } catch (...) {
        count = kCountFailed;
    }
    cleanUp();
    return count;
}

namespace {

// The count's thread holds texts of its own. A Qt text shares its buffer with
// its copies and whichever lets go last frees it; the thread ends in its own
// time, so it would often free a buffer the main thread read last. The count
// of users orders that, but a thread-sanitized tree cannot see the count where
// uninstrumented inline code keeps it, and reported the free.
QString OwnText(const QString& text)
{
    return QString(text.constData(), text.size());
}

QByteArray OwnBytes(const QByteArray& bytes)
{
    return QByteArray(bytes.constData(), bytes.size());
}

} // namespace

void StartRecordCount(TRecordCountMailboxPtr mailbox, TSQLite3Driver* driver, const QString& sharedFileName,
    const QString& sharedSQL, const QStringList& sharedDatabases, TBoundParams params)
{
    QString fileName = OwnText(sharedFileName);
    QString sql = OwnText(sharedSQL);
    QStringList databases;
    for (const QString& line : sharedDatabases)
        databases.append(OwnText(line));
    for (TBoundParam& param : params) {
        param.Name = OwnText(param.Name);
        param.Value.Text = OwnText(param.Value.Text);
        param.Value.Bytes = OwnBytes(param.Value.Bytes);
    }
    // The thread's own reference keeps the library loaded while it counts.
    void* module = driver && !driver->DLLFileName().isEmpty()
        ? dlopen(driver->DLLFileName().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL)
        : nullptr;
    std::thread([mailbox = std::move(mailbox), driver, fileName = std::move(fileName), sql = std::move(sql),
                    databases = std::move(databases), params = std::move(params), module]() mutable {
        SetThreadStackGuarantee64K();
        qint64 count = kCountFailed;
        try {
            if (driver)
                count = CountOnOwnConnection(*mailbox, *driver, fileName, sql, databases, params);
        } catch (...) {
            count = kCountFailed;
        }
        // The text goes with the delivery: the main thread reads it there.
        if (!mailbox->Abandoned())
            QueueOnMainThread([mailbox, sql = std::move(sql), count] { mailbox->Deliver(sql, count); });
        mailbox->Finished(count);
        if (module)
            dlclose(module);
    }).detach();
}

