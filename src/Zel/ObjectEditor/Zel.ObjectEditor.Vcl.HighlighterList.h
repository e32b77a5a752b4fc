#pragma once
// The editor of highlighter scheme lists (TZelSyntaxHighlighterList): a
// "Modify" button at the top of its panel. No dialog of the program edits
// the schemes yet, so the button has no action and nothing is bound.

#include "Zel.ObjectEditor.Vcl.h"

class TVclHighlighterListPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT

public:
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);
    static int GetHeightUnits(TProperty*) { return 10; }
};
