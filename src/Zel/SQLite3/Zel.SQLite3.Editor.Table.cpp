#include "Zel.SQLite3.Editor.Table.h"

#include <atomic>

namespace {

std::atomic<bool> restoreQuotingStyle{false};
std::atomic<bool> alwaysRebuildTables{false};

} // namespace

bool RestoreQuotingStyle()
{
    return restoreQuotingStyle.load(std::memory_order_relaxed);
}

void SetRestoreQuotingStyle(bool Value)
{
    restoreQuotingStyle.store(Value, std::memory_order_relaxed);
}

bool AlwaysRebuildTables()
{
    return alwaysRebuildTables.load(std::memory_order_relaxed);
}

void SetAlwaysRebuildTables(bool Value)
{
    alwaysRebuildTables.store(Value, std::memory_order_relaxed);
}
