#pragma once
// The editor of Boolean properties: a toggle switch filling the panel,
// captioned by the entry's Caption, bound through Checked and OnClick.

#include "Zel.ObjectEditor.Vcl.h"

class TVclBooleanPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT

public:
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);
};
