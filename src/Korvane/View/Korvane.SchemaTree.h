#pragma once
// The schema tree of the main window's left panel: a tree list that mirrors
// a tree-view adapter into nodes (one column, the item as the node's data,
// images by icon key "<icon name>_<size>"), follows the adapter's
// notifications, rebuilds without losing the expanded nodes, reports the
// focused item and the selection (deferred, coalesced notices), lets the
// user drag schema objects onto another database (OnCopyObjects) and takes
// dropped files (OnDropFile). Nodes are never moved by a drop. Main thread;
// owned by its panel.

#include "Korvane.ActionHandlers.h"
#include "Zel.System.Collections.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.TreeList.h"
#include "Zel.UI.Graphics.h"

#include <QtCore/QHash>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QIcon>

#include <memory>

class IAsync;
class QDrag;
class QDropEvent;
class ITreeViewAdapter;
class TDragDrop;
class TNotifyPropertyChanged;
class TStringList;

class TKorvaneSchemaTree : public TZelTreeList, public INotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(bool ShowObjectDetails READ ShowObjectDetails WRITE SetShowObjectDetails)
    Q_PROPERTY(bool ShowSystemTables READ ShowSystemTables WRITE SetShowSystemTables)
    Q_PROPERTY(bool ShowShadowTables READ ShowShadowTables WRITE SetShowShadowTables)
    Q_PROPERTY(bool GroupObjectsByType READ GroupObjectsByType WRITE SetGroupObjectsByType)
    Q_PROPERTY(bool GroupObjectsByAttached READ GroupObjectsByAttached WRITE SetGroupObjectsByAttached)
    Q_PROPERTY(QObject* CurrentItem READ CurrentItem WRITE SetCurrentItem)
    Q_PROPERTY(TZelObjectListBase* Selection READ Selection)
    Q_PROPERTY(bool DisableUI READ DisableUI WRITE SetDisableUI)

public:
    explicit TKorvaneSchemaTree(QWidget* parent = nullptr);
    ~TKorvaneSchemaTree() override;

    ITreeViewAdapter* TreeViewAdapter() const { return FTreeViewAdapter; }
    // Attaches the panel; the tree is rebuilt only by RefreshTree.
    void SetTreeViewAdapter(ITreeViewAdapter* Value);

    bool ShowObjectDetails() const { return FShowObjectDetails; }
    void SetShowObjectDetails(bool Value) { SetOption(FShowObjectDetails, Value); }
    bool ShowSystemTables() const { return FShowSystemTables; }
    void SetShowSystemTables(bool Value) { SetOption(FShowSystemTables, Value); }
    bool ShowShadowTables() const { return FShowShadowTables; }
    void SetShowShadowTables(bool Value) { SetOption(FShowShadowTables, Value); }
    bool GroupObjectsByType() const { return FGroupObjectsByType; }
    void SetGroupObjectsByType(bool Value) { SetOption(FGroupObjectsByType, Value); }
    bool GroupObjectsByAttached() const { return FGroupObjectsByAttached; }
    void SetGroupObjectsByAttached(bool Value) { SetOption(FGroupObjectsByAttached, Value); }

    QObject* CurrentItem() const { return FCurrentItem; }
    void SetCurrentItem(QObject* Value);
    TZelObjectListBase* Selection() const { return FSelection; }
    bool DisableUI() const { return FDisableUI; }
    void SetDisableUI(bool Value);

    // Rebuilds every node, keeping the expanded node paths, the focused node
    // (by its path) and the scroll position; a tree without a focused node,
    // or TakeSavedNode (the view state restored at the start), focuses the
    // node saved under "SelectedNode".
    void RefreshTree(bool TakeSavedNode = false);
    void TreeViewAdapterNotify(QObject* Sender, QObject* Item, TZelCollectionNotification Action);

    // The comma text of the names from the top-level ancestor down to Node.
    QString NodePath(QTreeWidgetItem* Node) const;
    // The first node, depth-first, whose data is Item; one map look-up.
    QTreeWidgetItem* FindNode(QObject* Item) const { return FNodes.value(Item); }
    static QObject* NodeData(const QTreeWidgetItem* Node);
    // The details under a schema object node are made when first needed
    // (expanding the node, focusing an item below it, a rebuild restoring
    // an expanded node below it). MakeChildren makes them now.
    static bool ChildrenPending(const QTreeWidgetItem* Node);
    void MakeChildren(QTreeWidgetItem* Node);
    // 1 + one level per grouping: the level of schema objects.
    int ObjectLevel() const;
    // The icon keys, index i naming image i.
    const QStringList& TreeImageNames() const { return FTreeImageNames; }

    // INotifyPropertyChanged: "CurrentItem" and "Selection".
    void NotifyPropertyChanged(QObject* Sender, const QString& PropertyName) override;
    void AddObserver(const TPropertyChangedEvent& Handler) override;
    void RemoveObserver(const TPropertyChangedEvent& Handler) override;

    TFileEvent OnDropFile;
    TCopyObjectsEvent OnCopyObjects;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Runs the drag (a nested loop until the drop); the drop comes back to
    // this tree's drop handler.
    virtual void ExecObjectDrag(QDrag* Drag);

private:
    void StartObjectDrag();
    bool IsObjectDrag(const QDropEvent* Event) const;
    void SetOption(bool& Field, bool Value);
    void UpdateNode(QTreeWidgetItem* Node);
    QTreeWidgetItem* AddSubtree(QTreeWidgetItem* Parent, QObject* Item);
    void FillDetached(QTreeWidgetItem* Node, QObject* Item, int NodeLevel);
    void MakeAllChildren();
    // Nodes for Item's children from From on, filled while detached and
    // added to Node at once; on a failure none is left behind.
    void AddDetachedChildren(QTreeWidgetItem* Node, QObject* Item, int From);
    static void SetChildrenPending(QTreeWidgetItem* Node, bool Value);
    void SyncNode(QTreeWidgetItem* Node, QObject* Item);
    // RefreshTree's work; KeepNodes brings the nodes there up to date instead
    // of making them again, which ends the same.
    void Rebuild(bool TakeSavedNode, bool KeepNodes);
    // The top-level nodes stand for the adapter's root items, in their order.
    bool TopLevelNodesMatchRoot() const;
    // The first-node map made again from the nodes, depth-first.
    void IndexNodes();
    void SetNodeData(QTreeWidgetItem* Node, QObject* Item);
    void ForgetNode(QTreeWidgetItem* Node);
    void DeleteNode(QTreeWidgetItem* Node);
    void ClearNodes();
    void FocusedNodeChanged(QTreeWidgetItem* Current);
    void FillSelection();
    void NotifySelectionAndCurrentItem();
    void TextChange(QObject* Sender, QObject* Item);
    void PaintNow(QObject* Sender, QObject* Item);
    void ChildrenListed(QObject* Sender, QObject* Item);
    QTreeWidgetItem* DatabaseNode(QTreeWidgetItem* Node) const;
    int Level(const QTreeWidgetItem* Node) const;
    bool CanDropOn(const QPoint& Pos) const;
    void FilesDropped(QObject* Sender, const QPoint& Pos, TStringList* Files);

    ITreeViewAdapter* FTreeViewAdapter = nullptr;
    QPointer<QObject> FAdapterObject;
    TImageList FTreeImages;
    QStringList FTreeImageNames;
    QList<QIcon> FTreeIcons;   // by image index, made when first shown
    QHash<const QObject*, QTreeWidgetItem*> FNodes;
    QObject* FCurrentItem = nullptr;
    TZelObjectList<QObject>* FSelection;
    bool FShowObjectDetails = false;
    bool FShowSystemTables = false;
    bool FShowShadowTables = false;
    bool FGroupObjectsByType = false;
    bool FGroupObjectsByAttached = false;
    bool FDisableUI = false;
    bool FTreeLostFocusToDisabling = false;
    bool FSyncingFocus = false;
    bool FObjectDragActive = false;
    int FTreeX = 0;
    int FTreeY = 0;
    TDragDrop* FFileDragDrop;
    std::shared_ptr<IAsync> FAsync;
    TNotifyPropertyChanged* FNotifier;
};
