#pragma once
// The Compare window's view factory: the view made on the window's form and
// joined to a TKorvaneCompareViewModel by published names (properties copied
// at once and on every change, the view's events calling the view model's
// published methods), in an order that fills the lists before their
// selections. Registering it also gives the view model its image test.
// Main thread.

#include "Korvane.TabViewFactory.h"

#include <QtCore/QSize>

class TViewForm;

class TKorvaneCompareViewFactory : public TKorvaneTabViewFactory
{
public:
    static TClass ViewModelClass();
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);
};

struct TCompareWindowSize
{
    QSize Minimum, Initial;
};
// The window's sizes on a screen of that size: the DPI-scaled sizes, each
// kept within 90 % of the screen.
TCompareWindowSize CompareWindowSize(const QSize& Screen);
// The window's form (not shown): sized, centred on the main form, its
// placement kept under "Compare", the view built into it by the registry and
// its font bound to the application font. The caller owns it.
TViewForm* CreateCompareWindow(TViewModel* ViewModel);
// The compare window shown modally around the view model, freed when it closes.
void ShowCompareWindow(TViewModel* ViewModel);
