#pragma once
// The ground of tests on real database files: a temporary folder, the
// system's SQLite library bound through a driver of the test's own, and the
// bracket quote pair for the test's length (the one before comes back).

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Driver.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace ZelTest {

class TSQLiteFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FDriver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        FOldPair = IdentifierQuotePair();
        SetIdentifierQuotePair(QStringLiteral("[]"));
    }
    void TearDown() override { SetIdentifierQuotePair(FOldPair); }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    QTemporaryDir FDir;
    TSQLite3Driver FDriver;
    QString FOldPair;
};

} // namespace ZelTest
