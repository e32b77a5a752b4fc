/*
 * Declares the service through which the single-instance switch, the SQL files and the script's
 * file and language are read and set, and the function that fetches it.
 */
#pragma once
// The options the start of the program reads.

#include "Zel.System.Interfaces.h"

#include <QtCore/QString>

#include <memory>

// A forward declaration is enough, as the interface only passes pointers to it.
class TStringList;

class IKorvaneStartupSettings : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{17D3A984-AAD1-4060-BF5E-6CFC7C501BBD}")
    virtual bool GetSingleInstance() const = 0;
    virtual void SetSingleInstance(bool Value) = 0;
    virtual void SetSQLFiles(const TStringList* Value) = 0;
    virtual TStringList* GetSQLFiles() const = 0;
    virtual QString GetScriptLanguage() const = 0;
    virtual void SetScriptLanguage(const QString& Value) = 0;
    virtual QString GetScriptFile() const = 0;
    virtual void SetScriptFile(const QString& Value) = 0;
};

std::shared_ptr<IKorvaneStartupSettings> KorvaneStartupSettings();
