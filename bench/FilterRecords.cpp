// Tests every record of an in-memory dataset against a three-term filter
// text, as opening a filtered dataset does (the text is evaluated once per
// record). Usage: bench_FilterRecords; KORVANE_BENCH_SMOKE=1 filters a tiny
// dataset once. Prints two lines: the rate at which the record store is
// filled, then the filter's records/s with record count and records passing.

#include "Zel.DataSet.ListStore.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QString>

#include <chrono>
#include <cstdio>
#include <random>

using namespace Qt::StringLiterals;

namespace {

const QString kFilter = u"(price > 100) AND (id > 500) AND (name LIKE 'a%')"_s;

void Fill(TDLListDataSet& ds, int count)
{
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> word(0, 5);
    const QString words[] = {u"alpha"_s, u"beta"_s, u"gamma"_s, u"delta"_s, u"apex"_s, u"omega"_s};
    const TFields& f = ds.Fields();
    TDLListDataSetData* store = ds.Store();
    store->Reserve(count);
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<TDLRecData> r = ds.NewRecData();
        const std::int32_t id = i + 1;
        r->SetField(f[0], &id);
        const QString name = words[word(random)] + u' ' + QString::number(i);
        r->SetField(f[1], name.utf16());
        const double price = (i % 1000) * 0.25;
        r->SetField(f[2], &price);
        store->Append(r);
    }
}

// The records the filter must pass, counted without it.
int Expected(TDLListDataSet& ds)
{
    const TFields& f = ds.Fields();
    int passing = 0;
    for (int i = 0; i < ds.Recs()->Count(); ++i) {
        const TDLRecData* r = ds.Recs()->GetItems(i);
        std::int32_t id = 0;
        double price = 0;
        r->GetField(f[0], &id);
        r->GetField(f[2], &price);
        if (price > 100 && id > 500 && r->GetAsString(f[1]).startsWith(u'a'))
            ++passing;
    }
    return passing;
}

} // namespace

int main()
{
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int count = smoke ? 2000 : 1000000;
    const int repeats = smoke ? 1 : 3;

    TDLListDataSet ds;
    ds.FieldDefs().Add(u"id"_s, ftInteger);
    ds.FieldDefs().Add(u"name"_s, ftWideString, 40);
    ds.FieldDefs().Add(u"price"_s, ftFloat);
    ds.SetFilter(kFilter);
    ds.SetFiltered(true);
    ds.Open();
    const auto fillStart = std::chrono::steady_clock::now();
    Fill(ds, count);
    const std::chrono::duration<double> fillTime = std::chrono::steady_clock::now() - fillStart;
    std::printf("fill records/s  %.0f   (%d records of %d fields)\n",
                fillTime.count() > 0 ? count / fillTime.count() : 0.0, count, ds.FieldCount());
    const int expected = Expected(ds);

    double best = 0;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        ds.CountFilteredRecords();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (ds.FilteredCount() != expected) {
            std::fprintf(stderr, "the filter passed %d records, expected %d\n", ds.FilteredCount(), expected);
            return 1;
        }
        const double figure = elapsed.count() > 0 ? count / elapsed.count() : 0.0;
        if (figure > best)
            best = figure;
    }
    std::printf("filter records/s  %.0f   (%d records, %d passing %s)\n", best, count, expected,
                kFilter.toUtf8().constData());
    return 0;
}
