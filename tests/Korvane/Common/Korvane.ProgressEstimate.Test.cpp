// The progress estimate on a clock the test moves: fractions, the sliding
// rate behind the remaining time, the duration and stored-value formats,
// and what a finished run writes into the key-value settings.
#include "Korvane.ProgressEstimate.h"

#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.Test.Support.h"

#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Finished runs write to the key-value settings under these names, so a name used in a test
// belongs here: otherwise a stored ratio or cost would change the numbers of a later test.
const QStringList kNames = {u"IntegrityCheck"_s, u"ForeignKeyCheck"_s, u"SchemaCheck"_s, u"IndexCheck"_s,
                            u"Vacuum"_s, u"VacuumInto"_s, u"Reindex"_s, u"Repair"_s, u"Recover"_s,
                            u"CompareDamage"_s, u"Unknown"_s};

class ProgressEstimateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const QString& name : kNames) {
            // An empty value counts as not stored, which brings back the built-in ratio and leaves
            // the step without a cost.
            Set(u"ProgressEstimate."_s + name, QString());
            Set(u"ProgressEstimate.Cost."_s + name, QString());
        }
    }
    static void Set(const QString& key, const QString& value) { KeyValueSettings()->SetValues(key, value); }
    static QString Get(const QString& key) { return KeyValueSettings()->GetValues(key); }
    std::unique_ptr<TProgressEstimate> Make(qint64 units)
    {
        // The clock reads FNow at each call, so a test lets time pass by adding milliseconds. The
        // estimate must not outlive the fixture it captured.
        return std::make_unique<TProgressEstimate>(units, [this] { return FNow; });
    }
    void Ticks(TProgressEstimate& e, int n)
    {
        for (int i = 0; i < n; ++i)
            e.Tick();
    }

    qint64 FNow = 1000000;   // any start: only differences count
};

} // namespace

TEST_F(ProgressEstimateTest, StoredValuesAreInvariantGeneralTextWithFifteenDigits)
{
    // 0.00001 is still written out while 1e-6 switches to an exponent; at the other end 15 digits
    // before the point stay plain, and 18 digits are rounded to 15 and get an exponent.
    const struct { double value; QString text; } cases[] = {
        {1e-6, u"1E-6"_s},           {0.00001, u"0.00001"_s},  {0.0014, u"0.0014"_s},
        {5.8, u"5.8"_s},             {100, u"100"_s},          {1.0 / 3, u"0.333333333333333"_s},
        {2.5e-7, u"2.5E-7"_s},       {1234567.125, u"1234567.125"_s},
        {123456789012345678.0, u"1.23456789012346E17"_s}, {999999999999999.0, u"999999999999999"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TProgressEstimate::SettingText(c.value), c.text);
    }
}

TEST_F(ProgressEstimateTest, DurationsAreMinutesBelowAnHourThenHours)
{
    // Milliseconds are cut off and not rounded: 999 reads 0:00 and 3599999 reads 59:59. 3725000 is
    // 1 h, 2 min and 5 s.
    const struct { qint64 ms; QString text; } cases[] = {
        {0, u"0:00"_s},          {999, u"0:00"_s},        {65000, u"1:05"_s},     {3599999, u"59:59"_s},
        {3600000, u"1:00:00"_s}, {3607000, u"1:00:07"_s}, {3725000, u"1:02:05"_s}, {35999000, u"9:59:59"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(TProgressEstimate::DurationText(c.ms), c.text);
    }
    EXPECT_EQ(TProgressEstimate::WidestTimeText(), u"9:59:59"_s);
    EXPECT_EQ(TProgressEstimate::RemainingTextCandidates(),
              (QStringList{u"about 9:59:59 remaining"_s, u"longer than expected"_s}));
}

TEST_F(ProgressEstimateTest, WithoutUnitsTheFractionStaysIndeterminateAndNothingIsMeasured)
{
    for (qint64 units : {0, -5}) {
        SCOPED_TRACE(units);
        auto e = Make(units);
        e->AddStep(u"IntegrityCheck"_s);
        e->BeginStep(u"IntegrityCheck"_s);
        Ticks(*e, 50);
        FNow += 5000;
        // -1 stands for an unknown fraction. Finish still moves it to 1, but with no units there
        // is nothing to divide the 50 ticks by, so no ratio is measured.
        EXPECT_EQ(e->Fraction(), -1.0);
        EXPECT_EQ(e->RemainingText(), QString());
        e->Finish();
        EXPECT_EQ(e->Fraction(), 1.0);
        EXPECT_TRUE(e->PendingMeasurements().empty());
        EXPECT_EQ(Get(u"ProgressEstimate.IntegrityCheck"_s), QString());
    }
}

TEST_F(ProgressEstimateTest, StepsNobodyKnowsEstimateNothing)
{
    auto e = Make(100);
    e->AddStep(u"Unknown"_s);
    e->AddStep(u"SchemaCheck"_s);   // known, but its default ratio is 0
    EXPECT_EQ(e->Steps()[0].Estimate, 0);
    e->BeginStep(u"Unknown"_s);
    Ticks(*e, 10);
    // Both estimates are 0, so there is no total to compare the 10 ticks with.
    EXPECT_EQ(e->Fraction(), -1.0);
}

TEST_F(ProgressEstimateTest, WithoutCostsEveryTickWeighsOneAndTheFractionStopsShortOfOne)
{
    auto e = Make(100);   // 580 + 170 estimated ticks
    // Step names match without regard to letter case, here and in BeginStep below. The default
    // ratios are 5.8 and 1.7 ticks per unit, which makes 580 and 170 for 100 units.
    e->AddStep(u"integritycheck"_s);
    e->AddStep(u"ForeignKeyCheck"_s);
    EXPECT_EQ(e->Steps()[0].Estimate, 580);
    EXPECT_EQ(e->Steps()[1].Estimate, 170);
    EXPECT_EQ(e->Fraction(), 0.0);
    e->BeginStep(u"IntegrityCheck"_s);
    Ticks(*e, 375);
    // 375 of 750 estimated ticks.
    EXPECT_DOUBLE_EQ(e->Fraction(), 0.5);
    e->BeginStep(u"FOREIGNKEYCHECK"_s);
    // Far more than the 170 expected. The fraction is held at 0.99, so 1 is left for Finish, and
    // with no estimated work remaining the text changes to "longer than expected".
    Ticks(*e, 1000);
    EXPECT_EQ(e->Fraction(), 0.99);
    FNow += 10000;
    EXPECT_EQ(e->RemainingText(), u"longer than expected"_s);
    e->Finish();
    EXPECT_EQ(e->Fraction(), 1.0);
    EXPECT_EQ(e->RemainingText(), QString());
    FNow += 61000;
    // 10 s before Finish and 61 s after it make 71 s.
    EXPECT_EQ(e->ElapsedText(), u"1:11"_s);   // the elapsed time keeps counting after the end
}

TEST_F(ProgressEstimateTest, StoredCostsWeighTheSteps)
{
    Set(u"ProgressEstimate.Cost.IntegrityCheck"_s, u"3"_s);
    Set(u"ProgressEstimate.Cost.ForeignKeyCheck"_s, u"1"_s);
    auto e = Make(100);
    e->AddStep(u"IntegrityCheck"_s);    // 580 x 3
    e->AddStep(u"ForeignKeyCheck"_s);   // 170 x 1
    e->AddStep(u"Unknown"_s);           // 0 ticks, weighed by the average 2
    e->BeginStep(u"IntegrityCheck"_s);
    Ticks(*e, 580);
    EXPECT_DOUBLE_EQ(e->WorkDone(), 1740.0);
    // The total is 580 x 3 + 170 x 1 + 0 x 2 = 1910, and the finished first step accounts for 1740
    // of it.
    EXPECT_DOUBLE_EQ(e->Fraction(), 1740.0 / 1910.0);
    e->BeginStep(u"ForeignKeyCheck"_s);
    Ticks(*e, 85);
    EXPECT_DOUBLE_EQ(e->WorkDone(), 1825.0);
}

TEST_F(ProgressEstimateTest, TheRemainingTimeWaitsTwoSecondsAndNeverShowsLessThanOne)
{
    // The time left is elapsed x (1 - done) / done: 2000 ms at 5/6 gives 400 ms, which is raised
    // to one second. Before 2 s, or below 2 percent, the text stays empty because the rate says
    // too little.
    struct { qint64 elapsed; double done; QString text; } cases[] = {
        {1500, 0.5, QString()},
        {2000, 0.5, u"about 0:02 remaining"_s},
        {2000, 0.01, QString()},                    // under 2 percent
        {2000, 5.0 / 6.0, u"about 0:01 remaining"_s},   // 400 ms left
        {3725000, 0.5, u"about 1:02:05 remaining"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        auto e = Make(100);
        e->SetKnownProgress(c.done * 600, 600);
        FNow += c.elapsed;
        EXPECT_EQ(e->RemainingText(), c.text);
    }
}

TEST_F(ProgressEstimateTest, TheRemainingTimeFollowsTheRateOfTheLastSeconds)
{
    auto e = Make(100);
    e->AddStep(u"IntegrityCheck"_s);   // 580 ticks
    e->BeginStep(u"IntegrityCheck"_s);
    // This call matters for more than its result: the rate is measured from marks it leaves, here
    // 0 ticks at time 0.
    EXPECT_EQ(e->RemainingText(), QString());   // sets the marks
    FNow += 2000;
    Ticks(*e, 58);
    // 58 ticks in 2 s is 29 per second, and the 522 left take 18 s.
    EXPECT_EQ(e->RemainingText(), u"about 0:18 remaining"_s);
    FNow += 2000;
    Ticks(*e, 232);   // four times as fast: 290 done in 4 s, the last 232 in 2 s
    // the whole run would say 4 s; the window from the older mark says 2.5 s
    EXPECT_EQ(e->RemainingText(), u"about 0:02 remaining"_s);
}

TEST_F(ProgressEstimateTest, AStoredRatioThatIsNotAPositiveNumberGivesWayToTheDefault)
{
    // "1,5" is refused as well, since stored numbers use a point whatever the user's locale.
    for (const QString& stored : {u"abc"_s, u"0"_s, u"-2"_s, u""_s, u"1,5"_s}) {
        SCOPED_TRACE(stored.toStdString());
        Set(u"ProgressEstimate.IntegrityCheck"_s, stored);
        auto e = Make(100);
        e->AddStep(u"IntegrityCheck"_s);
        EXPECT_EQ(e->Steps()[0].Estimate, 580);
    }
    Set(u"ProgressEstimate.IntegrityCheck"_s, u"2.5"_s);
    auto e = Make(3);
    e->AddStep(u"IntegrityCheck"_s);
    EXPECT_EQ(e->Steps()[0].Estimate, 8);   // 7.5 rounds to the even 8
}

TEST_F(ProgressEstimateTest, AFinishedRunBlendsItsMeasurementsIntoTheSettings)
{
    // The run yields 2 ticks / 1000 units = 0.002 as ratio and 500 ms / 2 ticks = 250 as cost. The
    // ratio blends with the default 0.001, while the cost has no earlier value and is stored as it
    // is.
    auto e = Make(1000);
    e->AddStep(u"Repair"_s);
    e->BeginStep(u"Repair"_s);
    Ticks(*e, 2);
    FNow += 500;
    e->Finish();   // main thread: saved at once
    EXPECT_EQ(Get(u"ProgressEstimate.Repair"_s), u"0.0014"_s);   // 0.6 x 0.001 + 0.4 x 0.002
    EXPECT_EQ(Get(u"ProgressEstimate.Cost.Repair"_s), u"250"_s);
    EXPECT_TRUE(e->PendingMeasurements().empty());

    // The second run starts from what the first one stored, so now both values are blended: 4 /
    // 1000 = 0.004 and 200 / 4 = 50.
    auto next = Make(1000);
    next->AddStep(u"Repair"_s);
    next->BeginStep(u"Repair"_s);
    Ticks(*next, 4);
    FNow += 200;
    next->Finish();
    EXPECT_EQ(Get(u"ProgressEstimate.Repair"_s), u"0.00244"_s);   // 0.6 x 0.0014 + 0.4 x 0.004
    EXPECT_EQ(Get(u"ProgressEstimate.Cost.Repair"_s), u"170"_s);  // 0.6 x 250 + 0.4 x 50
}

TEST_F(ProgressEstimateTest, StepsOfOneNameAreMeasuredOneAfterTheOther)
{
    auto e = Make(10);
    e->AddStep(u"Reindex"_s);
    e->AddStep(u"Reindex"_s);
    e->AddStep(u"Vacuum"_s);   // never begins
    e->BeginStep(u"Reindex"_s);
    Ticks(*e, 10);
    FNow += 100;
    // Beginning the next step closes the one before, so the clock has to move first for the 100 ms
    // to count for the first Reindex: ratio 10 / 10 = 1, cost 100 / 10 = 10.
    e->BeginStep(u"Reindex"_s);
    // StartedAt is a tick count, not a time.
    EXPECT_EQ(e->Steps()[1].StartedAt, 10);
    Ticks(*e, 30);
    FNow += 600;
    // Both Reindex steps have begun, so this call is ignored and the second one stays open until
    // Finish, with ratio 30 / 10 = 3 and cost 600 / 30 = 20.
    e->BeginStep(u"Reindex"_s);   // no third one: nothing
    e->Finish();
    // the second is measured up to Finish, its successor having never begun;
    // both blend into the one name in turn: 3.4 -> 2.44 -> 2.664
    EXPECT_EQ(Get(u"ProgressEstimate.Reindex"_s), u"2.664"_s);
    EXPECT_EQ(Get(u"ProgressEstimate.Cost.Reindex"_s), u"14"_s);   // 10 ms, then 0.6 x 10 + 0.4 x 20
    EXPECT_EQ(Get(u"ProgressEstimate.Vacuum"_s), QString());
}

TEST_F(ProgressEstimateTest, AFinishOnAWorkerWritesNothingUntilSave)
{
    auto e = Make(100);
    e->AddStep(u"ForeignKeyCheck"_s);
    // Off the main thread, Finish keeps its measurements in PendingMeasurements and leaves the
    // settings alone; Save, called later on the main thread, blends and writes them.
    std::thread worker([&] {
        e->BeginStep(u"ForeignKeyCheck"_s);
        Ticks(*e, 340);
        e->Finish();
    });
    // The estimate is read again only after the worker has ended.
    worker.join();
    EXPECT_EQ(Get(u"ProgressEstimate.ForeignKeyCheck"_s), QString());
    ASSERT_EQ(e->PendingMeasurements().size(), 1u);
    EXPECT_DOUBLE_EQ(e->PendingMeasurements()[0].Ratio, 3.4);
    EXPECT_EQ(e->PendingMeasurements()[0].Weight, 0.0);   // no time passed: no cost
    e->Save();
    EXPECT_EQ(Get(u"ProgressEstimate.ForeignKeyCheck"_s), u"2.38"_s);   // 0.6 x 1.7 + 0.4 x 3.4
    // A weight of 0 is not stored, so a run without measurable time cannot pull the cost towards
    // zero.
    EXPECT_EQ(Get(u"ProgressEstimate.Cost.ForeignKeyCheck"_s), QString());
    EXPECT_TRUE(e->PendingMeasurements().empty());
}
