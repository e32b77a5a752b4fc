// Copies a table of six columns (integer key, text, real, integer, text,
// BLOB) into an empty file with the database-to-database transfer, beside
// the sqlite3 shell's attach and INSERT ... SELECT into an empty copy of
// the schema (the column form, and for information the "select *" form,
// which copies pages without decoding rows); then writes the table as a
// script beside `sqlite3 a.db .dump`.
//   bench_TransferTables [rows]   1,000,000 rows unless given
// KORVANE_BENCH_SMOKE=1 runs a tiny table once.

#include "BenchTables.h"
#include "Korvane.DataMigration.SQLiteToSQLiteDb.h"
#include "Korvane.DataMigration.SQLiteToSQLiteScript.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Used for the shell's empty target. The "select *" form matches columns by position, and SQLite
// copies whole pages only between tables of the same layout, so this has to stay in step with the
// table MakeTransferTable builds.
const QString kSchema = u"create table t (id integer primary key, name text, price real, qty integer, note text, data blob)"_s;

void Open(TDLSQLiteDatabase& db, TSQLite3Driver& driver, const QString& file)
{
    db.SetSQLite3Driver(&driver);
    db.SetFileName(file);
    // Whether the file exists decides: a missing one is created, an existing one is opened with
    // its content. So the first call for a.db creates it and the later calls read the rows put
    // there.
    if (QFile::exists(file))
        db.SetConnected(true);
    else
        db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
}

// The source's schema, read once for a transfer.
std::unique_ptr<TDLSQLiteMetadata> ReadSchema(TDLSQLiteDatabase& source)
{
    // The model is given the address of source, so the caller has to keep source alive as long as
    // the model. In main each source is declared before its model and so is destroyed after it.
    auto model = std::make_unique<TDLSQLiteMetadata>();
    model->SetDatabase(&source);
    model->Refresh();
    return model;
}

double Seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    // The smoke setting wins over the argument. An argument that is not a number reads as 0 rows.
    const qint64 rows = smoke ? 1000 : (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000);
    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(ResolveSQLiteLibraryName())) {
        std::fprintf(stderr, "no SQLite library\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString sourceFile = dir.filePath(u"a.db"_s);
    {
        // The inner scope ends this database object before the timed parts open the same file with
        // their own.
        TDLSQLiteDatabase source;
        Open(source, driver, sourceFile);
        MakeTransferTable(source, rows);
    }

    // Ours: the transfer into an empty file.
    const QString oursFile = dir.filePath(u"ours.db"_s);
    double ours = 0;
    {
        TDLSQLiteDatabase source, dest;
        Open(source, driver, sourceFile);
        Open(dest, driver, oursFile);
        // Read before the timer starts, so loading the schema is not counted; creating the copier
        // and setting its options is.
        const std::unique_ptr<TDLSQLiteMetadata> model = ReadSchema(source);
        QElapsedTimer timer;
        timer.start();
        TSQLiteToSQLiteDb copy;
        copy.SetSourceMetadata(model.get());
        copy.SetDestDatabase(&dest);
        copy.InitGlobalOptions();
        copy.InitDetailOptions();
        copy.Execute();
        ours = Seconds(timer);
        // Checked after the time is taken and before a rate is printed, so a short copy yields no
        // figure.
        if (dest.QueryFirstValue(u"select count(*) from t"_s).toLongLong() != rows) {
            std::fprintf(stderr, "the copy lost rows\n");
            return 1;
        }
    }
    std::printf("rows/s  %.0f   (%lld rows of six columns into an empty file: %.3f s)\n", double(rows) / ours,
                static_cast<long long>(rows), ours);

    // Ours: the table as a script.
    const QString scriptFile = dir.filePath(u"ours.sql"_s);
    double script = 0;
    {
        TDLSQLiteDatabase source;
        Open(source, driver, sourceFile);
        const std::unique_ptr<TDLSQLiteMetadata> model = ReadSchema(source);
        QFile file(scriptFile);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QElapsedTimer timer;
        timer.start();
        TSQLiteToSQLiteScript writer;
        writer.SetSourceMetadata(model.get());
        writer.SetDestStream(&file);
        writer.InitGlobalOptions();
        writer.InitDetailOptions();
        // The options receive a plain pointer, so this owner has to live until Execute has
        // finished.
        const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
        writer.Options()->SetEncoding(utf8.get());
        writer.Execute();
        // Closing writes out what QFile still buffers. Done before the time is read, it puts that
        // write into the measurement, and the size printed below is that of the complete script.
        file.close();
        script = Seconds(timer);
    }
    std::printf("script  %.3f s   (%.1f MiB)\n", script, double(QFile(scriptFile).size()) / (1024.0 * 1024.0));

    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    // Our own figures are already printed, so a missing shell ends the program with success.
    if (shell.isEmpty()) {
        std::printf("no sqlite3 shell to compare with\n");
        return 0;
    }
    // Builds a new file with an empty t for each call, so the second insert does not collide with
    // the ids of the first. The inner scope ends our connection before the shell starts. The shell
    // runs its arguments in order on one connection, so attach has to precede the insert that
    // names src.
    const auto shellCopy = [&](const QString& insert) {
        const QString file = dir.filePath(u"shell.db"_s);
        QFile::remove(file);
        {
            TDLSQLiteDatabase empty;
            Open(empty, driver, file);
            empty.Execute(kSchema);
        }
        return RunProcess(shell, {file, u"attach '%1' as src"_s.arg(sourceFile), insert}, QString());
    };
    // id is an integer primary key and so an alias of rowid; both receive the same value. Naming
    // the columns rather than "*" makes SQLite decode and rebuild each row, which is the work our
    // transfer is compared with.
    const TProcessRun columns = shellCopy(
        u"insert into main.t(rowid, id, name, price, qty, note, data) select rowid, id, name, price, qty, note, data from src.t"_s);
    const TProcessRun pages = shellCopy(u"insert into main.t select * from src.t"_s);
    const TProcessRun dump = RunProcess(shell, {sourceFile, u".dump"_s}, QString(), dir.filePath(u"shell.sql"_s));
    // One failed shell run drops the whole comparison, because the line below needs all three
    // times.
    if (!columns.Ok || !pages.Ok || !dump.Ok) {
        std::printf("the sqlite3 shell failed\n");
        return 0;
    }
    // The copy ratio divides by the column form, not the page copy: 3 s for ours beside 2 s prints
    // 1.50x.
    std::printf("shell   copy %.3f s (ours %.2fx; 'select *' page copy %.3f s), .dump %.3f s (ours %.2fx)\n",
                columns.Seconds, ours / columns.Seconds, pages.Seconds, dump.Seconds, script / dump.Seconds);
    return 0;
}
