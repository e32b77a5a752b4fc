/*
 * Keeps one replaceable maker function and calls it for each notifier requested.
 */
#include "Zel.UI.UxGuideNotify.Intf.h"

namespace {

TUxGuideNotifyMaker gMaker = nullptr;

} // namespace

void SetUxGuideNotifyMaker(TUxGuideNotifyMaker Maker)
{
    gMaker = Maker;
}

IUxGuideNotifyPtr CreateUxGuideNotify()
{
    return gMaker ? gMaker() : nullptr;
}
