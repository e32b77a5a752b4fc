/*
 * Registers the factory that pairs the table design view model with its view, by filling in a
 * designer description for tables and leaving the actual binding to the shared BindDesigner.
 */
#include "Korvane.TableDesignViewFactory.h"

#include "Korvane.Context.SQLiteTable.h"
#include "Korvane.DesignViewFactory.h"
#include "Korvane.TableDesignViewModel.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_VIEW_FACTORY(TKorvaneTableDesignViewFactory)

TClass TKorvaneTableDesignViewFactory::ViewModelClass()
{
    return &TKorvaneTableDesignViewModel::staticMetaObject;
}

void TKorvaneTableDesignViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel,
                                                       QObject* Container)
{
    auto context = std::make_shared<TSQLiteTableEditorContext>();
    TKorvaneDesignViewFactory::TDesigner designer;
    designer.SourceClass = &TSQLiteTableInfo::staticMetaObject;
    designer.Context = context;
    // A plain pointer to the same object as Context, which shares ownership; it is valid only
    // while some shared pointer to the context remains.
    designer.ContextObject = context.get();
    designer.BindsContextMetadata = true;
    designer.IsTable = true;
    designer.Identifier = u"TableDesign"_s;
    TKorvaneDesignViewFactory::BindDesigner(ViewModel, MainViewModel, Container, designer);
}
