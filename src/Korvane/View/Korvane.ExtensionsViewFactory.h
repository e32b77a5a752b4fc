#pragma once
// The Extensions tab's view factory: the view for a
// TKorvaneExtensionsViewModel, its datasets bound by name, its selected row
// handed to the main view model's extension commands, the tab following the
// current database, and the pop-up menu filled from the main window's
// commands. Main thread.

#include "Korvane.TabViewFactory.h"

class TKorvaneExtensionsViewFactory : public TKorvaneTabViewFactory
{
public:
    static TClass ViewModelClass();
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* Container);
};
