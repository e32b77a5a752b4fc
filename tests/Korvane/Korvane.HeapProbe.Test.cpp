// The heap probe replaces the global operator new and delete from ZelCore.
// That only takes effect when the program looks ZelCore up before the C++
// library, i.e. when ZelCore comes first among the loaded objects.
#include "Zel.Test.Support.h"

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

using namespace Qt::StringLiterals;

TEST(ProgramAllocation, ZelCoreIsSearchedBeforeTheCppLibrary)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The loader lists the objects in its search order and exits at once.
    env.insert(u"LD_TRACE_LOADED_OBJECTS"_s, u"1"_s);
    program.setProcessEnvironment(env);
    program.start(QString::fromLocal8Bit(KORVANE_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    const QString listing = QString::fromLocal8Bit(program.readAllStandardOutput());
    const qsizetype zelCore = listing.indexOf(u"libZelCore.so"_s);
    const qsizetype cpp = listing.indexOf(u"libstdc++.so"_s);
    ASSERT_GE(zelCore, 0) << listing.toStdString();
    ASSERT_GE(cpp, 0) << listing.toStdString();
    EXPECT_LT(zelCore, cpp) << listing.toStdString();
}
