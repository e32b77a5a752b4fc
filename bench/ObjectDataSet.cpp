// The object dataset over a list of items with six published properties:
// opening it beside filling a memory dataset with the same rows, one
// notified change of an item (at two list sizes, to show that it does not
// grow with the list), and moving 1,000 selected rows up one place with the
// controls disabled, as the list editor does. Usage: bench_ObjectDataSet;
// KORVANE_BENCH_SMOKE=1 runs a small list once. Prints one line per figure
// in milliseconds; the move also prints how often the controls were told
// to read every row again.

#include "Zel.Data.MemDataSet.h"
#include "Zel.ObjectDataSet.Generic.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace ZelBenchObjectDataSet {
Q_NAMESPACE
enum TKind { kdPlain, kdBold, kdFaint };
Q_ENUM_NS(TKind)
enum TMark { mkStar = 1, mkDot = 2, mkRing = 4 };
Q_DECLARE_FLAGS(TMarks, TMark)
Q_FLAG_NS(TMarks)
} // namespace ZelBenchObjectDataSet
Q_DECLARE_OPERATORS_FOR_FLAGS(ZelBenchObjectDataSet::TMarks)
using namespace ZelBenchObjectDataSet;

class TBenchRow : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(int Id READ Id WRITE SetId)
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(bool Done READ Done WRITE SetDone)
    Q_PROPERTY(ZelBenchObjectDataSet::TKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(ZelBenchObjectDataSet::TMarks Marks READ Marks WRITE SetMarks)
    Q_PROPERTY(double Weight READ Weight WRITE SetWeight)

public:
    Q_INVOKABLE explicit TBenchRow(QObject* parent = nullptr) : TNotifyPropertyChanged(parent) {}
    int Id() const { return FId; }
    void SetId(int v) { SetPropertyValue(FId, v, u"Id"_s); }
    const QString& Name() const { return FName; }
    void SetName(const QString& v) { SetPropertyValue(FName, v, u"Name"_s); }
    bool Done() const { return FDone; }
    void SetDone(bool v) { SetPropertyValue(FDone, v, u"Done"_s); }
    TKind Kind() const { return FKind; }
    void SetKind(TKind v) { SetPropertyValue(FKind, v, u"Kind"_s); }
    TMarks Marks() const { return FMarks; }
    void SetMarks(TMarks v) { SetPropertyValue(FMarks, v, u"Marks"_s); }
    double Weight() const { return FWeight; }
    void SetWeight(double v) { SetPropertyValue(FWeight, v, u"Weight"_s); }

private:
    int FId = 0;
    QString FName;
    bool FDone = false;
    TKind FKind = kdPlain;
    TMarks FMarks;
    double FWeight = 0;
};

namespace {

class TChangeCounter : public TDataLink
{
public:
    int Changes = 0;

protected:
    void DataEvent(TDataEvent event, const TDataEventInfo&) override
    {
        if (event == deDataSetChange)
            ++Changes;
    }
};

void FillList(TZelObjectList<TBenchRow>& list, int count)
{
    for (int i = 0; i < count; ++i) {
        auto* row = new TBenchRow;
        row->SetId(i + 1);
        row->SetName(u"row "_s + QString::number(i));
        row->SetDone(i % 2 == 0);
        row->SetKind(TKind(i % 3));
        row->SetMarks(TMarks::fromInt(i % 8));
        row->SetWeight(i * 0.5);
        list.Add(row);
    }
}

// The same rows into a memory dataset of the same field types.
double FillMemDataSet(const TZelObjectList<TBenchRow>& list)
{
    TDLMemDataSet ds;
    ds.FieldDefs().Add(u"RecNo"_s, ftInteger);
    ds.FieldDefs().Add(u"Id"_s, ftInteger);
    ds.FieldDefs().Add(u"Name"_s, ftWideMemo);
    ds.FieldDefs().Add(u"Done"_s, ftBoolean);
    ds.FieldDefs().Add(u"Kind"_s, ftWideMemo);
    ds.FieldDefs().Add(u"Marks"_s, ftWideMemo);
    ds.FieldDefs().Add(u"Weight"_s, ftFloat);
    QElapsedTimer timer;
    timer.start();
    ds.Open();
    const TFields& f = ds.Fields();
    int n = 0;
    for (TBenchRow* row : list) {
        std::unique_ptr<TDLRecData> r = ds.NewRecData();
        const std::int32_t recNo = ++n;
        r->SetField(f[0], &recNo);
        const std::int32_t id = row->Id();
        r->SetField(f[1], &id);
        r->SetField(f[2], row->Name().utf16());
        const std::uint8_t done = row->Done();
        r->SetField(f[3], &done);
        const QString kind = u"kdPlain"_s;
        r->SetField(f[4], kind.utf16());
        const QString marks = u"mkStar,mkDot"_s;
        r->SetField(f[5], marks.utf16());
        const double weight = row->Weight();
        r->SetField(f[6], &weight);
        ds.Store()->Append(r);
    }
    return timer.nsecsElapsed() / 1e6;
}

double OneChange(int count)
{
    TZelObjectList<TBenchRow> list;
    FillList(list, count);
    TDLObjectDataSet<TBenchRow> ds;
    ds.SetItems(&list);
    ds.Open();
    QElapsedTimer timer;
    timer.start();
    const int repeats = 200;
    for (int i = 0; i < repeats; ++i)
        list[count / 2]->SetName(u"changed "_s + QString::number(i));
    return timer.nsecsElapsed() / 1e6 / repeats;
}

} // namespace

int main()
{
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int count = smoke ? 200 : 10000;
    const int moved = smoke ? 20 : 1000;

    TZelObjectList<TBenchRow> list;
    FillList(list, count);
    const double fillMs = FillMemDataSet(list);

    TDLObjectDataSet<TBenchRow> ds;
    ds.SetItems(&list);
    QElapsedTimer timer;
    timer.start();
    ds.Open();
    const double openMs = timer.nsecsElapsed() / 1e6;
    std::printf("open ms          %.2f   (memory dataset fill %.2f ms, %d items of %d fields)\n", openMs, fillMs,
                ds.RecordCount(), ds.FieldCount());

    std::printf("one change ms    %.4f at %d items, %.4f at %d items\n", OneChange(count / 10), count / 10,
                OneChange(count), count);

    // Rows 1..moved (0-based) move up one place, as Move Up does.
    TChangeCounter counter;
    counter.SetDataSet(&ds);
    timer.restart();
    ds.DisableControls();
    for (int index = 1; index <= moved; ++index)
        ds.Exchange(index + 1, index);
    ds.EnableControls();
    const double moveMs = timer.nsecsElapsed() / 1e6;
    std::printf("move up ms       %.2f   (%d rows, the controls re-read every row %d times)\n", moveMs, moved,
                counter.Changes);
    if (list[0]->Id() != 2 || list[moved]->Id() != 1) {
        std::printf("the rows did not move\n");
        return 1;
    }
    return 0;
}

#include "ObjectDataSet.moc"
