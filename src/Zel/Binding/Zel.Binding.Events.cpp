/*
 * Keeps one event table per class and works on events through the entries found there.
 * RegisterEventTable fills the map, keyed by the class's metaobject. FindEvent walks from a class
 * up through its ancestors, and the entry it returns is what the remaining functions read, clear
 * or type-check.
 */
#include "Zel.Binding.Events.h"

#include "Zel.System.Exceptions.h"

#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

std::unordered_map<TClass, std::vector<TEventInfo>>& Tables()
{
    static auto* const tables = new std::unordered_map<TClass, std::vector<TEventInfo>>;   // lives for the whole run
    return *tables;
}

} // namespace

void RegisterEventTable(TClass cls, std::vector<TEventInfo> events)
{
    // emplace leaves an existing entry alone, so a second registration raises and the first table
    // stays in force.
    if (!Tables().emplace(cls, std::move(events)).second)
        throw EAssertionFailed(u"Event table already registered for "_s + ClassName(cls), "Zel.Binding.Events");
}

const std::vector<TEventInfo>* EventTable(TClass cls)
{
    const auto it = Tables().find(cls);
    return it == Tables().end() ? nullptr : &it->second;
}

const TEventInfo* FindEvent(TClass cls, const QString& name)
{
    // Letter case is the outer loop, so an exact match in a distant ancestor wins over a match in
    // the class itself that differs only in case.
    for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (TClass c = cls; c; c = c->superClass())
            if (const auto* table = EventTable(c))
                for (const TEventInfo& e : *table)
                    if (e.Name.compare(name, cs) == 0)
                        return &e;
    return nullptr;
}

bool EventAssigned(const TEventInfo& event, const QObject* obj)
{
    return event.Type->Assigned(event.Get(obj));
}

void ClearEvent(const TEventInfo& event, QObject* obj)
{
    event.Set(obj, nullptr);
}

void CheckEventHandlerType(const TEventInfo& event, const std::type_info& type)
{
    if (event.Type->Handler != std::type_index(type))
        throw EAssertionFailed(u"Event "_s + event.Name + u" is of type "_s + event.Type->Name, "Zel.Binding.Events");
}
