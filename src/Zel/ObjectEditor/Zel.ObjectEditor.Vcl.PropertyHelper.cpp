#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"

#include "Zel.Binding.Properties.h"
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
    SetSource(nullptr);
}

void TControlBindingHelper::BindSource()
{
    if (!Source() || !FTarget)
        return;
    PropertyBinding().Add(Source(), PropertyName(), FTarget, FTargetProperty);
    if (!FChangeEvent.isEmpty())
        PropertyBinding().Add(FTarget, FTargetProperty, Source(), PropertyName(), FChangeEvent);
}

void TControlBindingHelper::UnbindSource()
{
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
