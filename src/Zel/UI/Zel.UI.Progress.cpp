/*
 * Keeps one replaceable progress sink for the process, with a do-nothing one behind it.
 */
#include "Zel.UI.Progress.h"

namespace {

std::shared_ptr<IProgress>& Installed()
{
    static auto* const sink = new std::shared_ptr<IProgress>;   // lives for the whole run
    return *sink;
}

const std::shared_ptr<IProgress>& Default()
{
    static auto* const sink = new std::shared_ptr<IProgress>(std::make_shared<TProgress>());
    return *sink;
}

} // namespace

void TProgress::DoProgress(const QString&, int, int)
{
}

std::shared_ptr<IProgress> Progress()
{
    // Chosen at each call, so a caller that keeps the pointer stays with the old sink after
    // SetProgress.
    return Installed() ? Installed() : Default();
}

void SetProgress(std::shared_ptr<IProgress> Sink)
{
    Installed() = std::move(Sink);
}
