/*
 * Carries hold start times from one refresh to the next with two tables: StartOfHold reads FSeen
 * and writes FPass, and EndPass swaps them, so a key not reported as holding during the pass drops
 * out.
 */
#include "Korvane.HoldTimes.h"

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

QString TStatementHoldTimes::KeyFor(const QString& Alias, const void* Statement, const QString& SQL)
{
    return Alias + u'|' + QString::number(quintptr(Statement), 16).toUpper() + u'|' + SQL;
}

void TStatementHoldTimes::BeginPass()
{
    FPass.clear();
}

TDateTime TStatementHoldTimes::StartOfHold(const QString& Key, bool Holding, TDateTime Now)
{
    if (!Holding)
        return 0;
    const auto known = FSeen.constFind(Key);
    const TDateTime start = known != FSeen.cend() ? *known : Now;
    FPass.insert(Key, start);
    return start;
}

void TStatementHoldTimes::EndPass()
{
    std::swap(FSeen, FPass);
    FPass.clear();
}

QString HeldText(TStatementHoldTimes& Times, const QString& Key, bool Holding, TDateTime Now, TDateTime Start)
{
    const TDateTime start = Start > 0 ? Start : Times.StartOfHold(Key, Holding, Now);
    if (start <= 0)
        return {};
    // The difference is in days, hence 86400: 0.4 seconds rounds to 0 and gives no text, 1.6
    // seconds gives "2s".
    const qint64 seconds = std::llround((Now - start) * 86400.0);
    return seconds > 0 ? u"%1s"_s.arg(seconds) : QString();
}
