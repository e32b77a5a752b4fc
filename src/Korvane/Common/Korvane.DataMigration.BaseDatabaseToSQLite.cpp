/*
 * Registers a service for copying from a TBaseDatabase to a TDLSQLiteDatabase, carrying only the
 * plain TDataMigrationOptions; its two class functions name the pair it is registered for.
 */
#include "Korvane.DataMigration.BaseDatabaseToSQLite.h"

#include "Korvane.DataMigration.Options.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Initialization.h"

namespace {

// After the database-to-database service, in the registry's order.
const TUnitRegistration unitReg("Korvane.DataMigration.BaseDatabaseToSQLite", uoRegistrations + 2, [] {
    RegisterDataMigrationService(DataMigrationServiceClassOf<TBaseDatabaseToSQLite>());
});

} // namespace

TBaseDatabaseToSQLite::TBaseDatabaseToSQLite(QObject* parent)
    : TDataMigrationService(std::make_unique<TDataMigrationOptions>(), parent)
{
}

TClass TBaseDatabaseToSQLite::SourceClass()
{
    return &TBaseDatabase::staticMetaObject;
}

TClass TBaseDatabaseToSQLite::DestClass()
{
    return &TDLSQLiteDatabase::staticMetaObject;
}
