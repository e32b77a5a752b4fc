/*
 * Holds the state of user commands (texts, image, shortcut, enabled and visible flags, handler)
 * and announces changes so that bound controls can follow. Setters go through SetPropertyValue,
 * and the three texts behind the computed tooltip announce ToolTip as well. Every action enters a
 * global register while it lives, which lets the callback given to SetActionTooltipRenewal refresh
 * all tooltips at once. The action list builds filled-in actions and finds them by name.
 */
#include "Zel.UI.Actions.h"

#include "Zel.Binding.Events.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Themes.h"

#include <QtCore/QList>

using namespace Qt::StringLiterals;

namespace {

QList<TZelAction*>& LiveActions()
{
    // Never deleted, so an action destroyed late in program shutdown can still take itself out of
    // the register.
    static auto* const actions = new QList<TZelAction*>;   // lives for the whole run
    return *actions;
}

// Every live action of a snapshot that is still alive renews its tooltip.
void RenewTooltips()
{
    // A notified handler may create or destroy actions, which would upset a loop over the register
    // itself.
    const QList<TZelAction*> snapshot = LiveActions();
    for (TZelAction* action : snapshot)
        if (LiveActions().contains(action))
            action->NotifyPropertyChanged(u"ToolTip"_s);
}

const TUnitRegistration unitReg("Zel.UI.Actions", uoRegistrations, [] { SetActionTooltipRenewal(&RenewTooltips); });

} // namespace

qsizetype LiveActionCount()
{
    return LiveActions().size();
}

TZelAction::TZelAction(QObject* parent) : TNotifyPropertyChanged(parent)
{
    LiveActions().append(this);
}

TZelAction::~TZelAction()
{
    LiveActions().removeOne(this);
}

void TZelAction::SetText(QString& field, const QString& value, const QString& name)
{
    if (SetPropertyValue(field, value, name))
        NotifyPropertyChanged(u"ToolTip"_s);
}

void TZelAction::SetName(const QString& Value)
{
    SetPropertyValue(FName, Value, u"Name"_s);
}

void TZelAction::SetCaption(const QString& Value)
{
    SetText(FCaption, Value, u"Caption"_s);
}

void TZelAction::SetHint(const QString& Value)
{
    SetText(FHint, Value, u"Hint"_s);
}

void TZelAction::SetDescription(const QString& Value)
{
    SetText(FDescription, Value, u"Description"_s);
}

QString TZelAction::ToolTip() const
{
    // The hint wins over the caption, and the description follows on its own line only while
    // ExplainCommands() is true. Caption "Open", no hint and description "Opens a file" give
    // "Open\r\nOpens a file"; with caption and hint both empty, the description stands alone
    // without a leading break.
    QString text = FHint.isEmpty() ? FCaption : FHint;
    if (!FDescription.isEmpty() && ExplainCommands()) {
        if (!text.isEmpty())
            text += u"\r\n"_s;
        text += FDescription;
    }
    return text;
}

void TZelAction::SetDefaultCaption(const QString& Value)
{
    // A changed default overwrites the current caption, even one set separately; SetCaption leaves
    // the default untouched.
    if (SetPropertyValue(FDefaultCaption, Value, u"DefaultCaption"_s))
        SetCaption(Value);
}

void TZelAction::SetEnabled(bool Value)
{
    SetPropertyValue(FEnabled, Value, u"Enabled"_s);
}

void TZelAction::SetVisible(bool Value)
{
    SetPropertyValue(FVisible, Value, u"Visible"_s);
}

void TZelAction::SetImageName(const QString& Value)
{
    SetPropertyValue(FImageName, Value, u"ImageName"_s);
}

void TZelAction::SetOnExecute(const TNotifyEvent& Value)
{
    SetPropertyValue(FOnExecute, Value, u"OnExecute"_s);
}

void TZelAction::SetShortcut(int Value)
{
    SetPropertyValue(FShortcut, Value, u"Shortcut"_s);
}

TZelActionList::TZelActionList(QObject* parent) : TZelObjectList<TZelAction>(parent)
{
}

TZelAction* TZelActionList::Add(const QString& Name, const QString& DefaultCaption, const QString& ImageName, int Shortcut)
{
    return Add(Name, DefaultCaption, ImageName, TNotifyEvent(), Shortcut);
}

TZelAction* TZelActionList::Add(const QString& Name, const QString& DefaultCaption, const QString& ImageName,
                                const TNotifyEvent& OnExecute, int Shortcut)
{
    auto* action = new TZelAction;
    action->SetName(Name);
    action->SetDefaultCaption(DefaultCaption);
    action->SetImageName(ImageName);
    action->SetOnExecute(OnExecute);
    action->SetShortcut(Shortcut);
    // Joins the list only once filled in, so anything reacting to the addition sees a complete
    // action.
    TZelObjectList<TZelAction>::Add(action);
    return action;
}

TZelAction* TZelActionList::GetItemByName(const QString& Name) const
{
    // The match is exact and case-sensitive; among duplicate names the first in list order is
    // returned.
    for (TZelAction* action : *this)
        if (action->Name() == Name)
            return action;
    return nullptr;
}

ZEL_REGISTER_CLASS(TZelAction)
ZEL_REGISTER_CLASS(TZelActionList)
ZEL_REGISTER_EVENTS(TZelAction, ZEL_EVENT_PROPERTY(TZelAction, OnExecute, OnExecute, SetOnExecute))
