#pragma once
// The widget side of the tooltip rule: a tooltip that only repeats its
// control's visible caption is not shown (labels exempt), tooltips stay up
// for 10 seconds, and the controls of every form that has a hint text are
// marked to show it ("ShowHint"), once at start, on every ExplainCommands
// change and when a form becomes active. Main thread.

#include "Zel.UI.Tools.Vcl.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class QApplication;
class QWidget;

class THintPolicy : public QObject
{
    Q_OBJECT

public:
    explicit THintPolicy(QObject* parent = nullptr);

    // The decision for one tooltip: CanShow stays as given for a label;
    // otherwise it becomes true exactly when the caption is empty or the
    // caption and HintStr, trimmed of blanks and control characters, differ
    // ignoring letter case. A nested call changes nothing.
    void ShowHint(const QWidget* Control, const QString& HintStr, bool& CanShow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool FDeciding = false;
};

// Marks the form's controls (to 128 levels below it) that have a hint text:
// a control with hint parts composes its own hint and ShowHint; any other
// shows its hint when it has one, and a data navigator always (its buttons
// carry the hints).
void EnableFormHints(QWidget* Form);
void EnableControlHints(QWidget* Control, int Depth);

// Installs the policy as the application's tooltip filter and connects it
// to the settings (hint application, form activation), then applies the
// current hint settings once. Call after the application object exists.
THintPolicy* InstallHintPolicy(QApplication* App);
