#pragma once
// The virtual-table designer's view factory: its object-editor panel inside the
// Design tab, bound to the virtual-table design view model. Main thread.

#include "Korvane.TabViewFactory.h"

class TKorvaneVirtualTableDesignViewFactory : public TKorvaneTabViewFactory
{
public:
    static TClass ViewModelClass();
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);
};
