#pragma once
// The data grid of the whole program: a QWidget around a QTableView whose
// item model holds a window of the dataset's records (256 around the top
// one), never a row per dataset row. Rows are read without moving the
// cursor (TDLDataSet::RowRecData with a read-record scope). The grid has its
// own vertical scroll bar ranged over the record count; the filter row is a
// strip of line edits above the data and the filter box a bar below it.
// Columns are made from the dataset's fields, rebuilt only when the field
// signature changes; widths are kept per field name and only grow, except
// that a width the user gives a column stays.
// Main thread; owned by its parent.

#include "Zel.Data.DB.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QHash>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QTableView>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QScrollBar;
class QToolButton;
class QTimer;
class TDLDataSet;
class TZelDBGridDX;

// Widths per field name (letter case ignored); Updated while the widths
// changed since they were last applied.
class TColumnWidths
{
public:
    void Clear();
    int GetWidthsByName(const QString& FieldName) const;
    void SetWidthsByName(const QString& FieldName, int Value);
    // Stores Value only when it is larger than the stored width, and never
    // for a column the user sized.
    void UpdateWidth(const QString& FieldName, int Value);
    // A width the user gave by dragging or double-clicking the header's
    // divider: it stays until the widths are cleared (other fields).
    void SetUserWidth(const QString& FieldName, int Value);
    bool IsUserWidth(const QString& FieldName) const { return FUserSized.contains(FieldName.toLower()); }
    int Count() const { return int(FWidths.size()); }
    bool Updated() const { return FUpdated; }
    void SetUpdated(bool Value) { FUpdated = Value; }

private:
    QHash<QString, int> FWidths;
    QSet<QString> FUserSized;
    bool FUpdated = true;
};

// The grid-mode buffer: rows 0..RowCount-1 are grid rows Base..Base+RowCount-1.
// Grid rows are the records' rows (record number - 1), except while the
// dataset inserts: its pending record is one more grid row at NewRow, and the
// records from there on stand one grid row further down.
class TZelGridDBDataController : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kBufferCount = 256;
    explicit TZelGridDBDataController(TZelDBGridDX* grid);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Writes an edited cell's value (check state or text) into Field.
    static void WriteCellValue(TField* Field, const QVariant& Value, int Role);

    qint64 Base() const { return FBase; }
    // The records the dataset reports (an estimate while it counts).
    qint64 RecordCount() const;
    // The record row of the record being inserted (it has no record number).
    static constexpr qint64 kNewRecord = -2;
    // The grid row of the record being inserted; -1 while not inserting.
    qint64 NewRow() const { return FNewRow; }
    // Records plus the row of a record being inserted.
    qint64 GridRowCount() const { return RecordCount() + (FNewRow >= 0 ? 1 : 0); }
    // The record row a grid row shows (kNewRecord for the new row), and the
    // grid row of a record row.
    qint64 RecordRow(qint64 GridRow) const;
    qint64 GridRow(qint64 RecordRow) const;
    // The record row model row Row shows.
    qint64 RowRecord(int Row) const { return RecordRow(FBase + Row); }
    // Re-reads the window from base (a grid row, clamped) on, and where a
    // record being inserted stands.
    void Reload(qint64 base);
    // The fields shown as columns, in order.
    const std::vector<TField*>& Fields() const { return FFields; }
    void SetFields(std::vector<TField*> fields);
    // Rows a read filled (tests: the model never holds more than its window).
    int BufferedRows() const { return FRows; }

private:
    TZelDBGridDX* FGrid;
    std::vector<TField*> FFields;
    qint64 FBase = 0;
    int FRows = 0;
    qint64 FNewRow = -1;
};

class TZelGridDBTableView : public QTableView
{
    Q_OBJECT

public:
    explicit TZelGridDBTableView(TZelDBGridDX* grid);
    TZelDBGridDX* Grid() const { return FGrid; }
    // An in-place cell editor of this view is open.
    bool Editing() const { return state() == EditingState; }
    // Whether Widget is (inside) the open in-place editor of a grid view.
    static bool IsInplaceEditor(const QWidget* Widget);
    // The value of Editor (at Index) was refused: the editor stays open at its
    // cell when the view next asks to close it for a commit.
    void EditorRefused(QWidget* Editor, const QModelIndex& Index);
    // Closes Editor without writing its value (it was written, or the edit
    // it belonged to ended).
    void DropEditor(QWidget* Editor);
    // Editor was refused and is being given its cell back: a second commit
    // on the way (the focus left it, then the click moved the cell) is the
    // same refusal.
    bool RefusalPending(const QWidget* Editor) const { return Editor && Editor == FKeptEditor; }
    // Text was refused in Editor. The same text committed again because the
    // focus went to another window (the report of the refusal itself) is the
    // same refusal, not a second one to report.
    void NoteRefusedText(QWidget* Editor, const QString& Text);
    bool RepeatsRefusal(const QWidget* Editor, const QString& Text) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void KeepRefusedEditor(QWidget* Editor);

    TZelDBGridDX* FGrid;
    // the refused editor, then while it is being given its cell back
    QPointer<QWidget> FRefusedEditor, FKeptEditor;
    QPersistentModelIndex FRefusedIndex;
    // the editor and text of the last refusal
    QPointer<QWidget> FRefusedTextEditor;
    QString FRefusedText;
};

// Criteria of the filter row turned into the dataset's filter text.
class TZelFilterCriteria
{
public:
    // One criterion per column: text as typed. Empty texts count as none.
    // A leading =, <>, <, >, <= or >= compares with the rest; the text NULL
    // (any case) tests for NULL; any other text matches values that start
    // with it (like 'text%'). A compared value is a quoted literal, except
    // that a number for a column that compares as a number is written bare.
    static QString ItemText(const QString& FieldName, const QString& Text, bool ComparesAsNumber = false);
    static QString FieldNameText(const QString& FieldName);
    static QString FilterText(const QStringList& FieldNames, const QStringList& Texts,
                              const QList<bool>& ComparesAsNumber = {});
};

// How the cells of one column are edited, chosen per column by SetupColumn
// whenever the columns are built: a text editor (the default), a check box
// or a combo box; a read-only column's cells take no edit at all.
struct TGridColumnEditor
{
    enum TKind { ekText, ekCheckBox, ekComboBox };
    TKind Kind = ekText;
    bool ReadOnly = false;
    // Combo box: only the listed items can be chosen; rows of the open list
    // (0: the style's count); the items; a refill before each drop-down.
    bool FixedList = false;
    int DropDownRows = 0;
    QStringList Items;
    std::function<void(QComboBox*)> OnPopup;
    // Check box: runs after a click wrote the cell's field.
    std::function<void()> OnCheckChange;
};

using TGetBlobDisplayTextEvent =
    std::function<void(TZelDBGridDX* Sender, TField* Field, bool NeedText, QString& Text, bool& Handled)>;

class TZelDBGridDX : public QWidget
{
    Q_OBJECT

public:
    explicit TZelDBGridDX(QWidget* parent = nullptr);
    ~TZelDBGridDX() override;

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* Value);
    TDataSet* DataSet() const;
    TDLDataSet* DLDataSet() const;

    TZelGridDBTableView* View() const { return FView; }
    TZelGridDBDataController* DataController() const { return FController; }
    QScrollBar* VertScrollBar() const { return FScrollBar; }

    // Options (the initial value is the one the constructor sets).
    bool AlternateRowColor() const { return FAlternateRowColor; }
    void SetAlternateRowColor(bool Value);
    QColor OddRowColor, EvenRowColor;
    bool DynamicColumns = true;
    bool ShowImages() const { return FShowImages; }
    void SetShowImages(bool Value);
    bool AdjustColumnByText = false;
    bool CellSelect() const { return FCellSelect; }
    void SetCellSelect(bool Value);
    bool ShowFilter() const { return FShowFilter; }
    void SetShowFilter(bool Value);
    bool ShowNullValues() const { return FShowNullValues; }
    void SetShowNullValues(bool Value);
    bool ShowHyperlinks() const { return FShowHyperlinks; }
    void SetShowHyperlinks(bool Value);
    bool HighlightSuspiciousValues() const { return FHighlightSuspiciousValues; }
    void SetHighlightSuspiciousValues(bool Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    // A cell opens its editor as soon as it becomes current or is clicked,
    // not only on a double click or typing; a read-only grid opens none.
    bool ImmediateEditor() const { return FImmediateEditor; }
    void SetImmediateEditor(bool Value);
    bool Sorting() const { return FSorting; }
    void SetSorting(bool Value) { FSorting = Value; }
    int MaxDisplayTextLength() const { return FMaxDisplayTextLength; }
    void SetMaxDisplayTextLength(int Value);
    int MaxCellLines() const { return FMaxCellLines; }
    void SetMaxCellLines(int Value);
    int StretchColumn = -1;
    // Cells show their full text, wrapped at 80 columns, as their hint:
    // once per visit of a cell, after the hint pause, for a time that grows
    // with the text's length.
    bool ShowCellHints = false;
    // Rows grow to show multi-line text, capped by MaxCellLines.
    bool CellAutoHeight() const { return FCellAutoHeight; }
    void SetCellAutoHeight(bool Value);
    // The row height a cell asks for while CellAutoHeight is on: one line
    // plus a text line for each further line, at most the line limit.
    int CellHeight(const QString& Text) const;
    // The hint cycle. HintFor answers a hint request for Cell: whether a
    // hint shows (its text in Text), and arms the hint timer.
    bool HintFor(const QModelIndex& Cell, const QString& Proposed, QString& Text);
    QTimer* HintTimer() const { return FHintTimer; }
    void HintTimerFired();
    static constexpr int HintPause = 500;
    static constexpr int HintHidePause = 2500;
    // Keys typed in the view (not in the filter row), with the grid as
    // sender. OnKeyDown receives the key ignored: a handler that accepts it
    // consumes it, and the grid does nothing more with it.
    std::function<void(TZelDBGridDX*, QKeyEvent*)> OnKeyDown;
    std::function<void(TZelDBGridDX*, const QString&)> OnKeyPress;
    std::function<void(TZelDBGridDX*, QKeyEvent*)> OnKeyUp;
    // Breaks lines longer than Width at their last blank (a CR LF in its
    // place); lines without blanks stay whole.
    static QString WrapHintText(const QString& Text, int Width);

    // The limits in force (the process-wide default for -1).
    int EffectiveMaxDisplayTextLength() const;
    int EffectiveMaxCellLines() const;

    TField* SelectedField();
    void SetSelectedField(TField* Value);
    // The keyboard focus is in one of the filter row's edits.
    bool IsFilterRowFocused() const;
    std::function<void(TZelDBGridDX*)> OnSelectedFieldChange;
    TGetBlobDisplayTextEvent OnGetBlobDisplayText;

    // --- Cell texts and tests on a row's record (row: record number - 1, or
    // kNewRecord for the record being inserted).
    QString CellDisplayText(qint64 Row, TField* Field);
    bool IsSuspiciousValue(qint64 Row, TField* Field);
    bool CellValueIsNull(qint64 Row, TField* Field);
    bool CellHoldsLink(qint64 Row, TField* Field);
    // The picture a BLOB cell shows; null when it shows text.
    QImage CellImage(qint64 Row, TField* Field);
    // The length rule: cut to L characters and "(...)" unless a blank, CR
    // or LF lies within the first L.
    static QString LimitDisplayText(const QString& Text, int L);
    static bool TextHoldsLink(const QString& Text);

    // --- Columns and widths. A descendant that keeps facts per column
    // forgets them in its override (the columns may be new fields).
    virtual void RefreshColumns();
    void AdjustColumns();
    void ApplyColumnWidths();
    void NoteColumnText(int Column, const QString& Text, bool AsShown);
    // The text in Column's open cell editor changed: with AdjustColumnByText
    // a text column grows to fit it and a little more.
    void EditorTextChanged(int Column, const QString& Text);
    // A cell editor opened at Index.
    void EditorOpened(QWidget* Editor, const QModelIndex& Index);
    // A cell editor went away: runs a column measurement it held back.
    void EditorClosed();
    // The per-column set-up hook, run for every column each time the
    // columns are built; the base keeps the default text editor.
    virtual void SetupColumn(int Column, TField* Field, TGridColumnEditor& Editor)
    {
        Q_UNUSED(Column);
        Q_UNUSED(Field);
        Q_UNUSED(Editor);
    }
    // The editor chosen for Column (the default for a column out of range).
    const TGridColumnEditor& ColumnEditor(int Column) const;
    int ColumnWidth(const QString& FieldName) const { return FColumnWidths.GetWidthsByName(FieldName); }
    const QString& FieldsSignature() const { return FFieldsSignature; }
    int MaxColumnWidth() const;
    int WidthOfW() const;

    // --- Overheads: what a cell, an open cell editor and a header take of
    // their width beyond their text, measured while they paint (a
    // difference below 0 or above 64 counts as 0). A larger one than seen
    // so far is kept and the columns are measured again (once queued).
    enum TOverheadKind { okCellText, okCellEditor, okHeaderText };
    void NoteOverhead(TOverheadKind Kind, int Difference);
    int MeasuredOverhead(TOverheadKind Kind) const;
    // Added to a cell's text width: the text overhead (at least 8, plus 4)
    // or the editor's, plus 8, plus room for an edit button while the view
    // shows them and no editor was measured yet.
    int CellOverhead() const;
    // Added to a header's text width.
    int HeaderOverhead() const;
    // Whether in-place editors show a button (the base grid's never do).
    virtual bool ShowsEditButtons() const { return false; }

    // --- Sorting: per column (by field name) in sort order.
    struct TSortItem
    {
        QString FieldName;
        bool Descending = false;
    };
    const std::vector<TSortItem>& SortItems() const { return FSortItems; }
    void SetSortItems(std::vector<TSortItem> Items);
    void ClearSorting() { SetSortItems({}); }
    QString OrderClause() const;
    // The header was clicked (Ctrl adds the column to the sort).
    void SortByColumn(int Column, bool Add);
    std::function<void(TZelDBGridDX*)> OnSortingChanged;

    // --- Filter row.
    QLineEdit* FilterEdit(int Column) const;
    QString FilterText() const;
    void FilterChanged();
    void ClearFilter();
    QLabel* FilterBoxLabel() const { return FFilterBoxLabel; }

    // --- Selection: bookmarks in selection order.
    std::vector<TBookmark> SelectedBookmarks() const { return FSelected; }
    // Forgets the selected rows, the highlighted ones included.
    void ClearSelection();
    // The current record's row becomes the whole selection.
    void SelectCurrentRow();
    // Highlights the loaded rows whose bookmarks are selected.
    void HighlightSelectedRows();
    bool IsRowSelected(qint64 Row) const;
    void SelectRow(qint64 Row, bool Add);
    // Shift with a move key or a click: the selection becomes the rows from
    // the anchor (where the last move or click without Shift went) to Row,
    // and with CellSelect the columns from the anchor's to Column.
    void ExtendSelectionTo(qint64 Row, int Column);
    // Selected columns' field names in column order.
    QStringList SelectedColumnFields() const;

    // --- Moving: the dataset's current record and the window follow. Row
    // is a record row; while a record is being inserted, moving to another
    // row first posts it (or drops it when nothing was typed).
    void GotoRow(qint64 Row);
    // The same for a grid row (see TZelGridDBDataController).
    void GotoGridRow(qint64 Row);
    // The grid row of the current record, or of the record being inserted.
    qint64 CurrentGridRow() const;
    // The first column whose cells can be typed into; 0 when none can.
    int FirstEditableColumn() const;
    // TopRow is a grid row.
    qint64 TopRow() const;
    void SetTopRow(qint64 Row);
    int VisibleRowCount() const;

    // --- Hooks of the product's grid; the base has no edit buttons and
    // keeps its own alignment.
    // The cell of Field in the focused record draws an ellipsis button at
    // its right edge.
    virtual bool CellHasEditButton(TField* Field) { Q_UNUSED(Field); return false; }
    // A click on that button (the view's current cell is its cell).
    virtual void CellEditButtonClicked(TField* Field) { Q_UNUSED(Field); }
    // The alignment of Field's cells; Default is the base rule (numbers
    // right, "(null)" and "(blob)" centred, the rest left; centred
    // vertically).
    virtual Qt::Alignment CellAlignment(TField* Field, Qt::Alignment Default) const
    {
        Q_UNUSED(Field);
        return Default;
    }
    // Where the button of a cell at CellRect sits: at the right, the cell's
    // height, as wide as a one-line row is high.
    QRect EditButtonRect(const QRect& CellRect) const;
    // Whether Row (record number - 1, or kNewRecord) is the dataset's
    // current record.
    bool IsFocusedRecord(qint64 Row) const;

    // Lays the rows out again after the display limits changed.
    virtual void RelayoutForDisplayLimits();
    static void RelayoutAll();
    int RelayoutCount() const { return FRelayouts; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Tells a pointer pressing on the rows or the header, under which no
    // column may move.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ApplyEditTriggers();
    friend class TZelGridDBDataController;
    friend class TZelGridDBTableView;
    class TZeltDataLink;

    void DataEvent(TDataEvent Event, const TDataEventInfo& Info);
    // The record a record row (or kNewRecord) reads from; null when none.
    TDLRecData* RowRecData(qint64 Row) const;
    // Posts (or drops) the record being inserted on the way to grid row Row;
    // answers the record row Row then shows.
    qint64 LeaveNewRow(qint64 Row);
    // Column: the current column to keep; -1 keeps what the view has.
    void SyncFromDataSet(int Column = -1);
    // Whether the open cell editor is on the current record's row (or the
    // record being inserted).
    bool EditorOnCurrentRecord() const;
    void StartTypedEdit();
    void WritePendingEditor();
    // The view's current column, or the one it had while its row is out of
    // the loaded rows.
    int CurrentColumn() const;
    void UpdateScrollBar();
    void LayoutFilterRow();
    void UpdateFilterBox();
    // Empties the filter row when the dataset no longer applies the filter
    // the grid gave it (it opened over another object, its filter was reset).
    void SyncFilterEdits();
    // The dataset's filter text while it filters, else empty.
    QString AppliedFilter() const;
    void ReadSelectionBookmarks();
    // The anchor of Shift selections goes to the current cell.
    void SetSelectionAnchor();
    // The cells of a loaded row the selection takes: the block's columns
    // with CellSelect, else the whole row.
    QItemSelectionRange RowSelection(int ViewRow) const;
    // Whether the view cell at Index is part of the selection.
    bool IsCellSelected(const QModelIndex& Index) const;
    QString MeasureText(qint64 Row, TField* Field);
    void MeasureColumn(int Column, const QString& Text, bool AsShown);
    // A pass measures many cells of the same columns in the same fonts:
    // the width of "W" and each header's text width are taken once per
    // pass, as each is a text shaping that costs what a cell's does.
    void BeginMeasurePass();
    void EndMeasurePass();
    void QueueAdjustColumns();
    // Measures the texts of the rows about to be painted and applies wider
    // columns at once, so rows are first painted with the widths they keep;
    // while a pointer presses the widths wait for its release.
    void NoteVisibleTexts();
    void ApplyNotedWidths();

    TZelGridDBTableView* FView;
    TZelGridDBDataController* FController;
    QScrollBar* FScrollBar;
    QWidget* FFilterRow;
    std::vector<QLineEdit*> FFilterEdits;
    QWidget* FFilterBox;
    QLabel* FFilterBoxLabel;
    QToolButton* FFilterClear;
    QTimer* FWidthTimer;
    TZeltDataLink* FLink;
    TDataSource* FDataSource = nullptr;
    TColumnWidths FColumnWidths;
    QString FFieldsSignature;
    std::vector<TSortItem> FSortItems;
    QString FAppliedFilter;   // the filter the grid last handed to the dataset
    std::vector<TBookmark> FSelected;
    // Shift selections: the anchor's record row and column (-1: none), and
    // with CellSelect the selected block's first and last column (-1: the
    // view's own selection holds the columns).
    qint64 FAnchorRow = -1;
    int FAnchorColumn = -1;
    int FBlockFirst = -1;
    int FBlockLast = -1;
    TField* FSelectedField = nullptr;
    bool FAlternateRowColor = false;
    bool FShowImages = true;
    bool FCellSelect = false;
    bool FShowFilter = false;
    bool FShowNullValues = true;
    bool FShowHyperlinks = false;
    bool FHighlightSuspiciousValues = true;
    bool FReadOnly = false;
    bool FImmediateEditor = false;
    bool FSorting = false;
    int FMaxDisplayTextLength = -1;
    int FMaxCellLines = -1;
    bool FCellAutoHeight = false;
    QTimer* FHintTimer;
    bool FHintReady = false;
    QString FLastHint;
    QPersistentModelIndex FHintCell, FHintLastCell;
    QPoint FHintPos, FHintGlobalPos;
    bool FAdjusting = false;
    // The measures of the pass under way; W is -1 outside one, a header -1
    // until taken.
    struct TMeasurePass
    {
        int W = -1;
        std::vector<int> Header;
    };
    TMeasurePass FMeasurePass;
    bool FFiltering = false;
    bool FAdjustQueued = false;
    bool FAdjustAfterEdit = false;
    // The open cell editor, writing a cell's value, and an edit that typing
    // in a cell started (Escape or Cancel ends it with the editor).
    QPointer<QWidget> FOpenEditor;
    QPersistentModelIndex FOpenEditorIndex;
    bool FCommittingCell = false;
    bool FEditByTyping = false;
    bool FSyncing = false;
    bool FPointerPressed = false;
    // The current cell's column, kept while the current row is out of the
    // loaded rows (the view then has no current cell).
    int FCurrentColumn = 0;
    int FRelayouts = 0;
    int FStretchNatural = 0;
    int FOverheads[3] = {0, 0, 0};
    QHash<QString, QImage> FPictures;
    std::vector<TGridColumnEditor> FColumnEditors;
};
