#pragma once
// The progress of a long operation made of named steps: a fraction for a
// bar, the elapsed and remaining time as texts, and what each kind of step
// costs, learnt from every finished run. Two numbers per step name live in
// the key-value settings: "ProgressEstimate." + name holds the ticks one
// unit of the operation produces (the ratio), "ProgressEstimate.Cost." +
// name the milliseconds one tick takes (the cost); each run blends its
// measurement into them. Owned by the window or dialog that runs the work.
// The worker thread calls AddStep, BeginStep, Tick and Finish; the owner's
// display code reads Fraction, RemainingText and ElapsedText on the main
// thread. The values read across the two are atomics; settings are written
// on the main thread only (Finish elsewhere keeps them for Save).

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <vector>

class TProgressEstimate
{
public:
    // A steady reading in milliseconds; only differences are used.
    using TClock = std::function<qint64()>;

    struct TStep
    {
        QString Operation;
        qint64 Estimate = 0;       // expected ticks
        qint64 StartedAt = -1;     // the tick count when the step began
        qint64 StartedAtMs = -1;   // the elapsed milliseconds when it began
    };

    struct TMeasurement
    {
        QString Operation;
        double Ratio = 0;    // ticks per unit
        double Weight = 0;   // milliseconds per tick, 0 when no time was measured
    };

    // Units below 1 count as 0 (the fraction stays indeterminate).
    explicit TProgressEstimate(qint64 AUnits);
    TProgressEstimate(qint64 AUnits, TClock Clock);
    TProgressEstimate(const TProgressEstimate&) = delete;
    TProgressEstimate& operator=(const TProgressEstimate&) = delete;

    void AddStep(const QString& Operation);
    // The first step of that name (letter case ignored) not yet begun; none: nothing.
    void BeginStep(const QString& Operation);
    void Tick() { FTicks.fetch_add(1, std::memory_order_relaxed); }
    qint64 Ticks() const { return FTicks.load(std::memory_order_relaxed); }
    void SetKnownProgress(double ADone, double ATotal);
    // Marks the run done and measures its steps; saves at once on the main thread.
    void Finish();
    // Writes and forgets the pending measurements. Main thread.
    void Save();

    // 1 after Finish, -1 while indeterminate, else 0 to 0.99.
    double Fraction() const;
    double WorkDone() const;
    // "about %s remaining", "longer than expected" or empty. Moves the rate
    // marks, so one thread at a time.
    QString RemainingText();
    QString ElapsedText() const;
    qint64 ElapsedMs() const;

    const std::vector<TStep>& Steps() const { return FSteps; }
    const std::vector<TMeasurement>& PendingMeasurements() const { return FMeasured; }

    // "m:ss" below an hour, else "h:mm:ss".
    static QString DurationText(qint64 Milliseconds);
    static QString WidestTimeText();
    static QStringList RemainingTextCandidates();
    // A stored value: invariant decimal text, 15 significant digits, fixed
    // notation unless below 0.00001 or beyond 15 integer digits ("1E-6").
    static QString SettingText(double Value);
    // The stored ratio of a step name, else its default from the table of
    // known steps, else 0; the stored cost, else 0.
    static double StoredRatio(const QString& Operation);
    static double StoredCost(const QString& Operation);

private:
    double WeightFor(const QString& Operation) const;
    double Rate(qint64 ElapsedMs, double Work);

    qint64 FUnits = 0;
    std::atomic<qint64> FTicks{0};
    std::atomic<qint64> FTotal{0};
    std::vector<TStep> FSteps;
    std::vector<TMeasurement> FMeasured;
    TClock FClock;
    qint64 FStartMs = 0;
    std::atomic<bool> FDone{false};
    qint64 FMarkMs = 0;
    double FMarkWork = 0;
    double FNextMarkWork = 0;
    qint64 FNextMarkMs = 0;
    bool FMarked = false;
    std::atomic<double> FDoneBase{0};
    std::atomic<double> FCurrentWeight{1.0};
    std::atomic<qint64> FCurrentFrom{-1};
    std::atomic<double> FTotalWork{0};
    std::atomic<bool> FKnown{false};
    std::atomic<double> FKnownDone{0};
};
