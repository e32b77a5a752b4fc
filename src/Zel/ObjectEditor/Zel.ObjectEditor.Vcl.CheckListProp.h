#pragma once
// The editor of sets: one check box per element on a borderless panel, box
// i standing for bit i of the helper's Value, which the binding converts
// to and from the set. The boxes are disabled for a ReadOnly entry.

#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.ObjectEditor.Vcl.h"

class TZelCheckBox;

namespace ZelVclCheckListProp {

class TPropertyHelper : public TControlBindingHelper
{
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue)

public:
    explicit TPropertyHelper(QObject* Owner);

    QList<TZelCheckBox*>& Buttons() { return FButtons; }
    // Bit i for a checked box i (boxes beyond 31 count for nothing).
    int Value() const;
    void SetValue(int Value);
    void ButtonChange(QObject* Sender);

    TNotifyEvent OnChange;

private:
    QList<TZelCheckBox*> FButtons;
};

} // namespace ZelVclCheckListProp

class TVclCheckListPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT

public:
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);
    static int GetHeightUnits(TProperty* Property);
    static bool RequiresSeparators() { return true; }
};

namespace ZelPropertyEditors {
// The checks of a set or enumeration editor: the lowest value 0, the
// highest at most 31, and the entry's item count one more than the highest
// (assertions naming Unit).
void CheckOrdinals(const QMetaProperty& PropInfo, qsizetype ItemCount, const char* Unit);
} // namespace ZelPropertyEditors
