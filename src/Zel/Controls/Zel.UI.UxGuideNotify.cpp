/*
 * Applies layout rules to their targets and repeats them when the metrics change. The constructor
 * subscribes to the metrics service and the destructor withdraws the same event.
 */
#include "Zel.UI.UxGuideNotify.h"

#include "Zel.System.Initialization.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <algorithm>

namespace {

INotifyPropertyChanged* Metrics()
{
    // Null when the service does not report changes; rules then run only on Add and ExecuteAll.
    return dynamic_cast<INotifyPropertyChanged*>(UxGuide().get());
}

const TUnitRegistration unitReg("Zel.UI.UxGuideNotify", uoRegistrations, [] {
    SetUxGuideNotifyMaker([]() -> IUxGuideNotifyPtr { return std::make_shared<TUxGuideNotify>(); });
});

} // namespace

TUxGuideNotify::TUxGuideNotify()
{
    if (auto* metrics = Metrics())
        metrics->AddObserver(TPropertyChangedEvent::Of<&TUxGuideNotify::MetricsChanged>(this));
}

TUxGuideNotify::~TUxGuideNotify()
{
    if (auto* metrics = Metrics())
        metrics->RemoveObserver(TPropertyChangedEvent::Of<&TUxGuideNotify::MetricsChanged>(this));
}

void TUxGuideNotify::Add(QObject* Target, TControlAlignProc Proc)
{
    auto item = std::make_unique<TNotifyItem>(Target, Proc);
    // Runs before the item is stored, so a rule that throws is not kept.
    item->Execute();
    FObservers.push_back(std::move(item));
}

void TUxGuideNotify::Remove(QObject* Target, TControlAlignProc Proc)
{
    // Walks backwards so that erasing shifts only items already visited; duplicates all go.
    for (auto i = qsizetype(FObservers.size()) - 1; i >= 0; --i)
        if (FObservers[i]->Target() == Target && FObservers[i]->Proc() == Proc)
            FObservers.erase(FObservers.begin() + i);
}

void TUxGuideNotify::ExecuteAll()
{
    // A rule may add or remove items: walk by index, reading the size anew.
    for (std::size_t i = 0; i < FObservers.size();) {
        if (!FObservers[i]->Alive()) {
            // The next item moves into this index, so i stays.
            FObservers.erase(FObservers.begin() + qsizetype(i));
            continue;
        }
        FObservers[i]->Execute();
        ++i;
    }
}

void TUxGuideNotify::MetricsChanged(QObject*, const QString&)
{
    ExecuteAll();
}
