/*
 * Builds a drop-down list with a preview below it for a theme property and keeps both in step with
 * the value. AddPropertyEditor creates the controls and a helper. The helper's Text receives the
 * source's value and passes it to the list and the preview, while a choice in the list goes
 * straight to the source. The preview is therefore updated through the source and not by the list.
 */
#include "Korvane.Settings.ThemeProp.h"

#include "Korvane.ThemePreview.h"
#include "Zel.Binding.Properties.h"
#include "Zel.ComboBox.h"
#include "Zel.Controls.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.Panel.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.UxGuide.Intf.h"

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Korvane.Settings.ThemeProp";

void ComboHeightRule(QObject* Target)
{
    static_cast<QWidget*>(Target)->setFixedHeight(UxGuide()->GetTextBoxHeight());
}

} // namespace

TThemePropertyHelper::TThemePropertyHelper(QObject* Owner) : TPropertyEditorHelper(Owner) {}

TThemePropertyHelper::~TThemePropertyHelper()
{
    // Done here because in the base destructor a virtual call would no longer reach this class's
    // UnbindSource.
    SetSource(nullptr);
}

void TThemePropertyHelper::SetText(const QString& Value)
{
    FText = Value;
    if (FComboBox) {
        // Keeps the list's Qt signals quiet while code, not the user, changes its items and
        // selection.
        const QSignalBlocker quiet(FComboBox);
        QStringList items = FComboBox->Items();
        // With the items A and B, the value C is appended and then selected at index 2. An empty
        // value is not added; unless it is listed, its index is -1 and nothing is selected.
        if (!Value.isEmpty() && !items.contains(Value)) {
            items.append(Value);
            FComboBox->SetItems(items);
        }
        FComboBox->setCurrentIndex(int(items.indexOf(Value)));
    }
    if (FPreview)
        FPreview->SetThemeName(Value);
}

void TThemePropertyHelper::BindSource()
{
    // Without a list no binding is made, not even the one that feeds Text.
    if (!Source() || !FComboBox)
        return;
    PropertyBinding().Add(Source(), PropertyName(), this, u"Text"_s);
    PropertyBinding().Add(FComboBox, u"Text"_s, Source(), PropertyName(), u"OnChange"_s);
}

void TThemePropertyHelper::UnbindSource()
{
    // Mirrors BindSource: one binding has the list as its source, the other has this helper as its
    // target.
    if (FComboBox)
        PropertyBinding().RemoveBindingsForObject(FComboBox);
    PropertyBinding().RemoveBindingsForObject(this);
}

void TVclThemePropertyEditor::AddPropertyEditor(TClass, const QString& PropertyName, TProperty* Property,
                                                QObject* Container, TObjectEditorHelper* Helper)
{
    QWidget* container = ZelPropertyEditors::RequireWindowed(Container, kUnit);
    auto* helper = new TThemePropertyHelper(Helper);
    auto* panel = new TZelPanel(container);
    panel->setObjectName(u"pnl"_s + PropertyName + u"Theme"_s);
    SetControlAlign(panel, alClient);
    auto* combo = new TZelComboBox(panel, csDropDownList);
    combo->setObjectName(u"cmb"_s + PropertyName);
    SetControlAlign(combo, alTop);
    combo->SetDropDownCount(20);
    combo->SetAutoComplete(true);
    if (auto* list = qobject_cast<TPickListProperty*>(Property))
        combo->SetItems(list->Items()->Lines());
    // Nothing is selected until SetText brings the source's value.
    combo->setCurrentIndex(-1);
    combo->setEnabled(!Property->IsTrue(u"ReadOnly"_s));
    Helper->Add(combo, &ComboHeightRule);
    auto* preview = new TThemePreview(panel);
    preview->setObjectName(u"prv"_s + PropertyName);
    SetControlAlign(preview, alClient);
    SetAlignWithMargins(preview, true);
    SetControlMarginsValue(preview, QMargins(0, 3, 0, 0));   // a small gap under the list
    helper->SetPropertyName(PropertyName);
    // The helper holds the list and the preview by QPointer, so both read as null once the panel
    // has deleted them.
    helper->SetComboBox(combo);
    helper->SetPreview(preview);
}

namespace {

const TUnitRegistration unitReg("Korvane.Settings.ThemeProp", uoRegistrations + 56, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclThemePropertyEditor>());
});

} // namespace
