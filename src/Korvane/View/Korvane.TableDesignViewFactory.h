#pragma once
// The table designer's view factory: its object-editor panel inside the
// Design tab, bound to the table design view model. Main thread.

#include "Korvane.TabViewFactory.h"

class TKorvaneTableDesignViewFactory : public TKorvaneTabViewFactory
{
public:
    static TClass ViewModelClass();
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);
};
