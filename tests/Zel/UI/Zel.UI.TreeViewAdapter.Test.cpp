/*
 * Checks the tree view adapter's base class through a small subclass that presents plain QObjects
 * as a tree. The subclass answers for root, items and texts, while the selection list, the
 * observers and the node events come from the base. A recorder turns the notifications into
 * strings, so the tests can compare order and number in one go.
 */
#include "Zel.UI.TreeViewAdapter.h"

#include "Zel.Test.Support.h"

#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <memory>

using namespace Qt::StringLiterals;

// A tree of plain objects: children are the QObject children, texts the names.
class TTestTreeAdapter : public TTreeViewAdapter
{
    Q_OBJECT
public:
    using TTreeViewAdapter::TTreeViewAdapter;
    QObject* GetRoot() const override { return FRoot; }
    void SetRoot(QObject* Value) override { FRoot = Value; }
    // The suffix makes the text differ from the name, so a test can tell which of the two was
    // asked for.
    QString GetText(QObject* Item) const override { return Item->objectName() + u" *"_s; }
    QString GetName(QObject* Item) const override { return Item->objectName(); }
    QString GetIconName(QObject*) const override { return u"table"_s; }
    // The index must lie within 0 and GetItemCount - 1; QList::at does not accept others.
    QObject* GetItem(QObject* Parent, int Index) const override { return Parent->children().at(Index); }
    int GetItemCount(QObject* Parent) const override { return int(Parent->children().size()); }

private:
    QObject* FRoot = nullptr;
};

namespace {

struct TRecorder : QObject
{
    QStringList Seen;
    void PropertyChanged(QObject*, const QString& Name) { Seen.append(Name); }
    void Collection(QObject* Sender, QObject* Item, TZelCollectionNotification Action)
    {
        // Written as sender:item:action, with the action as its number and a null item as an empty
        // part.
        Seen.append(Sender->objectName() + u':' + (Item ? Item->objectName() : QString()) + u':' + QString::number(Action));
    }
    void Text(QObject*, QObject* Item) { Seen.append(u"text:"_s + Item->objectName()); }
};

} // namespace

TEST(TreeViewAdapter, ASelectionChangeNotifiesOnceAndTheBracketNothing)
{
    TTestTreeAdapter adapter;
    TRecorder recorder;
    adapter.AddObserver(TPropertyChangedEvent::Of<&TRecorder::PropertyChanged>(&recorder));
    QObject a, b;
    adapter.GetSelection()->BeginUpdate();
    adapter.GetSelection()->Add(&a);
    adapter.GetSelection()->EndUpdate();   // vnListModified counts, the bracket does not
    adapter.GetSelection()->Add(&b);
    adapter.GetSelection()->Exchange(0, 1);
    adapter.GetSelection()->Extract(&a);
    // Only the property name is recorded, so this checks the total of five notices and not which
    // call gave which.
    EXPECT_EQ(recorder.Seen, QStringList(5, u"Selection"_s));
}

TEST(TreeViewAdapter, ObserversAndNodeEvents)
{
    TTestTreeAdapter adapter;
    adapter.setObjectName(u"adapter"_s);
    TRecorder recorder;
    QObject item;
    item.setObjectName(u"t1"_s);
    // Kept in a variable because RemoveObserver has to be given an equal value to find the entry.
    const auto observer = TZelCollectionNotifyEvent::Of<&TRecorder::Collection>(&recorder);
    adapter.AddObserver(observer);
    adapter.AddObserver(observer);
    adapter.NotifyObservers(&item, vnAdded);
    // The observer was added twice and is therefore called twice. Removing takes out one entry, so
    // the next notification still arrives once.
    adapter.RemoveObserver(observer);
    adapter.NotifyObservers(&item, vnRemoved);
    EXPECT_EQ(recorder.Seen, (QStringList {u"adapter:t1:0"_s, u"adapter:t1:0"_s, u"adapter:t1:1"_s}));

    recorder.Seen.clear();
    adapter.DoTextChange(&item);   // unassigned: nothing
    adapter.SetOnTextChange(TTextChangeEvent::Of<&TRecorder::Text>(&recorder));
    adapter.DoTextChange(&item);
    // No paint handler is assigned, so this call must add nothing to the list.
    adapter.DoPaintNow(&item);
    EXPECT_EQ(recorder.Seen, QStringList {u"text:t1"_s});
}

TEST(TreeViewAdapter, NavigatesThroughTheSubclassAndLeavesTheSelectedObjectsAlone)
{
    QObject root;
    auto* child = new QObject(&root);
    child->setObjectName(u"customer"_s);
    // A QPointer turns null when its object is destroyed, which makes a deletion by the adapter
    // visible after the inner scope.
    QPointer<QObject> selected(child);
    {
        auto adapter = std::make_unique<TTestTreeAdapter>();
        ITreeViewAdapter* intf = adapter.get();
        intf->SetRoot(&root);
        ASSERT_EQ(intf->GetItemCount(intf->GetRoot()), 1);
        EXPECT_EQ(intf->GetText(intf->GetItem(&root, 0)), u"customer *"_s);
        // Reads through Qt's property system, which must reach the root held by the subclass.
        EXPECT_EQ(adapter->property("Root").value<QObject*>(), &root);
        intf->GetSelection()->Add(child);
    }
    EXPECT_FALSE(selected.isNull());
}

#include "Zel.UI.TreeViewAdapter.Test.moc"
