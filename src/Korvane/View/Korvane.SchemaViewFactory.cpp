/*
 * Joins a schema view model to a new TKorvaneSchemaView on a tab sheet, almost wholly through
 * property bindings. Title, report text and font flow towards the view, selection flows both ways,
 * and the metadata list feeds the view model its current database and refresh notices.
 */
#include "Korvane.SchemaViewFactory.h"

#include "Korvane.MetadataList.h"
#include "Korvane.SchemaView.h"
#include "Korvane.SchemaViewModel.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.PageControl.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Settings.Intf.h"

using namespace Qt::StringLiterals;

TClass TKorvaneSchemaViewFactory::ViewModelClass()
{
    return &TKorvaneSchemaViewModel::staticMetaObject;
}

QObject* TKorvaneSchemaViewFactory::CreateViewContainer(TViewModel*)
{
    return new TZelTabSheet();
}

void TKorvaneSchemaViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View)
{
    auto* sheet = static_cast<QWidget*>(View);
    PropertyBinding().Add(ViewModel, u"Title"_s, sheet, u"Caption"_s);
    auto* view = new TKorvaneSchemaView(sheet);
    PropertyBinding().Add(view, u"Selected"_s, ViewModel, u"Selected"_s, u"OnSelectedChange"_s);
    PropertyBinding().Add(ViewModel, u"Selected"_s, view, u"Selected"_s);
    PropertyBinding().Add(ViewModel, u"Schema"_s, view, u"Text"_s);
    // The binding needs a QObject as its source; settings that are not one leave the view's font
    // unbound.
    if (QObject* settings = dynamic_cast<QObject*>(GetService<IUISettings>().get()))
        PropertyBinding().Add(settings, u"EditorFont"_s, view, u"Font"_s);
    // The main view model's own list wins; the shared instance serves when there is no main view
    // model or it offers no list.
    QObject* list = MainViewModel ? MainViewModel->property("MetadataList").value<QObject*>() : nullptr;
    if (!list)
        list = TMetadataList::Instance();
    if (list) {
        PropertyBinding().Add(list, u"CurrentMetadata"_s, ViewModel, u"CurrentMetadata"_s);
        ActionBinding().Add(list, u"AfterRefresh"_s, ViewModel, u"MetadataAfterRefresh"_s);
        // The cast relies on ViewModelClass naming TKorvaneSchemaViewModel as the class this
        // factory serves.
        if (auto* metadataList = qobject_cast<TMetadataList*>(list))
            static_cast<TKorvaneSchemaViewModel*>(ViewModel)->SetMetadataList(metadataList);
    }
}

ZEL_REGISTER_VIEW_FACTORY(TKorvaneSchemaViewFactory)
