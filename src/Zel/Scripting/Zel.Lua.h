#pragma once
// The Lua C API as the program uses it: Debian's Lua 5.4 headers (which
// also stand for the auxiliary and standard-library declarations) and the
// header's macro routines as functions. Lua is plain C: it unwinds its
// errors with longjmp, so no C++ exception may ever travel through a Lua
// frame (the guarded callback of Zel.LuaUtils sees to that).

#include <lua.hpp>

// The pseudo-index of upvalue i of the running C function.
inline int LuaUpvalueIndex(int i)
{
    return lua_upvalueindex(i);
}
inline void LuaPop(lua_State* L, int n)
{
    lua_settop(L, -n - 1);
}
inline bool LuaIsTable(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TTABLE;
}
inline bool LuaIsNil(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TNIL;
}
