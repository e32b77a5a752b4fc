/*
 * Estimates how far a run has got by weighing the ticks of each step with the milliseconds one
 * tick cost in earlier runs. AddStep builds the totals that Fraction divides by, so a step must be
 * added before BeginStep can start it. BeginStep banks the work of the step before it in
 * FDoneBase, and WorkDone adds the ticks counted since then. RemainingText divides the work left
 * by a recent rate. Finish turns the step boundaries into measurements, and Save blends them into
 * the settings that a later AddStep reads.
 */
#include "Korvane.ProgressEstimate.h"

#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

struct TKnownStep
{
    const char16_t* Name;
    double Ratio;
};

// Ticks per unit (a database page for the checks and the task runner)
// before any run has been measured; also the names averaged for a default cost.
constexpr TKnownStep kKnownSteps[] = {
    {u"IntegrityCheck", 5.8}, {u"ForeignKeyCheck", 1.7}, {u"SchemaCheck", 0},  {u"IndexCheck", 4.2},
    {u"Vacuum", 3.2},         {u"VacuumInto", 3.2},      {u"Reindex", 3.4},    {u"Repair", 0.001},
    {u"Recover", 0.001},      {u"CompareDamage", 0},
};

// The cost prefix begins with the ratio prefix, so a step named "Cost.Vacuum" would keep its ratio
// under the cost key of "Vacuum"; no step name may start with "Cost.".
const QString kRatioPrefix = u"ProgressEstimate."_s;
const QString kCostPrefix = u"ProgressEstimate.Cost."_s;

// A stored value above 0, else 0 (missing, not a number, zero or negative).
double StoredValue(const QString& Key)
{
    const QString text = KeyValueSettings()->GetValues(Key).trimmed();
    bool ok = false;
    const double value = text.toDouble(&ok);   // QString::toDouble reads the C locale
    return ok && std::isfinite(value) && value > 0 ? value : 0;
}

// Names without a stored cost are left out: 0.2 and 0.4 give 0.3. With none stored the answer is
// 1.0, and work is then simply ticks.
double AverageCost()
{
    double sum = 0;
    int count = 0;
    for (const TKnownStep& step : kKnownSteps) {
        const double cost = TProgressEstimate::StoredCost(QString::fromUtf16(step.Name));
        if (cost > 0) {
            sum += cost;
            ++count;
        }
    }
    return count > 0 ? sum / count : 1.0;
}

qint64 SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// 5.8 stored and 7.0 measured give 3.48 + 2.8 = 6.28, so one unusual run shifts the value only
// partly.
double Blend(double Old, double Measured)
{
    return Old > 0 ? 0.6 * Old + 0.4 * Measured : Measured;
}

} // namespace

TProgressEstimate::TProgressEstimate(qint64 AUnits) : TProgressEstimate(AUnits, &SteadyMs) {}

TProgressEstimate::TProgressEstimate(qint64 AUnits, TClock Clock)
    : FUnits(AUnits < 1 ? 0 : AUnits), FClock(Clock ? std::move(Clock) : TClock(&SteadyMs))
{
    FStartMs = FClock();
}

qint64 TProgressEstimate::ElapsedMs() const
{
    return FClock() - FStartMs;
}

double TProgressEstimate::StoredRatio(const QString& Operation)
{
    const double stored = StoredValue(kRatioPrefix + Operation);
    if (stored > 0)
        return stored;
    for (const TKnownStep& step : kKnownSteps)
        if (Operation.compare(QString::fromUtf16(step.Name), Qt::CaseInsensitive) == 0)
            return step.Ratio;
    return 0;
}

double TProgressEstimate::StoredCost(const QString& Operation)
{
    return StoredValue(kCostPrefix + Operation);
}

double TProgressEstimate::WeightFor(const QString& Operation) const
{
    const double cost = StoredCost(Operation);
    return cost > 0 ? cost : AverageCost();
}

// 1000 units at a ratio of 5.8 expect 5800 ticks; at a cost of 0.25 they add 1450 to the total
// work. FTotalWork is loaded and stored separately, so only one thread may add steps.
void TProgressEstimate::AddStep(const QString& Operation)
{
    TStep step;
    step.Operation = Operation;
    step.Estimate = qint64(std::nearbyint(StoredRatio(Operation) * double(FUnits)));   // halves to even
    FSteps.push_back(step);
    FTotal.fetch_add(step.Estimate);
    FTotalWork.store(FTotalWork.load() + double(step.Estimate) * WeightFor(Operation));
}

// A name with no step left to begin changes nothing: ticks go on counting at the weight of the
// step begun last.
void TProgressEstimate::BeginStep(const QString& Operation)
{
    for (TStep& step : FSteps) {
        if (step.StartedAt >= 0 || step.Operation.compare(Operation, Qt::CaseInsensitive) != 0)
            continue;
        const qint64 ticks = Ticks();
        step.StartedAt = ticks;
        step.StartedAtMs = ElapsedMs();
        const qint64 from = FCurrentFrom.load();
        // The finished step's ticks are banked at its own weight, so this must come before
        // FCurrentWeight and FCurrentFrom are replaced.
        if (from >= 0)
            FDoneBase.store(FDoneBase.load() + double(ticks - from) * FCurrentWeight.load());
        FCurrentWeight.store(WeightFor(Operation));
        FCurrentFrom.store(ticks);
        return;
    }
}

// Both figures may be in any common unit: 30 of 120 gives 0.25. FKnown is set last, so a reader
// that sees it finds both numbers in place.
void TProgressEstimate::SetKnownProgress(double ADone, double ATotal)
{
    FKnownDone.store(ADone);
    FTotalWork.store(ATotal);
    FKnown.store(true);
}

double TProgressEstimate::WorkDone() const
{
    if (FKnown.load())
        return FKnownDone.load();
    const qint64 from = FCurrentFrom.load();
    if (from < 0)
        return FDoneBase.load();
    return FDoneBase.load() + double(Ticks() - from) * FCurrentWeight.load();
}

double TProgressEstimate::Fraction() const
{
    if (FDone.load())
        return 1.0;
    if (!FKnown.load() && FTotal.load() <= 0)
        return -1.0;
    const double total = FTotalWork.load();
    if (total <= 0)
        return -1.0;
    // The real work can exceed the estimate, so the value stops at 0.99 and only Finish brings it
    // to 1.
    return std::min(WorkDone() / total, 0.99);
}

// Work per millisecond since the older of two marks. Once the newer mark is 2000 ms old, the older
// takes its place. Called every 500 ms, the window starts at 0 until 4000, then at 2000. A result
// of 0 means no rate yet.
double TProgressEstimate::Rate(qint64 Ms, double Work)
{
    if (!FMarked) {
        FMarkMs = FNextMarkMs = Ms;
        FMarkWork = FNextMarkWork = Work;
        FMarked = true;
        return 0;
    }
    if (Ms - FNextMarkMs >= 2000) {
        FMarkMs = FNextMarkMs;
        FMarkWork = FNextMarkWork;
        FNextMarkMs = Ms;
        FNextMarkWork = Work;
    }
    if (Ms - FMarkMs >= 750 && Work > FMarkWork)
        return (Work - FMarkWork) / double(Ms - FMarkMs);
    return 0;
}

QString TProgressEstimate::RemainingText()
{
    if (FDone.load())
        return {};
    const double fraction = Fraction();
    const qint64 ms = ElapsedMs();
    const double work = WorkDone();
    // Called before the early return below, so the marks are already running when the first text
    // is due.
    const double rate = Rate(ms, work);
    if (fraction < 0.02 || ms < 2000)
        return {};
    const double total = FTotalWork.load();
    if (!FKnown.load() && work >= total)
        return LoadResString(u"longer than expected"_s);
    // Without a rate the elapsed time is scaled: a quarter done after 10000 ms means 40000 in all,
    // 30000 left. The 0.02 limit above keeps the divisor positive.
    qint64 remaining = rate > 0 ? qint64(std::nearbyint((total - work) / rate))
                                : qint64(std::nearbyint(double(ms) / fraction)) - ms;
    if (remaining < 1000)
        remaining = 1000;
    return LoadResString(u"about %s remaining"_s, {DurationText(remaining)});
}

QString TProgressEstimate::ElapsedText() const
{
    return DurationText(ElapsedMs());
}

void TProgressEstimate::Finish()
{
    FDone.store(true);
    if (FUnits <= 0)
        return;
    const qint64 ms = ElapsedMs();
    const qint64 ticks = Ticks();
    for (std::size_t i = 0; i < FSteps.size(); ++i) {
        const TStep& step = FSteps[i];
        if (step.StartedAt < 0)
            continue;
        qint64 stepTicks, stepMs;
        // A step ends where the next added step began, or at Finish if that one was not begun, so
        // the split relies on steps being begun in the order they were added.
        if (i + 1 < FSteps.size() && FSteps[i + 1].StartedAt >= 0) {
            stepTicks = FSteps[i + 1].StartedAt - step.StartedAt;
            stepMs = FSteps[i + 1].StartedAtMs - step.StartedAtMs;
        } else {
            stepTicks = ticks - step.StartedAt;
            stepMs = ms - step.StartedAtMs;
        }
        if (stepTicks <= 0)
            continue;
        // 11600 ticks on 2000 units in 2900 ms give a ratio of 5.8 and a cost of 0.25.
        FMeasured.push_back({step.Operation, double(stepTicks) / double(FUnits),
                             stepMs > 0 ? double(stepMs) / double(stepTicks) : 0.0});
    }
    if (IsMainThread())
        Save();
}

void TProgressEstimate::Save()
{
    const auto settings = KeyValueSettings();
    for (const TMeasurement& m : FMeasured) {
        if (m.Ratio <= 0)
            continue;
        // StoredRatio falls back to the table, so even a first ratio is blended with a known
        // step's default, while a first cost is stored as measured.
        settings->SetValues(kRatioPrefix + m.Operation, SettingText(Blend(StoredRatio(m.Operation), m.Ratio)));
        if (m.Weight > 0)
            settings->SetValues(kCostPrefix + m.Operation, SettingText(Blend(StoredCost(m.Operation), m.Weight)));
    }
    FMeasured.clear();
}

QString TProgressEstimate::DurationText(qint64 Milliseconds)
{
    const qint64 ms = std::max<qint64>(Milliseconds, 0);
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
    if (ms < 3600000)
        return QString::number(ms / 60000) + u':' + two((ms / 1000) % 60);
    return QString::number(ms / 3600000) + u':' + two((ms / 60000) % 60) + u':' + two((ms / 1000) % 60);
}

QString TProgressEstimate::WidestTimeText()
{
    return DurationText(35999000);
}

QStringList TProgressEstimate::RemainingTextCandidates()
{
    return {LoadResString(u"about %s remaining"_s, {WidestTimeText()}), LoadResString(u"longer than expected"_s)};
}

QString TProgressEstimate::SettingText(double Value)
{
    if (Value == 0 || !std::isfinite(Value))
        return Value == 0 ? u"0"_s : QString::number(Value);
    // 15 significant digits, rounded once, then placed by the general rule.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(Value));
    const QString text = QString::fromLatin1(buffer);   // d.ddddddddddddddde[+-]xx
    const qsizetype e = text.indexOf(u'e');
    // The separator is skipped by position, so a decimal comma from the C library's locale does no
    // harm. 6.28 leaves "628" with exponent 0.
    QString digits = text.left(1) + text.mid(2, e - 2);
    const int exponent = text.mid(e + 1).toInt();
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);
    QString result = Value < 0 ? u"-"_s : QString();
    // Below 0.00001 is an exponent below -5 once the digits are rounded.
    if (exponent < -5 || exponent + 1 > 15) {
        result += digits.left(1);
        if (digits.size() > 1)
            result += u'.' + digits.mid(1);
        return result + u'E' + QString::number(exponent);
    }
    // 0.025 has the digits "25" and exponent -2, so one zero follows "0.".
    if (exponent < 0)
        return result + u"0."_s + QString(-exponent - 1, u'0') + digits;
    if (digits.size() <= exponent + 1)
        return result + digits + QString(exponent + 1 - digits.size(), u'0');
    return result + digits.left(exponent + 1) + u'.' + digits.mid(exponent + 1);
}
