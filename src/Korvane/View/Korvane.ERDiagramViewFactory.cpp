#include "Korvane.ERDiagramViewFactory.h"

#include "Korvane.ERDiagramView.h"
#include "Korvane.ERDiagramViewModel.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.System.Initialization.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_VIEW_FACTORY(TKorvaneERDiagramViewFactory)

TClass TKorvaneERDiagramViewFactory::ViewModelClass()
{
    return &TKorvaneERDiagramViewModel::staticMetaObject;
}

void TKorvaneERDiagramViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel,
                                                       QObject* Container)
{
    auto* vm = static_cast<TKorvaneERDiagramViewModel*>(ViewModel);
    auto& props = PropertyBinding();
    auto* view = new TKorvaneERDiagramView(qobject_cast<QWidget*>(Container));
    PlaceView(view, Container);
    BindTabBasics(vm, Container, view);
    // The bindings of one source property run newest first: the view hears
    // of a new database (and rebuilds with no layout) before the view model
    // reads that database's layout and hands it on.
    if (QObject* list = PublishedObject(MainViewModel, "MetadataList")) {
        props.Add(list, u"CurrentMetadata"_s, vm, u"CurrentMetadata"_s);
        props.Add(list, u"CurrentMetadata"_s, view, u"CurrentMetadata"_s);
    }
    props.Add(vm, u"Layout"_s, view, u"Layout"_s);
    props.Add(view, u"Layout"_s, vm, u"Layout"_s, u"OnLayoutChange"_s);
    if (QObject* list = PublishedObject(MainViewModel, "MetadataList"))
        ActionBinding().Add(list, u"AfterRefresh"_s, view, u"MetadataAfterRefresh"_s);
    if (QObject* ui = UISettingsObject())
        props.Add(ui, u"ApplicationFont"_s, view, u"Font"_s);
    props.Add(view, u"ActivatedObject"_s, vm, u"ActivatedObject"_s, u"OnActivatedObjectChange"_s);
    // the designer tab's command, when the program has it
    if (MainViewModel && FindPublishedMethod(MainViewModel->metaObject(), u"ShowCurrentObjectInDesigner"_s) >= 0)
        ActionBinding().Add(view, u"OnEntityActivated"_s, MainViewModel, u"ShowCurrentObjectInDesigner"_s);
}
