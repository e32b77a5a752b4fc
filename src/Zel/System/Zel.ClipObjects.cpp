/*
 * Keeps a list of object names, owned through its QObject parent, and registers the class by name
 * at unit initialisation.
 */
#include "Zel.ClipObjects.h"

#include "Zel.ObjectPersist.h"
#include "Zel.System.Initialization.h"

TClipObjects::TClipObjects(QObject* parent)
    : QObject(parent), FItems(new TStringList(this))
{
}

namespace {

void Register()
{
    RegisterStreamableClass<TClipObjects>();
}

const TUnitRegistration reg("Zel.ClipObjects", uoRegistrations, &Register, nullptr);

} // namespace
