// Test main for framework and model code: no display, a QCoreApplication.
#include "TestMainCommon.h"

#include <QtCore/QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QTemporaryDir temp;
    ZelTest::PrepareTestProcess(temp);
    InitializeUnits();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
