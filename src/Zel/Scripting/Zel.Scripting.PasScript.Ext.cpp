/*
 * Adds host functions to the script library and hands scripts database connections of their own,
 * not the host's. Registration declares the functions after the base engine's library, binding
 * each to a lambda that captures the engine. When the script calls one, the lambda asks the host
 * for its current object and wraps the answer as a script value.
 */
#include "Zel.Scripting.PasScript.Ext.h"

#include "SQLite.h"
#include "Zel.Data.DB.h"
#include "Zel.Scripting.Ext.h"
#include "Zel.Scripting.PasScript.Compiler.h"
#include "Zel.Scripting.PasScript.Runtime.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A connection of the script's own to the host connection's file.
TPsValue OwnConnection(TPsCall& c, TScriptEngine& engine, TDLSQLiteDatabase* host, bool withKeyAndHandler,
    const TPsClass* cls)
{
    if (!host)
        return TPsValue::Nil();
    auto db = std::make_unique<TSQLiteDatabase>(nullptr);
    db->SetFileName(host->FileName());
    if (withKeyAndHandler) {
        db->SetEncryptionKeys(u"main"_s, host->GetEncryptionKeys(u"main"_s));
        db->AfterPrepare = host->AfterPrepare;
    }
    TSQLiteDatabase* made = db.release();
    // The run owns it from here, whether opening it fails or not.
    engine.AddCreatedObject(made);
    // Follows the host: a closed host connection gives a closed one. The key and handler are set
    // earlier because this may open the file.
    made->SetConnected(host->Connected());
    return PsObjectValue(made, cls);
}

} // namespace

void TPasScriptEngineExt::RegisterCompileDeclarations(TPsCompiler& Script)
{
    // Runs first because ClassNamed needs both classes declared already.
    TPasScriptEngine::RegisterCompileDeclarations(Script);
    const TPsClass* database = Script.ClassNamed(u"TSQLiteDatabase"_s);
    const TPsClass* dataSet = Script.ClassNamed(u"TDataSet"_s);
    Script.AddFunction(u"function GetCurrentDatabase: TSQLiteDatabase;"_s, [this, database](TPsCall& c) {
        c.Result = OwnConnection(c, *this, ScriptGetCurrentDatabase(*this), true, database);
    });
    Script.AddFunction(u"function GetCurrentDataSet: TDataSet;"_s,
        [this, dataSet](TPsCall& c) { c.Result = PsObjectValue(ScriptGetCurrentDataSet(*this), dataSet); });
    Script.AddFunction(u"function GetDatabase(const Alias: string): TSQLiteDatabase;"_s, [this, database](TPsCall& c) {
        c.Result = OwnConnection(c, *this, ScriptGetDatabase(*this, c.Str(0)), false, database);
    });
    // The qobject_cast passes null on when the object is of another class.
    Script.AddFunction(u"procedure DisplayData(DataSet: TDataSet);"_s,
        [this](TPsCall& c) { ScriptDisplayData(*this, qobject_cast<TDataSet*>(c.Object(0))); });
}
