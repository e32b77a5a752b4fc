/*
 * Keeps the factory classes in one process-wide list and answers a lookup by walking it in order
 * of registration; GetService builds on FindService and turns its null into an exception.
 */
#include "Zel.System.Services.h"

#include "Zel.System.ResourceStrings.h"

#include <QtCore/QList>

using namespace Qt::StringLiterals;

namespace {

QList<TServiceFactoryRef>& Factories()
{
    // Built on first use, so the list is constructed whichever unit registers first.
    static auto* factories = new QList<TServiceFactoryRef>();   // lives for the whole run
    return *factories;
}

} // namespace

IInterfacePtr TServiceFactory::CreateService()
{
    throw EAbstractError();
}

TClass TServiceFactory::ClassType()
{
    throw EAbstractError();
}

void RegisterServiceFactory(TServiceFactoryRef FactoryClass)
{
    if (FactoryClass)
        Factories().append(FactoryClass);
}

IInterfacePtr FindService(const TGUID& IID)
{
    // as_const keeps the loop from detaching the list while a copy from RegisteredServiceFactories
    // still shares its data.
    for (TServiceFactoryRef f : std::as_const(Factories()))
        if (ClassSupports(f->ClassType(), IID))
            return f->CreateService();
    return nullptr;
}

IInterfacePtr GetService(const TGUID& IID)
{
    IInterfacePtr s = FindService(IID);
    if (!s)
        throw Exception(LoadResString(u"Service factory not found for "_s) + GUIDToString(IID));
    return s;
}

QList<TServiceFactoryRef> RegisteredServiceFactories()
{
    return Factories();
}
