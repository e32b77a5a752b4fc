/*
 * Wires a SQL tab together: it creates the view for a view model and connects the two with each
 * other, with the main view model and with the settings objects, by property and event names given
 * as strings. Property bindings carry state such as the text, the selection and the display
 * options, while action bindings carry requests and notices such as a started run or a dropped
 * file. View and view model therefore need no knowledge of each other. Separately, a registration
 * fills the shared table of dialog functions, through which the tab's questions reach the
 * program's message, input and file dialogs.
 */
#include "Korvane.SQLViewFactory.h"

#include "Korvane.SQLView.h"
#include "Korvane.SQLViewModel.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Controls.h"
#include "Zel.Dialogs.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Services.h"
#include "Zel.SynMemo.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.Menus.h"
#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.SyntaxHighlighters.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.Actions.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

using namespace Qt::StringLiterals;

ZEL_REGISTER_VIEW_FACTORY(TKorvaneSQLViewFactory)

TClass TKorvaneSQLViewFactory::ViewModelClass()
{
    // The meta object stands for the class, and the unchecked cast in BindViewModelToView relies
    // on it: both must name the same view model class.
    return &TKorvaneSQLViewModel::staticMetaObject;
}

// The numbered steps run in order, because later ones use the view and the popup menu made by
// earlier ones. ViewModel must not be null, as its data set is read near the end. Without a main
// view model, the bindings of steps 6 and 8 that need one are left out and the rest of the tab is
// still wired.
void TKorvaneSQLViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* Container)
{
    auto* vm = static_cast<TKorvaneSQLViewModel*>(ViewModel);
    auto& props = PropertyBinding();
    auto& actions = ActionBinding();
    // 1 and 2: the title, then the view inside its container
    if (Container)
        props.Add(vm, u"Title"_s, Container,
                  Container->metaObject()->indexOfProperty("Caption") >= 0 ? u"Caption"_s : u"windowTitle"_s);
    // A container that is null or no widget casts to null, so the view then starts without a
    // parent.
    auto* view = new TKorvaneSQLView(qobject_cast<QWidget*>(Container));
    PlaceView(view, Container);

    // 3: the tab's own parts
    props.Add(view, u"Selected"_s, vm, u"Selected"_s, u"OnSelectedChange"_s);
    props.Add(vm, u"Selected"_s, view, u"Selected"_s);
    props.Add(vm, u"SQL"_s, view, u"SQL"_s);
    // The text comes back to the view through the binding above, but SetSQL replaces only a text
    // that differs, so an echo adds no undo step.
    props.Add(view, u"SQL"_s, vm, u"SQL"_s, u"OnChange"_s);
    props.Add(view, u"SelectedSQL"_s, vm, u"SelectedSQL"_s, u"OnChange"_s);
    props.Add(view, u"CurrentSQLLine"_s, vm, u"CurrentSQLLine"_s, u"OnChange"_s);
    props.Add(vm, u"DataSet"_s, view, u"DataSet"_s);
    props.Add(vm, u"FileNameCaption"_s, view, u"FileNameCaption"_s);
    props.Add(vm, u"FileNameHint"_s, view, u"FileNameHint"_s);

    // 4 and 5: the main form's actions and the editor's popup menu
    LinkButtonToAction(view->ExecuteButton(), u"acExecuteSQL"_s, false);
    LinkButtonToAction(view->ExplainButton(), u"acExplainQueryPlan"_s, true);
    auto* actionList = qobject_cast<TZelActionList*>(PublishedObject(MainViewModel, "Actions"));
    auto* menu = qobject_cast<TZelMenu*>(PublishedObject(MainViewModel, "SQLPopupMenu"));
    // The popup menu is filled only when the actions, the menu description, the main form and an
    // action list somewhere below that form are all found; otherwise it gets no entries here.
    QWidget* form = UxGuide()->GetMainForm();
    if (actionList && menu && form && form->findChild<TPlatformActionList*>())
        FillPopupMenu(actionList, menu, view->SQLPopupMenu(), form);

    // 6: the main window
    if (MainViewModel) {
        if (QObject* list = PublishedObject(MainViewModel, "MetadataList")) {
            props.Add(list, u"CurrentMetadata"_s, vm, u"Metadata"_s);
            props.Add(MainViewModel, u"MetadataList"_s, view, u"MetadataList"_s);
        }
        // Second leg of a chain: what the editor reported to the view model in step 3 is passed on
        // to the main view model under the same name.
        for (const QString& name : {u"SQL"_s, u"SelectedSQL"_s, u"CurrentSQLLine"_s, u"QueryStatus"_s,
                                    u"RecordNumberStatus"_s, u"RowsAffectedStatus"_s})
            props.Add(vm, name, MainViewModel, name);
    }

    // 7: the settings
    if (QObject* ui = UISettingsObject()) {
        // ToVM picks the receiver: true for the view model, false for the view. ShowImages has a
        // row for each, so both get it. Names may differ between the two sides, as with
        // ShowRecordCounts and ShowRecordCount.
        const struct { const char16_t* Source; bool ToVM; const char16_t* Target; } uiBindings[] = {
            {u"ShowFilter", false, u"ShowFilter"}, {u"CellSelect", false, u"CellSelect"},
            {u"CellAutoHeight", false, u"CellAutoHeight"}, {u"ImmediateEditor", false, u"ImmediateEditor"},
            {u"ShowCellHints", false, u"ShowCellHints"}, {u"ShowImages", true, u"ShowImages"},
            {u"ShowImages", false, u"ShowImages"}, {u"MaxBlobSize", true, u"MaxBlobSize"},
            {u"ShowEditButtons", false, u"ShowEditButtons"}, {u"ShowRecordNumbers", true, u"ShowRecordNumbers"},
            {u"ShowRecordCounts", true, u"ShowRecordCount"}, {u"ShowNullValues", false, u"ShowNullValues"},
            {u"ShowHyperlinks", false, u"ShowHyperlinks"}, {u"ShowResults", false, u"ShowResults"},
            {u"MaxTextSize", false, u"MaxTextSize"}, {u"EditorFont", false, u"EditorFont"},
            {u"HighlightSuspiciousValues", false, u"HighlightSuspiciousValues"},
            {u"HorzAlignment", false, u"HorzAlignment"}, {u"VertAlignment", false, u"VertAlignment"},
        };
        for (const auto& b : uiBindings)
            props.Add(ui, QString::fromUtf16(b.Source), b.ToVM ? static_cast<QObject*>(vm) : view,
                      QString::fromUtf16(b.Target));
        // These three go straight to the editor control, not through the view.
        for (const QString& name : {u"WordWrap"_s, u"TabWidth"_s, u"SmartTabs"_s})
            props.Add(ui, name, view->SynMemo(), name);
    }
    if (QObject* base = BaseSettingsObject()) {
        props.Add(base, u"NumTimeType"_s, vm, u"NumTimeType"_s);
        // both lists feed one trigger: either change reads the result again
        props.Add(base, u"BooleanTrueValues"_s, vm, u"BooleanValues"_s);
        props.Add(base, u"BooleanFalseValues"_s, vm, u"BooleanValues"_s);
    }

    // 8: events
    if (MainViewModel) {
        if (QObject* list = PublishedObject(MainViewModel, "MetadataList"))
            actions.Add(list, u"OnChange"_s, vm, u"MetadataChange"_s);
        actions.Add(MainViewModel, u"OnTypeMappingsChanged"_s, vm, u"TypeMappingsChanged"_s);
    }
    actions.Add(view, u"OnDropFile"_s, vm, u"DropFile"_s);
    // Here the view model asks and the view answers, handing back the statement through the
    // event's string reference.
    actions.Add(vm, u"OnGetCurrentSQLStatement"_s, view, u"GetCurrentSQLStatement"_s);
    if (MainViewModel) {
        actions.Add(view, u"OnGridDblClick"_s, MainViewModel, u"GridDblClick"_s);
        actions.Add(view, u"OnOpenRecentSQLScript"_s, MainViewModel, u"OpenRecentSQLScript"_s);
    }
    actions.Add(vm, u"OnShowSQLResults"_s, view, u"ShowSQLResults"_s);
    actions.Add(vm, u"OnExplainQueryPlan"_s, view, u"ExplainQueryPlan"_s);
    actions.Add(vm, u"OnSQLErrorPosition"_s, view, u"SQLErrorPosition"_s);
    if (MainViewModel)
        actions.Add(view, u"OnNewSQLTab"_s, MainViewModel, u"NewSQLTabWithSQL"_s);
    if (TZelSyntaxHighlighterList* schemes = SyntaxHighlighters())
        actions.Add(schemes, u"OnChange"_s, view, u"HighlightersChange"_s);
    // the main view model hears of a run before the view starts its strip
    if (MainViewModel)
        actions.Add(vm, u"OnQueryStarted"_s, MainViewModel, u"QueryStarted"_s);
    actions.Add(vm, u"OnQueryStarted"_s, view, u"QueryStarted"_s);
    actions.Add(vm, u"OnQueryStopped"_s, view, u"QueryStopped"_s);
    actions.Add(view, u"OnQueryAborted"_s, vm, u"QueryAborted"_s);

    // 9 and 10
    view->ShowProgressFor(vm->DataSet());
    // Must follow step 5: it looks for the popup entries of OpenRecentSQLScript, which exist only
    // once the menu is filled.
    view->AfterBinding();
}

// Tells whether the named window is the active one; an empty name asks for the main window. The
// answer is false when no window of this application is active, and also while a dialog in front
// of the asked window is the active one.
bool IsFormActive(const QString& FormName)
{
    QWidget* active = QApplication::activeWindow();
    if (!active)
        return false;
    // Either source of the main form may match; a null from one of them cannot, since active is
    // not null here.
    if (FormName.isEmpty())
        return active == ApplicationMainForm() || active == UxGuide()->GetMainForm();
    return active->objectName() == FormName;
}

namespace {

// The SQL tab's questions through the program's dialogs.
const TUnitRegistration dialogsReg("Korvane.SQLViewFactory dialogs", uoRegistrations, [] {
    // The functions are stored in the shared table by reference and capture nothing, so they stay
    // valid after this registration returns.
    TSQLTabDialogs& d = SQLTabDialogs();
    d.InputQuery = [](const QString& caption, const QString& prompt, QString& value) {
        // the proposed value may be confirmed unchanged; a multi-line text without gutter
        return InputQuery(caption, prompt, value, value, true, false, true);
    };
    d.MessageDlg = [](const QString& text, bool question) {
        if (!question) {
            MessageDlg(text, mtError, {mbOK});
            return sdrOK;
        }
        // Any answer other than Yes or No, such as closing the box, counts as Cancel, so a
        // dismissed question is not taken for a No.
        switch (MessageDlg(text, mtWarning, {mbYes, mbNo, mbCancel})) {
        case mrYes: return sdrYes;
        case mrNo: return sdrNo;
        default: return sdrCancel;
        }
    };
    d.IsFormActive = IsFormActive;
    // Returns false when the dialog is cancelled; fileName is assigned only after a confirmed
    // choice.
    d.SelectFile = [](QString& fileName, bool isSave, const QString& folder, const QString& filter) {
        const auto dialog = GetService<IOpenDialog>();
        dialog->SetIsSaveDialog(isSave);   // first: any other setting makes the dialog
        dialog->SetFilter(filter);
        // the filter's first pattern: ".sql" for SQL scripts, the engine's for other scripts
        const QRegularExpressionMatch first = QRegularExpression(u"\\*\\.(\\w+)"_s).match(filter);
        // A filter containing "*.sql" gives "sql". In "*.*|*.txt" the first pattern has no word
        // characters after the dot, so the match moves on and gives "txt"; with no match at all
        // "sql" is used.
        dialog->SetDefaultExt(first.hasMatch() ? first.captured(1) : u"sql"_s);
        dialog->SetInitialDir(folder);
        dialog->SetFileName(fileName);
        // The flag is added to the options already set, so the others are kept.
        if (isSave)
            dialog->SetOptions(dialog->GetOptions() | ofOverwritePrompt);
        if (!dialog->Execute())
            return false;
        fileName = dialog->GetFileName();
        return true;
    };
});

} // namespace
