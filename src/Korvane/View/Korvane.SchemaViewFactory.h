#pragma once
// The view factory of the Schema tab: the view on the tab sheet the main
// window made, the report, the editor font and the open-database list's
// current database and refreshes bound to it. Registered at unit
// initialisation. Main thread.

#include "Zel.UI.ViewFactory.h"

class TKorvaneSchemaViewFactory : public TViewFactory
{
public:
    static TClass ViewModelClass();
    // Schema tabs are made inside the main window's tabs: the main view
    // hands the container to InitializeView.
    static QObject* CreateViewContainer(TViewModel* ViewModel);
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);
};
