#pragma once
// The convert-to-STRICT wizard as a service: the main window's command asks
// the registry for it, hands it the current database's schema model and the
// names of the tables to offer, shows it, and refreshes the model when a
// table was converted. Each request makes a new wizard. Main thread.

#include "Zel.System.Interfaces.h"

#include <QtCore/QStringList>

#include <memory>

class TDLSQLiteMetadata;

class IStrictWizard : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{0B3E5F2A-7C41-4C8E-9A2D-1F6B8E4A5C37}")
    virtual TDLSQLiteMetadata* GetMetadata() = 0;
    // Not owned.
    virtual void SetMetadata(TDLSQLiteMetadata* Value) = 0;
    virtual QStringList GetTables() = 0;
    virtual void SetTables(const QStringList& Value) = 0;
    // At least one table was converted in the last Execute.
    virtual bool GetConverted() = 0;
    // Shows the wizard modally; returns when it closes.
    virtual void Execute() = 0;
};

// Null in a program built without the wizard.
std::shared_ptr<IStrictWizard> FindStrictWizard();
// Whether a registered factory serves the wizard; makes no wizard.
bool StrictWizardRegistered();
