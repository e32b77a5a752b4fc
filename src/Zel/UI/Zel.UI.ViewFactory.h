#pragma once
// The view-factory registry: which routine builds the view of a view-model
// class. Factories register at unit initialisation (uoRegistrations); a view
// model's class is looked up, then its ancestors'. The view is handed out as
// a QObject so that this side of the framework needs no widgets; the widget
// side's factories make widgets. Main thread.

#include "Zel.System.Classes.h"

#include <functional>

class TViewModel;

// Builds the view of viewModel; the caller owns the result.
using TViewFactoryProc = std::function<QObject*(TViewModel* viewModel)>;

class TViewFactory
{
public:
    TViewFactory() = delete;

    // A second factory for the same class replaces the first.
    static void RegisterFactory(TClass viewModelClass, TViewFactoryProc factory);
    static bool HasFactory(TClass viewModelClass);
    // Raises "View factory class not found for <class name>" when neither
    // the class nor an ancestor has a factory.
    static void CreateView(TViewModel* ViewModel, QObject*& View);
};
