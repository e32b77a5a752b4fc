/*
 * Runs scripts on behalf of the language engines derived from it. Run takes the process-wide
 * mutex, publishes the engine as the running instance, calls its DoRun and undoes both on every
 * way out. While DoRun works, output, input, callbacks and new objects reach the host through the
 * attached handlers, and a Cancel sets a flag. Objects registered along the way belong to the
 * engine until they are removed or the run ends.
 */
#include "Zel.Scripting.h"

#include "Zel.System.FileTools.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QFileInfo>

#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The script lock and the running instance belong to the process, not to
// an engine: two engines never run at once either.
std::mutex& ScriptLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}
// The default id matches no running thread. Run compares it before touching the mutex, because
// locking a std::mutex twice on one thread is undefined.
std::atomic<std::thread::id> gLockOwner{};
std::atomic<TScriptEngine*> gRunningInstance{nullptr};

constexpr auto kKeepResponsiveInterval = std::chrono::milliseconds(100);

} // namespace

TScriptEngine::TScriptEngine() = default;

TScriptEngine::~TScriptEngine()
{
    FreeCreatedObjects();
}

TScriptEngine* TScriptEngine::GetRunningInstance()
{
    return gRunningInstance.load();
}

QString TScriptEngine::GetFileFilter() const
{
    const QString ext = GetDefaultExt();
    // The extension must bring its own dot: ".pas" gives "*.pas", while "pas" would give "*pas".
    return GetFileTypeName() + u" (*"_s + ext + u")|*"_s + ext + u"|"_s + LoadResString(u"All Files"_s)
        + u" (*.*)|*.*"_s;
}

void TScriptEngine::SetMainFileName(const QString& Value)
{
    // Read first: a file that cannot be read leaves the engine as it was.
    QString text = ReadTextFileDetectEncoding(Value);
    FMainFileName = QFileInfo(Value).fileName();
    FScript = std::move(text);
}

bool TScriptEngine::Run(QString& Messages)
{
    // The flag of a running script is left alone: the refused second run
    // must not undo its Stop.
    if (gLockOwner.load() == std::this_thread::get_id()) {
        Messages = LoadResString(u"A script is already running."_s);
        return false;
    }
    Messages.clear();
    FCancelRequested = false;
    std::unique_lock lock(ScriptLock());
    gLockOwner = std::this_thread::get_id();
    gRunningInstance = this;
    FLastKeepResponsive = std::chrono::steady_clock::now();
    // Declared after the lock, so it is destroyed first: the cleanup still runs under the mutex.
    // The running instance is cleared after the objects are freed, so their destructors can still
    // reach the engine.
    struct TLeave
    {
        TScriptEngine* Engine;
        ~TLeave()
        {
            Engine->FreeCreatedObjects();
            gRunningInstance = nullptr;
            gLockOwner = std::thread::id();
        }
    } leave{this};
    try {
        return DoRun(Messages);
    } catch (const Exception& e) {
        Messages = e.Message();
        return false;
    }
}

void TScriptEngine::Cancel()
{
    FCancelRequested = true;
}

void TScriptEngine::Print(const QString& Value)
{
    if (FOnPrint)
        FOnPrint(this, Value);
}

void TScriptEngine::Print(const QByteArray& Utf8Value)
{
    if (FOnPrint)
        FOnPrint(this, QString::fromUtf8(Utf8Value));
}

void TScriptEngine::Readln(QString& Value)
{
    if (FOnReadln)
        FOnReadln(this, Value);
}

void TScriptEngine::AddCreatedObject(QObject* AObject)
{
    if (!AObject)
        return;
    FCreatedObjects.emplace_back(AObject);
    if (FOnObjectCreated)
        FOnObjectCreated(this, AObject);
}

bool TScriptEngine::RemoveCreatedObject(QObject* AObject)
{
    // The pointer is released before the erase, which would otherwise delete the object.
    for (auto it = FCreatedObjects.begin(); it != FCreatedObjects.end(); ++it)
        if (it->get() == AObject) {
            (void)it->release();
            FCreatedObjects.erase(it);
            return true;
        }
    return false;
}

void TScriptEngine::DoCallback(const std::shared_ptr<IInterface>& Data)
{
    // The copy keeps the item alive even if the handler resets the variable Data refers to.
    const std::shared_ptr<IInterface> hold = Data;
    if (FOnCallback)
        FOnCallback(this, hold);
}

void TScriptEngine::KeepResponsive()
{
    if (!FOnKeepResponsive)
        return;
    // Run sets the first time stamp. Calls 30, 90 and 120 ms into a run reach the handler once, at
    // 120, and then not before 220.
    const auto now = std::chrono::steady_clock::now();
    if (now - FLastKeepResponsive < kKeepResponsiveInterval)
        return;
    FLastKeepResponsive = now;
    FOnKeepResponsive(this);
}

void TScriptEngine::FreeCreatedObjects()
{
    // Last made first: a query goes before the connection it was pointed at.
    while (!FCreatedObjects.empty()) {
        // Taken off the list before it is deleted, so a destructor that adds or removes objects
        // finds the list consistent.
        std::unique_ptr<QObject> last = std::move(FCreatedObjects.back());
        FCreatedObjects.pop_back();
        last.reset();
    }
}
