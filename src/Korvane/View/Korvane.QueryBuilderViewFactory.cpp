#include "Korvane.QueryBuilderViewFactory.h"

#include "Korvane.QueryBuilderView.h"
#include "Korvane.QueryBuilderViewModel.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Events.h"
#include "Zel.Binding.Properties.h"
#include "Zel.QueryBuilder.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QAction>

using namespace Qt::StringLiterals;

ZEL_REGISTER_VIEW_FACTORY(TKorvaneQueryBuilderViewFactory)

namespace {

// The action of that name (letter case ignored) in the action list of the main form.
QAction* MainFormAction(const QString& Name)
{
    const auto guide = UxGuide();
    QWidget* form = guide ? guide->GetMainForm() : nullptr;
    auto* list = form ? form->findChild<TPlatformActionList*>() : nullptr;
    return list ? list->Find(Name) : nullptr;
}

} // namespace

TClass TKorvaneQueryBuilderViewFactory::ViewModelClass()
{
    return &TKorvaneQueryBuilderViewModel::staticMetaObject;
}

void TKorvaneQueryBuilderViewFactory::BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel,
                                                          QObject* Container)
{
    auto* vm = static_cast<TKorvaneQueryBuilderViewModel*>(ViewModel);
    auto& props = PropertyBinding();
    auto* view = new TKorvaneQueryBuilderView(qobject_cast<QWidget*>(Container));
    PlaceView(view, Container);
    BindTabBasics(vm, Container, view);
    props.Add(view, u"SQL"_s, vm, u"SQL"_s, u"OnSQLChange"_s);
    props.Add(vm, u"Layout"_s, view, u"Layout"_s);
    props.Add(view, u"Layout"_s, vm, u"Layout"_s, u"OnLayoutChange"_s);
    // a main view model that sends no statements (a stand-in) gets no binding
    if (MainViewModel && FindEvent(MainViewModel->metaObject(), u"OnLoadIntoSQLBuilder"_s))
        ActionBinding().Add(MainViewModel, u"OnLoadIntoSQLBuilder"_s, view, u"LoadIntoSQLBuilder"_s);
    // The bindings of one source property run newest first: the view hears
    // of a new database (and queues its layout) before the view model reads
    // that database's layout and hands it on.
    if (QObject* list = PublishedObject(MainViewModel, "MetadataList")) {
        props.Add(list, u"CurrentMetadata"_s, vm, u"CurrentMetadata"_s);
        props.Add(list, u"CurrentMetadata"_s, view, u"CurrentMetadata"_s);
    }
    if (QObject* ui = UISettingsObject()) {
        props.Add(ui, u"ApplicationFont"_s, view->QueryBuilder(), u"GridFont"_s);
        props.Add(ui, u"ApplicationFont"_s, view->QueryBuilder(), u"TreeFont"_s);
        props.Add(ui, u"ApplicationFont"_s, view->QueryBuilder(), u"TableFont"_s);
    }
    if (QObject* base = BaseSettingsObject())
        props.Add(base, u"QuoteChars"_s, view, u"QuoteChars"_s);
    if (QObject* ui = UISettingsObject()) {
        props.Add(ui, u"ShowSystemTables"_s, view, u"ShowSystemTables"_s);
        props.Add(ui, u"ShowShadowTables"_s, view, u"ShowShadowTables"_s);
    }
    if (QObject* list = PublishedObject(MainViewModel, "MetadataList"))
        ActionBinding().Add(list, u"AfterRefresh"_s, view, u"MetadataAfterRefresh"_s);
    view->SetQueryBuilderBuildSQL(MainFormAction(u"acBuildSQL"_s));
    view->SetQueryBuilderBuildAndExecuteSQL(MainFormAction(u"acBuildAndExecuteSQL"_s));
}
