// The grid's Qt model and table view: the data controller that answers the
// view from the dataset's records, the cell delegate and its editors, and
// the view's keys, mouse and in-place editors.
#include "Zel.DBGrid.DX.h"

#include "Zel.Controls.h"
#include "Zel.DataSet.h"
#include "Zel.DBGrid.DX.Internal.h"
#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"

#include <QtCore/QPointer>
#include <QtCore/QScopedValueRollback>
#include <QtCore/QTimer>
#include <QtGui/QDesktopServices>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolTip>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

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

} // namespace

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
