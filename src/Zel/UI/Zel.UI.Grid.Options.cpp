/*
 * Holds the grids' display options in one shared object made at first use, so that setters work
 * even during static initialisation. A changed text or line limit is stored first and then calls
 * the installed re-layout function, which therefore reads the new value.
 */
#include "Zel.UI.Grid.Options.h"

namespace {

struct TGridOptions
{
    int MaxDisplayTextLength = 1024;
    int MaxCellLines = 16;
    bool ThumbTracking = false;
    std::function<void()> Relayout;
};

TGridOptions& Options()
{
    static auto* options = new TGridOptions();   // lives for the whole run
    return *options;
}

void Relayout()
{
    // Until a function is installed, changed limits are just stored.
    if (Options().Relayout)
        Options().Relayout();
}

} // namespace

int DefaultMaxDisplayTextLength()
{
    return Options().MaxDisplayTextLength;
}

void SetDefaultMaxDisplayTextLength(int Value)
{
    if (Options().MaxDisplayTextLength == Value)
        return;
    Options().MaxDisplayTextLength = Value;
    Relayout();
}

int DefaultMaxCellLines()
{
    return Options().MaxCellLines;
}

void SetDefaultMaxCellLines(int Value)
{
    if (Options().MaxCellLines == Value)
        return;
    Options().MaxCellLines = Value;
    Relayout();
}

void SetGridRelayout(std::function<void()> relayout)
{
    Options().Relayout = std::move(relayout);
}

bool GridThumbTracking()
{
    return Options().ThumbTracking;
}

void SetGridThumbTracking(bool Value)
{
    // Stored without a re-layout, unlike the two limits.
    Options().ThumbTracking = Value;
}
