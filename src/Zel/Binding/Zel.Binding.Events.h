#pragma once
// Named events. Handlers are not published properties (the serializer, the
// cloning and the comparing never meet them), so a class makes an event
// bindable by listing it in its event table: the name, the event type and
// how to read and write the member. Both handler forms are served: `TEvent`
// members (a routine and its object, compared with ==) and `std::function`
// members (closures, recognised by their target). An event type carries the
// parameter types of its handlers as moc spells them, so that handlers and
// published methods can be matched.
// Tables are written at unit initialisation (uoRegistrations) and only read
// afterwards; main thread.
//
//   ZEL_EVENT_TYPE(TSQLEvent)                      // in the header declaring the type
//   ZEL_REGISTER_EVENTS(TFoo, ZEL_EVENT(TFoo, OnChange),
//                       ZEL_EVENT_PROPERTY(TFoo, OnExecute, OnExecute, SetOnExecute))

#include "Zel.System.Classes.h"

#include <QtCore/QByteArrayList>
#include <QtCore/QMetaType>
#include <QtCore/QString>

#include <functional>
#include <type_traits>
#include <typeindex>
#include <vector>

enum TEventForm {
    efMethod,    // TEvent<...>
    efClosure,   // std::function<void(...)>
};

struct TEventType
{
    QString Name;                   // "TNotifyEvent"
    TEventForm Form;
    std::type_index Handler;        // the C++ type of the member
    QByteArrayList ParameterTypes;  // normalised: "QObject*", "QString", "bool&"
    bool (*Assigned)(const void* handler);

    friend bool operator==(const TEventType& a, const TEventType& b) { return a.Handler == b.Handler; }
};

namespace ZelBindingEvents {

// A parameter's type as moc writes it for a Q_INVOKABLE method: a constant
// reference is its type, a non-constant reference its type and "&".
template<class T>
QByteArray ParameterTypeName()
{
    using Bare = std::remove_cvref_t<T>;
    QByteArray name = QMetaType::fromType<Bare>().name();
    if constexpr (std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>>)
        name += '&';
    return QMetaObject::normalizedType(name.constData());
}

template<class H>
struct THandlerTraits;

template<class... A>
struct THandlerTraits<TEvent<A...>>
{
    static constexpr TEventForm Form = efMethod;
    static QByteArrayList Parameters() { return {ParameterTypeName<A>()...}; }
};

template<class... A>
struct THandlerTraits<std::function<void(A...)>>
{
    static constexpr TEventForm Form = efClosure;
    static QByteArrayList Parameters() { return {ParameterTypeName<A>()...}; }
};

} // namespace ZelBindingEvents

// The name of an event type; specialised by ZEL_EVENT_TYPE.
template<class H>
struct TEventTypeName;

#define ZEL_EVENT_TYPE(H)                                                                        \
    template<>                                                                                   \
    struct TEventTypeName<H>                                                                     \
    {                                                                                            \
        static QString Name() { return QStringLiteral(#H); }                                     \
    };

template<class H>
const TEventType& EventTypeOf()
{
    using Traits = ZelBindingEvents::THandlerTraits<H>;
    static const TEventType type {TEventTypeName<H>::Name(), Traits::Form, std::type_index(typeid(H)),
                                  Traits::Parameters(),
                                  [](const void* h) { return bool(*static_cast<const H*>(h)); }};
    return type;
}

ZEL_EVENT_TYPE(TNotifyEvent)

// One entry of a class's event table. Get answers the member (of the type's
// handler type); Set writes a handler of that type, or clears the member
// when given nullptr.
struct TEventInfo
{
    QString Name;
    const TEventType* Type = nullptr;
    const void* (*Get)(const QObject* obj) = nullptr;
    void (*Set)(QObject* obj, const void* handler) = nullptr;
};

// An event that is a public member.
template<class C, auto Member>
TEventInfo EventMember(const QString& name)
{
    using H = std::remove_cvref_t<decltype(std::declval<C&>().*Member)>;
    return {name, &EventTypeOf<H>(),
            [](const QObject* o) -> const void* { return &(static_cast<const C*>(o)->*Member); },
            [](QObject* o, const void* h) { static_cast<C*>(o)->*Member = h ? *static_cast<const H*>(h) : H(); }};
}

// An event behind a getter and a setter (a setter that notifies).
template<class C, auto Getter, auto Setter>
TEventInfo EventProperty(const QString& name)
{
    using H = std::remove_cvref_t<decltype((std::declval<const C&>().*Getter)())>;
    return {name, &EventTypeOf<H>(),
            [](const QObject* o) -> const void* { return &(static_cast<const C*>(o)->*Getter)(); },
            [](QObject* o, const void* h) { (static_cast<C*>(o)->*Setter)(h ? *static_cast<const H*>(h) : H()); }};
}

#define ZEL_EVENT(Cls, Member) EventMember<Cls, &Cls::Member>(QStringLiteral(#Member))
#define ZEL_EVENT_PROPERTY(Cls, Name, Getter, Setter)                                            \
    EventProperty<Cls, &Cls::Getter, &Cls::Setter>(QStringLiteral(#Name))

// Raises EAssertionFailed when the class already has a table.
void RegisterEventTable(TClass cls, std::vector<TEventInfo> events);

#define ZEL_REGISTER_EVENTS(Cls, ...)                                                            \
    namespace {                                                                                  \
    const TUnitRegistration ZelEventRegistration_##Cls("events " #Cls, uoRegistrations, [] {     \
        RegisterEventTable(&Cls::staticMetaObject, {__VA_ARGS__});                               \
    });                                                                                          \
    }

// The event of that name in the class's table or its ancestors': first the
// exact name, then one that differs only in letter case; nullptr when none.
const TEventInfo* FindEvent(TClass cls, const QString& name);
// The class's own table (not its ancestors').
const std::vector<TEventInfo>* EventTable(TClass cls);

bool EventAssigned(const TEventInfo& event, const QObject* obj);
void ClearEvent(const TEventInfo& event, QObject* obj);

void CheckEventHandlerType(const TEventInfo& event, const std::type_info& type);

// The typed member; raises EAssertionFailed when H is not the event's type.
template<class H>
const H& EventHandlerOf(const TEventInfo& event, const QObject* obj)
{
    CheckEventHandlerType(event, typeid(H));
    return *static_cast<const H*>(event.Get(obj));
}

template<class H>
void SetEventHandler(const TEventInfo& event, QObject* obj, const H& handler)
{
    CheckEventHandlerType(event, typeid(H));
    event.Set(obj, &handler);
}
