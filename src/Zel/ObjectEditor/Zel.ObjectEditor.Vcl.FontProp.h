#pragma once
// The editor of font properties (TFont): a label "Name, size" beside a
// "Modify" button that opens the font dialog, and a sample "AaBbYyZz" in
// the font. The dialog changes name, size and style; the font's colour
// stays. TFontPreviewPanel paints in the skin's control colour.

#include "Zel.ObjectEditor.Vcl.h"
#include "Zel.Panel.h"

#include <QtCore/QPointer>

class QFontDialog;
class TFont;
class TZelLabel;

class TFontPreviewPanel : public TZelPanel
{
    Q_OBJECT

public:
    explicit TFontPreviewPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* Event) override;
};

namespace ZelVclFontProp {

class TPropertyHelper : public TPropertyEditorHelper
{
    Q_OBJECT
    Q_PROPERTY(TFont* Font READ Font WRITE SetFont)

public:
    explicit TPropertyHelper(QObject* Owner);
    ~TPropertyHelper() override;

    TFont* Font() const { return FFont; }
    // Keeps the reference (nothing for the same object) and shows it.
    void SetFont(TFont* Value);
    TZelLabel* FontLabel() const { return FFontLabel; }
    void SetFontLabel(TZelLabel* Value) { FFontLabel = Value; }
    TZelLabel* SampleLabel() const { return FSampleLabel; }
    void SetSampleLabel(TZelLabel* Value) { FSampleLabel = Value; }
    // The dialog the button opens, made when first asked for.
    QFontDialog* FontDialog();
    void ButtonClick();

    TNotifyEvent OnChange;

protected:
    void BindSource() override;
    void UnbindSource() override;

private:
    QPointer<TFont> FFont;
    QPointer<TZelLabel> FFontLabel;
    QPointer<TZelLabel> FSampleLabel;
    QFontDialog* FFontDialog = nullptr;
    // The font the dialog chose, which the property copies.
    TFont* FChosen;
};

} // namespace ZelVclFontProp

class TVclFontPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT

public:
    static bool HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property);
    static void AddPropertyEditor(TClass SourceClass, const QString& PropertyName, TProperty* Property,
                                  QObject* Container, TObjectEditorHelper* Helper);
    static int GetHeightUnits(TProperty*) { return 3; }
};
