// The Lua engine: output, errors and their lines, native errors through the
// guarded callback, registration, stopping and fresh states per run.
#include "Zel.Scripting.Lua.h"

#include "Zel.LuaUtils.h"
#include "Zel.Scripting.Fixture.h"
#include "Zel.System.Exceptions.h"

#include <QtCore/QRegularExpression>

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The three raisers throw the kinds of exception a native function may let out: the library's
// Exception carrying argument 1 as its text, a std exception, and an int that has no message at
// all. None of them uses Lua's own error call, so turning the throw into a Lua error is left to
// the callback they are registered through.
int RaiseException(lua_State* L)
{
    throw Exception(LuaToText(L, 1));
}

int RaiseStd(lua_State*)
{
    throw std::runtime_error("from the standard library");
}

int RaiseOther(lua_State*)
{
    throw 42;
}

// Returning 0 tells Lua that no results were pushed. The tests look only at the type of the names
// bound to it.
int Nothing(lua_State*)
{
    return 0;
}

// The engine with a few native functions that fail on purpose.
class TTestLuaEngine : public TLuaScriptEngine
{
protected:
    void RegisterFunctions(lua_State* L) override
    {
        // The base registration runs first, so the names below are added to a state that already
        // holds the engine's own functions.
        TLuaScriptEngine::RegisterFunctions(L);
        RegisterLuaFunction(L, u"raise"_s, &RaiseException);
        RegisterLuaFunction(L, u"raisestd"_s, &RaiseStd);
        RegisterLuaFunction(L, u"raiseother"_s, &RaiseOther);
        RegisterLuaFunction(L, u"a.b.c"_s, &Nothing);
        // Shares the prefix of the line above: the tables a and a.b must be found and reused,
        // since making them anew would lose a.b.c.
        RegisterLuaFunction(L, u"a.b.d"_s, &Nothing);
        // a guarded closure that lost its upvalue
        lua_pushcclosure(L, &GuardedCallback, 0);
        // Pops the closure again, so the stack is left as it was found.
        lua_setglobal(L, "bare");
    }
};

using LuaEngine = ScriptFixture<TTestLuaEngine>;

} // namespace

TEST_F(LuaEngine, PrintAndWriteShowValuesWithoutConsultingLua)
{
    // The number cases tell integers from floats: 10 // 3 is the integer 3, 5.0 keeps its
    // fraction, and 2^53 is a float, 9007199254740992, rounded to 9.007199254741e+15. In the last
    // case the _s literal carries its own length, so the zero character counts as text instead of
    // ending it.
    const struct { QString script, output; } cases[] = {
        {u"print()"_s, u"\r\n"_s},
        {u"print(nil, true, 1.5, 'x')"_s, u"nil\ttrue\t1.5\tx\r\n"_s},
        {u"print(false, 5, 5.0, 10 // 3, 2^53, -0.25)"_s, u"false\t5\t5.0\t3\t9.007199254741e+15\t-0.25\r\n"_s},
        {u"io.write()"_s, u""_s},
        {u"io.write('')"_s, u""_s},
        {u"io.write('a', 1)"_s, u"a1"_s},
        {u"io.write('ä') io.write('', 'b') print('c')"_s, u"äbc\r\n"_s},
        {u"print('a\\0b')"_s, QString(u"a\0b\r\n"_s)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        ASSERT_TRUE(Run(c.script)) << FMessages.toStdString();
        EXPECT_EQ(FOutput, c.output);
        // Empty output alone would not tell "no call" from "a call with an empty text"; the list
        // of pieces does.
        if (c.output.isEmpty())
            EXPECT_TRUE(FPieces.isEmpty()) << "nothing is handed to the host for an empty text";
    }
}

TEST_F(LuaEngine, ATablePrintsAsItsTypeAndAddressWhateverItsMetatable)
{
    // Lua's usual conversion would honour __tostring and give 'meta', or use __name in place of
    // "table", so both are set to show that neither is asked.
    ASSERT_TRUE(Run(u"local t = setmetatable({}, {__tostring = function() return 'meta' end, __name = 'N'})\n"
                    "print(t) print(string.format('%p', t)) print(print)"_s))
        << FMessages.toStdString();
    const QStringList lines = FOutput.split(u"\r\n"_s);
    // Three printed lines, each ending in a line break, split into four parts, the last one empty.
    ASSERT_EQ(lines.size(), 4);
    const auto table = QRegularExpression(u"^table: ([0-9A-F]{16})$"_s).match(lines[0]);
    ASSERT_TRUE(table.hasMatch()) << lines[0].toStdString();
    // The two texts may differ in case, padding and prefix, so the addresses are compared as
    // numbers; mid(2) drops the 0x that %p commonly writes.
    EXPECT_EQ(table.captured(1).toULongLong(nullptr, 16), lines[1].mid(2).toULongLong(nullptr, 16))
        << "the address Lua itself gives the table";
    EXPECT_TRUE(QRegularExpression(u"^function: [0-9A-F]{16}$"_s).match(lines[2]).hasMatch()) << lines[2].toStdString();
}

TEST_F(LuaEngine, FailuresNameTheInterpretersMessageAndLine)
{
    // Lua puts a position only before string messages raised at a level above 0. The table, the
    // number 42 and the level 0 error therefore carry none, and their line falls back to 1.
    const struct { QString script, messages; int line; } cases[] = {
        {u"\n\n\n\n\n\nx = = 1"_s, u"Lua error: [string \"program\"]:7: unexpected symbol near '='"_s, 7},
        {u"local a = 1\nlocal b = 2\nerror('bad')"_s, u"Lua error: [string \"program\"]:3: bad"_s, 3},
        {u"error({})"_s, u"Lua error: "_s, 1},
        {u"error(42)"_s, u"Lua error: 42"_s, 1},
        {u"error('plain', 0)"_s, u"Lua error: plain"_s, 1},
        {u"local t = nil\n\nreturn t.x"_s, u"Lua error: [string \"program\"]:3: attempt to index a nil value (local 't')"_s, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        EXPECT_FALSE(Run(c.script));
        EXPECT_EQ(FMessages, c.messages);
        EXPECT_EQ(FEngine->GetErrorRowCol(FMessages), (TBufferCoord{1, c.line}));
    }
}

TEST_F(LuaEngine, TheErrorLineIsTheNumberAfterTheFirstBracketColon)
{
    const struct { QString message; int line; } cases[] = {
        {u"Lua error: [string \"program\"]:12: x"_s, 12},
        {u"Stopped."_s, 1},
        {u"a]: 5 :b]:9:"_s, 5},
        {u"a]:abc: y"_s, 1},
        {u"a]:0: y"_s, 1},
        {u"a]:-3: y"_s, 1},
        {u"a]:7"_s, 1},
        {u""_s, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(FEngine->GetErrorRowCol(c.message), (TBufferCoord{1, c.line}));
    }
}

TEST_F(LuaEngine, ANativeErrorIsALuaErrorTheScriptCanCatch)
{
    const struct { QString script, output; } cases[] = {
        {u"print(pcall(raise, 'from C++'))"_s, u"false\tfrom C++\r\n"_s},
        {u"print(pcall(raisestd))"_s, u"false\tfrom the standard library\r\n"_s},
        {u"print(pcall(raiseother))"_s, u"false\tUnknown error in a native function\r\n"_s},
        {u"print(pcall(bare))"_s, u"false\tguarded Lua callback is missing its upvalue\r\n"_s},
        // cut to 1023 bytes on a character boundary
        {u"local ok, m = pcall(raise, string.rep('x', 2000)) print(#m)"_s, u"1023\r\n"_s},
        {u"local ok, m = pcall(raise, string.rep('\u00e9', 2000)) print(#m, m:sub(-2) == '\u00e9')"_s, u"1022\ttrue\r\n"_s},
        {u"local ok, m = pcall(raise, string.rep('x', 1023)) print(#m)"_s, u"1023\r\n"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        ASSERT_TRUE(Run(c.script)) << FMessages.toStdString();
        EXPECT_EQ(FOutput, c.output);
    }
    // Unlike error('bad') in a script, a native error gets no chunk name or line in front of its
    // text.
    EXPECT_FALSE(Run(u"raise('uncaught')"_s));
    EXPECT_EQ(FMessages, u"Lua error: uncaught"_s);
}

TEST_F(LuaEngine, DottedNamesMakeTheMissingTablesAndKeepTheOthers)
{
    ASSERT_TRUE(Run(u"print(type(a), type(a.b), type(a.b.c), type(a.b.d), type(io.read), type(io.write), io.write == print)"_s))
        << FMessages.toStdString();
    EXPECT_EQ(FOutput, u"table\ttable\tfunction\tfunction\tfunction\tfunction\tfalse\r\n"_s);
}

TEST_F(LuaEngine, EveryRunStartsFromAFreshStateWithTheSameLibraries)
{
    const QString probe = u"print(x, type(table.insert), type(string.rep), type(math.floor), type(io.read), "
                          "type(debug.traceback), type(debug.sethook), type(os), type(require))"_s;
    // Damages both the globals and the library tables, so a state kept for the next run would show
    // up in the probe.
    ASSERT_TRUE(Run(u"x = 1; string.rep = nil; debug.traceback = nil"_s));
    ASSERT_TRUE(Run(probe)) << FMessages.toStdString();
    EXPECT_EQ(FOutput, u"nil\tfunction\tfunction\tfunction\tfunction\tfunction\tnil\tnil\tnil\r\n"_s);
}

TEST_F(LuaEngine, CancelStopsALoopThatMakesNoCalls)
{
    std::vector<std::chrono::steady_clock::time_point> calls;
    FEngine->SetOnKeepResponsive([&](QObject* sender) {
        EXPECT_EQ(sender, FEngine.get());
        calls.push_back(std::chrono::steady_clock::now());
        if (calls.size() == 3)
            FEngine->Cancel();
    });
    const QString scripts[] = {
        u"while true do end"_s,
        // the script cannot take the hook away
        u"if debug.sethook then debug.sethook() end\nlocal i = 0\nwhile true do i = i + 1 end"_s,
        // the stop wins over any other error on the way out
        u"local ok = pcall(function() while true do end end)\nerror('after the loop')"_s,
    };
    for (const QString& script : scripts) {
        SCOPED_TRACE(script.toStdString());
        // The handler cancels on its third call, so the count must restart for each script.
        // Reaching three again also shows that the previous stop does not carry over into the next
        // run.
        calls.clear();
        EXPECT_FALSE(Run(script));
        EXPECT_EQ(FMessages, u"Stopped."_s);
        EXPECT_EQ(FEngine->GetErrorRowCol(FMessages).Line, 1);
        ASSERT_EQ(calls.size(), 3u);
        for (std::size_t i = 1; i < calls.size(); ++i)
            // the engine keeps 100 ms by its own clock; the handler's readings come a little later or sooner
            EXPECT_GE(calls[i] - calls[i - 1], std::chrono::milliseconds(95)) << "at most every 100 ms";
    }
    // The handler refers to the local calls vector, while the engine belongs to the fixture and
    // outlives this function.
    FEngine->SetOnKeepResponsive({});
}

TEST_F(LuaEngine, CancelFromAnotherThreadStopsTheRun)
{
    std::thread stopper([&] {
        // Waits for the run to begin, so that Cancel meets a running script and not an idle
        // engine.
        ZelTest::WaitFor([&] { return TScriptEngine::GetRunningInstance() != nullptr; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        FEngine->Cancel();
    });
    // EXPECT and not ASSERT: returning early would destroy a thread not yet joined, which ends the
    // process.
    EXPECT_FALSE(Run(u"local n = 0 while true do n = n + 1 end"_s));
    stopper.join();
    EXPECT_EQ(FMessages, u"Stopped."_s);
}

TEST_F(LuaEngine, RunningOutOfMemoryIsLuasOwnError)
{
    // Every entry needs over 1000 bytes, so 16 MiB is used up before 17,000 entries, far short of
    // 1e9. The limit stays in force for the next run too.
    FEngine->SetMemoryLimit(16 * 1024 * 1024);
    EXPECT_FALSE(Run(u"local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1000) .. i end"_s));
    EXPECT_EQ(FMessages, u"Lua error: not enough memory"_s);
    // the script can catch it and go on, inside its limit
    ASSERT_TRUE(Run(u"local ok, m = pcall(function() local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1000) .. i end end)\n"
                    "collectgarbage() print(ok, m)"_s))
        << FMessages.toStdString();
    EXPECT_EQ(FOutput, u"false\tnot enough memory\r\n"_s);
    // Zero lifts the limit: the 32 MiB string that follows is twice what was allowed before.
    FEngine->SetMemoryLimit(0);
    ASSERT_TRUE(Run(u"print(#string.rep('x', 32 * 1024 * 1024))"_s)) << FMessages.toStdString();
    EXPECT_EQ(FOutput, u"33554432\r\n"_s);
}
