#include "Korvane.ExtensionsViewFactory.h"

#include "Korvane.ExtensionsView.h"
#include "Korvane.ExtensionsViewModel.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MetadataList.h"
#include "Zel.Binding.Properties.h"
#include "Zel.UI.Actions.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.UxGuide.Intf.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_VIEW_FACTORY(TKorvaneExtensionsViewFactory)

TClass TKorvaneExtensionsViewFactory::ViewModelClass()
{
    return &TKorvaneExtensionsViewModel::staticMetaObject;
}

void TKorvaneExtensionsViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel,
                                                        QObject* Container)
{
    auto* vm = static_cast<TKorvaneExtensionsViewModel*>(ViewModel);
    auto* view = new TKorvaneExtensionsView(qobject_cast<QWidget*>(Container));
    PlaceView(view, Container);
    BindTabBasics(vm, Container, view);
    for (const char16_t* name : {u"ExtensionsDataSet", u"FunctionsDataSet", u"CollationsDataSet"})
        PropertyBinding().Add(vm, QString::fromUtf16(name), view, QString::fromUtf16(name));
    auto* main = qobject_cast<TKorvaneMainViewModel*>(MainViewModel);
    if (!main)
        return;
    // The commands of the pop-up menu act on the selected row as it is.
    PropertyBinding().Add(vm, u"CurrentExtension"_s, main, u"CurrentExtension"_s);
    if (auto* list = qobject_cast<TMetadataList*>(PublishedObject(MainViewModel, "MetadataList")))
        PropertyBinding().Add(list, u"CurrentMetadata"_s, vm, u"Metadata"_s);
    // The menu items are the main form's actions: without a main form that
    // made them (a tab bound on its own) the menu stays empty.
    QWidget* form = UxGuide()->GetMainForm();
    if (form && form->findChild<TPlatformActionList*>())
        FillPopupMenu(main->Actions(), main->ExtensionPopupMenu(), view->ExtensionPopupMenu(), form);
}
