// The data grid: the column widths it remembers, its link to the data
// source, its construction and properties, moving between rows, and the
// data source's events. The rest of the class lives in the
// Zel.DBGrid.DX.*.cpp files named after their concern.
#include "Zel.DBGrid.DX.h"

#include "Zel.Controls.h"
#include "Zel.DataSet.h"
#include "Zel.DBGrid.DX.Internal.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Grid.Options.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtGui/QHelpEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <algorithm>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------------------

void TColumnWidths::Clear()
{
    FWidths.clear();
    FUserSized.clear();
    FUpdated = true;
}

// Keys are lower-cased on both reading and writing, so field names match whatever their case. An
// unknown field yields 0, which lets UpdateWidth take any positive width as the first one.
int TColumnWidths::GetWidthsByName(const QString& FieldName) const
{
    return FWidths.value(FieldName.toLower(), 0);
}

void TColumnWidths::SetWidthsByName(const QString& FieldName, int Value)
{
    FWidths.insert(FieldName.toLower(), Value);
    FUpdated = true;
}

// Measured widths can only grow: after 80, a 60 is ignored and a 120 is taken. A column the user
// has sized is skipped even when the new value is wider, until Clear forgets both sets.
void TColumnWidths::UpdateWidth(const QString& FieldName, int Value)
{
    if (Value > GetWidthsByName(FieldName) && !IsUserWidth(FieldName))
        SetWidthsByName(FieldName, Value);
}

void TColumnWidths::SetUserWidth(const QString& FieldName, int Value)
{
    // SetWidthsByName raises FUpdated, so the flag is put back afterwards. An update still waiting
    // for another column stays waiting, and this call adds none of its own.
    FUserSized.insert(FieldName.toLower());
    // the header shows it already: nothing to apply
    const bool updated = FUpdated;
    SetWidthsByName(FieldName, Value);
    FUpdated = updated;
}

// ---------------------------------------------------------------------------

class TZelDBGridDX::TZeltDataLink : public TDataLink
{
public:
    explicit TZeltDataLink(TZelDBGridDX* grid) : FGrid(grid) {}
    // DataEvent reads and clears this on the next dataset, insert or delete event and then
    // rebuilds the columns before reloading the rows.
    bool FDisabledStateChanged = false;

protected:
    void DataEvent(TDataEvent event, const TDataEventInfo& info) override { FGrid->DataEvent(event, info); }
    // A change of the active state during filtering leaves the columns as they are; DataEvent
    // ignores its events under the same flag.
    void ActiveChanged() override
    {
        if (!FGrid->FFiltering)
            FGrid->RefreshColumns();
    }

private:
    TZelDBGridDX* FGrid;
};

// ---------------------------------------------------------------------------

TZelDBGridDX::TZelDBGridDX(QWidget* parent)
    : QWidget(parent),
      OddRowColor(palette().color(QPalette::Button)),
      EvenRowColor(palette().color(QPalette::Base)),
      FView(new TZelGridDBTableView(this)),
      FController(new TZelGridDBDataController(this)),
      FScrollBar(new QScrollBar(Qt::Vertical, this)),
      FFilterRow(new QWidget(this)),
      FFilterBox(new QWidget(this)),
      FFilterBoxLabel(new QLabel(FFilterBox)),
      FFilterClear(new QToolButton(FFilterBox)),
      FWidthTimer(new QTimer(this)),
      FLink(new TZeltDataLink(this)),
      FHintTimer(new QTimer(this))
{
    FHintTimer->setSingleShot(true);
    connect(FHintTimer, &QTimer::timeout, this, [this] { HintTimerFired(); });
    // The model has to be set before the selection model is connected: setModel gives the view a
    // new selection model, and a connection to the earlier one would not see its changes.
    FView->setModel(FController);
    connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!FSyncing)
            ReadSelectionBookmarks();
    });
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FFilterRow, 0, 0);
    layout->addWidget(FView, 1, 0);
    layout->addWidget(FScrollBar, 1, 1);
    layout->addWidget(FFilterBox, 2, 0, 1, 2);
    FFilterRow->setFixedHeight(FView->verticalHeader()->defaultSectionSize() + 2);
    auto* box = new QHBoxLayout(FFilterBox);
    box->setContentsMargins(4, 2, 4, 2);
    FFilterClear->setText(u"\u00D7"_s);
    FFilterClear->setAutoRaise(true);
    box->addWidget(FFilterClear);
    box->addWidget(FFilterBoxLabel, 1);
    connect(FFilterClear, &QToolButton::clicked, this, [this] { ClearFilter(); });
    FFilterRow->hide();
    FFilterBox->hide();

    FScrollBar->setTracking(GridThumbTracking());
    // This bar counts grid rows over the whole dataset, while the view's own bar counts within the
    // buffered window. Values set by UpdateScrollBar arrive with FSyncing on and are dropped here,
    // otherwise showing a position would also move the current record.
    connect(FScrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        if (FSyncing)
            return;
        SetTopRow(value);
        // A record being inserted stays pending while the rows scroll.
        if (FController->NewRow() < 0)
            GotoGridRow(value);
    });
    // Wheel and keys move the view's inner bar; this carries the new position over to the outer
    // bar.
    connect(FView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { UpdateScrollBar(); });
    connect(FView->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (FSorting)
            SortByColumn(column, QApplication::keyboardModifiers() & Qt::ControlModifier);
    });
    // The signal also comes for widths set by code, so only a resize under way by the user is
    // remembered as the user's width. The filter row is laid out again in both cases, to follow
    // the columns.
    connect(FView->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // A width the user gives stays through later measurements and refreshes.
        const auto& fields = FController->Fields();
        if (static_cast<TGridHeader*>(FView->horizontalHeader())->UserResizing() && column >= 0
            && column < int(fields.size()))
            FColumnWidths.SetUserWidth(fields[std::size_t(column)]->FieldName(), size);
        LayoutFilterRow();
    });
    connect(FView->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { LayoutFilterRow(); });
    // A reset drops the view's selection, so the highlighted rows must be set again after each
    // one. The row height is also taken anew from the font: a font height of 16 gives rows of 22.
    connect(FController, &QAbstractItemModel::modelReset, this, [this] {
        FView->verticalHeader()->setDefaultSectionSize(FView->fontMetrics().height() + 6);
        HighlightSelectedRows();
    });
    // Single-shot, so one start leads to one ApplyNotedWidths half a second later, and starting it
    // again while it runs only moves that moment back.
    FWidthTimer->setSingleShot(true);
    FWidthTimer->setInterval(500);
    connect(FWidthTimer, &QTimer::timeout, this, [this] { ApplyNotedWidths(); });
    // Qt delivers mouse and tooltip events to the viewport of a scroll area, not to the view, so
    // the view, its viewport and the header's viewport each need the filter.
    FView->installEventFilter(this);
    FView->viewport()->installEventFilter(this);
    FView->horizontalHeader()->viewport()->installEventFilter(this);
    setFocusProxy(FView);
}

TZelDBGridDX::~TZelDBGridDX()
{
    // The link has no parent and holds a raw pointer to this grid. It goes here, while the grid's
    // child widgets still exist; those are deleted later by the QWidget destructor.
    delete FLink;
}

TDataSet* TZelDBGridDX::DataSet() const
{
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

// Null without a dataset and also for a dataset of another class, so callers must test the result
// even when DataSet() is set.
TDLDataSet* TZelDBGridDX::DLDataSet() const
{
    return qobject_cast<TDLDataSet*>(DataSet());
}

void TZelDBGridDX::SetDataSource(TDataSource* Value)
{
    if (Value == FDataSource)
        return;
    // The source is stored before the link is told, because DataEvent finds its dataset through
    // FDataSource, and an event raised by the link must meet the new one.
    FDataSource = Value;
    FLink->SetDataSource(Value);
    RefreshColumns();
}

void TZelDBGridDX::SetAlternateRowColor(bool Value)
{
    FAlternateRowColor = Value;
    FView->viewport()->update();
}

void TZelDBGridDX::SetShowImages(bool Value)
{
    if (Value != FShowImages) {
        FShowImages = Value;
        FView->viewport()->update();
    }
}

void TZelDBGridDX::SetHighlightSuspiciousValues(bool Value)
{
    if (Value != FHighlightSuspiciousValues) {
        FHighlightSuspiciousValues = Value;
        FView->viewport()->update();
    }
}

void TZelDBGridDX::SetCellSelect(bool Value)
{
    FCellSelect = Value;
    FView->setSelectionBehavior(Value ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
}

void TZelDBGridDX::SetShowFilter(bool Value)
{
    FShowFilter = Value;
    FFilterRow->setVisible(Value);
    UpdateFilterBox();
    LayoutFilterRow();
}

// Rebuilds the columns as well as repainting, and does so even when the value stays the same.
void TZelDBGridDX::SetShowNullValues(bool Value)
{
    FShowNullValues = Value;
    RefreshColumns();
    FView->viewport()->update();
}

void TZelDBGridDX::SetShowHyperlinks(bool Value)
{
    if (Value != FShowHyperlinks) {
        FShowHyperlinks = Value;
        RefreshColumns();
        FView->viewport()->update();
    }
}

void TZelDBGridDX::SetReadOnly(bool Value)
{
    FReadOnly = Value;
    ApplyEditTriggers();
}

void TZelDBGridDX::SetImmediateEditor(bool Value)
{
    FImmediateEditor = Value;
    ApplyEditTriggers();
}

// Both switches decide together, so setting one never undoes the other.
void TZelDBGridDX::ApplyEditTriggers()
{
    if (FReadOnly)
        FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    else if (FImmediateEditor)
        FView->setEditTriggers(QAbstractItemView::AllEditTriggers);
    else
        FView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                               | QAbstractItemView::AnyKeyPressed);
}

void TZelDBGridDX::SetMaxDisplayTextLength(int Value)
{
    if (Value != FMaxDisplayTextLength) {
        FMaxDisplayTextLength = Value;
        RelayoutForDisplayLimits();
    }
}

void TZelDBGridDX::SetMaxCellLines(int Value)
{
    if (Value != FMaxCellLines) {
        FMaxCellLines = Value;
        RelayoutForDisplayLimits();
    }
}

// -1 stands for the default, which is looked up on each call. A changed default therefore reaches
// such grids without a setter call, once they are laid out again.
int TZelDBGridDX::EffectiveMaxDisplayTextLength() const
{
    return FMaxDisplayTextLength == -1 ? DefaultMaxDisplayTextLength() : FMaxDisplayTextLength;
}

int TZelDBGridDX::EffectiveMaxCellLines() const
{
    return FMaxCellLines == -1 ? DefaultMaxCellLines() : FMaxCellLines;
}

void TZelDBGridDX::SetCellAutoHeight(bool Value)
{
    if (Value == FCellAutoHeight)
        return;
    FCellAutoHeight = Value;
    // Only the buffered window of records is measured, never the dataset.
    FView->verticalHeader()->setSectionResizeMode(Value ? QHeaderView::ResizeToContents : QHeaderView::Fixed);
    if (!Value) {
        // Every row back to one line.
        QHeaderView* header = FView->verticalHeader();
        for (int i = 0; i < header->count(); ++i)
            header->resizeSection(i, header->defaultSectionSize());
    }
    RelayoutForDisplayLimits();
}

// The first line takes a full default row and each further one the font's height. With a row of 20
// and a font height of 14, five lines propose 20 + 4 * 14 = 76. A limit of 3 lines gives 3 * 14 =
// 42, less than 76, so the result is 20 + 2 * 14 = 48. A limit of 0 leaves 76.
int TZelDBGridDX::CellHeight(const QString& Text) const
{
    const int one = FView->verticalHeader()->defaultSectionSize();
    const int h = QFontMetrics(FView->font()).boundingRect(u"Wg"_s).height();
    const int lines = int(Text.count(u'\n')) + 1;
    const int proposed = one + (lines - 1) * std::max(h, 0);
    const int n = EffectiveMaxCellLines();
    if (n > 0 && h >= 1 && n * h < proposed)
        return std::min(proposed, std::max(one, h) + (n - 1) * h);
    return proposed;
}

// Works in two rounds. The first call for a text only starts the pause and returns false;
// HintTimerFired then sets FHintReady and posts a tooltip event, and the call that follows fills
// Text and returns true. A different text starts over with the pause, and the cell whose hint has
// run its time gets none again while it is FHintLastCell.
bool TZelDBGridDX::HintFor(const QModelIndex& Cell, const QString& Proposed, QString& Text)
{
    if (Cell == FHintLastCell)
        return false;
    const QString wrapped = WrapHintText(Proposed, 80);
    if (wrapped != FLastHint)
        FHintReady = false;
    FLastHint = wrapped;
    if (FHintReady) {
        FHintCell = Cell;
        Text = wrapped;
        // The hint stays 100 ms per character, held between one and ten times HintHidePause. Were
        // that 2500, 10 characters would give 2500, 40 would give 4000 and 400 would give 25000.
        FHintTimer->setInterval(std::min<qint64>(std::max<qint64>(100 * qint64(wrapped.size()), HintHidePause),
                                                 10 * HintHidePause));
    } else {
        FHintTimer->setInterval(HintPause);
    }
    FHintTimer->start();
    return FHintReady && !Text.isEmpty();
}

// One timer ends both the pause and the showing time, so the flag flips: after the pause it turns
// on, after the showing time it turns off. FHintCell changes only when a hint is given, so
// FHintLastCell becomes the cell last shown.
void TZelDBGridDX::HintTimerFired()
{
    FHintTimer->stop();
    FHintLastCell = FHintCell;
    FHintReady = !FHintReady;
    // Ask for the hint again where the pointer rests.
    QCoreApplication::postEvent(FView->viewport(), new QHelpEvent(QEvent::ToolTip, FHintPos, FHintGlobalPos));
}

void TZelDBGridDX::RelayoutForDisplayLimits()
{
    ++FRelayouts;
    FView->doItemsLayout();
    if (FCellAutoHeight)
        FView->resizeRowsToContents();
    FView->viewport()->update();
}

void TZelDBGridDX::RelayoutAll()
{
    // With no QApplication there are no widgets to lay out, and the widget list must not be asked
    // for.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // A widget being destroyed has already left the top-level list.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // findChildren leaves out the widget it is called on, so a grid that is itself a window is
        // tested separately.
        if (auto* grid = qobject_cast<TZelDBGridDX*>(top))
            grid->RelayoutForDisplayLimits();
        for (TZelDBGridDX* grid : top->findChildren<TZelDBGridDX*>())
            grid->RelayoutForDisplayLimits();
    }
}

bool TZelDBGridDX::IsFilterRowFocused() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && FFilterRow && FFilterRow->isVisible() && FFilterRow->isAncestorOf(focus);
}

// Reading has a side effect: when the current cell has moved to another field,
// OnSelectedFieldChange is called. The new field is stored first, so a handler that asks again
// gets it without a second call.
TField* TZelDBGridDX::SelectedField()
{
    const QModelIndex current = FView->currentIndex();
    TField* field = current.isValid() && current.column() < int(FController->Fields().size())
                        ? FController->Fields()[std::size_t(current.column())]
                        : nullptr;
    if (field != FSelectedField) {
        FSelectedField = field;
        if (OnSelectedFieldChange)
            OnSelectedFieldChange(this);
    }
    return FSelectedField;
}

// A field that has no column is ignored. Without a current row the first one is used. The closing
// SelectedField() call is what reports the change.
void TZelDBGridDX::SetSelectedField(TField* Value)
{
    const auto& fields = FController->Fields();
    const auto it = std::find(fields.begin(), fields.end(), Value);
    if (it == fields.end())
        return;
    const int row = std::max(0, FView->currentIndex().row());
    FSyncing = true;
    FView->setCurrentIndex(FController->index(row, int(it - fields.begin())));
    FSyncing = false;
    SelectedField();
}

QRect TZelDBGridDX::EditButtonRect(const QRect& CellRect) const
{
    // As wide as a one-line row is high, the width the column widths keep
    // for it: a row grown to its text's lines must not widen the button over
    // the text.
    const int side = std::min({CellRect.height(), CellRect.width(), FView->verticalHeader()->defaultSectionSize()});
    return QRect(CellRect.right() - side + 1, CellRect.top(), side, CellRect.height());
}

// The row being inserted has no record number, so it is known by kNewRecord and has the focus
// exactly while the dataset is inserting.
bool TZelDBGridDX::IsFocusedRecord(qint64 Row) const
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active())
        return false;
    if (Row == TZelGridDBDataController::kNewRecord)
        return ds->State() == dsInsert;
    return ds->CurrentRow() == Row;
}

TDLRecData* TZelDBGridDX::RowRecData(qint64 Row) const
{
    TDLDataSet* ds = DLDataSet();
    if (!ds)
        return nullptr;
    if (Row == TZelGridDBDataController::kNewRecord)
        return ds->State() == dsInsert ? ds->ActiveBuffer() : nullptr;
    // The record being edited shows what was written to it so far (a value
    // chosen in an editor window stays unposted), not the stored record.
    if (ds->State() == dsEdit && Row >= 0 && Row == ds->CurrentRow())
        return ds->ActiveBuffer();
    return ds->RowRecData(Row);
}

// --- Moving -----------------------------------------------------------------

int TZelDBGridDX::VisibleRowCount() const
{
    // Counts whole rows of the default height: 205 pixels at 20 each give 10. The result is at
    // least 1, so scroll ranges and page steps stay usable in a grid with no height yet.
    const int h = FView->verticalHeader()->defaultSectionSize();
    return std::max(1, h > 0 ? FView->viewport()->height() / h : 1);
}

qint64 TZelDBGridDX::TopRow() const
{
    // The inner bar counts from the start of the buffered window: a Base of 300 and a value of 12
    // mean grid row 312.
    return FController->Base() + FView->verticalScrollBar()->value();
}

// Row is a grid row, held so that the last page stays full: with 1000 rows and 20 visible the
// highest top is 980. The window is reloaded only when it does not hold all the rows to be shown.
void TZelDBGridDX::SetTopRow(qint64 Row)
{
    const qint64 count = FController->GridRowCount();
    const int visible = VisibleRowCount();
    Row = std::clamp<qint64>(Row, 0, std::max<qint64>(0, count - visible));
    const qint64 base = FController->Base();
    if (Row < base || Row + visible > base + FController->rowCount()) {
        // The dataset's current row (the new row while inserting) keeps its
        // cell when the window comes back to it.
        const QModelIndex current = FView->currentIndex();
        const qint64 currentRow = CurrentGridRow() >= 0 ? CurrentGridRow() : current.isValid() ? base + current.row() : -1;
        FSyncing = true;
        // Asks for a window that starts a quarter of its size before Row, so there are rows to
        // scroll back to. Were kBufferCount 400, a Row of 1000 would ask for 900.
        FController->Reload(Row - TZelGridDBDataController::kBufferCount / 4);
        // NoUpdate: the reset highlighted the selected rows already.
        if (currentRow >= FController->Base() && currentRow < FController->Base() + FController->rowCount())
            FView->selectionModel()->setCurrentIndex(FController->index(int(currentRow - FController->Base()), CurrentColumn()),
                                                     QItemSelectionModel::NoUpdate);
        FSyncing = false;
    }
    FView->verticalScrollBar()->setValue(int(Row - FController->Base()));
    UpdateScrollBar();
}

// Takes a grid row, which counts the pending new row, while GotoRow takes a record row. Choosing
// the new row itself only shows it again; choosing another one first ends the insert, and the move
// is made only if the dataset has really left dsInsert.
void TZelDBGridDX::GotoGridRow(qint64 Row)
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active())
        return;
    const qint64 newRow = FController->NewRow();
    if (newRow < 0 || ds->State() != dsInsert) {
        GotoRow(FController->RecordRow(Row));
        return;
    }
    if (Row == newRow || FController->RecordCount() <= 0) {
        SyncFromDataSet();
        return;
    }
    const qint64 target = LeaveNewRow(Row);
    if (ds->State() != dsInsert)
        GotoRow(target);
}

// Returns the record row to go to once the insert has ended. With the new row at 5, grid row 3
// shows record 3 and grid row 8 shows record 7. If the posted record lands at 5, record 7 has
// moved to 8; if it lands at 12, it is still 7.
qint64 TZelDBGridDX::LeaveNewRow(qint64 Row)
{
    TDataSet* ds = DataSet();
    const qint64 newRow = FController->NewRow();
    // The record Row shows while the new one is pending.
    const qint64 target = Row < newRow ? Row : Row - 1;
    // Must be read before CheckBrowseMode ends the insert. An untouched record is dropped, adds no
    // row and so shifts nothing.
    const bool modified = ds->Modified();
    try {
        ds->CheckBrowseMode();   // posts what was typed, drops an untouched record
    } catch (...) {
        // The new record stays, and so does its row as the current one.
        SyncFromDataSet();
        throw;
    }
    const qint64 posted = modified ? ds->CurrentRow() : -1;
    return posted >= 0 && target >= posted ? target + 1 : target;
}

qint64 TZelDBGridDX::CurrentGridRow() const
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active())
        return -1;
    if (ds->State() == dsInsert && FController->NewRow() >= 0)
        return FController->NewRow();
    const qint64 row = ds->CurrentRow();
    return row < 0 ? -1 : FController->GridRow(row);
}

// The flags of row 0 speak for the whole column, and a check box counts as editable. With no such
// column the first one is used.
int TZelDBGridDX::FirstEditableColumn() const
{
    for (int c = 0; c < FController->columnCount(); ++c)
        if (FController->flags(FController->index(0, c)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))
            return c;
    return 0;
}

// Takes a record row. During an insert it hands over to GotoGridRow, which comes back only after
// the insert has ended, so the two do not call each other endlessly.
void TZelDBGridDX::GotoRow(qint64 Row)
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active())
        return;
    if (FController->NewRow() >= 0 && ds->State() == dsInsert) {
        GotoGridRow(FController->GridRow(Row));
        return;
    }
    const qint64 count = FController->RecordCount();
    if (count <= 0)
        return;
    Row = std::clamp<qint64>(Row, 0, count - 1);
    if (ds->CurrentRow() != Row) {
        // Moving the dataset raises a scroll event; the flag keeps DataEvent from syncing halfway,
        // and the one sync follows below. It must also be cleared when the move throws, or the
        // grid would stop following the dataset. Record numbers start at 1, so row 0 is record 1.
        FSyncing = true;
        try {
            ds->SetRecNo(int(Row + 1));
        } catch (...) {
            FSyncing = false;
            throw;
        }
        FSyncing = false;
    }
    SyncFromDataSet();
}

// After a reset the view has no current cell, so the remembered column is used, held within the
// fields there are now.
int TZelDBGridDX::CurrentColumn() const
{
    const QModelIndex current = FView->currentIndex();
    if (current.isValid())
        return current.column();
    return std::max(0, std::min(FCurrentColumn, int(FController->Fields().size()) - 1));
}

// Brings the view to the dataset's current row and scrolls no further than needed. With top 10 and
// 20 rows visible, row 5 makes the top 5, and row 35 makes it 35 - 20 + 1 = 16, so that 35 is the
// last row shown. A Column outside the fields, such as a negative one, keeps the current column.
void TZelDBGridDX::SyncFromDataSet(int Column)
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || FController->Fields().empty())
        return;
    const qint64 row = CurrentGridRow();
    if (row < 0)
        return;
    const int visible = VisibleRowCount();
    const qint64 top = TopRow();
    if (row < top)
        SetTopRow(row);
    else if (row >= top + visible)
        SetTopRow(row - visible + 1);
    else if (FController->GridRowCount() != FScrollBar->maximum() + visible)
        UpdateScrollBar();
    const int r = int(row - FController->Base());
    if (r < 0 || r >= FController->rowCount())
        return;
    FSyncing = true;
    const int column = Column >= 0 && Column < int(FController->Fields().size())
                           ? Column
                           : CurrentColumn();
    // NoUpdate moves the current cell but leaves the selected rows alone.
    FView->selectionModel()->setCurrentIndex(FController->index(r, column), QItemSelectionModel::NoUpdate);
    FView->viewport()->update();
    FView->verticalHeader()->viewport()->update();
    FSyncing = false;
}

void TZelDBGridDX::UpdateScrollBar()
{
    const qint64 count = FController->GridRowCount();
    const int visible = VisibleRowCount();
    // Setting the range can change the value and signal it, so FSyncing covers all the steps. The
    // earlier state is put back rather than false, because a caller may be syncing itself.
    const bool wasSyncing = FSyncing;
    FSyncing = true;
    FScrollBar->setRange(0, int(std::max<qint64>(0, count - visible)));
    FScrollBar->setVisible(FScrollBar->maximum() > 0);
    FScrollBar->setPageStep(visible);
    FScrollBar->setValue(int(TopRow()));
    FSyncing = wasSyncing;
    // Near either end of the window the window moves, so wheel and keys keep going.
    const int value = FView->verticalScrollBar()->value();
    if (!FSyncing && ((value + visible >= FController->rowCount() && FController->Base() + FController->rowCount() < count)
                      || (value == 0 && FController->Base() > 0)))
        QTimer::singleShot(0, this, [this, top = TopRow()] { SetTopRow(top); });
}

void TZelDBGridDX::DataEvent(TDataEvent Event, const TDataEventInfo& Info)
{
    // Events during filtering are dropped, not queued, so whoever sets FFiltering has to bring the
    // grid up to date afterwards.
    if (FFiltering)
        return;
    switch (Event) {
    case deLayoutChange:
        RefreshColumns();
        break;
    case deDataSetChange:
    case deRecordInserted:
    case deRecordDeleted:
        if (FLink->FDisabledStateChanged) {
            FLink->FDisabledStateChanged = false;
            RefreshColumns();
        }
        if (!FAdjusting) {
            // Reloading from the same Base keeps the window in place while rows come and go; only
            // then can the current row be looked up in it.
            FController->Reload(FController->Base());
            UpdateScrollBar();
            if (!FSyncing)
                SyncFromDataSet();
        }
        break;
    case deDataSetScroll:
        if (!FSyncing)
            SyncFromDataSet();
        FView->verticalHeader()->viewport()->update();
        break;
    case deUpdateRecord:
        WritePendingEditor();
        break;
    case deUpdateState: {
        // The flag is copied and cleared before the editor is dropped, so events raised on the way
        // find it off. While the grid commits a cell itself, the editor is left alone.
        if (TDataSet* state = DataSet(); !state || !state->Active() || state->State() == dsBrowse) {
            // Post or Cancel from elsewhere ended the edit the open editor was part of.
            const bool typedEdit = FEditByTyping;
            FEditByTyping = false;
            if (typedEdit && !FCommittingCell && FView->Editing() && FOpenEditor)
                FView->DropEditor(FOpenEditor);
        }
        // Insert and Append show the new record as a row of its own, focused
        // in its first editable column; Post and Cancel take it away again
        // (their own events then put the current row back).
        TDataSet* ds = DataSet();
        const bool inserting = ds && ds->Active() && ds->State() == dsInsert;
        // Goes on only when the row shown and the dataset's state disagree, that is when an insert
        // has just begun or ended. A change to dsEdit reloads nothing.
        if (FAdjusting || inserting == (FController->NewRow() >= 0))
            break;
        FController->Reload(FController->Base());
        UpdateScrollBar();
        if (inserting && !FSyncing) {
            SyncFromDataSet(FirstEditableColumn());
            if (isVisible())
                FView->setFocus(Qt::OtherFocusReason);
        }
        break;
    }
    case deRecordChange:
    case deFieldChange: {
        // While inserting, a field change (row -1) is the new record's.
        const qint64 row = Info.Row < 0 ? FController->NewRow() : FController->GridRow(Info.Row);
        // Only rows in the buffered window have cells to refresh. Without a new row, NewRow is
        // negative and the event falls out here too.
        if (row >= FController->Base() && row < FController->Base() + FController->rowCount()) {
            const int r = int(row - FController->Base());
            emit FController->dataChanged(FController->index(r, 0),
                                          FController->index(r, FController->columnCount() - 1));
        }
        break;
    }
    default:
        break;
    }
}

namespace {

// Hands RelayoutAll over as a callback, so code that does not know this class can have the grids
// laid out again.
void Init()
{
    SetGridRelayout(&TZelDBGridDX::RelayoutAll);
}

// Nothing uses this object by name; its construction at program start is what passes Init on, so
// it must not be removed as unused.
const TUnitRegistration unitReg("Zel.DBGrid.DX", uoRegistrations, &Init);

} // namespace
