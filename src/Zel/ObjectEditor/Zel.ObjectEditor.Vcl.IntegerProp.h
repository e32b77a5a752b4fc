#pragma once
// The editor of whole numbers of every width: a spin edit limited by the
// entry's Min and Max (ignored when they are no numbers), bound through
// Value and OnChange.

#include "Zel.ObjectEditor.Vcl.h"

class TVclIntegerPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT

public:
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);
};
