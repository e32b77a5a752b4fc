#pragma once
// What the options dialog shows of the settings object: every option's page,
// group, label, hint, limits and editor, declared row by row. The object
// editor builds the dialog from these declarations alone; a new option shows
// only once a row names it here. Main thread.

#include "Zel.ObjectEditor.ViewModel.h"

class TKorvaneSettingsViewModel : public TObjectViewModel
{
    Q_OBJECT

public:
    Q_INVOKABLE TKorvaneSettingsViewModel();

    static TClass SourceClassType();

private:
    void FillSQLiteLibraries(TProperty* Property);
    void ClearDiagnosticFiles(QObject* Sender);
};
