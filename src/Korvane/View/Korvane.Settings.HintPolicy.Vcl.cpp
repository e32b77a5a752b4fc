/*
 * An application-wide event filter takes the tooltip events of widgets that have a tooltip text,
 * asks ShowHint, and then either swallows the event or shows the text itself. Separately, a walk
 * over the widget tree marks the controls that have a hint. InstallHintPolicy sets up both: the
 * walk covers all top-level windows when the settings call the hook, and a single window when the
 * focus moves inside it.
 */
#include "Korvane.Settings.HintPolicy.Vcl.h"

#include "Korvane.Settings.h"
#include "Zel.UI.DX.h"
#include "Zel.WndProcHook.h"

#include <QtGui/QHelpEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace {

constexpr int HintHidePause = 10000;   // milliseconds
// Ends the recursion of EnableControlHints: the form is depth 0, so depth 128 is still visited and
// 129 is not.
constexpr int MaxHintDepth = 128;

// Trimmed of blanks and control characters at both ends.
QStringView TrimHint(QStringView s)
{
    // Codes up to 32 include space, tab and line breaks; a non-breaking space (160) is kept.
    while (!s.isEmpty() && s.front().unicode() <= 32)
        s = s.mid(1);
    while (!s.isEmpty() && s.back().unicode() <= 32)
        s.chop(1);
    return s;
}

bool IsLabel(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) != nullptr;
}

// A toolbar button that shows only its picture: its caption is nowhere on
// screen, so a hint that repeats it is the only way to read it.
bool ShowsNoCaption(const QWidget* w)
{
    auto* button = qobject_cast<const QToolButton*>(w);
    return button && button->toolButtonStyle() == Qt::ToolButtonIconOnly && !button->icon().isNull();
}

} // namespace

THintPolicy::THintPolicy(QObject* parent) : QObject(parent) {}

void THintPolicy::ShowHint(const QWidget* Control, const QString& HintStr, bool& CanShow)
{
    if (!CanShow || !Control || FDeciding)
        return;
    FDeciding = true;
    // Resets the flag on every way out, including the early returns below.
    struct TClear { bool& f; ~TClear() { f = false; } } clear {FDeciding};
    if (IsLabel(Control))
        return;
    const QString caption = ShowsNoCaption(Control) ? QString() : GetControlCaption(Control);
    if (caption.isEmpty()) {
        CanShow = true;
        return;
    }
    // For example, caption "Save " and hint "save" count as equal, so the hint is not shown.
    CanShow = TrimHint(caption).compare(TrimHint(HintStr), Qt::CaseInsensitive) != 0;
}

bool THintPolicy::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QString hint = widget->toolTip();
    // Widgets without a text of their own get the event as usual and can still answer it
    // themselves.
    if (hint.isEmpty())
        return false;
    bool canShow = true;
    ShowHint(widget, hint, canShow);
    if (!canShow) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // The explicit time replaces the one Qt would derive from the length of the text.
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), hint, widget, QRect(), HintHidePause);
    return true;
}

void EnableControlHints(QWidget* Control, int Depth)
{
    if (!Control || Depth > MaxHintDepth)
        return;
    if (!UpdateHintFromParts(Control) && (!GetControlHint(Control).isEmpty() || Control->inherits("TZelDBNavigator")))
        SetControlShowHint(Control, true);
    for (QObject* child : Control->children())
        if (child->isWidgetType())
            EnableControlHints(static_cast<QWidget*>(child), Depth + 1);
}

void EnableFormHints(QWidget* Form)
{
    if (!Form || ObjectIsDying(Form))
        return;
    EnableControlHints(Form, 0);
    for (TBarManager* bars : Form->findChildren<TBarManager*>(QString(), Qt::FindDirectChildrenOnly))
        bars->SetShowHint(true);
}

THintPolicy* InstallHintPolicy(QApplication* App)
{
    auto* policy = new THintPolicy(App);
    App->installEventFilter(policy);
    SetHintPolicyHooks({nullptr, [] {
                            for (QWidget* form : QApplication::topLevelWidgets())
                                EnableFormHints(form);
                        }});
    QObject::connect(App, &QApplication::focusChanged, policy, [](QWidget*, QWidget* now) {
        // now is null when the focus leaves the application's widgets.
        if (!IsApplyingHintSettings() && now)
            EnableFormHints(now->window());
    });
    // Runs after the hooks are set, so that this first application can already use them.
    if (TKorvaneSettings* s = SettingsObject())
        s->ApplyHintSettings();
    return policy;
}
