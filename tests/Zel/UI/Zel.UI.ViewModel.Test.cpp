/*
 * Holds view models to two promises: a setter announces a property only when its value really
 * changes, and a list keeps its own selection in step with the flags of its items. The observer
 * writes down what it hears as sender name, dot, property name, so a test can compare a whole
 * sequence of notices. Items are made with new and handed to a list, which answers for them until
 * Extract gives one back.
 */
#include "Zel.UI.ViewModel.h"

#include "Zel.Binding.Properties.h"
#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

namespace {

struct TNotices : QObject
{
    QStringList Seen;
    void Changed(QObject* Sender, const QString& Name)
    {
        Seen.append(Sender->objectName() + u'.' + Name);
    }
    TPropertyChangedEvent Handler() { return TPropertyChangedEvent::Of<&TNotices::Changed>(this); }
};

// The flag is set before Add, so the list can receive an item that is already selected and has to
// take its selection from it.
TViewModel* Item(TViewModelList& list, const QString& name, bool selected = false)
{
    auto* vm = new TViewModel;
    vm->setObjectName(name);
    vm->SetSelected(selected);
    list.Add(vm);
    return vm;
}

} // namespace

TEST(ViewModel, SettersNotifyOnlyChanges)
{
    TViewModel vm;
    vm.setObjectName(u"vm"_s);
    TNotices notices;
    vm.AddObserver(notices.Handler());
    vm.SetTitle(u"A"_s);
    vm.SetTitle(u"A"_s);
    vm.SetTitle(u"a"_s);   // exact comparison
    vm.SetSelected(true);
    vm.SetSelected(true);
    EXPECT_EQ(notices.Seen, (QStringList {u"vm.Title"_s, u"vm.Title"_s, u"vm.Selected"_s}));
}

TEST(ViewModelList, SelectingNotifiesOnceAndDeselectsTheOthers)
{
    TViewModelList list;
    list.setObjectName(u"list"_s);
    TViewModel* a = Item(list, u"a"_s);
    TViewModel* b = Item(list, u"b"_s);
    TNotices notices;
    list.AddObserver(notices.Handler());
    list.SetSelected(a);
    b->SetSelected(true);   // the item's own selection moves the list's
    EXPECT_EQ(list.Selected(), b);
    EXPECT_FALSE(a->Selected());
    // One notice for a, set through the list, and one for b, set through its own flag; clearing a
    // adds no third.
    EXPECT_EQ(notices.Seen, (QStringList {u"list.Selected"_s, u"list.Selected"_s}));
    b->SetSelected(false);  // does not clear the list's selection
    EXPECT_EQ(list.Selected(), b);
    list.SetSelected(b);
    EXPECT_EQ(notices.Seen.size(), 2);
}

TEST(ViewModelList, ADepartedItemNeverStaysSelected)
{
    TViewModelList list;
    TViewModel* a = Item(list, u"a"_s);
    TViewModel* b = Item(list, u"b"_s, true);
    EXPECT_EQ(list.Selected(), b);
    Item(list, u"c"_s, true);   // the first selected item in list order wins
    EXPECT_EQ(list.Selected(), b);
    list.Remove(b);
    EXPECT_NE(list.Selected(), nullptr);   // c still reports itself selected
    EXPECT_EQ(list.Selected()->objectName(), u"c"_s);
    // Extract gives the item up without deleting it, so the unique_ptr has to free it.
    std::unique_ptr<TViewModel> c(list.Extract(list.Selected()));
    EXPECT_EQ(list.Selected(), nullptr);
    list.SetSelected(a);
    // With b removed and c extracted, index 0 is a, the selected item.
    list.Delete(0);
    EXPECT_EQ(list.Selected(), nullptr);
}

TEST(ViewModelList, ItsSelectionBindsAndItsDestructionEndsTheBinding)
{
    TPropertyBinding binding;
    auto list = std::make_unique<TViewModelList>();
    TViewModel* a = Item(*list, u"a"_s);
    TViewModelList other;
    binding.Add(list.get(), u"Selected"_s, &other, u"Selected"_s);
    EXPECT_EQ(binding.BindInfos().Count(), 1);
    list->SetSelected(a);
    EXPECT_EQ(other.Selected(), a);   // a reference: the list keeps it as given
    // The second list merely points at a, which goes down with the first list, so it lets go
    // beforehand.
    other.SetSelected(nullptr);
    list.reset();
    EXPECT_EQ(binding.BindInfos().Count(), 0);
}
