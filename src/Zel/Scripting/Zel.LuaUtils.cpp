/*
 * Moves values between Lua and the program, wraps native functions for Lua and keeps the registry
 * of wrapper tables. A registered function is stored as an upvalue of GuardedCallback, which runs
 * it through CallNative and raises any exception as a Lua error once the C++ handler has finished.
 * The registry helpers share one table under kLuaWrappersKey, which GetWrapperTable creates on
 * first use. Helpers that push before using a caller's index first make it absolute or copy the
 * value it names, since each push shifts what a negative index means.
 */
#include "Zel.LuaUtils.h"

#include "Zel.System.Exceptions.h"

#include <QtCore/QStringList>

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The longest error text a native function hands to Lua, in bytes.
constexpr int kErrorBufferSize = 1024;

// Copies the UTF-8 text of message into buffer, at most size - 1 bytes cut on
// a character boundary, and ends it with a zero; the byte count.
size_t CopyErrorText(const QString& message, char* buffer, size_t size)
{
    const QByteArray utf8 = message.toUtf8();
    size_t length = std::min<size_t>(size_t(utf8.size()), size - 1);
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back until the first byte
    // left out starts one. With a size of 1024 and a two-byte character at offsets 1022 and 1023,
    // length goes from 1023 to 1022 and the whole character is dropped.
    if (length < size_t(utf8.size()))
        while (length > 0 && (static_cast<unsigned char>(utf8[qsizetype(length)]) & 0xC0) == 0x80)
            --length;
    std::memcpy(buffer, utf8.constData(), length);
    buffer[length] = '\0';
    return length;
}

// Runs the native function inside the exception frame. On an exception the
// message goes into buffer and the answer is false; the caller raises the
// Lua error after this frame is gone, so Lua's longjmp never crosses an
// active exception or a frame with objects to destroy.
[[gnu::noinline]] bool CallNative(TLuaNativeFunction function, lua_State* L, int& results, char* buffer,
                                  size_t& length) noexcept
{
    try {
        results = function(L);
        return true;
    } catch (const Exception& e) {
        length = CopyErrorText(e.Message(), buffer, kErrorBufferSize);
    } catch (const std::exception& e) {
        length = CopyErrorText(QString::fromUtf8(e.what()), buffer, kErrorBufferSize);
    } catch (...) {
        length = CopyErrorText(u"Unknown error in a native function"_s, buffer, kErrorBufferSize);
    }
    return false;
}

} // namespace

bool LuaToBoolean(lua_State* L, int index)
{
    return lua_toboolean(L, index) != 0;
}

void LuaPushBoolean(lua_State* L, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
}

int LuaToInteger(lua_State* L, int index)
{
    // Truncating before the check lets 2147483647.9 pass as 2147483647. A value Lua cannot convert
    // to a number arrives as 0.
    const double value = std::trunc(double(lua_tonumber(L, index)));
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    if (!(value >= double(std::numeric_limits<int>::min()) && value <= double(std::numeric_limits<int>::max())))
        throw ERangeError();
    return int(value);
}

void LuaPushInteger(lua_State* L, qint64 value)
{
    lua_pushinteger(L, lua_Integer(value));
}

QByteArray LuaToUTF8(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return {};
    size_t length = 0;
    // A number is converted on a copy: the stack value itself stays a number.
    lua_pushvalue(L, index);
    const char* text = lua_tolstring(L, -1, &length);
    // The bytes are copied before the pop, because Lua may free the string once it is off the
    // stack.
    QByteArray result(text, qsizetype(length));
    LuaPop(L, 1);
    return result;
}

void LuaPushUTF8(lua_State* L, const QByteArray& value)
{
    lua_pushlstring(L, value.constData(), size_t(value.size()));
}

QString LuaToText(lua_State* L, int index)
{
    return QString::fromUtf8(LuaToUTF8(L, index));
}

void LuaPushText(lua_State* L, const QString& value)
{
    LuaPushUTF8(L, value.toUtf8());
}

QString LuaValueToText(lua_State* L, int index)
{
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        return u"nil"_s;
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? u"true"_s : u"false"_s;
    case LUA_TNUMBER:
    case LUA_TSTRING:
        return LuaToText(L, index);
    default:
        // Only the digits are padded and upper-cased, not the type name: address 0x55ab gives
        // "00000000000055AB".
        return QString::fromUtf8(lua_typename(L, lua_type(L, index))) + u": "_s
            + QString::number(quintptr(lua_topointer(L, index)), 16).rightJustified(16, u'0').toUpper();
    }
}

int LuaAbsIndex(lua_State* L, int index)
{
    // Pseudo-indices do not depend on the stack height, so they pass through unchanged.
    if (index > 0 || index <= LUA_REGISTRYINDEX)
        return index;
    // With five values on the stack, -1 becomes 5 and -2 becomes 4.
    return lua_gettop(L) + index + 1;
}

void LuaGetField(lua_State* L, int index, const char* name)
{
    // Must come before the push, after which -1 would mean the name instead of the table.
    index = LuaAbsIndex(L, index);
    lua_pushstring(L, name);
    lua_gettable(L, index);
}

void* LuaGetPointerField(lua_State* L, int index, const char* name)
{
    LuaGetField(L, index, name);
    // Full userdata also gives nullptr, since only light userdata holds a bare address.
    void* result = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : nullptr;
    LuaPop(L, 1);
    return result;
}

int GuardedCallback(lua_State* L)
{
    const auto function = reinterpret_cast<TLuaNativeFunction>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!function) {
        lua_pushstring(L, "guarded Lua callback is missing its upvalue");
        return lua_error(L);
    }
    // This frame holds plain data only, so the jump out of lua_error skips no destructor.
    char buffer[kErrorBufferSize];
    size_t length = 0;
    int results = 0;
    if (CallNative(function, L, results, buffer, length))
        return results;
    // Lua makes its own copy of the text, so the buffer may vanish with this frame.
    lua_pushlstring(L, buffer, length);
    return lua_error(L);
}

void PushGuardedFunction(lua_State* L, TLuaNativeFunction function)
{
    // The closure takes this value off the stack as its upvalue 1, where GuardedCallback looks for
    // it.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(function));
    lua_pushcclosure(L, &GuardedCallback, 1);
}

void LuaSetFunction(lua_State* L, int index, const char* name, TLuaNativeFunction function)
{
    index = LuaAbsIndex(L, index);
    lua_pushstring(L, name);
    PushGuardedFunction(L, function);
    // Honours a __newindex metamethod, whereas LuaRawSetFunction writes straight into the table.
    lua_settable(L, index);
}

void LuaRawSetFunction(lua_State* L, int index, const char* name, TLuaNativeFunction function)
{
    index = LuaAbsIndex(L, index);
    lua_pushstring(L, name);
    PushGuardedFunction(L, function);
    lua_rawset(L, index);
}

void LuaSetPointer(lua_State* L, int index, const char* name, void* value)
{
    index = LuaAbsIndex(L, index);
    lua_pushstring(L, name);
    lua_pushlightuserdata(L, value);
    lua_settable(L, index);
}

void RegisterLuaFunction(lua_State* L, const QString& name, TLuaNativeFunction function)
{
    lua_pushglobaltable(L);
    RegisterLuaFunction(L, -1, name, function);
    LuaPop(L, 1);
}

void RegisterLuaFunction(lua_State* L, int tableIndex, const QString& name, TLuaNativeFunction function)
{
    const QStringList parts = name.split(u'.');
    // Working on a copy puts the current table at the top whatever tableIndex was, so the loop can
    // use fixed offsets.
    lua_pushvalue(L, tableIndex);
    // Counts the tables left on the stack: "a.b.c" ends with 3, namely the start table, a and b.
    int pushed = 1;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QByteArray part = parts[i].toUtf8();
        lua_pushlstring(L, part.constData(), size_t(part.size()));
        lua_gettable(L, -2);
        // A value that is not a table is replaced by a new one, just like a missing entry.
        if (!LuaIsTable(L, -1)) {
            LuaPop(L, 1);
            lua_pushlstring(L, part.constData(), size_t(part.size()));
            lua_newtable(L);
            lua_rawset(L, -3);
            // Reads the new table back so that it becomes the current one for the next part.
            lua_pushlstring(L, part.constData(), size_t(part.size()));
            lua_rawget(L, -2);
        }
        ++pushed;
    }
    const QByteArray last = parts.last().toUtf8();
    lua_pushlstring(L, last.constData(), size_t(last.size()));
    PushGuardedFunction(L, function);
    lua_rawset(L, -3);
    LuaPop(L, pushed);
}

void GetWrapperTable(lua_State* L)
{
    lua_pushstring(L, kLuaWrappersKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!LuaIsNil(L, -1))
        return;
    LuaPop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    // Weak values mean that the registry alone does not keep a wrapper alive; a collected
    // wrapper's entry disappears.
    lua_pushstring(L, "__mode");
    lua_pushstring(L, "v");
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
    lua_pushstring(L, kLuaWrappersKey);
    // Stores a second reference, leaving the original at the top for the caller.
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

bool FindWrapper(lua_State* L, const void* object)
{
    if (!object)
        return false;
    GetWrapperTable(L);
    lua_pushlightuserdata(L, const_cast<void*>(object));
    lua_rawget(L, -2);
    if (LuaIsTable(L, -1)) {
        // Removes the registry table from underneath, so just the wrapper remains pushed.
        lua_remove(L, -2);
        return true;
    }
    LuaPop(L, 2);
    return false;
}

void RememberWrapper(lua_State* L, const void* object)
{
    if (!object)
        return;
    // Fixed before GetWrapperTable pushes on top of the wrapper.
    const int table = LuaAbsIndex(L, -1);
    GetWrapperTable(L);
    lua_pushlightuserdata(L, const_cast<void*>(object));
    lua_pushvalue(L, table);
    lua_rawset(L, -3);
    LuaPop(L, 1);
}

void ForgetWrapper(lua_State* L, const void* object)
{
    if (!object)
        return;
    // Entries are keyed by address alone, so a new object at a reused address would find the old
    // wrapper if its entry had not been removed.
    GetWrapperTable(L);
    lua_pushlightuserdata(L, const_cast<void*>(object));
    lua_pushnil(L);
    lua_rawset(L, -3);
    LuaPop(L, 1);
}

void ClearTable(lua_State* L, int index)
{
    index = LuaAbsIndex(L, index);
    for (;;) {
        // Each pass starts again from nil and takes whichever key comes first, so no position has
        // to survive the removal. On an empty table lua_next pops the nil and the stack is level
        // again.
        lua_pushnil(L);
        if (lua_next(L, index) == 0)
            break;
        LuaPop(L, 1);          // the value; the key stays
        lua_pushnil(L);
        lua_rawset(L, index);
    }
}
