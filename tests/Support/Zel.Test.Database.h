#pragma once
// A real database file in a temporary folder, connected through a driver of
// its own: the fixture part that tests of connections, datasets and the
// product's runners share.

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace ZelTest {

class TTestDatabase
{
public:
    // Loads library (the system's by default) and creates a new file; a
    // later call unloads, loads again and starts another file.
    void Open(const QString& library = QString::fromLatin1(kSystemSQLiteLibrary))
    {
        ASSERT_TRUE(Dir.isValid());
        if (Db.Connected())
            Db.SetConnected(false);
        if (FLoaded)
            Driver.sqlite3drv_unload_library();
        ASSERT_TRUE(Driver.sqlite3drv_load_library(library));
        FLoaded = true;
        Db.SetSQLite3Driver(&Driver);
        Db.SetFileName(Path(QString::number(++FFiles) + QStringLiteral(".db")));
        Db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        if (!Db.Connected())
            Db.SetConnected(true);
    }
    QString Path(const QString& name) const { return Dir.path() + QLatin1Char('/') + name; }

    QTemporaryDir Dir;
    TSQLite3Driver Driver;
    TDLSQLiteDatabase Db;

private:
    bool FLoaded = false;
    int FFiles = 0;
};

} // namespace ZelTest
