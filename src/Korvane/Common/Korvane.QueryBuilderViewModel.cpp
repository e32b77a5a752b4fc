/*
 * Holds the state of the SQL builder and announces its changes. Each setter returns early on an
 * equal value, so notices go out only for real changes. Database switches and loaded files both
 * pass through SetLayout, which writes the layout cache and clears Saved; Load therefore sets
 * Saved again afterwards.
 */
#include "Korvane.QueryBuilderViewModel.h"

#include "Korvane.LayoutCache.Intf.h"
#include "Zel.Binding.Events.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.UI.OpenDialog.Intf.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

using namespace Qt::StringLiterals;

ZEL_REGISTER_EVENTS(TKorvaneQueryBuilderViewModel, ZEL_EVENT(TKorvaneQueryBuilderViewModel, OnMetadataChange))

TKorvaneQueryBuilderViewModel::TKorvaneQueryBuilderViewModel(QObject* parent) : TViewModel(parent)
{
    SetTitle(LoadResString(u"SQL builder"_s));
}

void TKorvaneQueryBuilderViewModel::SetCurrentMetadata(TDLSQLiteMetadata* Value)
{
    if (FCurrentMetadata == Value)
        return;
    // Set before SetLayout runs: that method stores under the current alias, and with the old
    // pointer still in place it would overwrite the former database's layout with the new one's.
    FCurrentMetadata = Value;
    QString layout;
    if (Value)
        if (const auto cache = FindService<ILayoutCache>())
            layout = cache->GetLayout(Value->AliasName());
    SetLayout(layout);
    NotifyPropertyChanged(u"CurrentMetadata"_s);
    if (OnMetadataChange)
        OnMetadataChange(this);
}

void TKorvaneQueryBuilderViewModel::SetSQL(const QString& Value)
{
    if (FSQL == Value)
        return;
    FSQL = Value;
    NotifyPropertyChanged(u"SQL"_s);
}

void TKorvaneQueryBuilderViewModel::SetLayout(const QString& Value)
{
    if (FLayout == Value)
        return;
    FLayout = Value;
    // FCurrentMetadata is a QPointer, so this test also covers a database object that has been
    // destroyed; the layout is then kept here but not cached.
    if (FCurrentMetadata)
        if (const auto cache = FindService<ILayoutCache>())
            cache->SetLayout(FCurrentMetadata->AliasName(), Value);
    SetSaved(false);
    NotifyPropertyChanged(u"Layout"_s);
}

void TKorvaneQueryBuilderViewModel::SetSaved(bool Value)
{
    if (FSaved == Value)
        return;
    FSaved = Value;
    NotifyPropertyChanged(u"Saved"_s);
}

bool TKorvaneQueryBuilderViewModel::SelectLayoutFile(QString& FileName, bool IsSave)
{
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(IsSave);
    if (IsSave)
        dialog->SetOptions(dialog->GetOptions() | ofOverwritePrompt);
    // "xml", not "*.xml": the dialog appends the extension as given
    dialog->SetDefaultExt(u"xml"_s);
    dialog->SetFilter(LoadResString(u"XML files"_s) + u" (*.xml)|*.xml|"_s + LoadResString(u"All files"_s)
                      + u" (*.*)|*.*"_s);
    const QFileInfo current(FileName);
    dialog->SetInitialDir(!FileName.isEmpty() && current.exists()
                              ? current.absolutePath()
                              : KeyValueSettings()->GetValues(u"LastLayoutFolder"_s));
    dialog->SetFileName(FileName);
    if (!dialog->Execute())
        return false;
    // FileName is changed only once the dialog is accepted, so after a cancel the caller still has
    // its own name.
    FileName = dialog->GetFileName();
    KeyValueSettings()->SetValues(u"LastLayoutFolder"_s, QFileInfo(FileName).absolutePath());
    return true;
}

void TKorvaneQueryBuilderViewModel::Load(const QString& FileName)
{
    QString name = FileName;
    if (name.isEmpty() && !SelectLayoutFile(name, false))
        return;
    // The file is read before SetLayout is entered, so a read that throws leaves layout and Saved
    // as they were. SetSaved must follow, because SetLayout clears the flag.
    SetLayout(ReadTextFileDetectEncoding(name));
    SetSaved(true);
}

bool TKorvaneQueryBuilderViewModel::Save(const QString& FileName)
{
    QString name = FileName;
    if (name.isEmpty() && !SelectLayoutFile(name, true))
        return FSaved;
    const QString folder = QFileInfo(name).absolutePath();
    if (!QDir().mkpath(folder))
        throw Exception(LoadResString(u"Failed to create folder: "_s) + folder);
    // written beside the old file and renamed over it: a failed write keeps the old one whole
    WriteTextFile(FLayout, name);
    SetSaved(true);
    return FSaved;
}

ZEL_REGISTER_CLASS(TKorvaneQueryBuilderViewModel)
