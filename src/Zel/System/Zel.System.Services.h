#pragma once
// The services registry: units that offer a service register a factory class
// at initialisation; callers ask for an interface GUID and never name the
// implementing unit. A request is answered by the first registered factory
// whose class implements the interface (the class registry answers, no
// service is made for the test); that factory's answer is final, even nil.
// Written during unit initialisation (main thread), read afterwards without a
// lock. Whether a service may be used from another thread is the service's
// own matter.
//
// Services are reference-counted: a per-call factory hands out
// std::make_shared<TFoo>(); a factory of one shared object that it does not
// own hands it out through NonOwningService(obj), which never frees it.

#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Interfaces.h"

#include <memory>

using IInterfacePtr = std::shared_ptr<IInterface>;

// A reference to an object that someone else owns (the settings object, a
// list that lives as long as the program): copies share no count with it.
template<class T>
IInterfacePtr NonOwningService(T* obj)
{
    return IInterfacePtr(std::shared_ptr<void>(), static_cast<IInterface*>(obj));
}

// The abstract factory. A factory is a class, never an object: it hides the
// two class operations with its own static functions:
//   class TFooServiceFactory : public TServiceFactory {
//   public:
//       static IInterfacePtr CreateService() { return std::make_shared<TFoo>(); }
//       static TClass ClassType() { return &TFoo::staticMetaObject; }
//   };
//   ZEL_REGISTER_SERVICE_FACTORY(TFooServiceFactory)   // in the factory's .cpp
// Calling the base's operations raises EAbstractError.
class TServiceFactory
{
public:
    static IInterfacePtr CreateService();
    static TClass ClassType();
};

struct TServiceFactoryClass
{
    const char* Name;
    IInterfacePtr (*CreateService)();
    TClass (*ClassType)();
};
using TServiceFactoryRef = const TServiceFactoryClass*;

template<class F>
TServiceFactoryRef ServiceFactoryClass(const char* name)
{
    static const TServiceFactoryClass cls {name, &F::CreateService, &F::ClassType};
    return &cls;
}

// Appends the factory class to the registry (no check for duplicates).
void RegisterServiceFactory(TServiceFactoryRef FactoryClass);
template<class F>
void RegisterServiceFactory(const char* name = "")
{
    RegisterServiceFactory(ServiceFactoryClass<F>(name));
}

#define ZEL_REGISTER_SERVICE_FACTORY(Factory)                                                    \
    namespace {                                                                                  \
    const TUnitRegistration ZelServiceFactoryRegistration_##Factory(#Factory, uoRegistrations, [] { \
        RegisterServiceFactory<Factory>(#Factory);                                               \
    });                                                                                          \
    }

// The lookup without error: nil when no factory serves the GUID, or when the
// one that does hands out nothing.
IInterfacePtr FindService(const TGUID& IID);
// The lookup that must succeed: raises "Service factory not found for "
// followed by the GUID ({6DF9189A-F474-4132-B69C-AABDA03A3DBF}) when it gets nil.
IInterfacePtr GetService(const TGUID& IID);

// Typed forms, the body of every accessor:
//   std::shared_ptr<IUISettings> UISettings() { return GetService<IUISettings>(); }
// A service that does not implement the interface it was found for raises EInvalidCast.
template<class I>
std::shared_ptr<I> FindService()
{
    IInterfacePtr s = FindService(I::IID);
    if (!s)
        return nullptr;
    auto typed = std::dynamic_pointer_cast<I>(s);
    if (!typed)
        throw EInvalidCast();
    return typed;
}

template<class I>
std::shared_ptr<I> GetService()
{
    auto typed = std::dynamic_pointer_cast<I>(GetService(I::IID));
    if (!typed)
        throw EInvalidCast();
    return typed;
}

// The registered factories in order (for tests and diagnostics).
QList<TServiceFactoryRef> RegisteredServiceFactories();
