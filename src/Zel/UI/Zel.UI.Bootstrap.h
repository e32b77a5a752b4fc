#pragma once
// Making a view model by class together with its view: the main routine does
// it for the main window, the about box and the splash screen do it too.
// Main thread.

#include "Zel.System.Classes.h"

class TViewModel;

// Creates an object of ViewModelClass (CreateInstance: "Constructor not
// found for class <name>"), raises EInvalidCast when it is no TViewModel,
// then asks the view-factory registry for its view ("View factory class not
// found for <name>"; the view model is freed then). The caller owns both.
void CreateViewModelAndView(TClass ViewModelClass, TViewModel*& ViewModel, QObject*& View);
