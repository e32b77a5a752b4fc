#pragma once
// The view factory of the main view model: the main window's panel on the
// main form, the bars and popup menus from the view model's declarative
// actions and menus, the views of the document tabs, and the bindings by
// name between view model, window, open-database list and settings. After
// it, nothing refers from the view model to the window or back.
// TViewModelEvents keeps making and freeing the tab views as tab view models
// come and go. Registered at unit initialisation. Main thread.

#include "Zel.System.Collections.Common.h"
#include "Zel.UI.ViewFactory.Vcl.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

class TKorvaneMainViewPanel;

class TKorvaneMainViewFactory : public TViewFactoryVcl
{
public:
    static TClass ViewModelClass();
    static void BindViewModelToView(TViewModel* ViewModel, TViewModel* MainViewModel, QObject* View);
    // The tab of a tab view model: SQL tabs on the nested tabs of the main
    // tab "SQL", every other view model on a main tab of its own; then the
    // registry's factory for its class builds the view in it.
    static void CreateTabView(TKorvaneMainViewPanel* Panel, TViewModel* ViewModel);
};

// The one observer of the main view model's tab view models.
class TViewModelEvents : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TKorvaneMainViewPanel* MainViewPanel READ MainViewPanel WRITE SetMainViewPanel)

public:
    static TViewModelEvents* Instance();

    TKorvaneMainViewPanel* MainViewPanel() const { return FMainViewPanel; }
    void SetMainViewPanel(TKorvaneMainViewPanel* Value) { FMainViewPanel = Value; }
    // vnAdded makes the view; vnRemoved and vnExtracted free its tab.
    Q_INVOKABLE void ViewModelsNotify(QObject* Sender, QObject* Item, TZelCollectionNotification Action);

private:
    QPointer<TKorvaneMainViewPanel> FMainViewPanel;
};
