#include "Korvane.MainViewFactory.h"

#include "Korvane.MainView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.SQLViewModel.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.PageControl.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.ViewForm.Vcl.h"
#include "Zel.UI.ViewModel.h"

using namespace Qt::StringLiterals;

TClass TKorvaneMainViewFactory::ViewModelClass()
{
    return &TKorvaneMainViewModel::staticMetaObject;
}

void TKorvaneMainViewFactory::CreateTabView(TKorvaneMainViewPanel* Panel, TViewModel* ViewModel)
{
    TZelTabSheet* container = qobject_cast<TKorvaneSQLViewModel*>(ViewModel)
        ? Panel->CreateViewSubContainer(u"SQL"_s)
        : Panel->CreateViewContainer();
    TViewFactory::InitializeView(ViewModel, container);
}

void TKorvaneMainViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel*, QObject* View)
{
    auto* form = static_cast<TViewForm*>(View);
    auto* panel = new TKorvaneMainViewPanel(form);
    TViewModelEvents::Instance()->SetMainViewPanel(panel);
    form->resize(1024, 700);

    PropertyBinding().Add(ViewModel, u"Title"_s, form, u"windowTitle"_s);

    panel->ArrangeBars();
    panel->RefreshTree();
}

TViewModelEvents* TViewModelEvents::Instance()
{
    static auto* const events = new TViewModelEvents;   // outlives the main window
    return events;
}

void TViewModelEvents::ViewModelsNotify(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    auto* viewModel = qobject_cast<TViewModel*>(Item);
    if (!viewModel)
        return;
    switch (Action) {
    case vnAdded:
        if (FMainViewPanel)
            TKorvaneMainViewFactory::CreateTabView(FMainViewPanel, viewModel);
        break;
    case vnRemoved:
    case vnExtracted:
        delete viewModel->ViewContainer();
        break;
    default:
        break;
    }
}

ZEL_REGISTER_VIEW_FACTORY(TKorvaneMainViewFactory)
