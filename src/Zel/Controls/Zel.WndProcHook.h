#pragma once
// Hook chains on the events of a widget or a bare window (QWindow): code
// that wants to see an object's events before or after the object's own
// handling, and to stop watching at any time, also while one of its events
// is being handled. A message is the Qt event with its type and a result.
// TZelApplication::notify runs the chains of watched objects: the before
// chain; unless a hook stopped it, Qt's own delivery (every event filter,
// then event()); then the after chain. Hooks may be added or removed from
// inside a hook at any nesting depth: every nesting level keeps its own
// cursors, which Add and Delete move. A watched widget's end arrives through
// QObject::destroyed (after its destructor), a bare window's through its
// SurfaceAboutToBeDestroyed event; the chain is then detached and freed a
// loop turn later by the releaser, since the dispatch that noticed the end
// may still run on it. Main thread; no locks.

#include "Zel.System.Classes.h"

#include <QtCore/QEvent>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <array>
#include <functional>
#include <vector>

class QWidget;
class QWindow;

struct THookMessage
{
    QEvent* Event = nullptr;
    QEvent::Type Msg = QEvent::None;
    bool Result = false;   // what Qt's delivery answered, or what a hook left
};

// A hook sets Handled when the message is fully handled: the rest of its
// chain, and for a before hook also the object's own handling and every
// after hook, are then skipped. Two hooks are the same when both the code
// and the object are.
using TControlHook = TEvent<THookMessage&, bool&>;

enum THookOrder { hoBeforeMsg = 0, hoAfterMsg = 1 };

class TWndProcHook;

class THookInfos : public QObject
{
public:
    explicit THookInfos(QWidget* AControl);
    explicit THookInfos(QWindow* AHandle);
    ~THookInfos() override;

    QWidget* Control() const { return FControl; }
    QWindow* Handle() const { return FHandle; }
    TWndProcHook* Controller() const { return FController; }
    bool Hooked() const { return FHooked; }
    bool Destroyed() const { return FControlDestroyed; }
    int NestingLevel() const { return int(FStack.size()); }
    int HookCount(THookOrder Order) const;

    void Add(THookOrder Order, const TControlHook& Hook);
    void Delete(THookOrder Order, const TControlHook& Hook);
    // Once only: forgets the object, leaves the registry, goes to the releaser.
    void ControlDestroyed();

    // The chains around Qt's delivery (CallOld); answers the event's result.
    bool Dispatch(QEvent* Event, const std::function<bool()>& CallOld);

private:
    friend class TWndProcHook;
    struct TNode
    {
        TControlHook Hook;
        TNode* Next = nullptr;
    };

    QObject* Watched() const;
    void Install();
    void Uninstall();
    bool RunChain(int Level, THookOrder Order, THookMessage& M);

    std::array<TNode*, 2> FFirst {nullptr, nullptr};
    std::array<TNode*, 2> FLast {nullptr, nullptr};
    // One pair of cursors per nesting level: the next before and after node.
    std::vector<std::array<TNode*, 2>> FStack;
    QWindow* FHandle = nullptr;
    QWidget* FControl = nullptr;
    bool FControlDestroyed = false;
    bool FHooked = false;
    TWndProcHook* FController = nullptr;
};

class TWndProcHook : public QObject
{
    Q_OBJECT

public:
    explicit TWndProcHook(QObject* parent = nullptr);
    ~TWndProcHook() override;

    // False (nothing registered) for no control, a control being destroyed
    // or a hook without code.
    bool RegisterWndProc(QWidget* AControl, const TControlHook& Hook, THookOrder Order);
    bool RegisterWndProc(QWindow* AHandle, const TControlHook& Hook, THookOrder Order);
    // Whether a chain was found, also when the hook was not in it.
    bool UnRegisterWndProc(QWidget* AControl, const TControlHook& Hook, THookOrder Order);
    bool UnRegisterWndProc(QWindow* AHandle, const TControlHook& Hook, THookOrder Order);

    // The chain of the object, or nullptr.
    THookInfos* Find(const QObject* Obj) const;
    qsizetype Count() const { return FHookInfos.size(); }

private:
    friend class THookInfos;
    bool Register(QObject* Obj, THookInfos* (*Make)(QObject*), const TControlHook& Hook, THookOrder Order);
    bool UnRegister(QObject* Obj, const TControlHook& Hook, THookOrder Order);
    void Detach(THookInfos* Infos);

    QList<THookInfos*> FHookInfos;
};

// The process-wide registry, made on first use.
TWndProcHook& WndProcHooks();
bool HookWndProc(QWidget* AControl, const TControlHook& Hook, THookOrder Order);
bool UnhookWndProc(QWidget* AControl, const TControlHook& Hook, THookOrder Order);

// Runs the chains installed on Receiver around CallOld (Qt's delivery);
// CallOld alone when nothing watches it. TZelApplication::notify calls it.
bool DispatchHookedEvent(QObject* Receiver, QEvent* Event, const std::function<bool()>& CallOld);

// Frees objects from the event loop: each is freed once, when the release
// message posted for it to a hidden window arrives. Errors while freeing
// are swallowed.
class TReleaser
{
public:
    static TReleaser& Instance();
    void Release(QObject* AObject);
    bool Waiting(const QObject* AObject) const { return FReleasing.contains(AObject); }
    // Frees everything still waiting.
    void FreeAll();

private:
    TReleaser() = default;
    void Handle(quint32 Msg, quintptr WParam);

    quintptr FHandle = 0;
    QList<const QObject*> FReleasing;
};

void ReleaseLater(QObject* AObject);

// Whether the object's destruction has begun.
bool ObjectIsDying(const QObject* Obj);
