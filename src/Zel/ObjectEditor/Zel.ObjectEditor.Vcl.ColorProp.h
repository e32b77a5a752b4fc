#pragma once
// The editor of colour properties (TPublishedColor): a colour box centred
// at the text-box height, bound through Selected and OnChange.

#include "Zel.ObjectEditor.Vcl.h"

class TVclColorPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT

public:
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);
};
