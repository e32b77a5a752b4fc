/*
 * Offers an editor for properties that hold a highlighter scheme list and registers it with the
 * object editor. HandlesProperty picks the properties, and AddPropertyEditor then builds a panel
 * that fills the container, with a Modify button at the right of a strip along its top. The
 * strip's height and the button's width come from rules handed to the Helper, not from this code.
 */
#include "Zel.ObjectEditor.Vcl.HighlighterList.h"

#include "Zel.Button.h"
#include "Zel.Controls.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.Panel.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.SyntaxHighlighters.h"
#include "Zel.UI.Tools.Vcl.h"

using namespace Qt::StringLiterals;

namespace {
constexpr const char* kUnit = "Zel.ObjectEditor.Vcl.HighlighterList";
} // namespace

bool TVclHighlighterListPropertyEditor::HandlesProperty(const QMetaProperty& PropInfo, TProperty*)
{
    // The type has to match exactly: a property declared as a pointer to a class derived from the
    // list is not taken.
    return PropInfo.metaType() == QMetaType::fromType<TZelSyntaxHighlighterList*>();
}

void TVclHighlighterListPropertyEditor::AddPropertyEditor(TClass, const QString& PropertyName, TProperty* Property,
                                                          QObject* Container, TObjectEditorHelper* Helper)
{
    QWidget* container = ZelPropertyEditors::RequireWindowed(Container, kUnit);
    auto* panel = new TZelPanel(container);
    panel->setObjectName(u"pnl"_s + PropertyName + u"Schemes"_s);
    panel->setAutoFillBackground(false);
    SetControlAlign(panel, alClient);
    auto* top = new TZelPanel(panel);
    top->setAutoFillBackground(false);
    SetControlAlign(top, alTop);
    Helper->Add(top, &ZelPropertyEditors::CommandButtonHeightRule);
    auto* button = new TZelButton(top);
    button->setObjectName(u"btn"_s + PropertyName + u"Modify"_s);
    SetControlAlign(button, alRight);
    SetAlignWithMargins(button, true);
    SetControlMargins(button, 0, 0, 0, 0);
    Helper->Add(button, &ZelPropertyEditors::CommandButtonWidthRule);
    button->SetCaption(LoadResString(u"Modify"_s));
    // A read-only entry keeps its panels but shows no button.
    button->setVisible(!ZelPropertyEditors::IsReadOnly(Property));
}

namespace {
const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl.HighlighterList", uoRegistrations + 55, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclHighlighterListPropertyEditor>());
});
} // namespace
