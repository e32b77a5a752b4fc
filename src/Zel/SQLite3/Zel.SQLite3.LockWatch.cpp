#include "Zel.SQLite3.LockWatch.h"

#include "Zel.System.HandOver.h"

#include <QtCore/QDateTime>

namespace {

// Local time reads the C library's time zone state, which with TZ unset it
// frees and copies again on every call, under a lock of its own.
const char localTimeChannel = 0;

} // namespace

TDateTime NowAsDateTime()
{
    const THandOverScope ordered(&localTimeChannel);
    const QDateTime now = QDateTime::currentDateTime();
    const QDate dayZero(1899, 12, 30);
    const double days = double(dayZero.daysTo(now.date()));
    return days + double(now.time().msecsSinceStartOfDay()) / 86400000.0;
}

int TLockWatch::Hold(const QString& owner, const QString& what)
{
    std::scoped_lock lock(FLock);
    const int token = ++FNextToken;
    FHolds.push_back(TLockHold{token, owner, what, NowAsDateTime()});
    return token;
}

void TLockWatch::Release(int token)
{
    std::scoped_lock lock(FLock);
    for (auto it = FHolds.rbegin(); it != FHolds.rend(); ++it) {
        if (it->Token == token) {
            FHolds.erase(std::next(it).base());
            return;
        }
    }
}

std::vector<TLockHold> TLockWatch::Snapshot() const
{
    std::scoped_lock lock(FLock);
    return FHolds;
}

TLockWatch& LockWatch()
{
    // A function-local static is made once under the compiler's own guard.
    static TLockWatch* watch = new TLockWatch;
    return *watch;
}
