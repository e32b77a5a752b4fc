#pragma once
// The Data tab's view factory: the view for a TKorvaneDataViewModel, bound
// to the view model, the main view model's open-database list and events
// and the settings by published names. Main thread.

#include "Korvane.TabViewFactory.h"

class TKorvaneDataViewFactory : public TKorvaneTabViewFactory
{
public:
    static TClass ViewModelClass();
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);
};
