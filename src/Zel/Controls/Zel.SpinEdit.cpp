/*
 * Holds a whole number that typing, stepping and SetValue can change, and calls OnChange only when
 * it differs from the one before. Steps and new bounds go through SetValue, which clamps, stores,
 * shows and then notifies. Typed text passes validate first; the constructor's handler then takes
 * it over if it is a number within the bounds.
 */
#include "Zel.SpinEdit.h"

#include "Zel.Binding.Events.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QLineEdit>

#include <cmath>
#include <limits>

TZelSpinEdit::TZelSpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    ShowValue();
    // textEdited fires for typing but not for setText, so ShowValue never leads back here. With
    // bounds 10 to 200 and a value of 10, typing 150 passes 1, which is ignored, then 15 and 150,
    // which each call OnChange.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        if (ok && Clamp(v) == v && v != FValue) {
            FValue = v;
            if (OnChange)
                OnChange(this);
        }
    });
}

qint64 TZelSpinEdit::Clamp(qint64 v) const
{
    // Bounds count only while Min is below Max, so the initial 0 and 0 leave the value free.
    if (FMin >= FMax)
        return v;
    // Rounded inwards to whole numbers: 0.5 to 3.7 admits 1 to 3, and 4 becomes 3.
    const double lo = std::ceil(FMin), hi = std::floor(FMax);
    if (double(v) < lo)
        return qint64(lo);
    if (double(v) > hi)
        return qint64(hi);
    return v;
}

void TZelSpinEdit::ShowValue()
{
    lineEdit()->setText(QString::number(FValue));
}

void TZelSpinEdit::SetValue(qint64 Value)
{
    const qint64 v = Clamp(Value);
    if (v == FValue)
        return;
    FValue = v;
    ShowValue();
    if (OnChange)
        OnChange(this);
}

int TZelSpinEdit::Min() const
{
    return int(std::nearbyint(FMin));
}

int TZelSpinEdit::Max() const
{
    return int(std::nearbyint(FMax));
}

void TZelSpinEdit::SetMin(double Value)
{
    FMin = Value;
    // Pulls the current value inside the new bounds. On a fresh control SetMin(5) moves nothing,
    // as Max is still 0; SetMax(10) then turns 0 into 5.
    SetValue(FValue);
}

void TZelSpinEdit::SetMax(double Value)
{
    FMax = Value;
    SetValue(FValue);
}

void TZelSpinEdit::stepBy(int steps)
{
    if (!isReadOnly())
        SetValue(FValue + steps);
}

QAbstractSpinBox::StepEnabled TZelSpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    StepEnabled e = StepNone;
    // At a bound the neighbour clamps back to the value itself, which disables that arrow: with
    // Max 10, Clamp(11) is 10.
    if (FMin >= FMax || Clamp(FValue + 1) != FValue)
        e |= StepUpEnabled;
    if (FMin >= FMax || Clamp(FValue - 1) != FValue)
        e |= StepDownEnabled;
    return e;
}

QValidator::State TZelSpinEdit::validate(QString& input, int&) const
{
    if (input.isEmpty() || input == QStringLiteral("-"))
        return QValidator::Intermediate;
    bool ok = false;
    const qint64 v = input.toLongLong(&ok);
    if (!ok)
        return QValidator::Invalid;
    // Out of bounds is not refused, because further digits may bring the number inside.
    return Clamp(v) == v ? QValidator::Acceptable : QValidator::Intermediate;
}

void TZelSpinEdit::fixup(QString& input) const
{
    // Unfinished text such as a lone minus gives way to the last value taken.
    input = QString::number(FValue);
}

QSize TZelSpinEdit::sizeHint() const
{
    QSize s = QAbstractSpinBox::sizeHint();
    const QFontMetrics m(font());
    s.setWidth(std::max(s.width(), m.horizontalAdvance(QString::number(std::numeric_limits<qint32>::min())) + 30));
    return s;
}

ZEL_REGISTER_EVENTS(TZelSpinEdit, ZEL_EVENT(TZelSpinEdit, OnChange))
