#pragma once
// The editors' scroll bars: plain QScrollBars drawn by the application's
// style, so a change of look reaches them with everything else. Main thread.

#include <QtWidgets/QScrollBar>

class TSynEditScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    // Never a tab stop; hidden until its editor shows it.
    explicit TSynEditScrollBar(Qt::Orientation Orientation, QWidget* parent = nullptr);
    // The style's scroll-bar extent for this bar: its width when vertical,
    // its height when horizontal (the same metric in Qt).
    int Thickness() const;
};
