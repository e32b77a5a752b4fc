#pragma once
// An SQL script read from a stream in a chosen encoding and run statement
// by statement into an open SQLite database, inside the destination
// bracket (foreign keys off and on, the transfer savepoint). The script is
// read through the connection's stream reader whatever its size, decoded
// strictly (bytes the encoding cannot decode end it like a failing
// statement); only progress differs: per statement (counted first) for a
// script under 10 MiB, per mille of the stream for a larger one. Main
// thread; neither the stream nor the connection is owned.

#include "Korvane.DataMigration.h"
#include "Korvane.DataMigration.Options.h"

#include <memory>

class QIODevice;
class TDLSQLiteDatabase;
class TEncoding;

class TSQLiteScriptToSQLiteOptions : public TDataMigrationOptions
{
    Q_OBJECT
    Q_PROPERTY(bool UseTransaction READ UseTransaction WRITE SetUseTransaction)
    Q_PROPERTY(bool HideExceptions READ HideExceptions WRITE SetHideExceptions)

public:
    Q_INVOKABLE explicit TSQLiteScriptToSQLiteOptions(QObject* parent = nullptr);
    ~TSQLiteScriptToSQLiteOptions() override;

    bool UseTransaction() const { return FUseTransaction; }
    void SetUseTransaction(bool value) { FUseTransaction = value; }
    bool HideExceptions() const { return FHideExceptions; }
    void SetHideExceptions(bool value) { FHideExceptions = value; }
    // The options keep a copy of their own.
    const TEncoding* Encoding() const { return FEncoding.get(); }
    void SetEncoding(const TEncoding* value);

private:
    bool FUseTransaction = false;
    bool FHideExceptions = false;
    std::unique_ptr<TEncoding> FEncoding;
};

// The size from which a script's progress is told per mille of the stream.
constexpr qint64 kWholeScriptLimit = 10485760;

class TSQLiteScriptToSQLite : public TDataMigrationService
{
    Q_OBJECT

public:
    explicit TSQLiteScriptToSQLite(QObject* parent = nullptr);
    ~TSQLiteScriptToSQLite() override;

    static TClass OptionsClass() { return &TSQLiteScriptToSQLiteOptions::staticMetaObject; }
    static TClass SourceClass();
    static TClass DestClass();
    TSQLiteScriptToSQLiteOptions* Options() const;
    QIODevice* SourceStream() const;
    void SetSourceStream(QIODevice* value);
    TDLSQLiteDatabase* DestDatabase() const;
    void SetDestDatabase(TDLSQLiteDatabase* value);
    bool Aborted() const { return FAborted; }

    void InitGlobalOptions() override;
    void Execute() override;

    // kWholeScriptLimit unless a test lowers it.
    void SetWholeScriptLimit(qint64 value) { FWholeScriptLimit = value; }

protected:
    TClass GetSourceClass() const override { return SourceClass(); }
    TClass GetDestClass() const override { return DestClass(); }

    void RunScript();
    void RunScriptWhole();
    void RunScriptChunked();
    // Every statement of the script and of the bracket runs through here.
    void ExecuteScriptSQL(const QString& SQL);

private:
    bool FAborted = false;
    qint64 FWholeScriptLimit = kWholeScriptLimit;
};
