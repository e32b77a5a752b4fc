#pragma once
// TLuaScriptEngine: runs a script in Lua. Every run opens a fresh state
// (base, table, io, string, math and debug libraries), installs the stop
// hook, registers the native functions, runs the text as the chunk
// "program" and closes the state again: nothing of one run survives into
// the next. Output goes to OnPrint; a failed run's message names the line.

#include "Zel.Scripting.h"

#include <cstddef>

struct lua_State;

class TLuaScriptEngine : public TScriptEngine
{
    Q_OBJECT

public:
    TLuaScriptEngine();

    QString GetLanguage() const override;
    TClass GetHighlighterClass() const override;
    QString GetImageResourceName() const override;
    QString GetDefaultExt() const override;
    // The line after the first "]:" of the message; line 1 when there is none.
    TBufferCoord GetErrorRowCol(const QString& ErrorMessage) const override;

    // Bytes a run's state may allocate; 0 (the default) for no limit. Past
    // the limit the script gets Lua's own memory error.
    std::size_t MemoryLimit() const { return FMemoryLimit; }
    void SetMemoryLimit(std::size_t value) { FMemoryLimit = value; }

protected:
    bool DoRun(QString& Messages) override;
    QString GetFileTypeName() const override;
    // print and io.write; descendants add their own after these.
    virtual void RegisterFunctions(lua_State* L);

private:
    std::size_t FMemoryLimit = 0;
};

// Loads and runs text as the chunk "program". False with "Lua error: " and
// the interpreter's message, or "Stopped." when the running engine was asked
// to stop.
bool RunChunk(lua_State* L, const QString& Text, QString& Messages);
