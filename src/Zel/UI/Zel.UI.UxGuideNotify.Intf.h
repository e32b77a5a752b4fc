#pragma once
// A view's layout notifier: rules that set sizes and margins depending on
// the layout metrics, each applied to its control at once when added and
// again, in order of addition, whenever the metrics change. The notifier
// itself (Zel.UI.UxGuideNotify) observes the widget-side metrics; model code
// reaches it through this interface and makes one through
// CreateUxGuideNotify, which answers nullptr until the widget side has
// installed its maker. Main thread.

#include "Zel.System.Interfaces.h"

#include <memory>

class QObject;

// A plain rule: it takes the object it applies to.
using TControlAlignProc = void (*)(QObject* Target);

class IUxGuideNotify : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{78A4720C-424A-4BB8-A778-4F6A05120F57}")
    // Runs the rule on Target, then keeps it.
    virtual void Add(QObject* Target, TControlAlignProc Proc) = 0;
    // Drops every item of that target and rule.
    virtual void Remove(QObject* Target, TControlAlignProc Proc) = 0;
};
using IUxGuideNotifyPtr = std::shared_ptr<IUxGuideNotify>;

using TUxGuideNotifyMaker = IUxGuideNotifyPtr (*)();
void SetUxGuideNotifyMaker(TUxGuideNotifyMaker Maker);
IUxGuideNotifyPtr CreateUxGuideNotify();
