/*
 * Gives the main thread one place to report errors, pump events and ask for termination. An error
 * is captured as an exception_ptr, and the text functions rethrow it locally to learn its class
 * and message. Pumping goes either to one window's message queue or to the thread's Qt dispatcher,
 * and repeats until a pass handles nothing. The hooks for errors and for bringing the application
 * to the front are process-wide and start out empty.
 */
#include "Zel.System.Application.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.Logging.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace {

TApplicationExceptionHook& ExceptionHook()
{
    // Kept on the heap for good, so code that runs during static destruction can still reach it.
    static auto* hook = new TApplicationExceptionHook();   // never destroyed
    return *hook;
}

std::function<void()>& FrontHook()
{
    static auto* hook = new std::function<void()>();
    return *hook;
}

std::atomic<bool> terminated{false};

// Counts the events the main thread delivers, so that one pass of the event
// loop can tell whether it handled anything (the dispatchers do not agree on
// whether posted events count in their answer).
class TEventCounter : public QObject
{
public:
    quint64 Count = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++Count;
        // False lets the event go on to its receiver; the filter only counts.
        return false;
    }
};

TEventCounter* MainThreadEventCounter()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    static TEventCounter* counter = nullptr;   // lives as long as the application
    static QCoreApplication* counted = nullptr;
    // The filter is installed on first use and belongs to the application object, so another
    // application object gets a counter of its own.
    if (counted != app) {
        counter = new TEventCounter();
        counter->setParent(app);
        app->installEventFilter(counter);
        counted = app;
    }
    return counter;
}

QString CurrentExceptionClassName()
{
    // Yields a type only while an exception is being handled, which is why the callers rethrow
    // theirs and ask from inside the catch block.
    const std::type_info* type = abi::__cxa_current_exception_type();
    QString name;
    if (type) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        name = QString::fromLatin1(status == 0 && demangled ? demangled : type->name());
        // __cxa_demangle returns a malloc'ed buffer, or null on failure, which free accepts.
        std::free(demangled);
    }
    return name.isEmpty() ? u"Exception"_s : name;
}

} // namespace

QString ExceptionClassName(std::exception_ptr error)
{
    if (!error)
        return u"Exception"_s;
    try {
        std::rethrow_exception(error);
    } catch (...) {
        return CurrentExceptionClassName();
    }
}

void SetApplicationExceptionHook(TApplicationExceptionHook hook)
{
    ExceptionHook() = std::move(hook);
}

QString ExceptionMessage(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return u"Unknown exception"_s;
}

QString ApplicationExceptionText(std::exception_ptr error, quintptr address)
{
    QString name = u"Exception"_s;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (...) {
            name = CurrentExceptionClassName();
        }
    }
    // toUpper covers only the address, not the class name: 0x1f becomes 000000000000001F.
    return u"Exception "_s + name + u" at "_s
        + u"%1"_s.arg(static_cast<qulonglong>(address), 16, 16, QLatin1Char('0')).toUpper() + u": "_s
        + ExceptionMessage(error);
}

__attribute__((noinline)) void HandleApplicationException()
{
    // The return address lies in the function whose catch block called this one. Inlining would
    // make it point further up the stack, hence the noinline.
    const auto address = reinterpret_cast<quintptr>(__builtin_return_address(0));
    const std::exception_ptr error = std::current_exception();
    if (!error)
        return;
    try {
        if (const TApplicationExceptionHook& hook = ExceptionHook()) {
            hook(error, address);
            return;
        }
        const QString text = ApplicationExceptionText(error, address);
        const QByteArray bytes = text.toUtf8();
        std::fprintf(stderr, "%s\n", bytes.constData());
        std::fflush(stderr);
        TLogging::Log(text);
    } catch (...) {
        // The hand-off is the last stop of an error; it never raises one of its own.
    }
}

bool ProcessMessageQueue(HWND window)
{
    if (window)
        return DispatchNextMessage(window);
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return false;
    TEventCounter* counter = MainThreadEventCounter();
    // Both counts are taken before the pass, so only what this pass delivers can change them.
    const quint64 before = counter ? counter->Count : 0;
    const quint64 dispatchedBefore = ThreadDispatchedMessageCount();
    bool handled = dispatcher->processEvents(QEventLoop::AllEvents);
    if (counter && counter->Count != before)
        handled = true;
    // Any of three signs counts as progress: the dispatcher's own answer, a delivered event or a
    // dispatched thread message. Trusting the first alone could end ProcessMessages while work is
    // still pending.
    return handled || ThreadDispatchedMessageCount() != dispatchedBefore;
}

void ProcessMessages(HWND window)
{
    while (ProcessMessageQueue(window)) {
    }
}

void TerminateApplication()
{
    // Set before the application object is looked up, so the request is remembered even when there
    // is none yet.
    terminated = true;
    if (QCoreApplication* app = QCoreApplication::instance())
        // Queued, so that it also ends a loop that starts later; quit() alone
        // is ignored while no loop runs.
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool ApplicationTerminated()
{
    return terminated;
}

void SetBringApplicationToFrontHook(std::function<void()> hook)
{
    FrontHook() = std::move(hook);
}

void BringApplicationToFront()
{
    if (const auto& hook = FrontHook())
        hook();
}
