#pragma once
// Small routines for code that builds dialogs and views: a control's
// caption and hint, two-part hints (a short hint and a description shown
// only while commands are explained), margins in one call. Main thread.

#include <QtCore/QObject>
#include <QtCore/QString>

class QWidget;

// The hourglass for the scope's life (nested scopes stack).
class TWaitCursor
{
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// The two parts of a control's hint: a child of the control named
// "ZelHintParts", at most one per control.
class TZelHintParts : public QObject
{
    Q_OBJECT

public:
    explicit TZelHintParts(QObject* parent = nullptr);
    QString HintName;
    QString Description;
};

// The caption of a control that has one (a button's or label's text, a
// group box's or window's title) with its hot-key marks removed ("&&"
// stays one "&"); empty for every other control (an editor's content is no
// caption) and for nullptr.
QString GetControlCaption(const QWidget* Control);
QString GetControlHint(const QWidget* Control);
void SetControlHint(QWidget* Control, const QString& Value);
// The control's "ShowHint" switch (a dynamic property; false until set).
bool ControlShowHint(const QWidget* Control);
void SetControlShowHint(QWidget* Control, bool Value);

TZelHintParts* FindHintParts(const QWidget* Control);
// Finds or makes the parts, stores both texts, then UpdateHintFromParts.
void SetHintParts(QWidget* Control, const QString& Hint, const QString& Description);
// Composes HintName and, while ExplainCommands() is on, a line break and the
// description; sets the hint and ShowHint (only when they change). False,
// and nothing changed, for a control without parts.
bool UpdateHintFromParts(QWidget* Control);

// Switches AlignWithMargins on and sets top, bottom, left, right in that
// order; a negative value raises ERangeError with the ones before it set.
void SetControlMargins(QWidget* Control, int Left, int Top, int Right, int Bottom);
