#pragma once
// What the widget property editors share: the helper that binds one
// property of a control (or of the helper itself) to the edited property
// both ways, the container check, the read-only attribute, stacking and
// the size rules registered with the view's layout notifier. Main thread.

#include "Zel.ObjectEditor.Base.h"

#include <QtCore/QPointer>

#include <functional>

class QWidget;
class TZelButton;
class TZelEdit;

// Binds Source.PropertyName to Target.TargetProperty at once and on every
// notice of the source, and Target.TargetProperty back to the source on
// Target's ChangeEvent (no way back without one). Unbinding removes every
// binding of Target.
class TControlBindingHelper : public TPropertyEditorHelper
{
    Q_OBJECT

public:
    // Target nullptr: the helper itself.
    TControlBindingHelper(QObject* Owner, QObject* Target, const QString& TargetProperty,
                          const QString& ChangeEvent);
    ~TControlBindingHelper() override;

    QObject* Target() const { return FTarget; }

protected:
    void BindSource() override;
    void UnbindSource() override;

private:
    QPointer<QObject> FTarget;
    QString FTargetProperty;
    QString FChangeEvent;
};

namespace ZelPropertyEditors {
// Container as a widget; an assertion naming Unit when it is none.
QWidget* RequireWindowed(QObject* Container, const char* Unit);
// The entry's ReadOnly attribute is "True" (any letter case).
bool IsReadOnly(const TProperty* Property);
// A new top-aligned control goes below the controls before it.
void StackTop(QWidget* Control);
// Layout rules: the text-box height; the command button's height; its width.
void TextBoxHeightRule(QObject* Target);
void CommandButtonHeightRule(QObject* Target);
void CommandButtonWidthRule(QObject* Target);
// The "..." button right of a browse editor's edit, square and centred at
// the text-box height, running Click. The container's first edit loses its
// right margin and is returned; without one the button does nothing.
TZelEdit* AddBrowseButton(QWidget* Container, const QString& PropertyName, TObjectEditorHelper* Helper,
                          std::function<void()> Click);
} // namespace ZelPropertyEditors
