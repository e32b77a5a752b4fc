// The engine base: the run's bracket (messages, stop flag, lock, running
// instance, created objects), the registry and the file helpers.
#include "Zel.Scripting.h"

#include "Zel.Scripting.Callbacks.h"
#include "Zel.Scripting.Ext.h"
#include "Zel.Scripting.Lua.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// An engine whose run is whatever the test says.
class TTestEngine : public TScriptEngine
{
public:
    // Called in place of a script, with the engine itself and the message text that Run hands
    // back. Left empty, the run simply fails.
    std::function<bool(TTestEngine&, QString&)> Body;

protected:
    // Run calls this between its own opening and closing steps, so a Body sees the engine exactly
    // as a running script would.
    bool DoRun(QString& Messages) override { return Body ? Body(*this, Messages) : false; }
};

} // namespace

// An engine without a run of its own fails quietly. The text put into messages beforehand shows
// that Run clears it and does not append to it.
TEST(ScriptEngine, RunWithoutAnOwnRunReturnsFalseWithEmptyMessages)
{
    TScriptEngine engine;
    QString messages = u"left from before"_s;
    EXPECT_FALSE(engine.Run(messages));
    EXPECT_EQ(messages, QString());
    EXPECT_FALSE(engine.Compile(messages));
    EXPECT_FALSE(engine.Execute(messages));
    EXPECT_EQ(engine.GetErrorRowCol(u"x"_s), (TBufferCoord{1, 1}));
}

// Covers each way out of a run: success, failure, the program's own Exception and a foreign one.
// The clean-up must be the same for all four.
TEST(ScriptEngine, EveryEndOfARunFreesWhatTheScriptLeftAndKeepsWhatItTookOut)
{
    enum TEnd { eTrue, eFalse, eException, eOther };
    const struct { TEnd end; bool result; QString messages; } cases[] = {
        {eTrue, true, u""_s},
        {eFalse, false, u"said no"_s},
        {eException, false, u"boom"_s},
        {eOther, false, u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.end));
        TTestEngine engine;
        // Plain addresses, kept for comparison only; the object that was left behind is already
        // destroyed when they are compared.
        QList<QObject*> announced;
        engine.SetOnObjectCreated([&](QObject* sender, QObject* object) {
            EXPECT_EQ(sender, &engine);
            announced.append(object);
        });
        QPointer<QObject> left, kept;
        QList<QObject*> made;
        // Makes two objects, hands both to the run and takes one back, then ends in the way the
        // row asks for.
        engine.Body = [&](TTestEngine& e, QString& messages) {
            EXPECT_EQ(TScriptEngine::GetRunningInstance(), &e);
            left = new QObject;
            kept = new QObject;
            made = {left.data(), kept.data()};
            e.AddCreatedObject(left);
            e.AddCreatedObject(kept);
            // Taking an object out passes its ownership to the caller, so a second attempt finds
            // nothing to take.
            EXPECT_TRUE(e.RemoveCreatedObject(kept));
            EXPECT_FALSE(e.RemoveCreatedObject(kept)) << "only once";
            switch (c.end) {
            case eTrue:
                return true;
            case eFalse:
                messages = u"said no"_s;
                return false;
            case eException:
                // Run turns this type into a false result with the exception's text as the
                // message.
                throw Exception(u"boom"_s);
            case eOther:
                // Other exceptions pass through Run to the caller and leave the messages empty,
                // yet the objects are still freed and the running instance is still reset.
                throw std::runtime_error("not ours");
            }
            return false;
        };
        QString messages;
        bool result = false;
        if (c.end == eOther)
            EXPECT_THROW(engine.Run(messages), std::runtime_error);
        else
            result = engine.Run(messages);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(messages, c.messages);
        EXPECT_TRUE(left.isNull()) << "freed at the end of the run";
        ASSERT_FALSE(kept.isNull()) << "taken out: the run does not own it";
        EXPECT_EQ(announced, made);
        EXPECT_EQ(TScriptEngine::GetRunningInstance(), nullptr);
        // The run gave this object up, so the test has to delete it.
        delete kept.data();
    }
}

// The stop flag is cleared when a run starts and not when it ends, so it can still be read
// afterwards.
TEST(ScriptEngine, ACancelBeforeTheRunDoesNotStopIt)
{
    TTestEngine engine;
    bool seenCancel = true;
    engine.Body = [&](TTestEngine& e, QString&) {
        // Read before the Cancel below, so it shows the flag as the run found it.
        seenCancel = e.CancelRequested();
        e.Cancel();
        return true;
    };
    engine.Cancel();
    EXPECT_TRUE(engine.CancelRequested());
    QString messages;
    EXPECT_TRUE(engine.Run(messages));
    EXPECT_FALSE(seenCancel);
    EXPECT_TRUE(engine.CancelRequested()) << "a stop during the run stays readable after it";
    // Here the flag is left over from the previous run's own Cancel, where the first time it came
    // from outside.
    EXPECT_TRUE(engine.Run(messages));
    EXPECT_FALSE(seenCancel) << "the next run starts without it";
}

// A run on another thread waits, but one on the same thread would wait for itself for ever, so it
// is turned down at once with a message.
TEST(ScriptEngine, ASecondRunOnTheThreadThatRunsAScriptIsRefused)
{
    TTestEngine outer, inner;
    QPointer<QObject> outerObject;
    bool innerRan = false;
    // The assignment is also the return value, so a run let in by mistake would show up in both
    // flags.
    inner.Body = [&](TTestEngine&, QString&) { return innerRan = true; };
    QString innerMessages;
    // Starts as true, so the false checked below must come from the refused run.
    bool innerResult = true;
    bool cancelAfter = false;
    outer.Body = [&](TTestEngine& e, QString&) {
        outerObject = new QObject;
        e.AddCreatedObject(outerObject);
        // Set before the inner runs: had a refused run gone through its opening steps, the flag
        // would be cleared by the time it is read again.
        e.Cancel();
        innerResult = inner.Run(innerMessages);
        // the same engine again, as a Run button pressed while messages are processed
        QString again;
        EXPECT_FALSE(e.Run(again));
        EXPECT_EQ(again, u"A script is already running."_s);
        cancelAfter = e.CancelRequested();
        EXPECT_FALSE(outerObject.isNull()) << "the refused run freed nothing of the running one";
        EXPECT_EQ(TScriptEngine::GetRunningInstance(), &e);
        return true;
    };
    QString messages;
    EXPECT_TRUE(outer.Run(messages));
    EXPECT_FALSE(innerResult);
    EXPECT_FALSE(innerRan);
    EXPECT_EQ(innerMessages, u"A script is already running."_s);
    EXPECT_TRUE(cancelAfter) << "the refused run left the stop flag alone";
    EXPECT_TRUE(outerObject.isNull());
}

// Runs are exclusive across engines: the second engine is a different object and still has to
// wait.
TEST(ScriptEngine, ARunOnAnotherThreadWaitsForTheRunningOne)
{
    TTestEngine first, second;
    std::atomic<bool> firstInside{false}, releaseFirst{false}, secondInside{false}, firstDone{false};
    std::atomic<bool> overlap{false};
    first.Body = [&](TTestEngine&, QString&) {
        firstInside = true;
        while (!releaseFirst)
            std::this_thread::yield();
        // Set as the last act inside the first run, so the second can tell whether it got in too
        // early.
        firstDone = true;
        return true;
    };
    second.Body = [&](TTestEngine&, QString&) {
        secondInside = true;
        if (!firstDone)
            overlap = true;
        return true;
    };
    std::thread a([&] { QString m; first.Run(m); });
    // The second thread may start only once the first is known to be inside, otherwise it could
    // take the lock first.
    ASSERT_TRUE(ZelTest::WaitFor([&] { return firstInside.load(); }));
    std::thread b([&] { QString m; second.Run(m); });
    // give the second thread every chance to get in while the first holds the lock
    for (int i = 0; i < 200 && !secondInside; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(secondInside.load());
    releaseFirst = true;
    a.join();
    b.join();
    EXPECT_TRUE(secondInside.load());
    EXPECT_FALSE(overlap.load());
}

// Printing without a handler is silently dropped, and Readln then leaves the value untouched.
TEST(ScriptEngine, PrintAndReadlnWithoutHandlersDoNothing)
{
    TScriptEngine engine;
    engine.Print(u"nobody listens"_s);
    QString value = u"as it was"_s;
    engine.Readln(value);
    EXPECT_EQ(value, u"as it was"_s);

    QStringList printed;
    engine.SetOnPrint([&](QObject*, const QString& v) { printed.append(v); });
    engine.SetOnReadln([](QObject*, QString& v) { v = u"typed"_s; });
    engine.Print(u"wide ä"_s);
    // The byte overload reads its text as UTF-8: the bytes C3 A4 arrive as a single 'ä'.
    engine.Print(QByteArray("utf-8 \xC3\xA4"));
    engine.Readln(value);
    EXPECT_EQ(printed, (QStringList{u"wide ä"_s, u"utf-8 ä"_s}));
    EXPECT_EQ(value, u"typed"_s);
}

// Requests to the host travel as items through one callback, and the host tells them apart by the
// interface they support. With no handler the answer is null.
TEST(ScriptEngine, HostRequestsWithoutAHandlerAnswerNothing)
{
    TTestEngine engine;
    EXPECT_EQ(ScriptGetDatabase(engine, u"main"_s), nullptr);
    EXPECT_EQ(ScriptGetCurrentDatabase(engine), nullptr);
    EXPECT_EQ(ScriptGetCurrentDataSet(engine), nullptr);
    std::shared_ptr<IInterface> seen;
    engine.SetOnCallback([&](QObject*, const std::shared_ptr<IInterface>& data) { seen = data; });
    // Only the item matters here; this handler just keeps it, so that it can be examined after the
    // call.
    ScriptGetDatabase(engine, u"Main"_s);
    auto item = std::dynamic_pointer_cast<IGetDatabaseItem>(seen);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetAlias(), u"Main"_s);
    EXPECT_FALSE(std::dynamic_pointer_cast<IGetCurrentDatabaseItem>(seen)) << "an item supports its own interface only";
}

TEST(ScriptEngine, TheRegistryKeepsTheOrderOfRegistration)
{
    // The registry is shared by the whole process and may already hold engines, so positions are
    // counted from here.
    const std::size_t before = ScriptEngines().size();
    auto lua = std::make_shared<TLuaScriptEngine>();
    auto other = std::make_shared<TTestEngine>();
    RegisterScriptEngine(lua);
    RegisterScriptEngine(other);
    ASSERT_EQ(ScriptEngines().size(), before + 2);
    EXPECT_EQ(ScriptEngines()[before], lua);
    EXPECT_EQ(ScriptEngines()[before + 1], other);
}

TEST(ScriptEngine, TheLuaFileFilterAndNames)
{
    TLuaScriptEngine engine;
    EXPECT_EQ(engine.FileFilter(), u"Lua Files (*.lua)|*.lua|All Files (*.*)|*.*"_s);
    EXPECT_EQ(engine.Language(), u"Lua"_s);
    EXPECT_EQ(engine.DefaultExt(), u".lua"_s);
    EXPECT_EQ(engine.ImageResourceName(), u"LUA_BMP"_s);
    ASSERT_NE(engine.GetHighlighterClass(), nullptr);
    EXPECT_STREQ(engine.GetHighlighterClass()->className(), "TSynLuaSyn");
    // The base engine has neither a language name nor an extension, which leaves those places in
    // the filter empty.
    EXPECT_EQ(TScriptEngine().FileFilter(), u" (*)|*|All Files (*.*)|*.*"_s);
}

// The encoding is found from the file's bytes, and a byte order mark does not become part of the
// script.
TEST(ScriptEngine, SetMainFileNameReadsTheFileInItsOwnEncoding)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = u"print('Grüße, 世界')\r\nprint(2)\r\n"_s;
    // The UTF-16 row copies the string's memory as it is, two bytes per unit. That matches the FF
    // FE mark on a little-endian machine.
    const struct { const char* name; QByteArray bytes; } cases[] = {
        {"utf8.lua", text.toUtf8()},
        {"utf8bom.lua", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"utf16.lua", QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + u"/sub/"_s + QString::fromLatin1(c.name);
        ZelTest::WriteFile(path, c.bytes);
        TLuaScriptEngine engine;
        engine.SetMainFileName(path);
        // Only the name is kept, without its folder.
        EXPECT_EQ(engine.MainFileName(), QString::fromLatin1(c.name));
        EXPECT_EQ(engine.Script(), text);
    }
    TLuaScriptEngine engine;
    engine.SetScript(u"kept"_s);
    // A file that cannot be read raises an exception, and the previous script and name stay as
    // they were.
    EXPECT_ANY_THROW(engine.SetMainFileName(dir.path() + u"/missing.lua"_s));
    EXPECT_EQ(engine.Script(), u"kept"_s);
    EXPECT_EQ(engine.MainFileName(), QString());
}
