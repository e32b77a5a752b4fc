// Test main for widget code: a QApplication on the offscreen platform.
#include "TestMainCommon.h"

#include "Zel.System.Application.Vcl.h"

#include <QtWidgets/QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QTemporaryDir temp;
    ZelTest::PrepareTestProcess(temp);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    InitializeUnits();
    TZelApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
