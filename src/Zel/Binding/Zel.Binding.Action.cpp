/*
 * Binds events to methods by name and keeps the bindings consistent while objects come and go. Add
 * checks the method against the event's type, finds or makes the adapter record for the source and
 * event, and lets it take the event over; when the event fires, the adapter's Dispatch calls the
 * targets through the meta-object. A stored record has at least one target: whoever removes the
 * last one also clears the event and destroys the record. Adapter classes must be registered
 * before an event of their type is bound. Source and target are registered as smart references, so
 * the destruction of either drops its bindings.
 */
#include "Zel.Binding.Action.h"

#include "Zel.Binding.Exceptions.h"
#include "Zel.System.Classes.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.SmartReferences.h"

#include <QtCore/QMetaMethod>

#include <algorithm>

using namespace Qt::StringLiterals;

int FindPublishedMethod(TClass Cls, const QString& MethodName)
{
    // Inherited methods count too and come first, so among overloads the one with the lowest index
    // wins. The type test leaves out signals and constructors.
    for (int i = 0; i < Cls->methodCount(); ++i) {
        const QMetaMethod m = Cls->method(i);
        if (m.access() == QMetaMethod::Public
            && (m.methodType() == QMetaMethod::Method || m.methodType() == QMetaMethod::Slot)
            && MethodName.compare(QLatin1StringView(m.name()), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int CheckMethodSignature(const TEventType& EventType, TClass TargetClass, const QString& MethodName)
{
    // The lookup goes by name alone, so only the first overload is compared; a later one that
    // would fit is not tried.
    const int index = FindPublishedMethod(TargetClass, MethodName);
    if (index < 0)
        throw EBindingException(LoadResString(u"Method "_s) + MethodName + LoadResString(u" not found in "_s)
                                + ClassName(TargetClass));
    const QMetaMethod m = TargetClass->method(index);
    const auto mismatch = [&](const QString& what) {
        return EBindingException(LoadResString(what) + MethodName + LoadResString(u" and "_s) + EventType.Name);
    };
    if (m.returnMetaType().id() != QMetaType::Void)   // every event type is a procedure
        throw mismatch(u"Method types do not match for "_s);
    if (m.parameterCount() != EventType.ParameterTypes.size())
        throw mismatch(u"Number of parameters do not match for "_s);
    for (int i = 0; i < m.parameterCount(); ++i)
        if (QMetaObject::normalizedType(m.parameterTypeName(i).constData()) != EventType.ParameterTypes[i])
            throw mismatch(u"Type of parameters do not match for "_s);
    return index;
}

// --- records --------------------------------------------------------------------------

TActionTargetInfo::TActionTargetInfo(QObject* Target, const QString& TargetMethodName, int MethodIndex)
    : TSourceBindInfo(Target, TargetMethodName), FMethodIndex(MethodIndex)
{
}

void TActionTargetInfo::Call(void** argv) const
{
    // Nothing checks the arguments here: FMethodIndex must come from the target's own meta-object
    // and argv must match the method's parameters, which CheckMethodSignature establishes in Add.
    QMetaObject::metacall(Target(), QMetaObject::InvokeMetaMethod, FMethodIndex, argv);
}

// Keeps a pointer to Event, not a copy, so the event description must outlive the record.
TActionSourceInfo::TActionSourceInfo(QObject* Source, const TEventInfo& Event)
    : TSourceBindInfo(Source, Event.Name), FEvent(&Event)
{
}

std::vector<TActionTargetInfo*> TActionSourceInfo::GetTargets() const
{
    std::vector<TActionTargetInfo*> targets;
    for (const auto& t : FTargetInfos)
        targets.push_back(t.get());
    return targets;
}

// Compares addresses without following TargetInfo, so Dispatch can ask about a record that has
// been destroyed.
bool TActionSourceInfo::Contains(const TActionTargetInfo* TargetInfo) const
{
    return std::any_of(FTargetInfos.begin(), FTargetInfos.end(), [&](const auto& t) { return t.get() == TargetInfo; });
}

bool TActionSourceInfo::Has(const QObject* Target, const QString& MethodName) const
{
    return std::any_of(FTargetInfos.begin(), FTargetInfos.end(), [&](const auto& t) {
        return t->Target() == Target && t->TargetMethodName().compare(MethodName, Qt::CaseInsensitive) == 0;
    });
}

void TActionSourceInfo::Remove(const QObject* Obj)
{
    // Runs backwards so that an erase does not shift the entries still to be visited.
    for (qsizetype i = qsizetype(FTargetInfos.size()) - 1; i >= 0; --i)
        if (FTargetInfos[i]->Target() == Obj)
            FTargetInfos.erase(FTargetInfos.begin() + i);
}

void TActionSourceInfo::AddHandler(QObject* Target, const QString& MethodName)
{
    if (FindPublishedMethod(metaObject(), u"EventHandler"_s) < 0)
        throw EBindingException(LoadResString(u"Event handler not found for "_s) + ClassName(this));
    // An event that already points at this adapter passes, which is how a second target joins. An
    // event cleared by other code passes as well and is installed again below.
    if (EventAssigned(Event(), Source()) && !HoldsOwnHandler())
        throw EBindingException(LoadResString(u"Source event handler already assigned"_s));
    // From here on a throw leaves the event pointing at this adapter; Add undoes that for a record
    // it has just made.
    InstallOwnHandler();
    if (Has(Target, MethodName))
        throw Exception(LoadResString(u"Action binding already exists"_s));
    const int index = FindPublishedMethod(Target->metaObject(), MethodName);
    if (index < 0)
        throw EBindingException(LoadResString(u"Published method not found: %s.%s"_s, {ClassName(Target), MethodName}));
    FTargetInfos.push_back(std::make_unique<TActionTargetInfo>(Target, MethodName, index));
}

void TActionSourceInfo::RemoveHandler(const QObject* Target, const QString& MethodName)
{
    for (qsizetype i = qsizetype(FTargetInfos.size()) - 1; i >= 0; --i)
        if (FTargetInfos[i]->Target() == Target
            && FTargetInfos[i]->TargetMethodName().compare(MethodName, Qt::CaseInsensitive) == 0)
            FTargetInfos.erase(FTargetInfos.begin() + i);
}

void TActionSourceInfo::ReleaseSourceEvent()
{
    // Code that assigned the event since owns it now.
    if (HoldsOwnHandler())
        ClearEvent(Event(), Source());
}

// Walks a snapshot because a target may change FTargetInfos during its call. With targets A, B and
// C, if A unbinds B, then B is skipped and C still runs; a target added meanwhile waits for the
// next event. The targets share argv, so a change to a by-reference argument reaches the next one.
void TActionSourceInfo::Dispatch(void** argv)
{
    const QPointer<TActionSourceInfo> self(this);   // the last target may unbind the event
    for (TActionTargetInfo* target : GetTargets()) {
        // Must come before Contains, which would read a member of a destroyed record.
        if (!self)
            return;
        if (Contains(target))
            target->Call(argv);
    }
}

void TActionSourceInfoList::RemoveReference(const QObject* Obj, bool SourceAlive)
{
    for (TBucket& bucket : FBuckets)
        for (qsizetype i = qsizetype(bucket.size()) - 1; i >= 0; --i) {
            // The bucket may have shrunk by more than one entry since the last step, so the index
            // is tested again.
            if (i >= qsizetype(bucket.size()))
                continue;
            auto* record = static_cast<TActionSourceInfo*>(bucket[i].get());
            record->Remove(Obj);
            // Obj can be a target, the source or both. As the source it takes the whole record
            // along, even if other targets remain.
            const bool sourceGoes = record->Source() == Obj;
            if (!sourceGoes && !record->Empty())
                continue;
            // A source that is already destroyed has no event to clear. When only the last target
            // went, the source is another object and its event is released.
            if (!sourceGoes || SourceAlive)
                record->ReleaseSourceEvent();
            // The returned owner is discarded, which destroys the record; the event has to be
            // released before this.
            TakeAt(bucket, i);
        }
}

// --- the binding ------------------------------------------------------------------------

TActionBinding::TActionBinding(QObject* parent) : QObject(parent)
{
    AddSmartReferenceObserver(TNotifyEvent::Of<&TActionBinding::ObjectDestroyed>(this));
}

TActionBinding::~TActionBinding()
{
    // Names the same method and instance as the constructor did, so that the registration made
    // there is the one withdrawn.
    RemoveSmartReferenceObserver(TNotifyEvent::Of<&TActionBinding::ObjectDestroyed>(this));
}

TActionBinding& ActionBinding()
{
    // Created on first use, so unit registrations can call it during start-up, and never deleted,
    // so it does not depend on the order in which statics are destroyed.
    static auto* const binding = new TActionBinding();   // lives for the whole run
    return *binding;
}

void TActionBinding::RegisterEventHandler(const TEventHandler& Handler)
{
    // Throws before the handler is stored, so Dispatch never gets arguments from an adapter whose
    // EventHandler does not fit its registered type.
    CheckMethodSignature(*Handler.TypeInfo, Handler.ActionSourceInfoClass, u"EventHandler"_s);
    FEventHandlers.push_back(Handler);
}

const TEventHandler* TActionBinding::FindEventHandlerClass(const TEventType& TypeInfo) const
{
    // Equal parameters are not enough: Serves also compares the handler's C++ type, a method event
    // or a std::function. The result points into FEventHandlers and is valid only until the next
    // registration.
    for (const TEventHandler& h : FEventHandlers)
        if (h.TypeInfo->ParameterTypes == TypeInfo.ParameterTypes && h.Serves(TypeInfo))
            return &h;
    return nullptr;
}

void TActionBinding::Add(QObject* Source, const QString& SourceEventName, QObject* Target, const QString& TargetMethodName)
{
    if (SourceEventName.compare(u"OnDestroy"_s, Qt::CaseInsensitive) == 0)
        throw Exception(LoadResString(u"OnDestroy cannot be bound"_s));
    auto* record = static_cast<TActionSourceInfo*>(FActionSourceInfos.FindFirst(Source, SourceEventName));
    const TEventInfo* event = FindEvent(Source->metaObject(), SourceEventName);
    if (!event)
        throw EBindingException(LoadResString(u"Method not found "_s) + ClassName(Source) + u'.' + SourceEventName);
    // AddHandler looks the method up by name only, so the signature has to be checked before it.
    CheckMethodSignature(*event->Type, Target->metaObject(), TargetMethodName);
    std::unique_ptr<TActionSourceInfo> made;
    if (!record) {
        const TEventHandler* handler = FindEventHandlerClass(*event->Type);
        if (!handler)
            throw EBindingException(LoadResString(u"Event handler not found for "_s) + event->Type->Name);
        made = handler->Create(Source, *event);
        record = made.get();
    }
    // Both ends are registered, since the destruction of either must reach ObjectDestroyed.
    RegisterSmartReference(Source);
    RegisterSmartReference(Target);
    // A record made here is kept only once it serves a target: an empty one
    // would later clear an event that other code handles.
    try {
        record->AddHandler(Target, TargetMethodName);
    } catch (...) {
        // Does nothing if other code holds the event, which is the case when AddHandler refused to
        // take it over. The new record itself is destroyed as the exception leaves.
        if (made)
            made->ReleaseSourceEvent();
        throw;
    }
    if (made)
        FActionSourceInfos.Add(std::move(made));
}

bool TActionBinding::Has(const QObject* Source, const QString& SourceEventName, const QObject* Target,
                         const QString& TargetMethodName) const
{
    const auto* record = static_cast<const TActionSourceInfo*>(FActionSourceInfos.FindFirst(Source, SourceEventName));
    return record && record->Has(Target, TargetMethodName);
}

void TActionBinding::Remove(QObject* Source, const QString& SourceEventName, QObject* Target, const QString& TargetMethodName)
{
    auto* record = static_cast<TActionSourceInfo*>(FActionSourceInfos.FindFirst(Source, SourceEventName));
    if (!record)
        return;
    record->RemoveHandler(Target, TargetMethodName);
    if (record->Empty()) {
        // The event still points at the adapter, so it is cleared before the record is destroyed.
        record->ReleaseSourceEvent();
        FActionSourceInfos.Remove(record);
    }
}

void TActionBinding::RemoveBindingsForObject(QObject* Obj)
{
    // Obj is still alive here, so events it is the source of are cleared as well.
    FActionSourceInfos.RemoveReference(Obj, true);
}

void TActionBinding::ObjectDestroyed(QObject* Obj)
{
    FActionSourceInfos.RemoveReference(Obj, false);
}
