/*
 * Connects the virtual-table design view model to the designer shared with the view design tab:
 * the factory names the model's meta-object, then describes the virtual-table editor in a
 * TDesigner and hands it over with the container.
 */
#include "Korvane.VirtualTableDesignViewFactory.h"

#include "Korvane.Context.SQLiteVirtualTable.h"
#include "Korvane.DesignViewFactory.h"
#include "Korvane.VirtualTableDesignViewModel.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_VIEW_FACTORY(TKorvaneVirtualTableDesignViewFactory)

TClass TKorvaneVirtualTableDesignViewFactory::ViewModelClass()
{
    return &TKorvaneVirtualTableDesignViewModel::staticMetaObject;
}

void TKorvaneVirtualTableDesignViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel,
                                                       QObject* Container)
{
    auto context = std::make_shared<TSQLiteVirtualTableEditorContext>();
    TKorvaneDesignViewFactory::TDesigner designer;
    designer.SourceClass = &TSQLiteVirtualTableInfo::staticMetaObject;
    designer.Context = context;
    designer.ContextObject = context.get();
    // The view designer passes false here; the rest of the description differs only in source
    // class, context and identifier.
    designer.BindsContextMetadata = true;
    designer.IsTable = false;
    designer.Identifier = u"VirtualTableDesign"_s;
    TKorvaneDesignViewFactory::BindDesigner(ViewModel, MainViewModel, Container, designer);
}
