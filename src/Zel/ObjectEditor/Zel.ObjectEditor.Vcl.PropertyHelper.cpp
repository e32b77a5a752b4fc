/*
 * Keeps a control's property and an edited property in step through PropertyBinding, and supplies
 * the widget check, size rules and stacking that property editors call while they build their
 * controls. A binding pair lasts from BindSource until UnbindSource, and the destructor drops the
 * source as well. The size rules take a QObject and cast it statically, so they may be registered
 * for widgets only.
 */
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"

#include "Zel.Binding.Properties.h"
#include "Zel.Button.h"
#include "Zel.Controls.h"
#include "Zel.Edit.h"
#include "Zel.ObjectEditor.Vcl.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.System.Exceptions.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

TControlBindingHelper::TControlBindingHelper(QObject* Owner, QObject* Target, const QString& TargetProperty,
                                             const QString& ChangeEvent)
    : TPropertyEditorHelper(Owner), FTarget(Target ? Target : this), FTargetProperty(TargetProperty),
      FChangeEvent(ChangeEvent)
{
}

TControlBindingHelper::~TControlBindingHelper()
{
    // Done here because, once the base destructor runs, a virtual call no longer reaches this
    // class's UnbindSource.
    SetSource(nullptr);
}

void TControlBindingHelper::BindSource()
{
    if (!Source() || !FTarget)
        return;
    // The source side goes in first, so the target already holds the source's value when the way
    // back is added.
    PropertyBinding().Add(Source(), PropertyName(), FTarget, FTargetProperty);
    if (!FChangeEvent.isEmpty())
        PropertyBinding().Add(FTarget, FTargetProperty, Source(), PropertyName(), FChangeEvent);
}

void TControlBindingHelper::UnbindSource()
{
    // The QPointer is null when the target was destroyed before the helper.
    if (FTarget)
        PropertyBinding().RemoveBindingsForObject(FTarget);
}

QWidget* ZelPropertyEditors::RequireWindowed(QObject* Container, const char* Unit)
{
    auto* widget = qobject_cast<QWidget*>(Container);
    if (!widget)
        throw EAssertionFailed(u"The container is no windowed control"_s, Unit);
    return widget;
}

bool ZelPropertyEditors::IsReadOnly(const TProperty* Property)
{
    return Property && Property->IsTrue(ZelAttributeKeys::ReadOnly);
}

void ZelPropertyEditors::StackTop(QWidget* Control)
{
    // Control must already be a child of its parent, as n counts it too: the third child widget
    // lands at 2 * 2000 = 4000, after its siblings at 0 and 2000.
    int n = 0;
    if (QWidget* parent = Control->parentWidget())
        for (QObject* o : parent->children())
            if (qobject_cast<QWidget*>(o))
                ++n;
    Control->move(Control->x(), (n - 1) * 2000);
}

void ZelPropertyEditors::TextBoxHeightRule(QObject* Target)
{
    auto* w = static_cast<QWidget*>(Target);
    w->resize(w->width(), UxGuide()->GetTextBoxHeight());
}

void ZelPropertyEditors::CommandButtonHeightRule(QObject* Target)
{
    auto* w = static_cast<QWidget*>(Target);
    w->resize(w->width(), UxGuide()->GetCommandButtonHeight());
}

void ZelPropertyEditors::CommandButtonWidthRule(QObject* Target)
{
    auto* w = static_cast<QWidget*>(Target);
    w->resize(UxGuide()->GetCommandButtonWidth(), w->height());
}

TZelEdit* ZelPropertyEditors::AddBrowseButton(QWidget* Container, const QString& PropertyName,
                                              TObjectEditorHelper* Helper, std::function<void()> Click)
{
    auto* button = new TZelButton(Container);
    button->setObjectName(u"btn"_s + PropertyName + u"Browse"_s);
    button->SetCaption(u"..."_s);
    SetControlAlign(button, alRight);
    Helper->Add(button, &ZelObjectEditorVcl::CenterSquareInHost);
    TZelEdit* edit = Container->findChild<TZelEdit*>(QString(), Qt::FindDirectChildrenOnly);
    if (!edit)
        return nullptr;
    const QMargins m = ControlMargins(edit);
    SetControlMargins(edit, m.left(), m.top(), 0, m.bottom());
    // The button is the connection's context and the lambda owns Click, so both go with the
    // button.
    QObject::connect(button, &QPushButton::clicked, button, [Click = std::move(Click)] { Click(); });
    return edit;
}
