#pragma once
// The adapters under the script-side database classes (unit SQLite): a
// driver object over the process-wide SQLite library, and the connection
// and query classes as the Pascal scripts see them. They add no state of
// their own. Main thread.

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Query.h"

#include <QtCore/QString>

// The query's text as one string, each line followed by a line break.
QString QueryTextWithLineBreaks(const TDLQuery& Query);

class TDLSQLiteDriver
{
public:
    virtual ~TDLSQLiteDriver() = default;

    // The file of the library the process driver has loaded.
    QString FileName() const;
    // Loads the library from the file. The loaded one's name (A to Z in any
    // case) changes nothing; another is refused while any connection of the
    // process is open ("Cannot change the SQLite library while databases are
    // open"); a file that does not load leaves the library loaded before.
    void SetFileName(const QString& Value);
};

// A connection over the process-wide driver.
class TDLAdapterDatabase : public TDLSQLiteDatabase
{
    Q_OBJECT

public:
    explicit TDLAdapterDatabase(QObject* AOwner = nullptr);
};

class TDLAdapterQuery : public TDLQuery
{
    Q_OBJECT

public:
    explicit TDLAdapterQuery(QObject* AOwner = nullptr) : TDLQuery(AOwner) {}
};
