#pragma once
// Lets a widget take files dropped from the desktop's file manager: the
// owner names a drop target, sets OnDrop and switches AcceptDrag on; a drop
// of local files hands their full paths in drop order and the drop point (in
// the target's coordinates) to OnDrop, and copies them into TargetStrings
// when set. Qt sends a drag to the deepest widget that accepts drops, a
// scroll area's viewport, and the text editors take file drops themselves;
// so the component hooks the viewport of a scroll-area target (else the
// target itself) before Qt's delivery, accepts drags carrying local files
// there and handles their drop, which the target then never sees. Drags
// without local files are left to the target. Main thread; owned by its
// creator.

#include "Zel.System.Classes.h"
#include "Zel.WndProcHook.h"

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QPointer>

class QMimeData;
class QWidget;

using TDropEvent = std::function<void(QObject* Sender, const QPoint& Pos, TStringList* Value)>;

class TDragDrop : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool AcceptDrag READ AcceptDrag WRITE SetAcceptDrag)

public:
    explicit TDragDrop(QObject* AOwner = nullptr);
    ~TDragDrop() override;

    bool AcceptDrag() const { return FAcceptDrag; }
    void SetAcceptDrag(bool Value);
    QWidget* DropTarget() const { return FDropTarget; }
    // Moves dropping (when on) to the new target.
    void SetDropTarget(QWidget* Value);
    const TDropEvent& OnDrop() const { return FOnDrop; }
    void SetOnDrop(TDropEvent Value) { FOnDrop = std::move(Value); }
    TStringList* TargetStrings() const { return FTargetStrings; }
    void SetTargetStrings(TStringList* Value) { FTargetStrings = Value; }
    // The paths of the last drop.
    TStringList* Files() const { return FFiles; }
    bool IsHooked() const { return FIsHooked; }
    // The widget that gets the drag events: the target's viewport, or the target.
    QWidget* HookedWidget() const;

private:
    void Hook();
    void Unhook();
    void TargetDestroyed();
    void DropHook(THookMessage& M, bool& Handled);
    void HandleDrop(const QStringList& Paths, const QPoint& Pos);

    bool FAcceptDrag = false;
    TStringList* FFiles;
    TDropEvent FOnDrop;
    bool FIsHooked = false;
    QPointer<QWidget> FHookedWidget;
    TStringList* FTargetStrings = nullptr;
    QWidget* FDropTarget = nullptr;
    QMetaObject::Connection FTargetConnection;
};

// The local files a drag carries, in its order; empty when it carries none.
QStringList DraggedLocalFiles(const QMimeData* Data);
