#pragma once
// The view factory of the about box: the borderless container form (no
// remembered placement, Tag 9999 so the skins leave it alone), the view
// inside it, and the bindings between view model, view and container.
// Registered at unit initialisation. Main thread.

#include "Zel.UI.ViewFactory.Vcl.h"

class TKorvaneHelpAboutViewFactory : public TViewFactoryVcl
{
public:
    static TClass ViewModelClass();
    static QObject* CreateViewContainer(TViewModel* ViewModel);
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);
};
