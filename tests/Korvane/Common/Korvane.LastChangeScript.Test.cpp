/*
 * Checks a store, shared by the whole process, that keeps the latest change script for each pair
 * of alias and object name, and the helpers that turn engine messages into script comments or an
 * explanation for the user. What one test stores stays for the next, so the tests use aliases of
 * their own. Lookups answer with an empty string when there is no entry.
 */
#include "Korvane.LastChangeScript.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

TEST(LastChangeScript, KeyIgnoresLetterCaseOfAliasAndName)
{
    StoreLastChangeScript(u"Main"_s, u"Orders"_s, u"ALTER TABLE x;"_s);
    EXPECT_EQ(FindLastChangeScript(u"MAIN"_s, u"ORDERS"_s), u"ALTER TABLE x;"_s);
    // The alias is part of the key: another database's table of that name is another entry.
    EXPECT_EQ(FindLastChangeScript(u"other"_s, u"orders"_s), u""_s);
    StoreLastChangeScript(u"main"_s, u"orders"_s, u"second"_s);
    EXPECT_EQ(FindLastChangeScript(u"Main"_s, u"Orders"_s), u"second"_s);
    // A script of white space alone does not come back as stored: it takes the place of "second",
    // and the lookup is empty afterwards.
    StoreLastChangeScript(u"main"_s, u"orders"_s, u"  \r\n "_s);
    EXPECT_EQ(FindLastChangeScript(u"Main"_s, u"Orders"_s), u""_s);
}

TEST(LastChangeScript, BlankObjectNameIsNeverStored)
{
    StoreLastChangeScript(u"db"_s, u"  "_s, u"script"_s);
    EXPECT_EQ(FindLastChangeScript(u"db"_s, u"  "_s), u""_s);
    EXPECT_EQ(FindLastChangeScript(u"db"_s, u""_s), u""_s);
}

TEST(LastChangeScript, ThreadsStoringAtOnceLoseNothing)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Each thread writes 200 names of its own, so no store can replace another and every
            // missing entry is a lost one.
            for (int i = 0; i < kPerThread; ++i)
                StoreLastChangeScript(u"conc"_s, u"t%1_%2"_s.arg(t).arg(i), u"s%1_%2"_s.arg(t).arg(i));
        });
    // All threads must have ended before the entries are counted.
    for (std::thread& thread : threads)
        thread.join();
    int found = 0;
    // The lookup asks for T0_0 where t0_0 was stored, so the comparison without letter case is
    // covered here too. All 8 * 200 = 1600 scripts must match.
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kPerThread; ++i)
            found += FindLastChangeScript(u"conc"_s, u"T%1_%2"_s.arg(t).arg(i)) == u"s%1_%2"_s.arg(t).arg(i);
    EXPECT_EQ(found, kThreads * kPerThread);
}

TEST(LastChangeScript, ResultComments)
{
    struct Case
    {
        QString Message;
        QString Expected;
    };
    // Only the first line carries "Error:", both kinds of line end become \r\n, and a line end at
    // the close of the message adds no empty comment line.
    const Case cases[] = {
        {u""_s, u"-- This executed with no errors.\r\n"_s},
        {u"  \t"_s, u"-- This executed with no errors.\r\n"_s},
        {u"no such table: t"_s, u"-- Error: no such table: t\r\n"_s},
        {u"first line\r\nsecond line"_s, u"-- Error: first line\r\n-- second line\r\n"_s},
        {u"first\nsecond\n"_s, u"-- Error: first\r\n-- second\r\n"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChangeScriptResultComment(c.Message), c.Expected) << c.Message.toStdString();
    EXPECT_EQ(CommentLines(u""_s), u""_s);
}

TEST(LastChangeScript, RenameFailureMessageOnlyForARenameBrokenByAnotherObject)
{
    // The outer spaces are trimmed before the message is set in by four spaces.
    const QString engine = u"  Error in view v: no such column: a "_s;
    const QString text = RenameFailureMessage(engine, true);
    EXPECT_EQ(text,
              u"This change was not applied, because another object in the database no longer works:\r\n\r\n"
              u"    Error in view v: no such column: a\r\n\r\n"
              u"Renaming carries the new name into every view and trigger that refers to the old one, and "
              u"SQLite cannot do that while any of them is broken.\r\n\r\n"
              u"Correct or drop the object named above, then try again. Nothing has been changed."_s);
    // The words "Error in" are recognised in any letter case.
    EXPECT_EQ(RenameFailureMessage(u"ERROR IN trigger tr: no such table"_s, true).isEmpty(), false);
    EXPECT_EQ(RenameFailureMessage(engine, false), u""_s);
    // A rename that fails for another reason gets no explanation, just as the same engine message
    // does without the rename flag.
    EXPECT_EQ(RenameFailureMessage(u"no such column: a"_s, true), u""_s);
}
