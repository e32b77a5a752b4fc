/*
 * Runs a script's text in a Lua state that lives for one call. DoRun creates the state, opens a
 * fixed set of libraries, installs the stop hook, lets RegisterFunctions add the host's functions
 * and hands the text to RunChunk, which turns the interpreter's outcome into a Boolean and a
 * message. The functions Lua calls back find their engine through
 * TScriptEngine::GetRunningInstance and do nothing without one. GetErrorRowCol reads the line
 * number back out of such a message.
 */
#include "Zel.Scripting.Lua.h"

#include "Zel.LuaUtils.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.SyntaxHighlighters.h"

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The allocator of a state with a memory limit. Setting up the state is
// never refused: the limit holds from the first byte the script's chunk needs.
struct TLimitedHeap
{
    std::size_t Used = 0;
    std::size_t Limit = std::size_t(-1);
};

void* LimitedAlloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize)
{
    auto* heap = static_cast<TLimitedHeap*>(ud);
    // For a new block (ptr null) Lua passes a type code, not a size, in osize, so it counts as
    // zero old bytes.
    const std::size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        heap->Used -= old;
        return nullptr;
    }
    // The limit refuses growth only: Lua relies on shrinking to succeed. With Used 900, Limit 1000
    // and a block growing from 50 to 200, 900 - 50 + 200 = 1050 is over, so null is returned and
    // the old block stays valid.
    if (nsize > old && heap->Used - old + nsize > heap->Limit)
        return nullptr;
    void* block = std::realloc(ptr, nsize);
    if (block)
        heap->Used = heap->Used - old + nsize;
    return block;
}

struct TStateCloser
{
    void operator()(lua_State* L) const { lua_close(L); }
};

// Calls, returns and every 1000 instructions: a stop request ends the
// script within 1000 instructions of a loop without calls.
void CancelHook(lua_State* L, lua_Debug* ar)
{
    TScriptEngine* engine = TScriptEngine::GetRunningInstance();
    if (!engine)
        return;
    // Call and return events skip the host's handler and just test for a stop, so KeepResponsive
    // runs once per 1000 instructions.
    if (ar->event == LUA_HOOKCOUNT) {
        // The host's handler must not throw into Lua; whatever it raises is dropped.
        try {
            engine->KeepResponsive();
        } catch (...) {
        }
    }
    if (engine->CancelRequested())
        luaL_error(L, "Stopped.");
}

void OpenLibraries(lua_State* L)
{
    const struct { const char* name; lua_CFunction open; } libraries[] = {
        {"_G", luaopen_base}, {LUA_TABLIBNAME, luaopen_table}, {LUA_IOLIBNAME, luaopen_io},
        {LUA_STRLIBNAME, luaopen_string}, {LUA_MATHLIBNAME, luaopen_math}, {LUA_DBLIBNAME, luaopen_debug},
    };
    for (const auto& library : libraries) {
        luaL_requiref(L, library.name, library.open, 1);
        // luaL_requiref leaves the module on the stack.
        LuaPop(L, 1);
    }
    // The stop hook belongs to the host: a script may not take it away.
    lua_getglobal(L, LUA_DBLIBNAME);
    lua_pushstring(L, "sethook");
    lua_pushnil(L);
    lua_rawset(L, -3);
    LuaPop(L, 1);
}

QString JoinArguments(lua_State* L, const QString& separator)
{
    QString text;
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            text += separator;
        text += LuaValueToText(L, i);
    }
    return text;
}

int LuaPrint(lua_State* L)
{
    if (TScriptEngine* engine = TScriptEngine::GetRunningInstance())
        engine->Print(JoinArguments(L, u"\t"_s) + u"\r\n"_s);
    return 0;
}

int LuaWrite(lua_State* L)
{
    if (TScriptEngine* engine = TScriptEngine::GetRunningInstance()) {
        const QString text = JoinArguments(L, QString());
        if (!text.isEmpty())
            engine->Print(text);
    }
    return 0;
}

} // namespace

TLuaScriptEngine::TLuaScriptEngine() = default;

QString TLuaScriptEngine::GetLanguage() const
{
    return u"Lua"_s;
}

TClass TLuaScriptEngine::GetHighlighterClass() const
{
    return &TSynLuaSyn::staticMetaObject;
}

QString TLuaScriptEngine::GetImageResourceName() const
{
    return u"LUA_BMP"_s;
}

QString TLuaScriptEngine::GetDefaultExt() const
{
    return u".lua"_s;
}

QString TLuaScriptEngine::GetFileTypeName() const
{
    return LoadResString(u"Lua Files"_s);
}

TBufferCoord TLuaScriptEngine::GetErrorRowCol(const QString& ErrorMessage) const
{
    TBufferCoord coord;
    const qsizetype mark = ErrorMessage.indexOf(u"]:"_s);
    if (mark < 0)
        return coord;
    const QString rest = ErrorMessage.mid(mark + 2);
    const qsizetype colon = rest.indexOf(u':');
    if (colon < 0)
        return coord;
    bool ok = false;
    const int line = rest.left(colon).trimmed().toInt(&ok);
    coord.Line = ok && line >= 1 ? line : 1;
    return coord;
}

bool TLuaScriptEngine::DoRun(QString& Messages)
{
    Messages.clear();
    // Declared before the state, since lua_close frees blocks through this data and locals are
    // destroyed in reverse order.
    TLimitedHeap heap;
    std::unique_ptr<lua_State, TStateCloser> state(FMemoryLimit ? lua_newstate(&LimitedAlloc, &heap)
                                                                : luaL_newstate());
    if (!state)
        return false;
    lua_State* L = state.get();
    OpenLibraries(L);
    lua_sethook(L, &CancelHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1000);
    RegisterFunctions(L);
    // Used already includes the libraries and native functions: with 40000 bytes used and a limit
    // of 100000 the ceiling becomes 140000.
    if (FMemoryLimit)
        heap.Limit = heap.Used + FMemoryLimit;
    return RunChunk(L, Script(), Messages);
}

void TLuaScriptEngine::RegisterFunctions(lua_State* L)
{
    RegisterLuaFunction(L, u"print"_s, &LuaPrint);
    RegisterLuaFunction(L, u"io.write"_s, &LuaWrite);
}

bool RunChunk(lua_State* L, const QString& Text, QString& Messages)
{
    Messages.clear();
    try {
        const QByteArray chunk = Text.toUtf8();
        int rc = luaL_loadbuffer(L, chunk.constData(), size_t(chunk.size()), "program");
        // A chunk that fails to load is not called. Either failure leaves the error value on top
        // of the stack, which the message reads before it is popped.
        if (rc == LUA_OK)
            rc = lua_pcall(L, 0, 0, 0);
        if (rc == LUA_OK)
            return true;
        TScriptEngine* engine = TScriptEngine::GetRunningInstance();
        if (engine && engine->CancelRequested())
            Messages = LoadResString(u"Stopped."_s);
        else
            Messages = LoadResString(u"Lua error: "_s) + LuaToText(L, -1);
        LuaPop(L, 1);
        return false;
    } catch (const Exception& e) {
        Messages = e.Message();
    } catch (const std::exception& e) {
        Messages = QString::fromUtf8(e.what());
    }
    return false;
}
