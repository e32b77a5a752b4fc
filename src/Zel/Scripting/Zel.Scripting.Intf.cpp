#include "Zel.Scripting.Intf.h"

namespace {

// Made on first use and kept for the whole process: the engines are shared
// by every view that runs scripts and live until the process ends.
std::vector<IScriptEnginePtr>& Registry()
{
    static auto* engines = new std::vector<IScriptEnginePtr>;
    return *engines;
}

} // namespace

const std::vector<IScriptEnginePtr>& ScriptEngines()
{
    return Registry();
}

void RegisterScriptEngine(const IScriptEnginePtr& Engine)
{
    if (Engine)
        Registry().push_back(Engine);
}
