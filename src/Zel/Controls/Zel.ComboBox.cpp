#include "Zel.ComboBox.h"

#include "Zel.Binding.Events.h"

#include <QtCore/QPointer>
#include <QtWidgets/QCompleter>

TZelCustomComboBox::TZelCustomComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (OnChange)
            OnChange(this);
    });
    connect(this, &QComboBox::editTextChanged, this, [this] {
        if (OnChange && isEditable())
            OnChange(this);
    });
}

void TZelCustomComboBox::SetStyle(TComboBoxStyle Value)
{
    setEditable(Value != csDropDownList);
    FSizable = Value == csOwnerDrawVariable;
}

bool TZelCustomComboBox::AutoComplete() const
{
    return completer() != nullptr;
}

void TZelCustomComboBox::SetAutoComplete(bool Value)
{
    if (isEditable() && AutoComplete() != Value)
        setCompleter(Value ? new QCompleter(model(), this) : nullptr);
}

void TZelCustomComboBox::showPopup()
{
    if (OnDropDown)
        OnDropDown(this);
    QComboBox::showPopup();
    FDroppedDown = true;
}

void TZelCustomComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // Cleared once the event that closed the list has been handled.
    QMetaObject::invokeMethod(this, [self = QPointer(this)] { if (self) self->FDroppedDown = false; },
                              Qt::QueuedConnection);
}

TZelComboBox::TZelComboBox(QWidget* parent) : TZelCustomComboBox(parent) {}

QStringList TZelComboBox::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items << itemText(i);
    return items;
}

void TZelComboBox::SetItems(const QStringList& Value)
{
    clear();
    addItems(Value);
}

ZEL_REGISTER_EVENTS(TZelCustomComboBox, ZEL_EVENT(TZelCustomComboBox, OnDropDown),
                    ZEL_EVENT(TZelCustomComboBox, OnChange))
