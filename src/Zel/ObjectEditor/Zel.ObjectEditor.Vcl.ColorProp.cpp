/*
 * Puts a colour box into a property row and lets a binding carry the value. The unit registration
 * at the end offers the editor class to TObjectEditor, HandlesProperty claims a property by its
 * metatype alone, and AddPropertyEditor builds the box, places it and ties it to the property by
 * name.
 */
#include "Zel.ObjectEditor.Vcl.ColorProp.h"

#include "Zel.ColorBox.h"
#include "Zel.Controls.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.PublishedColor.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr const char* kUnit = "Zel.ObjectEditor.Vcl.ColorProp";
} // namespace

bool TVclColorPropertyEditor::HandlesProperty(const QMetaProperty& PropInfo, TProperty*)
{
    return PropInfo.metaType() == QMetaType::fromType<TPublishedColor>();
}

void TVclColorPropertyEditor::AddPropertyEditor(TClass, const QString& PropertyName, TProperty* Property,
                                                QObject* Container, TObjectEditorHelper* Helper)
{
    QWidget* panel = ZelPropertyEditors::RequireWindowed(Container, kUnit);
    auto* box = new TZelColorBox(panel);
    box->setObjectName(u"clb"_s + PropertyName);
    SetControlAlign(box, alClient);
    // The margins are taken once from the panel's height as it is now.
    const int height = panel->height();
    const int tbh = UxGuide()->GetTextBoxHeight();
    // A panel 40 high with a text box of 24 gets 8 above and 8 below. If the panel is lower than
    // the text box, both margins stop at 0 instead of going negative.
    const int top = std::max(0, (height - tbh) / 2);
    SetControlMargins(box, 0, top, 0, std::max(0, height - top - tbh));
    box->setEnabled(!ZelPropertyEditors::IsReadOnly(Property));
    auto* helper = new TControlBindingHelper(Helper, box, u"Selected"_s, u"OnChange"_s);
    helper->SetPropertyName(PropertyName);
}

namespace {
const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl.ColorProp", uoRegistrations + 43, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclColorPropertyEditor>());
});
} // namespace
