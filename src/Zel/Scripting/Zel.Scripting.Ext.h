#pragma once
// The host requests of a running script, issued through the engine's
// OnCallback (Zel.Scripting.Callbacks) by the native functions of every
// script language. Without a handler the answers are nullptr.

class TDataSet;
class TDLSQLiteDatabase;
class TScriptEngine;
class QString;

// The connection of the open database of that alias.
TDLSQLiteDatabase* ScriptGetDatabase(TScriptEngine& Engine, const QString& Alias);
// The connection of the database current in the host.
TDLSQLiteDatabase* ScriptGetCurrentDatabase(TScriptEngine& Engine);
// The host's data set on its current object; one object for every request.
TDataSet* ScriptGetCurrentDataSet(TScriptEngine& Engine);
// Asks the host to show the data set's rows.
void ScriptDisplayData(TScriptEngine& Engine, TDataSet* DataSet);
