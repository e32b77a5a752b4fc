#pragma once
// The STRICT conversion wizard as a service: the main window's Convert to
// STRICT command hands it the schema model and the tables to convert and
// shows it. A program built without the wizard has none, and the command
// stays disabled. Main thread.

#include "Zel.System.Interfaces.h"

#include <QtCore/QStringList>

#include <memory>

class TDLSQLiteMetadata;

class IStrictWizard : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{5C7E2B61-0F3A-4D8E-9B42-7A1D6E3C8F05}")
    virtual void SetMetadata(TDLSQLiteMetadata* Value) = 0;
    // The tables offered for conversion, in order.
    virtual void SetTableNames(const QStringList& Value) = 0;
    // Shows the wizard modally; true when it converted tables.
    virtual bool Execute() = 0;
};

// Null in a program built without the wizard.
std::shared_ptr<IStrictWizard> FindStrictWizard();
// Whether a registered factory serves the wizard; makes no wizard.
bool StrictWizardRegistered();
