/*
 * Takes drops of local files on behalf of a target widget by hooking its event delivery. Changing
 * the target or the switch leads through SetAcceptDrag to Hook or Unhook; while hooked, DropHook
 * filters drag events with DraggedLocalFiles and passes a drop's paths to HandleDrop. The hooked
 * widget is remembered apart from the target, so that unhooking reaches the widget that was
 * hooked.
 */
#include "Zel.UI.DragDrop.h"

#include "Zel.System.Application.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QWidget>

// Keeps only file URLs: a drag of one web link and two files yields two paths. Null data yields an
// empty list.
QStringList DraggedLocalFiles(const QMimeData* Data)
{
    QStringList paths;
    if (!Data || !Data->hasUrls())
        return paths;
    for (const QUrl& url : Data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

TDragDrop::TDragDrop(QObject* AOwner) : QObject(AOwner), FFiles(new TStringList(this)) {}

TDragDrop::~TDragDrop()
{
    Unhook();
}

QWidget* TDragDrop::HookedWidget() const
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(FDropTarget))
        return area->viewport();
    return FDropTarget;
}

void TDragDrop::SetAcceptDrag(bool Value)
{
    if (Value == FAcceptDrag)
        return;
    FAcceptDrag = Value;
    if (!FDropTarget)
        return;
    if (QWidget* w = HookedWidget(); w && !ObjectIsDying(FDropTarget))
        w->setAcceptDrops(Value);
    if (Value)
        Hook();
    else
        Unhook();
}

void TDragDrop::SetDropTarget(QWidget* Value)
{
    if (Value == FDropTarget)
        return;
    const bool wasOn = FAcceptDrag;
    // Switching off first unhooks the old target while FDropTarget still points at it; switching
    // back on below then hooks the new one.
    SetAcceptDrag(false);
    disconnect(FTargetConnection);
    FDropTarget = Value;
    if (FDropTarget)
        FTargetConnection = connect(FDropTarget, &QObject::destroyed, this, &TDragDrop::TargetDestroyed);
    SetAcceptDrag(wasOn);
}

void TDragDrop::TargetDestroyed()
{
    // the target is gone: its chain goes with it, only our state is reset
    FIsHooked = false;
    FHookedWidget = nullptr;
    // FAcceptDrag keeps its value, so a target set later is hooked at once.
    FDropTarget = nullptr;
}

void TDragDrop::Hook()
{
    if (FIsHooked || !FDropTarget)
        return;
    FHookedWidget = HookedWidget();
    FIsHooked = HookWndProc(FHookedWidget, TControlHook::Of<&TDragDrop::DropHook>(this), hoBeforeMsg);
}

void TDragDrop::Unhook()
{
    if (!FIsHooked)
        return;
    FIsHooked = false;
    if (FHookedWidget)
        UnhookWndProc(FHookedWidget, TControlHook::Of<&TDragDrop::DropHook>(this), hoBeforeMsg);
    FHookedWidget = nullptr;
}

void TDragDrop::DropHook(THookMessage& M, bool& Handled)
{
    switch (M.Msg) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(M.Event);
        // Leaving Handled untouched passes the event on to the target.
        if (DraggedLocalFiles(e->mimeData()).isEmpty())
            return;
        e->acceptProposedAction();
        M.Result = true;
        Handled = true;
        return;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(M.Event);
        const QStringList paths = DraggedLocalFiles(e->mimeData());
        if (paths.isEmpty())
            return;
        e->acceptProposedAction();
        M.Result = true;
        Handled = true;
        // The position is relative to the hooked widget. With a viewport at (2, 2) inside its
        // scroll area, a drop at (10, 10) is reported as (12, 12).
        QPoint pos = e->position().toPoint();
        if (FHookedWidget && FDropTarget && FHookedWidget != FDropTarget)
            pos = FHookedWidget->mapTo(FDropTarget, pos);
        HandleDrop(paths, pos);
        return;
    }
    default:
        return;
    }
}

void TDragDrop::HandleDrop(const QStringList& Paths, const QPoint& Pos)
{
    // This one list serves each drop, so a handler that wants to keep the paths must copy them.
    FFiles->SetLines(Paths);
    if (FTargetStrings)
        FTargetStrings->Assign(FFiles);
    if (FOnDrop)
        FOnDrop(this, Pos, FFiles);
}
