// The grid's columns: building them from the fields, measuring and
// adjusting their widths, the editors that write into them, and sorting
// by a column.
#include "Zel.DBGrid.DX.h"

#include "Zel.Controls.h"
#include "Zel.DataSet.h"
#include "Zel.DBGrid.DX.Internal.h"
#include "Zel.SQLite3.SQLDataSet.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QScopedValueRollback>
#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMeasuredRecords = 49;
constexpr int kMinColumnWidth = 24;
// A measured overhead above this many pixels is taken as a false reading and dropped by
// NoteOverhead.
constexpr int kMaxOverhead = 64;

// The widest a measure makes a column, from the width of "W".
int MaxWidthFor(int WidthOfW)
{
    return 50 * WidthOfW;
}

bool IsTextType(TFieldType t)
{
    return t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar || t == ftMemo || t == ftWideMemo;
}
bool IsDateTimeType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime; }

QString LongestLine(const QString& text, const QFontMetrics& fm, int* width)
{
    // Lines end with CR LF, CR or LF. Measured as views: a grid measures
    // every cell of its first rows, and a pattern compiled per cell cost
    // more than the measuring.
    QStringView longest;
    // The loop runs one step past the text so that a last line without a line end is measured too.
    // For "a", CR LF, "bb" it measures "a", skips the LF, starts again at index 3 and measures
    // "bb". An empty text gives width 0.
    int best = 0;
    const QStringView all(text);
    qsizetype start = 0;
    for (qsizetype i = 0;; ++i) {
        const bool end = i == all.size();
        if (!end && all[i] != u'\r' && all[i] != u'\n')
            continue;
        const QStringView line = all.mid(start, i - start);
        const int w = fm.horizontalAdvance(line.size() == all.size() ? text : line.toString());
        if (w > best) {
            best = w;
            longest = line;
        }
        if (end)
            break;
        if (all[i] == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    *width = best;
    return longest.toString();
}

} // namespace

// --- Columns and widths ---------------------------------------------------

void TZelDBGridDX::RefreshColumns()
{
    // A closed dataset empties the grid, the first fill of an open one adjusts the columns at
    // once, and later calls are gathered into a single adjustment run from the event loop.
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active()) {
        // The field objects go with the dataset; the signature and widths stay
        // for a dataset that opens again with the same fields.
        FColumnEditors.clear();
        FController->SetFields({});
        FController->Reload(0);
        UpdateScrollBar();
        LayoutFilterRow();
        return;
    }
    if (FController->Fields().empty() && !FAdjusting) {
        AdjustColumns();
        return;
    }
    if (FAdjustQueued)
        return;
    FAdjustQueued = true;
    QTimer::singleShot(0, this, [this] {
        FAdjustQueued = false;
        AdjustColumns();
    });
}

const TGridColumnEditor& TZelDBGridDX::ColumnEditor(int Column) const
{
    // An index out of range gets this shared default, so callers need no check. A reference to a
    // real entry lasts only until the next AdjustColumns, which assigns the vector anew.
    static const TGridColumnEditor plain;
    return Column >= 0 && std::size_t(Column) < FColumnEditors.size() ? FColumnEditors[std::size_t(Column)] : plain;
}

void TZelDBGridDX::QueueAdjustColumns()
{
    // One request is enough, whether it is waiting for the event loop or for the open cell editor
    // to close.
    if (FAdjustQueued || FAdjustAfterEdit)
        return;
    FAdjustQueued = true;
    QTimer::singleShot(0, this, [this] {
        FAdjustQueued = false;
        // Rebuilding the rows would close an open cell editor: wait for it.
        if (FView->Editing())
            FAdjustAfterEdit = true;
        else
            AdjustColumns();
    });
}

void TZelDBGridDX::EditorClosed()
{
    if (FAdjustAfterEdit) {
        // Cleared before queueing, because QueueAdjustColumns returns at once while the flag is
        // set.
        FAdjustAfterEdit = false;
        QueueAdjustColumns();
    }
}

void TZelDBGridDX::NoteOverhead(TOverheadKind Kind, int Difference)
{
    if (Difference < 0 || Difference > kMaxOverhead)
        Difference = 0;
    // Only a larger overhead is stored and queues an adjustment. As the value is capped, a paint
    // that reports its overhead after each adjustment cannot keep the two going forever.
    if (Difference <= FOverheads[Kind])
        return;
    FOverheads[Kind] = Difference;
    QueueAdjustColumns();
}

int TZelDBGridDX::MeasuredOverhead(TOverheadKind Kind) const
{
    return FOverheads[Kind];
}

int TZelDBGridDX::CellOverhead() const
{
    // With nothing measured yet, the text part is 8 + 4 = 12 and the result 20. If edit buttons
    // are shown and no editor has been measured, a scroll bar's width stands in for the button.
    const int text = std::max(FOverheads[okCellText], 8) + 4;
    int overhead = std::max(text, FOverheads[okCellEditor]) + 8;
    if (ShowsEditButtons() && FOverheads[okCellEditor] == 0)
        overhead += FView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FView);
    return overhead;
}

int TZelDBGridDX::HeaderOverhead() const
{
    const int text = std::max(FOverheads[okCellText], 8) + 4;
    // Until a header has been measured this gives 12 + 16 = 28; afterwards the measured value
    // counts, but never less than the text part.
    return FOverheads[okHeaderText] > 0 ? std::max(text, FOverheads[okHeaderText]) : text + 16;
}

int TZelDBGridDX::WidthOfW() const
{
    return FView->fontMetrics().horizontalAdvance(u"W"_s);
}

int TZelDBGridDX::MaxColumnWidth() const
{
    return MaxWidthFor(WidthOfW());
}

QString TZelDBGridDX::MeasureText(qint64 Row, TField* Field)
{
    // Blob and boolean cells are measured as empty text, which leaves their width to the header
    // and the minimums in MeasureColumn.
    if (IsBlobType(Field->DataType()) || Field->DataType() == ftBoolean)
        return {};
    return CellDisplayText(Row, Field);
}

void TZelDBGridDX::MeasureColumn(int Column, const QString& Text, bool AsShown)
{
    // Column must be a valid index; it is not checked here.
    TField* field = FController->Fields()[std::size_t(Column)];
    QString text = Text;
    if (!AsShown && (IsBlobType(field->DataType()) || field->DataType() == ftBoolean))
        text.clear();
    else if (field->DataType() == ftCurrency)
        text.prepend(u'$');
    const QFontMetrics fm = FView->fontMetrics();
    const bool stretch = Column == StretchColumn;
    const int current = FColumnWidths.GetWidthsByName(field->FieldName());
    const int w = FMeasurePass.W >= 0 ? FMeasurePass.W : WidthOfW();
    const int cellOverhead = CellOverhead(), headerOverhead = HeaderOverhead();
    // Skips the costly font measuring when the column already has room for every character at the
    // width of "W". With W at 10, a text of 12 characters, a shorter header and overheads of 20
    // and 28, any current width from 148 up returns here.
    if (w > 0 && current >= std::max(text.size(), field->DisplayName().size()) * w + std::max(cellOverhead, headerOverhead)) {
        // The stretch column's current width may be the stretched one that ApplyColumnWidths
        // stored, so it is not reported back as a measured width.
        if (!stretch)
            FColumnWidths.UpdateWidth(field->FieldName(), current);
        return;
    }
    int textWidth = 0;
    LongestLine(text, fm, &textWidth);
    // A cell with an edit button gives the button its square.
    const int button = CellHasEditButton(field) ? FView->verticalHeader()->defaultSectionSize() : 0;
    // -1 means not measured yet. Within a pass the header's width is kept per column, so it is
    // measured at most once however many rows follow.
    int header = -1;
    const bool inPass = FMeasurePass.W >= 0 && std::size_t(Column) < FMeasurePass.Header.size();
    if (inPass)
        header = FMeasurePass.Header[std::size_t(Column)];
    if (header < 0) {
        header = FView->horizontalHeader()->fontMetrics().horizontalAdvance(field->DisplayName());
        if (inPass)
            FMeasurePass.Header[std::size_t(Column)] = header;
    }
    // For a text of 120 with overhead 20 and a header of 60 with overhead 28, the width is the
    // larger of 140 and 88, so 140.
    int width = std::max(textWidth + cellOverhead + button, header + headerOverhead);
    if (IsBlobType(field->DataType()))
        width = std::max(width, 5 * w);
    // The inner max keeps the upper bound from falling below the lower one when "W" measures very
    // small; std::clamp is undefined for such bounds.
    width = std::clamp(width, kMinColumnWidth, std::max(kMinColumnWidth, MaxWidthFor(w)));
    FColumnWidths.UpdateWidth(field->FieldName(), width);
}

void TZelDBGridDX::BeginMeasurePass()
{
    // A W of 0 or more marks a running pass. The header widths are indexed by column, so the
    // controller's fields must stay the same until EndMeasurePass.
    FMeasurePass.W = WidthOfW();
    FMeasurePass.Header.assign(FController->Fields().size(), -1);
}

void TZelDBGridDX::EndMeasurePass()
{
    FMeasurePass.W = -1;
    FMeasurePass.Header.clear();
}

void TZelDBGridDX::AdjustColumns()
{
    TDataSet* ds = DataSet();
    // Rebuilding reloads the rows, so it does not run during an edit or insert, nor inside another
    // adjustment.
    if (FAdjusting || !ds || ds->State() == dsEdit || ds->State() == dsInsert)
        return;
    FAdjusting = true;
    // Reloading the rows loses the current column; a re-measure of the same
    // fields keeps it.
    int keepColumn = FView->currentIndex().column();
    try {
        QString signature;
        std::vector<TField*> visible;
        if (ds->Active())
            for (int i = 0; i < ds->Fields().Count(); ++i)
                if (TField* f = ds->Fields()[i]; f->Visible()) {
                    visible.push_back(f);
                    // The null characters keep neighbouring parts apart: without them, names "ab"
                    // and "c" would give the same signature as "a" and "bc".
                    signature += QChar(0) + f->FieldName() + QChar(0) + f->DisplayName() + QChar(0)
                                 + QString::number(int(f->DataType())) + QChar(0) + QString::number(f->Size());
                }
        // A dataset reopened with the same fields keeps its widths, selection and filter edits;
        // only the field pointers are replaced.
        const bool changed = signature != FFieldsSignature;
        FFieldsSignature = signature;
        if (changed) {
            keepColumn = -1;
            FCurrentColumn = 0;
        }
        // The field objects are new whenever the dataset opened again.
        {
            // With DynamicColumns off the grid gets no columns. The column editors are set up
            // before SetFields, since the move leaves this vector without its fields.
            std::vector<TField*> shown = DynamicColumns ? visible : std::vector<TField*>{};
            FColumnEditors.assign(shown.size(), TGridColumnEditor());
            for (std::size_t c = 0; c < shown.size(); ++c)
                SetupColumn(int(c), shown[c], FColumnEditors[c]);
            FController->SetFields(std::move(shown));
        }
        // The header shows the order the rows are in: other columns, or a
        // result read again without its ORDER BY, are unsorted.
        auto* sql = qobject_cast<TDLSQLDataSet*>(ds);
        if (!FSortItems.empty() && (changed || (sql && sql->OrderClause().isEmpty())))
            SetSortItems({});
        if (changed || FFilterEdits.size() != FController->Fields().size()) {
            FColumnWidths.Clear();
            FSelected.clear();
            FAnchorRow = -1;
            FBlockFirst = FBlockLast = -1;
            std::vector<QLineEdit*> old;
            // The old edits are released with deleteLater because this code can run from a signal
            // of one of them: its editingFinished calls FilterChanged, which calls AdjustColumns.
            old.swap(FFilterEdits);
            for (QLineEdit* e : old)
                e->deleteLater();
            for (TField* f : FController->Fields()) {
                auto* edit = new QLineEdit(FFilterRow);
                edit->setEnabled(f->FieldKind() == fkData);
                edit->setFrame(false);
                edit->setPlaceholderText(u"\u2026"_s);
                // The timer belongs to its edit and goes with it. Each typed character restarts
                // it, so the filter is applied once typing has paused for 300 ms.
                auto* timer = new QTimer(edit);
                timer->setSingleShot(true);
                timer->setInterval(300);
                connect(timer, &QTimer::timeout, this, [this] { FilterChanged(); });
                if (IsDateTimeType(f->DataType())) {
                    // A date is read only once typed whole: applied on leaving the cell or Enter.
                    connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
                        // Enter and the later loss of focus both emit editingFinished; the
                        // modified flag lets the text be applied once. It is cleared first because
                        // FilterChanged may rebuild the edits.
                        if (edit->isModified()) {
                            edit->setModified(false);
                            FilterChanged();
                        }
                    });
                } else {
                    connect(edit, &QLineEdit::textEdited, timer, qOverload<>(&QTimer::start));
                    connect(edit, &QLineEdit::returnPressed, this, [this, timer] {
                        // Enter applies the text now; a timer left running would apply it a second
                        // time.
                        timer->stop();
                        FilterChanged();
                    });
                }
                edit->show();
                FFilterEdits.push_back(edit);
            }
        }
        const qint64 current = ds->Active() ? ds->CurrentRow() : -1;
        // Loading starts a quarter of the buffer before the current row, so that rows above it are
        // at hand as well.
        FController->Reload(current >= 0 ? FController->GridRow(current) - TZelGridDBDataController::kBufferCount / 4 : 0);
        if (ds->Active()) {
            const auto& fields = FController->Fields();
            BeginMeasurePass();
            const auto endPass = qScopeGuard([this] { EndMeasurePass(); });
            for (int c = 0; c < int(fields.size()); ++c) {
                // The current record is measured separately because it may lie beyond the first
                // records that the loop covers.
                MeasureColumn(c, current >= 0 ? MeasureText(current, fields[std::size_t(c)]) : QString(), true);
                for (qint64 r = 0; r < kMeasuredRecords && r < FController->RecordCount(); ++r)
                    MeasureColumn(c, MeasureText(r, fields[std::size_t(c)]), true);
            }
            // Keeps the measured width of the stretch column before ApplyColumnWidths replaces the
            // stored one with the stretched width.
            if (StretchColumn >= 0 && StretchColumn < int(fields.size()))
                FStretchNatural = FColumnWidths.GetWidthsByName(fields[std::size_t(StretchColumn)]->FieldName());
            // Forces the widths onto the view even when no measure changed one, since the columns
            // may have just been rebuilt.
            FColumnWidths.SetUpdated(true);
            ApplyColumnWidths();
        }
    } catch (...) {
        // Left set, the flag would make every later adjustment return at once.
        FAdjusting = false;
        throw;
    }
    FAdjusting = false;
    UpdateScrollBar();
    SyncFromDataSet(keepColumn);
    // While FilterChanged is applying a filter, the dataset's filter differs from FAppliedFilter
    // for a moment, and syncing then would clear what the user typed.
    if (!FFiltering)
        SyncFilterEdits();
    LayoutFilterRow();
}

void TZelDBGridDX::SyncFilterEdits()
{
    // The filter row is the grid's filter only while the dataset applies
    // it: a dataset opened over another object, or whose filter was reset
    // elsewhere, shows its rows unfiltered, so the edits and the caption
    // must not claim otherwise.
    const QString applied = AppliedFilter();
    if (applied == FAppliedFilter)
        return;   // what the row holds is applied, or still being typed
    for (QLineEdit* e : FFilterEdits)
        e->clear();
    FAppliedFilter = applied;
    UpdateFilterBox();
}

QString TZelDBGridDX::AppliedFilter() const
{
    TDLDataSet* ds = DLDataSet();
    return ds && ds->Filtered() ? ds->Filter() : QString();
}

void TZelDBGridDX::ApplyColumnWidths()
{
    if (!FColumnWidths.Updated())
        return;
    const auto& fields = FController->Fields();
    // A width the user set is left alone, even on the stretch column.
    if (StretchColumn >= 0 && StretchColumn < int(fields.size())
        && !FColumnWidths.IsUserWidth(fields[std::size_t(StretchColumn)]->FieldName())) {
        const int client = FView->viewport()->width() + FView->verticalHeader()->width();
        int used = FView->verticalHeader()->width();
        bool measurable = client > 0;
        for (int c = 0; c < int(fields.size()); ++c)
            if (c != StretchColumn) {
                const int w = FColumnWidths.GetWidthsByName(fields[std::size_t(c)]->FieldName());
                // One column without a width yet makes the sum meaningless, so stretching is put
                // off.
                measurable = measurable && w >= 1;
                used += w;
            }
        if (measurable) {
            // With a client width of 800, 440 used and a natural width of 200, the 360 left over
            // is more than 200 and the column takes it. With 740 used only 60 is left, so it keeps
            // 200 and the grid scrolls. The natural width counts up to a third of the client
            // width.
            const int n = std::min(FStretchNatural, client / 3);
            const QString name = fields[std::size_t(StretchColumn)]->FieldName();
            if (n < client - used)
                FColumnWidths.SetWidthsByName(name, client - used);
            else if (n >= 1)
                FColumnWidths.SetWidthsByName(name, n);
        }
    }
    for (int c = 0; c < int(fields.size()); ++c)
        FView->setColumnWidth(c, FColumnWidths.GetWidthsByName(fields[std::size_t(c)]->FieldName()));
    FColumnWidths.SetUpdated(false);
    LayoutFilterRow();
}

void TZelDBGridDX::NoteVisibleTexts()
{
    // rowAt gives -1 below the last row; the loop then runs to the end of the loaded rows.
    const int first = FView->rowAt(0), last = FView->rowAt(FView->viewport()->height() - 1);
    if (first < 0 || FController->Fields().empty())
        return;
    BeginMeasurePass();
    const auto endPass = qScopeGuard([this] { EndMeasurePass(); });
    for (int c = 0; c < FController->columnCount(); ++c)
        for (int r = first; r <= (last < 0 ? FController->rowCount() - 1 : last); ++r)
            MeasureColumn(c, FController->index(r, c).data().toString(), true);
    if (FColumnWidths.Updated()) {
        // The widths are applied right here, so a pending timer has nothing left to do.
        FWidthTimer->stop();
        ApplyNotedWidths();
    }
}

void TZelDBGridDX::ApplyNotedWidths()
{
    // Changing widths while a button is down would move the cells under the pointer, so the timer
    // is started again until the release.
    if (FPointerPressed || QApplication::mouseButtons() != Qt::NoButton) {
        FWidthTimer->start();   // after the release
        return;
    }
    ApplyColumnWidths();
}

bool TZelDBGridDX::eventFilter(QObject* Watched, QEvent* Event)
{
    // Only watches the events and lets them pass. After a release the flag stays set while another
    // button is still held.
    if (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::MouseButtonDblClick)
        FPointerPressed = true;
    else if (Event->type() == QEvent::MouseButtonRelease)
        FPointerPressed = static_cast<QMouseEvent*>(Event)->buttons() != Qt::NoButton;
    else if (Event->type() == QEvent::FocusOut && Watched == FView)
        FPointerPressed = false;   // a window opened by the press takes the release
    return QWidget::eventFilter(Watched, Event);
}

void TZelDBGridDX::NoteColumnText(int Column, const QString& Text, bool AsShown)
{
    if (Column < 0 || Column >= int(FController->Fields().size()))
        return;
    MeasureColumn(Column, Text, AsShown);
    // A running timer is not restarted, so steady typing cannot keep putting off the new width.
    if (FColumnWidths.Updated() && !FWidthTimer->isActive())
        FWidthTimer->start();
}

void TZelDBGridDX::EditorOpened(QWidget* Editor, const QModelIndex& Index)
{
    FOpenEditor = Editor;
    FOpenEditorIndex = Index;
}

bool TZelDBGridDX::EditorOnCurrentRecord() const
{
    TDataSet* ds = DataSet();
    if (!FOpenEditor || !FView->Editing() || !FOpenEditorIndex.isValid() || !ds || !ds->Active())
        return false;
    // The row of a new record has no record number of its own; it counts as current only while the
    // dataset is inserting.
    const qint64 record = FController->RowRecord(FOpenEditorIndex.row());
    return record == TZelGridDBDataController::kNewRecord ? ds->State() == dsInsert : record == ds->CurrentRow();
}

void TZelDBGridDX::WritePendingEditor()
{
    // Post from elsewhere (the navigator, a command) stores what the open
    // cell editor holds; a text the field refuses stops the post.
    auto* edit = qobject_cast<QLineEdit*>(FOpenEditor.data());
    // FCommittingCell keeps a post that happens during a cell commit from writing the same editor
    // again.
    if (FCommittingCell || !edit || !EditorOnCurrentRecord())
        return;
    const int column = FOpenEditorIndex.column();
    if (column < 0 || column >= int(FController->Fields().size()))
        return;
    {
        // The flag is restored even when the write throws. The editor is then not dropped, and the
        // refused text stays open for correction.
        const QScopedValueRollback committing(FCommittingCell, true);
        FController->WriteCellValue(FController->Fields()[std::size_t(column)], edit->text(), Qt::EditRole);
    }
    FView->DropEditor(edit);
}

void TZelDBGridDX::StartTypedEdit()
{
    // Typing starts the edit at once, so Post and Cancel apply to it. When
    // the record cannot be edited, the commit raises why.
    TDataSet* ds = DataSet();
    if (ds && ds->Active() && ds->State() == dsBrowse && !FCommittingCell && EditorOnCurrentRecord()) {
        try {
            ds->Edit();
            FEditByTyping = ds->State() == dsEdit;
        } catch (...) {
        }
    }
}

void TZelDBGridDX::EditorTextChanged(int Column, const QString& Text)
{
    StartTypedEdit();
    const auto& fields = FController->Fields();
    // The added characters reserve some room beyond the typed text, so the column grows ahead of
    // the typing.
    if (AdjustColumnByText && Column >= 0 && Column < int(fields.size()) && IsTextType(fields[std::size_t(Column)]->DataType()))
        NoteColumnText(Column, Text + u"1H"_s, false);
}

void TZelDBGridDX::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (StretchColumn >= 0) {
        // ApplyColumnWidths does nothing unless widths are marked as updated, yet the stretch
        // column depends on the new viewport size.
        FColumnWidths.SetUpdated(true);
        ApplyColumnWidths();
    }
    UpdateScrollBar();
    LayoutFilterRow();
}

// --- Sorting ----------------------------------------------------------------

void TZelDBGridDX::SetSortItems(std::vector<TSortItem> Items)
{
    FSortItems = std::move(Items);
    QHeaderView* header = FView->horizontalHeader();
    const auto& fields = FController->Fields();
    // The header marks a single column, so only the first sort item gets the indicator even when
    // several are in effect.
    header->setSortIndicatorShown(!FSortItems.empty());
    if (!FSortItems.empty())
        for (int c = 0; c < int(fields.size()); ++c)
            if (fields[std::size_t(c)]->FieldName() == FSortItems.front().FieldName)
                header->setSortIndicator(c, FSortItems.front().Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TZelDBGridDX::SortByColumn(int Column, bool Add)
{
    const auto& fields = FController->Fields();
    if (Column < 0 || Column >= int(fields.size()))
        return;
    const QString name = fields[std::size_t(Column)]->FieldName();
    std::vector<TSortItem> items = Add ? FSortItems : std::vector<TSortItem>{};
    auto it = std::find_if(FSortItems.begin(), FSortItems.end(), [&](const TSortItem& i) { return i.FieldName == name; });
    const bool wasDescending = it != FSortItems.end() && it->Descending;
    const bool wasSorted = it != FSortItems.end();
    // The column is taken out and added again at the end. With A and B sorted, an adding click on
    // A gives B, A DESC; the next one leaves only B.
    std::erase_if(items, [&](const TSortItem& i) { return i.FieldName == name; });
    // Ascending, descending, then none.
    if (!wasSorted)
        items.push_back({name, false});
    else if (!wasDescending)
        items.push_back({name, true});
    // Stored before the callback, so that a handler reading OrderClause gets the new order.
    SetSortItems(std::move(items));
    if (OnSortingChanged)
        OnSortingChanged(this);
}

QString TZelDBGridDX::OrderClause() const
{
    QStringList items;
    for (const TSortItem& item : FSortItems) {
        QString name = item.FieldName;
        // A name containing a bracket cannot go in brackets, so it is put in double quotes with
        // inner quotes doubled. Two ordinary items give: order by [Name], [Size] DESC.
        if (name.contains(u'[') || name.contains(u']'))
            name = u"\""_s + name.replace(u"\""_s, u"\"\""_s) + u"\""_s;
        else
            name = u"["_s + name + u"]"_s;
        items << name + (item.Descending ? u" DESC"_s : QString());
    }
    const QString text = items.join(u", "_s).trimmed();
    return text.isEmpty() ? QString() : u"order by "_s + text;
}
