#pragma once
// One refresh of the open-statements window without the window: every open
// database's unfinalised statements, which of them hold their database (have
// been stepped and not reset) and for how long, and the program's registered
// lock holds, with the summary line the window shows above them.

#include "Korvane.HoldTimes.h"
#include "Zel.SQLite3.LockWatch.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

class TDLSQLiteDatabase;
class TMetadataList;

struct TOpenStatementSource
{
    QString Alias;
    TDLSQLiteDatabase* Database = nullptr;
};

struct TOpenStatementRow
{
    QString Database;
    QString Holding;   // "yes" or empty
    QString Held;      // "%ds" or empty
    QString SQL;
};

struct TOpenStatementPass
{
    std::vector<TOpenStatementRow> Rows;
    int Open = 0;
    int Holding = 0;
    int Hidden = 0;   // idle statements of other components, not listed unless all are shown
    QStringList HoldingAliases;
    QString Summary;
};

// The open databases of the list that have a connection, in list order.
std::vector<TOpenStatementSource> OpenStatementSources(const TMetadataList* List);

// One pass over the sources' statements, then the lock holds, on Times. A
// busy statement, one of the connection's own (its SQL handles and cursor
// holders) or, with ShowAll, any statement gets a row; every hold does.
TOpenStatementPass CollectOpenStatements(const std::vector<TOpenStatementSource>& Sources,
                                         const std::vector<TLockHold>& Holds, TStatementHoldTimes& Times,
                                         bool ShowAll, TDateTime Now);

QString OpenStatementsSummary(int Open, int Holding, const QStringList& HoldingAliases, int Hidden, bool ShowAll);

// "OpenStatements.ShowAll": "1" is on; anything else, or nothing, is off.
bool ReadShowAllStatements();
void WriteShowAllStatements(bool Value);
