#pragma once
// The editor of radio-group pick lists: one radio button per item on a
// borderless host, captioned by the display values; an enumeration is
// bound through the helper's Index (the ordinal), any other property
// through its Value (the item). With a refresh handler a Refresh button
// below reloads the items, keeps the selection, resizes the panel and
// writes nothing.

#include "Zel.ObjectEditor.Vcl.h"

#include <QtCore/QPointer>

class TPickListProperty;
class TStringList;
class TZelPanel;
class TZelRadioButton;

class TRadioGroupHelper : public TPropertyEditorHelper
{
    Q_OBJECT
    Q_PROPERTY(QString Value READ Value WRITE SetValue)
    Q_PROPERTY(int Index READ Index WRITE SetIndex)

public:
    explicit TRadioGroupHelper(QObject* Owner);
    ~TRadioGroupHelper() override;

    const QStringList& Items() const { return FItems; }
    void SetItems(const QStringList& Value) { FItems = Value; }
    void SetProp(TPickListProperty* Value) { FProp = Value; }
    void SetEditorHelper(TObjectEditorHelper* Value) { FEditorHelper = Value; }
    TZelPanel* Host() const { return FHost; }
    void SetHost(TZelPanel* Value) { FHost = Value; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    void SetEnumeration(bool Value) { FEnumeration = Value; }
    const QList<TZelRadioButton*>& Buttons() const { return FButtons; }

    // The checked button's position, -1 for none; writing clamps into the
    // buttons (a negative value checks the first).
    int Index() const;
    void SetIndex(int Value);
    // The item at Index (empty outside); writing checks the value's item,
    // the first button for a value that is no item.
    QString Value() const;
    void SetValue(const QString& Value);

    void BuildButtons();
    void ButtonChange(QObject* Sender);
    void RefreshClick();
    void UpdateHeight();

    TNotifyEvent OnChange;

protected:
    void BindSource() override;
    void UnbindSource() override;

private:
    QList<TZelRadioButton*> FButtons;
    QStringList FItems;
    TPickListProperty* FProp = nullptr;
    TObjectEditorHelper* FEditorHelper = nullptr;
    QPointer<TZelPanel> FHost;
    bool FReadOnly = false;
    bool FUpdating = false;
    bool FEnumeration = false;
};

class TVclRadioPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT

public:
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);
    // The items, and 2 more with a Refresh button.
    static int GetHeightUnits(TProperty* Property);
    static bool RequiresSeparators() { return true; }
};
