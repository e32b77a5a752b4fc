#pragma once
// The process-wide registry of long reads on database files by background
// work (row counts, background queries): who holds what since when, shown by
// the maintenance tools as lock hold times. Any thread; every operation runs
// under the registry's own lock and a snapshot is a copy.

#include "Zel.Data.FieldTypes.h"

#include <QtCore/QString>

#include <mutex>
#include <vector>

struct TLockHold
{
    int Token = 0;
    QString Owner;
    QString What;
    TDateTime Since = 0;   // local time of Hold
};

class TLockWatch
{
public:
    // Tokens start at 1, so 0 can mean "no hold".
    int Hold(const QString& owner, const QString& what);
    // Removes the newest hold with that token; an unknown token changes nothing.
    void Release(int token);
    std::vector<TLockHold> Snapshot() const;

private:
    mutable std::mutex FLock;
    std::vector<TLockHold> FHolds;
    int FNextToken = 0;
};

// Made on first use, never freed.
TLockWatch& LockWatch();

// Local time now as a day count.
TDateTime NowAsDateTime();
