#pragma once
// The option page of the JSON export, found by the object editor through
// TJsonExportOptions. Main thread.

#include "Korvane.JsonExportOptions.h"
#include "Zel.ObjectEditor.ViewModel.h"

class TJsonExportOptionsViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE TJsonExportOptionsViewModel();
    static TClass SourceClassType() { return &TJsonExportOptions::staticMetaObject; }
};
