#pragma once
// The editor of command rows (TCommandProperty): a read-only edit showing
// the property and a button (ButtonCaption, else "...") that runs the
// command, after which the edit reads the property again, also when the
// command changed it without a notice.

#include "Zel.ObjectEditor.Vcl.h"

#include <QtCore/QPointer>

#include "Zel.ObjectEditor.CommandProp.h"

class TZelEdit;

class TCommandHelper : public TPropertyEditorHelper
{
    Q_OBJECT

public:
    explicit TCommandHelper(QObject* Owner);
    ~TCommandHelper() override;

    TZelEdit* Edit() const { return FEdit; }
    void SetEdit(TZelEdit* Value) { FEdit = Value; }
    void SetProp(TCommandProperty* Value) { FProp = Value; }
    void ButtonClick();

protected:
    void BindSource() override;
    void UnbindSource() override;

private:
    QPointer<TZelEdit> FEdit;
    QPointer<TCommandProperty> FProp;
};

class TVclCommandPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT

public:
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);
};
