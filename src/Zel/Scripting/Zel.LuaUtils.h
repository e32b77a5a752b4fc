#pragma once
// The support routines over the Lua C API that the engine and the database
// bindings share: values to and from the program's types (text as UTF-8),
// native functions behind the guarded callback, dotted registration and the
// weak registry that gives one Lua table per native object. Every routine
// takes the state first; they run on the thread of the script run.

#include "Zel.Lua.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// A native function: reads its arguments from the stack, pushes its results
// and returns their count. It may raise any C++ exception; the guarded
// callback turns it into a Lua error.
using TLuaNativeFunction = int (*)(lua_State* L);

// The registry key of the wrapper table.
inline constexpr const char* kLuaWrappersKey = "zel.object.wrappers";

bool LuaToBoolean(lua_State* L, int index);
void LuaPushBoolean(lua_State* L, bool value);
// The number truncated toward zero; outside 32 bits raises ERangeError.
int LuaToInteger(lua_State* L, int index);
void LuaPushInteger(lua_State* L, qint64 value);
// The string's bytes by their length (zero bytes survive); empty for a
// value that is neither string nor number.
QByteArray LuaToUTF8(lua_State* L, int index);
void LuaPushUTF8(lua_State* L, const QByteArray& value);
QString LuaToText(lua_State* L, int index);
void LuaPushText(lua_State* L, const QString& value);
// What print shows for the value: nil, true/false, numbers and strings as
// Lua writes them, anything else "<type>: <16 upper-case hex digits>"; no
// metamethod is consulted.
QString LuaValueToText(lua_State* L, int index);
// A negative stack index made positive; pseudo-indices and positive ones stay.
int LuaAbsIndex(lua_State* L, int index);
// Pushes table[name] of the table at index (metamethods apply: a value that
// is no table raises Lua's own indexing error).
void LuaGetField(lua_State* L, int index, const char* name);
// table[name] as light userdata, nullptr when it is none; the stack stays.
void* LuaGetPointerField(lua_State* L, int index, const char* name);

// The C function Lua calls for every native function: its upvalue 1 is the
// native function's address.
int GuardedCallback(lua_State* L);
void PushGuardedFunction(lua_State* L, TLuaNativeFunction function);
void LuaSetFunction(lua_State* L, int index, const char* name, TLuaNativeFunction function);
void LuaRawSetFunction(lua_State* L, int index, const char* name, TLuaNativeFunction function);
void LuaSetPointer(lua_State* L, int index, const char* name, void* value);
// Registers under a global name that may be dotted ("io.write"): missing
// tables on the way are made, existing ones kept.
void RegisterLuaFunction(lua_State* L, const QString& name, TLuaNativeFunction function);
void RegisterLuaFunction(lua_State* L, int tableIndex, const QString& name, TLuaNativeFunction function);

// The wrapper registry: a weak-valued table in the Lua registry mapping a
// native object's address to the table that stands for it.
void GetWrapperTable(lua_State* L);
// True with the object's table pushed; false with the stack as before.
bool FindWrapper(lua_State* L, const void* object);
// The table at the top becomes the object's; the stack stays.
void RememberWrapper(lua_State* L, const void* object);
void ForgetWrapper(lua_State* L, const void* object);
// Removes every key of the table at index.
void ClearTable(lua_State* L, int index);
