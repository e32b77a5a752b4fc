/*
 * Runs the external analyzer on a database file, loads the SQL script it prints into a second
 * database, and turns the resulting space_used table into chart data. TAnalyzerRun::Measure starts
 * the program and hands its output to LoadAnalyzerScript, which runs it through RunRestricted
 * under an authorizer, since the text comes from another process. AnalyzerChartSlices needs a
 * successful load first, because it queries the table that the script created. SliceColours is
 * independent of the database and depends on the slice count alone.
 */
#include "Korvane.AnalyzerReport.h"

#include "Zel.AppFolders.h"
#include "Zel.SQLite3.Api.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Types.h"
#include "Zel.System.Application.h"
#include "Zel.System.ConsoleTools.h"
#include "Zel.System.Exceptions.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

const QString kAnalyzerProgram = u"sqlite3_analyzer"_s;
const QString kNotAScript = u"the analyzer did not return a script that could be run"_s;

// The engine's authorizer action codes and answers.
constexpr int kAuthOk = 0;
constexpr int kAuthDeny = 1;
constexpr int kCreateTable = 2;
constexpr int kDelete = 9;
constexpr int kDropTable = 11;
constexpr int kInsert = 18;
constexpr int kRead = 20;
constexpr int kTransaction = 22;
constexpr int kUpdate = 23;

// A null name, which the engine may pass for actions without a database, counts as not main and so
// ends in a denial.
bool IsMain(const char* Database)
{
    return Database && qstricmp(Database, "main") == 0;
}

bool IsSchemaTable(const char* Table)
{
    return Table && (qstricmp(Table, "sqlite_master") == 0 || qstricmp(Table, "sqlite_schema") == 0);
}

// Only what the report script needs: its transaction, and tables of main
// created, filled and dropped (the engine's own rows of the schema table
// follow from those). No ATTACH, PRAGMA, triggers, views or functions.
int AuthorizeReportScript(void*, int Action, const char* A1, const char*, const char* Database, const char*)
{
    // A denied action makes the engine refuse to prepare the statement, so it never runs. Selects
    // and function calls fall to the default too: an insert may carry literal values but cannot
    // query another table.
    switch (Action) {
    case kTransaction:
        return kAuthOk;
    case kCreateTable:
    case kDropTable:
    case kInsert:
        return IsMain(Database) ? kAuthOk : kAuthDeny;
    case kRead:
    case kUpdate:
    case kDelete:
        return IsMain(Database) && IsSchemaTable(A1) ? kAuthOk : kAuthDeny;
    default:
        return kAuthDeny;
    }
}

// Runs every statement of Script on the connection's handle under the
// authorizer, statement by statement, so that nothing of the connection's own
// (its schema-change checks) runs in between under the same rules.
void RunRestricted(TDLSQLiteDatabase& Db, const QString& Script)
{
    const TSQLite3Driver* drv = Db.SQLite3Driver();
    // Checked before the first statement, so without an authorizer nothing of the script runs at
    // all.
    if (!drv || !drv->sqlite3_set_authorizer)
        throw Exception(u"This SQLite library cannot restrict what a script may do"_s);
    sqlite3* db = Db.Handle();
    drv->sqlite3_set_authorizer(db, &AuthorizeReportScript, nullptr);
    const char16_t* text = reinterpret_cast<const char16_t*>(Script.utf16());
    const char16_t* end = text + Script.size();
    QString failure;
    while (text < end && failure.isEmpty()) {
        sqlite3_stmt* stmt = nullptr;
        const void* tail = nullptr;
        // The length is in bytes, not characters: 10 remaining UTF-16 units are passed as 20. The
        // tail comes back pointing behind the first statement, where the next round starts.
        int rc = drv->sqlite3_prepare16_v2(db, text, int((end - text) * sizeof(char16_t)), &stmt, &tail);
        const char16_t* next = tail ? static_cast<const char16_t*>(tail) : end;
        // Blank text or a lone comment prepares successfully but gives no statement, so there is
        // nothing to step.
        if (rc == SQLITE_OK && stmt) {
            do
                rc = drv->sqlite3_step(stmt);
            while (rc == SQLITE_ROW);
        }
        // The message is read before the statement is finalized, while the handle still holds this
        // error.
        if (!IsSQLiteSuccess(rc)) {
            failure = drv->sqlite3drv_get_error_msg(db, rc) + u"\n\nSQL Statement:\n\n"_s
                      + LimitSQLLines(QString::fromUtf16(text, next - text).trimmed());
        }
        if (stmt)
            drv->sqlite3_finalize(stmt);
        // Without progress through the text the loop would prepare the same place forever.
        if (next <= text)
            break;
        text = next;
    }
    // Lifted before throwing, as the caller goes on using this connection for its own statements.
    drv->sqlite3_set_authorizer(db, nullptr, nullptr);
    if (!failure.isEmpty())
        throw ESQLiteException(failure);
}

QString QuotedColumn(const QString& Column)
{
    // The name goes into the SQL text and cannot be a bound parameter, so only listed columns
    // pass: depth becomes [depth], while name, the first entry, is refused because it labels the
    // slices.
    const QStringList& columns = AnalyzerChartColumns();
    if (!columns.contains(Column) || Column == columns.first())
        throw Exception(u"Not a column of the report: %1"_s.arg(Column));
    return u'[' + Column + u']';
}

double AsNumber(const QString& Text)
{
    bool ok = false;
    const double value = Text.toDouble(&ok);   // QString::toDouble reads the C locale
    return ok ? value : 0;
}

} // namespace

const QStringList& AnalyzerChartColumns()
{
    // The name column must stay first, as QuotedColumn excludes the first entry from charting.
    static const QStringList columns = {
        u"name"_s,      u"nentry"_s,      u"leaf_entries"_s, u"depth"_s,     u"payload"_s,    u"ovfl_payload"_s,
        u"ovfl_cnt"_s,  u"mx_payload"_s,  u"int_pages"_s,    u"leaf_pages"_s, u"ovfl_pages"_s, u"int_unused"_s,
        u"leaf_unused"_s, u"ovfl_unused"_s, u"gap_cnt"_s,    u"compressed_size"_s};
    return columns;
}

QString AnalyzerProgramPath()
{
    const QString local = GetProgramFolder() + kAnalyzerProgram;
    if (QFileInfo(local).isFile())
        return local;
    // When neither place has the program, the local path is returned, so CheckAnalyzerInputs can
    // name it in its message.
    const QString onPath = QStandardPaths::findExecutable(kAnalyzerProgram);
    return onPath.isEmpty() ? local : onPath;
}

void CheckAnalyzerInputs(const QString& Analyzer, const QString& FileName)
{
    for (const QString& path : {Analyzer, FileName})
        if (path.isEmpty() || !QFileInfo(path).isFile())
            throw Exception(u"File not found: "_s + path);
}

TAnalyzerLoad LoadAnalyzerScript(TDLSQLiteDatabase& Memory, const QString& Output)
{
    TAnalyzerLoad load;
    try {
        // Dropping an earlier report first means that the table found after the run was made by
        // this script.
        Memory.Execute(u"drop table if exists space_used"_s);
        if (Output.trimmed().isEmpty() || !Memory.IsValidSQL(Output)) {
            load.Error = kNotAScript;
            return load;
        }
        try {
            RunRestricted(Memory, Output);
        } catch (...) {
            // A script that fails midway may leave its own transaction open; it is rolled back
            // before the error goes to the outer handler, which stores it as text.
            if (Memory.InTransaction())
                Memory.Execute(u"rollback"_s);
            throw;
        }
        if (!Memory.TableExists(u"space_used"_s)) {
            load.Error = kNotAScript;
            return load;
        }
        load.Loaded = true;
    } catch (const Exception& e) {
        load.Error = ExceptionClassName(std::current_exception()) + u": "_s + e.Message();
    }
    return load;
}

TAnalyzerMeasurement TAnalyzerRun::Measure(const QString& Analyzer, const QString& FileName,
                                           TDLSQLiteDatabase& Memory, const std::function<bool()>& Alive)
{
    TAnalyzerMeasurement result;
    // An absolute path, so a file name that begins with "-" is not read as an option.
    const QString file = QFileInfo(FileName).absoluteFilePath();
    result.Output = GetConsoleOutput(Analyzer, {file}, [this] { return StopRequested(); });
    if (StopRequested()) {
        result.Stopped = true;
        return result;
    }
    // Asked after the long wait and before Memory is touched: if it says no, the result carries
    // the output but no load, and Stopped stays false.
    if (Alive && !Alive())
        return result;
    result.Load = LoadAnalyzerScript(Memory, result.Output);
    return result;
}

std::vector<TChartSlice> AnalyzerChartSlices(TDLSQLiteDatabase& Memory, const QString& Column, int Limit)
{
    const QString column = QuotedColumn(Column);
    const IRecordSetPtr totals =
        Memory.GetRecordSet(u"select total(%1) as [sum], count(*) as [cnt] from space_used"_s.arg(column));
    // The remainder starts as the whole sum and loses each listed value. With a total of 100 over
    // 5 objects and a limit of 2 giving 50 and 30, a last slice of 20 stands for 3 objects.
    double rest = totals->GetRecordCount() > 0 ? AsNumber(totals->GetValueByName(0, u"sum"_s)) : 0;
    qint64 left = totals->GetRecordCount() > 0 ? totals->GetValueByName(0, u"cnt"_s).toLongLong() : 0;
    const IRecordSetPtr top = Memory.GetRecordSet(
        u"select [name], %1 as [value] from space_used order by %1 desc limit %2"_s.arg(column).arg(Limit));
    std::vector<TChartSlice> slices;
    for (int row = 0; row < top->GetRecordCount(); ++row) {
        const double value = AsNumber(top->GetValueByName(row, u"value"_s));
        slices.push_back({top->GetValueByName(row, u"name"_s), value});
        rest -= value;
        --left;
    }
    if (left > 0)
        slices.push_back({u"Everything else (%1 objects)"_s.arg(left), rest});
    return slices;
}

std::vector<TSliceColour> SliceColours(int Count)
{
    // Seeding from the count gives the same colours each time for the same number of slices.
    std::uint32_t seed = std::uint32_t(Count + 3141);
    const auto below = [&seed](std::uint32_t n) {
        // The unsigned product wraps modulo 2^32, and the high half of the 64-bit product scales
        // it to 0 to n-1. For Count 1 the seed 3142 becomes 2558809439, below(64) gives 38, and
        // the first strong component is 230.
        seed = seed * 134775813u + 1u;
        return int((std::uint64_t(seed) * n) >> 32);
    };
    std::vector<TSliceColour> colours;
    for (int i = 0; i < Count; ++i) {
        const int a = 192 + below(64);
        const int b = below(128);
        const int c = below(128);
        // The strong component (192 to 255) moves one place per slice while the other two stay
        // under 128, so neighbours in the list differ in their dominant component.
        switch (i % 3) {
        case 0: colours.push_back({a, c, b}); break;
        case 1: colours.push_back({b, a, c}); break;
        default: colours.push_back({c, b, a}); break;
        }
    }
    return colours;
}
