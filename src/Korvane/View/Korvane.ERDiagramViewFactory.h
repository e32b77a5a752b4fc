#pragma once
// The Diagram tab's view factory: the view for a TKorvaneERDiagramViewModel,
// bound to the view model, the open-database list and the settings by
// published names. The view hears of a new database before the view model,
// which then hands it that database's remembered layout. Main thread.

#include "Korvane.TabViewFactory.h"

class TKorvaneERDiagramViewFactory : public TKorvaneTabViewFactory
{
public:
    static TClass ViewModelClass();
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);
};
