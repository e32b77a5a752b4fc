#pragma once
// The Design tab's view factory: the container panel with the three
// designers' panels inside, bound to the Design tab's view model, the main
// view model's open-database list and its DesignModified. The designers'
// own factories share BindDesigner. Main thread.

#include "Korvane.TabViewFactory.h"
#include "Zel.ObjectEditor.Base.h"

class TKorvaneObjectDesignView;

class TKorvaneDesignViewFactory : public TKorvaneTabViewFactory
{
public:
    static TClass ViewModelClass();
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);

    // What the designer factories do alike, in this order: the panel's
    // Selected both ways, its source class and context (the editor exists
    // from here on), the current schema model into the context when it has
    // a CurrentMetadata, for the table designer the constraint-name setting
    // and ReadOnly, then Source, Target, Visible, the apply and cancel
    // events, the identifier (which restores the page), the current schema
    // model and the first-page request.
    struct TDesigner
    {
        TClass SourceClass = nullptr;
        std::shared_ptr<TObjectEditorContext> Context;
        QObject* ContextObject = nullptr;
        bool BindsContextMetadata = false;
        bool IsTable = false;
        QString Identifier;
    };
    static TKorvaneObjectDesignView* BindDesigner(TViewModel* ViewModel, TViewModel* MainViewModel,
                                                  QObject* Container, const TDesigner& Designer);
};
