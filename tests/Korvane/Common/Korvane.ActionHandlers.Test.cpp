/*
 * Checks that one event of a view reaches several bound targets, in the order they were added, and
 * that bindings may change while a delivery is running. Each target appends a line to a shared
 * list, so comparing that list checks the arguments, the order and the number of calls at once.
 * The view's event is fired directly, without a window. The binding object is obtained from
 * ActionBinding() in both tests, so each test removes what it added.
 */
#include "Korvane.ActionHandlers.h"

#include "Zel.Binding.Action.h"
#include "Zel.Test.Support.h"

#include <QtCore/QObject>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// A view with the two events, fired as the schema tree and a file drop do.
class TDropView : public QObject
{
    Q_OBJECT
public:
    TCopyObjectsEvent OnCopyObjects;
    TFileEvent OnDropFile;
};

// Records each call as "id:what"; OnCall runs after the recording.
class TDropTarget : public QObject
{
    Q_OBJECT
public:
    TDropTarget(QStringList* calls, const QString& id) : FCalls(calls), FId(id) {}

    Q_INVOKABLE void CopyObjects(QObject* Sender, const QList<QObject*>& Selection, QObject* Source, QObject* Target)
    {
        QStringList names;
        for (QObject* o : Selection)
            names << o->objectName();
        // For example "a:tree:t1,t2:main>other": target a, sender tree, selection t1 and t2,
        // source main, target other.
        FCalls->append(FId + u':' + Sender->objectName() + u':' + names.join(u',') + u':' + Source->objectName()
                       + u'>' + Target->objectName());
        // Runs while the event is still being delivered, which lets a test change the bindings
        // from inside a handler.
        if (OnCall)
            OnCall();
    }
    Q_INVOKABLE void DropFile(QObject* Sender, const QString& FileName)
    {
        FCalls->append(FId + u':' + Sender->objectName() + u':' + FileName);
        if (OnCall)
            OnCall();
    }

    std::function<void()> OnCall;

private:
    QStringList* FCalls;
    QString FId;
};

ZEL_REGISTER_EVENTS(TDropView, ZEL_EVENT(TDropView, OnCopyObjects), ZEL_EVENT(TDropView, OnDropFile))

QObject* Named(QObject* o, const QString& name)
{
    o->setObjectName(name);
    return o;
}

} // namespace

TEST(KorvaneActionHandlers, CopiedObjectsReachEveryTargetWithTheSameArguments)
{
    TActionBinding& binding = ActionBinding();
    QStringList calls;
    TDropView view;
    view.setObjectName(u"tree"_s);
    QObject t1, t2, main, other;
    const TObjectArray selection {Named(&t1, u"t1"_s), Named(&t2, u"t2"_s)};
    Named(&main, u"main"_s);
    Named(&other, u"other"_s);
    TDropTarget a(&calls, u"a"_s), b(&calls, u"b"_s);
    // The lower-case name is deliberate input: handler names are matched without regard to letter
    // case, and the later removal with "CopyObjects" has to find this same binding.
    binding.Add(&view, u"OnCopyObjects"_s, &a, u"copyobjects"_s);
    binding.Add(&view, u"OnCopyObjects"_s, &b, u"CopyObjects"_s);
    ASSERT_TRUE(bool(view.OnCopyObjects));
    view.OnCopyObjects(&view, selection, &main, &other);
    EXPECT_EQ(calls, (QStringList {u"a:tree:t1,t2:main>other"_s, u"b:tree:t1,t2:main>other"_s}));

    binding.Remove(&view, u"OnCopyObjects"_s, &a, u"CopyObjects"_s);
    binding.Remove(&view, u"OnCopyObjects"_s, &b, u"CopyObjects"_s);
    EXPECT_FALSE(bool(view.OnCopyObjects));   // no target left: nothing handles it
}

TEST(KorvaneActionHandlers, FileTargetsMayUnbindDuringTheDelivery)
{
    TActionBinding& binding = ActionBinding();
    QStringList calls;
    TDropView view;
    view.setObjectName(u"grid"_s);
    TDropTarget a(&calls, u"a"_s), b(&calls, u"b"_s), c(&calls, u"c"_s);
    binding.Add(&view, u"OnDropFile"_s, &a, u"DropFile"_s);
    binding.Add(&view, u"OnDropFile"_s, &b, u"DropFile"_s);
    binding.Add(&view, u"OnDropFile"_s, &c, u"DropFile"_s);

    // a unbinds itself: b and c still get the file.
    a.OnCall = [&] { binding.Remove(&view, u"OnDropFile"_s, &a, u"DropFile"_s); };
    view.OnDropFile(&view, u"/tmp/shop.db"_s);
    EXPECT_EQ(calls, (QStringList {u"a:grid:/tmp/shop.db"_s, u"b:grid:/tmp/shop.db"_s, u"c:grid:/tmp/shop.db"_s}));

    // b removes c, which later in the same delivery is skipped.
    calls.clear();
    // By now only b and c are bound, since a left during the first drop. The removal happens
    // before c's turn, so the list holds b's line alone.
    b.OnCall = [&] { binding.Remove(&view, u"OnDropFile"_s, &c, u"DropFile"_s); };
    view.OnDropFile(&view, u"/tmp/other.db"_s);
    EXPECT_EQ(calls, QStringList {u"b:grid:/tmp/other.db"_s});
    // b is still bound here, and the view is about to go out of scope.
    binding.RemoveBindingsForObject(&view);
}

#include "Korvane.ActionHandlers.Test.moc"
