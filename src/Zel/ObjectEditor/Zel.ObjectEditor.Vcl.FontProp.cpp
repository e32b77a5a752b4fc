/*
 * Previews a font property as a name line and a sample text, with a button that opens Qt's font
 * dialog. The helper keeps a pointer to the font on show and one font of its own, FChosen, for the
 * dialog's result. SetFont is the meeting point: the binding calls it with the source's font and
 * ButtonClick with FChosen, and it refreshes the labels and fires OnChange, from which the binding
 * writes back to the source.
 */
#include "Zel.ObjectEditor.Vcl.FontProp.h"

#include "Zel.Binding.Events.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Button.h"
#include "Zel.Controls.h"
#include "Zel.Labels.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.SkinPainters.h"
#include "Zel.UI.Tools.Vcl.h"

#include <QtGui/QPainter>
#include <QtWidgets/QFontDialog>

using namespace Qt::StringLiterals;

namespace {
constexpr const char* kUnit = "Zel.ObjectEditor.Vcl.FontProp";
} // namespace

TFontPreviewPanel::TFontPreviewPanel(QWidget* parent) : TZelPanel(parent)
{
    // paintEvent fills the whole rectangle itself, so Qt's background fill would be wasted work.
    setAutoFillBackground(false);
}

void TFontPreviewPanel::paintEvent(QPaintEvent*)
{
    // The colour is asked for at each paint, so a changed skin shows at the next repaint. Without
    // a skin painter the button face colour is used.
    const ISkinPainterRef painter = RootSkinPainter();
    const TColor color = painter ? painter->DefaultControlColor() : ColorToRGB(clBtnFace);
    QPainter(this).fillRect(rect(), ColorToQColor(color));
}

namespace ZelVclFontProp {

TPropertyHelper::TPropertyHelper(QObject* Owner)
    : TPropertyEditorHelper(Owner), FChosen(new TFont(this))
{
}

QFontDialog* TPropertyHelper::FontDialog()
{
    // Made on the first click: a view shows several font rows, and a font
    // dialog (lists of every family, style and size) costs more to build
    // than the rest of its row.
    if (!FFontDialog) {
        FFontDialog = new QFontDialog();
        FFontDialog->setObjectName(u"FontDialog"_s);
    }
    return FFontDialog;
}

TPropertyHelper::~TPropertyHelper()
{
    // This comes first, while the labels' helper is whole and the call still reaches this class's
    // UnbindSource.
    SetSource(nullptr);
    // The dialog was made without a parent, so no other object frees it. If it was never asked
    // for, the pointer is null and the delete does nothing.
    delete FFontDialog;
}

void TPropertyHelper::SetFont(TFont* Value)
{
    // Pointers are compared, not contents: a font object altered in place and passed again is not
    // shown anew.
    if (Value == FFont)
        return;
    // The pointer is kept without a copy or ownership. A null font is recorded, but the labels
    // keep their last look and OnChange does not fire.
    FFont = Value;
    if (!Value)
        return;
    if (FSampleLabel) {
        FSampleLabel->setFont(FontToQFont(*Value));
        FSampleLabel->update();
    }
    // A font named Arial of size 9 reads "Arial, 9".
    if (FFontLabel)
        FFontLabel->setText(u"%1, %2"_s.arg(Value->Name()).arg(Value->Size()));
    if (OnChange)
        OnChange(this);
}

void TPropertyHelper::ButtonClick()
{
    if (!FFont)
        return;
    // The choice is made on the helper's own font, so the source's font is not altered directly
    // and a cancelled dialog changes nothing.
    FChosen->Assign(FFont);
    // A QFont carries no colour, so the colour is put aside here and restored after the dialog's
    // font has been copied in.
    const int color = FChosen->Color();
    QFontDialog* dialog = FontDialog();
    dialog->setCurrentFont(FontToQFont(*FChosen));
    const bool confirmed = dialog->exec() == QDialog::Accepted;
    if (!confirmed)
        return;
    QFontToFont(dialog->selectedFont(), *FChosen);
    FChosen->SetColor(color);
    // After an earlier click FFont may still be FChosen itself. SetFont would then see the same
    // pointer and return without refreshing the labels or firing OnChange, so the pointer is
    // cleared first.
    FFont = nullptr;
    SetFont(FChosen);
}

void TPropertyHelper::BindSource()
{
    if (!Source())
        return;
    PropertyBinding().Add(Source(), PropertyName(), this, u"Font"_s);
    PropertyBinding().Add(this, u"Font"_s, Source(), PropertyName(), u"OnChange"_s);
}

void TPropertyHelper::UnbindSource()
{
    PropertyBinding().RemoveBindingsForObject(this);
    // The pointer may belong to the source just released, so it must not be kept. Clearing it also
    // lets SetFont accept the same font when that source is bound again.
    FFont = nullptr;
}

} // namespace ZelVclFontProp

using TFontPropertyHelper = ZelVclFontProp::TPropertyHelper;
// Makes the event known under the name that the second binding in BindSource gives as text.
ZEL_REGISTER_EVENTS(TFontPropertyHelper, ZEL_EVENT(TFontPropertyHelper, OnChange))

bool TVclFontPropertyEditor::HandlesProperty(const QMetaProperty& PropInfo, TProperty*)
{
    return PropInfo.metaType() == QMetaType::fromType<TFont*>();
}

void TVclFontPropertyEditor::AddPropertyEditor(TClass, const QString& PropertyName, TProperty* Property,
                                               QObject* Container, TObjectEditorHelper* Helper)
{
    QWidget* container = ZelPropertyEditors::RequireWindowed(Container, kUnit);
    auto* helper = new ZelVclFontProp::TPropertyHelper(Helper);
    auto* outer = new TFontPreviewPanel(container);
    outer->setObjectName(u"pnl"_s + PropertyName + u"Preview"_s);
    SetControlAlign(outer, alClient);
    // The outer panel fills the row, and this strip at its top holds the font name and the button;
    // the sample takes the space left below.
    auto* top = new TFontPreviewPanel(outer);
    top->setObjectName(u"pnl"_s + PropertyName + u"FontName"_s);
    SetControlAlign(top, alTop);
    Helper->Add(top, &ZelPropertyEditors::CommandButtonHeightRule);
    auto* button = new TZelButton(top);
    button->setObjectName(u"btn"_s + PropertyName + u"Modify"_s);
    SetControlAlign(button, alRight);
    SetAlignWithMargins(button, true);
    SetControlMargins(button, 0, 0, 0, 0);
    Helper->Add(button, &ZelPropertyEditors::CommandButtonWidthRule);
    button->SetCaption(LoadResString(u"Modify"_s));
    // The button is this row's one means of changing the font, so a ReadOnly row loses it and
    // keeps the preview.
    button->setVisible(!ZelPropertyEditors::IsReadOnly(Property));
    QObject::connect(button, &QPushButton::clicked, helper, [helper] { helper->ButtonClick(); });
    auto* fontLabel = new TZelLabel(top);
    fontLabel->setObjectName(u"lbl"_s + PropertyName + u"Font"_s);
    SetControlAlign(fontLabel, alClient);
    fontLabel->SetAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    helper->SetFontLabel(fontLabel);
    auto* sample = new TZelLabel(outer);
    sample->setObjectName(u"lbl"_s + PropertyName + u"Sample"_s);
    SetControlAlign(sample, alClient);
    sample->SetAlignment(Qt::AlignCenter);
    sample->setText(u"AaBbYyZz"_s);
    helper->SetSampleLabel(sample);
    // Both labels are set before the name. SetFont skips a missing label, and a repeated call with
    // the same font would not fill it in later.
    helper->SetPropertyName(PropertyName);
}

namespace {
const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl.FontProp", uoRegistrations + 54, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclFontPropertyEditor>());
});
} // namespace
