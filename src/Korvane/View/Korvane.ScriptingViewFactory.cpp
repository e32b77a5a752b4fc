/*
 * Creates the scripting view in the tab's container and wires it up by property and event names.
 * Most values run one way, from the view model or a settings object to the view; the script text,
 * the language and the active page also run back when the view fires the named event. The main
 * view model and both settings objects are optional, and their bindings are left out when the
 * object is absent. Two events that carry extra arguments are assigned as callbacks instead.
 */
#include "Korvane.ScriptingViewFactory.h"

#include "Korvane.ScriptingView.h"
#include "Korvane.ScriptingViewModel.h"
#include "Zel.Binding.Action.h"
#include "Zel.Button.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.Binding.Properties.h"
#include "Zel.SynMemo.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Actions.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.Menus.h"
#include "Zel.UI.SyntaxHighlighters.h"
#include "Zel.UI.UxGuide.Intf.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_VIEW_FACTORY(TKorvaneScriptingViewFactory)

TClass TKorvaneScriptingViewFactory::ViewModelClass()
{
    return &TKorvaneScriptingViewModel::staticMetaObject;
}

void TKorvaneScriptingViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel,
                                                       QObject* Container)
{
    // The cast is unchecked, so ViewModel must be of the class that ViewModelClass names.
    auto* vm = static_cast<TKorvaneScriptingViewModel*>(ViewModel);
    auto& props = PropertyBinding();
    auto& actions = ActionBinding();
    auto* view = new TKorvaneScriptingView(qobject_cast<QWidget*>(Container));
    PlaceView(view, Container);
    BindTabBasics(vm, Container, view);

    // the view model first, so that a language restored before the view was
    // made shows; then the user's edits go back
    // a tab without a language takes the chooser's first one
    if (vm->ScriptLanguage().isEmpty())
        vm->SetScriptLanguage(view->ScriptLanguage());
    props.Add(vm, u"ScriptLanguage"_s, view, u"ScriptLanguage"_s);
    // OnChange is the one event for both edits: it sends back the language here and the script
    // text two lines below.
    props.Add(view, u"ScriptLanguage"_s, vm, u"ScriptLanguage"_s, u"OnChange"_s);
    props.Add(vm, u"Script"_s, view, u"Script"_s);
    props.Add(view, u"Script"_s, vm, u"Script"_s, u"OnChange"_s);
    props.Add(vm, u"Messages"_s, view, u"Messages"_s);
    // One way only. The view appends each value it receives and reads back as empty, so a binding
    // in the other direction would carry nothing but empty text to the view model.
    props.Add(vm, u"Output"_s, view, u"Output"_s);
    props.Add(vm, u"FileNameCaption"_s, view, u"FileNameCaption"_s);
    props.Add(vm, u"FileNameHint"_s, view, u"FileNameHint"_s);
    props.Add(vm, u"DataSet"_s, view, u"DataSet"_s);
    props.Add(vm, u"Running"_s, view, u"Running"_s);
    // The view model can bring a page to the front, and a page change in the view is written back
    // through OnPageChange.
    props.Add(vm, u"ActivePageIndex"_s, view, u"ActivePageIndex"_s);
    props.Add(view, u"ActivePageIndex"_s, vm, u"ActivePageIndex"_s, u"OnPageChange"_s);
    props.Persist(view, u"PageControlHeight"_s, u"ScriptPageControlHeight"_s, u"OnPageControlResize"_s);

    LinkButtonToAction(view->ExecuteButton(), u"acExecuteScript"_s, false);
    auto* actionList = qobject_cast<TZelActionList*>(PublishedObject(MainViewModel, "Actions"));
    QWidget* form = UxGuide()->GetMainForm();
    // Both popup menus stay unfilled unless the main view model publishes an action list and the
    // main form holds a platform action list.
    if (actionList && form && form->findChild<TPlatformActionList*>()) {
        if (auto* menu = qobject_cast<TZelMenu*>(PublishedObject(MainViewModel, "ScriptingPopupMenu")))
            FillPopupMenu(actionList, menu, view->ScriptingPopupMenu(), form);
        if (auto* menu = qobject_cast<TZelMenu*>(PublishedObject(MainViewModel, "ScriptingOutputPopupMenu")))
            FillPopupMenu(actionList, menu, view->ScriptingOutputPopupMenu(), form);
    }

    // Three states of the tab are passed on to the main view model. Running arrives there as
    // ScriptRunning, while Script and ScriptLanguage keep their names.
    if (MainViewModel) {
        if (auto* list = qobject_cast<TMetadataList*>(PublishedObject(MainViewModel, "MetadataList"))) {
            vm->SetMetadataList(list);
            view->SetMetadataList(list);
        }
        // the main window's enabling of Execute reads these
        for (const QString& name : {u"Script"_s, u"ScriptLanguage"_s, u"Running"_s})
            props.Add(vm, name, MainViewModel, name == u"Running"_s ? u"ScriptRunning"_s : name);
    }

    if (QObject* ui = UISettingsObject()) {
        // Each row names a settings property, whether it goes to the view model or to the view,
        // and the property it sets there. ShowImages has two rows because both sides take it.
        // ShowRecordCounts sets a property spelled without the final s, so the two names can't be
        // merged into one column.
        const struct { const char16_t* Source; bool ToVM; const char16_t* Target; } uiBindings[] = {
            {u"ShowFilter", false, u"ShowFilter"}, {u"CellSelect", false, u"CellSelect"},
            {u"CellAutoHeight", false, u"CellAutoHeight"}, {u"ImmediateEditor", false, u"ImmediateEditor"},
            {u"ShowCellHints", false, u"ShowCellHints"}, {u"ShowImages", true, u"ShowImages"},
            {u"ShowImages", false, u"ShowImages"}, {u"MaxBlobSize", true, u"MaxBlobSize"},
            {u"ShowEditButtons", false, u"ShowEditButtons"}, {u"ShowRecordNumbers", true, u"ShowRecordNumbers"},
            {u"ShowRecordCounts", true, u"ShowRecordCount"}, {u"ShowNullValues", false, u"ShowNullValues"},
            {u"ShowHyperlinks", false, u"ShowHyperlinks"}, {u"ShowResults", false, u"ShowResults"},
            {u"MaxTextSize", false, u"MaxTextSize"}, {u"EditorFont", false, u"EditorFont"},
            {u"HighlightSuspiciousValues", false, u"HighlightSuspiciousValues"}, {u"MenuFont", false, u"MenuFont"},
        };
        // The cast gives both branches of the conditional the common type QObject*; without it the
        // two class pointers would not match.
        for (const auto& b : uiBindings)
            props.Add(ui, QString::fromUtf16(b.Source), b.ToVM ? static_cast<QObject*>(vm) : view,
                      QString::fromUtf16(b.Target));
        // These three go to the script editor itself and not to the view; the output page's editor
        // gets none of them here.
        for (const QString& name : {u"WordWrap"_s, u"TabWidth"_s, u"SmartTabs"_s})
            props.Add(ui, name, view->SynMemo(), name);
    }
    if (QObject* base = BaseSettingsObject()) {
        props.Add(base, u"NumTimeType"_s, vm, u"NumTimeType"_s);
        // both lists feed one trigger: either change reads the result again
        props.Add(base, u"BooleanTrueValues"_s, vm, u"BooleanValues"_s);
        props.Add(base, u"BooleanFalseValues"_s, vm, u"BooleanValues"_s);
    }

    // The first pair names the object and its event, the second the object and the method that
    // answers it.
    actions.Add(view, u"OnDropFile"_s, vm, u"DropFile"_s);
    actions.Add(view, u"OnStopScript"_s, vm, u"CancelScript"_s);
    if (MainViewModel) {
        actions.Add(view, u"OnGridDblClick"_s, MainViewModel, u"GridDblClick"_s);
        actions.Add(view, u"OnOpenRecentScript"_s, MainViewModel, u"OpenRecentScript"_s);
        actions.Add(vm, u"BeforeExecute"_s, MainViewModel, u"ScriptingBeforeExecute"_s);
    }
    // These five view methods are Q_INVOKABLE, which makes them callable by name. Renaming one
    // breaks its link without a compile error.
    actions.Add(vm, u"OnClearOutput"_s, view, u"ClearOutput"_s);
    actions.Add(vm, u"OnExecuteBegin"_s, view, u"ExecuteBegin"_s);
    actions.Add(vm, u"OnExecuteEnd"_s, view, u"ExecuteEnd"_s);
    actions.Add(vm, u"OnCopyBegin"_s, view, u"CopyBegin"_s);
    actions.Add(vm, u"OnCopyEnd"_s, view, u"CopyEnd"_s);
    // The callbacks below are stored in the view model and may outlive the view, which belongs to
    // the container. Once the view is deleted the pointer reads as null and the calls do nothing.
    QPointer<TKorvaneScriptingView> guarded(view);
    // cancel is passed on by reference, so what the view sets reaches the code that raised the
    // event; without a view it stays as it came.
    vm->OnCopyProgress = [guarded](TDataSet* sender, qint64 copied, bool& cancel) {
        if (guarded)
            guarded->CopyProgress(sender, copied, cancel);
    };
    vm->OnScriptObjectCreated = [guarded](QObject* sender, QObject* object) {
        if (guarded)
            guarded->ScriptObjectCreated(sender, object);
    };
    if (TZelSyntaxHighlighterList* schemes = SyntaxHighlighters())
        actions.Add(schemes, u"OnChange"_s, view, u"HighlightersChange"_s);

    view->ShowProgressFor(vm->ResultsDataSet());
    // Comes last, when all the bindings above have been made.
    view->AfterBinding();
}
