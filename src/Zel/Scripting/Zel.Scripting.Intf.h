#pragma once
// The contract of a script language engine and the process-wide registry of
// engines. Engines are single shared instances, registered once when the
// program starts (in the order the Scripting tab lists the languages) and
// never removed. A script runs synchronously on the thread that calls Run.

#include "Zel.System.Classes.h"
#include "Zel.System.Interfaces.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

class QObject;

// A position in an editor's text, both parts counted from 1.
struct TBufferCoord
{
    int Char = 1;
    int Line = 1;
    friend bool operator==(const TBufferCoord&, const TBufferCoord&) = default;
};

// Sender is always the engine.
using TPrintEvent = std::function<void(QObject* Sender, const QString& Value)>;
using TReadlnEvent = std::function<void(QObject* Sender, QString& Value)>;
// Data is a host request item (Zel.Scripting.Callbacks); the handler answers
// by setting its properties.
using TCallbackEvent = std::function<void(QObject* Sender, const std::shared_ptr<IInterface>& Data)>;
using TScriptObjectEvent = std::function<void(QObject* Sender, QObject* AObject)>;
// Called now and then while a script runs, so that a host on the UI thread
// can process its window messages (and its Stop button be clicked).
using TKeepResponsiveEvent = std::function<void(QObject* Sender)>;

class IScriptEngine : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{C7EBA2C8-7E92-46A2-A0C9-64EDECFA4593}")

    virtual TCallbackEvent GetOnCallback() const = 0;
    virtual TPrintEvent GetOnPrint() const = 0;
    virtual TReadlnEvent GetOnReadln() const = 0;
    virtual TScriptObjectEvent GetOnObjectCreated() const = 0;
    virtual QString GetScript() const = 0;
    virtual QString GetLanguage() const = 0;
    virtual QString GetMainFileName() const = 0;
    virtual QString GetDefaultExt() const = 0;
    virtual QString GetFileFilter() const = 0;
    // The editor highlighter class of the language; nullptr for none.
    virtual TClass GetHighlighterClass() const = 0;
    virtual void SetOnCallback(const TCallbackEvent& Value) = 0;
    virtual void SetOnPrint(const TPrintEvent& Value) = 0;
    virtual void SetOnReadln(const TReadlnEvent& Value) = 0;
    virtual void SetOnObjectCreated(const TScriptObjectEvent& Value) = 0;
    virtual void SetScript(const QString& Value) = 0;
    // Reads the script from the file (its encoding detected); reading errors raise.
    virtual void SetMainFileName(const QString& Value) = 0;
    // False with the run's messages when the script failed or was stopped.
    virtual bool Run(QString& Messages) = 0;
    virtual void Cancel() = 0;
    virtual bool Compile(QString& Messages) = 0;
    virtual bool Execute(QString& Messages) = 0;
    virtual QString GetImageResourceName() const = 0;
    // Where a message of a failed run points in the script.
    virtual TBufferCoord GetErrorRowCol(const QString& ErrorMessage) const = 0;
    virtual TKeepResponsiveEvent GetOnKeepResponsive() const = 0;
    virtual void SetOnKeepResponsive(const TKeepResponsiveEvent& Value) = 0;
};

using IScriptEnginePtr = std::shared_ptr<IScriptEngine>;

// The registered engines, in order of registration.
const std::vector<IScriptEnginePtr>& ScriptEngines();
void RegisterScriptEngine(const IScriptEnginePtr& Engine);
