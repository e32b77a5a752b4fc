#include "Zel.SQLite3.Database.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.Data.StorageSettings.h"
#include "Zel.SQLite3.BusyTimeout.h"
#include "Zel.SQLite3.LockWatch.h"
#include "Zel.SQLite3.TinyParser.h"
#include "Zel.System.HandOver.h"
#include "Zel.System.Logging.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.LockHolder.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// A real database file in a temporary folder, opened through Debian's library.
class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FDriver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SetIdentifierQuotePair(u"[]"_s);
    }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    // A new file with the given statements run on it, left closed.
    QString MakeFile(const QString& name, const QString& script = QString())
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(Path(name));
        db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        if (!script.isEmpty())
            db.Execute(script);
        return Path(name);
    }

    std::unique_ptr<TDLSQLiteDatabase> Open(const QString& file, bool readOnly = false)
    {
        auto db = std::make_unique<TDLSQLiteDatabase>();
        db->SetSQLite3Driver(&FDriver);
        db->SetAliasName(u"alias1"_s);
        db->SetFileName(file);
        db->SetOpenReadOnly(readOnly);
        db->SetConnected(true);
        return db;
    }

    QString Value(TDLSQLiteDatabase& db, const QString& sql) { return db.QueryFirstValue(sql); }

    QTemporaryDir FDir;
    TSQLite3Driver FDriver;
};

template <class F>
ESQLiteException Raised(F&& f)
{
    try {
        f();
    } catch (const ESQLiteException& e) {
        return e;
    }
    ADD_FAILURE() << "no ESQLiteException";
    return ESQLiteException(QString());
}

// A holder that may drop itself (or be dropped) while it lets go.
class TTestHolder : public IDLCursorHolder
{
public:
    TTestHolder(TDLSQLiteDatabase& db, std::vector<TTestHolder*>& log) : FDb(db), FLog(log) {}
    void ReleaseCursor() override
    {
        FLog.push_back(this);
        if (FUnregisterSelf)
            FDb.UnregisterCursorHolder(this);
    }
    bool IsReading() override { return FReading; }
    sqlite3_stmt* CursorStatement() override { return FStatement; }

    bool FUnregisterSelf = false;
    bool FReading = false;
    sqlite3_stmt* FStatement = nullptr;

private:
    TDLSQLiteDatabase& FDb;
    std::vector<TTestHolder*>& FLog;
};


int DbConfig(TSQLite3Driver& drv, TDLSQLiteDatabase& db, int op)
{
    int value = -1;
    drv.sqlite3_db_config(db.Handle(), op, -1, &value);
    return value;
}

} // namespace

TEST_F(DatabaseTest, ConnectErrorsAreFatalConnectionErrors)
{
    TDLSQLiteDatabase db;
    db.SetAliasName(u"mine"_s);
    db.SetFileName(Path(u"missing.db"_s));
    ESQLiteException e = Raised([&] { db.SetConnected(true); });
    EXPECT_EQ(e.Message(), u"SQLite Library not loaded"_s);
    EXPECT_TRUE(e.IsFatal());
    EXPECT_EQ(e.GetParam(u"Database Alias"_s), u"mine"_s);
    EXPECT_EQ(e.GetParam(u"ErrorCode"_s), u""_s);

    db.SetSQLite3Driver(&FDriver);
    e = Raised([&] { db.SetConnected(true); });
    EXPECT_EQ(e.Message(), u"File %1 does not exist"_s.arg(Path(u"missing.db"_s)));
    EXPECT_TRUE(e.IsFatal());
    EXPECT_EQ(e.GetParam(u"File"_s), Path(u"missing.db"_s));
    EXPECT_EQ(db.Status(), dsUnavailable);

    ZelTest::WriteFile(Path(u"text.db"_s), QByteArray(2048, 'x'));
    db.SetFileName(Path(u"text.db"_s));
    e = Raised([&] { db.SetConnected(true); });
    EXPECT_EQ(e.GetParam(u"ErrorCode"_s), u"26"_s);
    EXPECT_TRUE(e.IsFatal());
    EXPECT_TRUE(e.Message().startsWith(u"file is not a database"_s)) << e.Message().toStdString();
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(db.Status(), dsAccessError);

    ZelTest::WriteFile(Path(u"old.db"_s), "** This file contains an SQLite 2.1 database **" + QByteArray(2000, '\0'));
    db.SetFileName(Path(u"old.db"_s));
    e = Raised([&] { db.SetConnected(true); });
    EXPECT_EQ(e.Message(), u"Database version is not supported"_s);
    EXPECT_TRUE(e.IsFatal());

    // A key for main on a library without key functions.
    db.SetFileName(MakeFile(u"plain.db"_s));
    db.SetEncryptionKeys(u"main"_s, "secret");
    e = Raised([&] { db.SetConnected(true); });
    EXPECT_EQ(e.Message(), u"SQLite library does not support encryption."_s);
    EXPECT_TRUE(e.IsFatal());
    EXPECT_FALSE(db.Connected());
}

TEST_F(DatabaseTest, OnlyTheEnginesVerdictOnTheContentMarksAFileCorrupted)
{
    ZelTest::WriteFile(Path(u"text.db"_s), QByteArray(2048, 'x'));
    // A real database whose first page no longer holds a b-tree.
    const QString damaged = MakeFile(u"damaged.db"_s, u"create table t(a)"_s);
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(100);
        f.write(QByteArray(8, '\x7f'));
    }
    ASSERT_TRUE(QDir().mkdir(Path(u"folder.db"_s)));
    const struct { QString file; QString errorCode; QString message; bool corrupted; } cases[] = {
        {Path(u"missing.db"_s), u""_s, u"File %1 does not exist"_s.arg(Path(u"missing.db"_s)), false},
        {Path(u"folder.db"_s), u"14"_s, u"unable to open database file: "_s + Path(u"folder.db"_s), false},
        {Path(u"text.db"_s), u"26"_s, u"file is not a database"_s, true},
        {damaged, u"11"_s, u"database disk image is malformed"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(c.file);
        const ESQLiteException e = Raised([&] { db.SetConnected(true); });
        EXPECT_EQ(e.GetParam(u"ErrorCode"_s), c.errorCode);
        EXPECT_TRUE(e.Message().startsWith(c.message)) << e.Message().toStdString();
        EXPECT_EQ(db.CorruptedFile(), c.corrupted);
        EXPECT_FALSE(db.Connected());
    }
}

TEST_F(DatabaseTest, AFileRefusedToUsIsNotCorrupted)
{
    const QString file = MakeFile(u"private.db"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(FDir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
    // Root reads every file: the refusal needs a user without that power, so
    // the connect runs in a child that gives up root for good.
    enum { kOk = 0, kNotRefused = 10, kWrongCode, kFileNotNamed, kMarkedCorrupted, kNoUser };
    const ZelTest::TChildResult r = ZelTest::RunInChild([&] {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
                                 || ::setresuid(65534, 65534, 65534) != 0))
            _exit(kNoUser);
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(file);
        try {
            db.SetConnected(true);
            _exit(kNotRefused);
        } catch (const ESQLiteException& e) {
            if (e.GetParam(u"ErrorCode"_s) != u"14"_s)
                _exit(kWrongCode);
            if (e.Message() != u"unable to open database file: "_s + file)
                _exit(kFileNotNamed);
        }
        _exit(db.CorruptedFile() ? kMarkedCorrupted : kOk);
    });
    ASSERT_TRUE(r.Exited);
    EXPECT_EQ(r.ExitCode, kOk) << "10 opened, 11 another code, 12 file not named, 13 marked corrupted, 14 no user";
}

TEST_F(DatabaseTest, OpenSetsUpTheConnection)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    EXPECT_EQ(db->Status(), dsConnected);
    EXPECT_EQ(Value(*db, u"pragma foreign_keys"_s), u"1"_s);
    EXPECT_EQ(Value(*db, u"pragma busy_timeout"_s), u"3000"_s);
    EXPECT_EQ(DbConfig(FDriver, *db, SQLITE_DBCONFIG_DEFENSIVE), 1);
    EXPECT_EQ(db->SavepointCount(), 0);   // the probe savepoint was rolled back
    EXPECT_FALSE(db->InTransaction());
    EXPECT_TRUE(db->LoadExtensionEnabled());
    EXPECT_EQ(DbConfig(FDriver, *db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION), 1);
    // A stored view cannot load a library: the engine refuses it there.
    db->Execute(u"create view v as select load_extension('/nonexistent/x.so')"_s);
    const ESQLiteException e = Raised([&] { db->GetRecordSet(u"select * from v"_s); });
    EXPECT_TRUE(e.Message().startsWith(u"unsafe use of load_extension()"_s)) << e.Message().toStdString();

    db->SetConnected(false);
    EXPECT_EQ(db->Status(), dsDisconnected);
    EXPECT_EQ(db->Handle(), nullptr);

    TDLSQLiteDatabase memory;
    memory.SetSQLite3Driver(&FDriver);
    memory.SetFileName(u":MEMORY:"_s);
    EXPECT_EQ(memory.Status(), dsUnavailable);
    EXPECT_TRUE(memory.Exists());
    memory.SetConnected(true);
    EXPECT_TRUE(memory.Connected());
}

// A busy-timeout scope sets the wait of its connection while it lives (on
// an open handle and at a connect inside it), nests, leaves other
// connections alone and gives back the wait before it; a lock another
// process holds is refused after the short wait instead of the usual one.
TEST_F(DatabaseTest, ABusyTimeoutScopeSetsTheWaitWhileItLivesAndGivesTheOldOneBack)
{
    const QString file = MakeFile(u"a.db"_s, u"create table t (a)"_s);
    const auto db = Open(file);
    {
        const TBusyTimeoutScope outer(db.get(), 250);
        EXPECT_EQ(Value(*db, u"pragma busy_timeout"_s), u"250"_s);
        {
            const TBusyTimeoutScope inner(db.get(), 0);
            EXPECT_EQ(Value(*db, u"pragma busy_timeout"_s), u"0"_s);
        }
        EXPECT_EQ(Value(*db, u"pragma busy_timeout"_s), u"250"_s);
        const auto other = Open(file);
        EXPECT_EQ(Value(*other, u"pragma busy_timeout"_s), u"3000"_s);

        ZelTest::TLockHolder holder(file);
        ASSERT_TRUE(holder.Held());
        QElapsedTimer waited;
        waited.start();
        const ESQLiteException e = Raised([&] { Value(*db, u"select count(*) from t"_s); });
        EXPECT_TRUE(e.Message().contains(u"database is locked"_s)) << e.Message().toStdString();
        EXPECT_GE(waited.elapsed(), 200);
        EXPECT_LT(waited.elapsed(), 2500) << "the connection's usual 3 s wait";
    }
    EXPECT_EQ(Value(*db, u"pragma busy_timeout"_s), u"3000"_s);
    EXPECT_EQ(Value(*db, u"select count(*) from t"_s), u"0"_s);

    TDLSQLiteDatabase later;
    later.SetSQLite3Driver(&FDriver);
    later.SetFileName(file);
    {
        const TBusyTimeoutScope scope(&later, 100);
        later.SetConnected(true);
        EXPECT_EQ(Value(later, u"pragma busy_timeout"_s), u"100"_s);
    }
    EXPECT_EQ(Value(later, u"pragma busy_timeout"_s), u"3000"_s);
}

TEST_F(DatabaseTest, PropertyGuardsWhileConnected)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    ESQLiteException e = Raised([&] { db->SetFileName(u"other.db"_s); });
    EXPECT_EQ(e.Message(), u"Cannot change FileName while connected"_s);
    EXPECT_FALSE(e.IsFatal());
    EXPECT_THROW(db->SetOpenReadOnly(true), Exception);
    TSQLite3Driver other;
    EXPECT_THROW(db->SetSQLite3Driver(&other), EAssertionFailed);
    db->SetSQLite3Driver(&FDriver);   // the same driver is no change
    e = Raised([&] { db->CreateDatabase(0, 1024, u"UTF-8"_s, "k"); });
    EXPECT_EQ(e.Message(), u"Already connected"_s);
    EXPECT_TRUE(e.IsFatal());
    EXPECT_TRUE(db->GetEncryptionKeys(u"main"_s).isEmpty());   // keys untouched
    EXPECT_TRUE(db->Connected());
}

TEST_F(DatabaseTest, CreateDatabaseAppliesItsParameters)
{
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&FDriver);
    db.SetFileName(Path(u"new.db"_s));
    db.CreateDatabase(1, 8192, u"UTF-16be"_s, {});
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(db.DatabaseParams().PageSize(), 8192);
    EXPECT_EQ(db.DatabaseParams().AutoVacuum(), 1);
    EXPECT_EQ(db.DatabaseParams().Encoding(), u"UTF-16be"_s);
    EXPECT_EQ(db.Encoding(), QStringConverter::Utf16BE);
    db.SetConnected(false);
    EXPECT_EQ(db.Encoding(), QStringConverter::Utf8);   // closed: nothing cached
    const ESQLiteException e = Raised([&] { db.CreateDatabase(0, 4096, u"UTF-8"_s, {}); });
    EXPECT_EQ(e.Message(), u"File %1 already exists"_s.arg(Path(u"new.db"_s)));
    EXPECT_FALSE(db.Connected());
    const ESQLiteException closed = Raised([&] { db.DatabaseParams().SetPageSize(1024); });
    EXPECT_EQ(closed.Message(), u"Database not connected."_s);
}

// A statement of more than 64 Ki characters goes to the engine through a
// buffer of its own size: characters of one to four bytes arrive whole, a
// syntax error after them is found where it is, and a script of that one
// statement runs as well as a statement after others.
TEST_F(DatabaseTest, ALongStatementOfEveryCharacterWidthArrivesWhole)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    db->Execute(u"create table t(v text)"_s);
    const QString piece = u"a\u00e9\u20ac\U0001F600 "_s;
    QString value;
    while (value.size() < 200000)
        value += piece;
    db->Execute(u"insert into t values ('"_s + value + u"')"_s);
    db->Execute(u"delete from t where 0;\ninsert into t values ('"_s + value + u"');"_s);
    EXPECT_EQ(Value(*db, u"select count(*) from t where v = '"_s + value + u"'"_s), u"2"_s);
    // five characters a piece, the last one of two UTF-16 units
    EXPECT_EQ(Value(*db, u"select length(v) from t limit 1"_s), QString::number(value.size() / piece.size() * 5));
    const ESQLiteException e = Raised([&] { db->Execute(u"select '"_s + value + u"' frm t"_s); });
    EXPECT_EQ(e.ErrorOffset(), value.size() + 15);   // the "t" after the literal and " frm "
}

TEST_F(DatabaseTest, ExecuteRunsEveryStatementOfAScript)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    db->Execute(u""_s);
    db->Execute(u"  \r\n "_s);
    db->Execute(u"create table t(a integer primary key, b text);\r\ninsert into t(b) values ('x');\r\nselect * from t"_s);
    EXPECT_EQ(Value(*db, u"select b from t"_s), u"x"_s);
    EXPECT_EQ(db->GetLastInsertRowID(), 1);
    EXPECT_EQ(db->GetChanges(), 1);
    EXPECT_EQ(db->GetTotalChanges(), 1);

    // The second statement fails: the first stays done, the error names the second alone.
    const ESQLiteException e = Raised([&] {
        db->Execute(u"insert into t(b) values ('y');\nselect b\n  form t;\ninsert into t(b) values ('z')"_s);
    });
    EXPECT_EQ(Value(*db, u"select count(*) from t"_s), u"2"_s);
    EXPECT_EQ(e.GetParam(u"ErrorCode"_s), u"1"_s);
    // The statement as split keeps the line break in front of it, so its lines count from there.
    EXPECT_EQ(e.GetParam(u"SQL"_s), u"\nselect b\n  form t;"_s);
    EXPECT_EQ(e.Message(),
        u"near \"t\": syntax error\r\n\r\nError at line 3, column 8 of the statement:\r\n    form t;"
        u"\r\n\r\nSQL Statement:\r\n\r\nselect b\r\n  form t;"_s);
    EXPECT_EQ(e.ErrorOffset(), 18);
    EXPECT_EQ(e.ErrorLength(), 1);
}

TEST_F(DatabaseTest, ExecuteWalksAScriptWithoutKeepingItsStatements)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    QStringList prepared;
    // The change check after each statement prepares its own pragmas.
    db->BeforePrepare = [&](QObject*, const QString& sql) {
        if (!sql.startsWith(u"pragma "_s))
            prepared.append(sql);
    };
    // Segments of only blanks, comments or a lone semicolon are not statements:
    // the line break after the last semicolon is never prepared.
    const QString script = u"create table t(a);\n-- note\n;\ninsert into t values (1);\n/* end */\n"_s;
    db->Execute(script);
    EXPECT_EQ(prepared, (QStringList{u"create table t(a);"_s, u"\ninsert into t values (1);"_s}));
    EXPECT_EQ(Value(*db, u"select count(*) from t"_s), u"1"_s);

    // The script's statements were walked, not listed in the split cache.
    std::scoped_lock lock(SplitCacheLock());
    const QStringList* entry = FindSplitCacheEntry(script);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEmpty());
}

TEST_F(DatabaseTest, ExecuteOfAStreamRunsWhatExecuteOfItsTextRuns)
{
    // A script of several 64 KiB blocks in UTF-16 with its mark, a trigger
    // body and a cut character in the middle: the stream prepares the same
    // statements in the same order and leaves the same rows as the text.
    QString script = u"begin;\ncreate table t(a integer primary key, b text);\ncreate table log(x);\n"_s
                     u"create trigger tr after insert on t begin insert into log values (new.a); "
                     u"select case when new.a > 0 then 1 else 0 end; end;\n"_s;
    const QString padding(400, u'x');
    for (int i = 1; i <= 400; ++i)
        script += u"insert into t(b) values ('row %1 \u00e9\U0001F600; it''s %2');\n"_s.arg(i).arg(padding);
    script += u"commit;\n-- done\n"_s;
    const std::unique_ptr<TEncoding> utf16 = TEncoding::Unicode();
    const QString file = Path(u"script.sql"_s);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray bytes = utf16->GetPreamble() + utf16->GetBytes(script);
        ASSERT_GT(bytes.size(), 4 * 65536);
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    const auto prepared = [](TDLSQLiteDatabase& db, QStringList& list) {
        db.BeforePrepare = [&list](QObject*, const QString& sql) {
            if (!sql.startsWith(u"pragma "_s))
                list.append(sql);
        };
    };
    const auto fromText = Open(MakeFile(u"text.db"_s));
    QStringList textStatements;
    prepared(*fromText, textStatements);
    fromText->Execute(script);
    const auto fromStream = Open(MakeFile(u"stream.db"_s));
    QStringList streamStatements;
    prepared(*fromStream, streamStatements);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    fromStream->Execute(f, *utf16);
    EXPECT_EQ(streamStatements.size(), 405);
    EXPECT_EQ(streamStatements, textStatements);
    for (TDLSQLiteDatabase* db : {fromText.get(), fromStream.get()}) {
        EXPECT_EQ(Value(*db, u"select count(*) from log"_s), u"400"_s);
        EXPECT_EQ(Value(*db, u"select b from t where a = 399"_s), u"row 399 \u00e9\U0001F600; it's "_s + padding);
    }
}

namespace {

// A pipe's worth of bytes: read once, no going back.
class TPipe : public QIODevice
{
public:
    explicit TPipe(QByteArray bytes) : FBytes(std::move(bytes)) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return FBytes.size() - FAt + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return FAt >= FBytes.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (FAt >= FBytes.size())
            return -1;
        const qint64 n = std::min<qint64>(maxSize, FBytes.size() - FAt);
        std::memcpy(data, FBytes.constData() + FAt, size_t(n));
        FAt += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FBytes;
    qint64 FAt = 0;
};

// NUL positions in scripts over customers(id, name) of five rows; each
// script would change rows were it run up to the NUL.
struct TNulCase
{
    const char* name;
    QString script;
    int line, column;
};

std::vector<TNulCase> NulCases()
{
    const QChar nul(0);
    return {
        {"keyword gap", u"delete from customers "_s + nul + u"where id = 5;"_s, 1, 23},
        {"in a where", u"delete from customers where id = 5 or "_s + nul + u"id = 4;"_s, 1, 39},
        {"string literal", u"update customers set name = 'a"_s + nul + u"b';\ndelete from customers;"_s, 1, 31},
        {"between statements", u"insert into customers (name) values ('f');\n"_s + nul + u"delete from customers;"_s, 2, 1},
        {"at the end", u"delete from customers where id = 1;\r\n  "_s + nul, 2, 3},
    };
}

} // namespace

TEST_F(DatabaseTest, ATextWithANulCharacterIsRefusedBeforeAnythingRuns)
{
    const QString file = MakeFile(u"a.db"_s, u"create table customers (id integer primary key, name text);"
                                            "insert into customers (name) values ('a'), ('b'), ('c'), ('d'), ('e')"_s);
    const auto db = Open(file);
    db->Execute(u"pragma synchronous = off"_s);   // many small commits; their durability is not the point
    const QString digest = u"select count(*) || ':' || group_concat(id || name, ',') from customers"_s;
    const QString before = Value(*db, digest);
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    for (const TNulCase& c : NulCases()) {
        SCOPED_TRACE(c.name);
        const QString message = u"The SQL text contains a NUL character at line %1, column %2."_s.arg(c.line).arg(c.column);
        EXPECT_EQ(Raised([&] { db->Execute(c.script); }).Message(), message);
        EXPECT_EQ(Value(*db, digest), before);
        QBuffer stream;
        stream.setData(u"-- a file\n"_s.toUtf8() + c.script.toUtf8());
        ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
        EXPECT_EQ(Raised([&] { db->Execute(stream, *utf8); }).Message(),
                  u"The SQL text contains a NUL character at line %1, column %2."_s.arg(c.line + 1).arg(c.column));
        EXPECT_EQ(Value(*db, digest), before);
        // Read once from a pipe, the piece that holds the NUL is refused as
        // it is read: nothing of it runs, nothing after the NUL is dropped.
        TPipe pipe(c.script.toUtf8());
        ASSERT_TRUE(pipe.open(QIODevice::ReadOnly));
        EXPECT_EQ(Raised([&] { db->Execute(pipe, *utf8); }).Message(), message);
        EXPECT_EQ(Value(*db, digest), before);
    }
    // Nothing with a NUL reaches the engine, whichever way it is prepared.
    const QString cut = u"delete from customers "_s + QChar(0) + u"where id = 5"_s;
    EXPECT_FALSE(db->IsPreparableSQL(cut));
    EXPECT_FALSE(db->IsValidSQL(cut));
    EXPECT_THROW(db->CheckValidSQL(cut), ESQLiteException);
    EXPECT_EQ(db->SyntaxErrorMessage(cut), u"The SQL text contains a NUL character at line 1, column 23."_s);
    EXPECT_EQ(Value(*db, digest), before);
}

// A file is looked through for a NUL before its first statement runs, in
// whatever encoding it is read: a NUL anywhere after where the stream stands
// (past the first megabyte too) is refused with its place and nothing runs;
// zero bytes that are no NUL (UTF-16) and a NUL before where the stream
// stands are not; after the look the script runs from where the stream stood.
TEST_F(DatabaseTest, AFileIsLookedThroughForANulInEachEncodingBeforeItRuns)
{
    const auto db = Open(MakeFile(u"a.db"_s, u"create table t(a)"_s));
    const QChar nul(0);
    const QString longComment = u"/*"_s + QString(1536 * 1024, u'x') + u"*/\n"_s;
    const struct {
        const char* name;
        QString script;
        int line, column;   // of the NUL; 0: none
    } scripts[] = {
        {"none", u"insert into t values ('\u00e9\u00e8');\ninsert into t values (2);"_s, 0, 0},
        {"in a literal", u"insert into t values ('\u00e9');\ninsert into t values ('a"_s + nul + u"');"_s, 2, 25},
        // the statement stands in a piece read long before the NUL's
        {"past a megabyte", u"insert into t values (1);\n"_s + longComment + nul, 3, 1},
        {"after a megabyte of none", longComment + u"insert into t values (1);"_s, 0, 0},
    };
    for (const char* name : {"UTF-8", "windows-1252", "Shift_JIS", "UTF-16LE", "UTF-16BE"}) {
        const std::unique_ptr<TEncoding> encoding = TEncoding::GetEncoding(QByteArray(name));
        ASSERT_TRUE(encoding) << name;
        for (const auto& c : scripts) {
            SCOPED_TRACE(std::string(name) + ", " + c.name);
            db->Execute(u"delete from t"_s);
            // What stands before the stream's place is not the script's.
            const QByteArray before = encoding->GetBytes(u"drop table t;"_s + nul + u"\n"_s);
            QBuffer buffer;
            buffer.setData(before + encoding->GetBytes(c.script));
            ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
            ASSERT_TRUE(buffer.seek(before.size()));
            if (c.line == 0) {
                db->Execute(buffer, *encoding);
                EXPECT_EQ(Value(*db, u"select count(*) from t"_s), c.script.startsWith(u"/*"_s) ? u"1"_s : u"2"_s);
                // The accents as the encoding holds them (Shift_JIS has none).
                const QString first = c.script.startsWith(u"/*"_s) ? u"1"_s
                                                                   : encoding->GetString(encoding->GetBytes(u"\u00e9\u00e8"_s));
                EXPECT_EQ(Value(*db, u"select a from t order by rowid limit 1"_s), first);
            } else {
                EXPECT_EQ(Raised([&] { db->Execute(buffer, *encoding); }).Message(),
                    u"The SQL text contains a NUL character at line %1, column %2."_s.arg(c.line).arg(c.column));
                EXPECT_EQ(Value(*db, u"select count(*) from t"_s), u"0"_s);
            }
        }
    }
}

// Before each write of a script every other statement is reset (a reading
// one goes back to its first row and holds nothing), however the script is
// handed over; the script's own statements run whole.
TEST_F(DatabaseTest, EachWriteOfAScriptResetsTheStatementsBeingRead)
{
    const auto db = Open(MakeFile(u"a.db"_s, u"create table t(a); insert into t values (1), (2), (3)"_s));
    const TSQLite3Driver& drv = *db->SQLite3Driver();
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const QString script = u"insert into t values (10);\ninsert into t values (11);\nupdate t set a = a where a = 10;"_s;
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "text");
        db->Execute(u"delete from t where a >= 10"_s);
        const std::unique_ptr<TSQLiteSQLHandle> reading = db->CreateSQLHandle(u"select a from t order by a"_s);
        db->Prepare(*reading);
        ASSERT_EQ(drv.sqlite3_step(reading->Handle()), SQLITE_ROW);
        ASSERT_EQ(drv.sqlite3_step(reading->Handle()), SQLITE_ROW);
        reading->SetLastSteppedRecNo(2);
        ASSERT_TRUE(drv.sqlite3_stmt_busy(reading->Handle()));
        if (stream) {
            QBuffer buffer;
            buffer.setData(script.toUtf8());
            ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
            db->Execute(buffer, *utf8);
        } else {
            db->Execute(script);
        }
        EXPECT_FALSE(drv.sqlite3_stmt_busy(reading->Handle()));
        EXPECT_EQ(reading->LastSteppedRecNo(), 0);
        ASSERT_EQ(drv.sqlite3_step(reading->Handle()), SQLITE_ROW);
        EXPECT_EQ(drv.sqlite3_column_int(reading->Handle(), 0), 1);   // from the first row again
        reading->Reset();
        EXPECT_EQ(Value(*db, u"select group_concat(a) from (select a from t order by a)"_s), u"1,2,3,10,11"_s);
    }
}

TEST_F(DatabaseTest, ExecuteOfAStreamStopsAtTheFailingStatementAndLetsCursorsGoForADrop)
{
    const auto db = Open(MakeFile(u"a.db"_s, u"create table t(a); create table u(b)"_s));
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const auto run = [&](const QByteArray& bytes) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        db->Execute(buffer, *utf8);
    };
    run(QByteArray());
    run("  \n-- nothing\n;\n");

    const ESQLiteException e = Raised([&] { run("insert into t values (1);\nselect b\n  form t;\ninsert into t values (2)"); });
    EXPECT_EQ(Value(*db, u"select count(*) from t"_s), u"1"_s);
    EXPECT_EQ(e.GetParam(u"SQL"_s), u"\nselect b\n  form t;"_s);

    // A script that begins with a DROP lets the cursors go once more, before
    // it runs, as the same text does.
    std::vector<TTestHolder*> log;
    TTestHolder holder(*db, log);
    db->RegisterCursorHolder(&holder);
    const auto releases = [&](const QString& script, bool stream) {
        db->Execute(u"create table if not exists u(b)"_s);
        log.clear();
        if (stream)
            run(script.toUtf8());
        else
            db->Execute(script);
        return log.size();
    };
    for (const QString& script : {u"select * from t; drop table u"_s, u"-- first\n drop table u; select 1"_s,
             u";;\n/* first */ Drop table u"_s, u"insert into t values (3); drop table u"_s}) {
        SCOPED_TRACE(script.toStdString());
        EXPECT_EQ(releases(script, true), releases(script, false));
    }
    EXPECT_EQ(releases(u"-- first\n drop table u; select 1"_s, true),
              releases(u"select 1; drop table u"_s, true) + 1);
    EXPECT_EQ(releases(u";;\n/* first */ Drop table u"_s, false), releases(u"-- first\n drop table u; select 1"_s, false));
    db->UnregisterCursorHolder(&holder);
}

// The say after each statement: the statements run so far (blank segments
// are none) and the bytes read; false stops the script there. Strict
// decoding ends it at a byte the encoding cannot decode: the statements
// before it stay run, the one it stands in never runs.
TEST_F(DatabaseTest, ExecuteOfAStreamReportsEachStatementAndStopsWhenTold)
{
    const auto db = Open(MakeFile(u"a.db"_s, u"create table t(a)"_s));
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const QByteArray script = "insert into t values (1);\n\n;\ninsert into t values (2);\ninsert into t values (3);";
    const struct {
        const char* name;
        QByteArray bytes;
        bool strict;
        int stopAfter;           // 0: never
        QList<qint64> counts;
        QString rows, error;
    } cases[] = {
        {"every statement told", script, false, 0, {1, 2, 3}, u"1,2,3"_s, {}},
        {"false stops", script, false, 2, {1, 2}, u"1,2"_s, {}},
        {"a bad byte, strict", "insert into t values (1);\ninsert into t values ('\xFF');\ninsert into t values (3);", true, 0,
         {1}, u"1"_s, u"The script is not valid UTF-8 text at byte 49"_s},
        {"a bad byte, lenient", "insert into t values ('\xFF');", false, 0, {1}, QString(QChar(0xFFFD)), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db->Execute(u"delete from t"_s);
        QBuffer buffer;
        buffer.setData(c.bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        TDLSQLiteDatabase::TScriptRun run;
        run.StrictDecoding = c.strict;
        QList<qint64> counts;
        qint64 lastBytes = 0;
        run.AfterStatement = [&](qint64 bytes, qint64 statements) {
            counts.append(statements);
            EXPECT_GE(bytes, lastBytes);
            EXPECT_LE(bytes, c.bytes.size());
            lastBytes = bytes;
            return c.stopAfter == 0 || statements < c.stopAfter;
        };
        if (c.error.isEmpty())
            db->Execute(buffer, *utf8, run);
        else
            EXPECT_TRUE(Raised([&] { db->Execute(buffer, *utf8, run); }).Message().startsWith(c.error));
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(Value(*db, u"select group_concat(a) from t"_s), c.rows);
    }
}

TEST_F(DatabaseTest, EngineErrorMessageAndParameters)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    ESQLiteException e = Raised([&] { db->Execute(u"selec 1"_s); });
    EXPECT_EQ(e.Message(),
        u"near \"selec\": syntax error\r\n\r\nError at line 1, column 1 of the statement:\r\n    selec 1"
        u"\r\n\r\nSQL Statement:\r\n\r\nselec 1"_s);
    EXPECT_EQ(e.ErrorOffset(), 1);
    EXPECT_EQ(e.ErrorLength(), 5);
    EXPECT_EQ(e.ParamNames(), (QStringList{u"ErrorCode"_s, u"Database Alias"_s, u"File"_s, u"SQL"_s}));
    EXPECT_FALSE(e.IsFatal());

    db->Execute(u"create table t(a unique, b, c, d)"_s);
    db->Execute(u"insert into t values (5, 1, 2, 3)"_s);
    TParams params;
    params.Add().SetAsLargeInt(5);
    params.Add().SetAsString(u"two"_s);
    params[1].SetDataType(ftString);
    params.Add();                                      // null
    params.Add().SetAsDate(QDate(2024, 3, 1).toJulianDay() - QDate(1899, 12, 30).toJulianDay());
    e = Raised([&] { db->Execute(u"insert into t values (?, ?, ?, ?)"_s, &params); });
    EXPECT_EQ(e.GetParam(u"ErrorCode"_s), u"19"_s);
    EXPECT_EQ(e.GetParam(u"ExtendedErrorCode"_s), u"2067"_s);
    EXPECT_TRUE(e.Message().startsWith(u"UNIQUE constraint failed: t.a\r\n\r\nSQL Statement:"_s)) << e.Message().toStdString();
    EXPECT_EQ(e.ParamNames(),
        (QStringList{u"ErrorCode"_s, u"ExtendedErrorCode"_s, u"Database Alias"_s, u"File"_s, u"SQL"_s,
            u"SQL param 1(int64)"_s, u"SQL param 2(text)"_s, u"SQL param 3"_s}));
    EXPECT_EQ(e.GetParam(u"SQL param 1(int64)"_s), u"5"_s);
    EXPECT_EQ(e.GetParam(u"SQL param 2(text)"_s), u"two"_s);
    EXPECT_EQ(e.GetParam(u"SQL param 3"_s), u"null"_s);

    // A statement of seven lines shows five and the mark.
    e = Raised([&] { db->Execute(u"select\n1\n,\n2\n,\n3\n,x"_s); });
    EXPECT_TRUE(e.Message().endsWith(u"SQL Statement:\r\n\r\nselect\r\n1\r\n,\r\n2\r\n,..."_s)) << e.Message().toStdString();
}

TEST_F(DatabaseTest, KeysNeverReachErrorTexts)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    ZelTest::WriteFile(Path(u"junk.db"_s), QByteArray(4096, 'j'));
    ESQLiteException e = Raised([&] { db->Attach(Path(u"junk.db"_s), u"aux"_s, "topsecret"); });
    EXPECT_FALSE(e.GetParam(u"SQL"_s).contains(u"746F70"_s)) << e.GetParam(u"SQL"_s).toStdString();
    EXPECT_TRUE(e.GetParam(u"SQL"_s).contains(u"key '***'"_s)) << e.GetParam(u"SQL"_s).toStdString();
    EXPECT_FALSE(e.Message().contains(u"746F70"_s));
    // Without a key the plain ATTACH is tried, then the empty key; the second error is raised.
    e = Raised([&] { db->Attach(Path(u"junk.db"_s), u"aux"_s, {}); });
    EXPECT_TRUE(e.GetParam(u"SQL"_s).contains(u" key "_s)) << e.GetParam(u"SQL"_s).toStdString();
    QStringList names;
    db->GetDatabaseNames(names);
    EXPECT_EQ(names, QStringList{u"main"_s});

    // A malformed key literal is the token the engine quotes in its own message.
    const struct { QString sql, message; } malformed[] = {
        {u"attach 'b.db' as a key x'5ec2e7q'"_s, u"unrecognized token: \"***\""_s},
        {u"pragma key = x'5ec2e7q'"_s, u"unrecognized token: \"***\""_s},
        {u"pragma hexkey = x'5ec2e7q'"_s, u"unrecognized token: \"***\""_s},
    };
    for (const auto& c : malformed) {
        SCOPED_TRACE(c.sql.toStdString());
        e = Raised([&] { db->Execute(c.sql); });
        EXPECT_FALSE(e.Message().contains(u"5ec2e7"_s)) << e.Message().toStdString();
        EXPECT_EQ(e.Message().section(u"\r\n"_s, 0, 0), c.message);
    }

    // A statement the engine refuses shows its excerpt with every kind of key taken out.
    for (const QString& sql : {u"pragma textkey = 'SECRET14' junk"_s, u"pragma textrekey('SECRET14') junk"_s,
                               u"attach 'file:b.db?key=SECRET14' as b junk"_s}) {
        SCOPED_TRACE(sql.toStdString());
        e = Raised([&] { db->Execute(sql); });
        EXPECT_TRUE(e.Message().contains(u"SQL Statement:"_s)) << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains(u"SECRET14"_s)) << e.Message().toStdString();
        EXPECT_FALSE(e.GetParam(u"SQL"_s).contains(u"SECRET14"_s)) << e.GetParam(u"SQL"_s).toStdString();
    }
}

TEST_F(DatabaseTest, ParametersBindByNamePositionAndType)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    db->Execute(u"create table t(a, b, c, d, e)"_s);
    TParams named;
    named.Add(u":x"_s).SetAsLargeInt(1);
    named.Add(u"@y"_s).SetAsString(u"two"_s);
    named.Add(u"$z"_s).SetAsFloat(3.5);
    named.Add(u"?5"_s).SetAsBytes(QByteArray("\x01\x02", 2));
    named.Add(u"plain"_s).SetAsString(u"never"_s);   // no prefix: not bound
    db->Execute(u"insert into t values (:x, @y, $z, ?4, ?5)"_s, &named);
    IRecordSetPtr rs = db->GetRecordSet(
        u"select typeof(a)||a, typeof(b)||b, typeof(c)||c, typeof(d), hex(e) from t"_s);
    ASSERT_EQ(rs->GetRecordCount(), 1);
    EXPECT_EQ(rs->GetRecs()[0], (QStringList{u"integer1"_s, u"texttwo"_s, u"real3.5"_s, u"null"_s, u"0102"_s}));

    const double day = QDate(2024, 3, 1).toJulianDay() - QDate(1899, 12, 30).toJulianDay();
    TParams typed;
    typed.Add().SetAsDate(day);
    typed.Add().SetAsDateTime(day + 0.5);
    typed.Add().SetAsBoolean(true);
    typed.Add().SetAsCurrency(1.23456);
    typed.Add().SetAsTime(0.25);
    db->Execute(u"delete from t; insert into t values (?, ?, ?, ?, ?)"_s, &typed);
    rs = db->GetRecordSet(u"select a, b, typeof(c)||c, c2, e from (select *, d as c2 from t)"_s);
    EXPECT_EQ(rs->GetRecs()[0],
        (QStringList{u"2024-03-01"_s, u"2024-03-01 12:00:00.000"_s, u"integer1"_s, u"1.2346"_s, u"06:00:00.000"_s}));

    const TGUID guid = StringToGUID(u"{6DF9189A-F474-4132-B69C-AABDA03A3DBF}"_s);
    const struct { TGuidType type; QString stored; } guids[] = {
        {gtText, u"text6DF9189A-F474-4132-B69C-AABDA03A3DBF"_s},
        {gtTextWithBraces, u"text{6DF9189A-F474-4132-B69C-AABDA03A3DBF}"_s},
        {gtBlob, u"blob9A18F96D74F43241B69CAABDA03A3DBF"_s},
    };
    for (const auto& g : guids) {
        SCOPED_TRACE(int(g.type));
        SQLiteStorageSettings()->GuidType = g.type;
        TParams p;
        p.Add().SetAsGuid(guid);
        db->Execute(u"delete from t; insert into t(a) values (?)"_s, &p);
        EXPECT_EQ(Value(*db, u"select typeof(a) || case typeof(a) when 'blob' then hex(a) else a end from t"_s),
            g.stored);
    }
    SQLiteStorageSettings()->GuidType = gtBlob;

    TParams unsupported;
    unsupported.Add().SetAsString(u"x"_s);
    unsupported[0].SetDataType(ftTimeStamp);
    const ESQLiteException e = Raised([&] { db->Execute(u"insert into t(a) values (?)"_s, &unsupported); });
    EXPECT_EQ(e.Message(), u"Unsupported field type in BindParams: ftTimeStamp"_s);

    // Plain values: one unnamed parameter each, an unknown kind binds NULL.
    db->Execute(u"delete from t; insert into t values (?, ?, ?, ?, ?)"_s,
        QVariantList{42, true, 2.5, u"s"_s, QVariant::fromValue(QStringList{u"x"_s})});
    EXPECT_EQ(Value(*db, u"select a||'|'||b||'|'||c||'|'||d||'|'||typeof(e) from t"_s), u"42|1|2.5|s|null"_s);
    // Every integer kind is a number, whatever its width or sign.
    db->Execute(u"delete from t; insert into t values (?, ?, ?, ?, ?)"_s,
        QVariantList{QVariant::fromValue(qulonglong(7)), QVariant::fromValue(long(-8)), QVariant::fromValue(ulong(9)),
            QVariant::fromValue(quint16(10)), QVariant::fromValue(qint64(-11))});
    EXPECT_EQ(Value(*db, u"select typeof(a)||a||typeof(b)||b||typeof(c)||c||typeof(d)||d||typeof(e)||e from t"_s),
        u"integer7integer-8integer9integer10integer-11"_s);
    // Bytes are a BLOB, every byte kept (a zero byte included).
    db->Execute(u"delete from t; insert into t(a) values (?)"_s,
        QVariantList{QByteArray("\x00\x01\xFFz", 4)});
    EXPECT_EQ(Value(*db, u"select typeof(a)||':'||hex(a) from t"_s), u"blob:0001FF7A"_s);

    QStringList names;
    db->GetParamNames(u"select :a, ?, @b, ?7"_s, names);
    EXPECT_EQ(names, (QStringList{u":a"_s, u""_s, u"@b"_s, u""_s, u""_s, u""_s, u"?7"_s}));
    db->GetParamNames(u"select from"_s, names);
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(DatabaseTest, BoundValuesOutliveTheParametersTheyCameFrom)
{
    // The statement keeps its own copy of every bound text: the parameter
    // list and its strings are gone (and their memory reused) before the
    // step, and a second binding of the same statement replaces the first.
    const auto db = Open(MakeFile(u"a.db"_s));
    db->Execute(u"create table t(a, b, c, d, e)"_s);
    TSQLiteStmt stmt;
    db->PrepareSQLChecked(u"insert into t values (?, ?, ?, ?, ?)"_s, stmt);
    const QString mixed = u"caf\u00e9 \U0001D11E \u20ac"_s + QChar(0) + u"after the zero"_s;
    const QString longText = QString(100000, QChar(0xE9)) + u"end"_s;
    const auto bindAndStep = [&](const std::function<void(TParams&)>& fill) {
        {
            auto params = std::make_unique<TParams>();
            fill(*params);
            db->BindParamsToStatement(stmt.get(), params.get(), u"insert"_s);
        }
        QStringList scribble;   // takes the freed memory of the strings
        for (int i = 0; i < 64; ++i)
            scribble << QString(i * 50 + 10, QChar(u'#'));
        EXPECT_EQ(FDriver.sqlite3_step(stmt.get()), SQLITE_DONE);
        FDriver.sqlite3_reset(stmt.get());
    };
    bindAndStep([&](TParams& p) {
        p.Add().SetAsString(QString(mixed));
        p.Add().SetAsString(QString());          // empty text, not NULL
        p.Add().SetDataType(ftWideString);       // no value: NULL
        p.Add().SetAsBytes(QByteArray());        // zero-length bytes bind NULL
        p.Add().SetAsLargeInt(std::numeric_limits<qint64>::max());
    });
    bindAndStep([&](TParams& p) {
        p.Add().SetAsString(QString(longText));
        p.Add().SetAsLargeInt(std::numeric_limits<qint64>::min());
        p.Add().SetAsString(u"plain"_s);
        p.Add().SetAsBytes(QByteArray("\0\1", 2));
        p.Add().SetAsDate(QDate(2024, 3, 1).toJulianDay() - QDate(1899, 12, 30).toJulianDay());
    });
    stmt.reset();
    IRecordSetPtr rs = db->GetRecordSet(u"select typeof(a), length(cast(a as blob)), hex(a), typeof(b), b, "
                                        u"typeof(c), c, typeof(d), hex(d), typeof(e), e from t order by rowid"_s);
    ASSERT_EQ(rs->GetRecordCount(), 2);
    const auto hex = [](const QString& text) { return QString::fromLatin1(text.toUtf8().toHex().toUpper()); };
    EXPECT_EQ(rs->GetRecs()[0], (QStringList{u"text"_s, QString::number(mixed.toUtf8().size()), hex(mixed),
        u"text"_s, QString(), u"null"_s, QString(), u"null"_s, QString(), u"integer"_s, u"9223372036854775807"_s}));
    EXPECT_EQ(rs->GetRecs()[1], (QStringList{u"text"_s, QString::number(longText.toUtf8().size()), hex(longText),
        u"integer"_s, u"-9223372036854775808"_s, u"text"_s, u"plain"_s, u"blob"_s, u"0001"_s, u"text"_s,
        u"2024-03-01"_s}));
    // A lone surrogate, also the last character, is kept as U+FFFD, never dropped.
    TParams lone;
    lone.Add().SetAsString(u"a"_s + QChar(0xD800) + u"b"_s + QChar(0xDBFF));
    db->Execute(u"insert into t(a) values (?)"_s, &lone);
    EXPECT_EQ(Value(*db, u"select hex(a) from t where rowid = 3"_s), u"61EFBFBD62EFBFBD"_s);
}

// The engine gets each statement's text in UTF-8 as QString::toUtf8 writes
// it (a lone surrogate as U+FFFD), whatever the statements before it were:
// longer, shorter, past the size from which a text gets a buffer of its own.
TEST_F(DatabaseTest, TheEngineReadsEachStatementAsItsUTF8WhateverCameBefore)
{
    const auto db = Open(MakeFile(u"a.db"_s, u"create table t(id integer primary key, a)"_s));
    const QString values[] = {
        u"plain"_s,
        QString(70000, u'x'),   // a statement past 64K characters
        u"\u00e9t\u00e9 \u20ac"_s,
        QString::fromUcs4(U"\U0001F600 pair"),
        u"x"_s,
        u"lone "_s + QChar(0xD800) + u" high, "_s + QChar(0xDC01) + u" low"_s,
        QString(3000, u'\u00e9'),
        u"ends on a high "_s + QChar(0xDBFF),
        QString(),
    };
    const auto hex = [](const QString& text) { return QString::fromLatin1(text.toUtf8().toHex().toUpper()); };
    QString script;
    for (const QString& value : values) {
        SCOPED_TRACE(value.left(20).toStdString());
        EXPECT_EQ(db->QueryFirstValue(u"select hex('"_s + value + u"')"_s), hex(value));
        script += u"insert into t(a) values ('"_s + value + u"');\n"_s;
    }
    // A statement that ends on a lone high surrogate, outside any literal.
    script += u"insert into t(a) values ('end') -- "_s + QChar(0xD800);
    db->Execute(script);
    QStringList expected;
    for (const QString& value : values)
        expected.append(hex(value));
    expected.append(hex(u"end"_s));
    IRecordSetPtr rs = db->GetRecordSet(u"select hex(a) from t order by id"_s);
    QStringList got;
    for (int row = 0; row < rs->GetRecordCount(); ++row)
        got.append(rs->GetRecs()[row].value(0));
    EXPECT_EQ(got, expected);
}

TEST_F(DatabaseTest, SavepointListFollowsTheStatements)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    const struct { QStringList script; QStringList left; } cases[] = {
        {{u"savepoint a"_s, u"savepoint b"_s, u"release a"_s}, {}},
        {{u"savepoint a"_s, u"savepoint b"_s, u"rollback to a"_s}, {u"a"_s}},
        {{u"savepoint a"_s, u"savepoint \"B c\""_s}, {u"a"_s, u"B c"_s}},
        {{u"savepoint a"_s, u"savepoint b"_s, u"rollback"_s}, {}},
        {{u"begin"_s, u"savepoint a"_s, u"commit"_s}, {}},
        {{u"savepoint a"_s, u"savepoint b"_s, u"savepoint c"_s, u"release savepoint b"_s}, {u"a"_s}},
        {{u"savepoint a"_s, u"savepoint b"_s, u"rollback transaction to savepoint b"_s}, {u"a"_s, u"b"_s}},
        // Names are kept unquoted, so a quoted and a bare spelling meet.
        {{u"SAVEPOINT \"A b\";"_s, u"savepoint [x]"_s, u"release savepoint x"_s}, {u"A b"_s}},
        {{u"savepoint `q`"_s, u"savepoint r"_s, u"rollback to \"Q\""_s}, {u"q"_s}},
        {{u"  -- note\n/* block */ savepoint a"_s, u"release a"_s}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.join(u"; "_s).toStdString());
        for (const QString& sql : c.script)
            db->Execute(sql);
        QStringList left;
        for (int i = 0; i < db->SavepointCount(); ++i)
            left.append(db->GetSavepoint(i));
        EXPECT_EQ(left, c.left);
        if (db->InTransaction())
            db->Execute(u"rollback"_s);
        EXPECT_EQ(db->SavepointCount(), 0);
    }
}

TEST_F(DatabaseTest, TransactionsAndScopes)
{
    const auto db = Open(MakeFile(u"a.db"_s, u"create table t(a)"_s));
    ESQLiteException e = Raised([&] { db->Commit(); });
    EXPECT_EQ(e.Message(), u"No open transaction"_s);
    EXPECT_FALSE(e.IsFatal());
    EXPECT_EQ(Raised([&] { db->Rollback(); }).Message(), u"No open transaction"_s);
    db->BeginTransaction();
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(Raised([&] { db->BeginTransaction(); }).Message(), u"Transaction already open"_s);
    db->Rollback();
    {
        TTransactionScope tx(*db);
        db->Execute(u"insert into t values (1)"_s);
    }   // not committed: rolled back
    EXPECT_EQ(Value(*db, u"select count(*) from t"_s), u"0"_s);
    {
        TTransactionScope tx(*db);
        db->Execute(u"insert into t values (1)"_s);
        EXPECT_TRUE(db->HasPendingChanges());
        tx.Commit();
    }
    EXPECT_FALSE(db->HasPendingChanges());
    {
        TSavepointScope sp(*db, u"korvane_test"_s);
        db->Execute(u"insert into t values (2)"_s);
        EXPECT_EQ(db->SavepointCount(), 1);
    }
    EXPECT_EQ(Value(*db, u"select count(*) from t"_s), u"1"_s);
    EXPECT_FALSE(db->InTransaction());
    {
        TSavepointScope sp(*db, u"korvane_test"_s);
        db->Execute(u"insert into t values (2)"_s);
        sp.Release();
    }
    EXPECT_EQ(Value(*db, u"select count(*) from t"_s), u"2"_s);
    db->SetConnected(false);
    EXPECT_EQ(Raised([&] { db->BeginTransaction(); }).Message(), u"Database not connected."_s);
    EXPECT_EQ(Raised([&] { db->Execute(u"select 1"_s); }).Message(), u"Database not connected."_s);
}

TEST_F(DatabaseTest, SmallQueries)
{
    const auto db = Open(MakeFile(u"a.db"_s, u"create table t(a); insert into t values (1), (2), (null)"_s));
    IRecordSetPtr rs = db->GetRecordSet(u"select 1 as x, null as y"_s);
    EXPECT_EQ(rs->GetNames(), (QStringList{u"x"_s, u"y"_s}));
    ASSERT_EQ(rs->GetRecordCount(), 1);
    EXPECT_EQ(rs->GetRecs()[0], (QStringList{u"1"_s, u""_s}));
    rs = db->GetRecordSet(u"select a as only from t where 0"_s);
    EXPECT_EQ(rs->GetNames(), QStringList{u"only"_s});
    EXPECT_EQ(rs->GetRecordCount(), 0);
    EXPECT_EQ(db->GetRecordSet(u""_s)->GetNames().size(), 0);
    QStringList values;
    db->GetValues(u"select a from t order by rowid"_s, values);
    EXPECT_EQ(values, (QStringList{u"1"_s, u"2"_s, u""_s}));
    EXPECT_EQ(db->GetStringValue(u"select a from t where 0"_s), u""_s);
    EXPECT_EQ(db->IntegrityCheck(), u"ok\r\n"_s);
    EXPECT_TRUE(db->IsPreparableSQL(u"select * from t"_s));
    EXPECT_FALSE(db->IsPreparableSQL(u"select * from missing"_s));
    EXPECT_EQ(db->SyntaxErrorMessage(u"select * from missing"_s), u""_s);   // not a syntax error
    EXPECT_EQ(db->SyntaxErrorMessage(u"selec 1"_s), u"near \"selec\": syntax error"_s);
    EXPECT_TRUE(db->IsUnsupportedSyntax(u"selec 1"_s));
    EXPECT_THROW(db->CheckValidSQL(u"select * from missing"_s), ESQLiteException);
    db->DropTable(u"t"_s);
    EXPECT_FALSE(db->IsPreparableSQL(u"select * from t"_s));
}

TEST_F(DatabaseTest, ValidSQLStepsASelectOnce)
{
    const QString file = MakeFile(u"a.db"_s, u"create table t(a); insert into t values (1)"_s);
    const auto db = Open(file);
    const auto other = Open(file);
    db->Execute(u"pragma busy_timeout = 0"_s);
    other->Execute(u"begin exclusive"_s);
    EXPECT_TRUE(db->IsPreparableSQL(u"select * from t"_s));
    EXPECT_FALSE(db->IsValidSQL(u"select * from t"_s));
    other->Rollback();
    EXPECT_TRUE(db->IsValidSQL(u"select * from t"_s));
}

TEST_F(DatabaseTest, ALockOfAnotherProcessIsTheEnginesErrorAndTheNextStatementWorksOnceItEnds)
{
    const QString file = MakeFile(u"a.db"_s, u"create table t(a); insert into t values (1), (2), (3)"_s);
    const auto db = Open(file);
    db->Execute(u"pragma busy_timeout = 100"_s);
    // The change check's statements are prepared once and kept: each has
    // stepped before the lock comes.
    const QString schemaVersion = db->CurrentSchemaVersion();
    const QString dataVersion = db->GetDataVersion();
    db->CheckForChanges();
    const struct {
        const char* name;
        std::function<void()> run;
    } operations[] = {
        {"select", [&] { Value(*db, u"select count(*) from t"_s); }},
        {"insert script", [&] { db->Execute(u"insert into t values (4);\ninsert into t values (5);"_s); }},
        {"schema change", [&] { db->Execute(u"create table u(b)"_s); }},
        {"schema version", [&] { db->CurrentSchemaVersion(); }},
        {"data version", [&] { db->GetDataVersion(); }},
        {"change check", [&] { db->CheckForChanges(); }},
        // Asked again after its failure: prepared anew, not the freed one.
        {"schema version again", [&] { db->CurrentSchemaVersion(); }},
        {"pragma read", [&] { db->GetPragmaByName(u"user_version"_s)->GetValue(u"main"_s); }},
    };
    {
        ZelTest::TLockHolder holder(file);
        ASSERT_TRUE(holder.Held());
        for (const auto& op : operations) {
            SCOPED_TRACE(op.name);
            const ESQLiteException e = Raised(op.run);
            EXPECT_EQ(e.GetParam(u"ErrorCode"_s), u"5"_s);
            EXPECT_TRUE(e.Message().contains(u"database is locked"_s)) << e.Message().toStdString();
        }
    }
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        EXPECT_NO_THROW(op.run());
    }
    EXPECT_EQ(Value(*db, u"select count(*) from t"_s), u"5"_s);
    EXPECT_EQ(Value(*db, u"select count(*) from sqlite_master where name = 'u'"_s), u"1"_s);
    EXPECT_NE(db->CurrentSchemaVersion(), schemaVersion);
    EXPECT_EQ(db->GetDataVersion(), dataVersion);   // this connection's own writes
}

TEST_F(DatabaseTest, BackupWaitsForALockOfAnotherProcessOnlyAsLongAsTheBusyTimeout)
{
    const QString file = MakeFile(u"a.db"_s, u"create table t(a); insert into t values (7)"_s);
    const auto db = Open(file);
    db->Execute(u"pragma busy_timeout = 300"_s);
    {
        ZelTest::TLockHolder holder(file);
        ASSERT_TRUE(holder.Held());
        QElapsedTimer took;
        took.start();
        // Were the wait unbounded, the callback ends it: an answer other than busy.
        EXPECT_EQ(db->Backup(Path(u"copy.db"_s), [&](int, int, bool& cancel) { cancel = took.elapsed() > 10000; }),
                  SQLITE_BUSY);
        EXPECT_GE(took.elapsed(), 300);
        EXPECT_LT(took.elapsed(), 5000);
    }
    EXPECT_EQ(db->Backup(Path(u"copy.db"_s), {}), SQLITE_OK);
    EXPECT_EQ(Value(*Open(Path(u"copy.db"_s)), u"select a from t"_s), u"7"_s);
}

TEST_F(DatabaseTest, ReadOnlyOpenRefusesWrites)
{
    const auto db = Open(MakeFile(u"a.db"_s, u"create table t(a)"_s), true);
    const ESQLiteException e = Raised([&] { db->Execute(u"insert into t values (1)"_s); });
    EXPECT_EQ(e.GetParam(u"ErrorCode"_s), u"8"_s);
    EXPECT_TRUE(db->GetDatabaseReadOnly(u"main"_s));
    EXPECT_FALSE(db->GetDatabaseReadOnly(u"nosuch"_s));
}

TEST_F(DatabaseTest, AttachDetachAndTheSchemaList)
{
    const QString mainFile = MakeFile(u"a.db"_s);
    const QString auxFile = MakeFile(u"b.db"_s, u"create table bt(x); create index bi on bt(x)"_s);
    const auto db = Open(mainFile);
    db->Attach(auxFile, u"aux"_s, {});
    QStringList list;
    db->GetDatabases(list);
    EXPECT_EQ(list, (QStringList{u"main="_s + mainFile, u"aux="_s + auxFile}));
    db->Execute(u"create temp table tt(y)"_s);
    db->GetDatabases(list);
    EXPECT_EQ(list, (QStringList{u"main="_s + mainFile, u"temp="_s, u"aux="_s + auxFile}));
    db->GetDatabaseNames(list);
    EXPECT_EQ(list, (QStringList{u"main"_s, u"temp"_s, u"aux"_s}));
    EXPECT_EQ(db->GetDataVersion(), u"1,1,1"_s);
    EXPECT_EQ(db->CurrentSchemaVersion().count(u','), 2);

    db->Execute(u"create index ai on tt(y)"_s);
    list.clear();
    db->GetIndexNames(list, false);
    EXPECT_EQ(list, (QStringList{u"temp.ai"_s, u"aux.bi"_s}));

    db->Execute(u"create table m(a); create trigger tr after insert on m begin select 1; end;"_s);
    db->Execute(u"create temp trigger ttr after insert on tt begin select 1; end;"_s);
    EXPECT_FALSE(db->IsTempTrigger(u"tr"_s));
    EXPECT_TRUE(db->IsTempTrigger(u"ttr"_s));

    db->Detach(u"aux"_s);
    db->GetDatabaseNames(list);
    EXPECT_EQ(list, (QStringList{u"main"_s, u"temp"_s}));
    // A DETACH later in a script, after statements that ran the change check on the schema.
    db->Attach(auxFile, u"aux"_s, {});
    db->Execute(u"insert into m values (1); insert into aux.bt values (2); detach aux; insert into m values (3)"_s);
    db->GetDatabaseNames(list);
    EXPECT_EQ(list, (QStringList{u"main"_s, u"temp"_s}));
    EXPECT_EQ(db->GetDataVersion().count(u','), 1);
    db->SetConnected(false);
    db->GetDatabases(list);
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(DatabaseTest, BackupCopiesAndRefusesWhatItCannot)
{
    const auto db = Open(MakeFile(u"a.db"_s, u"create table t(a); insert into t values (7)"_s));
    std::vector<int> remaining;
    const int rc = db->Backup(Path(u"copy.db"_s), [&](int left, int, bool&) { remaining.push_back(left); });
    EXPECT_EQ(rc, 0);
    ASSERT_FALSE(remaining.empty());
    EXPECT_EQ(remaining.back(), 0);
    EXPECT_EQ(Value(*Open(Path(u"copy.db"_s)), u"select a from t"_s), u"7"_s);

    EXPECT_EQ(db->Backup(Path(u"cancelled.db"_s), [](int, int, bool& cancel) { cancel = true; }), kBackupCancelled);

    // The database's own file under another spelling or through a link is refused, not waited on.
    ASSERT_TRUE(QFile::link(Path(u"a.db"_s), Path(u"link.db"_s)));
    EXPECT_EQ(db->Backup(FDir.path() + u"/./a.db"_s, {}), 14);
    EXPECT_EQ(db->Backup(Path(u"link.db"_s), {}), 14);
    // A hard link is the same file under a name of its own; a copy would wait
    // on its own lock, so give up after some steps rather than hang.
    ASSERT_EQ(::link(QFile::encodeName(Path(u"a.db"_s)).constData(), QFile::encodeName(Path(u"hard.db"_s)).constData()), 0);
    int steps = 0;
    EXPECT_EQ(db->Backup(Path(u"hard.db"_s), [&](int, int, bool& cancel) { cancel = ++steps > 20; }), 14);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(Value(*db, u"select a from t"_s), u"7"_s);

    db->SetConnected(false);
    db->SetEncryptionKeys(u"main"_s, "k");
    try {
        db->Backup(Path(u"never.db"_s), {});
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Cannot backup encrypted database"_s);
    }
    EXPECT_FALSE(QFile::exists(Path(u"never.db"_s)));
}

TEST_F(DatabaseTest, GenericCollationsOnlyWhenAsked)
{
    const auto db = Open(MakeFile(u"a.db"_s, u"create table t(a text); insert into t values ('10'), ('9')"_s));
    const QString sql = u"select group_concat(a) from (select a from t order by a collate NUMERICSTRING)"_s;
    const ESQLiteException e = Raised([&] { db->QueryFirstValue(sql); });
    EXPECT_EQ(e.Message().section(u"\r\n"_s, 0, 0), u"no such collation sequence: NUMERICSTRING"_s);
    db->SetAutoInstallGenericCollations(true);
    EXPECT_EQ(db->QueryFirstValue(sql), u"9,10"_s);
    EXPECT_EQ(db->QueryFirstValue(u"select group_concat(a) from (select a from t order by a collate OTHERNAME)"_s),
        u"10,9"_s);
    // IUNICODE tells letter case apart, any other name does not; numbers that read equal are equal.
    EXPECT_EQ(db->QueryFirstValue(u"select 'a' = 'A' collate IUNICODE"_s), u"0"_s);
    EXPECT_EQ(db->QueryFirstValue(u"select 'a' = 'A' collate OTHERNAME"_s), u"1"_s);
    EXPECT_EQ(db->QueryFirstValue(u"select '1.50' = '1.5' collate NUMERICSTRING"_s), u"1"_s);
}

TEST_F(DatabaseTest, WritableSchemaSuspendsDefensiveMode)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    db->Execute(u"pragma writable_schema = 1"_s);
    EXPECT_EQ(DbConfig(FDriver, *db, SQLITE_DBCONFIG_DEFENSIVE), 0);
    db->Execute(u"pragma writable_schema = 'yes'"_s);
    EXPECT_EQ(DbConfig(FDriver, *db, SQLITE_DBCONFIG_DEFENSIVE), 0);
    db->Execute(u"PRAGMA Writable_Schema = off"_s);
    EXPECT_EQ(DbConfig(FDriver, *db, SQLITE_DBCONFIG_DEFENSIVE), 1);
    db->Execute(u"/* repair */ pragma writable_schema = 1 -- why"_s);
    EXPECT_EQ(DbConfig(FDriver, *db, SQLITE_DBCONFIG_DEFENSIVE), 0);
    db->Execute(u"pragma [main].\"writable_schema\" = 0"_s);
    EXPECT_EQ(DbConfig(FDriver, *db, SQLITE_DBCONFIG_DEFENSIVE), 1);
    db->Execute(u"-- fix the index\n\t Pragma writable_schema = on"_s);
    EXPECT_EQ(DbConfig(FDriver, *db, SQLITE_DBCONFIG_DEFENSIVE), 0);
    db->Execute(u"pragma writable_schema = 0"_s);
    // Only the pragma itself counts, not a text that mentions it.
    db->Execute(u"select 'pragma writable_schema = 1'"_s);
    EXPECT_EQ(DbConfig(FDriver, *db, SQLITE_DBCONFIG_DEFENSIVE), 1);
}

TEST_F(DatabaseTest, AttachKeysAreStoredUnderTheUnquotedSchemaName)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    const QString other = MakeFile(u"b.db"_s);
    const struct { QString attach, schema; QByteArray key; QString detach; } cases[] = {
        {u"attach database '%1' as aux"_s, u"aux"_s, QByteArray(), u"detach database aux"_s},
        {u"attach '%1' as [my aux] key 'k'"_s, u"my aux"_s, QByteArray("k"), u"detach \"my aux\""_s},
        {u"ATTACH '%1' AS a KEY x'00FF';"_s, u"a"_s, QByteArray("\x00\xFF", 2), u"detach a"_s},
        {u"-- copy\nattach ('%1') as \"z\" key ''"_s, u"z"_s, QByteArray(), u"DETACH [z]"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attach.toStdString());
        db->Execute(c.attach.arg(other));
        QStringList names;
        db->GetDatabaseNames(names);
        EXPECT_TRUE(names.contains(c.schema));
        EXPECT_EQ(db->GetEncryptionKeys(c.schema), c.key);
        db->Execute(c.detach);
        db->GetDatabaseNames(names);
        EXPECT_FALSE(names.contains(c.schema));
        EXPECT_TRUE(db->GetEncryptionKeys(c.schema).isEmpty());
    }
}

TEST_F(DatabaseTest, FilterOfADataSetBecomesAServerCondition)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    TDLListDataSet ds;
    ds.FieldDefs().Add(u"Id"_s, ftInteger);
    ds.FieldDefs().Add(u"Name"_s, ftWideString, 20);
    ds.FieldDefs().Add(u"Born"_s, ftDate);
    ds.FieldDefs().Add(u"Wakes"_s, ftTime);
    ds.FieldDefs().Add(u"Seen"_s, ftDateTime);
    ds.FieldDefs().Add(u"Tag"_s, ftGuid, 38);
    ds.FieldDefs().Add(u"Active"_s, ftBoolean);
    ds.Open();
    const struct { QString filter, where; } cases[] = {
        {u"Id > 2 and Name = 'x'"_s, u"Id > 2 and Name = 'x'"_s},
        {u"Active = TRUE or Name = NULL"_s, u"Active = (not 0) or Name IS NULL"_s},
        {u"born > '2020-01-01'"_s, QString()},
        {u"[Wakes] IS NULL"_s, QString()},
        {u"Seen < '2024-03-01 10:00'"_s, QString()},
        {u"\"TAG\" = '{00000000-0000-0000-0000-000000000000}'"_s, QString()},
        {u""_s, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        EXPECT_EQ(db->FixFilterExpression(c.filter, ds), c.where);
    }
}

TEST_F(DatabaseTest, ChangeNotifications)
{
    const QString file = MakeFile(u"a.db"_s, u"create table t(a)"_s);
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&FDriver);
    db.SetFileName(file);
    int changes = 0;
    db.OnChange = [&](QObject*) { ++changes; };
    db.SetConnected(true);
    EXPECT_EQ(changes, 1);   // the stored versions start empty
    db.SetConnected(false);
    db.SetConnected(true);
    EXPECT_EQ(changes, 1);
    db.Execute(u"select * from t"_s);
    db.Execute(u"pragma user_version"_s);
    EXPECT_EQ(changes, 1);
    db.Execute(u"insert into t values (1)"_s);
    EXPECT_EQ(changes, 2);
    db.DisableChangeNotifications();
    db.DisableChangeNotifications();
    db.Execute(u"insert into t values (2)"_s);
    db.EnableChangeNotifications();
    EXPECT_EQ(changes, 2);
    db.EnableChangeNotifications();
    EXPECT_EQ(changes, 3);
    const QString schema = db.SchemaVersion();
    db.Execute(u"create table u(b)"_s);
    EXPECT_EQ(changes, 4);
    EXPECT_NE(db.SchemaVersion(), schema);

    // A script is checked once, after its last statement, also when one fails.
    db.Execute(u"insert into t values (4); insert into t values (5);\nupdate t set a = a + 1;"_s);
    EXPECT_EQ(changes, 5);
    EXPECT_THROW(db.Execute(u"insert into t values (6); insert into nowhere values (7)"_s), ESQLiteException);
    EXPECT_EQ(changes, 6);

    // Another connection's commit changes the data version.
    const auto other = Open(file);
    other->Execute(u"insert into t values (3)"_s);
    const QString before = db.DataVersion();
    db.CheckForChanges();
    EXPECT_EQ(changes, 7);
    EXPECT_NE(db.DataVersion(), before);
}

TEST_F(DatabaseTest, EventsSeeRedactedSQL)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    QStringList seen;
    db->BeforeExecute = [&](QObject*, const QString& sql) { seen.append(u"before "_s + sql); };
    db->AfterExecute = [&](QObject*, const QString& sql) { seen.append(u"after "_s + sql); };
    db->BeforePrepare = [&](QObject*, const QString& sql) { seen.append(u"prepare "_s + sql); };
    db->Execute(u"pragma key = 'pw'"_s);
    EXPECT_EQ(seen, (QStringList{u"prepare pragma key = '***'"_s, u"before pragma key = '***'"_s,
                        u"after pragma key = '***'"_s}));
    // Without key functions in the library a key pragma is not remembered.
    EXPECT_TRUE(db->GetEncryptionKeys(u"main"_s).isEmpty());
}

// A script read from a file hands each statement's own text to the events,
// however long the statements before it were; a text a listener keeps stays
// as it was while the statements after it run.
TEST_F(DatabaseTest, AScriptsEventsKeepEachStatementsOwnText)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    const QStringList statements{
        u"create table t(v text);"_s,
        u"insert into t values('a');"_s,
        u"insert into t values('"_s + QString(300, u'b') + u"');"_s,
        u"insert into t values('\u00e9\u4e2d\U0001F600');"_s,
        u"insert into t values('"_s + QString(5000, u'c') + u"');"_s,
        u"insert into t values('d');"_s,
        u"\n-- a comment\ninsert into t values('e');"_s,
        u"insert into nowhere values(1);"_s,
        u"insert into t values('never');"_s,
    };
    QStringList before, after, prepared;
    db->BeforeExecute = [&](QObject*, const QString& sql) { before.append(sql); };
    db->AfterExecute = [&](QObject*, const QString& sql) { after.append(sql); };
    db->AfterPrepare = [&](QObject*, const QString& sql, int) { prepared.append(sql); };
    QBuffer stream;
    stream.setData(statements.join(QString()).toUtf8());
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const ESQLiteException e = Raised([&] { db->Execute(stream, *utf8); });
    EXPECT_TRUE(e.Message().contains(u"no such table: nowhere"_s)) << e.Message().toStdString();
    const QStringList ran = statements.first(7);
    EXPECT_EQ(before, ran);
    EXPECT_EQ(after, ran);
    // (the connection prepares statements of its own between them: the
    // list of databases after a CREATE TABLE, the change check after all)
    prepared.removeIf([&](const QString& sql) { return sql.startsWith(u"pragma "_s); });
    EXPECT_EQ(prepared, statements.first(8));
    db->BeforeExecute = nullptr;
    db->AfterExecute = nullptr;
    db->AfterPrepare = nullptr;
    EXPECT_EQ(Value(*db, u"select group_concat(substr(v, 1, 1), '') || count(*) from t"_s),
              u"ab\u00e9cde6"_s);
}

TEST_F(DatabaseTest, ProgressHandlerStopsAStatement)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    int calls = 0;
    db->OnProgress = [&](QObject*, bool& doContinue) { doContinue = ++calls < 3; };
    const ESQLiteException e = Raised([&] {
        db->QueryFirstValue(u"with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c"_s);
    });
    EXPECT_EQ(e.GetParam(u"ErrorCode"_s), u"9"_s);
    EXPECT_EQ(calls, 3);
}

// A statement of a long text may spend seconds in a step of a few engine
// instructions, which never meets the progress handler: it hears one report
// between its prepare and its step. A stop there ends it as the engine's own
// interrupt of the same statement does (message, codes, rows and the
// transaction left), and the engine's pace comes back for the next one.
TEST_F(DatabaseTest, ALongStatementReportsBeforeItsStepAndAStopThereIsTheEnginesInterrupt)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    db->Execute(u"create table t (v text)"_s);
    const QString value(70'000, u'x');
    const QString longInsert = u"insert into t (v) values ('"_s + value + u"')"_s;
    // long and of many steps: the engine's handler is met too
    const QString longLoop = u"insert into t (v) select '"_s + value
        + u"' || x from (with recursive c(x) as (select 1 union all select x + 1 from c where x < 100000)"
          u" select x from c)"_s;
    int calls = 0;
    int stopAt = 0;   // the call that answers stop, 0 for none
    db->OnProgress = [&](QObject*, bool& go) { go = ++calls != stopAt; };

    // the reports a statement that runs through hears
    const struct { QString Name, SQL; int Reports; } reported[] = {
        {u"short, few steps"_s, u"insert into t (v) values ('short')"_s, 0},
        {u"long, few steps"_s, longInsert, 1},
        {u"long, few steps, trailing blanks"_s, longInsert + u";\n  "_s, 1},
    };
    for (const auto& c : reported) {
        SCOPED_TRACE(c.Name.toStdString());
        calls = 0;
        db->Execute(c.SQL);
        EXPECT_EQ(calls, c.Reports);
    }
    const QString rowsBefore = Value(*db, u"select count(*) from t"_s);
    const auto engineCalls = [&] {
        calls = 0;
        stopAt = 0;
        Value(*db, u"select count(*) from (with recursive c(x) as (select 1 union all select x + 1 from c"
                   u" where x < 5000) select x from c)"_s);
        return calls;
    };
    const int pace = engineCalls();
    ASSERT_GT(pace, 10);

    struct TEnd
    {
        QString Message, Code, Extended, Rows;
        bool InTransaction = false;
        bool operator==(const TEnd&) const = default;
    };
    const auto stopped = [&](int at, bool inTransaction) {
        if (inTransaction) {
            db->Execute(u"begin"_s);
            db->Execute(u"insert into t (v) values ('in the transaction')"_s);
        }
        calls = 0;
        stopAt = at;
        const ESQLiteException e = Raised([&] { db->Execute(longLoop); });
        stopAt = 0;
        TEnd end{e.Message(), e.GetParam(u"ErrorCode"_s), e.GetParam(u"ExtendedErrorCode"_s),
            Value(*db, u"select count(*) from t"_s), db->GetInTransaction()};
        if (db->GetInTransaction())
            db->Execute(u"rollback"_s);
        return end;
    };
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "inside a transaction" : "on its own");
        const TEnd byEngine = stopped(2, inTransaction);   // the report lets it go, the engine's first call stops it
        const TEnd atReport = stopped(1, inTransaction);
        EXPECT_EQ(atReport.Code, u"9"_s);
        EXPECT_TRUE(atReport.Message.startsWith(u"interrupted\r\n"_s)) << atReport.Message.left(80).toStdString();
        EXPECT_TRUE(atReport == byEngine) << atReport.Message.left(80).toStdString() << " | "
            << byEngine.Message.left(80).toStdString() << " | rows " << atReport.Rows.toStdString() << " / "
            << byEngine.Rows.toStdString() << " | in transaction " << atReport.InTransaction << " / "
            << byEngine.InTransaction;
        EXPECT_EQ(Value(*db, u"select count(*) from t"_s), rowsBefore);
        EXPECT_EQ(engineCalls(), pace);   // the connection's own pace again
    }
    db->OnProgress = nullptr;
}

TEST_F(DatabaseTest, InterruptFromAnotherThread)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    std::atomic<bool> running{false};
    db->OnProgress = [&](QObject*, bool&) { running = true; };
    std::thread stopper([&] {
        ZelTest::WaitFor([&] { return running.load(); });
        db->Interrupt();
    });
    const ESQLiteException e = Raised([&] {
        db->QueryFirstValue(u"with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c"_s);
    });
    stopper.join();
    EXPECT_EQ(e.GetParam(u"ErrorCode"_s), u"9"_s);
}

// The engine's mutex of a handle: the library's own answer, null for a
// connection opened without it.
using TDbMutexProc = void* (*)(sqlite3*);
TDbMutexProc EngineDbMutex()
{
    void* library = dlopen(kSystemSQLiteLibrary, RTLD_NOW | RTLD_NOLOAD);
    return library ? reinterpret_cast<TDbMutexProc>(dlsym(library, "sqlite3_db_mutex")) : nullptr;
}

TEST_F(DatabaseTest, ConnectionKeepsTheEngineMutexUnlessSwitchedOffBeforeConnecting)
{
    const TDbMutexProc dbMutex = EngineDbMutex();
    ASSERT_NE(dbMutex, nullptr);
    const QString file = MakeFile(u"a.db"_s, u"create table t(x)"_s);
    const struct {
        const char* name;
        bool serialized, readOnly, memory, create;
    } cases[] = {
        {"default", true, false, false, false},
        {"read-only", true, true, false, false},
        {"memory", true, false, true, false},
        {"unserialized", false, false, false, false},
        {"unserialized read-only", false, true, false, false},
        {"unserialized memory", false, false, true, false},
        {"unserialized new file", false, false, false, true},
        {"new file", true, false, false, true},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDLSQLiteDatabase db;
        EXPECT_TRUE(db.Serialized());
        db.SetSQLite3Driver(&FDriver);
        db.SetSerialized(c.serialized);
        db.SetOpenReadOnly(c.readOnly);
        if (c.create) {
            db.SetFileName(Path(u"new%1.db"_s.arg(++made)));
            db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        } else {
            db.SetFileName(c.memory ? u":memory:"_s : file);
            db.SetConnected(true);
        }
        ASSERT_TRUE(db.Connected());
        EXPECT_EQ(dbMutex(db.Handle()) != nullptr, c.serialized);
        EXPECT_EQ(Value(db, u"select count(*) from sqlite_master"_s), c.memory || c.create ? u"0"_s : u"1"_s);
        // The flag belongs to the open: switching it while connected is refused and changes nothing.
        QString refused;
        try {
            db.SetSerialized(!c.serialized);
        } catch (const Exception& e) {
            refused = e.Message();
        }
        EXPECT_EQ(refused, u"Cannot change Serialized while connected"_s);
        EXPECT_EQ(db.Serialized(), c.serialized);
        db.SetConnected(false);
        db.SetSerialized(!c.serialized);
        db.SetOpenReadOnly(false);
        db.SetFileName(file);
        db.SetConnected(true);
        EXPECT_EQ(dbMutex(db.Handle()) != nullptr, !c.serialized);
    }
}

// As a database task or check does with a connection of its own: the worker
// makes, uses and closes it; the window reaches it only to interrupt it,
// under the lock that publishes and withdraws it. A thread-sanitized build
// checks on top that no two threads use the handle unordered.
TEST_F(DatabaseTest, UnserializedConnectionServesItsWorkerAndIsInterruptedFromTheWindow)
{
    const TDbMutexProc dbMutex = EngineDbMutex();
    ASSERT_NE(dbMutex, nullptr);
    const QString file = MakeFile(u"a.db"_s,
        u"create table t(x); with recursive c(i) as (select 1 union all select i + 1 from c limit 500) "
        u"insert into t select i from c"_s);
    std::mutex lock;
    TDLSQLiteDatabase* published = nullptr;
    std::atomic<bool> stepping{false};
    bool hadMutex = true;
    QString stopCode, afterStop, afterClose;
    std::thread worker([&] {
        auto own = std::make_unique<TDLSQLiteDatabase>();
        own->SetSerialized(false);
        own->SetSQLite3Driver(&FDriver);
        own->SetFileName(file);
        own->SetOpenReadOnly(true);
        own->SetConnected(true);
        hadMutex = dbMutex(own->Handle()) != nullptr;
        own->OnProgress = [&](QObject*, bool&) { stepping = true; };
        {
            std::scoped_lock guard(lock);
            published = own.get();
        }
        stopCode = Raised([&] {
            own->QueryFirstValue(
                u"with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c"_s);
        }).GetParam(u"ErrorCode"_s);
        own->OnProgress = nullptr;
        // The interrupt stopped that statement only; the connection goes on serving.
        afterStop = Value(*own, u"select sum(x) from t"_s);
        {
            std::scoped_lock guard(lock);
            published = nullptr;
        }
        own.reset();
    });
    ZelTest::WaitFor([&] { return stepping.load(); });
    {
        std::scoped_lock guard(lock);
        if (published)
            published->Interrupt();
    }
    worker.join();
    EXPECT_FALSE(hadMutex);
    EXPECT_EQ(stopCode, u"9"_s);
    EXPECT_EQ(afterStop, u"125250"_s);

    // Handed over whole, as the compare worker's side connections are: made
    // here, used by a worker while this thread waits, closed here after it.
    auto side = std::make_unique<TDLSQLiteDatabase>();
    side->SetSerialized(false);
    side->SetSQLite3Driver(&FDriver);
    side->SetFileName(file);
    side->SetConnected(true);
    std::thread([&] { afterClose = Value(*side, u"select count(*) from t where x % 7 = 0"_s); }).join();
    EXPECT_EQ(Value(*side, u"select max(x) from t"_s), u"500"_s);
    side.reset();
    EXPECT_EQ(afterClose, u"71"_s);
}

// The uses of a handle one thread at a time may use, in the order the case
// gives them: made here, used by a second thread, then here again, after a
// relaxed flag (no order) or a join (an order) said the other was done.
// Either the probe is marked directly or the calls go to an unserialized
// connection, which marks its handle.
struct TUnorderedUseCase
{
    const char* name;
    bool connection, ordered;
};
constexpr TUnorderedUseCase kUnorderedUseCases[] = {
    {"probe, unordered", false, false},
    {"probe, ordered by a join", false, true},
    {"connection, unordered", true, false},
    {"connection, ordered by a join", true, true},
};
// Names the one case a run of this test program started by the test runs.
constexpr const char* kUnorderedUseCaseVariable = "ZEL_TEST_UNORDERED_USE_CASE";

// What a sanitized tree catches of such a handle: two threads that use it
// one after the other, told so only through a relaxed flag, are reported,
// whether they mark the probe themselves or call on an unserialized
// connection; the same uses ordered by a join are not. Each case runs in a
// fresh run of this test program, so the report expected stays out of this
// process's run. Not in a forked child: there the sanitizer's run time
// refuses the child's new thread ("dup thread with used id": the C library
// hands it the stack of a parent's thread the run time still counts alive).
TEST_F(DatabaseTest, SanitizerSeesAnUnserializedConnectionUsedUnorderedFromTwoThreads)
{
#ifndef ZEL_THREAD_SANITIZER
    GTEST_SKIP() << "only a thread-sanitized tree marks the uses";
#else
    const QString only = qEnvironmentVariable(kUnorderedUseCaseVariable);
    if (!only.isEmpty()) {
        const auto* c = std::find_if(std::begin(kUnorderedUseCases), std::end(kUnorderedUseCases),
            [&](const TUnorderedUseCase& k) { return only == QLatin1StringView(k.name); });
        ASSERT_NE(c, std::end(kUnorderedUseCases)) << only.toStdString();
        auto db = std::make_unique<TDLSQLiteDatabase>();
        db->SetSerialized(false);
        db->SetSQLite3Driver(&FDriver);
        db->SetFileName(MakeFile(u"a.db"_s, u"create table t(x); insert into t values (1), (2)"_s));
        db->SetConnected(true);
        char probe = 0;
        const auto use = [&](const QString& sql) {
            if (c->connection)
                return db->QueryFirstValue(sql);
            MarkExclusiveUse(&probe);
            return sql;
        };
        std::atomic<bool> done {false};
        QString there;
        std::thread other([&] {
            there = use(u"select count(*) from t"_s);
            done.store(true, std::memory_order_relaxed);
        });
        if (c->ordered)
            other.join();
        while (!done.load(std::memory_order_relaxed))
            std::this_thread::yield();
        const QString here = use(u"select sum(x) from t"_s);
        if (!c->ordered)
            other.join();
        db.reset();
        if (c->connection) {
            EXPECT_EQ(there, u"2"_s);
            EXPECT_EQ(here, u"3"_s);
        }
        return;
    }

    // The run's exit code when the sanitizer reported; its reports go to
    // files of their own (the prefix, a dot, the run's process id).
    constexpr int kSanitizerExitCode = 66;
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = u"--gtest_filter=%1.%2"_s.arg(QLatin1StringView(self->test_suite_name()),
                                                      QLatin1StringView(self->name()));
    int run = 0;
    for (const auto& c : kUnorderedUseCases) {
        SCOPED_TRACE(c.name);
        const QString folder = Path(u"run%1"_s.arg(++run));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString options = qEnvironmentVariable("TSAN_OPTIONS")
            + u" halt_on_error=0 exitcode=%1 log_path=%2/report"_s.arg(kSanitizerExitCode).arg(folder);
        const ZelTest::TChildResult child = ZelTest::RunProgram(QCoreApplication::applicationFilePath(), {filter},
            {QString::fromLatin1(kUnorderedUseCaseVariable) + u'=' + QLatin1StringView(c.name),
             u"TSAN_OPTIONS="_s + options},
            folder + u"/output.txt"_s);
        const QString output = QString::fromLocal8Bit(ZelTest::ReadFile(folder + u"/output.txt"_s));
        QString reports;
        for (const QString& name : QDir(folder).entryList({u"report.*"_s}, QDir::Files))
            reports += QString::fromLocal8Bit(ZelTest::ReadFile(folder + u'/' + name));
        ASSERT_TRUE(child.Exited) << output.toStdString() << reports.toStdString();
        // Its answers were right and its one test ran.
        EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test."_s)) << output.toStdString();
        EXPECT_EQ(child.ExitCode, c.ordered ? 0 : kSanitizerExitCode) << reports.toStdString();
        if (c.ordered) {
            EXPECT_EQ(reports, QString());
            continue;
        }
        // A race on the probe between the two threads' marks; a connection's
        // report names the binding's mark of its handle too.
        EXPECT_TRUE(reports.contains(u"WARNING: ThreadSanitizer: data race"_s)) << reports.toStdString();
        EXPECT_GE(reports.count(u"MarkExclusiveUse"_s), 2) << reports.toStdString();
        EXPECT_EQ(reports.contains(u"MarkUnserializedUse"_s), c.connection) << reports.toStdString();
    }
#endif
}

// The user interface's connection stays serialized: the engine's own schema
// parse of an open, or a check of an in-memory database, runs on it from a
// second thread while the first may call on it too. Both threads step their
// own statements on the one handle at once and each reads whole answers.
TEST_F(DatabaseTest, SerializedConnectionServesTwoThreadsAtOnce)
{
    const TDbMutexProc dbMutex = EngineDbMutex();
    ASSERT_NE(dbMutex, nullptr);
    const auto db = Open(MakeFile(u"a.db"_s,
        u"create table t(x, y); with recursive c(i) as (select 1 union all select i + 1 from c limit 2000) "
        u"insert into t select i, printf('%05d', i) from c"_s));
    ASSERT_NE(dbMutex(db->Handle()), nullptr);
    sqlite3* handle = db->Handle();
    const TSQLite3Driver& drv = FDriver;
    // Each thread's answers, every one of which must be whole.
    const auto run = [&](const char* sql, qint64 expected, int rounds, int& wrong) {
        for (int i = 0; i < rounds; ++i) {
            sqlite3_stmt* raw = nullptr;
            if (drv.sqlite3_prepare_v2(handle, sql, -1, &raw, nullptr) != SQLITE_OK || !raw) {
                ++wrong;
                continue;
            }
            qint64 got = -1;
            if (drv.sqlite3_step(raw) == SQLITE_ROW)
                got = drv.sqlite3_column_int64(raw, 0);
            drv.sqlite3_finalize(raw);
            wrong += got == expected ? 0 : 1;
        }
    };
    int wrongSums = 0, wrongCounts = 0;
    std::thread second([&] { run("select sum(x) from t", 2001000, 200, wrongSums); });
    run("select count(*) from t where y like '%7%'", 542, 200, wrongCounts);
    second.join();
    EXPECT_EQ(wrongSums, 0);
    EXPECT_EQ(wrongCounts, 0);
    // The binding still reads its connection as before.
    EXPECT_EQ(Value(*db, u"select count(*) from t"_s), u"2000"_s);
}

TEST_F(DatabaseTest, PragmaTableReadsAndWrites)
{
    TDLSQLiteDatabase closed;
    EXPECT_EQ(closed.PragmaCount(), 42);
    EXPECT_EQ(closed.GetPragmaByName(u"PAGE_SIZE"_s), closed.GetPragmaByName(u"page_size"_s));
    EXPECT_EQ(closed.GetPragmaByName(u"no_such_pragma"_s), nullptr);
    EXPECT_EQ(closed.GetPragma(0)->Name(), u"analysis_limit"_s);
    EXPECT_EQ(closed.GetPragma(41)->Name(), u"writable_schema"_s);
    EXPECT_THROW(closed.GetPragma(42), std::out_of_range);
    EXPECT_EQ(closed.GetPragmaByName(u"foreign_keys"_s)->Values(), (QStringList{u"off"_s, u"on"_s}));
    EXPECT_EQ(closed.GetPragmaByName(u"page_size"_s)->PragmaType(), ptInteger);
    EXPECT_EQ(closed.GetPragmaByName(u"page_count"_s)->Flags(), int(pfRead));
    EXPECT_EQ(closed.GetPragmaByName(u"page_size"_s)->GetValue(QString()), u""_s);
    EXPECT_EQ(Raised([&] { closed.GetPragmaByName(u"user_version"_s)->SetValue(QString(), u"1"_s); }).Message(),
        u"Database not connected."_s);

    const QString aux = MakeFile(u"b.db"_s);
    const auto db = Open(MakeFile(u"a.db"_s));
    auto value = [&](const QString& name, const QString& schema = QString()) {
        return db->GetPragmaByName(name)->GetValue(schema);
    };
    EXPECT_EQ(value(u"page_size"_s), u"4096"_s);
    EXPECT_EQ(value(u"auto_vacuum"_s), u"none"_s);
    EXPECT_EQ(value(u"foreign_keys"_s), u"on"_s);
    EXPECT_EQ(value(u"case_sensitive_like"_s), u"off"_s);
    db->GetPragmaByName(u"case_sensitive_like"_s)->SetValue(QString(), u"on"_s);
    EXPECT_EQ(value(u"case_sensitive_like"_s), u"on"_s);
    db->GetPragmaByName(u"synchronous"_s)->SetValue(QString(), u"3"_s);
    EXPECT_EQ(value(u"synchronous"_s), u"3"_s);   // outside the list: as the engine answers
    db->GetPragmaByName(u"synchronous"_s)->SetValue(QString(), u"full"_s);
    EXPECT_EQ(value(u"synchronous"_s), u"full"_s);
    db->GetPragmaByName(u"temp_store"_s)->SetValue(QString(), u"2"_s);
    EXPECT_EQ(value(u"temp_store"_s), u"memory"_s);
    db->GetPragmaByName(u"journal_mode"_s)->SetValue(u"main"_s, u"wal"_s);
    EXPECT_EQ(value(u"journal_mode"_s, u"main"_s), u"wal"_s);
    db->GetPragmaByName(u"journal_mode"_s)->SetValue(u"main"_s, u"delete"_s);
    EXPECT_EQ(value(u"journal_mode"_s), u"delete"_s);
    // The value goes in as one quoted token: the engine reads its leading number, nothing runs after it.
    db->GetPragmaByName(u"user_version"_s)->SetValue(QString(), u"7\"; drop table x; --"_s);
    EXPECT_EQ(value(u"user_version"_s), u"7"_s);

    db->Attach(aux, u"aux"_s, {});
    db->GetPragmaByName(u"user_version"_s)->SetValue(u"aux"_s, u"5"_s);
    EXPECT_EQ(value(u"user_version"_s, u"aux"_s), u"5"_s);
    EXPECT_EQ(value(u"user_version"_s), u"7"_s);
    const QString collations = value(u"collation_list"_s, u"aux"_s);
    EXPECT_TRUE(collations.contains(u"[NOCASE]"_s)) << collations.toStdString();
    EXPECT_TRUE(collations.contains(u"[BINARY], "_s) || collations.contains(u", [BINARY]"_s));
    SetIdentifierQuotePair(u"\"\""_s);
    EXPECT_TRUE(value(u"collation_list"_s, u"aux"_s).contains(u"\"NOCASE\""_s));
    SetIdentifierQuotePair(u"[]"_s);
}

TEST(SQLiteFileIdentity, CanonicalPathsAndNewFiles)
{
    QTemporaryDir dir;
    const QString real = QFileInfo(dir.path()).canonicalFilePath();
    ZelTest::WriteFile(dir.path() + u"/File.db"_s, "x");
    ASSERT_TRUE(QFile::link(dir.path(), dir.path() + u"-link"_s));
    const struct { QString path; QString identity; } cases[] = {
        {dir.path() + u"/File.db"_s, real + u"/File.db"_s},
        {dir.path() + u"-link/./File.db"_s, real + u"/File.db"_s},
        {dir.path() + u"/file.db"_s, real + u"/file.db"_s},              // another file: case counts
        {dir.path() + u"-link/new.db"_s, real + u"/new.db"_s},           // not there yet: folder resolved
        {u":Memory:"_s, u":memory:"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(SQLiteFileIdentity(c.path), c.identity);
    }
    QFile::remove(dir.path() + u"-link"_s);
}

TEST(SameSQLiteFile, DeviceAndInodeOfExistingFilesElseTheIdentity)
{
    QTemporaryDir dir;
    const auto path = [&](const QString& name) { return dir.path() + u'/' + name; };
    ZelTest::WriteFile(path(u"a.db"_s), "x");
    ZelTest::WriteFile(path(u"copy.db"_s), "x");
    ASSERT_EQ(::link(QFile::encodeName(path(u"a.db"_s)).constData(), QFile::encodeName(path(u"hard.db"_s)).constData()), 0);
    ASSERT_TRUE(QFile::link(path(u"hard.db"_s), path(u"soft.db"_s)));
    const struct { QString a, b; bool same; } cases[] = {
        {path(u"a.db"_s), path(u"a.db"_s), true},
        {path(u"a.db"_s), path(u"hard.db"_s), true},           // another hard link
        {path(u"soft.db"_s), path(u"a.db"_s), true},           // a symbolic link to a hard link
        {dir.path() + u"/./a.db"_s, path(u"hard.db"_s), true},
        {path(u"a.db"_s), path(u"copy.db"_s), false},          // equal content, another file
        {path(u"a.db"_s), path(u"A.db"_s), false},             // not there: names differ in case
        {path(u"new.db"_s), dir.path() + u"/./new.db"_s, true}, // neither there yet: by identity
        {path(u"a.db"_s), path(u"new.db"_s), false},
        {u":memory:"_s, u":MEMORY:"_s, false},                 // each in-memory database is its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.a + u" / "_s + c.b).toStdString());
        EXPECT_EQ(SameSQLiteFile(c.a, c.b), c.same);
        EXPECT_EQ(SameSQLiteFile(c.b, c.a), c.same);
    }
}

TEST_F(DatabaseTest, SchemaLookups)
{
    const QString file = MakeFile(u"a.db"_s);
    const auto db = Open(file);
    EXPECT_TRUE(db->Exists());
    EXPECT_EQ(db->Encoding(), QStringConverter::Utf8);
    db->SetConnected(false);
    QFile::remove(file);
    EXPECT_FALSE(db->Exists());
    EXPECT_EQ(db->Status(), dsUnavailable);
    QStringList names{u"stale"_s};
    db->GetDatabaseNames(names);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(Raised([&] { db->GetValues(u"select 1"_s, names); }).Message(), u"Database not connected."_s);
    EXPECT_FALSE(db->GetDatabaseReadOnly(u"main"_s));
    EXPECT_EQ(db->GetChanges(), 0);
    EXPECT_EQ(db->GetTotalChanges(), 0);
}


TEST_F(DatabaseTest, CursorHoldersAndReleasing)
{
    const auto db = Open(MakeFile(u"a.db"_s, u"create table t(a); insert into t values (1), (2)"_s));
    std::vector<TTestHolder*> log;
    TTestHolder a(*db, log), b(*db, log), c(*db, log);
    db->RegisterCursorHolder(&a);
    db->RegisterCursorHolder(&a);
    db->RegisterCursorHolder(&b);
    db->RegisterCursorHolder(&c);
    db->RegisterCursorHolder(nullptr);
    db->UnregisterCursorHolder(nullptr);
    b.FUnregisterSelf = true;
    db->ReleaseCursors();
    EXPECT_EQ(log, (std::vector<TTestHolder*>{&c, &b, &a}));   // newest first, none skipped, none twice
    log.clear();
    db->ReleaseCursors();
    EXPECT_EQ(log, (std::vector<TTestHolder*>{&c, &a}));
    EXPECT_FALSE(db->AnyCursorReading());
    a.FReading = true;
    EXPECT_TRUE(db->AnyCursorReading());

    // A DROP releases the holders before it runs; a SELECT does not.
    log.clear();
    db->Execute(u"select * from t"_s);
    EXPECT_TRUE(log.empty());
    db->Execute(u"create table u(b); drop table u"_s);
    EXPECT_FALSE(log.empty());
    // Whatever is not a SELECT lets go of the read cursors before it runs.
    const struct { QString sql; bool releases; } statements[] = {
        {u"with c as (select 1) select * from c"_s, false},
        {u"values (1)"_s, false},
        {u"/* x */ SELECT 1 -- y"_s, false},
        {u"insert into t values (3)"_s, true},
        {u"with c as (select 4) insert into t select * from c"_s, true},
        {u"pragma user_version"_s, true},
    };
    for (const auto& c : statements) {
        SCOPED_TRACE(c.sql.toStdString());
        log.clear();
        db->Execute(c.sql);
        EXPECT_EQ(!log.empty(), c.releases);
    }

    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{&FDriver});
    db->PrepareSQLChecked(u"select a from t"_s, stmt);
    EXPECT_FALSE(db->IsOwnStatement(stmt.get()));
    c.FStatement = stmt.get();
    EXPECT_TRUE(db->IsOwnStatement(stmt.get()));
    EXPECT_FALSE(db->IsOwnStatement(nullptr));
    EXPECT_FALSE(db->StatementIsBusy(stmt.get()));
    ASSERT_EQ(FDriver.sqlite3_step(stmt.get()), SQLITE_ROW);
    EXPECT_TRUE(db->StatementIsBusy(stmt.get()));
    std::vector<TOpenStatement> open;
    db->GetOpenStatements(open);
    EXPECT_TRUE(std::any_of(open.begin(), open.end(),
        [&](const TOpenStatement& s) { return s.Statement == stmt.get() && s.SQL == u"select a from t"_s; }));
    EXPECT_EQ(db->OpenStatementCount(), int(open.size()));
    db->UnregisterCursorHolder(&a);
    db->UnregisterCursorHolder(&c);
}

TEST_F(DatabaseTest, HoldsAndBusy)
{
    const auto db = Open(MakeFile(u"a.db"_s, u"create table t(a); insert into t values (1)"_s));
    int started = 0;
    HoldStartedEvent = [&](TDLSQLiteDatabase* which) {
        started += which == db.get() ? 1 : 100;
        throw Exception(u"ignored"_s);
    };
    EXPECT_FALSE(db->Busy());
    db->BeginHold();
    db->BeginHold();
    EXPECT_TRUE(db->Busy());
    db->EndHold();
    EXPECT_TRUE(db->Busy());
    db->EndHold();
    EXPECT_FALSE(db->Busy());
    db->EndHold();   // never below zero
    EXPECT_EQ(db->HoldDepth(), 0);
    EXPECT_EQ(started, 1);
    db->Execute(u"select 1"_s);   // Execute holds too
    EXPECT_EQ(started, 2);
    HoldStartedEvent = nullptr;

    db->BeginTransaction();
    EXPECT_TRUE(db->Busy());
    db->Rollback();
    EXPECT_FALSE(db->Busy());

    // Without the transaction-state entry point: a stepped, unreset statement is busy.
    FDriver.sqlite3_txn_state = nullptr;
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{&FDriver});
    db->PrepareSQLChecked(u"select a from t"_s, stmt);
    EXPECT_FALSE(db->Busy());
    FDriver.sqlite3_step(stmt.get());
    EXPECT_TRUE(db->Busy());
    FDriver.sqlite3_reset(stmt.get());
    EXPECT_FALSE(db->Busy());
    db->BeginTransaction();
    EXPECT_TRUE(db->Busy());
    db->Rollback();
    db->NoteRead();
    EXPECT_GT(db->GetLastLockTime(), 0.0);
    db->ResetHandles();
    EXPECT_EQ(db->GetLastLockTime(), 0.0);
}

TEST_F(DatabaseTest, RecordCountsAndCursorTests)
{
    const auto db = Open(MakeFile(u"a.db"_s,
        u"create table t(a); with recursive c(x) as (select 1 union all select x + 1 from c limit 25) "
        u"insert into t select x from c"_s));
    EXPECT_EQ(db->GetRecordCount(u"select * from t"_s), 25);
    EXPECT_EQ(db->GetRecordCount(u"select * from t limit 10;"_s), 10);
    EXPECT_EQ(db->GetRecordCount(u"pragma table_info(t)"_s), 1);
    EXPECT_EQ(db->GetRecordCount(u"insert into t values (99)"_s), 0);   // not run
    EXPECT_EQ(db->QueryFirstValue(u"select count(*) from t"_s), u"25"_s);
    EXPECT_EQ(db->CountQueryRows(u"values (1), (2), (3)"_s), 3);
    EXPECT_THROW(db->CountQueryRows(u"select * from missing"_s), ESQLiteException);
    const struct { QString sql; bool cursor; } cases[] = {
        {u"pragma user_version"_s, true},
        {u"update t set a = a"_s, false},
        {u"explain select 1"_s, true},
        {u"select"_s, false},
        {u"select icu_load_collation('a', 'b')"_s, false},
        {u"with c as (select 1) select * from c"_s, true},
        {u"with c as (select 1) delete from t where 0"_s, false},
        {u"  -- note\n/* block */ SELECT 1"_s, true},
        {u"values (1)"_s, true},
        {u"select\n icu_load_collation('a', 'b')"_s, false},
        {u"with c as materialized (select 1), d as (select 2) insert into t select * from c"_s, false},
        {u"create temp table n(a)"_s, false},
        {u"savepoint a"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        EXPECT_EQ(db->HasSQLCursor(c.sql), c.cursor);
    }
    // An unknown first word leaves the answer to the engine, which refuses it.
    EXPECT_THROW(db->HasSQLCursor(u"selec 1"_s), ESQLiteException);
    EXPECT_EQ(db->PageSize(), 4096);
    EXPECT_GE(db->PageCount(), 2);
    db->SetConnected(false);
    EXPECT_EQ(db->PageCount(), 0);
    EXPECT_FALSE(db->TableExists(u"t"_s));
}

TEST_F(DatabaseTest, TableExists)
{
    const auto db = Open(MakeFile(u"a.db"_s, u"create table Items(a)"_s));
    db->Execute(u"create temp table tmp(b)"_s);
    EXPECT_TRUE(db->TableExists(u"items"_s));
    EXPECT_TRUE(db->TableExists(u"main.Items"_s));
    EXPECT_TRUE(db->TableExists(u"sqlite_master"_s));
    EXPECT_FALSE(db->TableExists(u"main.sqlite_master"_s));
    EXPECT_FALSE(db->TableExists(u"tmp"_s));
    EXPECT_TRUE(db->TableExists(u"temp.tmp"_s));
    EXPECT_FALSE(db->TableExists(u"nosuch.Items"_s));
    EXPECT_FALSE(db->TableExists(u""_s));
}

namespace {

// The key paths against a real engine: the test library forwards to the
// system's libsqlite3 and records every key call per connection.
class KeyedDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FDriver.sqlite3drv_load_library(QString::fromUtf8(ZEL_SQLITE_KEY_SHIM)));
        FLog = reinterpret_cast<int (*)(const void*, char*, int)>(
            dlsym(reinterpret_cast<void*>(FDriver.DLLHandle()), "zel_keyshim_log"));
        ASSERT_NE(FLog, nullptr);
        SetIdentifierQuotePair(u"[]"_s);
    }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    QString MakeFile(const QString& name)
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(Path(name));
        db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        db.Execute(u"create table t(a)"_s);
        return Path(name);
    }

    QStringList KeyCalls(TDLSQLiteDatabase& db)
    {
        char buffer[4096];
        FLog(db.Handle(), buffer, int(sizeof buffer));
        return QString::fromUtf8(buffer).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir FDir;
    TSQLite3Driver FDriver;
    int (*FLog)(const void*, char*, int) = nullptr;
};

} // namespace

TEST_F(KeyedDatabaseTest, TheShimIsAFullLibraryWithKeys)
{
    EXPECT_TRUE(FDriver.sqlite3drv_supports_encryption());
    EXPECT_TRUE(FDriver.sqlite3drv_supports_encryption_v2());
    EXPECT_TRUE(FDriver.GetDescription().endsWith(u" [FTS3 FTS4 FTS5 RTREE ENC2]"_s))
        << FDriver.GetDescription().toStdString();
}

TEST_F(KeyedDatabaseTest, KeysReachTheEngineInOrder)
{
    const QString file = MakeFile(u"a.db"_s);
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&FDriver);
    db.SetFileName(file);
    db.SetEncryptionKeys(u"main"_s, "pw");   // closed: only stored
    db.SetConnected(true);
    EXPECT_EQ(KeyCalls(db), QStringList{u"key - 7077"_s});   // sqlite3_key, before anything else runs

    db.SetEncryptionKeys(u"main"_s, "new");
    db.SetEncryptionKeys(u"main"_s, {});
    EXPECT_EQ(KeyCalls(db), (QStringList{u"key - 7077"_s, u"rekey_v2 main 6E6577"_s, u"rekey_v2 main "_s}));

    // A key given at attach is remembered for that schema, and a rekey goes to it.
    db.Attach(MakeFile(u"b.db"_s), u"aux"_s, "k2");
    EXPECT_EQ(db.GetEncryptionKeys(u"aux"_s), QByteArray("k2"));
    db.SetEncryptionKeys(u"aux"_s, "k3");
    EXPECT_EQ(KeyCalls(db).last(), u"rekey_v2 aux 6B33"_s);
    db.Detach(u"aux"_s);
    EXPECT_TRUE(db.GetEncryptionKeys(u"aux"_s).isEmpty());

    // Keys given in SQL are remembered for the schema they name.
    db.Execute(u"pragma key = 'abc'"_s);
    EXPECT_EQ(db.GetEncryptionKeys(u"main"_s), QByteArray("abc"));
    db.Execute(u"pragma hexrekey = '00ff'"_s);
    EXPECT_EQ(db.GetEncryptionKeys(u"main"_s), QByteArray("\x00\xFF", 2));
    db.Attach(MakeFile(u"c.db"_s), u"other"_s, {});
    db.Execute(u"pragma other.key = 'o'"_s);
    EXPECT_EQ(db.GetEncryptionKeys(u"other"_s), QByteArray("o"));
    EXPECT_EQ(db.GetEncryptionKeys(u"main"_s), QByteArray("\x00\xFF", 2));
    db.Execute(u"PRAGMA [other].hexkey('0102');"_s);
    EXPECT_EQ(db.GetEncryptionKeys(u"other"_s), QByteArray("\x01\x02", 2));
    EXPECT_EQ(db.GetEncryptionKeys(u"main"_s), QByteArray("\x00\xFF", 2));

    try {
        db.Backup(Path(u"copy.db"_s), {});
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Cannot backup encrypted database"_s);
    }
    EXPECT_FALSE(QFile::exists(Path(u"copy.db"_s)));
}

TEST_F(KeyedDatabaseTest, WrongKeyOnAFileThatIsNoDatabase)
{
    ZelTest::WriteFile(Path(u"x.db"_s), QByteArray(4096, 'x'));
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&FDriver);
    db.SetFileName(Path(u"x.db"_s));
    db.SetEncryptionKeys(u"main"_s, "pw");
    try {
        db.SetConnected(true);
        FAIL() << "no error";
    } catch (const ESQLiteException& e) {
        EXPECT_EQ(e.Message(), u"File is encrypted or not a SQLite3 database or encryption key does not match"_s);
        EXPECT_EQ(e.GetParam(u"ErrorCode"_s), u"26"_s);
        EXPECT_TRUE(e.IsFatal());
    }
}

TEST_F(KeyedDatabaseTest, RekeyWithoutTheV2Pair)
{
    const auto openWith = [&](bool v1Only) {
        auto db = std::make_unique<TDLSQLiteDatabase>();
        db->SetSQLite3Driver(&FDriver);
        db->SetFileName(MakeFile(v1Only ? u"v1.db"_s : u"none.db"_s));
        db->SetConnected(true);
        return db;
    };
    FDriver.sqlite3_rekey_v2 = nullptr;
    auto db = openWith(true);
    db->SetEncryptionKeys(u"main"_s, "m");
    EXPECT_EQ(KeyCalls(*db).last(), u"rekey - 6D"_s);
    try {
        db->SetEncryptionKeys(u"aux"_s, "a");
        FAIL() << "no error";
    } catch (const ESQLiteException& e) {
        EXPECT_EQ(e.Message(), u"Encryption v2 is not supported by the SQLite library."_s);
        EXPECT_TRUE(e.IsFatal());
    }
    FDriver.sqlite3_rekey = nullptr;
    db = openWith(false);
    try {
        db->SetEncryptionKeys(u"main"_s, "m");
        FAIL() << "no error";
    } catch (const ESQLiteException& e) {
        EXPECT_EQ(e.Message(), u"Encryption is not supported by the SQLite library."_s);
    }
}

TEST_F(DatabaseTest, AHalfReadResultLetsGoAboutASecondAfterTheLastRead)
{
    const auto db = Open(MakeFile(u"a.db"_s, u"create table t(a); insert into t values (1), (2)"_s));
    const std::unique_ptr<TSQLiteSQLHandle> handle = db->CreateSQLHandle(u"select a from t"_s);
    db->Prepare(*handle);
    ASSERT_EQ(FDriver.sqlite3_step(handle->Handle()), SQLITE_ROW);   // left half-read
    db->NoteRead();
    EXPECT_TRUE(db->Busy());
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return !db->Busy(); }, std::chrono::seconds(5)));
    EXPECT_EQ(db->GetLastLockTime(), 0.0);
    EXPECT_TRUE(handle->Prepared());   // reset, not finalised
}

namespace {

class TLineLogger : public ILogger
{
public:
    void Log(const QString& msg, const QString&) override { Lines.append(msg); }
    void CheckStartupTime(std::chrono::milliseconds) override {}
    QStringList Lines;
};

} // namespace

TEST_F(DatabaseTest, ConnectAndDisconnectLines)
{
    const QString file = MakeFile(u"lines.db"_s);
    const auto logger = std::make_shared<TLineLogger>();
    TLogging::Activate();
    TLogging::RegisterLogger(logger);
    {
        const auto db = Open(file, true);
        db->SetConnected(false);
        db->SetFileName(Path(u"gone.db"_s));
        db->SetOpenReadOnly(false);
        EXPECT_THROW(db->SetConnected(true), ESQLiteException);
    }
    TLogging::UnregisterLogger(logger);
    EXPECT_EQ(logger->Lines, (QStringList{u"connect lines.db (read-only)"_s, u"disconnect lines.db"_s,
                                 u"connect gone.db"_s, u"connect failed: File %1 does not exist"_s.arg(Path(u"gone.db"_s))}));
}

TEST_F(DatabaseTest, ProfileEventsOnTheMainThread)
{
    const auto db = Open(MakeFile(u"a.db"_s));
    QStringList seen;
    db->SetOnProfile([&](QObject* sender, const QString& sql, quint64) {
        if (sender == db.get())
            seen.append(sql);
    });
    db->Execute(u"attach ':memory:' as k key 'secret'"_s);
    db->Execute(u"select 42"_s);
    EXPECT_TRUE(seen.contains(u"select 42"_s)) << seen.join(u" | "_s).toStdString();
    EXPECT_FALSE(seen.join(u' ').contains(u"secret"_s));
    // Off the main thread the event stays quiet.
    seen.clear();
    std::thread([&] { db->QueryFirstValue(u"select 43"_s); }).join();
    EXPECT_FALSE(seen.contains(u"select 43"_s));
}

// The engine times statements only for a connection someone listens to; a
// listener set before the connection opens, after it, or again after it was
// cleared and the connection reopened hears every statement with the
// engine's own time of it, as the log shows it.
TEST_F(DatabaseTest, StatementsAreTimedWhileSomeoneListens)
{
    if (!FDriver.sqlite3drv_supports_profile())
        GTEST_SKIP() << "no profile callback in this library";
    // A statement long enough for the engine's millisecond clock.
    const QString slow = u"with recursive c(x) as (select 1 union all select x + 1 from c where x < 800000) "
                         "select count(*) from c"_s;
    const QString file = MakeFile(u"timed.db"_s);
    // Whether the engine's callback is set, asked by taking it away: the
    // answer is what it was given as its context (the connection, or none).
    const auto engineTimes = [&](TDLSQLiteDatabase& db) {
        return FDriver.sqlite3_profile(db.Handle(), nullptr, nullptr) == &db;
    };
    struct THeard
    {
        QStringList Statements;
        quint64 SlowNs = 0;
    };
    const auto listener = [&](TDLSQLiteDatabase& db, THeard& heard) {
        return [&db, &heard, slow](QObject* sender, const QString& sql, quint64 ns) {
            EXPECT_EQ(sender, &db);
            heard.Statements.append(sql);
            if (sql == slow)
                heard.SlowNs = ns;
        };
    };
    {
        SCOPED_TRACE("nobody listens");
        const auto db = Open(file);
        EXPECT_EQ(Value(*db, slow), u"800000"_s);
        EXPECT_FALSE(engineTimes(*db));
    }
    for (const bool beforeOpening : {true, false}) {
        SCOPED_TRACE(beforeOpening ? "set before the connection opens" : "set on the open connection");
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(file);
        THeard heard;
        if (beforeOpening)
            db.SetOnProfile(listener(db, heard));
        db.SetConnected(true);
        if (!beforeOpening)
            db.SetOnProfile(listener(db, heard));
        heard.Statements.clear();   // the opening's own reads
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(Value(db, slow), u"800000"_s);
        const qint64 elapsedNs = clock.nsecsElapsed();
        db.Execute(u"select 42"_s);
        EXPECT_EQ(heard.Statements, (QStringList{slow, u"select 42"_s}));
        // the engine's own time of the statement: within what the run took
        EXPECT_GE(heard.SlowNs, quint64(10'000'000));
        EXPECT_LE(heard.SlowNs, quint64(elapsedNs) + 2'000'000);
        // Cleared, it is quiet; reopened without a listener the engine no
        // longer times; a listener set again hears again.
        db.SetOnProfile(nullptr);
        db.Execute(u"select 43"_s);
        EXPECT_FALSE(heard.Statements.contains(u"select 43"_s));
        db.SetConnected(false);
        db.SetConnected(true);
        EXPECT_FALSE(engineTimes(db));
        db.SetOnProfile(listener(db, heard));
        db.Execute(u"select 44"_s);
        EXPECT_EQ(heard.Statements.last(), u"select 44"_s);
        EXPECT_TRUE(engineTimes(db));
    }
}

TEST_F(DatabaseTest, HandlesOutliveTheirConnection)
{
    auto db = Open(MakeFile(u"a.db"_s, u"create table t(a); insert into t values (1), (2)"_s));
    auto handle = db->CreateSQLHandle(u"select a from t; select 2"_s);
    EXPECT_EQ(handle->Items().size(), 2);
    db->Prepare(*handle);
    EXPECT_TRUE(handle->Prepared());
    EXPECT_FALSE(handle->Complete());
    db->SetConnected(false);
    EXPECT_FALSE(handle->Prepared());   // the close finalised it
    db.reset();
    handle.reset();                     // detached: nothing to unregister from
}

// The idle-lock check reaches a connection through the main thread's event
// loop, so it is set going at the loop's first turn: connections made and
// used before any event is handled start no scheduler thread (a script run
// stays single-threaded), and a read left idle for a second is still let go
// once the loop runs.
TEST_F(DatabaseTest, TheIdleLockCheckStartsWithTheEventLoopAndStillLetsAnIdleReadGo)
{
    const auto threads = [] {
        return QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    const qsizetype before = threads();
    const QString file = MakeFile(u"idle.db"_s, u"create table t(a); insert into t values (1)"_s);
    auto db = Open(file);
    db->NoteRead();
    EXPECT_EQ(threads(), before);
    ASSERT_NE(db->GetLastLockTime(), 0);
    QElapsedTimer timer;
    timer.start();
    while (db->GetLastLockTime() != 0 && timer.elapsed() < 10000) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(db->GetLastLockTime(), 0);
    EXPECT_GE(timer.elapsed(), 900);
}
