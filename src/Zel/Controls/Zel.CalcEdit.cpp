/*
 * Joins a line edit with a popup calculator that works on its number. DropDown starts the
 * calculator from the text's value; buttons and keyboard both feed Press, which collects digits in
 * FEntry and folds them into FValue through ApplyPending. "=" emits Finished, on which the edit
 * takes the value, hides the popup and gets the focus back. Escape hides the popup without that
 * signal, so the text stays as it was.
 */
#include "Zel.CalcEdit.h"

#include "Zel.SQLite3.ValueInfo.h"

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>

using namespace Qt::StringLiterals;

TZelCalcEdit::TZelCalcEdit(QWidget* parent)
    : QLineEdit(parent)
    , FCalculator(new TZelCalculator(this))
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QAction* drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    drop->setToolTip(u"Calculator"_s);
    connect(drop, &QAction::triggered, this, [this] {
        if (!isReadOnly())
            DropDown();
    });
    connect(FCalculator, &TZelCalculator::Finished, this, [this](double value) {
        SetValue(value);
        CloseUp();
        setFocus();
    });
}

// An empty text counts as 0, while a text that cannot be read gives no value, so callers can tell
// the two apart.
std::optional<double> TZelCalcEdit::Value() const
{
    const QString t = text().trimmed();
    if (t.isEmpty())
        return 0.0;
    return TryTextToReal(t);
}

void TZelCalcEdit::SetValue(double value)
{
    setText(ShortestRealText(value));
}

void TZelCalcEdit::DropDown()
{
    if (isReadOnly())
        return;
    // A text that is no number starts the calculator at 0 instead of blocking it.
    FCalculator->Start(Value().value_or(0.0));
    // The size must be settled before the position, which is computed from the popup's width.
    FCalculator->adjustSize();
    // Lines up the right edges: a box 100 wide and a calculator 160 wide give x = -60, so the
    // popup reaches out to the left.
    const QPoint below = mapToGlobal(QPoint(width() - FCalculator->width(), height()));
    FCalculator->move(below);
    FCalculator->show();
    FCalculator->setFocus();
}

void TZelCalcEdit::CloseUp()
{
    FCalculator->hide();
}

bool TZelCalcEdit::DroppedDown() const
{
    return FCalculator->isVisible();
}

// -------------------------------------------------------------- calculator

TZelCalculator::TZelCalculator(QWidget* parent)
    : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(2);
    FDisplay = new QLabel(this);
    FDisplay->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FDisplay->setFrameShape(QFrame::Panel);
    FDisplay->setFrameShadow(QFrame::Sunken);
    FDisplay->setMinimumWidth(fontMetrics().horizontalAdvance(u"-0.00000000000000000"_s));
    grid->addWidget(FDisplay, 0, 0, 1, 4);
    // The last row holds two keys only. "=" spans two grid rows and "0" two columns, so "." moves
    // from column 1 to column 2; the null entries are skipped.
    const char* const keys[5][4] = {
        {"C", "+/-", "/", "*"}, {"7", "8", "9", "-"}, {"4", "5", "6", "+"},
        {"1", "2", "3", "="},   {"0", ".", nullptr, nullptr},
    };
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (!keys[r][c])
                continue;
            const QString key = QString::fromLatin1(keys[r][c]);
            auto* button = new QToolButton(this);
            button->setText(key);
            button->setObjectName(u"Key"_s + key);
            // The buttons must not take the focus, or typed keys would no longer reach the frame's
            // keyPressEvent.
            button->setFocusPolicy(Qt::NoFocus);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            connect(button, &QToolButton::clicked, this, [this, key] { Press(key); });
            if (key == u"=")
                grid->addWidget(button, r + 1, c, 2, 1);
            else if (key == u"0")
                grid->addWidget(button, r + 1, c, 1, 2);
            else
                grid->addWidget(button, r + 1, key == u"." ? 2 : c);
        }
    }
}

void TZelCalculator::Start(double value)
{
    FValue = value;
    FEntry.clear();
    FOperator = QChar();
    Show();
}

QString TZelCalculator::DisplayText() const
{
    return FDisplay->text();
}

// Folds the typed entry into FValue with the operator pressed before it; without an operator the
// entry replaces FValue. With no entry nothing happens, so pressing "+" and then "*" merely
// changes the operator.
void TZelCalculator::ApplyPending()
{
    if (FEntry.isEmpty())
        return;
    const double entry = TryTextToReal(FEntry).value_or(0.0);
    switch (FOperator.unicode()) {
    case u'+': FValue += entry; break;
    case u'-': FValue -= entry; break;
    case u'*': FValue *= entry; break;
    case u'/': FValue /= entry; break;   // x / 0 is infinite, as doubles do
    default: FValue = entry; break;
    }
    FEntry.clear();
}

// Operators have no precedence and work from left to right: 2 + 3 * 4 = gives 5 at the "*" and 20
// at the "=".
void TZelCalculator::Press(const QString& key)
{
    if (key.size() == 1 && (key[0].isDigit() || key[0] == u'.')) {
        // A second decimal point is ignored, and a leading one becomes "0.".
        if (key[0] == u'.' && FEntry.contains(u'.'))
            return;
        if (FEntry.size() < 20)
            FEntry += key == u"." && FEntry.isEmpty() ? u"0."_s : key;
    } else if (key == u"C") {
        Start(0.0);
        return;
    } else if (key == u"+/-") {
        // With nothing being typed the sign of the accumulator changes, otherwise that of the
        // entry.
        if (FEntry.isEmpty())
            FValue = -FValue;
        else
            FEntry = FEntry.startsWith(u'-') ? FEntry.mid(1) : u"-"_s + FEntry;
    } else if (key == u"=") {
        ApplyPending();
        // The operator is dropped after the result, so digits typed next begin a new number.
        FOperator = QChar();
        Show();
        emit Finished(FValue);
        return;
    } else if (key.size() == 1 && u"+-*/"_s.contains(key[0])) {
        ApplyPending();
        FOperator = key[0];
    }
    Show();
}

void TZelCalculator::Show()
{
    FDisplay->setText(FEntry.isEmpty() ? ShortestRealText(FValue) : FEntry);
}

void TZelCalculator::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Press(u"="_s);
        return;
    }
    const QString t = event->text();
    if (t.size() == 1 && (t[0].isDigit() || u".+-*/="_s.contains(t[0]))) {
        Press(t);
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        Press(u"C"_s);
        return;
    }
    QFrame::keyPressEvent(event);
}
