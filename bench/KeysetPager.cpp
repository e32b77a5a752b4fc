// The keyset pager over a large table: a grid's jumps without the cost of
// OFFSET. Makes (or takes) a file with t(id INTEGER PRIMARY KEY, name, price,
// note, qty) and prints, in milliseconds:
//   the first window of "select * from t" (open and plan check included);
//   the jump to the last window (keyset-last) and to the row of the last
//   full window after PrepareRandomAccess (its count printed apart), against
//   the stepping pager at that row and the sqlite3 shell's
//   "select * from t limit 512 offset <row>" on the same file;
//   the peak and current resident memory at every tenth of a forward walk
//   through all windows by a buffered store fed by the pager, every field read.
//   bench_KeysetPager [file.db [rows]]   (10,000,000 rows by default)
// KORVANE_BENCH_SMOKE=1 uses a tiny table.

#include "BenchProcess.h"
#include "BenchTables.h"
#include "Zel.Data.BufferedData.h"
#include "Zel.DataSet.h"
#include "Zel.SQLite3.CursorPager.h"
#include "Zel.SQLite3.DataSetData.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// A read-only dataset over a buffered store whose windows the pager loads,
// each row filled from the statement while it stands on it.
class TPagedDataSet : public TDLDataSet
{
public:
    TPagedDataSet(TCursorPager& pager, qint64 rows, const TSQLite3Driver& driver)
        : FPager(pager), FRows(rows), FDriver(driver)
    {
        FieldDefs().Add(u"id"_s, ftLargeint);
        FieldDefs().Add(u"name"_s, ftWideString, 40);
        FieldDefs().Add(u"price"_s, ftFloat);
        FieldDefs().Add(u"note"_s, ftWideString, 40);
        FieldDefs().Add(u"qty"_s, ftLargeint);
    }
    ~TPagedDataSet() override { Close(); }
    int GetUnfilteredCount() override { return int(FRows); }
    TDLBufferedData* Store() const { return static_cast<TDLBufferedData*>(Recs()); }

protected:
    TRecDataClass GetRecDataClass() const override { return &MakeRecData<TDLSQLiteRecData>; }
    std::unique_ptr<TDLDataSetData> CreateDataSetData() override
    {
        auto store = std::make_unique<TDLBufferedReadOnlyData>(this);
        store->SetSmartBuffering(true);
        store->OnLoadRecords = [this](TDLBufferedData* sender, qint64 offset, qint64) {
            FPager.OnRow = [this, sender](TCursorPager*, sqlite3_stmt* stmt) { Fill(sender, stmt); };
            FPager.LoadWindow(offset);
        };
        return store;
    }

private:
    void Fill(TDLBufferedData* store, sqlite3_stmt* stmt)
    {
        std::unique_ptr<TDLRecData> record = NewRecData();
        auto* r = static_cast<TDLSQLiteRecData*>(record.get());
        for (int i = 0; i < Fields().Count(); ++i) {
            const TField* f = Fields()[i];
            const int type = FDriver.sqlite3_column_type(stmt, i);
            if (type == scInteger) {
                const std::int64_t v = FDriver.sqlite3_column_int64(stmt, i);
                r->SetData(f, &v, 8);
            } else if (type == scFloat) {
                const double v = FDriver.sqlite3_column_double(stmt, i);
                r->SetData(f, &v, 8);
            } else if (type == scText) {
                const void* text = FDriver.sqlite3_column_text16(stmt, i);
                r->SetData(f, text, FDriver.sqlite3_column_bytes16(stmt, i));
            }
            r->SetHasData(f, type != scNull);
            r->SetStorageClass(f, type);
        }
        store->Append(record);
    }

    TCursorPager& FPager;
    qint64 FRows;
    const TSQLite3Driver& FDriver;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const qint64 wanted = argc > 2 ? QByteArray(argv[2]).toLongLong() : (smoke ? 3000 : 10000000);
    QTemporaryDir dir;
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(u"pager.db"_s);
    const int window = kRecordsPerWindow;

    TSQLite3Driver driver;
    TDLSQLiteDatabase db;
    QElapsedTimer made;
    made.start();
    bool created = false;
    if (!OpenPagerDatabase(driver, db, file, wanted, &created))
        return 1;
    if (created)
        std::printf("made %lld rows in %.0f ms\n", qint64(wanted), Ms(made));
    const QString sql = u"select * from t"_s;

    QElapsedTimer timer;
    timer.start();
    TKeysetCursorPager pager(&db, sql, window);
    pager.LoadFirstWindow();
    const double firstMs = Ms(timer);
    if (!pager.KeysetAvailable()) {
        std::fprintf(stderr, "no keyset: %s\n", qPrintable(pager.KeysetReason()));
        return 1;
    }

    timer.restart();
    pager.LoadLastWindow();
    const double lastMs = Ms(timer);
    const QString lastRoute = pager.RouteDescription();

    qint64 rows = 0;
    timer.restart();
    pager.PrepareRandomAccess(rows);
    const double countMs = Ms(timer);
    const qint64 target = std::max<qint64>(0, rows - window);
    timer.restart();
    pager.LoadWindow(target);
    const double jumpMs = Ms(timer);
    const QString jumpRoute = pager.RouteDescription();

    TSteppingCursorPager stepping(&db, sql, window);
    timer.restart();
    stepping.LoadWindow(target);
    const double steppingMs = Ms(timer);
    const double shellMs = ShellMs(file, u"select * from t limit 512 offset %1"_s.arg(target));

    std::printf("rows %lld, window %d, key [%s]\n", rows, window, qPrintable(pager.KeyColumn()));
    std::printf("first window       %9.2f ms   (open and plan check included)\n", firstMs);
    std::printf("last window        %9.2f ms   (%s)\n", lastMs, qPrintable(lastRoute));
    std::printf("row count          %9.2f ms   (PrepareRandomAccess)\n", countMs);
    std::printf("jump to row %lld %9.2f ms   (%s; stepping pager %.2f ms; sqlite3 shell limit/offset %.2f ms)\n",
                target, jumpMs, qPrintable(jumpRoute), steppingMs, shellMs);
    std::printf("jumps / first window: last %.2fx, row %.2fx\n", lastMs / firstMs, jumpMs / firstMs);

    // The forward walk: every record of every window, every field read.
    TKeysetCursorPager walker(&db, sql, window);
    TPagedDataSet ds(walker, rows, driver);
    ds.Open();
    TDLBufferedData* store = ds.Store();
    char buffer[128];
    double checksum = 0;
    timer.restart();
    for (qint64 i = 0; i < rows; ++i) {
        const TDLRecData* r = store->GetItems(int(i));
        if (!r) {
            std::fprintf(stderr, "record %lld missing\n", i);
            return 1;
        }
        for (int f = 0; f < ds.Fields().Count(); ++f)
            if (r->GetField(ds.Fields()[f], buffer) && f == 2) {
                double v;
                std::memcpy(&v, buffer, 8);
                checksum += v;
            }
        if ((i + 1) % std::max<qint64>(1, rows / 10) == 0) {
            const auto [hwm, rss] = ResidentMB();
            std::printf("walk %3lld%%  %9.0f ms   peak %.1f MiB, resident %.1f MiB, store %d records\n",
                        (i + 1) * 100 / rows, Ms(timer), hwm, rss, store->StoredRecords());
        }
    }
    std::printf("walk checksum %.2f\n", checksum);
    return 0;
}
