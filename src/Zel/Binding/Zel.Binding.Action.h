#pragma once
// The action binding: a named event of one object (a button's "OnClick", a
// connection's "AfterExecute") calls a named published method of another,
// usually a view model. The event is taken over by an adapter, one record
// per (source, event), that fans each call out to its targets in the order
// they were bound; a target may unbind itself or another during the
// delivery, and a removed target is never called. Adapters are registered
// per parameter list of the event types they serve (Zel.Binding.ActionHandlers).
// Targets are Q_INVOKABLE methods called through the meta-object, so
// by-reference arguments pass from one target to the next and a target's
// exception reaches the code that fired the event.
// Main thread; the process-wide instance is ActionBinding().

#include "Zel.Binding.Base.h"
#include "Zel.Binding.Events.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>
#include <typeindex>
#include <vector>

class TActionTargetInfo : public TSourceBindInfo
{
public:
    TActionTargetInfo(QObject* Target, const QString& TargetMethodName, int MethodIndex);

    QObject* Target() const { return Source(); }
    const QString& TargetMethodName() const { return SourcePropertyName(); }
    int MethodIndex() const { return FMethodIndex; }
    // argv as the meta-object takes it: [0] the result (none), then one
    // pointer per argument.
    void Call(void** argv) const;

private:
    int FMethodIndex;
};

class TActionSourceInfo : public QObject, public TSourceBindInfo
{
    Q_OBJECT

public:
    TActionSourceInfo(QObject* Source, const TEventInfo& Event);

    const QString& SourceEventName() const { return SourcePropertyName(); }
    const TEventInfo& Event() const { return *FEvent; }

    bool Empty() const { return FTargetInfos.empty(); }
    std::vector<TActionTargetInfo*> GetTargets() const;
    bool Contains(const TActionTargetInfo* TargetInfo) const;
    bool Has(const QObject* Target, const QString& MethodName) const;
    // Drops every target record of Obj.
    void Remove(const QObject* Obj);
    // Takes the source's event over and appends the target: "Source event
    // handler already assigned" when other code handles the event, "Action
    // binding already exists" for the same target and method.
    void AddHandler(QObject* Target, const QString& MethodName);
    void RemoveHandler(const QObject* Target, const QString& MethodName);
    // Clears the source's event when it still points at this adapter.
    void ReleaseSourceEvent();

    virtual bool HoldsOwnHandler() const = 0;

protected:
    virtual void InstallOwnHandler() = 0;
    // Calls every target of a snapshot that is still bound.
    void Dispatch(void** argv);

private:
    const TEventInfo* FEvent;
    std::vector<std::unique_ptr<TActionTargetInfo>> FTargetInfos;
};

// The base of an adapter class Self serving handlers taking Args; Self adds
// `Q_INVOKABLE void EventHandler(Args...)` that calls Deliver.
template<class Self, class... Args>
class TActionSourceInfoOf : public TActionSourceInfo
{
public:
    using TActionSourceInfo::TActionSourceInfo;
    using TMethodHandler = TEvent<Args...>;
    using TClosureHandler = std::function<void(Args...)>;

    static bool Serves(const TEventType& Type)
    {
        return Type.Handler == std::type_index(typeid(TMethodHandler))
            || Type.Handler == std::type_index(typeid(TClosureHandler));
    }

    bool HoldsOwnHandler() const override
    {
        Self* self = const_cast<Self*>(static_cast<const Self*>(this));
        if (Event().Type->Form == efMethod)
            return EventHandlerOf<TMethodHandler>(Event(), Source()) == TMethodHandler::template Of<&Self::EventHandler>(self);
        const TCall* call = EventHandlerOf<TClosureHandler>(Event(), Source()).template target<TCall>();
        return call && call->Adapter == self;
    }

protected:
    void InstallOwnHandler() override
    {
        Self* self = static_cast<Self*>(this);
        if (Event().Type->Form == efMethod)
            SetEventHandler(Event(), Source(), TMethodHandler::template Of<&Self::EventHandler>(self));
        else
            SetEventHandler(Event(), Source(), TClosureHandler(TCall {self}));
    }

    void Deliver(Args... args)
    {
        void* argv[] = {nullptr, const_cast<void*>(static_cast<const void*>(std::addressof(args)))...};
        Dispatch(argv);
    }

private:
    struct TCall
    {
        Self* Adapter;
        void operator()(Args... args) const { Adapter->EventHandler(args...); }
    };
};

class TActionSourceInfoList : public TBindInfoList
{
public:
    // Drops Obj's target records; a record whose source is Obj or that has no
    // target left goes. SourceAlive: false when Obj is already destroyed (its
    // event slot is then left alone).
    void RemoveReference(const QObject* Obj) override { RemoveReference(Obj, true); }
    void RemoveReference(const QObject* Obj, bool SourceAlive);
};

struct TEventHandler
{
    const TEventType* TypeInfo;
    TClass ActionSourceInfoClass;
    bool (*Serves)(const TEventType& Type);
    std::unique_ptr<TActionSourceInfo> (*Create)(QObject* Source, const TEventInfo& Event);
};

class TActionBinding : public QObject
{
    Q_OBJECT

public:
    explicit TActionBinding(QObject* parent = nullptr);
    ~TActionBinding() override;

    void Add(QObject* Source, const QString& SourceEventName, QObject* Target, const QString& TargetMethodName);
    bool Has(const QObject* Source, const QString& SourceEventName, const QObject* Target,
             const QString& TargetMethodName) const;
    // The event's last target gone, the event is cleared.
    void Remove(QObject* Source, const QString& SourceEventName, QObject* Target, const QString& TargetMethodName);
    void RemoveBindingsForObject(QObject* Obj);

    // Checks the adapter's EventHandler against the type, then appends it.
    void RegisterEventHandler(const TEventHandler& Handler);
    // The adapter class for an event type: the first registered one whose
    // parameter types are the event's; nullptr when none.
    const TEventHandler* FindEventHandlerClass(const TEventType& TypeInfo) const;

    const TActionSourceInfoList& ActionSourceInfos() const { return FActionSourceInfos; }

private:
    void ObjectDestroyed(QObject* Obj);

    TActionSourceInfoList FActionSourceInfos;
    std::vector<TEventHandler> FEventHandlers;
};

TActionBinding& ActionBinding();

// Registers adapter A for the event type H with the process-wide binding.
template<class A, class H>
void RegisterEventHandler()
{
    ActionBinding().RegisterEventHandler(
        {&EventTypeOf<H>(), &A::staticMetaObject, &A::Serves,
         [](QObject* source, const TEventInfo& event) -> std::unique_ptr<TActionSourceInfo> {
             return std::make_unique<A>(source, event);
         }});
}

// The published (Q_INVOKABLE) method of that name, letter case ignored, that
// fits the event type; its absolute index. Raises EBindingException "Method
// M not found in C", "Method types do not match for M and T", "Number of
// parameters do not match for M and T", "Type of parameters do not match
// for M and T".
int CheckMethodSignature(const TEventType& EventType, TClass TargetClass, const QString& MethodName);
// The first published method of that name (letter case ignored), or -1.
int FindPublishedMethod(TClass Cls, const QString& MethodName);
