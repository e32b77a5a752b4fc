#include "Zel.ComboBox.h"

#include "Zel.Binding.Events.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionComboBox>

TZelCustomComboBox::TZelCustomComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    HookChanges();
}

TZelCustomComboBox::TZelCustomComboBox(QWidget* parent, TComboBoxStyle Style) : QComboBox(parent)
{
    if (Style == csDropDownList) {
        // What an edit line made and taken again leaves behind: the size
        // of an empty box and no input method.
        setAttribute(Qt::WA_InputMethodEnabled, false);
        if (!testAttribute(Qt::WA_Resized))
            adjustSize();
        FListFramePending = true;
    } else {
        setEditable(true);
    }
    FSizable = Style == csOwnerDrawVariable;
    HookChanges();
}

void TZelCustomComboBox::HookChanges()
{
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
    if (Value != csDropDownList)
        FListFramePending = false;   // the edit line sets the frame itself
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
    if (FListFramePending && !isEditable()) {
        FListFramePending = false;
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        // A list frame made fresh for the popup kind has no scroll bar; the
        // edit line made and taken again leaves it one as needed, which the
        // program's lists have always shown.
        if (style()->styleHint(QStyle::SH_ComboBox_Popup, &opt, this))
            view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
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

TZelComboBox::TZelComboBox(QWidget* parent, TComboBoxStyle Style) : TZelCustomComboBox(parent, Style) {}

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
