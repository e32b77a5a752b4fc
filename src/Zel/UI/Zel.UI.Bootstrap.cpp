/*
 * Builds a view model and then its view, handing both out only when neither step has thrown.
 */
#include "Zel.UI.Bootstrap.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.Rtti.h"
#include "Zel.UI.ViewFactory.h"
#include "Zel.UI.ViewModel.h"

void CreateViewModelAndView(TClass ViewModelClass, TViewModel*& ViewModel, QObject*& View)
{
    std::unique_ptr<QObject> object = CreateInstance(ViewModelClass);
    auto* viewModel = qobject_cast<TViewModel*>(object.get());
    if (!viewModel)
        throw EInvalidCast();
    QObject* view = nullptr;
    TViewFactory::CreateView(viewModel, view);
    // Released only after CreateView, so an exception there still frees the view model.
    object.release();
    ViewModel = viewModel;
    View = view;
}
