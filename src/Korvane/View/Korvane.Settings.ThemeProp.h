#pragma once
// The editor of the two theme rows of the options: a drop-down list of skin
// names with a live sample of the chosen one below it. Rows get it only by
// naming it as their editor. Main thread.

#include "Korvane.ThemePreview.h"
#include "Zel.ComboBox.h"
#include "Zel.ObjectEditor.Vcl.h"

#include <QtCore/QPointer>

class TThemePropertyHelper : public TPropertyEditorHelper
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)

public:
    explicit TThemePropertyHelper(QObject* Owner);
    ~TThemePropertyHelper() override;

    TZelComboBox* ComboBox() const { return FComboBox; }
    void SetComboBox(TZelComboBox* Value) { FComboBox = Value; }
    TThemePreview* Preview() const { return FPreview; }
    void SetPreview(TThemePreview* Value) { FPreview = Value; }

    const QString& Text() const { return FText; }
    // A stored name no longer listed is added, so it stays selectable; the
    // sample follows.
    void SetText(const QString& Value);

protected:
    void BindSource() override;
    void UnbindSource() override;

private:
    QString FText;
    QPointer<TZelComboBox> FComboBox;
    QPointer<TThemePreview> FPreview;
};

class TVclThemePropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT

public:
    static bool HandlesProperty(const QMetaProperty&, TProperty*) { return false; }
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);
    static int GetHeightUnits(TProperty*) { return 7; }
};
