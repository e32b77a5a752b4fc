/*
 * Checks that a notifier applies a rule when it is added and runs the kept rules again when the
 * font metrics change. Rules are plain functions without state, so they write to a global log and
 * read the item count through a global pointer to the notifier under test. The count in each log
 * entry shows what the notifier held at the moment the rule ran.
 */
#include "Zel.UI.UxGuideNotify.h"

#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.UxGuide.Vcl.h"

#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// What the rules saw, as "<rule> <target> <items in the notifier>".
QStringList gRuns;
TUxGuideNotify* gNotify = nullptr;

void Record(const char* rule, QObject* Target)
{
    // A count of -1 means that no test has named its notifier.
    gRuns.append(QString::fromLatin1(rule) + u' ' + Target->objectName() + u' '
                 + QString::number(gNotify ? gNotify->Count() : -1));
}
void RuleA(QObject* Target) { Record("A", Target); }
void RuleB(QObject* Target) { Record("B", Target); }

class UxGuideNotifyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gRuns.clear();
        // The measurer reads Extent through the fixture, so TearDown has to remove it before the
        // fixture goes. CheckModified then takes these values as the state that later changes are
        // compared with.
        SetUxGuideMeasurer([this](const QFont&, int& e, int& h) { e = Extent; h = 16; });
        UxGuide()->CheckModified();
        First.setObjectName(u"first"_s);
        Second.setObjectName(u"second"_s);
    }
    void TearDown() override
    {
        gNotify = nullptr;
        SetUxGuideMeasurer(nullptr);
        UxGuide()->CheckModified();
    }
    // A different font: the metrics announce a change.
    void ChangeMetrics()
    {
        // The first call moves the extent from 338 to 442.
        Extent += 26 * 4;
        UxGuide()->CheckModified();
    }

    ZelTest::TMainFormScope MainForm;
    int Extent = 26 * 13;
    QObject First, Second;
};

} // namespace

TEST_F(UxGuideNotifyTest, AddAppliesTheRuleBeforeTheItemIsKept)
{
    TUxGuideNotify notify;
    gNotify = &notify;
    notify.Add(&First, &RuleA);
    // The count of 0 inside the rule shows that it ran before its item was stored.
    EXPECT_EQ(gRuns, QStringList {u"A first 0"_s});
    EXPECT_EQ(notify.Count(), 1);
}

TEST_F(UxGuideNotifyTest, AMetricsChangeRunsEveryRuleOnceInOrder)
{
    TUxGuideNotify notify;
    gNotify = &notify;
    notify.Add(&Second, &RuleB);
    notify.Add(&First, &RuleA);
    notify.Add(&First, &RuleB);
    gRuns.clear();
    ChangeMetrics();
    // The order is that of the Add calls, not grouped by target or rule.
    EXPECT_EQ(gRuns, (QStringList {u"B second 3"_s, u"A first 3"_s, u"B first 3"_s}));
}

TEST_F(UxGuideNotifyTest, TheSameRuleTwiceIsTwoItemsAndOneRemoveDeletesBoth)
{
    TUxGuideNotify notify;
    gNotify = &notify;
    notify.Add(&First, &RuleA);
    notify.Add(&First, &RuleA);
    notify.Add(&First, &RuleB);
    notify.Add(&Second, &RuleA);
    EXPECT_EQ(notify.Count(), 4);
    // Both equal entries go, 4 to 2; items that share only the target or only the rule stay.
    notify.Remove(&First, &RuleA);
    EXPECT_EQ(notify.Count(), 2);
    gRuns.clear();
    ChangeMetrics();
    EXPECT_EQ(gRuns, (QStringList {u"B first 2"_s, u"A second 2"_s}));
}

TEST_F(UxGuideNotifyTest, AnItemWhoseTargetIsGoneIsDroppedUnrun)
{
    TUxGuideNotify notify;
    gNotify = &notify;
    auto* doomed = new QObject();
    doomed->setObjectName(u"doomed"_s);
    notify.Add(doomed, &RuleA);
    notify.Add(&First, &RuleA);
    delete doomed;
    gRuns.clear();
    ChangeMetrics();
    // The count is already 1 while First's rule runs, so the dead item was dropped before it.
    EXPECT_EQ(gRuns, QStringList {u"A first 1"_s});
}

TEST_F(UxGuideNotifyTest, ANotifierStopsListeningWhenReleased)
{
    {
        const IUxGuideNotifyPtr notify = CreateUxGuideNotify();
        ASSERT_NE(notify, nullptr) << "the unit installs its maker";
        notify->Add(&First, &RuleA);
    }
    // The block's end has released the notifier, so a rule that still ran would leave an entry
    // here.
    gRuns.clear();
    ChangeMetrics();
    EXPECT_TRUE(gRuns.isEmpty());
}
