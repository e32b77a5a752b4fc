#pragma once
// The progress bar: Min, Max (read rounded), a fractional Position, Marquee
// (busy without a value) and PercentText: the bar's text is "%d%%" of
// round((Position - Min) x 100 / (Max - Min)), halves to even, and empty
// under Marquee or when Max - Min <= 0. Main thread; owned by its parent.

#include <QtWidgets/QProgressBar>

#include <cmath>

class TZelProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit TZelProgressBar(QWidget* parent = nullptr);

    int Min() const { return int(std::nearbyint(FMin)); }
    void SetMin(double Value);
    int Max() const { return int(std::nearbyint(FMax)); }
    void SetMax(double Value);
    double Position() const { return FPosition; }
    void SetPosition(double Value);
    bool Marquee() const { return FMarquee; }
    void SetMarquee(bool Value);
    bool PercentText() const { return FPercentText; }
    void SetPercentText(bool Value);
    // The percentage text as shown (empty when none).
    QString text() const override;

private:
    void Refresh();

    double FMin = 0;
    double FMax = 100;
    double FPosition = 0;
    bool FMarquee = false;
    bool FPercentText = false;
};
