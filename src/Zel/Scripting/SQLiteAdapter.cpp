/*
 * Connects the script classes to the process-wide SQLite driver, whose library is shared, so
 * SetFileName affects every user of that driver.
 */
#include "SQLiteAdapter.h"

#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Unicode.Tools.h"

using namespace Qt::StringLiterals;

QString QueryTextWithLineBreaks(const TDLQuery& Query)
{
    QString text;
    for (const QString& line : Query.SQL())
        text += line + u"\r\n"_s;
    return text;
}

QString TDLSQLiteDriver::FileName() const
{
    return SQLite3Drivers().SQLite3Driver()->DLLFileName();
}

void TDLSQLiteDriver::SetFileName(const QString& Value)
{
    TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    if (driver->DriverLoaded() && CompareTextAZ(Value, driver->DLLFileName()) == 0)
        return;
    // Loading unloads the library in use: open connections would lose their code.
    if (OpenConnectionCount() > 0)
        throw Exception(LoadResString(u"Cannot change the SQLite library while databases are open"_s));
    // Read before the load, because a failed attempt is undone by loading this file again; it
    // stays empty when no library was loaded, and then nothing is restored.
    const QString previous = driver->DriverLoaded() ? driver->DLLFileName() : QString();
    if (!driver->sqlite3drv_load_library(Value) && !previous.isEmpty())
        driver->sqlite3drv_load_library(previous);
}

TDLAdapterDatabase::TDLAdapterDatabase(QObject* AOwner) : TDLSQLiteDatabase(AOwner)
{
    // Each script connection starts on the shared driver, the same one SetFileName reloads.
    SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
}
