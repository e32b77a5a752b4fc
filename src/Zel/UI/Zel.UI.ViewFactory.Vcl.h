#pragma once
// The factory base of views shown in a window of their own: the container is
// a TViewForm named after the view model's class (also its placement key),
// with its placement persisted. The first form made this way (a splash form
// aside) becomes the application's main form; only the main view model's
// window keeps its minimise button. Main thread.

#include "Zel.UI.ViewFactory.h"

class TViewForm;

class TViewFactoryVcl : public TViewFactory
{
public:
    static QObject* CreateViewContainer(TViewModel* ViewModel);
    static TViewForm* CreateViewForm(TViewModel* ViewModel);
};
