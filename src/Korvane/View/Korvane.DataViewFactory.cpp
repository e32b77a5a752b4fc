/*
 * Builds the view for a Data tab and wires it up, mostly by property and event names rather than
 * direct calls. BindViewModelToView creates the view in its container, lets the inherited helpers
 * do the basics, then ties it to the view model, the main view model and two settings objects. The
 * main view model, its list and both settings objects may be null, and the bindings that need them
 * are then left out.
 */
#include "Korvane.DataViewFactory.h"

#include "Korvane.DataView.h"
#include "Korvane.DataViewModel.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.System.Initialization.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_VIEW_FACTORY(TKorvaneDataViewFactory)

TClass TKorvaneDataViewFactory::ViewModelClass()
{
    return &TKorvaneDataViewModel::staticMetaObject;
}

void TKorvaneDataViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* Container)
{
    // This cast is unchecked and rests on ViewModelClass above: the view model passed in must be a
    // TKorvaneDataViewModel.
    auto* vm = static_cast<TKorvaneDataViewModel*>(ViewModel);
    auto& props = PropertyBinding();
    auto& actions = ActionBinding();
    // A container that is not a widget gives null here, so the view starts without a parent.
    auto* view = new TKorvaneDataView(qobject_cast<QWidget*>(Container));
    PlaceView(view, Container);
    BindTabBasics(vm, Container, view);
    props.Add(vm, u"DataSet"_s, view, u"DataSet"_s);
    if (QObject* list = PublishedObject(MainViewModel, "MetadataList")) {
        props.Add(list, u"CurrentObject"_s, vm, u"CurrentObject"_s);
        props.Add(MainViewModel, u"MetadataList"_s, view, u"MetadataList"_s);
        actions.Add(list, u"OnChange"_s, vm, u"MetadataChange"_s);
    }
    if (QObject* ui = UISettingsObject()) {
        // ShowRowID is not among the settings yet; the table keeps its own
        if (ui->metaObject()->indexOfProperty("ShowRowID") >= 0)
            props.Add(ui, u"ShowRowID"_s, vm->DataSet(), u"ShowRowID"_s);
        // These names are the same on both sides, so one loop serves them; renaming a property on
        // one side breaks its pairing. Where the names or the target differ, as with
        // ShowRecordCounts and ShowRecordCount, the binding is written out below.
        for (const QString& name : {u"ShowFilter"_s, u"CellSelect"_s, u"CellAutoHeight"_s, u"ImmediateEditor"_s,
                                    u"ShowCellHints"_s, u"ShowJsonbAsText"_s, u"FormatJsonbText"_s,
                                    u"ShowEditButtons"_s, u"ShowNullValues"_s, u"ShowHyperlinks"_s,
                                    u"ShowResults"_s, u"MaxTextSize"_s, u"EditorFont"_s,
                                    u"HighlightSuspiciousValues"_s, u"HorzAlignment"_s, u"VertAlignment"_s})
            props.Add(ui, name, view, name);
        props.Add(ui, u"ShowImages"_s, vm, u"ShowImages"_s);
        props.Add(ui, u"ShowImages"_s, view, u"ShowImages"_s);
        props.Add(ui, u"MaxBlobSize"_s, vm, u"MaxBlobSize"_s);
        props.Add(ui, u"ShowRecordNumbers"_s, vm, u"ShowRecordNumbers"_s);
        props.Add(ui, u"ShowRecordCounts"_s, vm, u"ShowRecordCount"_s);
    }
    if (QObject* base = BaseSettingsObject()) {
        props.Add(base, u"NumTimeType"_s, vm, u"NumTimeType"_s);
        props.Add(base, u"BooleanTrueValues"_s, vm, u"BooleanValues"_s);
        props.Add(base, u"BooleanFalseValues"_s, vm, u"BooleanValues"_s);
    }
    if (MainViewModel) {
        actions.Add(MainViewModel, u"OnTypeMappingsChanged"_s, vm, u"TypeMappingsChanged"_s);
        actions.Add(view, u"OnGridDblClick"_s, MainViewModel, u"GridDblClick"_s);
    }
    // With the view model as the context object, Qt drops this connection when either end is
    // destroyed, so the captured pointer is not used after that.
    QObject::connect(view->RefreshButton(), &QPushButton::clicked, vm, [vm] { vm->Refresh(vm); });
    view->ShowProgressFor(vm->DataSet());
    actions.Add(vm, u"OnBeforeRefresh"_s, view, u"RefreshBegins"_s);
    actions.Add(vm, u"OnAfterRefresh"_s, view, u"RefreshEnds"_s);
}
