/*
 * Finds the layout cache among the registered services and composes diagram layout keys.
 */
#include "Korvane.LayoutCache.Intf.h"

#include "Zel.System.Services.h"

using namespace Qt::StringLiterals;

std::shared_ptr<ILayoutCache> LayoutCache()
{
    return GetService<ILayoutCache>();
}

QString ErDiagramLayoutKey(const QString& Name)
{
    return Name + QChar(1) + u"erdiagram"_s;
}
