// The main view model's help and link commands: the local help file, the
// maker's and SQLite's pages and the feedback address, all opened by the
// desktop.
#include "Korvane.MainViewModel.h"

#include "Korvane.OpenExportedFile.h"
#include "Korvane.WebAddresses.h"
#include "Zel.AppFolders.h"
#include "Zel.System.Version.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace {

const QString kHomePage = KorvaneHomePage();
const QString kFeedback = u"mailto:support@korvane.example.org"_s;
const QString kSQLiteHomePage = u"https://sqlite.org/"_s;
const QString kSQLiteDocs = u"https://sqlite.org/docs.html"_s;

} // namespace

QString ToFileURL(const QString& Path)
{
    QString path = Path;
    path.replace(u'\\', u'/');
    path.replace(u"%"_s, u"%25"_s);
    path.replace(u"#"_s, u"%23"_s);
    path.replace(u"?"_s, u"%3F"_s);
    path.replace(u" "_s, u"%20"_s);
    return (path.startsWith(u'/') ? u"file://"_s : u"file:///"_s) + path;
}

bool ShellOpen(const QString& Target, const QString& Operation)
{
    Q_UNUSED(Operation);   // the desktop has one way to open an address
    // A plain path is a local file; anything with a scheme is an address as written.
    const bool address = Target.contains(u"://"_s) || Target.startsWith(u"mailto:"_s, Qt::CaseInsensitive);
    return OpenDesktopUrl(address ? QUrl(Target, QUrl::StrictMode) : QUrl::fromLocalFile(Target));
}

void OpenHelpFile(const QString& FileName, const QString& Version)
{
    if (!QFileInfo::exists(FileName))
        ShellOpen(kHomePage, QString());
    else if (!Version.isEmpty())
        ShellOpen(ToFileURL(FileName) + u"?v="_s + Version, QString());
    else
        ShellOpen(FileName, u"open"_s);
}

QString HelpFileName()
{
    QString folder = GetCommonAppDataFolder();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + u"Korvane/Help/6/index.html"_s;
}

void TKorvaneMainViewModel::acHelpContentsExecute(QObject*)
{
    OpenHelpFile(HelpFileName(), GetFileVersionInfo(GetProgramPath()).FileVersion());
}

void TKorvaneMainViewModel::acKorvaneHomepageExecute(QObject*)
{
    ShellOpen(kHomePage, QString());
}

void TKorvaneMainViewModel::acSQLiteHomepageExecute(QObject*)
{
    ShellOpen(kSQLiteHomePage, QString());
}

void TKorvaneMainViewModel::acSQLiteOnlineHelpExecute(QObject*)
{
    ShellOpen(kSQLiteDocs, QString());
}

void TKorvaneMainViewModel::acSendFeedbackExecute(QObject*)
{
    ShellOpen(kFeedback, QString());
}
