/*
 * Declares the abstract settings interface and the function that fetches its implementation.
 * Callers read and write through paired getters and setters, and each call reaches the
 * implementing object, since the interface holds no state of its own.
 */
#pragma once
// State of the main window and the schema tree.

#include "Zel.System.Interfaces.h"

#include <QtCore/QString>

#include <memory>

class TStringList;

class IKorvaneUISettings : public virtual IInterface
{
public:
    // The ID tells this interface from others, so no other interface may carry the same one.
    ZEL_INTERFACE_ID("{71552478-CD31-4497-BDF7-A3CABB18F61B}")
    virtual TStringList* GetExpandedNodes() const = 0;
    // The list arrives as a pointer to const: an implementation reads the caller's list and does
    // not change it through this pointer.
    virtual void SetExpandedNodes(const TStringList* Value) = 0;
    virtual QString GetLookAndFeel() const = 0;
    virtual void SetLookAndFeel(const QString& Value) = 0;
    virtual QString GetThemeMode() const = 0;
    virtual void SetThemeMode(const QString& Value) = 0;
    virtual QString GetLightTheme() const = 0;
    virtual void SetLightTheme(const QString& Value) = 0;
    virtual QString GetDarkTheme() const = 0;
    virtual void SetDarkTheme(const QString& Value) = 0;
    virtual bool GetShowObjectDetails() const = 0;
    virtual void SetShowObjectDetails(bool Value) = 0;
    virtual bool GetShowRecordCounts() const = 0;
    virtual void SetShowRecordCounts(bool Value) = 0;
    virtual bool GetGroupObjectsByType() const = 0;
    virtual void SetGroupObjectsByType(bool Value) = 0;
    virtual bool GetShowSystemTables() const = 0;
    virtual void SetShowSystemTables(bool Value) = 0;
    virtual bool GetShowShadowTables() const = 0;
    virtual void SetShowShadowTables(bool Value) = 0;
    virtual bool GetShowConstraintNames() const = 0;
    virtual void SetShowConstraintNames(bool Value) = 0;
    virtual TStringList* GetDataTransferWizardState() const = 0;
    virtual void SetDataTransferWizardState(const TStringList* Value) = 0;
    virtual TStringList* GetHiddenToolbars() const = 0;
    virtual void SetHiddenToolbars(const TStringList* Value) = 0;
};

// The caller shares ownership of the settings object for as long as it keeps the returned pointer.
std::shared_ptr<IKorvaneUISettings> KorvaneUISettings();
