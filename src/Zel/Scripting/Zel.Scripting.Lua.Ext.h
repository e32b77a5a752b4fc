#pragma once
// TLuaScriptEngineExt: the Lua engine the program registers. Besides print
// and io.write a script gets the host's databases (getdatabase,
// getcurrentdatabase, getcurrentdataset, displaydata), constructors of new
// connections and queries (sqlitedatabase.new, sqlitequery.new) and plain
// tables standing for connections, data sets and fields, whose methods are
// guarded native functions. Objects a script makes belong to its run.
//
// A table holds its object's address, which is never followed on trust:
// connections and data sets are watched (a freed one raises its unassigned
// text), and a field table is tied to its data set and to the fields that
// set had when the table was made (closing or freeing the set releases it).

#include "Zel.Scripting.Lua.h"

#include <memory>

class TLuaBindingState;

class TLuaScriptEngineExt : public TLuaScriptEngine
{
    Q_OBJECT

public:
    TLuaScriptEngineExt();
    ~TLuaScriptEngineExt() override;

    // What the run's native functions keep beside the Lua state; nullptr outside a run.
    TLuaBindingState* BindingState() const { return FBindingState.get(); }

protected:
    bool DoRun(QString& Messages) override;
    void RegisterFunctions(lua_State* L) override;

private:
    std::unique_ptr<TLuaBindingState> FBindingState;
};
