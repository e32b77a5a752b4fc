#pragma once
// A Lua engine with its output collected, and real database files in a
// temporary folder opened through the process driver, for the tests of the
// scripting units.

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.Scripting.Lua.Ext.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

template <class TEngine>
class ScriptFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        FEngine = std::make_shared<TEngine>();
        FEngine->SetOnPrint([this](QObject*, const QString& value) {
            FOutput += value;
            FPieces.append(value);
        });
    }
    void TearDown() override { FEngine->SetOnPrint({}); }

    // Runs the script; its messages, FOutput holding what it printed.
    bool Run(const QString& script)
    {
        FOutput.clear();
        FPieces.clear();
        FEngine->SetScript(script);
        return FEngine->Run(FMessages);
    }
    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    QTemporaryDir FDir;
    std::shared_ptr<TEngine> FEngine;
    QString FOutput;
    QStringList FPieces;
    QString FMessages;
};
