/*
 * Binds published properties of small test objects through a TPropertyBinding and checks what gets
 * copied, when, and in which order. A copy is made as soon as a record is added; later copies
 * follow either the source's property notice or a change event of the source that the binding has
 * hooked. The Writes counters are therefore zeroed after the Add calls, so that they count later
 * updates alone. Each test declares the binding ahead of the objects it binds, so those objects
 * are destroyed first, while the binding is still there to drop their records.
 */
#include "Zel.Binding.Properties.h"

#include "Zel.Binding.Exceptions.h"
#include "Zel.Binding.Fixtures.h"
#include "Zel.Test.Support.h"

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {


// Stands for a handler that somebody else has assigned. The binding must neither replace it when
// hooking an event nor take it for its own when unhooking.
void OtherHandler(QObject*) {}

} // namespace

// One model feeds two controls through different properties. After SetCount(4) the Count record
// has written once and the Text record not at all, which shows that a notice is matched by
// property name and not just by source.
TEST(PropertyBinding, CopiesAtOnceAndOnEachNoticeOfItsPropertyOnly)
{
    TPropertyBinding binding;
    TBindModel model;
    TBindControl a, b;
    model.SetCount(3);
    model.SetText(u"x"_s);
    binding.Add(&model, u"Count"_s, &a, u"Value"_s);
    binding.Add(&model, u"text"_s, &b, u"caption"_s);   // names in any letter case
    EXPECT_EQ(a.Value(), 3);
    EXPECT_EQ(b.Caption(), u"x"_s);
    // Both Add calls have already written their first value, so the counters start afresh here.
    a.Writes = b.Writes = 0;
    model.SetCount(4);
    EXPECT_EQ(a.Value(), 4);
    EXPECT_EQ(a.Writes, 1);
    EXPECT_EQ(b.Writes, 0);
    model.NotifyPropertyChanged(u"COUNT"_s);   // an equal value writes nothing
    EXPECT_EQ(a.Writes, 1);
    EXPECT_EQ(model.ObserverCount(), 1);       // one subscription per source
}

// Two records share one event of the control. A single Resize has to bring both targets up to
// date, whichever property the event is named for.
TEST(PropertyBinding, AHookedChangeEventUpdatesEveryRecordOfTheSourceNewestFirst)
{
    TPropertyBinding binding;
    TBindControl control;
    TBindModel m1;
    control.SetHeight(10);
    control.SetCaption(u"c"_s);
    QStringList order;
    m1.AddObserver(TPropertyChangedEvent());   // no-op: no observer
    binding.Add(&control, u"Height"_s, &m1, u"Count"_s, u"OnResize"_s);
    binding.Add(&control, u"Caption"_s, &m1, u"Text"_s, u"OnResize"_s);   // the hook is ours already
    struct TRecorder : QObject
    {
        QStringList* Order;
        void Changed(QObject*, const QString& name) { Order->append(name); }
    } recorder;
    recorder.Order = &order;
    // The recorder is attached after both Add calls, so the first copies, 10 and c, are not in the
    // recorded order.
    m1.AddObserver(TPropertyChangedEvent::Of<&TRecorder::Changed>(&recorder));
    control.SetCaption(u"d"_s);
    control.Resize(20);
    EXPECT_EQ(m1.Count(), 20);
    EXPECT_EQ(m1.Text(), u"d"_s);
    // Text was bound after Count and is still noticed first: the records are walked from the
    // newest back.
    EXPECT_EQ(order, (QStringList {u"Text"_s, u"Count"_s}));
    // The recorder is declared after m1 and so is destroyed before it. Taking it off here keeps m1
    // from holding a handler to a dead object.
    m1.RemoveObserver(TPropertyChangedEvent::Of<&TRecorder::Changed>(&recorder));
}

// Two records that feed each other would run in a circle if every notice led to a write. Here
// SetText writes a, the copy writes b, and the copy back finds v already in a and stops, which
// leaves one write on each side.
TEST(PropertyBinding, OppositeBindingsSettle)
{
    TPropertyBinding binding;
    TBindModel a, b;
    binding.Add(&a, u"Text"_s, &b, u"Text"_s);
    binding.Add(&b, u"Text"_s, &a, u"Text"_s);
    a.Writes = b.Writes = 0;
    a.SetText(u"v"_s);
    EXPECT_EQ(b.Text(), u"v"_s);
    EXPECT_EQ(a.Writes, 1);
    EXPECT_EQ(b.Writes, 1);
}

// Covers the failures of Add first, then a full cycle of hooking and unhooking, then the failures
// of Remove. The order matters: the last part needs a control whose event the binding has already
// let go.
TEST(PropertyBinding, ChangeEventsAreCheckedAndUnhookedWithTheLastRecord)
{
    TPropertyBinding binding;
    TBindControl control;
    TBindModel model;
    // The two cases differ in kind: the first event is not published at all, the second is
    // published but has another type than TNotifyEvent.
    const struct { QString event, message; } cases[] = {
        {u"OnMissing"_s, u"EBindingException: TBindControl.OnMissing is not published"_s},
        {u"OnClosure"_s, u"EBindingException: TBindControl.OnClosure is not TNotifyEvent"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event.toStdString());
        EXPECT_EQ(BindingErrorText([&] { binding.Add(&control, u"Height"_s, &model, u"Count"_s, c.event); }), c.message);
    }
    // The missing name is tried once on the source side and once on the target side. The message
    // names TBindControl both times, as it is the class of the object that lacks the property.
    EXPECT_EQ(BindingErrorText([&] { binding.Add(&control, u"Nope"_s, &model, u"Count"_s); }),
              u"EBindingException: Property Nope does not exist in class TBindControl"_s);
    EXPECT_EQ(BindingErrorText([&] { binding.Add(&model, u"Count"_s, &control, u"Nope"_s); }),
              u"EBindingException: Property Nope does not exist in class TBindControl"_s);

    TBindControl other;
    // The event is taken before the binding sees the control, so Add has to refuse instead of
    // overwriting the handler.
    other.OnChange = TNotifyEvent::Of<&OtherHandler>();
    EXPECT_EQ(BindingErrorText([&] { binding.Add(&other, u"Height"_s, &model, u"Count"_s, u"OnChange"_s); }),
              u"EBindingException: Change event handler already assigned"_s);

    // These two records share OnResize although the event name is spelled in different letter
    // case.
    binding.Add(&control, u"Height"_s, &model, u"Count"_s, u"onresize"_s);
    binding.Add(&control, u"Caption"_s, &model, u"Text"_s, u"OnResize"_s);
    // Property names are given in another case than at Add and must still find the record. The
    // hook has to stay, because the Caption record depends on it.
    binding.Remove(&control, u"HEIGHT"_s, &model, u"count"_s, u"OnResize"_s);
    EXPECT_TRUE(bool(control.OnResize));   // one record left
    binding.Remove(&control, u"Caption"_s, &model, u"Text"_s, u"OnResize"_s);
    EXPECT_FALSE(bool(control.OnResize));
    EXPECT_EQ(binding.BindInfos().Count(), 0);
    // With no record left the event is empty, which gives another message than the foreign handler
    // assigned next.
    EXPECT_EQ(BindingErrorText([&] { binding.Remove(&control, u"Caption"_s, &model, u"Text"_s, u"OnResize"_s); }),
              u"EBindingException: Change event handler unassigned"_s);
    control.OnResize = other.OnChange;
    EXPECT_EQ(BindingErrorText([&] { binding.Remove(&control, u"Caption"_s, &model, u"Text"_s, u"OnResize"_s); }),
              u"EBindingException: Change event handler assigned to a different object"_s);
}

// The control is of a class derived from TBindControl, so OnResize has to be found through the
// base class's table, and in capitals too.
TEST(PropertyBinding, EventTablesAreInheritedAndFoundInAnyCase)
{
    TPropertyBinding binding;
    TBindControlChild control;
    TBindModel model;
    binding.Add(&control, u"Height"_s, &model, u"Count"_s, u"ONRESIZE"_s);
    control.Resize(7);
    EXPECT_EQ(model.Count(), 7);
}

// The model is the source of one record and the target of the other, so destroying either partner
// must end exactly one of them.
TEST(PropertyBinding, DestroyingABoundObjectEndsItsRecords)
{
    TPropertyBinding binding;
    TBindModel model;
    auto target = std::make_unique<TBindControl>();
    auto source = std::make_unique<TBindModel>();
    binding.Add(&model, u"Count"_s, target.get(), u"Value"_s);
    binding.Add(source.get(), u"Count"_s, &model, u"Ratio"_s);
    EXPECT_EQ(binding.BindInfos().Count(), 2);
    target.reset();
    EXPECT_EQ(binding.BindInfos().Count(), 1);
    model.SetCount(5);   // nothing to write to
    source.reset();      // a view model: any registered object is announced
    EXPECT_EQ(binding.BindInfos().Count(), 0);
}

TEST(PropertyBinding, ADestroyedTargetEndsItsRecordsWhereverTheirSourcesAreFiled)
{
    // The sources' addresses spread their records over the buckets; the
    // target's records are found wherever they sit, and only they go.
    TPropertyBinding binding;
    auto shared = std::make_unique<TBindControl>();
    TBindControl other;
    std::vector<std::unique_ptr<TBindModel>> sources;
    // Every source gets one record to shared and one to other, 128 in all, so each record that
    // must go has a neighbour of the same source that must stay.
    for (int i = 0; i < 64; ++i) {
        sources.push_back(std::make_unique<TBindModel>());
        binding.Add(sources.back().get(), u"Count"_s, shared.get(), u"Value"_s);
        binding.Add(sources.back().get(), u"Count"_s, &other, u"Value"_s);
    }
    // a record taken out by hand before, and one of an object bound to itself
    binding.Add(&other, u"Value"_s, shared.get(), u"Value"_s);
    binding.Remove(&other, u"Value"_s, shared.get(), u"Value"_s);
    TBindModel self;
    binding.Add(&self, u"Count"_s, &self, u"Ratio"_s);
    binding.Add(&self, u"Count"_s, shared.get(), u"Value"_s);
    // The record removed by hand no longer counts; the two of self bring 128 to 130.
    EXPECT_EQ(binding.BindInfos().Count(), 2 * 64 + 2);

    shared.reset();
    // With shared go its 64 records from the sources and the one from self: 130 - 65 = 65.
    EXPECT_EQ(binding.BindInfos().Count(), 64 + 1);
    for (const auto& source : sources) {
        source->SetCount(source->Count() + 1);
        EXPECT_EQ(other.Value(), source->Count());   // the other target's records stay whole
    }
    self.SetCount(3);
    EXPECT_EQ(self.Ratio(), 3.0);

    // a source that is also a target elsewhere: both kinds of its records go
    binding.Add(&other, u"Value"_s, sources.front().get(), u"Count"_s);
    sources.front().reset();
    // The Add above made 66 records. The destroyed source ends two of them, one as source and one
    // as target, which leaves 63 of the other sources and the one of self.
    EXPECT_EQ(binding.BindInfos().Count(), 64 - 1 + 1);
    sources.clear();
    EXPECT_EQ(binding.BindInfos().Count(), 1);
    self.SetCount(4);
    EXPECT_EQ(self.Ratio(), 4.0);
}

// The referenced object is itself not bound; it is merely the value that was copied. Its
// destruction must still clear every place that holds its address.
TEST(PropertyBinding, DestroyingTheObjectLastCopiedEmptiesTheTarget)
{
    TPropertyBinding binding;
    TBindModel model;
    TBindControl control;
    auto referenced = std::make_unique<QObject>();
    model.SetRef(referenced.get());
    binding.Add(&model, u"Ref"_s, &control, u"Ref"_s);
    EXPECT_EQ(control.Ref(), referenced.get());
    // Letting go of the object and taking it again makes the record follow the same object a
    // second time, and the destruction must still be noticed after that.
    model.SetRef(nullptr);
    model.SetRef(referenced.get());
    auto* record = static_cast<const TPropertyBindInfo*>(binding.BindInfos().FindFirst(&model, u"Ref"_s));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->LastValue(), referenced.get());
    referenced.reset();
    // Neither the target nor the record may keep the old address, as both would point to freed
    // memory.
    EXPECT_EQ(control.Ref(), nullptr);
    EXPECT_EQ(record->LastValue(), nullptr);
}

TEST(PropertyBinding, AnEmptiedTargetThatUnbindsAnotherRecordOnTheDestructionNeverHasItCalled)
{
    // Both records hold the dying object; emptying the first target makes
    // it unbind the second, which must then be skipped, not called freed.
    TPropertyBinding binding;
    TBindModel model, first, second;
    auto referenced = std::make_unique<QObject>();
    // Kept only to compare addresses after the object is gone; it is not dereferenced.
    const QObject* gone = referenced.get();
    model.SetRef(referenced.get());
    binding.Add(&model, u"Ref"_s, &first, u"Ref"_s);
    binding.Add(&model, u"Ref"_s, &second, u"Ref"_s);
    struct TUnbinder : QObject
    {
        TPropertyBinding* Binding = nullptr;
        QObject* Victim = nullptr;
        void Changed(QObject*, const QString&) { Binding->RemoveBindingsForObject(Victim); }
    } unbinder;
    unbinder.Binding = &binding;
    unbinder.Victim = &second;
    // Attached after the Add calls, since the first copy into first would otherwise already set
    // off the unbinding.
    first.AddObserver(TPropertyChangedEvent::Of<&TUnbinder::Changed>(&unbinder));
    second.Writes = 0;
    referenced.reset();
    EXPECT_EQ(first.Ref(), nullptr);
    EXPECT_EQ(second.Ref(), gone);   // unbound before its turn: left as it was
    EXPECT_EQ(second.Writes, 0);
    EXPECT_EQ(binding.BindInfos().Count(), 1);
    first.RemoveObserver(TPropertyChangedEvent::Of<&TUnbinder::Changed>(&unbinder));
}

// The same danger as in the test before, but during an ordinary update. Writing 9 to second raises
// its notice, the unbinder drops the record of first, and the running walk must not go on to that
// record.
TEST(PropertyBinding, AnUpdateThatUnbindsAnotherRecordNeverCallsIt)
{
    TPropertyBinding binding;
    TBindModel model;
    TBindControl first;
    TBindModel second;
    binding.Add(&model, u"Count"_s, &first, u"Value"_s);
    binding.Add(&model, u"Count"_s, &second, u"Count"_s);   // newest: updated first
    struct TUnbinder : QObject
    {
        TPropertyBinding* Binding = nullptr;
        QObject* Victim = nullptr;
        void Changed(QObject*, const QString&) { Binding->RemoveBindingsForObject(Victim); }
    } unbinder;
    unbinder.Binding = &binding;
    unbinder.Victim = &first;
    second.AddObserver(TPropertyChangedEvent::Of<&TUnbinder::Changed>(&unbinder));
    first.Writes = 0;
    model.SetCount(9);
    EXPECT_EQ(second.Count(), 9);
    EXPECT_EQ(first.Writes, 0);
    EXPECT_EQ(binding.BindInfos().Count(), 1);
}

// Persist works in both directions: a stored line is written to the property at once, and later
// changes go back into the line. The height starts at 50 so that the restored 120 can be told from
// it.
TEST(PropertyBinding, PersistRestoresAtOnceAndStoresEachChange)
{
    TPropertyBinding binding;
    TBindControl panel;
    panel.SetHeight(50);
    binding.PersistedProperties()->Add(u"PanelHeight=120"_s);
    binding.Persist(&panel, u"Height"_s, u"PanelHeight"_s, u"OnResize"_s);
    EXPECT_EQ(panel.Height(), 120);
    panel.Resize(140);
    EXPECT_EQ(binding.PersistedProperties()->Lines(), QStringList {u"PanelHeight=140"_s});
    TBindModel model;
    model.SetMode(TBindModel::mdThird);
    // No change event is given here, so storing relies on the model's own notices, while the panel
    // above needs OnResize.
    binding.Persist(&model, u"Mode"_s, u"Mode"_s);
    model.SetMode(TBindModel::mdSecond);
    model.SetOptions(TBindModel::opA | TBindModel::opC);
    binding.Persist(&model, u"Options"_s, u"Opts"_s);
    // Enumerations and sets are stored by their names, the members of a set joined by a comma: opB
    // and opC give opB,opC.
    model.SetOptions(TBindModel::opB | TBindModel::opC);
    EXPECT_EQ(binding.PersistedProperties()->Lines(),
              (QStringList {u"PanelHeight=140"_s, u"Mode=mdSecond"_s, u"Opts=opB,opC"_s}));
    EXPECT_EQ(BindingErrorText([&] { binding.Persist(&model, u"Missing"_s, u"Mode"_s); }),
              u"EBindingException: Property Missing does not exist in class TBindModel"_s);
}
