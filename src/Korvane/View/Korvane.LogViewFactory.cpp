/*
 * Makes the log view inside the tab's container and links it to the view model by property name:
 * the dataset and the hint setting go to the view, and the view's clear event runs the view
 * model's method.
 */
#include "Korvane.LogViewFactory.h"

#include "Korvane.LogView.h"
#include "Korvane.LogViewModel.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.System.Initialization.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_VIEW_FACTORY(TKorvaneLogViewFactory)

TClass TKorvaneLogViewFactory::ViewModelClass()
{
    return &TKorvaneLogViewModel::staticMetaObject;
}

void TKorvaneLogViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel*, QObject* Container)
{
    auto* vm = static_cast<TKorvaneLogViewModel*>(ViewModel);
    auto* view = new TKorvaneLogView(qobject_cast<QWidget*>(Container));
    PlaceView(view, Container);
    BindTabBasics(vm, Container, view);
    PropertyBinding().Add(vm, u"DataSet"_s, view, u"DataSet"_s);
    // Without a settings object the view keeps the grid's own hint setting.
    if (QObject* ui = UISettingsObject())
        PropertyBinding().Add(ui, u"ShowCellHints"_s, view, u"ShowCellHints"_s);
    ActionBinding().Add(view, u"OnClear"_s, vm, u"Clear"_s);
}
