/*
 * Edits a pick-list property as a column of radio buttons, with an optional button below them that
 * fetches the items anew. AddPropertyEditor creates the panels and hands the helper its settings;
 * the helper then builds the buttons and, once it has a source, binds either the checked index or
 * the checked item's text to it. A click travels from the button through ButtonChange and OnChange
 * to the binding. The buttons must exist before a source is bound, because a selection set without
 * them is lost.
 */
#include "Zel.ObjectEditor.Vcl.RadioProp.h"

#include "Zel.Binding.Events.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Button.h"
#include "Zel.Controls.h"
#include "Zel.ObjectEditor.Consts.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.ObjectEditor.Vcl.AutoSize.h"
#include "Zel.ObjectEditor.Vcl.CheckListProp.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.Panel.h"
#include "Zel.RadioButton.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Rtti.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QScopedValueRollback>
#include <QtGui/QFont>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Zel.ObjectEditor.Vcl.RadioProp";

void RefreshPanelRule(QObject* Target)
{
    auto* w = static_cast<QWidget*>(Target);
    const auto ux = UxGuide();
    // The width stays as the alignment set it; the extra height leaves a gap beside the command
    // button.
    w->resize(w->width(), ux->GetCommandButtonHeight() + ux->GetSpacingSmallestSpaceBetweenControlsVert());
}

void RefreshButtonRule(QObject* Target)
{
    auto* w = static_cast<QWidget*>(Target);
    const auto ux = UxGuide();
    w->resize(ux->GetCommandButtonWidth(), ux->GetCommandButtonHeight());
}

} // namespace

TRadioGroupHelper::TRadioGroupHelper(QObject* Owner) : TPropertyEditorHelper(Owner) {}

TRadioGroupHelper::~TRadioGroupHelper()
{
    // Unbinds while this class's UnbindSource can still be reached by a virtual call.
    SetSource(nullptr);
}

int TRadioGroupHelper::Index() const
{
    for (qsizetype i = 0; i < FButtons.size(); ++i)
        if (FButtons[i]->isChecked())
            return int(i);
    return -1;
}

void TRadioGroupHelper::SetIndex(int Value)
{
    // Without buttons the upper bound below would be -1, under the lower bound 0, which std::clamp
    // does not allow.
    if (FButtons.isEmpty())
        return;
    // With three buttons, 7 becomes 2 and -1 becomes 0, so some button is checked whatever the
    // value.
    const int index = std::clamp(Value, 0, int(FButtons.size()) - 1);
    FButtons[index]->setChecked(true);
}

QString TRadioGroupHelper::Value() const
{
    const int index = Index();
    return index >= 0 && index < FItems.size() ? FItems[index] : QString();
}

void TRadioGroupHelper::SetValue(const QString& Value)
{
    // A text that is not among the items gives -1, which SetIndex turns into the first button.
    SetIndex(int(FItems.indexOf(Value)));
}

void TRadioGroupHelper::BuildButtons()
{
    if (!FHost)
        return;
    {
        const QSignalBlocker quiet(FHost);
        for (TZelRadioButton* button : std::as_const(FButtons)) {
            // Each rule added below is taken back before its button is freed, so none stays
            // registered for a deleted control.
            if (FEditorHelper)
                FEditorHelper->Remove(button, &ZelPropertyEditors::TextBoxHeightRule);
            delete button;
        }
        FButtons.clear();
        for (qsizetype i = 0; i < FItems.size(); ++i) {
            auto* button = new TZelRadioButton(FHost);
            button->setObjectName(u"rb"_s + PropertyName() + QString::number(i));
            SetControlAlign(button, alTop);
            // A refresh panel in the host is counted as well: the first button then starts at 2000
            // instead of 0, but the order of the buttons stays that of the items.
            ZelPropertyEditors::StackTop(button);
            // Only the caption uses the display value; Value() reports the entry of FItems at the
            // same index.
            button->setText(FProp ? FProp->GetDisplayValue(i) : FItems[i]);
            button->OnClick = TNotifyEvent::Of<&TRadioGroupHelper::ButtonChange>(this);
            button->setEnabled(!FReadOnly);
            button->show();
            if (FEditorHelper)
                FEditorHelper->Add(button, &ZelPropertyEditors::TextBoxHeightRule);
            FButtons.append(button);
        }
    }
    RealignControls(FHost);
    int widest = 0;
    const QFont font = FHost->font();
    // The host may not become narrower than its longest caption plus one text-box height: 80 and
    // 21 give a minimum of 101. Without captions the minimum is lifted.
    for (TZelRadioButton* button : std::as_const(FButtons))
        widest = std::max(widest, TextAdvance(font, button->text()));
    FHost->setMinimumWidth(widest > 0 ? widest + UxGuide()->GetTextBoxHeight() : 0);
}

void TRadioGroupHelper::ButtonChange(QObject*)
{
    // FUpdating mutes this while RefreshClick rebuilds the buttons, so restoring the selection is
    // not reported as a user's change.
    if (!FUpdating && OnChange)
        OnChange(this);
}

void TRadioGroupHelper::RefreshClick()
{
    if (!FProp || !FProp->OnRefreshItems)
        return;
    // Read before the rebuild, which deletes the buttons and the selection with them. The text is
    // kept, not the index, as the handler may reorder the items.
    const QString value = Value();
    FProp->OnRefreshItems(FProp);
    FItems = FProp->Items()->Lines();
    {
        // The rollback restores the flag even when one of the steps throws.
        const QScopedValueRollback<bool> updating(FUpdating, true);
        BuildButtons();
        UpdateHeight();
        SetValue(value);
    }
}

void TRadioGroupHelper::UpdateHeight()
{
    if (!FHost)
        return;
    auto* panel = qobject_cast<TZelPanel*>(FHost->parentWidget());
    if (!panel)
        return;
    const int units = TVclRadioPropertyEditor::GetHeightUnits(FProp);
    // Going from three items to five with a refresh handler raises the units from 5 to 7. The
    // panel is resized by them first, then its parent realigns the neighbouring panels to the new
    // height.
    panel->setProperty("Tag", units);
    ZelObjectEditorVcl::SizePropertyPanel(panel);
    if (QWidget* group = panel->parentWidget())
        RealignControls(group);
}

void TRadioGroupHelper::BindSource()
{
    if (!Source())
        return;
    // An enumeration travels as the button's index, so item i has to stand for ordinal i; other
    // types travel as the item's text.
    const QString side = FEnumeration ? u"Index"_s : u"Value"_s;
    PropertyBinding().Add(Source(), PropertyName(), this, side);
    PropertyBinding().Add(this, side, Source(), PropertyName(), u"OnChange"_s);
}

void TRadioGroupHelper::UnbindSource()
{
    PropertyBinding().RemoveBindingsForObject(this);
}

// The binding above names its event by the text "OnChange", which is registered here for this
// class.
ZEL_REGISTER_EVENTS(TRadioGroupHelper, ZEL_EVENT(TRadioGroupHelper, OnChange))

bool TVclRadioPropertyEditor::HandlesProperty(const QMetaProperty&, TProperty* Property)
{
    auto* list = qobject_cast<TPickListProperty*>(Property);
    return list && list->EditorType() == plRadioGroup;
}

int TVclRadioPropertyEditor::GetHeightUnits(TProperty* Property)
{
    auto* list = qobject_cast<TPickListProperty*>(Property);
    if (!list)
        return 1;
    // One unit per item and two for the refresh row: four items with a handler take 6.
    return int(list->Items()->Count()) + (list->OnRefreshItems ? 2 : 0);
}

void TVclRadioPropertyEditor::AddPropertyEditor(TClass SourceClass, const QString& PropertyName,
                                                TProperty* Property, QObject* Container,
                                                TObjectEditorHelper* Helper)
{
    QWidget* container = ZelPropertyEditors::RequireWindowed(Container, kUnit);
    auto* list = qobject_cast<TPickListProperty*>(Property);
    const QMetaProperty prop = FindPublishedProperty(SourceClass, PropertyName);
    // Qt reports flag types as enumerations too. They are left out, since a combination of bits
    // has no single index, and are bound by text.
    const bool enumeration = prop.isEnumType() && !prop.isFlagType();
    if (enumeration)
        ZelPropertyEditors::CheckOrdinals(prop, list ? list->Items()->Count() : 0, kUnit);

    auto* helper = new TRadioGroupHelper(Helper);
    helper->SetPropertyName(PropertyName);
    if (list)
        helper->SetItems(list->Items()->Lines());
    // All settings up to the host come before BuildButtons, which reads the name, captions,
    // read-only state and host as it creates each button.
    helper->SetProp(list);
    helper->SetEditorHelper(Helper);
    helper->SetEnumeration(enumeration);
    const bool readOnly = ZelPropertyEditors::IsReadOnly(Property);
    helper->SetReadOnly(readOnly);

    auto* host = new TZelPanel(container);
    host->setObjectName(u"pnl"_s + PropertyName + u"Buttons"_s);
    host->setAutoFillBackground(false);
    SetControlAlign(host, alClient);
    helper->SetHost(host);

    if (list && list->OnRefreshItems) {
        auto* bottom = new TZelPanel(host);
        bottom->setObjectName(u"pnl"_s + PropertyName + u"Refresh"_s);
        bottom->setAutoFillBackground(false);
        SetControlAlign(bottom, alBottom);
        Helper->Add(bottom, &RefreshPanelRule);
        auto* button = new TZelButton(bottom);
        button->setObjectName(u"btn"_s + PropertyName + u"Refresh"_s);
        SetControlAlign(button, alLeft);
        Helper->Add(button, &RefreshButtonRule);
        const QString caption = Property->GetValue(ZelAttributeKeys::RefreshCaption);
        button->SetCaption(caption.isEmpty() ? LoadResString(u"Refresh"_s) : caption);
        button->setEnabled(!readOnly);
        // With helper as the context, the connection ends when the helper is destroyed, so the
        // captured pointer is not used after that.
        QObject::connect(button, &QPushButton::clicked, helper, [helper] { helper->RefreshClick(); });
    }
    helper->BuildButtons();
}

namespace {
const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl.RadioProp", uoRegistrations + 51, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclRadioPropertyEditor>());
});
} // namespace
