#pragma once
// The editor of field lists (a string-list property whose entry is a
// TFieldListProperty): a read-only edit showing the names quoted and
// joined ("[a], [b]") and a "..." button that opens the field chooser with
// the names the get-items handler gives, or the text prompt without one.

#include "Zel.ObjectEditor.Vcl.h"

#include <QtCore/QPointer>

class TStringList;
class TZelEdit;

namespace ZelVclFieldListProp {

class TPropertyHelper : public TPropertyEditorHelper
{
    Q_OBJECT
    Q_PROPERTY(TStringList* List READ List WRITE SetList)
    Q_PROPERTY(QString Value READ Value WRITE SetValue)

public:
    explicit TPropertyHelper(QObject* Owner);
    ~TPropertyHelper() override;

    TZelEdit* Edit() const { return FEdit; }
    void SetEdit(TZelEdit* Value) { FEdit = Value; }
    TStringList* List() const { return FList; }
    // Copies the lines; every change of the list fires OnChange.
    void SetList(TStringList* Value);
    // The names quoted with the identifier quotes in force, joined by ", ".
    QString Value() const;
    // Refills the list from a comma-separated text in one update (nothing
    // for the current text).
    void SetValue(const QString& Value);
    void SetDisplayName(const QString& Value) { FPropertyDisplayName = Value; }
    QString Prompt;
    QString Caption;

    void ButtonClick();

    TNotifyEvent OnChange;
    TGetItemsEvent OnGetItems;

protected:
    void BindSource() override;
    void UnbindSource() override;

private:
    QPointer<TZelEdit> FEdit;
    TStringList* FList;
    QString FPropertyDisplayName;
};

} // namespace ZelVclFieldListProp

class TVclFieldListPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT

public:
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);
};
