#pragma once
// The spin edit of our own: a 64-bit whole value between bounds kept as
// doubles (Min and Max read rounded, halves to even), ReadOnly, Color,
// BorderStyle and the named event OnChange. Main thread; owned by its parent.

#include "Zel.Edit.h"

#include <QtWidgets/QAbstractSpinBox>

class TZelSpinEdit : public QAbstractSpinBox
{
    Q_OBJECT
    Q_PROPERTY(qint64 Value READ Value WRITE SetValue)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)

public:
    explicit TZelSpinEdit(QWidget* parent = nullptr);

    qint64 Value() const { return FValue; }
    // Clamped to the bounds when they are set (Min < Max).
    void SetValue(qint64 Value);
    int Min() const;
    int Max() const;
    void SetMin(double Value);
    void SetMax(double Value);
    double MinValue() const { return FMin; }
    double MaxValue() const { return FMax; }
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle Value) { FBorderStyle = Value; }
    TColor Color() const { return EditorColor(this); }
    void SetColor(TColor Value) { SetEditorColor(this, Value); }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    QSize sizeHint() const override;

    TNotifyEvent OnChange;

protected:
    StepEnabled stepEnabled() const override;

private:
    qint64 Clamp(qint64 v) const;
    void ShowValue();

    qint64 FValue = 0;
    double FMin = 0;
    double FMax = 0;
    TBorderStyle FBorderStyle = bsSingle;
};
