/*
 * Reads and writes a control's caption, hint and margins, and shows a wait cursor for as long as a
 * scope lives. Two-part hints are kept in a helper object that is a child of the control, so no
 * table of controls is needed. SetHintParts stores the texts there and UpdateHintFromParts
 * composes the visible hint from them, so a change of ExplainCommands() shows on a control only
 * once UpdateHintFromParts runs for it again.
 */
#include "Zel.UI.Tools.Vcl.h"

#include "Zel.Controls.h"
#include "Zel.System.Exceptions.h"
#include "Zel.UI.Themes.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace {

constexpr char ShowHintProperty[] = "ShowHint";

// Drops each single "&" and turns a pair into one: "&Save && Exit" gives "Save & Exit". A lone "&"
// at the end is dropped too.
QString StripHotKey(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace

TZelHintParts::TZelHintParts(QObject* parent) : QObject(parent) {}

QString GetControlCaption(const QWidget* Control)
{
    if (!Control)
        return {};
    if (auto* button = qobject_cast<const QAbstractButton*>(Control))
        return StripHotKey(button->text());
    if (auto* label = qobject_cast<const QLabel*>(Control))
        return StripHotKey(label->text());
    if (auto* group = qobject_cast<const QGroupBox*>(Control))
        return StripHotKey(group->title());
    // Tested last, so a button, label or group box that is itself a window still answers with its
    // own text or title.
    if (Control->isWindow())
        return StripHotKey(Control->windowTitle());
    return {};
}

QString GetControlHint(const QWidget* Control)
{
    return Control ? Control->toolTip() : QString();
}

void SetControlHint(QWidget* Control, const QString& Value)
{
    if (Control)
        Control->setToolTip(Value);
}

bool ControlShowHint(const QWidget* Control)
{
    return Control && Control->property(ShowHintProperty).toBool();
}

void SetControlShowHint(QWidget* Control, bool Value)
{
    if (Control && ControlShowHint(Control) != Value)
        Control->setProperty(ShowHintProperty, Value);
}

TZelHintParts* FindHintParts(const QWidget* Control)
{
    return Control ? Control->findChild<TZelHintParts*>(u"ZelHintParts"_s, Qt::FindDirectChildrenOnly) : nullptr;
}

void SetHintParts(QWidget* Control, const QString& Hint, const QString& Description)
{
    if (!Control)
        return;
    TZelHintParts* parts = FindHintParts(Control);
    if (!parts) {
        // The control is the parent, so it deletes the parts with itself and FindHintParts can
        // find them among its direct children.
        parts = new TZelHintParts(Control);
        parts->setObjectName(u"ZelHintParts"_s);
    }
    parts->HintName = Hint;
    parts->Description = Description;
    UpdateHintFromParts(Control);
}

bool UpdateHintFromParts(QWidget* Control)
{
    const TZelHintParts* parts = FindHintParts(Control);
    if (!parts)
        return false;
    QString text = parts->HintName;
    // "Save" and "Writes the file" become two lines; with an empty HintName the description stands
    // alone, without a leading break.
    if (!parts->Description.isEmpty() && ExplainCommands()) {
        if (!text.isEmpty())
            text += u"\r\n"_s;
        text += parts->Description;
    }
    if (GetControlHint(Control) != text)
        SetControlHint(Control, text);
    // With no text left, ShowHint is switched off as well.
    SetControlShowHint(Control, !text.isEmpty());
    return true;
}

void SetControlMargins(QWidget* Control, int Left, int Top, int Right, int Bottom)
{
    SetAlignWithMargins(Control, true);
    QMargins m = ControlMargins(Control);
    // Each step writes the whole margin set back, so the order of the calls below matters: Left 1,
    // Top 2, Right -1, Bottom 4 applies 2, 4 and 1, then raises.
    auto set = [&](int value, void (QMargins::*setter)(int)) {
        if (value < 0)
            throw ERangeError();
        (m.*setter)(value);
        SetControlMarginsValue(Control, m);
    };
    set(Top, &QMargins::setTop);
    set(Bottom, &QMargins::setBottom);
    set(Left, &QMargins::setLeft);
    set(Right, &QMargins::setRight);
}

TWaitCursor::TWaitCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}
