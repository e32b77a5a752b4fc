#pragma once
// The scroll bar of the completion pop-up: the operations the pop-up list
// scrolls through, forwarded to a style-drawn QScrollBar on the pop-up, so
// it takes the look in force. Main thread.


#include <QtCore/QPointer>

#include <functional>

class QScrollBar;
class QWidget;

class TZelProposalScrollBar
{
public:
    // The bar is made on Parent (its owner), never a tab stop, vertical.
    explicit TZelProposalScrollBar(QWidget* Parent);

    bool Enabled() const;
    int Max() const;
    int Position() const;
    int Width() const;
    void SetEnabled(bool Value);
    void SetHeight(int Value);
    void SetKind(Qt::Orientation Value);
    // 1 to 32767, else ERangeError.
    void SetLargeChange(int Value);
    void SetLeft(int Value);
    void SetMax(int Value);
    void SetOnChange(std::function<void()> Handler);
    void SetOnEnter(std::function<void()> Handler);
    // The scroll handler may change the new position it is handed.
    void SetOnScroll(std::function<void(int& Position)> Handler);
    void SetPageSize(int Value);
    void SetPosition(int Value);
    void SetTop(int Value);
    void SetVisible(bool Value);

    QScrollBar* Bar() const { return FBar; }

private:
    QPointer<QScrollBar> FBar;
    std::function<void()> FOnChange;
    std::function<void()> FOnEnter;
    std::function<void(int&)> FOnScroll;
};
