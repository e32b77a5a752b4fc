// The grid's selection: selected rows and cells, the anchor a range
// extends from, the selection's bookmarks and its columns.
#include "Zel.DBGrid.DX.h"

#include "Zel.DataSet.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QScopedValueRollback>

#include <algorithm>

// --- Selection --------------------------------------------------------------

void TZelDBGridDX::ClearSelection()
{
    FSelected.clear();
    FAnchorRow = -1;
    FAnchorColumn = -1;
    // A block start of -1 means there is no column block. RowSelection, IsCellSelected and
    // SelectedColumnFields test FBlockFirst >= 0 before they use either end.
    FBlockFirst = FBlockLast = -1;
    // The highlighted rows are the selection too: a row left highlighted
    // would look chosen for a delete that takes another one.
    if (FView->selectionModel())
        FView->selectionModel()->clearSelection();
}

QItemSelectionRange TZelDBGridDX::RowSelection(int ViewRow) const
{
    // A block may name columns the grid no longer shows, so both ends are cut to the last one:
    // with 4 columns a block 2..6 gives cells 2..3.
    const int last = FController->columnCount() - 1;
    const bool block = FCellSelect && FBlockFirst >= 0;
    return {FController->index(ViewRow, block ? std::min(FBlockFirst, last) : 0),
            FController->index(ViewRow, block ? std::min(FBlockLast, last) : last)};
}

bool TZelDBGridDX::IsCellSelected(const QModelIndex& Index) const
{
    // An invalid index and the record being inserted both end up negative here and count as not
    // selected.
    const qint64 record = Index.isValid() ? FController->RowRecord(Index.row()) : -1;
    if (record < 0 || !IsRowSelected(record))
        return false;
    if (!FCellSelect)
        return true;
    // A block answers by column number alone, without asking the view. Cells picked one by one
    // have no block, so only the view's selection model knows them.
    if (FBlockFirst >= 0)
        return Index.column() >= FBlockFirst && Index.column() <= FBlockLast;
    return FView->selectionModel() && FView->selectionModel()->isSelected(Index);
}

void TZelDBGridDX::HighlightSelectedRows()
{
    // A reset of the rows (the window moved, a refresh, a re-measure) drops
    // the view's highlight; the selected bookmarks still hold.
    TDLDataSet* ds = DLDataSet();
    // With nothing in FSelected this returns early and leaves the view's highlight as it is;
    // taking it away is up to ClearSelection.
    if (FSelected.empty() || !ds || !ds->Active() || !FView->selectionModel())
        return;
    const QSet<TBookmark> selected(FSelected.begin(), FSelected.end());
    QItemSelection rows;
    for (int r = 0; r < FController->rowCount(); ++r) {
        const qint64 record = FController->RowRecord(r);
        // Records count from 0 but bookmarks are asked for by a number from 1, so record 0 is
        // number 1.
        if (record >= 0 && selected.contains(ds->GetBookmarkForRecNo(int(record + 1))))
            rows.append(RowSelection(r));
    }
    // FSyncing marks the change as the grid's own; the rollback restores its earlier value even
    // when select throws.
    const QScopedValueRollback syncing(FSyncing, true);
    FView->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
}

void TZelDBGridDX::SelectCurrentRow()
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->State() != dsBrowse || ds->CurrentRow() < 0)
        return;
    // The anchor goes first: in cell mode it sets the one-column block that SelectRow highlights
    // through RowSelection. The other way round, the old block or the whole row would light up.
    SetSelectionAnchor();
    SelectRow(ds->CurrentRow(), false);
}

void TZelDBGridDX::SetSelectionAnchor()
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->CurrentRow() < 0)
        return;
    FAnchorRow = ds->CurrentRow();
    FAnchorColumn = CurrentColumn();
    if (FCellSelect)
        FBlockFirst = FBlockLast = FAnchorColumn;
}

bool TZelDBGridDX::IsRowSelected(qint64 Row) const
{
    TDLDataSet* ds = DLDataSet();
    if (!ds)
        return false;
    const TBookmark b = ds->GetBookmarkForRecNo(int(Row + 1));
    return std::find(FSelected.begin(), FSelected.end(), b) != FSelected.end();
}

void TZelDBGridDX::SelectRow(qint64 Row, bool Add)
{
    TDLDataSet* ds = DLDataSet();
    if (!ds)
        return;
    if (!Add)
        FSelected.clear();
    const TBookmark b = ds->GetBookmarkForRecNo(int(Row + 1));
    // Each bookmark is kept once, and a row without a bookmark is not recorded.
    if (!b.isEmpty() && std::find(FSelected.begin(), FSelected.end(), b) == FSelected.end())
        FSelected.push_back(b);
    const qint64 gridRow = FController->GridRow(Row);
    // Only a loaded row can be highlighted: with Base 200 and 100 rows loaded, grid row 250 is
    // view row 50. For a row outside, the bookmark alone is kept, and HighlightSelectedRows finds
    // it once the row is loaded.
    if (gridRow >= FController->Base() && gridRow < FController->Base() + FController->rowCount()) {
        const QScopedValueRollback syncing(FSyncing, true);
        QItemSelection row;
        row.append(RowSelection(int(gridRow - FController->Base())));
        FView->selectionModel()->select(row, Add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
    }
}

void TZelDBGridDX::ExtendSelectionTo(qint64 Row, int Column)
{
    TDLDataSet* ds = DLDataSet();
    if (!ds || !ds->Active() || Row < 0)
        return;
    // Without an anchor, or with one past the last record, the target becomes the anchor and the
    // range is a single row.
    if (FAnchorRow < 0 || FAnchorRow >= FController->RecordCount()) {
        FAnchorRow = Row;
        FAnchorColumn = Column;
    }
    // The target may lie above the anchor: anchor 7 and row 3 give 3..7, five rows. The anchor
    // itself stays, so the next Shift move stretches or shrinks from the same row.
    const qint64 first = std::min(FAnchorRow, Row), last = std::max(FAnchorRow, Row);
    // Every row between the two ends, in row order; a set keeps the walk
    // linear however many rows it spans.
    FSelected.clear();
    FSelected.reserve(std::size_t(last - first + 1));
    QSet<TBookmark> seen;
    for (qint64 r = first; r <= last; ++r) {
        const TBookmark b = ds->GetBookmarkForRecNo(int(r + 1));
        if (!b.isEmpty() && !seen.contains(b)) {
            seen.insert(b);
            FSelected.push_back(b);
        }
    }
    if (FCellSelect) {
        const int anchorColumn = FAnchorColumn >= 0 ? FAnchorColumn : Column;
        FBlockFirst = std::min(anchorColumn, Column);
        FBlockLast = std::max(anchorColumn, Column);
    }
    // Comes after the block is set, since RowSelection reads it for each highlighted row.
    HighlightSelectedRows();
}

void TZelDBGridDX::ReadSelectionBookmarks()
{
    TDLDataSet* ds = DLDataSet();
    if (!ds || !FView->selectionModel())
        return;
    QList<int> rows;
    // The view lists one index per selected cell, so a row turns up once per column and is kept
    // once.
    for (const QModelIndex& i : FView->selectionModel()->selectedIndexes())
        if (!rows.contains(i.row()))
            rows << i.row();
    std::sort(rows.begin(), rows.end());
    for (int r : rows) {
        const qint64 row = FController->RowRecord(r);
        if (row < 0)
            continue;   // the record being inserted has no bookmark yet
        const TBookmark b = ds->GetBookmarkForRecNo(int(row + 1));
        // Rows are added to what FSelected already holds and none is removed, so selected rows
        // outside the loaded window stay.
        if (!b.isEmpty() && std::find(FSelected.begin(), FSelected.end(), b) == FSelected.end())
            FSelected.push_back(b);
    }
}

QStringList TZelDBGridDX::SelectedColumnFields() const
{
    QStringList names;
    if (!FView->selectionModel())
        return names;
    const auto& fields = FController->Fields();
    QList<int> columns;
    for (const QModelIndex& i : FView->selectionModel()->selectedIndexes())
        if (!columns.contains(i.column()))
            columns << i.column();
    std::sort(columns.begin(), columns.end());
    if (FCellSelect && FBlockFirst >= 0 && !FSelected.empty()) {
        // A Shift block: its columns, also while none of its rows is loaded.
        columns.clear();
        for (int c = FBlockFirst; c <= FBlockLast && c < int(fields.size()); ++c)
            columns << c;
    }
    // An empty list stands for whole rows. In cell mode the names are given even when all columns
    // are selected.
    if (!FCellSelect && columns.size() == int(fields.size()))
        return names;   // whole rows: no columns of their own
    for (int c : columns)
        names << fields[std::size_t(c)]->FieldName();
    return names;
}
