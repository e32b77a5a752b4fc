// Closes a schema model as closing a database does: 10,000 tables, each with
// one index and one trigger in its own lists, then Clear. Every index and
// trigger list observes its items, so each list that goes away is announced
// through the destruction broadcast. KORVANE_BENCH_SMOKE=1 runs 50 tables.
// Prints: the time to build the model, the time to clear it, and how many
// destruction handlers the broadcast called while clearing.

#include "Zel.DbCommon.BaseMetadata.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.SmartReferences.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QString>

#include <cstdio>

using namespace Qt::StringLiterals;

int main()
{
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int tables = smoke ? 50 : 10000;

    TBaseMetadata metadata;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < tables; ++i) {
        auto* table = new TSQLiteTableInfo();
        table->SetTableName(u"table_%1"_s.arg(i, 5, 10, QChar(u'0')));
        auto* index = new TSQLiteIndexInfo();
        index->SetIndexName(u"ix_%1"_s.arg(i));
        table->Indexes()->Add(index);
        auto* trigger = new TSQLiteTriggerInfo();
        trigger->SetTriggerName(u"tr_%1"_s.arg(i));
        table->Triggers()->Add(trigger);
        metadata.Tables()->Add(table);
    }
    const double build = double(timer.nsecsElapsed()) / 1e9;

    const uint64_t before = SmartReferenceDeliveries();
    timer.restart();
    metadata.Clear();
    const double clear = double(timer.nsecsElapsed()) / 1e9;
    const uint64_t calls = SmartReferenceDeliveries() - before;

    std::printf("build s  %.3f   clear s  %.3f   (%d tables, %d items, %llu destruction handler calls)\n",
                build, clear, tables, tables * 3, static_cast<unsigned long long>(calls));
    return metadata.Tables()->Count() == 0 ? 0 : 1;
}
