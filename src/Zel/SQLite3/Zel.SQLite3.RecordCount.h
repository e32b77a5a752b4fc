#pragma once
// Row counts of a dataset's statement with the values of its parameters
// bound, so that they count the rows the dataset shows: on the dataset's
// own connection, and on a read-only connection of their own on a thread,
// whose answer goes back through the dataset's mailbox (TRecordCountThread
// with the values). A statement with parameters counted without its values
// counts other rows. Main thread, except the thread's own counting.

#include "Zel.SQLite3.BindValues.h"
#include "Zel.SQLite3.SQLDataSet.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class TDLSQLiteDatabase;

// The rows sql gives on the connection with those values bound: its
// count(*) when it is a SELECT that takes one, else its rows stepped; -1
// (unknown) when a value does not bind, the statement fails or stops, or
// the count exceeds an int. Without values it is the connection's own count.
int CountRowsWithParams(TDLSQLiteDatabase& db, const QString& sql, const TBoundParams& params);

// TRecordCountThread's counting and start, with the values bound to the
// count; a value that does not bind fails the count (kCountFailed).
qint64 CountOnOwnConnection(TRecordCountMailbox& mailbox, TSQLite3Driver& driver, const QString& fileName,
    const QString& sql, const QStringList& databases, const TBoundParams& params);
void StartRecordCount(TRecordCountMailboxPtr mailbox, TSQLite3Driver* driver, const QString& fileName,
    const QString& sql, const QStringList& databases, TBoundParams params);
