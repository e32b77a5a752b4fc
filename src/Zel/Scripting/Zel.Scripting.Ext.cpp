/*
 * Each host request makes a fresh item, fills in any input, hands it to DoCallback and reads the
 * answer from that same item, which stays nullptr if nobody sets it.
 */
#include "Zel.Scripting.Ext.h"

#include "Zel.Scripting.Callbacks.h"
#include "Zel.Scripting.h"

#include <memory>

TDLSQLiteDatabase* ScriptGetDatabase(TScriptEngine& Engine, const QString& Alias)
{
    auto item = std::make_shared<TGetDatabaseItem>();
    item->SetAlias(Alias);
    Engine.DoCallback(item);
    // The answer has to be set before DoCallback returns; one set later is lost.
    return item->GetDatabase();
}

TDLSQLiteDatabase* ScriptGetCurrentDatabase(TScriptEngine& Engine)
{
    auto item = std::make_shared<TGetCurrentDatabaseItem>();
    Engine.DoCallback(item);
    return item->GetDatabase();
}

TDataSet* ScriptGetCurrentDataSet(TScriptEngine& Engine)
{
    auto item = std::make_shared<TGetCurrentDataSetItem>();
    Engine.DoCallback(item);
    return item->GetDataSet();
}

void ScriptDisplayData(TScriptEngine& Engine, TDataSet* DataSet)
{
    auto item = std::make_shared<TDisplayDataItem>();
    item->SetDataSet(DataSet);
    Engine.DoCallback(item);
}
