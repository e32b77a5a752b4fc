/*
 * Shows a field's bytes in a hex editor and writes them back after OK. EditBlob drives the whole
 * exchange: it reads the value, keeps a copy as FSourceData, runs the form modally and compares
 * the result with that copy. While the form is open, the editor's Changed signal updates the
 * status and scroll bar, and a timer catches changes that are not signalled here, such as a moved
 * top row. The scroll bar and the editor's top row follow each other, with FLastTopRow holding the
 * row last seen.
 */
#include "Korvane.BlobView.h"

#include "Korvane.CellEditors.h"
#include "Zel.Button.h"
#include "Zel.Data.DB.h"
#include "Zel.DataSet.h"
#include "Zel.HexEditor.h"
#include "Zel.ScrollBar.h"
#include "Zel.StatusBar.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>

using namespace Qt::StringLiterals;

namespace {

const QString kAllFilesFilter = u"All files"_s + u" (*.*)|*.*"_s;

} // namespace

TfrmBlobView::TfrmBlobView(QWidget* parent)
    : TCellEditorForm(u"HexEditor"_s, true, parent)
{
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    FPanelLeft = frame;
    FLoadButton = AddButton(u"Load"_s, u"LoadButton"_s, u"Load from file"_s);
    FSaveButton = AddButton(u"Save"_s, u"SaveButton"_s, u"Save to file"_s);
    FCopyButton = AddButton(u"Copy"_s, u"CopyButton"_s, u"Copy to clipboard"_s);
    FPasteButton = AddButton(u"Paste"_s, u"PasteButton"_s, u"Paste from clipboard"_s);
    FClearButton = AddButton(u"Clear"_s, u"ClearButton"_s, u"Clear text"_s);
    FOKButton = AddButton(u"OK"_s, u"OKButton"_s, u"Save changes and close"_s, mrOk);
    FCancelButton = AddButton(u"Cancel"_s, u"CancelButton"_s, u"Close without saving"_s, mrCancel);

    FHexEditor = new TZelHexEditor(FPanelLeft);
    FHexEditor->setObjectName(u"HexArea"_s);
    FScrollBar = new TZelScrollBar(Qt::Vertical, FPanelLeft);
    // Starting values; UpdateScrollBar replaces them once the rows overflow the visible area.
    FScrollBar->setRange(0, 10000);
    FScrollBar->setPageStep(1000);
    FScrollBar->setSingleStep(300);
    FScrollBar->hide();
    setTabOrder(FHexEditor, FLoadButton);

    AddEditorStatus(u"1000000000000 bytes"_s);

    FRefreshTimer = new QTimer(this);
    FRefreshTimer->setInterval(100);
    connect(FRefreshTimer, &QTimer::timeout, this, [this] {
        try {
            Refresh();
        } catch (...) {
            // the refresh only mirrors state; a failure is retried on the next tick
        }
    });
    FRefreshTimer->start();

    AddFileDrop(FHexEditor, [this](const QString& file) { FHexEditor->LoadFromFile(file); });

    connect(FLoadButton, &QPushButton::clicked, this, &TfrmBlobView::LoadClicked);
    connect(FSaveButton, &QPushButton::clicked, this, &TfrmBlobView::SaveClicked);
    connect(FCopyButton, &QPushButton::clicked, this, [this] {
        if (FHexEditor->CanCopy())
            FHexEditor->Copy();
    });
    connect(FPasteButton, &QPushButton::clicked, this, [this] {
        if (FHexEditor->CanPaste() && !FReadOnly)
            FHexEditor->Paste();
    });
    connect(FClearButton, &QPushButton::clicked, FHexEditor, &TZelHexEditor::Clear);
    // A change of content can alter the size, the modified mark and the number of rows, so both
    // displays are refreshed.
    connect(FHexEditor, &TZelHexEditor::Changed, this, [this] {
        UpdateStatus();
        UpdateScrollBar();
    });
    connect(FScrollBar, &QScrollBar::valueChanged, this, &TfrmBlobView::ScrollTo);

    ResizeToBase(900, 620);
    // Layout and UpdateStatus return at once until this is set, so a resize or change during
    // construction does not reach them half-built.
    FInitialized = true;
    Layout();
}

void TfrmBlobView::EditBlob(TField* field, bool ReadOnly)
{
    if (!field)
        return;
    TfrmBlobView form;
    form.FField = field;
    form.FReadOnly = ReadOnly || CellEditorReadOnly(field);
    form.setWindowTitle(u"Hex Editor"_s + u": "_s + field->FieldName());
    RequireFullData(field);
    // A TDLDataSet is read and written through its native field data, other data sets through the
    // field's own bytes. The same pointer picks the path both times, so a value goes back the way
    // it came.
    auto* ds = dynamic_cast<TDLDataSet*>(field->DataSet());
    QByteArray data;
    if (ds)
        ds->GetNativeFieldData(field, data);
    else
        data = field->AsBytes();
    form.SetSourceData(data);
    if (form.ShowModal() != mrOk || form.FReadOnly)
        return;
    const QByteArray bytes = form.FHexEditor->AsBytes();
    // Equal bytes return before BeginCellEdit, so the record is not put into edit for nothing. An
    // empty value that is not NULL therefore stays as it was when nothing is entered.
    if (bytes == form.FSourceData)
        return;
    BeginCellEdit(field);
    if (bytes.isEmpty())
        field->Clear();
    else if (ds)
        ds->SetNativeFieldData(field, bytes, true);
    else
        field->SetAsBytes(bytes);
}

// The copy is stored before the editor is filled, so that a Changed signal during the fill
// compares against the new value.
void TfrmBlobView::SetSourceData(const QByteArray& data)
{
    FSourceData = data;
    FHexEditor->SetAsBytes(data);
    UpdateStatus();
}

// Compares the complete contents, so a change that is typed back to the old bytes no longer counts
// as modified.
bool TfrmBlobView::Modified() const
{
    return FHexEditor->AsBytes() != FSourceData;
}

void TfrmBlobView::UpdateStatus()
{
    if (!FInitialized)
        return;
    FStatusPanelModified->setText(Modified() ? u" Modified"_s : QString());
    FStatusPanelSize->setText(QString::number(FHexEditor->DataSize()) + u" bytes"_s);
    FStatusPanelFieldName->setText(FField ? FField->FieldName() : QString());
    UpdateCaret();
}

void TfrmBlobView::UpdateCaret()
{
    FStatusPanelCursor->setText(u"%1: %2"_s.arg(FHexEditor->CaretIndex()).arg(FHexEditor->CaretDigit()));
}

void TfrmBlobView::UpdateScrollBar()
{
    // Before the form is shown the row counts are not settled; showEvent calls this again.
    if (!isVisible())
        return;
    const int rows = FHexEditor->RowCount();
    const int visible = FHexEditor->VisibleRowCount();
    const bool show = visible < rows;
    // The bar takes its width from the hex area, so showing or hiding it needs a new layout.
    if (show != FScrollBar->isVisible()) {
        FScrollBar->setVisible(show);
        Layout();
    }
    if (!show)
        return;
    // Qt's range excludes the page: positions run to rows - visible.
    const QSignalBlocker block(FScrollBar);
    // With 100 rows and 20 visible the range is 0 to 80. Signals are blocked because a clamped
    // value would otherwise go through ScrollTo and move the editor while the bar is being set
    // from it.
    FScrollBar->setRange(0, rows - visible);
    // A tenth of the rows, but at least 6: 69 rows give 6, 70 give 7 and 100 give 10.
    FScrollBar->setPageStep(rows / 10 < 7 ? 6 : rows / 10);
    FScrollBar->setSingleStep(3);
    FScrollBar->setValue(FHexEditor->TopRow());
    FLastTopRow = FHexEditor->TopRow();
}

void TfrmBlobView::ScrollTo(int position)
{
    FHexEditor->SetTopRow(std::max(0, position));
}

void TfrmBlobView::Refresh()
{
    FCopyButton->setEnabled(FHexEditor->CanCopy());
    FPasteButton->setEnabled(FHexEditor->CanPaste() && !FReadOnly);
    if (FHexEditor->TopRow() != FLastTopRow) {
        UpdateScrollBar();
        // Stored here too, because UpdateScrollBar returns early when no bar is needed, and the
        // same row would then count as moved on each tick.
        FLastTopRow = FHexEditor->TopRow();
    }
}

void TfrmBlobView::wheelEvent(QWheelEvent* event)
{
    if (!FScrollBar->isVisible())
        return;
    // One event moves by one single step, whatever the size of its delta: from 10 with step 3,
    // scrolling down goes to 13 or the maximum. setValue then moves the editor through ScrollTo.
    const int step = FScrollBar->singleStep();
    const int position = event->angleDelta().y() < 0 ? std::min(FScrollBar->value() + step, FScrollBar->maximum())
                                                      : std::max(FScrollBar->value() - step, 0);
    FScrollBar->setValue(position);
    event->accept();
}

// Loading changes the editor alone; the field is written by EditBlob after OK.
void TfrmBlobView::LoadClicked()
{
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(false);
    dialog->SetTitle(u"Load from file"_s);
    dialog->SetFilter(kAllFilesFilter);
    if (dialog->Execute())
        FHexEditor->LoadFromFile(dialog->GetFileName());
}

void TfrmBlobView::SaveClicked()
{
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(true);
    dialog->SetTitle(u"Save to file"_s);
    dialog->SetFilter(kAllFilesFilter);
    // Added to the options already set, so those are kept.
    dialog->SetOptions(dialog->GetOptions() | ofOverwritePrompt);
    if (dialog->Execute())
        FHexEditor->SaveToFile(dialog->GetFileName());
}

// FReadOnly is set after construction, so its effects are applied here. The font comes before
// Layout, which uses the editor's content width for the minimum size.
void TfrmBlobView::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    FHexEditor->SetDefaultThemeColors();
    QFont hexFont = FHexEditor->font();
    hexFont.setPointSizeF(font().pointSizeF());
    FHexEditor->setFont(hexFont);
    FHexEditor->SetReadOnly(FReadOnly);
    FLoadButton->setEnabled(!FReadOnly);
    FClearButton->setEnabled(!FReadOnly);
    SetEditable(!FReadOnly);
    Layout();
    UpdateScrollBar();
    Refresh();
    UpdateStatus();
    FHexEditor->setFocus();
}

void TfrmBlobView::resizeEvent(QResizeEvent* event)
{
    TCellEditorForm::resizeEvent(event);
    // A new height changes how many rows fit, so the need for a bar is decided again.
    UpdateScrollBar();
}

void TfrmBlobView::Layout()
{
    if (!FInitialized)
        return;
    const auto ux = UxGuide();
    const int mh = ux->GetSpacingDialogBoxMarginHorz();
    const int mv = ux->GetSpacingDialogBoxMarginVert();
    const int mainHeight = LayoutFrame();
    FPanelLeft->setGeometry(mh, mv, width() - ButtonColumnWidth() - mh, mainHeight - mv - mh);
    const QRect inner = FPanelLeft->contentsRect();
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // A hidden bar leaves its width to the hex area.
    const int hexWidth = inner.width() - (FScrollBar->isVisible() ? barWidth : 0);
    FHexEditor->setGeometry(inner.left(), inner.top(), hexWidth, inner.height());
    FScrollBar->setGeometry(inner.left() + hexWidth, inner.top(), barWidth, inner.height());

    // Never narrower than one whole line of the hex area, nor than the screen.
    const int minClientHeight = 8 * ux->GetCommandButtonHeight() + 7 * ux->GetSpacingBetweenButtonsVert() + 2 * mv;
    int minWidth = minimumWidth();
    if (FHexEditor->width() > 0) {
        const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
        // The width outside the hex area plus one full line. A hidden bar is counted too, so that
        // its later appearance cuts no column: width 900, hex area 700, bar 16 and content 640
        // give 200 + 16 + 640 = 856.
        minWidth = std::min(width() - FHexEditor->width() + (FScrollBar->isVisible() ? 0 : barWidth)
                                + FHexEditor->ContentWidth(),
                            screenWidth);
    }
    setMinimumSize(minWidth, minClientHeight + StatusBarHeight());
}
