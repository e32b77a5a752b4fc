#pragma once
// A numeric edit box with a drop-down calculator. The text is right-aligned
// and read in the C form whatever the user's locale; a value it is given is
// shown by ShortestRealText, so it reads back as the same double. The
// calculator computes in double precision and hands its result back to the
// box. Main thread; owned by its parent.

#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>

#include <optional>

class QLabel;
class TZelCalculator;

class TZelCalcEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TZelCalcEdit(QWidget* parent = nullptr);

    // The number the text reads as; 0 for an empty text, none for a text
    // that is no number.
    std::optional<double> Value() const;
    void SetValue(double value);
    void DropDown();
    void CloseUp();
    bool DroppedDown() const;
    TZelCalculator* Calculator() const { return FCalculator; }

private:
    TZelCalculator* FCalculator = nullptr;
};

// The drop-down: a display and the keys 0-9, ".", "+", "-", "*", "/", "=",
// "C", "+/-"; Enter or "=" finishes and Escape leaves the box unchanged.
class TZelCalculator : public QFrame
{
    Q_OBJECT

public:
    explicit TZelCalculator(QWidget* parent = nullptr);

    void Start(double value);
    // One key as the calculator's buttons name it ("7", "+", "=", "C" ...).
    void Press(const QString& key);
    double Result() const { return FValue; }
    QString DisplayText() const;

signals:
    void Finished(double value);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ApplyPending();
    void Show();

    QLabel* FDisplay = nullptr;
    QString FEntry;      // digits being typed, empty when none
    double FValue = 0.0; // the accumulator
    QChar FOperator;     // the pending operator, null when none
};
