/*
 * Keeps the list of view factories and leads a view model to its view. CreateView looks up the
 * factory, lets it make the container and passes on to InitializeView, which can also be called
 * alone with an existing container. Both share one registry, which also remembers the main view
 * model handed to each binding.
 */
#include "Zel.UI.ViewFactory.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace {

struct TViewFactoryRegistry
{
    QList<TViewFactoryRef> Factories;
    QPointer<TViewModel> MainViewModel;
    bool MainViewModelRemembered = false;   // set once, never replaced
};

// Created on first call, because factories register during static initialisation, whose order
// across units is not fixed.
TViewFactoryRegistry& Registry()
{
    static auto* const registry = new TViewFactoryRegistry;   // lives for the whole run
    return *registry;
}

TViewFactoryRef RequireFactory(const TViewModel* ViewModel)
{
    const TViewFactoryRef factory = TViewFactory::GetViewFactoryClass(ViewModel->metaObject());
    if (!factory)
        throw Exception(LoadResString(u"View factory class not found for "_s) + ClassName(ViewModel));
    return factory;
}

} // namespace

TClass TViewFactory::ViewModelClass()
{
    throw EAbstractError();
}

QObject* TViewFactory::CreateViewContainer(TViewModel*)
{
    throw EAbstractError();
}

void TViewFactory::BindViewModelToView(TViewModel*, TViewModel*, QObject*)
{
    throw EAbstractError();
}

void TViewFactory::RegisterViewFactoryClass(TViewFactoryRef FactoryClass)
{
    const TClass cls = FactoryClass->ViewModelClass();
    if (GetViewFactoryClass(cls))
        throw Exception(LoadResString(u"View factory already registered for "_s) + ClassName(cls));
    Registry().Factories.append(FactoryClass);
}

TViewFactoryRef TViewFactory::GetViewFactoryClass(TClass ViewModelClass)
{
    // Compares class pointers, without walking up to base classes; registration refuses
    // duplicates, so at most one entry matches.
    for (TViewFactoryRef f : std::as_const(Registry().Factories))
        if (f->ViewModelClass() == ViewModelClass)
            return f;
    return nullptr;
}

void TViewFactory::CreateView(TViewModel* ViewModel, QObject*& View)
{
    const TViewFactoryRef factory = RequireFactory(ViewModel);
    // Stored before binding, so the caller already holds the container if the binding raises. A
    // missing factory raises earlier and leaves View untouched.
    View = factory->CreateViewContainer(ViewModel);
    InitializeView(ViewModel, View);
}

void TViewFactory::InitializeView(TViewModel* ViewModel, QObject* View)
{
    ViewModel->SetViewContainer(View);
    const TViewFactoryRef factory = RequireFactory(ViewModel);
    TViewFactoryRegistry& r = Registry();
    // The flag is separate from the pointer because the pointer turns null when the view model is
    // destroyed; a later main view model still does not take its place.
    if (!r.MainViewModelRemembered && TViewModel::IsMainViewModel(ViewModel->metaObject())) {
        r.MainViewModel = ViewModel;
        r.MainViewModelRemembered = true;
    }
    // The main view model is null here while none has been met; the first one receives itself.
    factory->BindViewModelToView(ViewModel, r.MainViewModel, View);
}

TViewModel* TViewFactory::MainViewModel()
{
    return Registry().MainViewModel;
}

void TViewFactory::ForgetMainViewModel()
{
    Registry().MainViewModel = nullptr;
    Registry().MainViewModelRemembered = false;
}
