#pragma once
// The SQL log tab's view factory: the view for a TKorvaneLogViewModel, bound
// by published names. No command of the main window opens this tab; whoever
// makes the view model sets its MetadataList. Main thread.

#include "Korvane.TabViewFactory.h"

class TKorvaneLogViewFactory : public TKorvaneTabViewFactory
{
public:
    static TClass ViewModelClass();
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);
};
