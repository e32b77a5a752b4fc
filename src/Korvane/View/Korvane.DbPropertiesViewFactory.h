#pragma once
// The "Database" tab's view factory: the view for a
// TKorvaneDbPropertiesViewModel, bound to it, to the main view model's
// open-database list and repair bracket, and to the main window's database
// actions by published names. The unit also fills the tab model's dialog
// hooks with the program's windows (the task runner, the check window, the
// repair, recover and backup dialogs, the memo viewer and the file dialog).
// Main thread.

#include "Korvane.TabViewFactory.h"

class TKorvaneDbPropertiesViewFactory : public TKorvaneTabViewFactory
{
public:
    static TClass ViewModelClass();
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* Container);
};

// Puts the program's windows into DbPropertiesDialogs() (done at unit initialisation).
void InstallDbPropertiesDialogs();
