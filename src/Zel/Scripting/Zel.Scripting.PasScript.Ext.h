#pragma once
// TPasScriptEngineExt: the Pascal Script engine the program registers. To
// the script library it adds the four host functions: GetCurrentDatabase
// and GetDatabase give a new connection to the host database's file (the
// current one with its "main" key and after-prepare handler), freed when
// the run ends; GetCurrentDataSet the host's own data set; DisplayData
// shows a data set's rows in the host.

#include "Zel.Scripting.PasScript.h"

class TPasScriptEngineExt : public TPasScriptEngine
{
    Q_OBJECT

public:
    TPasScriptEngineExt() = default;

protected:
    void RegisterCompileDeclarations(TPsCompiler& Script) override;
};
