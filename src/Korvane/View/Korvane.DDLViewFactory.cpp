/*
 * Creates the DDL view inside its container and wires it up by property name: the switch state
 * goes from the view to the view model, the DDL text comes back, and the editor settings and the
 * list's current object flow in. The settings, list and highlighter wiring is skipped where that
 * object is absent.
 */
#include "Korvane.DDLViewFactory.h"

#include "Korvane.DDLView.h"
#include "Korvane.DDLViewModel.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.SyntaxHighlighters.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_VIEW_FACTORY(TKorvaneDDLViewFactory)

TClass TKorvaneDDLViewFactory::ViewModelClass()
{
    return &TKorvaneDDLViewModel::staticMetaObject;
}

void TKorvaneDDLViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* Container)
{
    // The cast is unchecked, so it relies on the model being of the class that ViewModelClass
    // returns.
    auto* vm = static_cast<TKorvaneDDLViewModel*>(ViewModel);
    auto& props = PropertyBinding();
    auto* view = new TKorvaneDDLView(qobject_cast<QWidget*>(Container));
    PlaceView(view, Container);
    BindTabBasics(vm, Container, view);
    // copied at once, so the view model starts with the stored state
    props.Add(view, u"ShowFormatted"_s, vm, u"ShowFormatted"_s, u"OnFormatSQLChange"_s);
    props.Add(vm, u"DDL"_s, view, u"Text"_s);
    if (QObject* ui = UISettingsObject()) {
        props.Add(ui, u"EditorFont"_s, view, u"EditorFont"_s);
        props.Add(ui, u"WordWrap"_s, view, u"WordWrap"_s);   // the view decides for long texts
        // These two go straight to the editor, because the view has no such properties of its own.
        for (const QString& name : {u"TabWidth"_s, u"SmartTabs"_s})
            props.Add(ui, name, view->SynMemo(), name);
    }
    if (QObject* list = PublishedObject(MainViewModel, "MetadataList")) {
        props.Add(list, u"CurrentObject"_s, vm, u"CurrentObject"_s);
        props.Add(list, u"CurrentMetadata"_s, vm, u"CurrentMetadata"_s);
        ActionBinding().Add(list, u"AfterRefresh"_s, vm, u"MetadataAfterRefresh"_s);
    }
    if (TZelSyntaxHighlighterList* schemes = SyntaxHighlighters())
        ActionBinding().Add(schemes, u"OnChange"_s, view, u"HighlightersChange"_s);
}
