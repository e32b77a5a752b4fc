#pragma once
// The Scripting tab's view factory: the view for a
// TKorvaneScriptingViewModel, bound by published names to the view model,
// the main view model (its open databases, the script menus and the
// auto-save before a run) and the settings. Main thread.

#include "Korvane.TabViewFactory.h"

class TKorvaneScriptingViewFactory : public TKorvaneTabViewFactory
{
public:
    static TClass ViewModelClass();
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* Container);
};
