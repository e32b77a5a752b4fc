// TDLSQLDataSet: the data search's scan of rows straight from the pager's
// statement (MakeRowScan).
#include "Zel.SQLite3.SQLDataSet.h"

#include "Zel.Data.BufferedData.h"
#include "Zel.DataSearch.h"
#include "Zel.SQLite3.CursorPager.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Rows tested straight from a keyset-paged SQL dataset's statement, window
// by window, where the search would otherwise store every window to read
// its records: only the window holding a row the scan cannot rule out is
// stored, and that row is then tested as a stored record. The scan answers
// "cannot match" only where the stored record's text is known to be the
// statement's value: a NULL (an empty text), a wide memo's short text
// (widened as the load widens it, or the engine's UTF-16), a number field
// whose text the search text cannot be found in (the rules of the search's
// skipped numbers). Anything else, and whatever the matcher matches, is
// left to the stored record. The windows are the ones the walk would read
// (forwards from the end of the stored window, backwards ending at the row),
// read through the dataset's own load, so it learns the rows, the end and
// the count as the walk makes it.
class TStatementScan final : public TDLRowScan
{
public:
    struct TColumn
    {
        int Index;
        TDLScannedField::TKind Kind;
    };

    TStatementScan(TDLSQLDataSet* DataSet, TDLBufferedData* Buffered, std::vector<TColumn> Columns,
        const TDataSearchMatcher& Matcher)
        : FDataSet(DataSet), FBuffered(Buffered), FColumns(std::move(Columns)), FMatcher(Matcher),
          FDriver(*DataSet->Database()->SQLite3Driver())
    {
        FSink = [this](sqlite3_stmt* stmt) { FMaybe.push_back(MayMatch(stmt)); };
    }

    // The pager seeks by key, so that storing the window afterwards costs
    // one keyed query. Not once candidates often turn out no match (a string
    // or number field with values in most rows): each costs its window a
    // second read. Backwards only once the count is known: a match stores
    // its window where the store places a jump, not where a run of windows
    // would end, and a later forward read would otherwise learn rows in
    // other steps.
    bool Applies(qint64 Row, bool Backwards) const override
    {
        if (Row >= std::numeric_limits<int>::max() - FBuffered->Limit() || FBuffered->IsStored(int(Row))
            || (Backwards && !FDataSet->EofReached()) || FWasted > 1 + FScanned / 4)
            return false;
        const auto* pager = dynamic_cast<const TKeysetCursorPager*>(FDataSet->Pager());
        return pager && pager->KeysetAvailable();
    }

    qint64 NextCandidate(qint64 Row, bool Backwards) override
    {
        // the search left the last candidate's window without a match
        if (FCandidatePending)
            ++FWasted;
        FCandidatePending = false;
        const int limit = FBuffered->Limit();
        qint64 offset = -1;
        while (Row >= 0) {
            const qint64 from = Backwards ? std::max<qint64>(0, Row - limit + 1) : Row;
            FMaybe.clear();
            const int rows = FDataSet->ScanRecords(from, limit, FSink);
            if (rows < 0)
                return Row;
            ++FScanned;
            offset = from;
            if (Backwards) {
                if (rows < Row - from + 1)
                    break;
                for (qint64 r = Row; r >= from; --r)
                    if (FMaybe[std::size_t(r - from)]) {
                        FDataSet->RowRecData(r);
                        FCandidatePending = true;
                        return r;
                    }
                Row = from - 1;
            } else {
                for (int i = 0; i < rows; ++i)
                    if (FMaybe[std::size_t(i)]) {
                        // the store reads the window the walk would have read
                        FDataSet->RowRecData(from);
                        FCandidatePending = true;
                        return from + i;
                    }
                if (rows < limit)
                    break;
                Row = from + rows;
                if (FDataSet->GetRecordCount() >= 0 && Row >= FDataSet->GetUnfilteredCount())
                    break;
            }
        }
        // The store ends on the last window read, where the walk's last load
        // leaves it (the way back to the bookmark then reads as it would).
        if (offset >= 0)
            FDataSet->RowRecData(offset);
        return -1;
    }

private:
    // Whether the stored record of the statement's row might match.
    bool MayMatch(sqlite3_stmt* Stmt)
    {
        const int count = FDriver.sqlite3_column_count(Stmt);
        for (const TColumn& column : FColumns) {
            if (column.Index >= count)
                return true;
            sqlite3_value* value = FDriver.sqlite3_column_value(Stmt, column.Index);
            const int type = FDriver.sqlite3_value_type(value);
            if (type == SQLITE_NULL)
                continue;
            if (column.Kind == TDLScannedField::ckFiniteSkipped) {
                if (type == SQLITE_INTEGER || (type == SQLITE_FLOAT && std::isfinite(FDriver.sqlite3_value_double(value))))
                    continue;
                return true;
            }
            if (column.Kind != TDLScannedField::ckWideMemo || type != SQLITE_TEXT)
                return true;
            // a longer text may be held back, and is then read whole through the cursor
            const auto* utf8 = FDriver.sqlite3_value_text(value);
            const int size = FDriver.sqlite3_value_bytes(value);
            if (size >= kScannedTextBytes)
                return true;
            // the units the load stores: widened as it widens them, else the engine's
            char16_t wide[kScannedTextBytes];
            int units = 0;
            if (WidenUtf8(utf8, size, wide, units)
                    ? FMatcher.MatchesUtf16(wide, units)
                    : FMatcher.MatchesUtf16(FDriver.sqlite3_value_text16(value), FDriver.sqlite3_value_bytes16(value) / 2))
                return true;
        }
        return false;
    }

    // below the size from which a memo's value may be held back
    static constexpr int kScannedTextBytes = kDeferredValueMinimum;

    TDLSQLDataSet* FDataSet;
    TDLBufferedData* FBuffered;
    std::vector<TColumn> FColumns;
    const TDataSearchMatcher& FMatcher;
    const TSQLite3Driver& FDriver;
    std::function<void(sqlite3_stmt*)> FSink;
    // per row of the window scanned: whether it might match
    std::vector<bool> FMaybe;
    int FScanned = 0;   // windows scanned
    int FWasted = 0;    // candidates' windows stored without a match
    bool FCandidatePending = false;
};

} // namespace

// Only a store that reads its windows one after the other (smart
// buffering) over a bound library, with every field a statement column.
std::unique_ptr<TDLRowScan> TDLSQLDataSet::MakeRowScan(const std::vector<TDLScannedField>& Fields,
    const TDataSearchMatcher& Matcher)
{
    auto* buffered = dynamic_cast<TDLBufferedData*>(Recs());
    if (!buffered || !SmartBuffering() || !Database() || !Database()->SQLite3Driver())
        return nullptr;
    const TFieldDefs& defs = FieldDefs();
    std::vector<TStatementScan::TColumn> columns;
    for (const TDLScannedField& scanned : Fields) {
        int column = -1;
        for (int i = 0; i < defs.Count() && column < 0; ++i)
            if (FindField(defs[i].Name) == scanned.Field)
                column = i;
        if (column < 0)
            return nullptr;
        columns.push_back({column, scanned.Kind});
    }
    return std::make_unique<TStatementScan>(this, buffered, std::move(columns), Matcher);
}
