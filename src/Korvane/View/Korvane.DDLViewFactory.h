#pragma once
// The DDL tab's view factory: the view for a TKorvaneDDLViewModel, bound to
// the view model, the main view model's open-database list and the
// settings by published names. Main thread.

#include "Korvane.TabViewFactory.h"

class TKorvaneDDLViewFactory : public TKorvaneTabViewFactory
{
public:
    static TClass ViewModelClass();
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);
};
