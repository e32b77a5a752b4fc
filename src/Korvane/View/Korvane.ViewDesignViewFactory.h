#pragma once
// The view designer's view factory: its object-editor panel inside the
// Design tab, bound to the view design view model. Main thread.

#include "Korvane.TabViewFactory.h"

class TKorvaneViewDesignViewFactory : public TKorvaneTabViewFactory
{
public:
    static TClass ViewModelClass();
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);
};
