/*
 * Exercises how a model tells its observers about property changes: the order of the calls, and
 * what happens when a handler changes the observer list, raises, or destroys the model, or when an
 * observer dies first. Handlers append their tag and the property name to one shared list, which
 * the tests compare with an expected sequence. Handlers that act on the model reach it through a
 * pointer that must be set before the first notification. Where model and observers both live on
 * the stack, the model is declared first, so the observers are destroyed while it still exists.
 */
#include "Zel.System.NotifyProperty.h"

#include "Zel.Test.Fixtures.h"
#include "Zel.Test.Support.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.SmartReferences.h"

#include <QtCore/QObject>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Shared by the tests that run in this process, so a test clears it before the notifications it
// wants to inspect. Entries read tag:property, for example a:Name.
QStringList calls;

// An observer whose handlers record their calls and act on the model during the walk.
class TObserver : public QObject
{
public:
    explicit TObserver(const QString& tag) : FTag(tag) {}

    void Record(QObject*, const QString& name) { calls.append(FTag + u':' + name); }
    // Runs again on the second walk and adds the same handler again. The expected second list
    // still holds late:Name once, because a handler that is already present is not added twice.
    void AddLate(QObject* sender, const QString& name)
    {
        Record(sender, name);
        Model->AddObserver(TPropertyChangedEvent::Of<&TObserver::Record>(Late));
    }
    void RemoveSelf(QObject* sender, const QString& name)
    {
        Record(sender, name);
        Model->RemoveObserver(TPropertyChangedEvent::Of<&TObserver::RemoveSelf>(this));
    }
    // The entry is recorded before the throw, so the expected list includes the failing observer
    // but nobody after it.
    void Raise(QObject* sender, const QString& name)
    {
        Record(sender, name);
        throw Exception(u"observer failed"_s);
    }
    // Needs a model made with new and not deleted elsewhere. Model dangles afterwards, so neither
    // this handler nor the test may use it again.
    void DestroyModel(QObject* sender, const QString& name)
    {
        Record(sender, name);
        delete Model;
    }

    TNotifyPropertyChanged* Model = nullptr;
    TObserver* Late = nullptr;

private:
    QString FTag;
};

TPropertyChangedEvent RecordOf(TObserver* o) { return TPropertyChangedEvent::Of<&TObserver::Record>(o); }

// Counts the calls that reach the two-argument notification.
class TCountingModel : public TNotifyPropertyChanged
{
public:
    void NotifyPropertyChanged(QObject* Sender, const QString& PropertyName) override
    {
        // Counted before the base call, so the number tells whether the one-argument form got as
        // far as this virtual method, not whether an observer was reached.
        ++Calls;
        TNotifyPropertyChanged::NotifyPropertyChanged(Sender, PropertyName);
    }
    using TNotifyPropertyChanged::NotifyPropertyChanged;
    int Calls = 0;
};

// Passes false to the base constructor, which leaves ObserveDestruction() false: such a model is
// not told when an observer is destroyed.
class TQuietModel : public TNotifyPropertyChanged
{
public:
    TQuietModel() : TNotifyPropertyChanged(nullptr, false) {}
};

} // namespace

TEST(NotifyPropertyChanged, ObserversAreCalledOnceEachInOrderOfAddition)
{
    calls.clear();
    TFixtureItem item;
    TObserver a(u"a"_s);
    TObserver b(u"b"_s);
    item.AddObserver(RecordOf(&b));
    item.AddObserver(RecordOf(&a));
    // The second addition of b is dropped and b keeps its first place, hence a count of 2 and b
    // ahead of a in the expected calls.
    item.AddObserver(RecordOf(&b));
    EXPECT_EQ(item.ObserverCount(), 2);
    item.SetName(u"x"_s);
    item.SetName(u"x"_s);   // no change, no notice
    item.SetSize(2);
    EXPECT_EQ(calls, (QStringList {u"b:Name"_s, u"a:Name"_s, u"b:Size"_s, u"a:Size"_s}));

    item.RemoveObserver(RecordOf(&b));
    calls.clear();
    item.SetSize(3);
    EXPECT_EQ(calls, QStringList {u"a:Size"_s});
}

TEST(NotifyPropertyChanged, WithoutObserversNothingIsCalled)
{
    TCountingModel model;
    model.NotifyPropertyChanged(u"Name"_s);
    // With no observers the one-argument form returns without making the two-argument call; after
    // one is added the same call gets through and the count becomes 1.
    EXPECT_EQ(model.Calls, 0);
    TObserver a(u"a"_s);
    model.AddObserver(RecordOf(&a));
    model.NotifyPropertyChanged(u"Name"_s);
    EXPECT_EQ(model.Calls, 1);
}

TEST(NotifyPropertyChanged, WalkRules)
{
    struct TCase
    {
        const char* what;
        // Adds the observers; returns nothing.
        std::function<void(TFixtureItem&, TObserver&, TObserver&, TObserver&, TObserver&)> setup;
        QStringList first;    // calls of the first notification
        QStringList second;   // calls of the next one
        // Applies to both walks: a handler that raises stays on the list, so the next notification
        // fails in the same way.
        bool raises = false;
    };
    const TCase cases[] = {
        {"a handler added during the walk is called in it",
         [](TFixtureItem& m, TObserver& a, TObserver& b, TObserver&, TObserver& late) {
             a.Late = &late;
             m.AddObserver(TPropertyChangedEvent::Of<&TObserver::AddLate>(&a));
             m.AddObserver(RecordOf(&b));
         },
         {u"a:Name"_s, u"b:Name"_s, u"late:Name"_s},
         {u"a:Name"_s, u"b:Name"_s, u"late:Name"_s}},
        {"a handler removing itself makes the next one wait for the next walk",
         [](TFixtureItem& m, TObserver& a, TObserver& b, TObserver& c, TObserver&) {
             m.AddObserver(RecordOf(&a));
             m.AddObserver(TPropertyChangedEvent::Of<&TObserver::RemoveSelf>(&b));
             m.AddObserver(RecordOf(&c));
         },
         {u"a:Name"_s, u"b:Name"_s},
         {u"a:Name"_s, u"c:Name"_s}},
        {"an error ends the walk and reaches the caller",
         [](TFixtureItem& m, TObserver& a, TObserver& b, TObserver& c, TObserver&) {
             m.AddObserver(RecordOf(&a));
             m.AddObserver(TPropertyChangedEvent::Of<&TObserver::Raise>(&b));
             m.AddObserver(RecordOf(&c));
         },
         {u"a:Name"_s, u"b:Name"_s},
         {u"a:Name"_s, u"b:Name"_s},
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TFixtureItem model;
        TObserver a(u"a"_s), b(u"b"_s), cc(u"c"_s), late(u"late"_s);
        for (TObserver* o : {&a, &b, &cc, &late})
            o->Model = &model;
        c.setup(model, a, b, cc, late);
        // Both walks use the same model, and only the record is cleared in between. The second
        // list therefore shows what the first walk left behind, such as b missing after it removed
        // itself.
        for (const QStringList* expected : {&c.first, &c.second}) {
            calls.clear();
            bool raised = false;
            try {
                model.NotifyPropertyChanged(u"Name"_s);
            } catch (const Exception& e) {
                // Comparing the text makes sure that the handler's own error arrived; an Exception
                // with another message leaves raised false.
                raised = e.Message() == u"observer failed"_s;
            }
            EXPECT_EQ(raised, c.raises);
            EXPECT_EQ(calls, *expected);
        }
    }
}

TEST(NotifyPropertyChanged, HandlerThatDestroysTheModelEndsTheWalk)
{
    calls.clear();
    auto* model = new TFixtureItem();
    TObserver a(u"a"_s), b(u"b"_s);
    a.Model = model;
    model->AddObserver(TPropertyChangedEvent::Of<&TObserver::DestroyModel>(&a));
    model->AddObserver(RecordOf(&b));
    // The model is gone when this returns. That b is missing from the record shows that the walk
    // stopped without calling the handlers behind the destroying one.
    model->NotifyPropertyChanged(u"Name"_s);
    EXPECT_EQ(calls, QStringList {u"a:Name"_s});
}

TEST(NotifyPropertyChanged, DestroyedObserverIsDropped)
{
    calls.clear();
    TFixtureItem model;
    TObserver keep(u"keep"_s);
    auto* gone = new TObserver(u"gone"_s);
    model.AddObserver(RecordOf(gone));
    model.AddObserver(RecordOf(&keep));
    // Adding the handler is what marks the observer as watched; the mark is how its destruction
    // can reach the model below.
    EXPECT_TRUE(IsSmartReference(gone));
    delete gone;
    EXPECT_EQ(model.ObserverCount(), 1);
    model.SetName(u"n"_s);
    EXPECT_EQ(calls, QStringList {u"keep:Name"_s});
}

TEST(NotifyPropertyChanged, ObserverStaysWatchedWhileAnyOfItsHandlersRemains)
{
    calls.clear();
    TFixtureItem model;
    auto* observer = new TObserver(u"o"_s);
    model.AddObserver(RecordOf(observer));
    model.AddObserver(TPropertyChangedEvent::Of<&TObserver::RemoveSelf>(observer));
    model.RemoveObserver(RecordOf(observer));   // one handler of the observer is left
    EXPECT_EQ(model.ObserverCount(), 1);
    delete observer;                            // and goes with it
    EXPECT_EQ(model.ObserverCount(), 0);

    // A model that let go of all of an observer's handlers, then took one back.
    auto* again = new TObserver(u"a"_s);
    model.AddObserver(RecordOf(again));
    model.RemoveObserver(RecordOf(again));
    model.AddObserver(RecordOf(again));
    delete again;
    EXPECT_EQ(model.ObserverCount(), 0);
}

TEST(NotifyPropertyChanged, ModelOutsideTheBroadcastKeepsItsHandlers)
{
    TQuietModel model;
    EXPECT_FALSE(model.ObserveDestruction());
    auto* observer = new TObserver(u"o"_s);
    model.AddObserver(RecordOf(observer));
    EXPECT_FALSE(IsSmartReference(observer));
    delete observer;
    // The remaining handler points to a deleted object, so this test must not send a notification
    // any more.
    EXPECT_EQ(model.ObserverCount(), 1);   // nobody removed it
}

TEST(NotifyPropertyChanged, RemovingFromADestroyedModelReadsNothing)
{
    const ZelTest::TChildResult r = ZelTest::RunInChild([] {
        const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // The model gets pages of its own so that they can be locked after its destructor has run.
        // On the ordinary heap a read of the dead object might go unnoticed.
        void* page = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        TObserver a(u"a"_s);
        auto* model = ::new (page) TFixtureItem();
        model->AddObserver(RecordOf(&a));
        model->~TFixtureItem();
        mprotect(page, size, PROT_NONE);
        model->RemoveObserver(RecordOf(&a));   // would fault on any read of the model
        // Reached only if the call did not fault; a fault would end the child by a signal and
        // leave Exited false. Leaving this way also skips the destructor of a.
        _exit(0);
    });
    EXPECT_TRUE(r.Exited);
    EXPECT_EQ(r.ExitCode, 0);
}

TEST(NotifyPropertyChanged, ImplementsTheInterface)
{
    calls.clear();
    TFixtureItem model;
    TObserver a(u"a"_s);
    INotifyPropertyChanged* intf = Supports<INotifyPropertyChanged>(&model);
    ASSERT_NE(intf, nullptr);
    intf->AddObserver(RecordOf(&a));
    // The sender need not be the model: here it is the observer itself, and the handler is still
    // called.
    intf->NotifyPropertyChanged(&a, u"Title"_s);
    EXPECT_EQ(calls, QStringList {u"a:Title"_s});
}
