/*
 * Takes the title and version line from the program file's version data at construction, hands
 * Execute to the OnExecute handler and answers the closing of the view with a deferred deletion.
 */
#include "Korvane.HelpAboutViewModel.h"

#include "Zel.AppFolders.h"
#include "Zel.Binding.Events.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Version.h"

using namespace Qt::StringLiterals;

TKorvaneHelpAboutViewModel::TKorvaneHelpAboutViewModel(QObject* parent) : TViewModel(parent)
{
    const TVersion& version = GetFileVersionInfo(GetProgramPath());
    SetTitle(LoadResString(u"%s for SQLite"_s, {version.ProductName()}));
    SetVersion(LoadResString(u"Version %s"_s, {version.FileVersion()}));
}

void TKorvaneHelpAboutViewModel::SetVersion(const QString& Value)
{
    // An unchanged value returns early, so bound views are notified only of a real change.
    if (FVersion == Value)
        return;
    FVersion = Value;
    NotifyPropertyChanged(u"Version"_s);
}

void TKorvaneHelpAboutViewModel::Execute()
{
    if (OnExecute)
        OnExecute(this);
}

void TKorvaneHelpAboutViewModel::ViewClose(QObject*)
{
    deleteLater();
}

ZEL_REGISTER_CLASS(TKorvaneHelpAboutViewModel)
ZEL_REGISTER_EVENTS(TKorvaneHelpAboutViewModel, ZEL_EVENT(TKorvaneHelpAboutViewModel, OnExecute))
