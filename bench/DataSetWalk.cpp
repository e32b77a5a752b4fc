// Walks the records of an in-memory dataset from first to last, reading
// every field of every record through the field objects, as a grid or an
// export does. Usage: bench_DataSetWalk; KORVANE_BENCH_SMOKE=1 walks a tiny
// dataset once; KORVANE_BENCH_FILL_ONLY=1 stops after the fill (so a
// profile of the process is the fill's). Prints the rate at which the record
// store is filled, the resident bytes the fill added per record, then the
// walk's records/s with record count and field count.

#include "BenchTables.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>


using namespace Qt::StringLiterals;

namespace {

// Stores "<word> <number>" (number not negative) into field, as a wide text
// buffer built in to.
void SetField(TDLRecData& record, const TField* field, char16_t (&to)[64], const QString& word, int number)
{
    const qsizetype n = std::min<qsizetype>(word.size(), 50);
    std::copy_n(word.utf16(), n, to);
    char16_t* at = to + n;
    *at++ = u' ';
    char16_t digits[12];
    int d = 0;
    do {
        digits[d++] = char16_t(u'0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (d > 0)
        *at++ = digits[--d];
    *at = 0;
    record.SetField(field, to);
}

// Out of line, so that a profile (callgrind --toggle-collect) can take the
// fill alone.
[[gnu::noinline]] void Fill(TDLListDataSet& ds, int count)
{
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> word(0, 7);
    const QString words[] = {u"alpha"_s, u"beta"_s, u"gamma"_s, u"delta"_s, u"Grüße"_s,
                             u"epsilon zeta"_s, u"eta"_s, u"theta iota kappa"_s};
    const TFields& f = ds.Fields();
    TDLListDataSetData* store = ds.Store();
    store->Reserve(count);
    char16_t name[64];
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<TDLRecData> r = ds.NewRecData();
        const std::int32_t id = i + 1;
        r->SetField(f[0], &id);
        // The bench's own text, built in place: the store's work is the copy
        // SetField makes of it, not the temporary strings of a concatenation.
        SetField(*r, f[1], name, words[word(random)], i);
        const double price = (i % 1000) * 0.25;
        r->SetField(f[2], &price);
        const std::int64_t qty = std::int64_t(i) * 7919;
        r->SetField(f[3], &qty);
        const double when = 45000.0 + i / 1440.0;
        r->SetField(f[4], &when);
        const std::uint8_t flag = i % 3 == 0;
        r->SetField(f[5], &flag);
        if (i % 5 != 0)
            r->SetField(f[6], words[word(random)].utf16());
        store->Append(r);
    }
}

// Returns records per second; sink keeps the reads from being optimised away.
double Walk(TDLListDataSet& ds, int count, double& sink)
{
    const TFields& f = ds.Fields();
    const auto start = std::chrono::steady_clock::now();
    int seen = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        sink += f[0]->AsInteger();
        sink += f[1]->AsString().size();
        sink += f[2]->AsFloat();
        sink += double(f[3]->AsLargeInt());
        sink += f[4]->AsDateTime();
        sink += f[5]->AsBoolean() ? 1 : 0;
        sink += f[6]->IsNull() ? 0 : f[6]->AsString().size();
        ++seen;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (seen != count)
        return -1;
    return elapsed.count() > 0 ? seen / elapsed.count() : 0.0;
}

} // namespace

int main()
{
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int count = smoke ? 1000 : 1000000;
    const int repeats = smoke ? 1 : 3;

    TDLListDataSet ds;
    ds.FieldDefs().Add(u"id"_s, ftInteger);
    ds.FieldDefs().Add(u"name"_s, ftWideString, 40);
    ds.FieldDefs().Add(u"price"_s, ftFloat);
    ds.FieldDefs().Add(u"qty"_s, ftLargeint);
    ds.FieldDefs().Add(u"when"_s, ftDateTime);
    ds.FieldDefs().Add(u"flag"_s, ftBoolean);
    ds.FieldDefs().Add(u"note"_s, ftWideString, 20);
    ds.Open();
    const double residentBefore = ResidentMB().second * 1024 * 1024;
    const auto fillStart = std::chrono::steady_clock::now();
    Fill(ds, count);
    const std::chrono::duration<double> fillTime = std::chrono::steady_clock::now() - fillStart;
    const double residentAfter = ResidentMB().second * 1024 * 1024;
    std::printf("fill records/s  %.0f   (%d records of %d fields)\n",
                fillTime.count() > 0 ? count / fillTime.count() : 0.0, count, ds.FieldCount());
    std::printf("fill resident bytes/record  %.0f\n", (residentAfter - residentBefore) / count);
    if (!qEnvironmentVariableIsEmpty("KORVANE_BENCH_FILL_ONLY"))
        return 0;

    double sink = 0;
    double best = 0;
    for (int r = 0; r < repeats; ++r) {
        const double figure = Walk(ds, count, sink);
        if (figure < 0) {
            std::fprintf(stderr, "the walk did not see every record\n");
            return 1;
        }
        if (figure > best)
            best = figure;
    }
    std::printf("walk records/s  %.0f   (%d records, %d fields read each; checksum %.0f)\n", best, count,
                ds.FieldCount(), sink);
    return 0;
}
