#pragma once
// The SQL builder tab's view factory: the view for a
// TKorvaneQueryBuilderViewModel, bound to the view model, the main view
// model's statement sender, the open-database list and the settings by
// published names, and given the main form's "acBuildSQL" and
// "acBuildAndExecuteSQL". The view hears of a new database before the view
// model, which then hands it that database's remembered layout. Main thread.

#include "Korvane.TabViewFactory.h"

class TKorvaneQueryBuilderViewFactory : public TKorvaneTabViewFactory
{
public:
    static TClass ViewModelClass();
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);
};
