/*
 * Connects the view design view model to the designer that all design tabs passing through
 * BindDesigner share: the factory names the model's meta-object, then describes the view editor in
 * a TDesigner and hands it over with the container.
 */
#include "Korvane.ViewDesignViewFactory.h"

#include "Korvane.Context.SQLiteView.h"
#include "Korvane.DesignViewFactory.h"
#include "Korvane.ViewDesignViewModel.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_VIEW_FACTORY(TKorvaneViewDesignViewFactory)

TClass TKorvaneViewDesignViewFactory::ViewModelClass()
{
    return &TKorvaneViewDesignViewModel::staticMetaObject;
}

void TKorvaneViewDesignViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel,
                                                       QObject* Container)
{
    auto context = std::make_shared<TSQLiteViewEditorContext>();
    TKorvaneDesignViewFactory::TDesigner designer;
    designer.SourceClass = &TSQLiteViewInfo::staticMetaObject;
    designer.Context = context;
    // A raw pointer into the object that Context shares, so it stays valid only while a copy of
    // that shared pointer lives.
    designer.ContextObject = context.get();
    designer.BindsContextMetadata = false;
    designer.IsTable = false;
    designer.Identifier = u"ViewDesign"_s;
    TKorvaneDesignViewFactory::BindDesigner(ViewModel, MainViewModel, Container, designer);
}
