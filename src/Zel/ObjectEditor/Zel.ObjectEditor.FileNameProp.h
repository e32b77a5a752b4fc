#pragma once
// The kind of TFileName properties: the settings of the open or save dialog
// that the file-name editor shows. The declaring view model sets them after
// Add, through GetPropertyByName.

#include "Zel.ObjectEditor.ViewModel.h"
#include "Zel.UI.OpenDialog.Intf.h"

class TFileNameProperty : public TProperty
{
    Q_OBJECT

public:
    Q_INVOKABLE TFileNameProperty() = default;
    static bool HandlesProperty(const QMetaProperty& PropInfo);

    const QString& DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(const QString& Value) { FDefaultExt = Value; }
    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& Value) { FTitle = Value; }
    // Pairs of description and pattern separated by vertical bars.
    const QString& Filter() const { return FFilter; }
    void SetFilter(const QString& Value) { FFilter = Value; }
    TOpenOptionsEx OptionsEx() const { return FOptionsEx; }
    void SetOptionsEx(TOpenOptionsEx Value) { FOptionsEx = Value; }
    TOpenOptions Options() const { return FOptions; }
    void SetOptions(TOpenOptions Value) { FOptions = Value; }
    const QString& InitialDir() const { return FInitialDir; }
    void SetInitialDir(const QString& Value) { FInitialDir = Value; }
    bool IsSaveDialog() const { return FIsSaveDialog; }
    void SetIsSaveDialog(bool Value) { FIsSaveDialog = Value; }

private:
    QString FDefaultExt;
    QString FTitle;
    QString FFilter;
    TOpenOptionsEx FOptionsEx = 0;
    TOpenOptions FOptions;
    QString FInitialDir;
    bool FIsSaveDialog = false;
};
