/*
 * Checks how the user and shared data folders follow from HOME and the XDG variables, and how the
 * folder service and the program path are answered. The tests that change variables do so for the
 * whole process, so each of them first creates a guard that puts the old values back when the test
 * ends. The last test relies on that, because it compares the process-wide service with the
 * present value of XDG_DATA_HOME.
 */
#include "Zel.AppFolders.h"

#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Restores the variables a test changes; each test program is its own
// process, but the cases of one test share it.
class EnvironmentGuard
{
public:
    explicit EnvironmentGuard(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            FSaved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }
    ~EnvironmentGuard()
    {
        for (const auto& s : FSaved) {
            if (s.Set)
                qputenv(s.Name, s.Value);
            else
                qunsetenv(s.Name);
        }
    }

private:
    // Set is kept apart from Value because qgetenv gives an empty array for an unset variable as
    // well as for an empty one. Name is a bare pointer, so the names handed in must outlive the
    // guard, as string literals do.
    struct TSaved { const char* Name; bool Set; QByteArray Value; };
    std::vector<TSaved> FSaved;
};

// A null value removes the variable, while an empty string would leave it set but empty.
void SetOrUnset(const char* name, const char* value)
{
    if (value)
        qputenv(name, value);
    else
        qunsetenv(name);
}

// The home expected when HOME is missing or relative: the passwd entry of the real user id, or the
// root folder if there is none.
QString PasswdHome()
{
    const passwd* pw = getpwuid(getuid());
    return pw ? QDir::cleanPath(QString::fromLocal8Bit(pw->pw_dir)) : u"/"_s;
}

} // namespace

TEST(AppFolders, SystemFoldersFollowXdgAndFallBackToHome)
{
    EnvironmentGuard guard({"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"});
    // For "rel:/a/b/:/c" the relative part is passed over and the trailing slash dropped, which
    // gives /a/b. "::" holds nothing but empty parts and so counts as unset.
    const struct {
        const char* name; const char* home; const char* dataHome; const char* dataDirs;
        int kind; QString expected;
    } cases[] = {
        {"data home set", "/h", "/x/share/", nullptr, sfRoamingAppData, u"/x/share"_s},
        {"data home unset", "/h", nullptr, nullptr, sfRoamingAppData, u"/h/.local/share"_s},
        {"data home relative", "/h", "rel/share", nullptr, sfRoamingAppData, u"/h/.local/share"_s},
        {"no home at all", nullptr, nullptr, nullptr, sfRoamingAppData, PasswdHome() + u"/.local/share"_s},
        {"relative home", "h", nullptr, nullptr, sfRoamingAppData, PasswdHome() + u"/.local/share"_s},
        {"first absolute data dir", "/h", nullptr, "rel:/a/b/:/c", sfCommonAppData, u"/a/b"_s},
        {"data dirs unset", "/h", nullptr, nullptr, sfCommonAppData, u"/usr/local/share"_s},
        {"data dirs empty", "/h", nullptr, "::", sfCommonAppData, u"/usr/local/share"_s},
        {"program files", "/h", nullptr, nullptr, sfProgramFiles, u"/usr/local/lib"_s},
        {"unknown kind", "/h", nullptr, nullptr, 27, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetOrUnset("HOME", c.home);
        SetOrUnset("XDG_DATA_HOME", c.dataHome);
        SetOrUnset("XDG_DATA_DIRS", c.dataDirs);
        const QString folder = GetShellFolder(c.kind);
        EXPECT_EQ(folder, c.expected);
        // The unknown kind answers an empty text, which is no absolute path.
        if (!folder.isEmpty()) {
            EXPECT_TRUE(QDir::isAbsolutePath(folder));
        }
    }
}

TEST(AppFolders, BaseServiceAnswersTheSystemFoldersWithATrailingSlash)
{
    EnvironmentGuard guard({"XDG_DATA_HOME", "XDG_DATA_DIRS"});
    qputenv("XDG_DATA_HOME", "/u/data");
    qputenv("XDG_DATA_DIRS", "/c/one:/c/two");
    const TAppFolders folders;
    EXPECT_FALSE(folders.IsPortable());
    EXPECT_EQ(folders.GetUserDataPath(), u"/u/data/"_s);
    EXPECT_EQ(folders.GetCommonDataPath(), u"/c/one/"_s);
}

TEST(AppFolders, ProgramFolderIsTheFolderOfTheRunningFile)
{
    EXPECT_EQ(GetProgramPath(), QCoreApplication::applicationFilePath());
    EXPECT_EQ(GetProgramFolder(), QCoreApplication::applicationDirPath() + u'/');
}

TEST(AppFolders, ProcessWideServiceExistsAfterInitialisation)
{
    EXPECT_EQ(IAppFolders::IID.toString(), u"{9e11ebd3-f901-4349-920e-ce48531ccdab}"_s);
    const auto folders = AppFolders();
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->GetUserDataPath(), IncludeTrailingSlash(qEnvironmentVariable("XDG_DATA_HOME")));
}
