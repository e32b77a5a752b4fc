#pragma once
// The editor of one-line texts (QString and TIdentString, not a MultiLine
// text entry): an edit filling the panel, bound through Text and OnChange.
// The folder and file editors build on it.

#include "Zel.ObjectEditor.Vcl.h"

class TZelEdit;

class TVclStringPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT

public:
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);

protected:
    // The edit and its binding; the edit is read-only with ReadOnly.
    static TZelEdit* AddTextEditor(const QString& PropertyName, TProperty* Property, QObject* Container,
                                   TObjectEditorHelper* Helper, const char* Unit);
};
