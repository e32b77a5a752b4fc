#include "Korvane.SchemaTree.h"

#include "Zel.Binding.Events.h"
#include "Zel.Binding.Properties.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.System.Async.h"
#include "Zel.System.Classes.h"
#include "Zel.System.NotifyProperty.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.DragDrop.h"
#include "Zel.UI.ImageTools.h"
#include "Zel.UI.Progress.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.TreeViewAdapter.Intf.h"

#include <QtCore/QMimeData>
#include <QtCore/QSet>
#include <QtGui/QDrag>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>

using namespace Qt::StringLiterals;

ZEL_REGISTER_EVENTS(TKorvaneSchemaTree, ZEL_EVENT(TKorvaneSchemaTree, OnDropFile),
                    ZEL_EVENT(TKorvaneSchemaTree, OnCopyObjects))

namespace {

// The drag of schema objects carries no data of its own: the tree's
// focused and selected nodes are the payload.
const QString kObjectsMimeType = u"application/x-korvane-schema-objects"_s;
constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kImageIndexRole = Qt::UserRole + 2;
// Set on a node below the object level whose children are not made yet.
constexpr int kChildrenPendingRole = Qt::UserRole + 3;

const QString kOptionNames[] = {u"ShowObjectDetails"_s, u"GroupObjectsByType"_s, u"GroupObjectsByAttached"_s,
                                u"ShowSystemTables"_s, u"ShowShadowTables"_s};

// A name with a blank, a control character, a comma or a double quote is
// enclosed in double quotes, its double quotes doubled.
QString CommaItem(const QString& name)
{
    bool quote = name.isEmpty();
    for (QChar c : name)
        quote = quote || c <= u' ' || c == u',' || c == u'"';
    if (!quote)
        return name;
    return u'"' + QString(name).replace(u"\""_s, u"\"\""_s) + u'"';
}

void ShowProgress(const QString& text)
{
    Progress()->DoProgress(LoadResString(text), 0, 0);
}

template<class F>
void ForEachNode(QTreeWidgetItem* Node, const F& Proc)
{
    Proc(Node);
    for (int i = 0; i < Node->childCount(); ++i)
        ForEachNode(Node->child(i), Proc);
}

} // namespace

TKorvaneSchemaTree::TKorvaneSchemaTree(QWidget* parent)
    : TZelTreeList(parent),
      FTreeImages(SmallIconSize(), SmallIconSize()),
      FSelection(new TZelObjectList<QObject>(false, this)),
      FFileDragDrop(new TDragDrop(this)),
      FAsync(CreateAsync()),
      FNotifier(new TNotifyPropertyChanged(this))
{
    setColumnCount(1);
    setHeaderHidden(true);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setIconSize(QSize(FTreeImages.Width(), FTreeImages.Height()));
    setUniformRowHeights(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { FocusedNodeChanged(current); });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) { MakeChildren(node); });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!FSyncingFocus)
            FillSelection();
    });
    FFileDragDrop->SetDropTarget(this);
    FFileDragDrop->SetOnDrop([this](QObject* sender, const QPoint& pos, TStringList* files) {
        FilesDropped(sender, pos, files);
    });
    FFileDragDrop->SetAcceptDrag(false);
    FFileDragDrop->SetAcceptDrag(true);
}

TKorvaneSchemaTree::~TKorvaneSchemaTree()
{
    SetTreeViewAdapter(nullptr);
    FAsync.reset();
}

void TKorvaneSchemaTree::NotifyPropertyChanged(QObject* Sender, const QString& PropertyName)
{
    FNotifier->NotifyPropertyChanged(Sender, PropertyName);
}

void TKorvaneSchemaTree::AddObserver(const TPropertyChangedEvent& Handler)
{
    FNotifier->AddObserver(Handler);
}

void TKorvaneSchemaTree::RemoveObserver(const TPropertyChangedEvent& Handler)
{
    FNotifier->RemoveObserver(Handler);
}

void TKorvaneSchemaTree::SetTreeViewAdapter(ITreeViewAdapter* Value)
{
    if (Value == FTreeViewAdapter)
        return;
    const auto observer = TZelCollectionNotifyEvent::Of<&TKorvaneSchemaTree::TreeViewAdapterNotify>(this);
    if (FTreeViewAdapter && FAdapterObject) {
        FTreeViewAdapter->RemoveObserver(observer);
        FTreeViewAdapter->SetOnTextChange({});
        FTreeViewAdapter->SetOnPaintNow({});
        FTreeViewAdapter->SetOnChildrenListed({});
        for (const QString& name : kOptionNames)
            PropertyBinding().Remove(FAdapterObject, name, this, name);
    }
    FTreeViewAdapter = Value;
    FAdapterObject = dynamic_cast<QObject*>(Value);
    if (!FTreeViewAdapter)
        return;
    FTreeViewAdapter->AddObserver(observer);
    FTreeViewAdapter->SetOnTextChange(TTextChangeEvent::Of<&TKorvaneSchemaTree::TextChange>(this));
    FTreeViewAdapter->SetOnPaintNow(TTextChangeEvent::Of<&TKorvaneSchemaTree::PaintNow>(this));
    FTreeViewAdapter->SetOnChildrenListed(TTextChangeEvent::Of<&TKorvaneSchemaTree::ChildrenListed>(this));
    for (const QString& name : kOptionNames)
        PropertyBinding().Add(FAdapterObject, name, this, name);
}

void TKorvaneSchemaTree::SetOption(bool& Field, bool Value)
{
    if (Field == Value)
        return;
    Field = Value;
    RefreshTree();
}

QObject* TKorvaneSchemaTree::NodeData(const QTreeWidgetItem* Node)
{
    return Node ? Node->data(0, kDataRole).value<QObject*>() : nullptr;
}

int TKorvaneSchemaTree::Level(const QTreeWidgetItem* Node) const
{
    int level = 0;
    for (const QTreeWidgetItem* p = Node->parent(); p; p = p->parent())
        ++level;
    return level;
}

int TKorvaneSchemaTree::ObjectLevel() const
{
    return 1 + int(FGroupObjectsByType) + int(FGroupObjectsByAttached);
}

QTreeWidgetItem* TKorvaneSchemaTree::DatabaseNode(QTreeWidgetItem* Node) const
{
    while (Node && Node->parent())
        Node = Node->parent();
    return Node;
}

QString TKorvaneSchemaTree::NodePath(QTreeWidgetItem* Node) const
{
    if (!Node)
        return QString();
    const QString name = CommaItem(FTreeViewAdapter ? FTreeViewAdapter->GetName(NodeData(Node)) : QString());
    return Node->parent() ? NodePath(Node->parent()) + u',' + name : name;
}

void TKorvaneSchemaTree::SetNodeData(QTreeWidgetItem* Node, QObject* Item)
{
    QObject* old = NodeData(Node);
    if (old == Item)
        return;
    if (old && FNodes.value(old) == Node)
        FNodes.remove(old);
    Node->setData(0, kDataRole, QVariant::fromValue(Item));
    // The first node depth-first wins; new nodes are appended after it.
    if (Item && !FNodes.contains(Item))
        FNodes.insert(Item, Node);
}

void TKorvaneSchemaTree::ForgetNode(QTreeWidgetItem* Node)
{
    ForEachNode(Node, [this](QTreeWidgetItem* n) {
        QObject* item = NodeData(n);
        if (item && FNodes.value(item) == n)
            FNodes.remove(item);
    });
}

void TKorvaneSchemaTree::DeleteNode(QTreeWidgetItem* Node)
{
    ForgetNode(Node);
    delete Node;
}

void TKorvaneSchemaTree::ClearNodes()
{
    FNodes.clear();
    clear();
}

void TKorvaneSchemaTree::UpdateNode(QTreeWidgetItem* Node)
{
    QObject* item = NodeData(Node);
    Node->setText(0, FTreeViewAdapter->GetText(item));
    const QString iconName = FTreeViewAdapter->GetIconName(item);
    int index = -1;
    if (!iconName.isEmpty()) {
        const QString key = iconName + u'_' + QString::number(FTreeImages.Width());
        index = int(FTreeImageNames.indexOf(key));
        if (index < 0) {
            try {
                // the resource "pngTable_16" (or the bare name) of that size
                ImageTools()->AddImageToImageList(FTreeImages, key, itNormal);
                FTreeImageNames.append(key);
                index = int(FTreeImageNames.size()) - 1;
            } catch (const std::exception&) {
                // no image this time; the key is tried again for the next node
                index = -1;
            }
        }
    }
    if (Node->data(0, kImageIndexRole).toInt() - 1 == index)
        return;
    Node->setData(0, kImageIndexRole, index + 1);
    if (index < 0) {
        Node->setIcon(0, QIcon());
        return;
    }
    // One icon per image, shared by its nodes: a pixmap made for each of a
    // large schema's 10,000 table nodes cost more than the nodes.
    if (FTreeIcons.size() <= index)
        FTreeIcons.resize(index + 1);
    if (FTreeIcons.at(index).isNull())
        FTreeIcons[index] = QIcon(QPixmap::fromImage(FTreeImages.GetBitmap(index)));
    Node->setIcon(0, FTreeIcons.at(index));
}

QTreeWidgetItem* TKorvaneSchemaTree::AddSubtree(QTreeWidgetItem* Parent, QObject* Item)
{
    // The subtree is filled while detached and attached once: a detached
    // item's children cost the tree's model no notices.
    auto* node = new QTreeWidgetItem();
    try {
        FillDetached(node, Item, Parent ? Level(Parent) + 1 : 0);
    } catch (...) {
        ForgetNode(node);
        delete node;
        throw;
    }
    if (Parent)
        Parent->addChild(node);
    else {
        addTopLevelItem(node);
        node->setExpanded(true);
    }
    return node;
}

void TKorvaneSchemaTree::FillDetached(QTreeWidgetItem* Node, QObject* Item, int NodeLevel)
{
    SetNodeData(Node, Item);
    UpdateNode(Node);
    const int n = FTreeViewAdapter->GetItemCount(Item);
    // The details of a schema object (columns, indexes, triggers) are made
    // when first needed: they are most of a large schema's nodes.
    if (NodeLevel >= ObjectLevel()) {
        SetChildrenPending(Node, n > 0);
        return;
    }
    for (int i = 0; i < n; ++i) {
        auto* child = new QTreeWidgetItem();
        Node->addChild(child);
        FillDetached(child, FTreeViewAdapter->GetItem(Item, i), NodeLevel + 1);
    }
}

void TKorvaneSchemaTree::SetChildrenPending(QTreeWidgetItem* Node, bool Value)
{
    Node->setData(0, kChildrenPendingRole, Value);
    // A pending node shows that it can expand before it has children.
    Node->setChildIndicatorPolicy(Value ? QTreeWidgetItem::ShowIndicator
                                        : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool TKorvaneSchemaTree::ChildrenPending(const QTreeWidgetItem* Node)
{
    return Node && Node->data(0, kChildrenPendingRole).toBool();
}

void TKorvaneSchemaTree::MakeChildren(QTreeWidgetItem* Node)
{
    if (!ChildrenPending(Node) || !FTreeViewAdapter)
        return;
    SetChildrenPending(Node, false);
    AddDetachedChildren(Node, NodeData(Node), 0);
}

void TKorvaneSchemaTree::AddDetachedChildren(QTreeWidgetItem* Node, QObject* Item, int From)
{
    const int level = Level(Node) + 1;
    const int n = FTreeViewAdapter->GetItemCount(Item);
    if (From >= n)
        return;
    QList<QTreeWidgetItem*> children;
    children.reserve(n - From);
    try {
        for (int i = From; i < n; ++i) {
            auto* child = new QTreeWidgetItem();
            children.append(child);
            FillDetached(child, FTreeViewAdapter->GetItem(Item, i), level);
        }
    } catch (...) {
        for (QTreeWidgetItem* child : children) {
            ForgetNode(child);
            delete child;
        }
        throw;
    }
    // Attached at once: one notice of the tree's model for all of them.
    Node->addChildren(children);
}

void TKorvaneSchemaTree::MakeAllChildren()
{
    std::function<void(QTreeWidgetItem*)> make = [&](QTreeWidgetItem* node) {
        MakeChildren(node);
        for (int i = 0; i < node->childCount(); ++i)
            make(node->child(i));
    };
    for (int i = 0; i < topLevelItemCount(); ++i)
        make(topLevelItem(i));
}

void TKorvaneSchemaTree::SyncNode(QTreeWidgetItem* Node, QObject* Item)
{
    SetNodeData(Node, Item);
    UpdateNode(Node);
    if (ChildrenPending(Node)) {
        // Made later from the node's new item.
        SetChildrenPending(Node, FTreeViewAdapter->GetItemCount(Item) > 0);
        return;
    }
    const int count = FTreeViewAdapter->GetItemCount(Item);
    const int n = std::min(Node->childCount(), count);
    for (int i = 0; i < n; ++i)
        SyncNode(Node->child(i), FTreeViewAdapter->GetItem(Item, i));
    for (int i = Node->childCount() - 1; i >= n; --i)
        DeleteNode(Node->child(i));
    // Ten thousand new tables cost the tree's model one notice, not one each.
    AddDetachedChildren(Node, Item, n);
    if (!Node->parent())
        Node->setExpanded(true);
}

void TKorvaneSchemaTree::TreeViewAdapterNotify(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    if (Action == vnBeginUpdate || Action == vnEndUpdate || !FTreeViewAdapter)
        return;
    ShowProgress(u"Updating tree..."_s);
    setUpdatesEnabled(false);
    QObject* current = FCurrentItem;
    try {
        switch (Action) {
        case vnAdded:
            AddSubtree(nullptr, Item);
            break;
        case vnRemoved:
        case vnExtracted:
            if (Item == current)
                current = nullptr;
            if (QTreeWidgetItem* node = FindNode(Item))
                DeleteNode(node);
            // An object of the removed database is gone with it: no node
            // may stand for it as the current item.
            if (current && !FindNode(current))
                current = nullptr;
            break;
        case vnModified:
            for (int i = topLevelItemCount() - 1; i >= 0; --i)
                if (NodeData(topLevelItem(i)) == Item) {
                    SyncNode(topLevelItem(i), Item);
                    IndexNodes();
                    break;
                }
            clearSelection();
            break;
        case vnListModified:
            Rebuild(false, TopLevelNodesMatchRoot());
            break;
        default:
            break;
        }
    } catch (...) {
        SetCurrentItem(nullptr);
        SetCurrentItem(current);
        setUpdatesEnabled(true);
        throw;
    }
    SetCurrentItem(nullptr);
    SetCurrentItem(current);
    setUpdatesEnabled(true);
    ShowProgress(u"Finished updating tree."_s);
}

void TKorvaneSchemaTree::RefreshTree(bool TakeSavedNode)
{
    Rebuild(TakeSavedNode, false);
}

bool TKorvaneSchemaTree::TopLevelNodesMatchRoot() const
{
    if (!FTreeViewAdapter)
        return false;
    QObject* root = FTreeViewAdapter->GetRoot();
    const int n = FTreeViewAdapter->GetItemCount(root);
    if (topLevelItemCount() != n)
        return false;
    for (int i = 0; i < n; ++i)
        if (NodeData(topLevelItem(i)) != FTreeViewAdapter->GetItem(root, i))
            return false;
    return true;
}

void TKorvaneSchemaTree::IndexNodes()
{
    FNodes.clear();
    for (int i = 0; i < topLevelItemCount(); ++i)
        ForEachNode(topLevelItem(i), [this](QTreeWidgetItem* node) {
            if (QObject* item = NodeData(node); item && !FNodes.contains(item))
                FNodes.insert(item, node);
        });
}

void TKorvaneSchemaTree::Rebuild(bool TakeSavedNode, bool KeepNodes)
{
    if (!FTreeViewAdapter)
        return;
    ShowProgress(u"Rebuilding tree..."_s);
    setUpdatesEnabled(false);
    // Each path is built from its parent's, so a deep tree costs no rescans.
    QSet<QString> expanded;
    // Paths with an expanded node below them: their children are made even
    // while they are collapsed, so that the expanded state comes back whole.
    QSet<QString> expandedBelow;
    // A node's expanded state is asked through the model index of its row:
    // a node's own isExpanded finds its row by searching its parent's
    // children from the end the first time, which for the ten thousand new
    // table nodes of a database made the walk quadratic (some 40 ms).
    QAbstractItemModel* nodes = model();
    const std::function<bool(QTreeWidgetItem*, const QModelIndex&, const QString&)> collect =
        [&](QTreeWidgetItem* node, const QModelIndex& index, const QString& parentPath) {
        const bool open = isExpanded(index);
        // A collapsed leaf (most of a large schema's nodes) leaves nothing
        // to restore: its path is not needed.
        if (!open && node->childCount() == 0)
            return false;
        const QString path = (node->parent() ? parentPath + u',' : QString())
            + CommaItem(FTreeViewAdapter->GetName(NodeData(node)));
        bool any = false;
        for (int i = 0; i < node->childCount(); ++i)
            any = collect(node->child(i), nodes->index(i, 0, index), path) || any;
        if (any)
            expandedBelow.insert(path);
        if (open)
            expanded.insert(path);
        return any || open;
    };
    for (int i = 0; i < topLevelItemCount(); ++i)
        collect(topLevelItem(i), nodes->index(i, 0), QString());
    // A rebuild while the user works keeps the node they focused and where
    // they scrolled to: the node of the same path is focused again, and the
    // tree does not pass through "nothing focused" on the way (a designer
    // bound to the current object would drop its edit). A tree without a
    // focused node, or one asked to, takes the one saved under "SelectedNode".
    const QString currentPath = TakeSavedNode ? QString() : NodePath(currentItem());
    const int scrolledTo = verticalScrollBar()->value();
    const bool keepFocus = !currentPath.isEmpty();
    const QPointer<QObject> wasCurrent = FCurrentItem;
    FSyncingFocus = true;

    const auto restore = [&] {
        const auto settings = KeyValueSettings();
        const QString selected = keepFocus ? currentPath : settings ? settings->GetValues(u"SelectedNode"_s) : QString();
        QTreeWidgetItem* focus = nullptr;
        // Below a node with nothing expanded under it and not on the way to
        // the selected node, every node ends collapsed, made or not: no path
        // there is needed.
        const std::function<void(QTreeWidgetItem*, const QModelIndex&)> collapse =
            [&](QTreeWidgetItem* node, const QModelIndex& index) {
            if (isExpanded(index))
                setExpanded(index, false);
            for (int i = 0; i < node->childCount(); ++i)
                collapse(node->child(i), nodes->index(i, 0, index));
        };
        const std::function<void(QTreeWidgetItem*, const QModelIndex&, const QString&)> apply =
            [&](QTreeWidgetItem* node, const QModelIndex& index, const QString& parentPath) {
            const QString path = (node->parent() ? parentPath + u',' : QString())
                + CommaItem(FTreeViewAdapter->GetName(NodeData(node)));
            const bool onTheWay = !selected.isEmpty() && selected.startsWith(path + u',');
            if (ChildrenPending(node) && (expanded.contains(path) || expandedBelow.contains(path) || onTheWay))
                MakeChildren(node);
            setExpanded(index, expanded.contains(path));
            if (!focus && !selected.isEmpty() && path == selected)
                focus = node;
            const bool below = onTheWay || expandedBelow.contains(path);
            for (int i = 0; i < node->childCount(); ++i) {
                if (below)
                    apply(node->child(i), nodes->index(i, 0, index), path);
                else
                    collapse(node->child(i), nodes->index(i, 0, index));
            }
        };
        for (int i = 0; i < topLevelItemCount(); ++i)
            apply(topLevelItem(i), nodes->index(i, 0), QString());
        if (focus)
            setCurrentItem(focus);
        FSyncingFocus = false;
        if (keepFocus) {
            // the scroll range follows the new nodes only after a layout
            executeDelayedItemsLayout();
            verticalScrollBar()->setValue(scrolledTo);
        }
        else if (focus)
            scrollToItem(focus);
        // The same object needs no notice; another one (the schema was read
        // again) or none (it is gone) does. A deleted object's address may
        // come back for a new one, so it is not compared.
        if (!wasCurrent && FCurrentItem) {
            FCurrentItem = nullptr;
            FAsync->DoLater(TThreadMethod(this, &TKorvaneSchemaTree::NotifySelectionAndCurrentItem), toIfNotQueued);
        }
        SetCurrentItem(NodeData(focus));
        FillSelection();
    };
    try {
        QObject* root = FTreeViewAdapter->GetRoot();
        const int n = FTreeViewAdapter->GetItemCount(root);
        if (KeepNodes) {
            // The nodes are brought up to date where they are rather than
            // made again (ten thousand tables cost a tenth of a second); the
            // tree then goes through what a rebuild's empty tree starts
            // from, no focused and no selected node, so that what follows
            // restores the same expanded nodes, focus and selection.
            setCurrentItem(nullptr);
            clearSelection();
            for (int i = 0; i < n; ++i)
                SyncNode(topLevelItem(i), FTreeViewAdapter->GetItem(root, i));
            // A node that took another's item by its place leaves the
            // first-node map behind: it is made again in depth-first order.
            IndexNodes();
        } else {
            ClearNodes();
            for (int i = 0; i < n; ++i)
                AddSubtree(nullptr, FTreeViewAdapter->GetItem(root, i));
        }
    } catch (...) {
        restore();
        setUpdatesEnabled(true);
        throw;
    }
    restore();
    setUpdatesEnabled(true);
    ShowProgress(u"Finished rebuilding tree."_s);
}

void TKorvaneSchemaTree::TextChange(QObject*, QObject* Item)
{
    if (QTreeWidgetItem* node = FindNode(Item))
        UpdateNode(node);
}

void TKorvaneSchemaTree::ChildrenListed(QObject*, QObject* Item)
{
    // A database whose tables are listed while their details are read: its
    // node takes them where it stands, and nothing else moves. A node that
    // holds the focus below it is left to the notice that ends the read,
    // which restores the focus as every change does.
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < topLevelItemCount() && !node; ++i)
        if (NodeData(topLevelItem(i)) == Item)
            node = topLevelItem(i);
    if (!node || !FTreeViewAdapter)
        return;
    for (QTreeWidgetItem* focused = currentItem(); focused; focused = focused->parent())
        if (focused->parent() == node)
            return;
    setUpdatesEnabled(false);
    try {
        SyncNode(node, Item);
        IndexNodes();
    } catch (...) {
        setUpdatesEnabled(true);
        throw;
    }
    setUpdatesEnabled(true);
}

void TKorvaneSchemaTree::PaintNow(QObject*, QObject* Item)
{
    if (!window()->windowHandle())
        return;
    if (QTreeWidgetItem* node = FindNode(Item)) {
        UpdateNode(node);
        viewport()->update(visualItemRect(node));
        viewport()->repaint();
    }
}

void TKorvaneSchemaTree::FocusedNodeChanged(QTreeWidgetItem* Current)
{
    if (!FSyncingFocus)
        SetCurrentItem(NodeData(Current));
}

void TKorvaneSchemaTree::SetCurrentItem(QObject* Value)
{
    if (Value == FCurrentItem)
        return;
    FCurrentItem = Value;
    QTreeWidgetItem* node = Value ? FindNode(Value) : nullptr;
    if (Value && !node) {
        // The item may be a detail not made yet.
        MakeAllChildren();
        node = FindNode(Value);
    }
    FSyncingFocus = true;
    if (currentItem() != node)
        setCurrentItem(node);
    if (node)
        scrollToItem(node);
    else
        clearSelection();
    FSyncingFocus = false;
    FillSelection();
    // One deferred call for both notices: a burst of changes gives one of each.
    FAsync->DoLater(TThreadMethod(this, &TKorvaneSchemaTree::NotifySelectionAndCurrentItem), toIfNotQueued);
}

void TKorvaneSchemaTree::FillSelection()
{
    TListUpdateScope scope(*FSelection);
    FSelection->Clear();
    for (QTreeWidgetItem* node : selectedItems())
        if (QObject* item = NodeData(node))
            FSelection->Add(item);
}

void TKorvaneSchemaTree::NotifySelectionAndCurrentItem()
{
    FNotifier->NotifyPropertyChanged(this, u"Selection"_s);
    FNotifier->NotifyPropertyChanged(this, u"CurrentItem"_s);
}

void TKorvaneSchemaTree::SetDisableUI(bool Value)
{
    if (FDisableUI == Value)
        return;
    FDisableUI = Value;
    if (Value)
        FTreeLostFocusToDisabling = hasFocus();
    setEnabled(!Value);
    if (!Value && FTreeLostFocusToDisabling) {
        FTreeLostFocusToDisabling = false;
        QWidget* focused = QApplication::focusWidget();
        if (focusPolicy() != Qt::NoFocus && isVisible() && (!focused || focused == window()))
            setFocus();
    }
}

// --- dragging objects onto another database --------------------------------------------------

void TKorvaneSchemaTree::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        FTreeX = event->position().toPoint().x();
        FTreeY = event->position().toPoint().y();
    }
    TZelTreeList::mousePressEvent(event);
}

void TKorvaneSchemaTree::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // Both coordinates must change: a move along one axis is no drag.
    if ((event->buttons() & Qt::LeftButton) && p.x() != FTreeX && p.y() != FTreeY && state() != DraggingState
        && currentItem() && Level(currentItem()) == ObjectLevel()) {
        StartObjectDrag();
        return;
    }
    // The list's own drag start and rubber band are not used.
    event->accept();
}

void TKorvaneSchemaTree::StartObjectDrag()
{
    QTreeWidgetItem* dragged = currentItem();
    auto* drag = new QDrag(this);
    auto* data = new QMimeData();
    data->setData(kObjectsMimeType, QByteArray());
    drag->setMimeData(data);
    FObjectDragActive = true;
    try {
        ExecObjectDrag(drag);
    } catch (...) {
        FObjectDragActive = false;
        drag->deleteLater();
        throw;
    }
    FObjectDragActive = false;
    drag->deleteLater();
    // The drop may have moved the focus; the dragged node keeps it.
    if (dragged && FNodes.value(NodeData(dragged)) == dragged) {
        setCurrentItem(dragged, 0, QItemSelectionModel::NoUpdate);
        scrollToItem(dragged);
    }
}

void TKorvaneSchemaTree::ExecObjectDrag(QDrag* Drag)
{
    Drag->exec(Qt::CopyAction);
}

bool TKorvaneSchemaTree::IsObjectDrag(const QDropEvent* Event) const
{
    return FObjectDragActive && Event->mimeData() && Event->mimeData()->hasFormat(kObjectsMimeType);
}

bool TKorvaneSchemaTree::CanDropOn(const QPoint& Pos) const
{
    QTreeWidgetItem* focused = currentItem();
    if (!focused || Level(focused) != ObjectLevel())
        return false;
    QTreeWidgetItem* target = itemAt(Pos);
    return !target || DatabaseNode(target) != DatabaseNode(focused);
}

void TKorvaneSchemaTree::dragEnterEvent(QDragEnterEvent* event)
{
    if (IsObjectDrag(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TKorvaneSchemaTree::dragMoveEvent(QDragMoveEvent* event)
{
    if (IsObjectDrag(event) && CanDropOn(event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TKorvaneSchemaTree::dropEvent(QDropEvent* event)
{
    // Nodes never move: the list's own drop handling is not run.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (!IsObjectDrag(event))
        return;
    QTreeWidgetItem* focused = currentItem();
    QTreeWidgetItem* under = itemAt(event->position().toPoint());
    if (!under || !focused)
        return;
    QTreeWidgetItem* target = DatabaseNode(under);
    QTreeWidgetItem* source = DatabaseNode(focused);
    if (source == target)
        return;
    const int level = ObjectLevel();
    TObjectArray selection;
    for (QTreeWidgetItem* node : selectedItems()) {
        int l = Level(node);
        if (l < level)
            continue;
        QTreeWidgetItem* object = node;
        for (; l > level; --l)
            object = object->parent();
        if (DatabaseNode(object) != target)
            selection.append(NodeData(object));
    }
    if (OnCopyObjects)
        OnCopyObjects(this, selection, NodeData(source), NodeData(target));
}

void TKorvaneSchemaTree::FilesDropped(QObject*, const QPoint&, TStringList* Files)
{
    if (!OnDropFile || !Files)
        return;
    for (qsizetype i = 0; i < Files->Count(); ++i)
        OnDropFile(this, Files->Lines().at(i));
}
