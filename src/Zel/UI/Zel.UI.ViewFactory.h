#pragma once
// The view-factory registry: which factory builds and wires the view of a
// view-model class. A factory is a class, never an object: it names the
// view-model class it serves and hides the two class operations with its own
// static functions, and registers at unit initialisation:
//   class TFooViewFactory : public TViewFactory {
//   public:
//       static TClass ViewModelClass() { return &TFooViewModel::staticMetaObject; }
//       static QObject* CreateViewContainer(TViewModel* ViewModel);
//       static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);
//   };
//   ZEL_REGISTER_VIEW_FACTORY(TFooViewFactory)
// A view model's own class is looked up exactly: a subclass of a served class
// has no factory of its own. Views are handed out as QObjects so that this
// side of the framework needs no widgets. Main thread, no lock.

#include "Zel.System.Classes.h"

class TViewModel;

struct TViewFactoryClass
{
    const char* Name;
    TClass (*ViewModelClass)();
    QObject* (*CreateViewContainer)(TViewModel* ViewModel);
    void (*BindViewModelToView)(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);
};
using TViewFactoryRef = const TViewFactoryClass*;

class TViewFactory
{
public:
    // The base leaves all three abstract (EAbstractError).
    static TClass ViewModelClass();
    static QObject* CreateViewContainer(TViewModel* ViewModel);
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);

    // Raises "View factory already registered for <class name>" when a
    // factory serves exactly that class already.
    static void RegisterViewFactoryClass(TViewFactoryRef FactoryClass);
    template<class F>
    static void RegisterViewFactoryClass(const char* name)
    {
        static const TViewFactoryClass cls {name, &F::ViewModelClass, &F::CreateViewContainer, &F::BindViewModelToView};
        RegisterViewFactoryClass(&cls);
    }
    // The factory serving exactly the class, or nullptr.
    static TViewFactoryRef GetViewFactoryClass(TClass ViewModelClass);

    // The factory's container, then InitializeView. Raises "View factory
    // class not found for <class name>".
    static void CreateView(TViewModel* ViewModel, QObject*& View);
    // Sets the view model's ViewContainer (also when the lookup then fails),
    // remembers the first main view model it meets, then binds.
    static void InitializeView(TViewModel* ViewModel, QObject* View);

    // The first view model InitializeView met whose class answers
    // IsMainViewModel; nullptr before (and after it was destroyed).
    static TViewModel* MainViewModel();
    // The next main view model InitializeView meets is remembered in its
    // place (a test that builds a second main window in one process).
    static void ForgetMainViewModel();
};

#define ZEL_REGISTER_VIEW_FACTORY(Factory)                                                       \
    namespace {                                                                                  \
    const TUnitRegistration ZelViewFactoryRegistration_##Factory(#Factory, uoRegistrations, [] { \
        TViewFactory::RegisterViewFactoryClass<Factory>(#Factory);                               \
    });                                                                                          \
    }
