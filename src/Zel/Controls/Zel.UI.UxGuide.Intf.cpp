#include "Zel.UI.UxGuide.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IUxGuide> UxGuide()
{
    // The layout rules ask for the metrics hundreds of times a build. The
    // registry only grows, its first factory that serves the interface
    // answers, and the metrics' factory hands out its one object for the
    // whole run: the first answer is every later one. A lookup that raised
    // is asked again next time. Main thread, like every widget.
    static auto* found = new std::shared_ptr<IUxGuide>();   // lives for the whole run
    if (!*found)
        *found = GetService<IUxGuide>();
    return *found;
}
