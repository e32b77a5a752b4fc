#pragma once
// The editor of folder names (TDirectoryName): the text edit and a "..."
// button that opens the folder browser at the edit's folder; a chosen
// folder becomes the edit's text and so the property's value.

#include "Zel.ObjectEditor.Vcl.StringProp.h"

#include <QtCore/QPointer>

class TZelEdit;

// Owned by the property's container.
class TDirectoryNameHelper : public QObject
{
    Q_OBJECT

public:
    explicit TDirectoryNameHelper(QObject* Owner) : QObject(Owner) {}

    void SetEdit(TZelEdit* Value) { FEdit = Value; }
    TZelEdit* Edit() const { return FEdit; }
    void SetTitle(const QString& Value) { FTitle = Value; }
    void ButtonClick();

private:
    QPointer<TZelEdit> FEdit;
    QString FTitle;
};

class TVclDirectoryNamePropertyEditor : public TVclStringPropertyEditor
{
    Q_OBJECT

public:
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);
};
