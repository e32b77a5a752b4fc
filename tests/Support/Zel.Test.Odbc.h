#pragma once
// The ODBC ground of a test program: one folder per program holding
// odbcinst.ini (the SQLite and PostgreSQL drivers by the paths their
// packages install, and the file-DSN folder), odbc.ini and .dsn files, named
// through ODBCSYSINI and ODBCINI before the first ODBC call; and, on demand,
// one private PostgreSQL server listening only on a Unix socket in that
// folder (as root it runs as nobody), stopped by its pid when the program
// ends. Main thread.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ZelTest {

inline constexpr const char* kSQLiteOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
inline constexpr const char* kPostgresOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
inline constexpr const char* kPostgresBin = "/usr/lib/postgresql/15/bin";

class TOdbcSandbox
{
public:
    TOdbcSandbox()
    {
        // Readable by nobody, which the server runs as under root.
        ::chmod(QFile::encodeName(FDir.path()).constData(), 0755);
        QDir(FDir.path()).mkpath(QStringLiteral("dsn"));
        Write(QStringLiteral("odbcinst.ini"),
              QStringLiteral("[ODBC]\nFileDSNPath=%1\n\n[SQLite3]\nDescription=SQLite 3\nDriver=%2\n\n"
                             "[PostgreSQL Unicode]\nDescription=PostgreSQL\nDriver=%3\n")
                  .arg(DsnFolder(), QString::fromLatin1(kSQLiteOdbcDriver), QString::fromLatin1(kPostgresOdbcDriver)));
        Write(QStringLiteral("odbc.ini"), QString());
        qputenv("ODBCSYSINI", QFile::encodeName(FDir.path()));
        qputenv("ODBCINI", QFile::encodeName(Path(QStringLiteral("odbc.ini"))));
    }
    // A forked child that ends through exit() leaves the server and the folder to its parent.
    ~TOdbcSandbox()
    {
        if (::getpid() != FOwner) {
            FDir.setAutoRemove(false);
            return;
        }
        StopPostgres();
    }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }
    QString DsnFolder() const { return Path(QStringLiteral("dsn")); }

    // A user data source of the SQLite driver on that database file.
    void AddSQLiteDsn(const QString& name, const QString& databaseFile)
    {
        FOdbcIni += QStringLiteral("[%1]\nDescription=test source %1\nDriver=SQLite3\nDatabase=%2\n\n")
                        .arg(name, databaseFile);
        Write(QStringLiteral("odbc.ini"), FOdbcIni);
    }
    // A file DSN in the file-DSN folder; its path.
    QString AddFileDsn(const QString& fileName, const QString& databaseFile)
    {
        const QString path = DsnFolder() + u'/' + fileName;
        WriteFile(path, QStringLiteral("[ODBC]\nDRIVER=SQLite3\nDatabase=%1\n").arg(databaseFile));
        return path;
    }
    static QString SQLiteConnectionString(const QString& databaseFile)
    {
        return QStringLiteral("DRIVER={SQLite3};Database=%1;").arg(databaseFile);
    }

    // Starts the server on first use; false (with Error set) when it cannot run.
    bool StartPostgres()
    {
        if (FPostgresPid > 0)
            return true;
        if (!QFile::exists(QString::fromLatin1(kPostgresBin) + QStringLiteral("/postgres"))) {
            Error = QStringLiteral("postgresql-15 is not installed");
            return false;
        }
        const QString data = Path(QStringLiteral("pgdata"));
        if (!RunAsServerUser(QStringLiteral("initdb"),
                             {QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("postgres"),
                              QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                              QStringLiteral("--no-sync"), QStringLiteral("-D"), data}))
            return false;
        QProcess server;
        QStringList program = ServerCommand(QStringLiteral("postgres"),
            {QStringLiteral("-D"), data, QStringLiteral("-k"), FDir.path(), QStringLiteral("-c"),
             QStringLiteral("listen_addresses="), QStringLiteral("-c"), QStringLiteral("fsync=off")});
        const QString exe = program.takeFirst();
        server.setStandardOutputFile(Path(QStringLiteral("postgres.log")));
        server.setStandardErrorFile(Path(QStringLiteral("postgres.log")));
        qint64 pid = 0;
        server.setProgram(exe);
        server.setArguments(program);
        if (!server.startDetached(&pid)) {
            Error = QStringLiteral("postgres did not start");
            return false;
        }
        FPostgresPid = pid;
        for (int i = 0; i < 300; ++i) {
            if (QFile::exists(Path(QStringLiteral(".s.PGSQL.5432")))
                && Psql(QStringLiteral("select 1")).trimmed() == QStringLiteral("1"))
                return true;
            QThread::msleep(100);
        }
        Error = QStringLiteral("postgres did not answer: ") + ReadLog();
        return false;
    }
    void StopPostgres()
    {
        if (FPostgresPid <= 0 || ::getpid() != FOwner)
            return;
        // setpriv execs postgres itself, so the pid is the server's.
        ::kill(pid_t(FPostgresPid), SIGINT);
        for (int i = 0; i < 100 && ::kill(pid_t(FPostgresPid), 0) == 0; ++i)
            QThread::msleep(100);
        FPostgresPid = 0;
    }
    QString PostgresConnectionString(const QString& extra = QString()) const
    {
        return QStringLiteral("DRIVER={PostgreSQL Unicode};Servername=%1;Port=5432;Database=postgres;UID=postgres;%2")
            .arg(FDir.path(), extra);
    }
    // psql's unaligned output of the SQL, or of the file of statements
    // (its errors included); psql is stopped after TimeoutMs.
    QString Psql(const QString& sql, bool isFile = false, int TimeoutMs = 120000) const
    {
        QProcess psql;
        psql.start(QString::fromLatin1(kPostgresBin) + QStringLiteral("/psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                    QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), FDir.path(),
                    QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("postgres"),
                    isFile ? QStringLiteral("-f") : QStringLiteral("-c"), sql});
        if (!psql.waitForFinished(TimeoutMs))
            return QStringLiteral("psql did not finish");
        return QString::fromUtf8(psql.readAllStandardOutput()) + QString::fromUtf8(psql.readAllStandardError());
    }
    QString ReadLog() const
    {
        QFile log(Path(QStringLiteral("postgres.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    QString Error;

private:
    static QStringList ServerCommand(const QString& tool, const QStringList& args)
    {
        const QString exe = QString::fromLatin1(kPostgresBin) + u'/' + tool;
        // The server refuses to run as root.
        if (::geteuid() == 0)
            return QStringList{QStringLiteral("/usr/bin/setpriv"), QStringLiteral("--reuid=nobody"),
                               QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"), exe}
                + args;
        return QStringList{exe} + args;
    }
    bool RunAsServerUser(const QString& tool, const QStringList& args)
    {
        if (::geteuid() == 0) {
            // The server's user writes its data folder and socket here.
            QProcess chown;
            chown.start(QStringLiteral("/bin/chown"), {QStringLiteral("nobody:nogroup"), FDir.path()});
            chown.waitForFinished();
        }
        QStringList program = ServerCommand(tool, args);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program.takeFirst(), program);
        process.waitForFinished(120000);
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        Error = tool + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll());
        return false;
    }
    void Write(const QString& name, const QString& text) { WriteFile(Path(name), text); }
    static void WriteFile(const QString& path, const QString& text)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    }

    pid_t FOwner = ::getpid();
    QTemporaryDir FDir;
    QString FOdbcIni;
    qint64 FPostgresPid = 0;
};

// The program's sandbox, made on first use (before any ODBC call of the
// program's tests).
inline TOdbcSandbox& OdbcSandbox()
{
    static TOdbcSandbox sandbox;
    return sandbox;
}

} // namespace ZelTest
