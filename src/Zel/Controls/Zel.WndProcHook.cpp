#include "Zel.WndProcHook.h"

#include "Zel.System.Application.h"
#include "Zel.System.ThreadAllocHWND.h"

#include <QtCore/QHash>
#include <QtGui/QPlatformSurfaceEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

namespace {

constexpr quint32 CM_RELEASE = 0xB021;

// The chains now installed per watched object, in order of installing: the
// last installed sees an event first, as the last subclass of a window would.
QHash<const QObject*, QList<THookInfos*>>& Installed()
{
    static auto* installed = new QHash<const QObject*, QList<THookInfos*>>();   // lives for the whole run
    return *installed;
}

// Reads QObject's protected private data through a member pointer formed in
// a derived class; the flag is set when ~QObject begins.
struct TObjectPeek : QObject
{
    static QScopedPointer<QObjectData> QObject::*Member() { return &TObjectPeek::d_ptr; }
};

// A widget emits destroyed() from its own destructor, before ~QObject sets
// that flag; its in_destructor mark is set first thing instead. The member is
// private: an explicit instantiation may name it (access is not checked
// there), and hands the member pointer out through a friend.
struct TWidgetDataTag
{
    using type = QWidgetData* QWidget::*;
    friend type WidgetDataMember(TWidgetDataTag);
};
template<class Tag, typename Tag::type Member>
struct TMemberAccess
{
    friend typename Tag::type WidgetDataMember(Tag) { return Member; }
};
template struct TMemberAccess<TWidgetDataTag, &QWidget::data>;

bool DispatchFrom(const QList<QPointer<THookInfos>>& chains, qsizetype i, QEvent* Event,
                  const std::function<bool()>& CallOld)
{
    if (i < 0)
        return CallOld();
    THookInfos* chain = chains[i];
    if (!chain || !chain->Hooked())
        return DispatchFrom(chains, i - 1, Event, CallOld);
    return chain->Dispatch(Event, [&] { return DispatchFrom(chains, i - 1, Event, CallOld); });
}

} // namespace

bool ObjectIsDying(const QObject* Obj)
{
    if (!Obj)
        return false;
    if ((Obj->*TObjectPeek::Member())->wasDeleted)
        return true;
    if (!Obj->isWidgetType())
        return false;
    const auto* widget = static_cast<const QWidget*>(Obj);
    return (widget->*WidgetDataMember(TWidgetDataTag {}))->in_destructor;
}

// --- THookInfos ---------------------------------------------------------------

THookInfos::THookInfos(QWidget* AControl) : FControl(AControl) {}

THookInfos::THookInfos(QWindow* AHandle) : FHandle(AHandle) {}

THookInfos::~THookInfos()
{
    if (FController)
        FController->Detach(this);
    Uninstall();
    for (TNode* first : FFirst)
        while (first) {
            TNode* next = first->Next;
            delete first;
            first = next;
        }
}

QObject* THookInfos::Watched() const
{
    return FControl ? static_cast<QObject*>(FControl) : static_cast<QObject*>(FHandle);
}

int THookInfos::HookCount(THookOrder Order) const
{
    int n = 0;
    for (const TNode* node = FFirst[Order]; node; node = node->Next)
        ++n;
    return n;
}

void THookInfos::Add(THookOrder Order, const TControlHook& Hook)
{
    auto* node = new TNode {Hook, nullptr};
    if (FLast[Order])
        FLast[Order]->Next = node;
    else
        FFirst[Order] = node;
    FLast[Order] = node;
    // a dispatch that has reached the end of this chain still calls the new hook
    for (auto& level : FStack)
        if (!level[Order])
            level[Order] = node;
    Install();
}

void THookInfos::Delete(THookOrder Order, const TControlHook& Hook)
{
    TNode* prev = nullptr;
    TNode* node = FFirst[Order];
    while (node && !(node->Hook == Hook)) {
        prev = node;
        node = node->Next;
    }
    if (!node)
        return;
    (prev ? prev->Next : FFirst[Order]) = node->Next;
    if (FLast[Order] == node)
        FLast[Order] = prev;
    for (auto& level : FStack)
        if (level[Order] == node)
            level[Order] = node->Next;
    delete node;
    if (!FFirst[hoBeforeMsg] && !FFirst[hoAfterMsg])
        Uninstall();
}

void THookInfos::Install()
{
    if (FHooked || FControlDestroyed)
        return;
    Installed()[Watched()].append(this);
    FHooked = true;
}

void THookInfos::Uninstall()
{
    if (!FHooked || FControlDestroyed)
        return;
    auto it = Installed().find(Watched());
    if (it != Installed().end()) {
        it->removeOne(this);
        if (it->isEmpty())
            Installed().erase(it);
    }
    FHooked = false;
}

void THookInfos::ControlDestroyed()
{
    if (FControlDestroyed)
        return;
    // Nothing is given back to a dead object: the chain is only forgotten.
    Uninstall();
    FControlDestroyed = true;
    if (FController)
        FController->Detach(this);
    ReleaseLater(this);
}

bool THookInfos::RunChain(int Level, THookOrder Order, THookMessage& M)
{
    while (TNode* node = FStack[Level][Order]) {
        FStack[Level][Order] = node->Next;   // moved first: the hook may delete its node
        const TControlHook hook = node->Hook;
        bool handled = false;
        hook(M, handled);
        if (handled || FControlDestroyed)
            return true;
    }
    return false;
}

bool THookInfos::Dispatch(QEvent* Event, const std::function<bool()>& CallOld)
{
    THookMessage M {Event, Event->type(), false};
    FStack.push_back({FFirst[hoBeforeMsg], nullptr});
    const int level = int(FStack.size()) - 1;
    {
        // the level is left also when a hook or the object's own handling raises
        struct TLeave
        {
            std::vector<std::array<TNode*, 2>>& Stack;
            ~TLeave()
            {
                if (!Stack.empty())
                    Stack.pop_back();
            }
        } leave {FStack};
        if (!RunChain(level, hoBeforeMsg, M)) {
            M.Result = CallOld();
            if (!FControlDestroyed) {
                FStack[level][hoAfterMsg] = FFirst[hoAfterMsg];
                RunChain(level, hoAfterMsg, M);
            }
        }
    }
    if (FHandle && M.Msg == QEvent::PlatformSurface
        && static_cast<QPlatformSurfaceEvent*>(Event)->surfaceEventType()
               == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
        ControlDestroyed();
    return M.Result;
}

// --- TWndProcHook ---------------------------------------------------------------

TWndProcHook::TWndProcHook(QObject* parent) : QObject(parent) {}

TWndProcHook::~TWndProcHook()
{
    while (!FHookInfos.isEmpty())
        delete FHookInfos.takeLast();
}

THookInfos* TWndProcHook::Find(const QObject* Obj) const
{
    for (THookInfos* infos : FHookInfos)
        if (infos->Watched() == Obj)
            return infos;
    return nullptr;
}

bool TWndProcHook::Register(QObject* Obj, THookInfos* (*Make)(QObject*), const TControlHook& Hook, THookOrder Order)
{
    if (!Obj || !Hook || ObjectIsDying(Obj))
        return false;
    THookInfos* infos = Find(Obj);
    if (!infos) {
        infos = Make(Obj);
        infos->FController = this;
        FHookInfos.append(infos);
        // A bare window ends with its surface; a window deleted without ever
        // having one is noticed here too, so no chain outlives its object.
        connect(Obj, &QObject::destroyed, infos, [infos] { infos->ControlDestroyed(); });
    }
    infos->Add(Order, Hook);
    return true;
}

bool TWndProcHook::RegisterWndProc(QWidget* AControl, const TControlHook& Hook, THookOrder Order)
{
    return Register(AControl, [](QObject* o) { return new THookInfos(static_cast<QWidget*>(o)); }, Hook, Order);
}

bool TWndProcHook::RegisterWndProc(QWindow* AHandle, const TControlHook& Hook, THookOrder Order)
{
    return Register(AHandle, [](QObject* o) { return new THookInfos(static_cast<QWindow*>(o)); }, Hook, Order);
}

bool TWndProcHook::UnRegister(QObject* Obj, const TControlHook& Hook, THookOrder Order)
{
    if (!Obj || !Hook)
        return false;
    THookInfos* infos = Find(Obj);
    if (!infos)
        return false;
    infos->Delete(Order, Hook);
    return true;
}

bool TWndProcHook::UnRegisterWndProc(QWidget* AControl, const TControlHook& Hook, THookOrder Order)
{
    return UnRegister(AControl, Hook, Order);
}

bool TWndProcHook::UnRegisterWndProc(QWindow* AHandle, const TControlHook& Hook, THookOrder Order)
{
    return UnRegister(AHandle, Hook, Order);
}

void TWndProcHook::Detach(THookInfos* Infos)
{
    FHookInfos.removeOne(Infos);
    Infos->FController = nullptr;
}

TWndProcHook& WndProcHooks()
{
    static auto* hooks = new TWndProcHook();   // lives for the whole run
    return *hooks;
}

bool HookWndProc(QWidget* AControl, const TControlHook& Hook, THookOrder Order)
{
    return WndProcHooks().RegisterWndProc(AControl, Hook, Order);
}

bool UnhookWndProc(QWidget* AControl, const TControlHook& Hook, THookOrder Order)
{
    return WndProcHooks().UnRegisterWndProc(AControl, Hook, Order);
}

bool DispatchHookedEvent(QObject* Receiver, QEvent* Event, const std::function<bool()>& CallOld)
{
    const auto it = Installed().constFind(Receiver);
    if (it == Installed().constEnd())
        return CallOld();
    QList<QPointer<THookInfos>> chains;
    for (THookInfos* chain : *it)
        chains.append(chain);
    return DispatchFrom(chains, chains.size() - 1, Event, CallOld);
}

// --- TReleaser ---------------------------------------------------------------

TReleaser& TReleaser::Instance()
{
    static auto* releaser = new TReleaser();   // lives for the whole run
    return *releaser;
}

void TReleaser::Release(QObject* AObject)
{
    if (!AObject || FReleasing.contains(AObject))
        return;
    if (!FHandle)
        FHandle = AllocateThreadHWnd([](TMessage& m) {
            try {
                Instance().Handle(m.Msg, m.WParam);
            } catch (...) {
                HandleApplicationException();
            }
        });
    FReleasing.append(AObject);
    PostMessage(FHandle, CM_RELEASE, reinterpret_cast<quintptr>(AObject));
}

void TReleaser::Handle(quint32 Msg, quintptr WParam)
{
    if (Msg != CM_RELEASE)
        return;
    auto* obj = reinterpret_cast<QObject*>(WParam);
    if (!FReleasing.removeOne(obj))
        return;
    try {
        delete obj;
    } catch (...) {
    }
}

void TReleaser::FreeAll()
{
    const QList<const QObject*> waiting = std::exchange(FReleasing, {});
    for (const QObject* obj : waiting)
        try {
            delete obj;
        } catch (...) {
        }
}

void ReleaseLater(QObject* AObject)
{
    TReleaser::Instance().Release(AObject);
}
