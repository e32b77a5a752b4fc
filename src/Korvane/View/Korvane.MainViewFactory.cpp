/*
 * Builds the main window around its view model and then connects the two by name, so neither side
 * holds a direct call to the other. Control enters through BindViewModelToView, which applies the
 * look, makes the panel, fills the bars and creates views for the tabs already in the list. It
 * then registers the event and property bindings and attaches TViewModelEvents to the tab list,
 * after which later additions and removals make and free tab views. The process-wide
 * TViewModelEvents object holds the panel in a guarded pointer, so it has to be given the panel
 * before a notification can produce a view.
 */
#include "Korvane.MainViewFactory.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.CompletionProposal.h"
#include "Korvane.MainView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.SQLViewModel.h"
#include "Korvane.UISettings.Intf.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.PageControl.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Services.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.ViewForm.Vcl.h"
#include "Zel.UI.ViewModel.h"

#include <QtWidgets/QApplication>

using namespace Qt::StringLiterals;

TClass TKorvaneMainViewFactory::ViewModelClass()
{
    // The meta object stands for the class; BindViewModelToView relies on it when it casts its
    // view model without a check.
    return &TKorvaneMainViewModel::staticMetaObject;
}

void TKorvaneMainViewFactory::CreateTabView(TKorvaneMainViewPanel* Panel, TViewModel* ViewModel)
{
    // The choice follows the class, not a title: a TKorvaneSQLViewModel, or a class derived from
    // it, goes to the nested tabs, and anything else gets a main tab.
    TZelTabSheet* container = qobject_cast<TKorvaneSQLViewModel*>(ViewModel)
        ? Panel->CreateViewSubContainer(u"SQL"_s)
        : Panel->CreateViewContainer();
    TViewFactory::InitializeView(ViewModel, container);
}

namespace {

// One link, running from source to target only. A value that has to travel both ways needs two
// rows, as CurrentItem and CellSelect have below.
struct TPropertyRow
{
    QObject* Source;
    const char* SourceProperty;
    QObject* Target;
    const char* TargetProperty;
};

// One link from an event of Source to the method of Target that handles it. Both are given as
// text, so the compiler does not notice when a member is renamed; change the row together with the
// member.
struct TEventRow
{
    QObject* Source;
    const char* Event;
    QObject* Target;
    const char* Method;
};

void BindProperties(std::initializer_list<TPropertyRow> Rows)
{
    // Rows are added in the order they are written, so a table's order is also the order of its
    // bindings.
    for (const TPropertyRow& r : Rows)
        PropertyBinding().Add(r.Source, QString::fromLatin1(r.SourceProperty), r.Target,
                              QString::fromLatin1(r.TargetProperty));
}

void BindEvents(std::initializer_list<TEventRow> Rows)
{
    for (const TEventRow& r : Rows)
        ActionBinding().Add(r.Source, QString::fromLatin1(r.Event), r.Target, QString::fromLatin1(r.Method));
}

// Crosses from a service interface to the QObject that implements it, which the name-based
// bindings need. The result is null for a null service or an implementation that is no QObject.
// The pointer owns nothing: the service has to be kept alive elsewhere once the shared pointer
// passed in is gone.
QObject* ServiceObject(const std::shared_ptr<IInterface>& Service)
{
    return dynamic_cast<QObject*>(Service.get());
}

} // namespace

// Expects a TKorvaneMainViewModel and a TViewForm, both cast unchecked. The order of steps
// matters: the look comes before the panel, the panel before everything that fills or binds it,
// and the tab observer after the loop over existing tabs.
void TKorvaneMainViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel*, QObject* View)
{
    auto* vm = static_cast<TKorvaneMainViewModel*>(ViewModel);
    auto* form = static_cast<TViewForm*>(View);
    form->resize(1024, 700);
    // Has to come before the panel's constructor, which creates the widgets. Without the settings
    // service the step is left out and the panel is built under the style already in force.
    if (const auto kui = FindService<IKorvaneUISettings>())
        TKorvaneMainViewPanel::ApplyLookAndFeelBeforeBuild(kui->GetLookAndFeel());
    auto* panel = new TKorvaneMainViewPanel(form);
    // Given early so that a tab view model added after the observer is attached finds a panel to
    // build its view on.
    TViewModelEvents::Instance()->SetMainViewPanel(panel);

    // Bars and the tree's popup menu from the declarative menus.
    CreateBars(vm->Actions(), vm->MainMenu(), vm->ToolbarMenu(), form);
    // Needs the toolbars that CreateBars has just made on the form.
    panel->ArrangeBars();
    FillPopupMenu(vm->Actions(), vm->TreePopupMenu(), panel->TreePopupMenu(), form);

    // Views of the tabs that exist already, in list order, before any binding.
    TViewModelList* tabs = vm->ViewModels();
    // Covers only tabs that were in the list beforehand. With two tabs present, both get their
    // views here, and the observer attached further down handles a third one added later, so no
    // tab is built twice.
    for (qsizetype i = 0; i < tabs->Count(); ++i)
        CreateTabView(panel, static_cast<TViewModel*>(tabs->Items(i)));

    TMetadataList* list = vm->MetadataList();
    QObject* ui = ServiceObject(FindService<IUISettings>());
    QObject* kui = ServiceObject(FindService<IKorvaneUISettings>());
    QObject* base = ServiceObject(FindService<IKorvaneBaseSettings>());

    BindEvents({
        {vm, "OnExecute", form, "Execute"},
        {form, "OnCloseQuery", vm, "ViewCloseQuery"},
        {panel, "OnViewClose", vm, "ViewClose"},
        {vm, "OnClose", panel, "ViewModelClose"},
        {vm, "OnViewTreePanel", panel, "ViewTreePanel"},
    });
    // The tree adapter is bound here, well before RefreshTree at the end reads it.
    BindProperties({
        {tabs, "Selected", vm, "SelectedViewModel"},
        {vm, "TreeViewAdapter", panel, "TreeViewAdapter"},
    });
    BindEvents({
        {list, "AfterExecute", vm, "AfterExecuteSQL"},
        {list, "OnBeginUIUpdate", panel, "BeginUIUpdate"},
        {list, "OnEndUIUpdate", panel, "EndUIUpdate"},
        {panel, "AfterInitialization", vm, "MainViewAfterInitialization"},
        {panel, "AfterLoadSettings", vm, "MainViewAfterLoadSettings"},
        {panel, "OnDropFile", vm, "DropFile"},
        {panel, "OnCopyObjects", vm, "CopyObjects"},
        {panel->TreePopupMenu(), "OnPopup", vm, "TreePopupMenuPopup"},
        {panel->TreePopupMenu(), "OnCloseUp", vm, "TreePopupMenuCloseUp"},
        {panel, "OnOpenRecentDatabase", vm, "OpenRecentDatabase"},
        {panel, "OnOpenRecentSQLScript", vm, "OpenRecentSQLScript"},
        {panel, "OnOpenRecentScript", vm, "OpenRecentScript"},
    });
    // Status texts and labels flow from the view model to the panel, while the focus-dependent
    // values (grid, field, dataset, selection) flow from the panel to the view model. Settings
    // rows start at a service object, which is null if ServiceObject found none.
    BindProperties({
        {panel, "CurrentDataSet", vm, "CurrentDataSet"},
        {vm, "Title", form, "windowTitle"},
        {vm, "QueryStatus", panel, "QueryStatus"},
        {vm, "RecordNumberStatus", panel, "RecordNumberStatus"},
        {vm, "RowsAffectedStatus", panel, "RowsAffectedStatus"},
        {vm, "DatabaseDescription", panel, "DatabaseLabelCaption"},
        {vm, "ItemDescription", panel, "ItemLabelCaption"},
        {vm, "DriverDescription", panel, "DriverLabelCaption"},
        {vm, "FileDescription", panel, "FileDescription"},
        {vm, "DesignModified", panel, "DisableUI"},
        {kui, "LookAndFeel", panel, "LookAndFeel"},
        // The settings reach the process-wide values through the view model.
        {base, "QuoteChars", vm, "QuoteChars"},
        {base, "RestoreQuotingStyle", vm, "RestoreQuotingStyle"},
        {base, "TableRestructureMode", vm, "TableRestructureMode"},
        {base, "Capitalization", vm, "Capitalization"},
        {list, "CurrentItem", panel, "CurrentItem"},
        {panel, "CurrentItem", list, "CurrentItem"},
        {panel, "CurrentField", vm, "CurrentField"},
        {panel, "CurrentGrid", vm, "CurrentGrid"},
        {panel, "IsGridEditing", vm, "IsGridEditing"},
        {panel, "Selection", vm, "Selection"},
        {panel, "ActiveControl", vm, "ActiveControl"},
        {panel, "LastPopupTab", vm, "LastPopupTab"},
        {ui, "CellSelect", vm, "CellSelect"},
        {vm, "CellSelect", ui, "CellSelect"},
        {base, "SQLiteLibrary", vm, "SQLiteLibrary"},
        {ui, "EditorFont", CompletionProposal(), "Font"},
        {ui, "DblClickOpensRecordEditor", vm, "DblClickOpensRecordEditor"},
        {ui, "ShowImages", vm, "ShowImages"},
        {ui, "TabWidth", vm, "TabWidth"},
        {ui, "MaxBlobSize", vm, "MaxBlobSize"},
        {ui, "HorzAlignment", vm, "HorzAlignment"},
        {ui, "VertAlignment", vm, "VertAlignment"},
        {base, "TimeType", vm, "TimeType"},
        {base, "NumTimeType", vm, "NumTimeType"},
        {base, "GuidType", vm, "GuidType"},
        {base, "BooleanTrueValues", vm, "BooleanTrueValues"},
        {base, "BooleanFalseValues", vm, "BooleanFalseValues"},
        {base, "TypeMappings", vm, "TypeMappings"},
        {base, "SortDatabases", vm, "SortDatabases"},
    });
    tabs->AddObserver(TZelCollectionNotifyEvent::Of<&TViewModelEvents::ViewModelsNotify>(TViewModelEvents::Instance()));

    FillPopupMenu(vm->Actions(), vm->TextPopupMenu(), panel->TextPopupMenu(), form);
    FillPopupMenu(vm->Actions(), vm->MainDataPopupMenu(), panel->MainDataPopupMenu(), form);
    FillPopupMenu(vm->Actions(), vm->DataPopupMenu(), panel->DataPopupMenu(), form);
    FillPopupMenu(vm->Actions(), vm->SQLTabPopupMenu(), panel->SQLTabPopupMenu(), form);
    FillPopupMenu(vm->Actions(), vm->LogTabPopupMenu(), panel->LogTabPopupMenu(), form);
    PropertyBinding().Add(vm, u"CanCloseTabFromTab"_s, panel, u"CanCloseTabFromTab"_s);
    // Comes last, when the adapter is bound and the popup menus are filled.
    panel->RefreshTree();
}

TViewModelEvents* TViewModelEvents::Instance()
{
    // Made on first use and never deleted, so the observer registered with the tab list cannot
    // dangle.
    static auto* const events = new TViewModelEvents;   // outlives the main window
    return events;
}

void TViewModelEvents::ViewModelsNotify(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    // An item that is no TViewModel, or a null one, is ignored.
    auto* viewModel = qobject_cast<TViewModel*>(Item);
    if (!viewModel)
        return;
    switch (Action) {
    case vnAdded:
        // The guarded pointer turns null when the panel is destroyed; a view model added after
        // that simply gets no view.
        if (FMainViewPanel)
            TKorvaneMainViewFactory::CreateTabView(FMainViewPanel, viewModel);
        break;
    case vnRemoved:
    case vnExtracted:
        // Extraction is treated like removal, since the tab has to go even if the view model lives
        // on. Deleting a null container does nothing.
        delete viewModel->ViewContainer();
        break;
    default:
        break;
    }
}

namespace {

// The closing questions wait while a modal dialog is open.
void InstallViewModelHooks()
{
    // Evaluated anew at each call, so the answer reflects the dialogs open at that moment.
    MainViewModelHooks().ModalDialogOpen = [] { return QApplication::activeModalWidget() != nullptr; };
}

const TUnitRegistration hooksRegistration("Korvane.MainViewFactory", uoRegistrations, &InstallViewModelHooks);

} // namespace

ZEL_REGISTER_VIEW_FACTORY(TKorvaneMainViewFactory)
