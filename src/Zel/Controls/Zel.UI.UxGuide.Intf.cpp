#include "Zel.UI.UxGuide.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IUxGuide> UxGuide()
{
    return GetService<IUxGuide>();
}
