#pragma once
// TScriptEngine: the common base of the language engines. It keeps the
// script, the event handlers and the objects a running script created, and
// runs a script under the process-wide script lock: one script at a time in
// the whole process, a Run on another thread waiting for the running one.
// Engines are shared instances held by the registry; whoever attaches
// handlers detaches them before it goes.

#include "Zel.Scripting.Intf.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

class TScriptEngine : public QObject, public IScriptEngine
{
    Q_OBJECT

public:
    TScriptEngine();
    ~TScriptEngine() override;

    // The engine whose Run is in progress, nullptr outside a run. Native
    // functions called from a script reach their engine through it.
    static TScriptEngine* GetRunningInstance();

    bool CancelRequested() const { return FCancelRequested.load(); }
    QString Language() const { return GetLanguage(); }
    const QString& Script() const { return FScript; }
    const QString& MainFileName() const { return FMainFileName; }
    QString ImageResourceName() const { return GetImageResourceName(); }
    QString DefaultExt() const { return GetDefaultExt(); }
    QString FileFilter() const { return GetFileFilter(); }

    // IScriptEngine
    TCallbackEvent GetOnCallback() const override { return FOnCallback; }
    TPrintEvent GetOnPrint() const override { return FOnPrint; }
    TReadlnEvent GetOnReadln() const override { return FOnReadln; }
    TScriptObjectEvent GetOnObjectCreated() const override { return FOnObjectCreated; }
    TKeepResponsiveEvent GetOnKeepResponsive() const override { return FOnKeepResponsive; }
    QString GetScript() const override { return FScript; }
    QString GetLanguage() const override { return {}; }
    QString GetMainFileName() const override { return FMainFileName; }
    QString GetDefaultExt() const override { return {}; }
    // "<type name> (*<ext>)|*<ext>|All Files (*.*)|*.*"
    QString GetFileFilter() const override;
    TClass GetHighlighterClass() const override { return nullptr; }
    void SetOnCallback(const TCallbackEvent& Value) override { FOnCallback = Value; }
    void SetOnPrint(const TPrintEvent& Value) override { FOnPrint = Value; }
    void SetOnReadln(const TReadlnEvent& Value) override { FOnReadln = Value; }
    void SetOnObjectCreated(const TScriptObjectEvent& Value) override { FOnObjectCreated = Value; }
    void SetOnKeepResponsive(const TKeepResponsiveEvent& Value) override { FOnKeepResponsive = Value; }
    void SetScript(const QString& Value) override { FScript = Value; }
    // MainFileName becomes the bare file name, Script the file's text.
    void SetMainFileName(const QString& Value) override;
    // Empties Messages and the stop flag, takes the script lock, runs DoRun
    // and, whatever happens, frees what the script created and left, and
    // leaves the lock. An Exception of DoRun becomes Messages (False); any
    // other error passes on. A Run on the thread that already runs a script
    // is refused: False, "A script is already running.".
    bool Run(QString& Messages) final;
    // Only sets the stop flag, which the running engine polls; any thread.
    void Cancel() override;
    bool Compile(QString& Messages) override { return false; }
    bool Execute(QString& Messages) override { return false; }
    QString GetImageResourceName() const override { return {}; }
    TBufferCoord GetErrorRowCol(const QString& ErrorMessage) const override { return {}; }

    // To OnPrint, when assigned; the second form takes UTF-8 text.
    void Print(const QString& Value);
    void Print(const QByteArray& Utf8Value);
    // From OnReadln, when assigned; else Value stays.
    void Readln(QString& Value);
    // The run owns the object from now on and frees it at its end; OnObjectCreated is told.
    void AddCreatedObject(QObject* AObject);
    // Hands the object back without freeing it; true when the run owned it.
    bool RemoveCreatedObject(QObject* AObject);
    // The host request Data to OnCallback; without a handler the item keeps its values.
    void DoCallback(const std::shared_ptr<IInterface>& Data);
    // Calls OnKeepResponsive when at least 100 ms passed since the last call of the run.
    void KeepResponsive();

protected:
    virtual bool DoRun(QString& Messages) { return false; }
    virtual QString GetFileTypeName() const { return {}; }

private:
    void FreeCreatedObjects();

    TPrintEvent FOnPrint;
    TReadlnEvent FOnReadln;
    std::vector<std::unique_ptr<QObject>> FCreatedObjects;
    TCallbackEvent FOnCallback;
    TScriptObjectEvent FOnObjectCreated;
    TKeepResponsiveEvent FOnKeepResponsive;
    std::atomic<bool> FCancelRequested{false};
    QString FScript;
    std::chrono::steady_clock::time_point FLastKeepResponsive;

protected:
    QString FMainFileName;
};
