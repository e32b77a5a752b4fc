/*
 * Helpers for rebuilding an SQLite database into a new file and putting that file in the old one's
 * place. TRebuildSource opens the old database, turning to a private copy when a pending rollback
 * stops a read-only open. Rows and names are then read through QueryRows and its callers, while
 * ExecuteOneStatement compiles text taken from elsewhere under an authorizer and runs it.
 * ReplaceSourceWithCopy comes last: it moves the source to a free backup name before the copy
 * takes the source's name. Failures in SQL and opening are thrown as Exception; file steps mostly
 * report by a bool.
 */
#include "Zel.SQLite3.Rebuild.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

using namespace Qt::StringLiterals;

namespace {

// Codes the engine itself passes to and expects from an authorizer callback, so the values must
// stay equal to SQLite's own.
constexpr int kAuthPragma = 19;
constexpr int kAuthAttach = 24;
constexpr int kAuthDetach = 25;
constexpr int kAuthDeny = 1;

// Files that can hold content the main file lacks. "-shm" is left out because the engine can
// rebuild it from the "-wal" file.
const QStringList kJournalSuffixes = {u"-wal"_s, u"-journal"_s};

// A name counts as taken even when just a journal bears it: a database put under that name would
// be paired with the stray journal.
bool AnyDatabaseFileExists(const QString& name)
{
    if (QFileInfo::exists(name))
        return true;
    for (const QString& suffix : kJournalSuffixes)
        if (QFileInfo::exists(name + suffix))
            return true;
    return false;
}

// Whitespace, semicolons and comments only: nothing the engine would run.
bool OnlyEmptyStatements(const char* text)
{
    // A null text counts as empty. For example "; -- done" gives true, and "; select 1" gives
    // false at the "s".
    const char* p = text;
    while (p && *p) {
        if (*p == ';' || std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        } else if (p[0] == '-' && p[1] == '-') {
            // Stops on the line break itself, which the next round skips as whitespace.
            while (*p && *p != '\n')
                ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            if (!end)
                return true;   // an open comment runs to the end of the text
            p = end + 2;
        } else {
            return false;
        }
    }
    return true;
}

// What the C callback gets through its void pointer; the list is borrowed and must outlive the
// authorizer's time on the connection.
struct TAuthorizerContext
{
    const QStringList* AllowedPragmas = nullptr;
};

// Called by the engine while a statement is compiled. Any result but 0 here is a denial, which
// makes the prepare fail, so a refused statement never reaches a step.
int Authorize(void* context, int action, const char* first, const char*, const char*, const char*)
{
    if (action == kAuthAttach || action == kAuthDetach)
        return kAuthDeny;
    if (action == kAuthPragma) {
        const auto* allowed = static_cast<TAuthorizerContext*>(context)->AllowedPragmas;
        return allowed->contains(QString::fromUtf8(first ? first : "").toLower()) ? 0 : kAuthDeny;
    }
    return 0;
}

// The authorizer is on only while foreign text is compiled, so the
// connection's own pragmas are never refused.
class TAuthorizerScope
{
public:
    TAuthorizerScope(const TSQLite3Driver& driver, sqlite3* db, TAuthorizerContext* context) : FDriver(driver), FDb(db)
    {
        // Without the entry point nothing is installed, and CheckLeadingKeywords is then the check
        // that applies.
        if (FDriver.sqlite3_set_authorizer)
            FDriver.sqlite3_set_authorizer(FDb, &Authorize, context);
    }
    ~TAuthorizerScope()
    {
        if (FDriver.sqlite3_set_authorizer)
            FDriver.sqlite3_set_authorizer(FDb, nullptr, nullptr);
    }
    // A copy would take the authorizer off when it died, while the first scope still counted on
    // it.
    TAuthorizerScope(const TAuthorizerScope&) = delete;
    TAuthorizerScope& operator=(const TAuthorizerScope&) = delete;

private:
    const TSQLite3Driver& FDriver;
    sqlite3* FDb;
};

// The same refusals by the text's first words, for a library without an
// authorizer entry point.
void CheckLeadingKeywords(const QString& text, const QStringList& allowedPragmas)
{
    static const QRegularExpression attach(u"^\\s*(ATTACH|DETACH)\\b"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression pragma(
        u"^\\s*PRAGMA\\s+(?:[\\w\"`\\[\\]]+\\s*\\.\\s*)?[\"`\\[]?(\\w+)"_s, QRegularExpression::CaseInsensitiveOption);
    if (attach.match(text).hasMatch())
        throw Exception(LoadResString(u"not authorized"_s));
    const QRegularExpressionMatch m = pragma.match(text);
    if (m.hasMatch() && !allowedPragmas.contains(m.captured(1).toLower()))
        throw Exception(LoadResString(u"not authorized"_s));
}

QString EngineMessage(const TSQLite3Driver& driver, sqlite3* db, int rc)
{
    return driver.sqlite3drv_get_error_msg(db, rc);
}

} // namespace

QString FirstFreeDatabaseName(const QString& FileName)
{
    if (!AnyDatabaseFileExists(FileName))
        return FileName;
    // Tries name_1, name_2 and so on: with "a.db.bak" and "a.db.bak_1" taken, the result is
    // "a.db.bak_2". The name is free just at the moment of the check, so the later move must still
    // refuse to overwrite.
    for (int i = 1;; ++i) {
        const QString candidate = FileName + u"_%1"_s.arg(i);
        if (!AnyDatabaseFileExists(candidate))
            return candidate;
    }
}

bool HasJournalBeside(const QString& FileName)
{
    for (const QString& suffix : kJournalSuffixes)
        if (QFileInfo::exists(FileName + suffix))
            return true;
    return false;
}

bool HasNonEmptyJournal(const QString& FileName)
{
    // An empty journal holds nothing to roll back; some journal modes leave such a file behind
    // after a commit.
    const QFileInfo journal(FileName + u"-journal"_s);
    return journal.exists() && journal.size() > 0;
}

bool DeleteDatabaseCompanions(const QString& FileName)
{
    // A companion that does not exist counts as gone, and one failed removal does not keep the
    // others from being tried.
    bool gone = true;
    for (const QString& suffix : {u"-wal"_s, u"-shm"_s, u"-journal"_s}) {
        const QString name = FileName + suffix;
        if (QFileInfo::exists(name) && !QFile::remove(name))
            gone = false;
    }
    return gone;
}

bool RenameNoReplace(const QString& From, const QString& To, QString* Reason)
{
    const QByteArray from = QFile::encodeName(From);
    const QByteArray to = QFile::encodeName(To);
    // The kernel checks for the target and renames in one step, so a file that appears at To in
    // the meantime makes the call fail instead of being overwritten. A rename across file systems
    // fails too.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (Reason)
        *Reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

TPrivateDatabaseCopy::TPrivateDatabaseCopy(const QString& FileName) : FDir(std::make_unique<QTemporaryDir>())
{
    if (!FDir->isValid())
        throw Exception(LoadResString(u"Could not copy %s"_s, {FileName}));
    // The base name is kept and the suffixes are added to it, since the engine finds a journal by
    // the database's own name.
    FFileName = FDir->filePath(QFileInfo(FileName).fileName());
    for (const QString& suffix : {QString(), u"-journal"_s, u"-wal"_s}) {
        const QString from = FileName + suffix;
        // The main file is copied without an existence check, so a missing source ends in the
        // exception; a missing journal is simply passed over.
        if (suffix.isEmpty() || QFileInfo::exists(from)) {
            if (!QFile::copy(from, FFileName + suffix))
                throw Exception(LoadResString(u"Could not copy %s"_s, {from}));
            // The copy is ours to write; a read-only source keeps its mode bits.
            QFile::setPermissions(FFileName + suffix, QFile::ReadOwner | QFile::WriteOwner);
        }
    }
}

void ExecuteOneStatement(const TSQLite3Driver& Driver, sqlite3* Db, const QString& Text,
    const QStringList& AllowedPragmas, const std::function<void(const QString&)>& RunPragma)
{
    // Runs whether or not the library has an authorizer, before anything is compiled.
    CheckLeadingKeywords(Text, AllowedPragmas);
    const QByteArray utf8 = Text.toUtf8();
    TAuthorizerContext context{&AllowedPragmas};
    // Declared outside the block so that the statement outlives the authorizer, which covers the
    // compilation and not the steps below.
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{&Driver});
    {
        const TAuthorizerScope authorizer(Driver, Db, &context);
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int rc = Driver.sqlite3_prepare_v2(Db, utf8.constData(), int(utf8.size()), &raw, &tail);
        stmt.reset(raw);
        if (rc != SQLITE_OK)
            throw Exception(EngineMessage(Driver, Db, rc));
        if (!raw)
            return;   // nothing but blanks and comments
        // The tail points into utf8 behind the first statement. "select 1; -- end" passes; "select
        // 1; select 2" is refused before either has run.
        if (!OnlyEmptyStatements(tail))
            throw Exception(LoadResString(u"The text holds more than one SQL statement"_s));
    }
    const QString trimmed = Text.trimmed();
    if (RunPragma && trimmed.left(7).compare(u"PRAGMA "_s, Qt::CaseInsensitive) == 0) {
        stmt.reset();
        RunPragma(Text);
        return;
    }
    for (;;) {
        const int rc = Driver.sqlite3_step(stmt.get());
        // Result rows are dropped; stepping goes on because the statement's work is finished just
        // at SQLITE_DONE.
        if (rc == SQLITE_ROW)
            continue;
        if (rc == SQLITE_DONE)
            return;
        const QString message = EngineMessage(Driver, Db, rc);
        throw Exception(message);
    }
}

QString SingleLineText(const QString& Text)
{
    QString result = Text;
    result.replace(u'\r', u' ');
    result.replace(u'\n', u' ');
    return result;
}

QList<QStringList> QueryRows(const TSQLite3Driver& Driver, sqlite3* Db, const QString& SQL)
{
    const QByteArray utf8 = SQL.toUtf8();
    sqlite3_stmt* raw = nullptr;
    int rc = Driver.sqlite3_prepare_v2(Db, utf8.constData(), int(utf8.size()), &raw, nullptr);
    // Owns the statement before the result is looked at, so each way out, exceptions included,
    // finalizes it.
    TSQLiteStmt stmt(raw, TSQLiteStmtFinalizer{&Driver});
    if (rc != SQLITE_OK)
        throw Exception(EngineMessage(Driver, Db, rc));
    QList<QStringList> rows;
    if (!raw)
        return rows;
    const int columns = Driver.sqlite3_column_count(raw);
    while ((rc = Driver.sqlite3_step(raw)) == SQLITE_ROW) {
        QStringList row;
        for (int i = 0; i < columns; ++i) {
            // The text must be asked for before the byte count: the first call may convert the
            // value to UTF-8, and the count is then that of the converted text. An SQL NULL
            // becomes a null QString, an empty text stays a non-null one.
            const auto* text = Driver.sqlite3_column_text(raw, i);
            const int bytes = Driver.sqlite3_column_bytes(raw, i);
            row.append(text ? QString::fromUtf8(reinterpret_cast<const char*>(text), bytes) : QString());
        }
        rows.append(row);
    }
    // An error in the middle of the rows discards those already read; a caller gets the full
    // result or an exception.
    if (rc != SQLITE_DONE)
        throw Exception(EngineMessage(Driver, Db, rc));
    return rows;
}

QStringList QueryFirstColumn(const TSQLite3Driver& Driver, sqlite3* Db, const QString& SQL)
{
    QStringList values;
    for (const QStringList& row : QueryRows(Driver, Db, SQL))
        values.append(row.value(0));
    return values;
}

// Finds a name that reaches the table's row id, or an empty string when there is none. A real
// column called rowid hides the row id under that name, so the next alias is taken: with a column
// "RowID" the answer is "_rowid_".
QString RowIDFieldName(const TSQLite3Driver& Driver, sqlite3* Db, const QString& Table)
{
    QStringList columns;
    try {
        columns = QueryFirstColumn(Driver, Db, u"select name from pragma_table_info(%1)"_s.arg(SQLStringLiteral(Table)));
    } catch (const Exception&) {
        return {};
    }
    for (const QString& candidate : {u"rowid"_s, u"_rowid_"_s, u"oid"_s}) {
        if (columns.contains(candidate, Qt::CaseInsensitive))
            continue;
        // A table without row ids does not prepare with the name.
        const QByteArray probe = (u"select %1 from %2 limit 0"_s.arg(candidate, ForceQuoteIdentifier(Table))).toUtf8();
        sqlite3_stmt* raw = nullptr;
        const int rc = Driver.sqlite3_prepare_v2(Db, probe.constData(), int(probe.size()), &raw, nullptr);
        const TSQLiteStmt stmt(raw, TSQLiteStmtFinalizer{&Driver});
        // One probe settles it, as the aliases not hidden by a column stand for the same row id:
        // if this one does not compile, the others would not either.
        return rc == SQLITE_OK ? candidate : QString();
    }
    return {};
}

TRebuildSource::TRebuildSource(
    const TSQLite3Driver& Driver, const QString& FileName, const QByteArray& Key, bool WritableSchema)
    : FDriver(Driver), FDb(nullptr, TSQLiteDBCloser{&Driver})
{
    Open(FileName, Key, true, WritableSchema);
    // Opening alone does not read the file, so a journal waiting for rollback shows up just at the
    // first read. This small query forces that read.
    sqlite3_stmt* probe = nullptr;
    FDriver.sqlite3_prepare_v2(FDb.get(), "select 1 from sqlite_master limit 1", -1, &probe, nullptr);
    TSQLiteStmt kept(probe, TSQLiteStmtFinalizer{&FDriver});
    const int rc = probe ? FDriver.sqlite3_step(probe) : SQLITE_ERROR;
    // Taken before the probe is finalized, while the connection still holds the error of this
    // read.
    const int code = FDriver.sqlite3_extended_errcode ? FDriver.sqlite3_extended_errcode(FDb.get()) : rc;
    kept.reset();
    // The low byte is the primary code: 776 & 0xff is 8, SQLITE_READONLY. A rollback needs write
    // access, so it is left to happen in a private copy and the source stays as it was. Other
    // errors of the probe are not raised here, and the connection stays open for the caller to
    // read what it can.
    if (code == kSQLiteReadOnlyRollback || ((code & 0xff) == SQLITE_READONLY && HasNonEmptyJournal(FileName))) {
        FDb.reset();
        FCopy = std::make_unique<TPrivateDatabaseCopy>(FileName);
        Open(FCopy->FileName(), Key, false, WritableSchema);
    }
}

void TRebuildSource::Open(const QString& FileName, const QByteArray& Key, bool ReadOnly, bool WritableSchema)
{
    sqlite3* raw = nullptr;
    // A repair's or recovery's source lives for one call on one thread: no
    // other thread is handed the handle, so the engine's mutex guards nothing.
    const int flags = (ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = FDriver.sqlite3_open_v2(FileName.toUtf8().constData(), &raw, flags, nullptr);
    // Adopted before the result is checked, because a failed open can still hand back a handle
    // that has to be closed. From here raw is a borrowed pointer.
    FDb = AdoptConnectionHandle(raw, &FDriver);
    if (rc != SQLITE_OK)
        throw Exception(FDriver.sqlite3drv_get_error_msg(raw, rc) + u": "_s + FileName);
    if (!Key.isEmpty()) {
        int keyed = SQLITE_OK;
        if (FDriver.sqlite3_key_v2)
            keyed = FDriver.sqlite3_key_v2(raw, "main", Key.constData(), int(Key.size()));
        else if (FDriver.sqlite3_key)
            keyed = FDriver.sqlite3_key(raw, Key.constData(), int(Key.size()));
        else
            throw Exception(LoadResString(u"SQLite library does not support encryption."_s));
        if (keyed != SQLITE_OK)
            throw Exception(FDriver.sqlite3drv_get_error_msg(raw, keyed));
    }
    if (!WritableSchema)
        return;
    // Lets a schema or a file size the engine would refuse still be read.
    char* error = nullptr;
    // A refusal is not reported: the message is freed, which the engine leaves to the caller, and
    // the open still succeeds.
    FDriver.sqlite3_exec(raw, "PRAGMA writable_schema = on", nullptr, nullptr, &error);
    if (error)
        FDriver.sqlite3_free(error);
}

// Returns true when the copy bears the source's name and the backup was kept or deleted as asked.
// LeftCopy names the temporary file as long as it has not been moved. After false with LeftCopy
// empty, the copy is in place and just the old file could not be deleted.
bool ReplaceSourceWithCopy(const QString& Source, const QString& Temporary, bool KeepBackup,
    const TReplaceTexts& Texts, const std::function<void(const QString&)>& Log, const std::function<void()>& Before,
    const std::function<void()>& After, QString& LeftCopy)
{
    Log(LoadResString(u"Closing source database"_s));
    if (Before)
        Before();
    // Runs After once on every way out, early returns included, as the counterpart of Before.
    struct TAfterOnce
    {
        const std::function<void()>& Call;
        bool Done = false;
        void Raise()
        {
            if (Done)
                return;
            // Set before the call, so that an exception from Call does not make the destructor
            // call it again.
            Done = true;
            if (Call)
                Call();
        }
        ~TAfterOnce()
        {
            if (!Done && Call)
                Call();
        }
    } after{After};
    const QString backup = FirstFreeDatabaseName(Source + u".bak"_s);
    LeftCopy = Temporary;
    Log(LoadResString(u"Renaming source database \"%s\" to \"%s\""_s,
        {QFileInfo(Source).fileName(), QFileInfo(backup).fileName()}));
    // A journal still beside the source belongs to it: moved apart from it,
    // it would be lost, or replayed into the copy that takes its name.
    if (HasJournalBeside(Source) || !RenameNoReplace(Source, backup)) {
        Log(LoadResString(u"Error renaming source database."_s));
        Log(LoadResString(u"The source database might be locked."_s));
        Log(Texts.SavedTo + Temporary);
        return false;
    }
    Log(LoadResString(u"Renaming temporary database \"%s\" to \"%s\""_s,
        {QFileInfo(Temporary).fileName(), QFileInfo(Source).fileName()}));
    // Source is free now, its file having moved to the backup name, unless another program has
    // created one since; the rename then fails and leaves that file alone.
    if (!RenameNoReplace(Temporary, Source)) {
        Log(Texts.CopyRenameError);
        Log(Texts.SavedTo + Temporary);
        return false;
    }
    // From here the copy is the database, so there is no leftover for the caller to deal with.
    LeftCopy.clear();
    if (KeepBackup) {
        // What did not reach the copy is still in the old file.
        Log(LoadResString(u"Keeping old database \"%s\""_s, {QFileInfo(backup).fileName()}));
    } else {
        Log(LoadResString(u"Deleting old database \"%s\""_s, {QFileInfo(backup).fileName()}));
        if (!QFile::remove(backup)) {
            Log(LoadResString(u"Error deleting old database."_s));
            return false;
        }
    }
    // Called here and not left to the destructor, so an exception from After can reach the caller.
    after.Raise();
    return true;
}

void ApplyRebuildLogLine(QStringList& Lines, const QString& Text)
{
    if (Text.isEmpty())
        return;
    const bool replaces = Text.startsWith(u'\b');
    const QString line = replaces ? Text.mid(1) : Text;
    // A leading backspace overwrites the last line, and a last line of one space is a placeholder
    // that any next text overwrites. From "Rows", " " the text "\bRows: 10" gives "Rows", "Rows:
    // 10". With no lines yet, the text is appended either way.
    if (!Lines.isEmpty() && (replaces || Lines.constLast() == u" "_s))
        Lines.last() = line;
    else
        Lines.append(line);
}

// False means the table list could not be read, leaving Total untouched, or that Stopped answered
// true, leaving the sum so far.
bool CountSourceRows(const TSQLite3Driver& Driver, sqlite3* Source, const QString& Label,
    const std::function<bool(const QString&)>& Skip, const std::function<void(const QString&)>& Log,
    const std::function<bool()>& Stopped, qint64& Total)
{
    QStringList tables;
    try {
        for (const QString& name :
            QueryFirstColumn(Driver, Source, u"select name from sqlite_master where type = 'table'"_s))
            if (name.left(7).compare(u"sqlite_"_s, Qt::CaseInsensitive) != 0 && !(Skip && Skip(name)))
                tables.append(name);
    } catch (const Exception&) {
        return false;
    }
    Log(Label);
    // Placeholder line for the running total, so the first progress text does not overwrite the
    // label above it.
    Log(u" "_s);
    Total = 0;
    for (const QString& table : std::as_const(tables)) {
        if (Stopped())
            return false;
        // A table that cannot be counted adds nothing and does not end the count, so with damaged
        // tables Total can be lower than the real number of rows.
        try {
            bool ok = false;
            const qint64 count =
                QueryFirstColumn(Driver, Source, u"select count(*) from "_s + ForceQuoteIdentifier(table))
                    .value(0)
                    .toLongLong(&ok);
            if (ok)
                Total += count;
        } catch (const Exception&) {
        }
        Log(u"\b"_s + Label + u": "_s + QString::number(Total));
    }
    return true;
}
