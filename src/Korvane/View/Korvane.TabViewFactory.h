#pragma once
// What the document tabs' view factories share: the view made inside its
// container (a tab page, or the window the base factory makes), the title
// and selection bindings every tab has, the settings objects the bindings
// read, and the main form's actions that buttons of a view trigger. Main
// thread.

#include "Zel.UI.ViewFactory.Vcl.h"

class QPushButton;
class QWidget;
class TViewModel;
class TViewPanel;

class TKorvaneTabViewFactory : public TViewFactoryVcl
{
public:
    // Puts the view into the container, filling it.
    static void PlaceView(TViewPanel* View, QObject* Container);
    // ViewModel's Title to the container's Caption (its window title when it
    // has none), the view's Selected to the view model's on the view's
    // OnSelectedChange, and back.
    static void BindTabBasics(TViewModel* ViewModel, QObject* Container, TViewPanel* View);
    // The objects behind the settings services; nullptr without them.
    static QObject* UISettingsObject();
    static QObject* BaseSettingsObject();
    // The button triggers the main form's action of that name and follows its
    // enabling; with TakeCaption also its caption. Nothing without the action.
    static void LinkButtonToAction(QPushButton* Button, const QString& ActionName, bool TakeCaption);
    // The main view model's published object property (nullptr when it has none).
    static QObject* PublishedObject(QObject* Source, const char* Name);
};
