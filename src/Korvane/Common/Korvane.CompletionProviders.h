#pragma once
// The name providers of code completion over one connection. Main thread.

#include "Korvane.CompletionProposal.h"

class TDLSQLiteDatabase;

// The ten providers over one connection, as the main window wires them: the
// current database's names, nothing while there is none.
class TCompletionDatabaseProviders : public QObject
{
    Q_OBJECT

public:
    explicit TCompletionDatabaseProviders(QObject* parent = nullptr) : QObject(parent) {}
    void SetDatabase(TDLSQLiteDatabase* value) { FDatabase = value; }
    // Fills (or, with nullptr, clears) all ten providers of Target.
    void Assign(TCompletionProposal* Target);
    static void Clear(TCompletionProposal* Target);

    void GetDatabases(QObject* Sender, QStringList& Values);
    void GetSavepoints(QObject* Sender, QStringList& Values);
    void GetCollations(QObject* Sender, QStringList& Values);
    void GetFunctions(QObject* Sender, QStringList& Values);
    void GetPragmas(QObject* Sender, QStringList& Values);
    void GetTableNames(QObject* Sender, QStringList& Values);
    void GetViewNames(QObject* Sender, QStringList& Values);
    void GetIndexNames(QObject* Sender, QStringList& Values);
    void GetTriggerNames(QObject* Sender, QStringList& Values);
    void GetFieldNames(QObject* Sender, const QString& TableName, QStringList& Values);

private:
    TDLSQLiteDatabase* Connected() const;
    // observed; the owner clears it before the connection goes
    TDLSQLiteDatabase* FDatabase = nullptr;
};
