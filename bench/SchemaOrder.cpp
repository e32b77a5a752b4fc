// Orders a schema for a creation script and looks tables up by name, as a
// schema refresh does. The schema: 10,000 tables, each with an index and a
// trigger that depend on it; tables refer to the previous table in chains of
// ten, and two tables refer to each other (a reference cycle, so the passes
// run to their limit). Then 10,000 FindTable calls with mixed quoting and
// case. KORVANE_BENCH_SMOKE=1 runs 50 tables once.
// Prints: the time to order the schema and the time of the lookups.

#include "Zel.Data.QuoteTools.h"
#include "Zel.DbCommon.BaseMetadata.h"
#include "Zel.SQLite3.Metadata.h"

#include <QtCore/QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct TSchema
{
    std::vector<std::unique_ptr<TMetadataBaseItem>> Items;   // tables, indexes, triggers
    std::vector<TSQLiteTableInfo*> Tables;
};

TSchema BuildSchema(int tables)
{
    TSchema s;
    for (int i = 0; i < tables; ++i) {
        auto table = std::make_unique<TSQLiteTableInfo>();
        table->BeginUpdate();
        table->SetTableName(u"table_%1"_s.arg(i, 5, 10, QChar(u'0')));
        table->EndUpdate();
        s.Tables.push_back(table.get());
        s.Items.push_back(std::move(table));
    }
    for (int i = 0; i < tables; ++i) {
        TSQLiteTableInfo* table = s.Tables[std::size_t(i)];
        if (i % 10 != 0)
            table->References()->Add(s.Tables[std::size_t(i - 1)]);
        auto index = std::make_unique<TSQLiteIndexInfo>();
        index->SetIndexName(u"ix_%1"_s.arg(i));
        index->References()->Add(table);
        auto trigger = std::make_unique<TSQLiteTriggerInfo>();
        trigger->SetTriggerName(u"tr_%1"_s.arg(i));
        trigger->References()->Add(table);
        s.Items.push_back(std::move(index));
        s.Items.push_back(std::move(trigger));
    }
    if (tables > 1) {
        s.Tables[1]->References()->Add(s.Tables[std::size_t(tables - 1)]);
        s.Tables[std::size_t(tables - 1)]->References()->Add(s.Tables[1]);
    }
    return s;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int tables = smoke ? 50 : 10000;
    const int rounds = smoke ? 1 : 3;
    TSchema schema = BuildSchema(tables);

    double order = 0;
    bool settled = true;
    for (int round = 0; round < rounds; ++round) {
        TZelObjectList<TMetadataBaseItem> list(false);
        for (const auto& item : schema.Items)
            list.Add(item.get());
        const auto start = std::chrono::steady_clock::now();
        settled = SortMetadataItemsByReferences(list);
        const double seconds = Seconds(start);
        order = round == 0 ? seconds : std::min(order, seconds);
    }

    TBaseMetadata metadata;
    for (auto& item : schema.Items)
        if (auto* table = qobject_cast<TSQLiteTableInfo*>(item.get())) {
            item.release();
            metadata.Tables()->Add(table);
        }
    const QString forms[] = {u"main.table_%1"_s, u"[table_%1]"_s, u"TABLE_%1"_s, u"\"main\".\"table_%1\""_s};
    double lookups = 0;
    int found = 0;
    for (int round = 0; round < rounds; ++round) {
        found = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < tables; ++i) {
            TBaseTableInfo* table = nullptr;
            const QString name = forms[i % 4].arg(i, 5, 10, QChar(u'0'));
            found += metadata.FindTable(name, table) ? 1 : 0;
        }
        const double seconds = Seconds(start);
        lookups = round == 0 ? seconds : std::min(lookups, seconds);
    }
    std::printf("order s  %.3f   (%d tables, %d items, cycle %s)   FindTable s  %.3f   (%d calls, %d found)\n",
                order, tables, tables * 3, settled ? "not found" : "kept moving", lookups, tables, found);
    return found == tables && !settled ? 0 : 1;
}
