#pragma once
// The registered service of any connection into an SQLite database: it
// reserves that pair of classes in the registry and does nothing itself.

#include "Korvane.DataMigration.h"

class TBaseDatabaseToSQLite : public TDataMigrationService
{
    Q_OBJECT

public:
    explicit TBaseDatabaseToSQLite(QObject* parent = nullptr);

    static TClass SourceClass();
    static TClass DestClass();

protected:
    TClass GetSourceClass() const override { return SourceClass(); }
    TClass GetDestClass() const override { return DestClass(); }
};
