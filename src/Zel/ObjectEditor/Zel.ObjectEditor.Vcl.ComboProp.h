#pragma once
// The editor of enumerations (Boolean aside) and of drop-down pick lists:
// a combo box of the pick list's items, 20 rows, auto-completing. An
// enumeration always gets the fixed list and is bound through ItemIndex
// (the ordinal); a text pick list is editable with plDropDown, fixed with
// plDropDownList, shown through the helper's Text and written through the
// combo box's Text. A get-items handler refills the list at every drop-down.

#include "Zel.ObjectEditor.Vcl.h"

#include <QtCore/QPointer>

class TZelComboBox;

class TComboPropertyHelper : public TPropertyEditorHelper
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)

public:
    explicit TComboPropertyHelper(QObject* Owner);
    ~TComboPropertyHelper() override;

    TZelComboBox* ComboBox() const { return FComboBox; }
    void SetComboBox(TZelComboBox* Value) { FComboBox = Value; }
    bool IsEnumeration() const { return FEnumeration; }
    void SetEnumeration(bool Value) { FEnumeration = Value; }

    QString Text() const;
    // Fixed list: the items are refilled, then the value's item is selected
    // (none when it is no item); editable: the text is set.
    void SetText(const QString& Value);
    void ComboGetItems(QObject* Sender);

    TGetItemsEvent OnGetItems;

protected:
    void BindSource() override;
    void UnbindSource() override;

private:
    QPointer<TZelComboBox> FComboBox;
    bool FEnumeration = false;
};

class TVclComboPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT

public:
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);
};
