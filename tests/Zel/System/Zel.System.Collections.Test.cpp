/*
 * Checks the observable object list: which notifications each operation sends, who deletes the
 * items, and how copying treats them. TListWatcher registers as an observer and writes the
 * notifications down as text, so a test compares a whole sequence at once. TListFixture supplies
 * an owning list that already holds three items. Ownership is the state that shapes most outcomes,
 * since it decides whether items are deleted, cloned and watched for changes.
 */
#include "Zel.System.Collections.h"

#include "Zel.Test.Fixtures.h"
#include "Zel.Test.Support.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Rtti.h"

#include <QtCore/QPointer>

#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Indexed by the notification's value, so the order must match that of the
// TZelCollectionNotification enumerators.
const char* const kindNames[] = {"Added", "Removed", "Extracted", "Modified", "ListModified",
                                 "BeginUpdate", "EndUpdate"};

// Records every notification as "Kind" or "Kind name".
class TListWatcher : public QObject
{
public:
    // A null item, as with BeginUpdate, leaves the kind alone on the line, and an object that is
    // not a TFixtureItem shows as a question mark.
    void Changed(QObject* sender, QObject* item, TZelCollectionNotification action)
    {
        QString line = QString::fromLatin1(kindNames[action]);
        if (auto* i = qobject_cast<TFixtureItem*>(item))
            line += u' ' + i->Name();
        else if (item)
            line += u" ?"_s;
        Log.append(line);
        Senders.append(sender);
    }
    // Builds a new event at each call. Events with the same routine and object are equal, so
    // RemoveObserver can be given a second Handler() result.
    TZelCollectionNotifyEvent Handler() { return TZelCollectionNotifyEvent::Of<&TListWatcher::Changed>(this); }
    QStringList Log;
    QList<QObject*> Senders;
};

// A list of three owned items a, b, c.
struct TListFixture
{
    TListFixture()
    {
        for (const char* n : {"a", "b", "c"})
            List.Add(new TFixtureItem(QString::fromLatin1(n), 1));
        a = List.Items(0);
        b = List.Items(1);
        c = List.Items(2);
        // The watcher joins after the items are in, so a test's log starts empty.
        List.AddObserver(Watcher.Handler());
    }
    TZelObjectList<TFixtureItem> List;
    TListWatcher Watcher;
    // Plain pointers for the tests' convenience. The list owns the items, so each pointer dangles
    // once the list has deleted its item.
    TFixtureItem* a;
    TFixtureItem* b;
    TFixtureItem* c;
};

} // namespace

TEST(ZelObjectList, NotificationSequences)
{
    // Lives on the stack and is not in the list, so Remove must not delete it. The call returns -1
    // but still reports "Removed x".
    TFixtureItem outsider(u"x"_s, 0);
    // Each row runs on a fresh fixture and gives the exact log expected. Outside an update, Delete
    // sends ListModified after Removed, while Remove, Add and Extract send a single notification.
    // Clear goes from the last item to the first.
    const struct { const char* what; std::function<void(TListFixture&)> act; QStringList log; } cases[] = {
        {"clear", [](TListFixture& f) { f.List.Clear(); },
         {u"BeginUpdate"_s, u"Removed c"_s, u"Removed b"_s, u"Removed a"_s, u"ListModified"_s, u"EndUpdate"_s}},
        {"clear of an empty list", [](TListFixture& f) {
             // The watcher is taken off while the list is emptied, so the log shows just the
             // second Clear, which changes nothing and therefore sends no ListModified.
             f.List.RemoveObserver(f.Watcher.Handler());
             f.List.Clear();
             f.List.AddObserver(f.Watcher.Handler());
             f.List.Clear();
         },
         {u"BeginUpdate"_s, u"EndUpdate"_s}},
        {"add", [](TListFixture& f) { EXPECT_EQ(f.List.Add(new TFixtureItem(u"d"_s, 0)), 3); },
         {u"Added d"_s}},
        {"insert", [](TListFixture& f) { f.List.Insert(0, new TFixtureItem(u"d"_s, 0)); }, {u"Added d"_s}},
        {"delete", [](TListFixture& f) { f.List.Delete(1); }, {u"Removed b"_s, u"ListModified"_s}},
        {"remove", [](TListFixture& f) { EXPECT_EQ(f.List.Remove(f.b), 1); }, {u"Removed b"_s}},
        {"remove of an absent item", [&](TListFixture& f) { EXPECT_EQ(f.List.Remove(&outsider), -1); },
         {u"Removed x"_s}},
        {"extract", [](TListFixture& f) { delete f.List.Extract(f.b); }, {u"Extracted b"_s}},
        {"exchange", [](TListFixture& f) { f.List.Exchange(0, 2); }, {u"ListModified"_s}},
        {"item change", [](TListFixture& f) { f.b->SetSize(5); }, {u"Modified b"_s}},
        {"item change of an extracted item", [](TListFixture& f) {
             // Extract hands the item to the caller, who must delete it. The later size change is
             // not logged because the list has stopped listening to it.
             std::unique_ptr<TFixtureItem> gone(f.List.Extract(f.b));
             gone->SetSize(5);
         },
         {u"Extracted b"_s}},
        {"update without change", [](TListFixture& f) {
             f.List.BeginUpdate();
             f.List.EndUpdate();
         },
         {u"BeginUpdate"_s, u"EndUpdate"_s}},
        {"nested update", [](TListFixture& f) {
             // The inner pair is silent. Added and Removed are still sent at once, but the rename
             // of b is not sent as Modified; one ListModified before the outer EndUpdate covers
             // it.
             f.List.BeginUpdate();
             f.List.BeginUpdate();
             f.List.Add(new TFixtureItem(u"d"_s, 0));
             f.List.Delete(0);
             f.b->SetName(u"B"_s);
             f.List.EndUpdate();
             f.List.EndUpdate();
         },
         {u"BeginUpdate"_s, u"Added d"_s, u"Removed a"_s, u"ListModified"_s, u"EndUpdate"_s}},
        {"item change inside an update", [](TListFixture& f) {
             f.List.BeginUpdate();
             // No "Modified b" appears, yet the change is enough for a ListModified when the
             // update ends.
             f.b->SetSize(5);
             f.List.EndUpdate();
         },
         {u"BeginUpdate"_s, u"ListModified"_s, u"EndUpdate"_s}},
        {"end without begin", [](TListFixture& f) {
             f.List.EndUpdate();
             // An unmatched EndUpdate must not take the lock below zero, or the next BeginUpdate
             // would not open an update properly.
             EXPECT_EQ(f.List.UpdateLock(), 0);
         },
         {}},
        {"replacing an item", [](TListFixture& f) { f.List.SetItems(0, new TFixtureItem(u"d"_s, 0)); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TListFixture f;
        c.act(f);
        EXPECT_EQ(f.Watcher.Log, c.log);
        for (QObject* sender : f.Watcher.Senders)
            EXPECT_EQ(sender, &f.List);
    }
}

TEST(ZelObjectList, OwningListsDeleteWhatTheyLetGo)
{
    TListFixture f;
    // A QPointer turns null when its object is destroyed, so deletion can be seen without touching
    // freed memory.
    QPointer<TFixtureItem> a(f.a), b(f.b), c(f.c);
    f.List.Delete(0);
    EXPECT_TRUE(a.isNull());
    f.List.Remove(f.b);
    EXPECT_TRUE(b.isNull());
    // Takes over the extracted item, which the list will no longer delete.
    std::unique_ptr<TFixtureItem> extracted(f.List.Extract(f.c));
    EXPECT_FALSE(c.isNull());
    EXPECT_EQ(f.List.Count(), 0);

    // Created on the heap so that it can be destroyed while the watcher is still there to hear of
    // it.
    auto* list = new TZelObjectList<TFixtureItem>();
    TListWatcher watcher;
    list->AddObserver(watcher.Handler());
    QPointer<TFixtureItem> x(new TFixtureItem(u"x"_s, 0));
    QPointer<TFixtureItem> y(new TFixtureItem(u"y"_s, 0));
    list->Add(x);
    list->Add(y);
    // Replacing an item in an owning list deletes the one that was there.
    list->SetItems(1, new TFixtureItem(u"z"_s, 0));
    EXPECT_TRUE(y.isNull());
    // Drops the entries from the two Add calls, so whatever is logged next comes from the
    // destruction.
    watcher.Log.clear();
    delete list;
    EXPECT_TRUE(x.isNull());
    EXPECT_TRUE(watcher.Log.isEmpty());   // destruction tells nobody
}

TEST(ZelObjectList, NonOwningListNeitherDeletesNorForwardsChanges)
{
    TFixtureItem a(u"a"_s, 1);
    {
        // The list must not own a, which is a stack object. Its change to size 2 while in the list
        // leaves no entry in the log.
        TZelObjectList<TFixtureItem> list(false);
        TListWatcher watcher;
        list.AddObserver(watcher.Handler());
        list.AddObserver(watcher.Handler());   // one observer, however often added
        list.Add(&a);
        a.SetSize(2);
        list.Clear();
        EXPECT_EQ(watcher.Log, (QStringList {u"Added a"_s, u"BeginUpdate"_s, u"Removed a"_s, u"ListModified"_s,
                                             u"EndUpdate"_s}));
        // Puts the item back so that the list is destroyed while holding it; the count checked
        // afterwards shows that nothing of the list stays on the item.
        list.Add(&a);
    }
    EXPECT_EQ(a.ObserverCount(), 0);
}

TEST(ZelObjectList, CopyFromClonesOwnedItemsAndSharesOthers)
{
    TZelObjectList<TFixtureItem> owning;
    owning.Add(new TFixtureItem(u"a"_s, 1));
    owning.Add(new TFixtureItem(u"b"_s, 2));
    TFixtureItem shared(u"s"_s, 3);
    TZelObjectList<TFixtureItem> borrowing(false);
    borrowing.Add(&shared);

    TZelObjectList<TFixtureItem> dest(false);
    dest.Add(new TFixtureItem(u"old"_s, 0));
    // dest does not own its first item, so CopyFrom drops it without deleting it and this pointer
    // has to free it.
    std::unique_ptr<TFixtureItem> old(dest.Items(0));
    TListWatcher watcher;
    dest.AddObserver(watcher.Handler());
    dest.CopyFrom(owning);
    EXPECT_EQ(watcher.Log, (QStringList {u"BeginUpdate"_s, u"Removed old"_s, u"Added a"_s, u"Added b"_s,
                                         u"ListModified"_s, u"EndUpdate"_s}));
    // CopyFrom takes over the source's ownership setting along with the items: dest started as
    // non-owning and now owns its clones.
    EXPECT_TRUE(dest.OwnsObjects());
    ASSERT_EQ(dest.Count(), 2);
    EXPECT_NE(dest.Items(0), owning.Items(0));
    // The pointers differ, as checked above, so this comparison goes by content.
    EXPECT_TRUE(SameObjects(&dest, &owning));

    // Owned copies report their changes; the source's items are untouched.
    watcher.Log.clear();
    dest.Items(1)->SetSize(9);
    EXPECT_EQ(watcher.Log, QStringList {u"Modified b"_s});
    EXPECT_EQ(owning.Items(1)->Size(), 2);

    dest.CopyFrom(borrowing);
    EXPECT_FALSE(dest.OwnsObjects());
    ASSERT_EQ(dest.Count(), 1);
    // The source does not own its item, so the same pointer is shared instead of a clone being
    // made.
    EXPECT_EQ(dest.Items(0), &shared);

    dest.CopyFrom(dest);   // copying a list onto itself keeps it
    EXPECT_EQ(dest.Count(), 1);
}

TEST(ZelObjectList, CopyPropertiesNeedsAList)
{
    TZelObjectList<TFixtureItem> list;
    TFixtureItem notAList;
    // The casts give both elements one type, which the braced list needs for deduction. An object
    // of the wrong class and a null source must fail alike.
    for (const QObject* source : {static_cast<const QObject*>(&notAList), static_cast<const QObject*>(nullptr)}) {
        try {
            list.CopyProperties(source);
            ADD_FAILURE() << "accepted a source that is not a list";
        } catch (const EInvalidCast& e) {
            EXPECT_EQ(e.Message(), u"Invalid class typecast"_s);
        }
    }
}

TEST(ZelObjectList, ItemClass)
{
    TZelObjectListBase untyped;
    EXPECT_EQ(untyped.GetItemClass(), &QObject::staticMetaObject);
    untyped.SetItemClass(&TFixtureModel::staticMetaObject);
    EXPECT_EQ(untyped.GetItemClass(), &TFixtureModel::staticMetaObject);

    // A typed list accepts its element class or a descendant of it. Anything else, null included,
    // leaves the element class in force without an error.
    const struct { TClass set; TClass result; } cases[] = {
        {&TFixtureItem::staticMetaObject, &TFixtureBase::staticMetaObject},   // unrelated: ignored
        {&QObject::staticMetaObject, &TFixtureBase::staticMetaObject},        // ancestor: ignored
        {nullptr, &TFixtureBase::staticMetaObject},
        {&TFixtureModel::staticMetaObject, &TFixtureModel::staticMetaObject},
        {&TFixtureDerived::staticMetaObject, &TFixtureDerived::staticMetaObject},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set ? c.set->className() : "nil");
        // A new list for each row keeps a class accepted earlier from hiding one that should have
        // been ignored.
        TZelObjectList<TFixtureBase> typed;
        EXPECT_EQ(typed.GetItemClass(), &TFixtureBase::staticMetaObject);
        typed.SetItemClass(c.set);
        EXPECT_EQ(typed.GetItemClass(), c.result);
    }
}

TEST(ZelObjectList, UntypedAccessThroughIObjectList)
{
    TFixtureItems list;
    IObjectList* intf = Supports<IObjectList>(&list);
    // Fatal on failure, because the pointer is dereferenced below.
    ASSERT_NE(intf, nullptr);
    EXPECT_NE(Supports<ICopyProperties>(&list), nullptr);
    TListWatcher watcher;
    list.AddObserver(watcher.Handler());
    EXPECT_EQ(intf->Add(new TFixtureItem(u"a"_s, 1)), 0);
    intf->Add(new TFixtureItem(u"b"_s, 2));
    EXPECT_EQ(intf->GetCount(), 2);
    EXPECT_EQ(qobject_cast<TFixtureItem*>(intf->GetItem(1))->Name(), u"b"_s);
    intf->Delete(0);
    intf->Clear();
    EXPECT_EQ(watcher.Log, (QStringList {u"Added a"_s, u"Added b"_s, u"Removed a"_s, u"ListModified"_s,
                                         u"BeginUpdate"_s, u"Removed b"_s, u"ListModified"_s, u"EndUpdate"_s}));
    int n = 0;
    list.Add(new TFixtureItem(u"c"_s, 3));
    // Iteration yields typed items, so Size() needs no cast. Only c is left after the Clear, which
    // makes the sum 3.
    for (TFixtureItem* item : list)
        n += item->Size();
    EXPECT_EQ(n, 3);
}

// An owning list keeps no destruction watch on itself for its items: no
// handler of it stays on an item that outlives it, whether the item left
// while the list owned it, while it did not for a moment, or the list went
// while not owning it. A change of such an item afterwards reaches nobody.
TEST(ZelObjectList, NoHandlerOfAnOwningListOutlivesItOnAnItem)
{
    // These are stack objects declared outside the block, so they outlive the list and it must not
    // delete them. Each therefore leaves by Extract, or after ownership has been switched off.
    TFixtureItem kept(u"kept"_s, 0), extracted(u"extracted"_s, 0), removed(u"removed"_s, 0);
    {
        TZelObjectList<TFixtureItem> list;
        list.Add(&kept);
        list.Add(&extracted);
        list.Add(&removed);
        EXPECT_EQ(kept.ObserverCount(), 1);
        list.Extract(&extracted);
        EXPECT_EQ(extracted.ObserverCount(), 0);
        // Has to come before the Delete, which would otherwise destroy a stack object. It also
        // sets up the case of a list that ends while not owning its items.
        list.SetOwnsObjects(false);
        list.Delete(list.IndexOf(&removed));
        EXPECT_EQ(removed.ObserverCount(), 0);
        // The list goes while it does not own what it holds.
    }
    EXPECT_EQ(kept.ObserverCount(), 0);
    // A handler left behind would now call into a destroyed list.
    kept.SetSize(1);
    removed.SetSize(1);
    EXPECT_EQ(kept.Size(), 1);
}
