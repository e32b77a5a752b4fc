/*
 * Builds the Design tab in two layers. BindViewModelToView creates the container panel, then has
 * the factory of each of the three designers place its own panel inside it. BindDesigner is the
 * shared part: it joins one designer's view to its view model and, where they exist, to the main
 * view model, the database list and the settings. Its order of bindings matters, since later ones
 * work on an editor that earlier ones set up.
 */
#include "Korvane.DesignViewFactory.h"

#include "Korvane.DesignView.h"
#include "Korvane.DesignViewModel.h"
#include "Korvane.ObjectDesignView.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_VIEW_FACTORY(TKorvaneDesignViewFactory)

TClass TKorvaneDesignViewFactory::ViewModelClass()
{
    return &TKorvaneDesignViewModel::staticMetaObject;
}

void TKorvaneDesignViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel,
                                                    QObject* Container)
{
    auto* vm = static_cast<TKorvaneDesignViewModel*>(ViewModel);
    auto& props = PropertyBinding();
    auto* view = new TKorvaneDesignView(qobject_cast<QWidget*>(Container));
    PlaceView(view, Container);
    BindTabBasics(vm, Container, view);
    // The designers are bound with this main view model, which the factory
    // registry may not know as one (a tab made before the main window).
    for (TViewModel* designer : std::initializer_list<TViewModel*> {
             vm->TableDesignViewModel(), vm->ViewDesignViewModel(), vm->VirtualTableDesignViewModel()}) {
        // The designers live in the panel just created, not in the tab's Container, so view is
        // passed on both here and to their factory.
        designer->SetViewContainer(view);
        TViewFactoryRef factory = GetViewFactoryClass(designer->metaObject());
        factory->BindViewModelToView(designer, MainViewModel, view);
    }
    if (QObject* list = PublishedObject(MainViewModel, "MetadataList"))
        props.Add(list, u"CurrentObject"_s, vm, u"SourceObject"_s);
    // The property is looked up first because the main view model arrives as a plain TViewModel,
    // which needn't publish it.
    if (MainViewModel && MainViewModel->metaObject()->indexOfProperty("DesignModified") >= 0)
        props.Add(vm, u"Modified"_s, MainViewModel, u"DesignModified"_s);
}

TKorvaneObjectDesignView* TKorvaneDesignViewFactory::BindDesigner(TViewModel* ViewModel, TViewModel* MainViewModel,
                                                                  QObject* Container, const TDesigner& Designer)
{
    auto& props = PropertyBinding();
    auto& actions = ActionBinding();
    auto* view = new TKorvaneObjectDesignView(qobject_cast<QWidget*>(Container));
    QObject* list = PublishedObject(MainViewModel, "MetadataList");
    // The first binding names the view's change event; the second carries the model's value back
    // to the view.
    props.Add(view, u"Selected"_s, ViewModel, u"Selected"_s, u"OnSelectedChange"_s);
    props.Add(ViewModel, u"Selected"_s, view, u"Selected"_s);
    view->SetSourceClass(Designer.SourceClass);
    view->SetContext(Designer.Context);
    // ContextObject is used nowhere else here, so it may stay null while BindsContextMetadata is
    // false.
    if (list && Designer.BindsContextMetadata)
        props.Add(list, u"CurrentMetadata"_s, Designer.ContextObject, u"CurrentMetadata"_s);
    if (Designer.IsTable) {
        if (QObject* ui = UISettingsObject(); ui && ui->metaObject()->indexOfProperty("ShowConstraintNames") >= 0)
            props.Add(ui, u"ShowConstraintNames"_s, view, u"ShowConstraintNames"_s);
        props.Add(ViewModel, u"ReadOnly"_s, view, u"ReadOnly"_s);
    }
    props.Add(ViewModel, u"Source"_s, view, u"Source"_s);
    props.Add(view, u"Target"_s, ViewModel, u"Target"_s, u"OnChange"_s);
    props.Add(ViewModel, u"Visible"_s, view, u"Visible"_s);
    // The list's two handlers bracket the apply, which itself goes to the designer's view model.
    // Without a list the bracket is dropped and the apply still works.
    if (list)
        actions.Add(view, u"BeforeApplyChanges"_s, list, u"EditorBeforeApplyChanges"_s);
    actions.Add(view, u"OnApplyChanges"_s, ViewModel, u"EditorApply"_s);
    if (list)
        actions.Add(view, u"AfterApplyChanges"_s, list, u"EditorAfterApplyChanges"_s);
    if (MainViewModel && MainViewModel->metaObject()->indexOfMethod("EditorCancelChanges(QObject*)") >= 0)
        actions.Add(view, u"OnCancelChanges"_s, MainViewModel, u"EditorCancelChanges"_s);
    view->SetIdentifier(Designer.Identifier);
    if (list)
        props.Add(list, u"CurrentMetadata"_s, ViewModel, u"CurrentMetadata"_s);
    actions.Add(ViewModel, u"OnResetTab"_s, view, u"ResetTab"_s);
    return view;
}
