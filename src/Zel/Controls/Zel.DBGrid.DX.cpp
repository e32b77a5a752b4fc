#include "Zel.DBGrid.DX.h"


#include "Zel.Controls.h"
#include "Zel.DataSet.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Grid.Options.h"
#include "Zel.UI.ImageTools.h"

#include <QtCore/QBuffer>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QScopedValueRollback>
#include <QtCore/QTimer>
#include <QtGui/QDesktopServices>
#include <QtGui/QFontMetrics>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMeasuredRecords = 49;
constexpr int kMinColumnWidth = 24;
constexpr int kMaxOverhead = 64;
constexpr int kPreviewBytes = 128;

bool IsBlobType(TFieldType t) { return t == ftBytes || t == ftVarBytes || t == ftBlob || t == ftGraphic; }
bool IsTextType(TFieldType t)
{
    return t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar || t == ftMemo || t == ftWideMemo;
}
bool IsDateTimeType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime; }
// The number types the grid aligns right and filters with bare numbers.
bool IsNumberType(TFieldType t)
{
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftFloat: case ftCurrency:
    case ftBCD: case ftFMTBcd: case ftAutoInc:
        return true;
    default:
        return false;
    }
}

QString LongestLine(const QString& text, const QFontMetrics& fm, int* width)
{
    QString longest;
    int best = 0;
    for (const QString& line : text.split(QRegularExpression(u"\r\n|\r|\n"_s))) {
        const int w = fm.horizontalAdvance(line);
        if (w > best) {
            best = w;
            longest = line;
        }
    }
    *width = best;
    return longest;
}

// The combo box of a column whose editor is one: its items are refilled
// before every drop-down when the column asks for it.
class TGridComboBox : public QComboBox
{
public:
    TGridComboBox(QWidget* parent, std::function<void(QComboBox*)> onPopup)
        : QComboBox(parent), FOnPopup(std::move(onPopup))
    {
    }
    void showPopup() override
    {
        if (FOnPopup) {
            const QString text = currentText();
            FOnPopup(this);
            if (isEditable())
                setEditText(text);
            else
                setCurrentIndex(findText(text));
        }
        QComboBox::showPopup();
    }

private:
    std::function<void(QComboBox*)> FOnPopup;
};

// Draws BLOB pictures scaled into their cell, and the focused cell's solid
// one-pixel black outline in place of the style's focus frame. Measures what
// cells and open editors take beyond their text while they are drawn and
// placed, and lets a column grow while its text is typed.
class TGridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const bool focused = opt.state & QStyle::State_HasFocus;
        opt.state &= ~QStyle::State_HasFocus;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect button = EditButtonOf(index, option.rect);
        if (!button.isNull())
            opt.rect.setRight(button.left() - 1);   // the text keeps clear of the button
        const QVariant picture = index.data(Qt::UserRole);
        if (picture.canConvert<QImage>() && !picture.value<QImage>().isNull()) {
            opt.text.clear();
            opt.icon = {};
            opt.features &= ~QStyleOptionViewItem::HasDecoration;
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            const QImage image = picture.value<QImage>();
            const QRect area = option.rect.adjusted(2, 1, -2, -1);
            const QSize size = image.size().scaled(area.size().boundedTo(image.size()), Qt::KeepAspectRatio);
            painter->drawImage(QRect(area.topLeft(), size), image);
        } else {
            // Check boxes have no text area to measure.
            if (TZelDBGridDX* grid = Grid(); grid && !(opt.features & QStyleOptionViewItem::HasCheckIndicator)) {
                // The style draws the text inside its focus-frame margin.
                const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, widget) + 1;
                const int text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).width() - 2 * margin;
                grid->NoteOverhead(TZelDBGridDX::okCellText, opt.rect.width() - text);   // the button is counted apart
            }
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        }
        if (!button.isNull()) {
            QStyleOptionButton b;
            b.rect = button;
            b.text = u"..."_s;
            b.state = QStyle::State_Enabled | QStyle::State_Raised;
            b.palette = option.palette;
            b.fontMetrics = option.fontMetrics;
            QApplication::style()->drawControl(QStyle::CE_PushButton, &b, painter);
        }
        if (focused) {
            painter->save();
            painter->setPen(QPen(Qt::black, 1));
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }

    // The button of the cell, or a null rectangle when it has none.
    QRect EditButtonOf(const QModelIndex& index, const QRect& cell) const
    {
        auto* view = qobject_cast<const TZelGridDBTableView*>(parent());
        if (!view || !index.isValid())
            return {};
        TZelDBGridDX* grid = view->Grid();
        const auto& fields = grid->DataController()->Fields();
        if (index.column() >= int(fields.size())
            || !grid->IsFocusedRecord(grid->DataController()->RowRecord(index.row()))
            || !grid->CellHasEditButton(fields[std::size_t(index.column())]))
            return {};
        return grid->EditButtonRect(cell);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (TZelDBGridDX* grid = Grid(); grid && grid->CellAutoHeight())
            // The view adds the grid line to the row's height.
            size.setHeight(grid->CellHeight(index.data().toString()) - (grid->View()->showGrid() ? 1 : 0));
        return size;
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        TZelDBGridDX* grid = Grid();
        QWidget* editor = nullptr;
        if (const TGridColumnEditor* column = grid ? &grid->ColumnEditor(index.column()) : nullptr;
            column && column->Kind == TGridColumnEditor::ekComboBox) {
            auto* combo = new TGridComboBox(parent, column->OnPopup);
            combo->setEditable(!column->FixedList);
            if (column->DropDownRows > 0)
                combo->setMaxVisibleItems(column->DropDownRows);
            combo->addItems(column->Items);
            editor = combo;
        } else {
            editor = QStyledItemDelegate::createEditor(parent, option, index);
        }
        if (!editor || !grid)
            return editor;
        grid->EditorOpened(editor, index);
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            QObject::connect(edit, &QLineEdit::textEdited, edit, [grid, column = index.column()](const QString& text) {
                grid->EditorTextChanged(column, text);
            });
        return editor;
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        QPointer<QLineEdit> edit = qobject_cast<QLineEdit*>(editor);
        const QString typed = edit ? edit->text() : QString();
        auto* view = qobject_cast<TZelGridDBTableView*>(parent());
        if (view && (view->RefusalPending(editor) || view->RepeatsRefusal(editor, typed))) {
            view->EditorRefused(editor, index);
            return;
        }
        try {
            QStyledItemDelegate::setModelData(editor, model, index);
        } catch (...) {
            // The refused record is cancelled, and its refresh puts the stored
            // value back into the open editor: the user's text stays there to
            // be mended, or dropped with Escape.
            if (edit && edit->text() != typed) {
                edit->setText(typed);
                edit->selectAll();
            }
            // The view's commit is not exception-safe (it would ignore every
            // later commit): the error is reported once the commit is over.
            if (view) {
                view->EditorRefused(editor, index);
                view->NoteRefusedText(editor, typed);
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(), [error = std::current_exception()] {
                try {
                    std::rethrow_exception(error);
                } catch (...) {
                    HandleApplicationException();
                }
            }, Qt::QueuedConnection);
        }
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        auto* edit = qobject_cast<QLineEdit*>(editor);
        TZelDBGridDX* grid = Grid();
        if (!edit || !grid)
            return;
        // The editor's inner text area, in the view's coordinates.
        QStyleOptionFrame frame;
        frame.initFrom(edit);
        frame.rect = edit->rect();
        frame.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, edit) : 0;
        QRect inner = edit->style()->subElementRect(QStyle::SE_LineEditContents, &frame, edit).marginsRemoved(edit->textMargins());
        inner.adjust(2, 0, -2, 0);   // the line edit's own margin around its text
        inner.translate(edit->geometry().topLeft());
        if (option.rect.contains(inner))
            grid->NoteOverhead(TZelDBGridDX::okCellEditor, option.rect.width() - inner.width());
    }

private:
    TZelDBGridDX* Grid() const
    {
        auto* view = qobject_cast<const TZelGridDBTableView*>(parent());
        return view ? view->Grid() : nullptr;
    }
};

// The column header: measures what a section takes beyond its label, and
// tells a section the user resizes (a drag or double click on a divider)
// from one the grid sizes.
class TGridHeader : public QHeaderView
{
public:
    TGridHeader(TZelDBGridDX* grid, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), FGrid(grid) {}
    bool UserResizing() const { return FMouseDown; }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        const QScopedValueRollback down(FMouseDown, true);
        QHeaderView::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QScopedValueRollback down(FMouseDown, bool(event->buttons() & Qt::LeftButton));
        QHeaderView::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const QScopedValueRollback down(FMouseDown, true);
        QHeaderView::mouseReleaseEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        const QScopedValueRollback down(FMouseDown, true);
        QHeaderView::mouseDoubleClickEvent(event);
    }

    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        if (!rect.isValid())
            return;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        initStyleOptionForIndex(&opt, logicalIndex);
        opt.rect = rect;
        FGrid->NoteOverhead(TZelDBGridDX::okHeaderText,
                            rect.width() - style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this).width());
    }

private:
    TZelDBGridDX* FGrid;
    bool FMouseDown = false;
};

} // namespace

// ---------------------------------------------------------------------------

void TColumnWidths::Clear()
{
    FWidths.clear();
    FUserSized.clear();
    FUpdated = true;
}

int TColumnWidths::GetWidthsByName(const QString& FieldName) const
{
    return FWidths.value(FieldName.toLower(), 0);
}

void TColumnWidths::SetWidthsByName(const QString& FieldName, int Value)
{
    FWidths.insert(FieldName.toLower(), Value);
    FUpdated = true;
}

void TColumnWidths::UpdateWidth(const QString& FieldName, int Value)
{
    if (Value > GetWidthsByName(FieldName) && !IsUserWidth(FieldName))
        SetWidthsByName(FieldName, Value);
}

void TColumnWidths::SetUserWidth(const QString& FieldName, int Value)
{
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
    bool FDisabledStateChanged = false;

protected:
    void DataEvent(TDataEvent event, const TDataEventInfo& info) override { FGrid->DataEvent(event, info); }
    void ActiveChanged() override
    {
        if (!FGrid->FFiltering)
            FGrid->RefreshColumns();
    }

private:
    TZelDBGridDX* FGrid;
};

// ---------------------------------------------------------------------------

TZelGridDBDataController::TZelGridDBDataController(TZelDBGridDX* grid) : QAbstractTableModel(grid), FGrid(grid) {}

qint64 TZelGridDBDataController::RecordCount() const
{
    TDataSet* ds = FGrid->DataSet();
    if (!ds || !ds->Active())
        return 0;
    return std::max(0, ds->RecordCount());
}

int TZelGridDBDataController::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRows;
}

int TZelGridDBDataController::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FFields.size());
}

qint64 TZelGridDBDataController::RecordRow(qint64 GridRow) const
{
    if (FNewRow < 0 || GridRow < FNewRow)
        return GridRow;
    return GridRow == FNewRow ? kNewRecord : GridRow - 1;
}

qint64 TZelGridDBDataController::GridRow(qint64 RecordRow) const
{
    if (RecordRow == kNewRecord)
        return FNewRow;
    return FNewRow >= 0 && RecordRow >= FNewRow ? RecordRow + 1 : RecordRow;
}

void TZelGridDBDataController::Reload(qint64 base)
{
    TDataSet* ds = FGrid->DataSet();
    beginResetModel();
    FNewRow = ds && ds->Active() ? ds->InsertingRow() : -1;
    const qint64 count = GridRowCount();
    base = std::clamp<qint64>(base, 0, std::max<qint64>(0, count - kBufferCount));
    FGrid->FPictures.clear();
    FBase = base;
    FRows = int(std::min<qint64>(kBufferCount, count - base));
    endResetModel();
}

void TZelGridDBDataController::SetFields(std::vector<TField*> fields)
{
    beginResetModel();
    FFields = std::move(fields);
    endResetModel();
}

Qt::ItemFlags TZelGridDBDataController::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!index.isValid())
        return f;
    TField* field = FFields[std::size_t(index.column())];
    TDataSet* ds = FGrid->DataSet();
    if (!FGrid->FReadOnly && ds && ds->CanModify() && !field->ReadOnly() && !IsBlobType(field->DataType())
        && !FGrid->ColumnEditor(index.column()).ReadOnly) {
        if (field->DataType() == ftBoolean || FGrid->ColumnEditor(index.column()).Kind == TGridColumnEditor::ekCheckBox)
            f |= Qt::ItemIsUserCheckable;
        else
            f |= Qt::ItemIsEditable;
    }
    return f;
}

QVariant TZelGridDBDataController::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= FRows)
        return {};
    const qint64 row = RowRecord(index.row());
    TField* field = FFields[std::size_t(index.column())];
    switch (role) {
    case Qt::ToolTipRole:
        return FGrid->ShowCellHints ? FGrid->CellDisplayText(row, field) : QVariant();
    case Qt::DisplayRole: {
        if (field->DataType() == ftBoolean && !FGrid->IsSuspiciousValue(row, field) && !FGrid->CellValueIsNull(row, field))
            return {};
        if (FGrid->FShowImages && IsBlobType(field->DataType()) && !FGrid->CellImage(row, field).isNull())
            return {};
        return FGrid->CellDisplayText(row, field);
    }
    case Qt::EditRole: {
        TDLDataSet* ds = FGrid->DLDataSet();
        TDLRecData* rec = FGrid->RowRecData(row);
        if (!rec)
            return {};
        TReadRecordScope scope(ds, rec);
        return field->IsNull() ? QString() : field->AsString();
    }
    case Qt::CheckStateRole: {
        if (field->DataType() != ftBoolean || FGrid->IsSuspiciousValue(row, field))
            return {};
        TDLDataSet* ds = FGrid->DLDataSet();
        TDLRecData* rec = FGrid->RowRecData(row);
        if (!rec)
            return {};
        TReadRecordScope scope(ds, rec);
        try {
            if (field->IsNull())
                return field->Required() ? Qt::Unchecked : Qt::PartiallyChecked;
            return field->AsBoolean() ? Qt::Checked : Qt::Unchecked;
        } catch (const Exception&) {
            return {};
        }
    }
    case Qt::TextAlignmentRole: {
        const QString text = FGrid->CellDisplayText(row, field);
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
        if (text == u"(null)"_s || text == u"(blob)"_s)
            alignment = Qt::AlignCenter;
        else if (IsNumberType(field->DataType()))
            alignment = Qt::AlignRight | Qt::AlignVCenter;
        return int(FGrid->CellAlignment(field, alignment));
    }
    case Qt::ForegroundRole:
        if (FGrid->FHighlightSuspiciousValues && FGrid->IsSuspiciousValue(row, field))
            return FGrid->palette().color(QPalette::Disabled, QPalette::WindowText);
        if (FGrid->FShowHyperlinks && FGrid->CellHoldsLink(row, field))
            return FGrid->palette().color(QPalette::Link);
        return {};
    case Qt::BackgroundRole:
        if (FGrid->FHighlightSuspiciousValues && FGrid->IsSuspiciousValue(row, field))
            return FGrid->palette().color(QPalette::Inactive, QPalette::Button);
        if (FGrid->FAlternateRowColor)
            return ((FBase + index.row()) % 2) ? FGrid->OddRowColor : FGrid->EvenRowColor;
        return {};
    case Qt::FontRole:
        if (FGrid->FShowHyperlinks && FGrid->CellHoldsLink(row, field)) {
            QFont f = FGrid->font();
            f.setUnderline(true);
            return f;
        }
        return {};
    case Qt::UserRole:
        if (FGrid->FShowImages && IsBlobType(field->DataType())) {
            const QImage image = FGrid->CellImage(row, field);
            if (!image.isNull())
                return image;
        }
        return {};
    default:
        return {};
    }
}

void TZelGridDBDataController::WriteCellValue(TField* Field, const QVariant& Value, int Role)
{
    if (Role == Qt::CheckStateRole)
        Field->SetAsBoolean(Value.toInt() == Qt::Checked);
    else if (Value.toString().isEmpty() && !Field->Required())
        Field->Clear();
    else
        Field->SetText(Value.toString());
}

bool TZelGridDBDataController::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return false;
    TDataSet* ds = FGrid->DataSet();
    TField* field = FFields[std::size_t(index.column())];
    // The new record takes its values cell by cell; Enter, Post or leaving
    // the row stores it. A stored record's cell is posted at once.
    const bool newRecord = RowRecord(index.row()) == kNewRecord && ds->State() == dsInsert;
    QModelIndex cell = index;
    if (!newRecord) {
        FGrid->GotoGridRow(FBase + index.row());
        // Leaving a record being inserted may have moved the rows.
        cell = this->index(int(FGrid->CurrentGridRow() - FBase), index.column());
        if (ds->State() != dsEdit && ds->State() != dsInsert)
            ds->Edit();
    }
    // A check box with its own handler leaves the post to it (which may
    // take back a refused value quietly); every other stored cell posts here.
    const std::function<void()> check =
        role == Qt::CheckStateRole ? FGrid->ColumnEditor(index.column()).OnCheckChange : nullptr;
    const QScopedValueRollback committing(FGrid->FCommittingCell, true);
    try {
        WriteCellValue(field, value, role);
        if (!newRecord && !check)
            ds->Post();
    } catch (...) {
        if (!newRecord)
            ds->Cancel();
        throw;
    }
    if (cell.isValid())
        emit dataChanged(cell, cell);
    if (check) {
        check();
        if (cell.isValid())
            emit dataChanged(cell, cell);
    }
    return true;
}

QVariant TZelGridDBDataController::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= int(FFields.size()))
            return {};
        if (role == Qt::DisplayRole)
            return FFields[std::size_t(section)]->DisplayName();
        return {};
    }
    if (role == Qt::DisplayRole) {
        TDataSet* ds = FGrid->DataSet();
        const qint64 row = RecordRow(FBase + section);
        if (row == kNewRecord)
            return u"*"_s;   // the record being inserted
        const qint64 current = ds && ds->Active() ? ds->CurrentRow() : -1;
        return row == current ? u"\u25B6"_s : QString();
    }
    return {};
}

// ---------------------------------------------------------------------------

TZelGridDBTableView::TZelGridDBTableView(TZelDBGridDX* grid) : QTableView(grid), FGrid(grid)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setHorizontalHeader(new TGridHeader(grid, this));
    setItemDelegate(new TGridDelegate(this));
    setWordWrap(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(u"W"_s) + 12);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed);
}

bool TZelGridDBTableView::IsInplaceEditor(const QWidget* Widget)
{
    for (const QWidget* w = Widget; w; w = w->parentWidget())
        if (auto* view = qobject_cast<const TZelGridDBTableView*>(w))
            return w != Widget && view->Editing();
    return false;
}

void TZelGridDBTableView::keyPressEvent(QKeyEvent* event)
{
    if (FGrid->OnKeyDown) {
        event->ignore();
        FGrid->OnKeyDown(FGrid, event);
        if (event->isAccepted())
            return;
        event->accept();
    }
    if (FGrid->OnKeyPress && !event->text().isEmpty())
        FGrid->OnKeyPress(FGrid, event->text());
    TDataSet* ds = FGrid->DataSet();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int key = event->key();
    const bool moves = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    if (state() == EditingState && moves) {
        // The cell editor passes these on: its value is written, then the dataset moves.
        if (QWidget* editor = QApplication::focusWidget(); editor && editor != this) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
            if (state() == EditingState)
                return;   // the value was refused: the editor stays
        }
    }
    if (ds && ds->Active() && state() != EditingState && !ctrl && !(event->modifiers() & Qt::AltModifier)) {
        // The record being inserted: Escape drops it, Enter stores what was
        // typed; Insert starts one before the current record.
        const bool inserting = ds->State() == dsInsert && FGrid->DataController()->NewRow() >= 0;
        if (inserting && key == Qt::Key_Escape) {
            ds->Cancel();
            return;
        }
        if (inserting && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            if (ds->Modified())
                ds->Post();
            return;
        }
        if (key == Qt::Key_Insert && ds->State() == dsBrowse && !FGrid->FReadOnly && ds->CanModify()) {
            ds->Insert();
            return;
        }
    }
    if (ds && ds->Active() && state() != EditingState) {
        const qint64 current = std::max<qint64>(0, FGrid->CurrentGridRow());
        const int page = std::max(1, FGrid->VisibleRowCount() - 1);
        const bool extend = event->modifiers() & Qt::ShiftModifier;
        // Only a move starts a new selection: Ctrl held for a Ctrl+click, or
        // a key the form's commands take, leaves it alone.
        const bool move = moves || key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home
                          || key == Qt::Key_End || key == Qt::Key_Tab || key == Qt::Key_Backtab;
        if (!extend && move)
            FGrid->ClearSelection();
        else if (FGrid->FAnchorRow < 0)
            FGrid->SetSelectionAnchor();   // Shift from where the user stands
        // A move starts a new selection at the row moved to, as a click does;
        // with Shift it stretches the selection from its anchor.
        const auto moved = [&] {
            if (!extend)
                FGrid->SelectCurrentRow();
            else if (ds->State() == dsBrowse)
                FGrid->ExtendSelectionTo(ds->CurrentRow(), FGrid->CurrentColumn());
        };
        const int columns = FGrid->DataController()->columnCount();
        switch (event->key()) {
        case Qt::Key_Down: FGrid->GotoGridRow(current + 1); moved(); return;
        case Qt::Key_Up: FGrid->GotoGridRow(current - 1); moved(); return;
        case Qt::Key_PageDown: FGrid->GotoGridRow(current + page); moved(); return;
        case Qt::Key_PageUp: FGrid->GotoGridRow(current - page); moved(); return;
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (extend && !ctrl && columns > 0) {
                // The view's own Shift handling knows only the loaded rows.
                const int step = event->key() == Qt::Key_Left ? -1 : 1;
                FGrid->SyncFromDataSet(std::clamp(FGrid->CurrentColumn() + step, 0, columns - 1));
                FGrid->SelectedField();
                moved();
                return;
            }
            break;
        case Qt::Key_Home:
        case Qt::Key_End:
            if (ctrl) {
                ds->CheckBrowseMode();
                if (event->key() == Qt::Key_End)
                    ds->Last();
                else
                    ds->First();
                FGrid->SyncFromDataSet();
                moved();
                return;
            }
            break;
        default:
            break;
        }
        QTableView::keyPressEvent(event);
        if (!extend && move && currentIndex().isValid())
            FGrid->SetSelectionAnchor();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TZelGridDBTableView::DropEditor(QWidget* Editor)
{
    FRefusedEditor = nullptr;
    QTableView::closeEditor(Editor, QAbstractItemDelegate::NoHint);
    FGrid->EditorClosed();
}

void TZelGridDBTableView::EditorRefused(QWidget* Editor, const QModelIndex& Index)
{
    FRefusedEditor = Editor;
    FRefusedIndex = Index;
}

void TZelGridDBTableView::NoteRefusedText(QWidget* Editor, const QString& Text)
{
    FRefusedTextEditor = Editor;
    FRefusedText = Text;
}

bool TZelGridDBTableView::RepeatsRefusal(const QWidget* Editor, const QString& Text) const
{
    return Editor && Editor == FRefusedTextEditor && Text == FRefusedText && !Editor->isActiveWindow();
}

void TZelGridDBTableView::KeepRefusedEditor(QWidget* Editor)
{
    // Whatever asked for the commit (Enter, a click on another cell, the focus
    // leaving) the refused cell stays current with its editor.
    FKeptEditor = Editor;
    QMetaObject::invokeMethod(this, [this, editor = QPointer<QWidget>(Editor), index = FRefusedIndex] {
        FKeptEditor = nullptr;
        if (!editor || state() != EditingState)
            return;
        if (index.isValid() && currentIndex() != index)
            setCurrentIndex(index);
        editor->setFocus();
        // The refused record was cancelled; the text still waits to be posted.
        FGrid->StartTypedEdit();
    }, Qt::QueuedConnection);
}

void TZelGridDBTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    const bool refused = editor && editor == FRefusedEditor;
    FRefusedEditor = nullptr;
    if (refused && hint != QAbstractItemDelegate::RevertModelCache) {
        KeepRefusedEditor(editor);
        return;
    }
    QTableView::closeEditor(editor, hint);
    FGrid->EditorClosed();
    TDataSet* typed = FGrid->DataSet();
    if (hint == QAbstractItemDelegate::RevertModelCache && FGrid->FEditByTyping && typed && typed->Active()
        && typed->State() == dsEdit && !typed->Modified())
        typed->Cancel();
    // Enter in a cell of the record being inserted stores the record.
    TDataSet* ds = FGrid->DataSet();
    if (hint == QAbstractItemDelegate::SubmitModelCache && ds && ds->Active() && ds->State() == dsInsert
        && FGrid->DataController()->NewRow() >= 0 && ds->Modified())
        ds->Post();
}

void TZelGridDBTableView::keyReleaseEvent(QKeyEvent* event)
{
    if (FGrid->OnKeyUp)
        FGrid->OnKeyUp(FGrid, event);
    QTableView::keyReleaseEvent(event);
}

bool TZelGridDBTableView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    QString text;
    if (FGrid->ShowCellHints && index.isValid()) {
        FGrid->FHintPos = help->pos();
        FGrid->FHintGlobalPos = help->globalPos();
        if (FGrid->HintFor(index, index.data(Qt::ToolTipRole).toString(), text)) {
            QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index), FGrid->FHintTimer->interval());
            return true;
        }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

void TZelGridDBTableView::mousePressEvent(QMouseEvent* event)
{
    // A right click makes the grid its form's active control (the popup
    // menu then works on it).
    if (event->button() == Qt::RightButton)
        SetFormActiveControl(this, Qt::MouseFocusReason);
    QModelIndex index = indexAt(event->position().toPoint());
    // A right click inside the selection keeps it for the popup menu's
    // commands; elsewhere it selects the clicked row or cell first.
    const bool keep = event->button() == Qt::RightButton && FGrid->IsCellSelected(index);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (!keep && !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
        FGrid->ClearSelection();
    TDataSet* ds = FGrid->DataSet();
    if (shift && event->button() == Qt::LeftButton && index.isValid() && ds && ds->Active()
        && FGrid->DataController()->RowRecord(index.row()) >= 0) {
        // Shift+click stretches the selection from its anchor, which may lie
        // outside the loaded rows.
        if (FGrid->FAnchorRow < 0)
            FGrid->SetSelectionAnchor();
        FGrid->GotoGridRow(FGrid->DataController()->Base() + index.row());
        if (ds->State() == dsBrowse) {
            FGrid->SyncFromDataSet(index.column());
            FGrid->SelectedField();
            FGrid->ExtendSelectionTo(ds->CurrentRow(), index.column());
        }
        return;
    }
    if (index.isValid() && event->button() == Qt::LeftButton) {
        // The edit button of the focused record's cell: the cell becomes
        // current, then the button's click runs (no in-place editor opens).
        const auto& fields = FGrid->DataController()->Fields();
        TField* field = index.column() < int(fields.size()) ? fields[std::size_t(index.column())] : nullptr;
        if (field && FGrid->IsFocusedRecord(FGrid->DataController()->RowRecord(index.row()))
            && FGrid->CellHasEditButton(field)
            && FGrid->EditButtonRect(visualRect(index)).contains(event->position().toPoint())) {
            setCurrentIndex(index);
            FGrid->SelectedField();
            FGrid->CellEditButtonClicked(field);
            return;
        }
    }
    if (!index.isValid() && event->button() == Qt::LeftButton && model()->rowCount() > 0) {
        // A press below the last row selects the nearest row above it.
        const int last = rowAt(viewport()->height() - 1) < 0 ? model()->rowCount() - 1 : rowAt(viewport()->height() - 1);
        int row = rowAt(event->position().toPoint().y());
        if (row < 0)
            row = last;
        FGrid->GotoGridRow(FGrid->DataController()->Base() + row);
        if (!(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
            FGrid->SelectCurrentRow();
        return;
    }
    QTableView::mousePressEvent(event);
    FGrid->SelectedField();
    if (!keep && index.isValid() && !shift) {
        FGrid->SetSelectionAnchor();
        if (event->modifiers() & Qt::ControlModifier)
            FGrid->FBlockFirst = FGrid->FBlockLast = -1;   // cells picked one by one: the view holds them
    }
    if (event->button() == Qt::LeftButton && FGrid->FShowHyperlinks && index.isValid()) {
        const QString text = index.data().toString();
        if (TZelDBGridDX::TextHoldsLink(text)) {
            QString url = text.trimmed();
            if (url.startsWith(u"www."_s, Qt::CaseInsensitive))
                url.prepend(u"http://"_s);
            const QUrl u(url);
            const QString scheme = u.scheme().toLower();
            // A database file must not decide which program runs.
            if (scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s)
                QDesktopServices::openUrl(u);
        }
    }
}

void TZelGridDBTableView::wheelEvent(QWheelEvent* event)
{
    const int steps = event->angleDelta().y() / 120;
    if (steps)
        FGrid->SetTopRow(FGrid->TopRow() - steps * 3);
    event->accept();
}

void TZelGridDBTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (current.isValid())
        FGrid->FCurrentColumn = current.column();
    // A refused value keeps its cell current: the dataset stays on its record.
    if (FGrid->FSyncing || !current.isValid() || FKeptEditor)
        return;
    TDataSet* ds = FGrid->DataSet();
    if (ds && ds->Active() && current.row() != previous.row())
        FGrid->GotoGridRow(FGrid->DataController()->Base() + current.row());
    FGrid->SelectedField();
}

void TZelGridDBTableView::focusInEvent(QFocusEvent* event)
{
    // Without a current cell the view would pick its first row, moving the
    // dataset (and leaving a record being inserted); the keyboard brings the
    // current record back into view instead. A click picks its own cell.
    if (!currentIndex().isValid() && event->reason() != Qt::MouseFocusReason)
        FGrid->SyncFromDataSet();
    QTableView::focusInEvent(event);
}

void TZelGridDBTableView::paintEvent(QPaintEvent* event)
{
    // Measured before painting: a column widened after its rows were shown
    // would move under a click aimed at what the user saw.
    if (FGrid->AdjustColumnByText)
        FGrid->NoteVisibleTexts();
    QTableView::paintEvent(event);
}

// ---------------------------------------------------------------------------

QString TZelFilterCriteria::FieldNameText(const QString& FieldName)
{
    return IsKeyword(FieldName) ? QuoteIdentifier(FieldName) : QuoteIdentifierIfNeeded(FieldName);
}

QString TZelFilterCriteria::ItemText(const QString& FieldName, const QString& Text, bool ComparesAsNumber)
{
    const QString t = Text.trimmed();
    if (t.isEmpty())
        return {};
    const QString name = FieldNameText(FieldName);
    auto literal = [](QString v) { return u"'"_s + v.replace(u"'"_s, u"''"_s) + u"'"_s; };
    // A column without affinity (a view's expression, an untyped column)
    // compares a number with a quoted literal as less than any text: a
    // number typed for it is written as a number.
    static const QRegularExpression number(u"^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"_s);
    auto value = [&](const QString& v) { return ComparesAsNumber && number.match(v).hasMatch() ? v : literal(v); };
    if (t.compare(u"null"_s, Qt::CaseInsensitive) == 0)
        return name + u" is null"_s;
    for (const QString& op : {u"<>"_s, u"<="_s, u">="_s, u"="_s, u"<"_s, u">"_s})
        if (t.startsWith(op))
            return name + u" "_s + op + u" "_s + value(t.mid(op.size()).trimmed());
    QString pattern = t;
    return name + u" like "_s + literal(pattern + u"%"_s);
}

QString TZelFilterCriteria::FilterText(const QStringList& FieldNames, const QStringList& Texts,
                                       const QList<bool>& ComparesAsNumber)
{
    QStringList items;
    for (qsizetype i = 0; i < FieldNames.size() && i < Texts.size(); ++i) {
        const QString item = ItemText(FieldNames[i], Texts[i], ComparesAsNumber.value(i, false));
        if (!item.isEmpty())
            items << u"("_s + item + u")"_s;
    }
    return items.join(u" and "_s);
}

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
    connect(FScrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        if (FSyncing)
            return;
        SetTopRow(value);
        // A record being inserted stays pending while the rows scroll.
        if (FController->NewRow() < 0)
            GotoGridRow(value);
    });
    connect(FView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { UpdateScrollBar(); });
    connect(FView->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (FSorting)
            SortByColumn(column, QApplication::keyboardModifiers() & Qt::ControlModifier);
    });
    connect(FView->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // A width the user gives stays through later measurements and refreshes.
        const auto& fields = FController->Fields();
        if (static_cast<TGridHeader*>(FView->horizontalHeader())->UserResizing() && column >= 0
            && column < int(fields.size()))
            FColumnWidths.SetUserWidth(fields[std::size_t(column)]->FieldName(), size);
        LayoutFilterRow();
    });
    connect(FView->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { LayoutFilterRow(); });
    connect(FController, &QAbstractItemModel::modelReset, this, [this] {
        FView->verticalHeader()->setDefaultSectionSize(FView->fontMetrics().height() + 6);
        HighlightSelectedRows();
    });
    FWidthTimer->setSingleShot(true);
    FWidthTimer->setInterval(500);
    connect(FWidthTimer, &QTimer::timeout, this, [this] { ApplyNotedWidths(); });
    FView->installEventFilter(this);
    FView->viewport()->installEventFilter(this);
    FView->horizontalHeader()->viewport()->installEventFilter(this);
    setFocusProxy(FView);
}

TZelDBGridDX::~TZelDBGridDX()
{
    delete FLink;
}

TDataSet* TZelDBGridDX::DataSet() const
{
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

TDLDataSet* TZelDBGridDX::DLDataSet() const
{
    return qobject_cast<TDLDataSet*>(DataSet());
}

void TZelDBGridDX::SetDataSource(TDataSource* Value)
{
    if (Value == FDataSource)
        return;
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
        FHintTimer->setInterval(std::min<qint64>(std::max<qint64>(100 * qint64(wrapped.size()), HintHidePause),
                                                 10 * HintHidePause));
    } else {
        FHintTimer->setInterval(HintPause);
    }
    FHintTimer->start();
    return FHintReady && !Text.isEmpty();
}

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
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // A widget being destroyed has already left the top-level list.
    for (QWidget* top : QApplication::topLevelWidgets()) {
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

// --- Texts ----------------------------------------------------------------

QString TZelDBGridDX::LimitDisplayText(const QString& Text, int L)
{
    if (L <= 0 || Text.size() <= L)
        return Text;
    qsizetype m = 0;
    for (const QChar c : {QChar(u' '), QChar(u'\r'), QChar(u'\n')}) {
        const qsizetype p = Text.indexOf(c) + 1;   // 1-based, 0 when missing
        if (p > 0 && (m == 0 || p < m))
            m = p;
    }
    // A missing character counts as position 0, so the rule asks for all three.
    if (Text.indexOf(u' ') < 0 || Text.indexOf(u'\r') < 0 || Text.indexOf(u'\n') < 0)
        m = 0;
    if (m == 0 || m > L)
        return Text.left(L) + u"(...)"_s;
    return Text;
}

QString TZelDBGridDX::WrapHintText(const QString& Text, int Width)
{
    QString s = Text;
    int column = 1;
    qsizetype blank = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\r' || c == u'\n') {
            column = 1;
            blank = -1;
            continue;
        }
        if (c == u' ') {
            blank = i;
            continue;
        }
        if (++column > Width && blank >= 0) {
            s[blank] = u'\r';
            s.insert(blank + 1, u'\n');
            i = blank + 1;
            column = 1;
            blank = -1;
        }
    }
    return s;
}

bool TZelDBGridDX::TextHoldsLink(const QString& Text)
{
    if (Text.startsWith(u"\\\\"_s))
        return true;
    const QString lower = Text.toLower();
    for (const char16_t* s : {u"://", u"www.", u"mailto:", u"callto:", u"notes:"})
        if (lower.contains(QStringView(s)))
            return true;
    return false;
}

QString TZelDBGridDX::CellDisplayText(qint64 Row, TField* Field)
{
    TDLDataSet* ds = DLDataSet();
    TDLRecData* rec = RowRecData(Row);
    if (!rec || !Field)
        return {};
    QString text;
    try {
        TReadRecordScope scope(ds, rec);
        auto* sql = qobject_cast<TDLSQLDataSet*>(ds);
        if (Field->IsNull()) {
            // A value not given yet is no NULL: the column default may apply.
            if (Row == TZelGridDBDataController::kNewRecord)
                return {};
            if (IsBlobType(Field->DataType()) && !CellValueIsNull(Row, Field))
                return u"(blob)"_s;
            return FShowNullValues ? u"(null)"_s : QString();
        }
        if (IsBlobType(Field->DataType())) {
            bool handled = false;
            if (OnGetBlobDisplayText)
                OnGetBlobDisplayText(this, Field, true, text, handled);
            return handled ? text : u"(blob)"_s;
        }
        if (sql) {
            const QVariant actual = sql->GetActualValue(Field);
            if (actual.typeId() == QMetaType::QByteArray)
                return u"(blob)"_s;
            text = sql->GetActualDisplayValue(Field);
        } else {
            text = Field->DisplayText();
        }
        text = LimitDisplayText(text, EffectiveMaxDisplayTextLength());
    } catch (const Exception&) {
        // the text as far as it got
    }
    return text;
}

bool TZelDBGridDX::IsSuspiciousValue(qint64 Row, TField* Field)
{
    auto* sql = qobject_cast<TDLSQLDataSet*>(DataSet());
    TDLRecData* rec = sql ? RowRecData(Row) : nullptr;
    if (!rec)
        return false;
    try {
        TReadRecordScope scope(sql, rec);
        return sql->IsSuspiciousValue(Field);
    } catch (const Exception&) {
        return false;
    }
}

bool TZelDBGridDX::CellValueIsNull(qint64 Row, TField* Field)
{
    TDLDataSet* ds = DLDataSet();
    TDLRecData* rec = RowRecData(Row);
    if (!rec || !qobject_cast<TDLSQLDataSet*>(ds))
        return true;
    try {
        return !rec->GetHasData(Field);
    } catch (const Exception&) {
        return true;
    }
}

bool TZelDBGridDX::CellHoldsLink(qint64 Row, TField* Field)
{
    if (IsBlobType(Field->DataType()))
        return false;
    return TextHoldsLink(CellDisplayText(Row, Field));
}

QImage TZelDBGridDX::CellImage(qint64 Row, TField* Field)
{
    TDLDataSet* ds = DLDataSet();
    TDLRecData* rec = RowRecData(Row);
    if (!rec || !FShowImages || !IsBlobType(Field->DataType()))
        return {};
    // Decoded once per buffered record: the window's pictures are kept until
    // it moves. The record being inserted changes as it is typed.
    const QString key = QString::number(Row) + u':' + Field->FieldName();
    const auto cached = FPictures.constFind(key);
    if (cached != FPictures.constEnd())
        return *cached;
    QImage image;
    try {
        TReadRecordScope scope(ds, rec);
        if (!Field->IsNull()) {
            bool handled = false;
            QString text;
            if (OnGetBlobDisplayText)
                OnGetBlobDisplayText(this, Field, false, text, handled);
            const QByteArray bytes = Field->AsBytes();
            const int maxBlob = ds->MaxBlobSize() > 0 ? ds->MaxBlobSize() : 100000;
            if (!handled && bytes.size() <= maxBlob) {
                IImageToolsRef tools = ImageTools();
                if (!tools)
                    throw EAssertionFailed(u"The image tools are not available"_s, "Zel.DBGrid.DX");
                QByteArray preview = bytes.left(kPreviewBytes);
                QBuffer buffer(&preview);
                buffer.open(QIODevice::ReadOnly);
                if (tools->GetImageFormat(buffer) != ifUnknown)
                    image.loadFromData(bytes);
            }
        }
    } catch (const EAssertionFailed&) {
        throw;
    } catch (const Exception&) {
        image = {};
    }
    if (Row >= 0)
        FPictures.insert(key, image);
    return image;
}

// --- Columns and widths ---------------------------------------------------

void TZelDBGridDX::RefreshColumns()
{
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
    static const TGridColumnEditor plain;
    return Column >= 0 && std::size_t(Column) < FColumnEditors.size() ? FColumnEditors[std::size_t(Column)] : plain;
}

void TZelDBGridDX::QueueAdjustColumns()
{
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
        FAdjustAfterEdit = false;
        QueueAdjustColumns();
    }
}

void TZelDBGridDX::NoteOverhead(TOverheadKind Kind, int Difference)
{
    if (Difference < 0 || Difference > kMaxOverhead)
        Difference = 0;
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
    const int text = std::max(FOverheads[okCellText], 8) + 4;
    int overhead = std::max(text, FOverheads[okCellEditor]) + 8;
    if (ShowsEditButtons() && FOverheads[okCellEditor] == 0)
        overhead += FView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FView);
    return overhead;
}

int TZelDBGridDX::HeaderOverhead() const
{
    const int text = std::max(FOverheads[okCellText], 8) + 4;
    return FOverheads[okHeaderText] > 0 ? std::max(text, FOverheads[okHeaderText]) : text + 16;
}

int TZelDBGridDX::WidthOfW() const
{
    return FView->fontMetrics().horizontalAdvance(u"W"_s);
}

int TZelDBGridDX::MaxColumnWidth() const
{
    return 50 * WidthOfW();
}

QString TZelDBGridDX::MeasureText(qint64 Row, TField* Field)
{
    if (IsBlobType(Field->DataType()) || Field->DataType() == ftBoolean)
        return {};
    return CellDisplayText(Row, Field);
}

void TZelDBGridDX::MeasureColumn(int Column, const QString& Text, bool AsShown)
{
    TField* field = FController->Fields()[std::size_t(Column)];
    QString text = Text;
    if (!AsShown && (IsBlobType(field->DataType()) || field->DataType() == ftBoolean))
        text.clear();
    else if (field->DataType() == ftCurrency)
        text.prepend(u'$');
    const QFontMetrics fm = FView->fontMetrics();
    const QFontMetrics hfm = FView->horizontalHeader()->fontMetrics();
    const bool stretch = Column == StretchColumn;
    const int current = FColumnWidths.GetWidthsByName(field->FieldName());
    const int w = WidthOfW();
    const int cellOverhead = CellOverhead(), headerOverhead = HeaderOverhead();
    if (w > 0 && current >= std::max(text.size(), field->DisplayName().size()) * w + std::max(cellOverhead, headerOverhead)) {
        if (!stretch)
            FColumnWidths.UpdateWidth(field->FieldName(), current);
        return;
    }
    int textWidth = 0;
    LongestLine(text, fm, &textWidth);
    // A cell with an edit button gives the button its square.
    const int button = CellHasEditButton(field) ? FView->verticalHeader()->defaultSectionSize() : 0;
    int width = std::max(textWidth + cellOverhead + button, hfm.horizontalAdvance(field->DisplayName()) + headerOverhead);
    if (IsBlobType(field->DataType()))
        width = std::max(width, 5 * w);
    width = std::clamp(width, kMinColumnWidth, std::max(kMinColumnWidth, MaxColumnWidth()));
    FColumnWidths.UpdateWidth(field->FieldName(), width);
}

void TZelDBGridDX::AdjustColumns()
{
    TDataSet* ds = DataSet();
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
                    signature += QChar(0) + f->FieldName() + QChar(0) + f->DisplayName() + QChar(0)
                                 + QString::number(int(f->DataType())) + QChar(0) + QString::number(f->Size());
                }
        const bool changed = signature != FFieldsSignature;
        FFieldsSignature = signature;
        if (changed) {
            keepColumn = -1;
            FCurrentColumn = 0;
        }
        // The field objects are new whenever the dataset opened again.
        {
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
            old.swap(FFilterEdits);
            for (QLineEdit* e : old)
                e->deleteLater();
            for (TField* f : FController->Fields()) {
                auto* edit = new QLineEdit(FFilterRow);
                edit->setEnabled(f->FieldKind() == fkData);
                edit->setFrame(false);
                edit->setPlaceholderText(u"\u2026"_s);
                auto* timer = new QTimer(edit);
                timer->setSingleShot(true);
                timer->setInterval(300);
                connect(timer, &QTimer::timeout, this, [this] { FilterChanged(); });
                if (IsDateTimeType(f->DataType())) {
                    // A date is read only once typed whole: applied on leaving the cell or Enter.
                    connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
                        if (edit->isModified()) {
                            edit->setModified(false);
                            FilterChanged();
                        }
                    });
                } else {
                    connect(edit, &QLineEdit::textEdited, timer, qOverload<>(&QTimer::start));
                    connect(edit, &QLineEdit::returnPressed, this, [this, timer] {
                        timer->stop();
                        FilterChanged();
                    });
                }
                edit->show();
                FFilterEdits.push_back(edit);
            }
        }
        const qint64 current = ds->Active() ? ds->CurrentRow() : -1;
        FController->Reload(current >= 0 ? FController->GridRow(current) - TZelGridDBDataController::kBufferCount / 4 : 0);
        if (ds->Active()) {
            const auto& fields = FController->Fields();
            for (int c = 0; c < int(fields.size()); ++c) {
                MeasureColumn(c, current >= 0 ? MeasureText(current, fields[std::size_t(c)]) : QString(), true);
                for (qint64 r = 0; r < kMeasuredRecords && r < FController->RecordCount(); ++r)
                    MeasureColumn(c, MeasureText(r, fields[std::size_t(c)]), true);
            }
            if (StretchColumn >= 0 && StretchColumn < int(fields.size()))
                FStretchNatural = FColumnWidths.GetWidthsByName(fields[std::size_t(StretchColumn)]->FieldName());
            FColumnWidths.SetUpdated(true);
            ApplyColumnWidths();
        }
    } catch (...) {
        FAdjusting = false;
        throw;
    }
    FAdjusting = false;
    UpdateScrollBar();
    SyncFromDataSet(keepColumn);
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
    if (StretchColumn >= 0 && StretchColumn < int(fields.size())
        && !FColumnWidths.IsUserWidth(fields[std::size_t(StretchColumn)]->FieldName())) {
        const int client = FView->viewport()->width() + FView->verticalHeader()->width();
        int used = FView->verticalHeader()->width();
        bool measurable = client > 0;
        for (int c = 0; c < int(fields.size()); ++c)
            if (c != StretchColumn) {
                const int w = FColumnWidths.GetWidthsByName(fields[std::size_t(c)]->FieldName());
                measurable = measurable && w >= 1;
                used += w;
            }
        if (measurable) {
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
    const int first = FView->rowAt(0), last = FView->rowAt(FView->viewport()->height() - 1);
    if (first < 0 || FController->Fields().empty())
        return;
    for (int c = 0; c < FController->columnCount(); ++c)
        for (int r = first; r <= (last < 0 ? FController->rowCount() - 1 : last); ++r)
            MeasureColumn(c, FController->index(r, c).data().toString(), true);
    if (FColumnWidths.Updated()) {
        FWidthTimer->stop();
        ApplyNotedWidths();
    }
}

void TZelDBGridDX::ApplyNotedWidths()
{
    if (FPointerPressed || QApplication::mouseButtons() != Qt::NoButton) {
        FWidthTimer->start();   // after the release
        return;
    }
    ApplyColumnWidths();
}

bool TZelDBGridDX::eventFilter(QObject* Watched, QEvent* Event)
{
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
    const qint64 record = FController->RowRecord(FOpenEditorIndex.row());
    return record == TZelGridDBDataController::kNewRecord ? ds->State() == dsInsert : record == ds->CurrentRow();
}

void TZelDBGridDX::WritePendingEditor()
{
    // Post from elsewhere (the navigator, a command) stores what the open
    // cell editor holds; a text the field refuses stops the post.
    auto* edit = qobject_cast<QLineEdit*>(FOpenEditor.data());
    if (FCommittingCell || !edit || !EditorOnCurrentRecord())
        return;
    const int column = FOpenEditorIndex.column();
    if (column < 0 || column >= int(FController->Fields().size()))
        return;
    {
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
    if (AdjustColumnByText && Column >= 0 && Column < int(fields.size()) && IsTextType(fields[std::size_t(Column)]->DataType()))
        NoteColumnText(Column, Text + u"1H"_s, false);
}

void TZelDBGridDX::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (StretchColumn >= 0) {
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
    std::erase_if(items, [&](const TSortItem& i) { return i.FieldName == name; });
    // Ascending, descending, then none.
    if (!wasSorted)
        items.push_back({name, false});
    else if (!wasDescending)
        items.push_back({name, true});
    SetSortItems(std::move(items));
    if (OnSortingChanged)
        OnSortingChanged(this);
}

QString TZelDBGridDX::OrderClause() const
{
    QStringList items;
    for (const TSortItem& item : FSortItems) {
        QString name = item.FieldName;
        if (name.contains(u'[') || name.contains(u']'))
            name = u"\""_s + name.replace(u"\""_s, u"\"\""_s) + u"\""_s;
        else
            name = u"["_s + name + u"]"_s;
        items << name + (item.Descending ? u" DESC"_s : QString());
    }
    const QString text = items.join(u", "_s).trimmed();
    return text.isEmpty() ? QString() : u"order by "_s + text;
}

// --- Filter -----------------------------------------------------------------

QLineEdit* TZelDBGridDX::FilterEdit(int Column) const
{
    return Column >= 0 && Column < int(FFilterEdits.size()) ? FFilterEdits[std::size_t(Column)] : nullptr;
}

QString TZelDBGridDX::FilterText() const
{
    QStringList names, texts;
    QList<bool> numbers;
    const auto& fields = FController->Fields();
    auto* sql = qobject_cast<TDLSQLDataSet*>(DataSet());
    for (std::size_t c = 0; c < fields.size() && c < FFilterEdits.size(); ++c) {
        TField* f = fields[c];
        names << f->FieldName();
        texts << FFilterEdits[c]->text();
        // numbers by type, or no declared type: no affinity turns a quoted literal into a number
        numbers << (IsNumberType(f->DataType()) || (sql && sql->Active() && f->FieldKind() == fkData && !sql->HasDeclaredType(f)));
    }
    return TZelFilterCriteria::FilterText(names, texts, numbers);
}

void TZelDBGridDX::FilterChanged()
{
    TDLDataSet* ds = DLDataSet();
    if (!ds)
        return;
    FFiltering = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Each reopen for the filter keeps the rows in the order the header shows.
    auto* sql = qobject_cast<TDLSQLDataSet*>(ds);
    const auto keepOrder = [sql](bool keep) {
        if (sql)
            sql->SetKeepOrderClause(keep);
    };
    try {
        const QString text = FilterText();
        keepOrder(true);
        ds->SetFilter(text);
        keepOrder(true);
        ds->SetFiltered(!text.isEmpty());
        keepOrder(false);
    } catch (...) {
        keepOrder(false);
        FFiltering = false;
        QApplication::restoreOverrideCursor();
        FAppliedFilter = AppliedFilter();
        UpdateFilterBox();
        throw;
    }
    FAppliedFilter = AppliedFilter();
    FFiltering = false;
    QApplication::restoreOverrideCursor();
    AdjustColumns();   // the reopened dataset has new field objects
    UpdateFilterBox();
}

void TZelDBGridDX::ClearFilter()
{
    for (QLineEdit* e : FFilterEdits)
        e->clear();
    FilterChanged();
}

void TZelDBGridDX::UpdateFilterBox()
{
    // The filter the rows show, not what is being typed.
    const QString text = FShowFilter ? FAppliedFilter : QString();
    FFilterBoxLabel->setText(text);
    FFilterBox->setVisible(FShowFilter);
    FFilterClear->setEnabled(!text.isEmpty());
}

void TZelDBGridDX::LayoutFilterRow()
{
    if (!FFilterRow->isVisible() && !FShowFilter)
        return;
    QHeaderView* header = FView->horizontalHeader();
    const int x0 = FView->verticalHeader()->width() + FView->frameWidth();
    for (int c = 0; c < int(FFilterEdits.size()); ++c) {
        QLineEdit* e = FFilterEdits[std::size_t(c)];
        e->setGeometry(x0 + header->sectionViewportPosition(c), 1, header->sectionSize(c) - 1, FFilterRow->height() - 2);
    }
}

// --- Selection --------------------------------------------------------------

void TZelDBGridDX::ClearSelection()
{
    FSelected.clear();
    FAnchorRow = -1;
    FAnchorColumn = -1;
    FBlockFirst = FBlockLast = -1;
    // The highlighted rows are the selection too: a row left highlighted
    // would look chosen for a delete that takes another one.
    if (FView->selectionModel())
        FView->selectionModel()->clearSelection();
}

QItemSelectionRange TZelDBGridDX::RowSelection(int ViewRow) const
{
    const int last = FController->columnCount() - 1;
    const bool block = FCellSelect && FBlockFirst >= 0;
    return {FController->index(ViewRow, block ? std::min(FBlockFirst, last) : 0),
            FController->index(ViewRow, block ? std::min(FBlockLast, last) : last)};
}

bool TZelDBGridDX::IsCellSelected(const QModelIndex& Index) const
{
    const qint64 record = Index.isValid() ? FController->RowRecord(Index.row()) : -1;
    if (record < 0 || !IsRowSelected(record))
        return false;
    if (!FCellSelect)
        return true;
    if (FBlockFirst >= 0)
        return Index.column() >= FBlockFirst && Index.column() <= FBlockLast;
    return FView->selectionModel() && FView->selectionModel()->isSelected(Index);
}

void TZelDBGridDX::HighlightSelectedRows()
{
    // A reset of the rows (the window moved, a refresh, a re-measure) drops
    // the view's highlight; the selected bookmarks still hold.
    TDLDataSet* ds = DLDataSet();
    if (FSelected.empty() || !ds || !ds->Active() || !FView->selectionModel())
        return;
    const QSet<TBookmark> selected(FSelected.begin(), FSelected.end());
    QItemSelection rows;
    for (int r = 0; r < FController->rowCount(); ++r) {
        const qint64 record = FController->RowRecord(r);
        if (record >= 0 && selected.contains(ds->GetBookmarkForRecNo(int(record + 1))))
            rows.append(RowSelection(r));
    }
    const QScopedValueRollback syncing(FSyncing, true);
    FView->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
}

void TZelDBGridDX::SelectCurrentRow()
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->State() != dsBrowse || ds->CurrentRow() < 0)
        return;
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
    if (!b.isEmpty() && std::find(FSelected.begin(), FSelected.end(), b) == FSelected.end())
        FSelected.push_back(b);
    const qint64 gridRow = FController->GridRow(Row);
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
    if (FAnchorRow < 0 || FAnchorRow >= FController->RecordCount()) {
        FAnchorRow = Row;
        FAnchorColumn = Column;
    }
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
    HighlightSelectedRows();
}

void TZelDBGridDX::ReadSelectionBookmarks()
{
    TDLDataSet* ds = DLDataSet();
    if (!ds || !FView->selectionModel())
        return;
    QList<int> rows;
    for (const QModelIndex& i : FView->selectionModel()->selectedIndexes())
        if (!rows.contains(i.row()))
            rows << i.row();
    std::sort(rows.begin(), rows.end());
    for (int r : rows) {
        const qint64 row = FController->RowRecord(r);
        if (row < 0)
            continue;   // the record being inserted has no bookmark yet
        const TBookmark b = ds->GetBookmarkForRecNo(int(row + 1));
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
    if (!FCellSelect && columns.size() == int(fields.size()))
        return names;   // whole rows: no columns of their own
    for (int c : columns)
        names << fields[std::size_t(c)]->FieldName();
    return names;
}

// --- Moving -----------------------------------------------------------------

int TZelDBGridDX::VisibleRowCount() const
{
    const int h = FView->verticalHeader()->defaultSectionSize();
    return std::max(1, h > 0 ? FView->viewport()->height() / h : 1);
}

qint64 TZelDBGridDX::TopRow() const
{
    return FController->Base() + FView->verticalScrollBar()->value();
}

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

qint64 TZelDBGridDX::LeaveNewRow(qint64 Row)
{
    TDataSet* ds = DataSet();
    const qint64 newRow = FController->NewRow();
    // The record Row shows while the new one is pending.
    const qint64 target = Row < newRow ? Row : Row - 1;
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

int TZelDBGridDX::FirstEditableColumn() const
{
    for (int c = 0; c < FController->columnCount(); ++c)
        if (FController->flags(FController->index(0, c)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))
            return c;
    return 0;
}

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

int TZelDBGridDX::CurrentColumn() const
{
    const QModelIndex current = FView->currentIndex();
    if (current.isValid())
        return current.column();
    return std::max(0, std::min(FCurrentColumn, int(FController->Fields().size()) - 1));
}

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
    FView->selectionModel()->setCurrentIndex(FController->index(r, column), QItemSelectionModel::NoUpdate);
    FView->viewport()->update();
    FView->verticalHeader()->viewport()->update();
    FSyncing = false;
}

void TZelDBGridDX::UpdateScrollBar()
{
    const qint64 count = FController->GridRowCount();
    const int visible = VisibleRowCount();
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

void Init()
{
    SetGridRelayout(&TZelDBGridDX::RelayoutAll);
}

const TUnitRegistration unitReg("Zel.DBGrid.DX", uoRegistrations, &Init);

} // namespace
