#pragma once
// The disk-space report without its window: finding the analyser program,
// running it on a database file from a worker thread (stoppable), loading
// its output, an SQL script that creates and fills "space_used", into a
// private in-memory connection, and the pie chart's slices and colours.
//
// The script holds the measured file's object names and comes from outside
// the program, so it runs under an authorizer that lets through only its
// transaction and creating, filling and dropping tables of main.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <vector>

class TDLSQLiteDatabase;

// "name" and the fifteen numeric columns offered for the chart, in order;
// "payload" is the one drawn first.
const QStringList& AnalyzerChartColumns();
inline constexpr int kAnalyzerFirstChartColumn = 3;
inline constexpr int kAnalyzerChartSlices = 20;

// sqlite3_analyzer in the program's folder, else on PATH; when neither has
// it, the program-folder path (which the caller reports as not found).
QString AnalyzerProgramPath();

// Raises "File not found: " + the path when the analyser or the database
// file does not exist.
void CheckAnalyzerInputs(const QString& Analyzer, const QString& FileName);

struct TAnalyzerLoad
{
    bool Loaded = false;
    QString Error;   // why the output did not become a table
};

// Drops "space_used" and runs Output as a script under the authorizer; a
// failure half way rolls the script's transaction back.
TAnalyzerLoad LoadAnalyzerScript(TDLSQLiteDatabase& Memory, const QString& Output);

struct TAnalyzerMeasurement
{
    bool Stopped = false;   // Stop came before the end: nothing is loaded
    QString Output;
    TAnalyzerLoad Load;
};

// One measurement. Measure runs on a worker thread; Stop may be called from
// any thread and makes the running program end at its next poll.
class TAnalyzerRun
{
public:
    void Reset() { FCancel.exchange(0); }
    void Stop() { FCancel.exchange(1); }
    bool StopRequested() const { return FCancel.load() == 1; }
    // Runs Analyzer on FileName and, unless stopped or Alive answers false,
    // loads the output into Memory.
    TAnalyzerMeasurement Measure(const QString& Analyzer, const QString& FileName, TDLSQLiteDatabase& Memory,
                                 const std::function<bool()>& Alive = {});

private:
    std::atomic<int> FCancel{0};
};

struct TChartSlice
{
    QString Name;
    double Value = 0;
};

// The Limit largest values of Column in "space_used", largest first, and one
// slice "Everything else (%d objects)" holding the rest when more objects
// remain. Raises the engine's error, and for a column not offered.
std::vector<TChartSlice> AnalyzerChartSlices(TDLSQLiteDatabase& Memory, const QString& Column,
                                             int Limit = kAnalyzerChartSlices);

struct TSliceColour
{
    int Red = 0;
    int Green = 0;
    int Blue = 0;
    bool operator==(const TSliceColour&) const = default;
};

// A bright channel turning red, green, blue from slice to slice, drawn from
// a generator seeded with Count + 3141, so the same slice count always gets
// the same colours.
std::vector<TSliceColour> SliceColours(int Count);
