#pragma once
// The editor of file names (TFileName): the text edit and a "..." button
// that shows the open or save dialog the entry's TFileNameProperty
// describes, starting at the edit's file; a chosen file becomes the edit's
// text and so the property's value.

#include "Zel.ObjectEditor.Vcl.StringProp.h"
#include "Zel.UI.OpenDialog.Intf.h"

#include <QtCore/QPointer>

// Owned by the property's container; holds its dialog.
class TFileNameHelper : public QObject
{
    Q_OBJECT

public:
    explicit TFileNameHelper(QObject* Owner) : QObject(Owner) {}

    void SetEdit(TZelEdit* Value) { FEdit = Value; }
    TZelEdit* Edit() const { return FEdit; }
    const IOpenDialogRef& OpenDialog() const { return FOpenDialog; }
    void SetOpenDialog(const IOpenDialogRef& Value) { FOpenDialog = Value; }
    void ButtonClick();

private:
    QPointer<TZelEdit> FEdit;
    IOpenDialogRef FOpenDialog;
};

class TVclFileNamePropertyEditor : public TVclStringPropertyEditor
{
    Q_OBJECT

public:
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);
};
