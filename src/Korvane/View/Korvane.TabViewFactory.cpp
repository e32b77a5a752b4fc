/*
 * These static helpers place a tab's view in its container, bind title and selection, and tie
 * buttons to the main form's actions. Nothing is kept here between calls: the settings, the main
 * form and its action are looked up afresh each time. An absent settings service, action or
 * property gives nullptr or leaves the button unlinked, without a message, so callers have to
 * allow for that.
 */
#include "Korvane.TabViewFactory.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Zel.Controls.h"
#include "Zel.Binding.Properties.h"
#include "Zel.System.Services.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.ViewModel.h"
#include "Zel.UI.ViewPanel.Vcl.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

void TKorvaneTabViewFactory::PlaceView(TViewPanel* View, QObject* Container)
{
    auto* host = qobject_cast<QWidget*>(Container);
    if (!host)
        return;
    if (host->layout() && !qobject_cast<TAlignLayout*>(host->layout()))
        host->layout()->addWidget(View);   // a container laid out by a layout of its own
    else
        SetControlAlign(View, alClient);
}

void TKorvaneTabViewFactory::BindTabBasics(TViewModel* ViewModel, QObject* Container, TViewPanel* View)
{
    if (Container) {
        const bool hasCaption = Container->metaObject()->indexOfProperty("Caption") >= 0;
        PropertyBinding().Add(ViewModel, u"Title"_s, Container, hasCaption ? u"Caption"_s : u"windowTitle"_s);
    }
    PropertyBinding().Add(View, u"Selected"_s, ViewModel, u"Selected"_s, u"OnSelectedChange"_s);
    PropertyBinding().Add(ViewModel, u"Selected"_s, View, u"Selected"_s);
}

QObject* TKorvaneTabViewFactory::UISettingsObject()
{
    const auto settings = FindService<IUISettings>();
    // The raw pointer carries no ownership, so the service has to be kept alive elsewhere while a
    // binding uses it.
    return settings ? dynamic_cast<QObject*>(settings.get()) : nullptr;
}

QObject* TKorvaneTabViewFactory::BaseSettingsObject()
{
    const auto settings = FindService<IKorvaneBaseSettings>();
    return settings ? dynamic_cast<QObject*>(settings.get()) : nullptr;
}

void TKorvaneTabViewFactory::LinkButtonToAction(QPushButton* Button, const QString& ActionName, bool TakeCaption)
{
    QWidget* form = UxGuide()->GetMainForm();
    auto* list = form ? form->findChild<TPlatformActionList*>() : nullptr;
    QAction* action = list ? list->Find(ActionName) : nullptr;
    if (!action)
        return;
    const auto follow = [Button, action, TakeCaption] {
        Button->setEnabled(action->isEnabled());
        if (TakeCaption)
            Button->setProperty("Caption", action->text());
    };
    // With Button as the context object Qt drops this connection when the button is destroyed, so
    // the lambda cannot reach a dead button.
    QObject::connect(action, &QAction::changed, Button, follow);
    QObject::connect(Button, &QPushButton::clicked, action, [action] { action->trigger(); });
    // The signal reports only later changes, so the starting state is copied here.
    follow();
}

QObject* TKorvaneTabViewFactory::PublishedObject(QObject* Source, const char* Name)
{
    if (!Source || Source->metaObject()->indexOfProperty(Name) < 0)
        return nullptr;
    // A property that holds no QObject pointer also yields nullptr.
    return Source->property(Name).value<QObject*>();
}
