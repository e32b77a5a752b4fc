/*
 * Holds the process-wide list of skin painters, searched by name from front to back, and apart
 * from it the root painter. Setting the root does not register it.
 */
#include "Zel.UI.SkinPainters.h"

#include <vector>

namespace {

struct TPainters
{
    std::vector<ISkinPainterRef> Registered;
    ISkinPainterRef Root;
};

TPainters& Painters()
{
    static auto* painters = new TPainters();   // lives for the whole run
    return *painters;
}

} // namespace

void RegisterSkinPainter(ISkinPainterRef Painter)
{
    // The lookups read SkinName() from each entry without a test, so null must not get in.
    if (!Painter)
        return;
    for (ISkinPainterRef& p : Painters().Registered)
        if (p->SkinName().compare(Painter->SkinName(), Qt::CaseInsensitive) == 0) {
            // The replacement keeps the old place in the order. The loop must end here, as Painter
            // is empty after the move.
            p = std::move(Painter);
            return;
        }
    Painters().Registered.push_back(std::move(Painter));
}

ISkinPainterRef FindSkinPainter(const QString& SkinName)
{
    for (const ISkinPainterRef& p : Painters().Registered)
        if (p->SkinName().compare(SkinName, Qt::CaseInsensitive) == 0)
            return p;
    return nullptr;
}

QStringList RegisteredSkinNames()
{
    QStringList names;
    for (const ISkinPainterRef& p : Painters().Registered)
        names << p->SkinName();
    return names;
}

ISkinPainterRef RootSkinPainter()
{
    return Painters().Root;
}

void SetRootSkinPainter(ISkinPainterRef Painter)
{
    Painters().Root = std::move(Painter);
}
