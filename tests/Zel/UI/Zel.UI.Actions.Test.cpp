/*
 * Checks the action class: its default state, the property notices it sends, its tooltip, its
 * OnExecute event and the list that finds actions by name. TNotices records the name in each
 * notice, so a test can compare the exact order in which setters report. The tooltip also depends
 * on the program-wide explain flag, which TExplainScope sets and puts back. The event is reached
 * in two ways, by event lookup and by binding to a method named in a string, and both have to go
 * through the setter so that observers hear of it.
 */
#include "Zel.UI.Actions.h"

#include "Zel.Binding.Action.h"
#include "Zel.Binding.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Themes.h"


#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Observer that keeps the property names in order of arrival. Handler must not outlive the object,
// as it is bound to this.
struct TNotices : QObject
{
    QStringList Seen;
    void Changed(QObject*, const QString& Name) { Seen.append(Name); }
    TPropertyChangedEvent Handler() { return TPropertyChangedEvent::Of<&TNotices::Changed>(this); }
};

// Sets the explain flag for one block and restores the earlier value at its end, also when a
// failed ASSERT leaves the test early. Nested scopes unwind in reverse order.
class TExplainScope
{
public:
    explicit TExplainScope(bool value) : FOld(ExplainCommands()) { SetExplainCommands(value); }
    ~TExplainScope() { SetExplainCommands(FOld); }

private:
    bool FOld;
};

void Executed(QObject*) {}

} // namespace

TEST(ZelAction, ANewActionAndItsNoticesInOrder)
{
    TZelAction action;
    EXPECT_TRUE(action.Enabled());
    EXPECT_TRUE(action.Visible());
    EXPECT_TRUE(action.Caption().isEmpty());
    EXPECT_TRUE(action.ToolTip().isEmpty());
    EXPECT_EQ(action.Shortcut(), 0);
    EXPECT_FALSE(bool(action.OnExecute()));

    TNotices notices;
    action.AddObserver(notices.Handler());
    action.SetDefaultCaption(u"Open"_s);
    EXPECT_EQ(action.Caption(), u"Open"_s);
    // The same caption again is no change and must add nothing to the list below.
    action.SetDefaultCaption(u"Open"_s);
    action.SetHint(u"Open a file"_s);
    action.SetEnabled(false);
    action.SetShortcut((Qt::CTRL | Qt::Key_O).toCombined());
    // One setter may send several notices: the default caption also changes Caption and ToolTip,
    // and the hint also changes ToolTip. That makes 3 + 2 + 1 + 1 = 7 names.
    EXPECT_EQ(notices.Seen, (QStringList {u"DefaultCaption"_s, u"Caption"_s, u"ToolTip"_s, u"Hint"_s, u"ToolTip"_s,
                                          u"Enabled"_s, u"Shortcut"_s}));
    EXPECT_EQ(QKeyCombination::fromCombined(action.Shortcut()), Qt::CTRL | Qt::Key_O);
    action.RemoveObserver(notices.Handler());
}

TEST(ZelAction, ToolTipExplainsWhileCommandsAreExplained)
{
    TZelAction action;
    // The first line is the hint, or the caption when the hint is empty. While commands are
    // explained the description follows after CR LF; with no first line it stands alone, without a
    // leading break.
    const struct { QString hint, caption, description, explained, plain; } cases[] = {
        {{}, u"Run"_s, u"Runs the script"_s, u"Run\r\nRuns the script"_s, u"Run"_s},
        {u"Run it"_s, u"Run"_s, u"Runs the script"_s, u"Run it\r\nRuns the script"_s, u"Run it"_s},
        {{}, {}, u"Runs the script"_s, u"Runs the script"_s, {}},
        {{}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.explained.toStdString());
        action.SetHint(c.hint);
        action.SetCaption(c.caption);
        action.SetDescription(c.description);
        {
            // The inner block ends this scope before the next one begins, so each check sees just
            // its own flag value.
            TExplainScope explain(true);
            EXPECT_EQ(action.ToolTip(), c.explained);
        }
        TExplainScope explain(false);
        EXPECT_EQ(action.ToolTip(), c.plain);
    }
}

TEST(ZelAction, SwitchingTheExplainFlagRenewsEveryLiveTooltipOnce)
{
    // Declared first and so destroyed last: the flag goes back once the actions and observers of
    // this test are gone, and no notice can reach a dead observer.
    TExplainScope start(true);
    TZelAction a;
    auto b = std::make_unique<TZelAction>();
    TNotices na, nb;
    a.AddObserver(na.Handler());
    b->AddObserver(nb.Handler());
    SetExplainCommands(true);   // the current value notifies nothing
    EXPECT_TRUE(na.Seen.isEmpty());
    // An action destroyed during the pass is not notified.
    struct TKiller : QObject
    {
        std::unique_ptr<TZelAction>* Victim = nullptr;
        void Changed(QObject*, const QString&) { Victim->reset(); }
    } killer;
    // The observer on a destroys b in the middle of the pass, so the pass has to cope with its own
    // list of actions shrinking.
    killer.Victim = &b;
    a.AddObserver(TPropertyChangedEvent::Of<&TKiller::Changed>(&killer));
    // Taken as a baseline, since the count covers live actions in the whole program; just the
    // difference of one matters.
    const qsizetype live = LiveActionCount();
    SetExplainCommands(false);
    EXPECT_EQ(na.Seen, QStringList {u"ToolTip"_s});
    EXPECT_EQ(b, nullptr);
    EXPECT_TRUE(nb.Seen.isEmpty());
    EXPECT_EQ(LiveActionCount(), live - 1);
    a.RemoveObserver(TPropertyChangedEvent::Of<&TKiller::Changed>(&killer));
}

TEST(ZelAction, OnExecuteIsANamedEventWhoseSetterNotifies)
{
    TZelAction action;
    TNotices notices;
    action.AddObserver(notices.Handler());
    // The event is declared as OnExecute but asked for in lower case: the lookup ignores case.
    const TEventInfo* event = FindEvent(action.metaObject(), u"onexecute"_s);
    ASSERT_NE(event, nullptr);
    SetEventHandler(*event, &action, TNotifyEvent::Of<&Executed>());
    EXPECT_TRUE(bool(action.OnExecute()));
    EXPECT_EQ(notices.Seen, QStringList {u"OnExecute"_s});
    ClearEvent(*event, &action);
    EXPECT_FALSE(EventAssigned(*event, &action));
}

namespace {

// Q_INVOKABLE puts OpenFile into the meta-object, which is what lets the binding find it by name.
// The senders are kept to show which action made the call.
struct TCommandTarget : QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void OpenFile(QObject* Sender) { Senders.append(Sender); }
    QList<QObject*> Senders;
};

} // namespace

TEST(ZelAction, OnExecuteBindsToAPublishedMethod)
{
    TZelAction action;
    TCommandTarget target;
    TNotices notices;
    action.AddObserver(notices.Handler());
    ActionBinding().Add(&action, u"OnExecute"_s, &target, u"OpenFile"_s);
    EXPECT_EQ(notices.Seen, QStringList {u"OnExecute"_s});   // taken over through the setter
    // Fires the event by hand; the bound method must receive the action itself as sender.
    action.OnExecute()(&action);
    EXPECT_EQ(target.Senders, QList<QObject*> {&action});
    // Removing the binding leaves the event unassigned, not pointing at the old target.
    ActionBinding().Remove(&action, u"OnExecute"_s, &target, u"OpenFile"_s);
    EXPECT_FALSE(bool(action.OnExecute()));
}

TEST(ZelActionList, AddsInOrderAndFindsNamesExactly)
{
    TZelActionList list;
    TZelAction* open = list.Add(u"acOpen"_s, u"&Open"_s, u"open"_s, (Qt::CTRL | Qt::Key_O).toCombined());
    // A second action under a name already taken is accepted; lookup goes on returning the earlier
    // one.
    list.Add(u"acOpen"_s, u"Second"_s, QString());
    EXPECT_EQ(open->Caption(), u"&Open"_s);
    EXPECT_EQ(open->ImageName(), u"open"_s);
    EXPECT_EQ(list.GetItemByName(u"acOpen"_s), open);   // the first of two
    // Unlike the event lookup, this one respects case.
    EXPECT_EQ(list.GetItemByName(u"ACOPEN"_s), nullptr);
}

#include "Zel.UI.Actions.Test.moc"
