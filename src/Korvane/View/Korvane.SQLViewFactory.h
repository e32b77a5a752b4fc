#pragma once
// The SQL tab's view factory: makes the view for a TKorvaneSQLViewModel and
// binds view, view model, main view model and settings by published names;
// the list of bindings is the whole contract between them. Its unit also
// fills the SQL tab's questions (parameter prompt, message box, active
// form, file dialog) with the program's dialogs. Main thread.

#include "Korvane.TabViewFactory.h"

class TKorvaneSQLViewFactory : public TKorvaneTabViewFactory
{
public:
    static TClass ViewModelClass();
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);
};

// Whether the active window is the application's main form (FormName
// empty) or a window of that object name.
bool IsFormActive(const QString& FormName);
