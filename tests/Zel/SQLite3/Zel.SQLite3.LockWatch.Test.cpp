/*
 * Checks the hold register in two ways: numbering and removal on the shared instance, then copies
 * taken while a second thread keeps adding and removing holds. The first test needs token 1, so
 * nothing else in the process may take a hold on the shared instance before it; the second test
 * uses an instance of its own.
 */
#include "Zel.SQLite3.LockWatch.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

TEST(LockWatch, TokensStartAtOneAndReleaseRemovesOnce)
{
    TLockWatch& watch = LockWatch();
    EXPECT_EQ(&watch, &LockWatch());
    const int first = watch.Hold(u"a.db"_s, u"counting rows"_s);
    EXPECT_EQ(first, 1);   // the first hold of the process
    const int second = watch.Hold(u"b.db"_s, u"select 1"_s);
    EXPECT_EQ(second, 2);
    watch.Release(second);
    // A repeated release of 2 and one of 99, never handed out, must leave hold 1 alone.
    watch.Release(second);
    watch.Release(99);
    const std::vector<TLockHold> holds = watch.Snapshot();
    ASSERT_EQ(holds.size(), 1u);
    EXPECT_EQ(holds[0].Token, 1);
    EXPECT_EQ(holds[0].Owner, u"a.db"_s);
    EXPECT_EQ(holds[0].What, u"counting rows"_s);
    EXPECT_GT(holds[0].Since, 40000.0);   // a day count of this century
    watch.Release(first);
    EXPECT_TRUE(watch.Snapshot().empty());
}

TEST(LockWatch, SnapshotsSeeWholeHolds)
{
    TLockWatch watch;
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop)
            watch.Release(watch.Hold(u"owner"_s, u"what"_s));
    });
    for (int i = 0; i < 2000; ++i) {
        for (const TLockHold& h : watch.Snapshot()) {
            ASSERT_GT(h.Token, 0);
            ASSERT_EQ(h.Owner, u"owner"_s);
            ASSERT_EQ(h.What, u"what"_s);
        }
    }
    stop = true;
    worker.join();
    EXPECT_TRUE(watch.Snapshot().empty());
}
