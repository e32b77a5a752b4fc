/*
 * Shows one record of a dataset as a scrolling column of labelled, data-aware editors, with a
 * navigator, OK and Cancel below. Execute builds the editors from the dataset's fields and then
 * runs the window modally, so the dataset and the read-only flag must be set before it. Navigator,
 * editors and change link share one data source; its events lead to DataChanged, which renews the
 * group box title and asks for full values. The vertical position of the group box is the real
 * scroll state: ScrollTo derives it from the scroll bar, SyncPosition does the reverse, and both
 * rely on the range FitGroupBox computes.
 */
#include "Korvane.RecordEditor.h"

#include "Korvane.BlobView.h"
#include "Korvane.CellEditors.h"
#include "Korvane.ImageView.h"
#include "Korvane.MemoView.h"
#include "Korvane.OpenExportedFile.h"
#include "Zel.Button.h"
#include "Zel.DBCheckBox.h"
#include "Zel.DBCurrencyEdit.h"
#include "Zel.DBDateEdit.h"
#include "Zel.DBNavigator.h"
#include "Zel.DBRichEdit.h"
#include "Zel.DBTextEdit.h"
#include "Zel.DataSet.h"
#include "Zel.GroupBox.h"
#include "Zel.Labels.h"
#include "Zel.ScrollBar.h"
#include "Zel.System.Exceptions.h"
#include "Zel.UI.ImageTools.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QTextBlock>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStyle>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kOneLineSize = 128;
// Dynamic property that carries the field name on an editor widget; the BLOB buttons read it back
// when clicked to find their field.
const char* const kFieldProperty = "RecordEditorField";

// The four buttons a BLOB field gets in place of an edit box.
class TBlobButtons : public QWidget
{
public:
    TBlobButtons(const QString& fieldName, QWidget* parent) : QWidget(parent)
    {
        setProperty(kFieldProperty, fieldName);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(UxGuide()->GetSpacingBetweenButtonsHorz());
        // The order matters: CreateEditor pairs these buttons by index with its own array of
        // editor kinds.
        for (const QString& caption : {u"Auto"_s, u"Hex Editor"_s, u"Image Editor"_s, u"Text Editor"_s}) {
            auto* b = new TZelButton(caption, this);
            b->setObjectName(caption);
            b->SetAutoWidth(true);
            row->addWidget(b);
            Buttons.append(b);
        }
        row->addStretch(1);
        // Focus given to the container lands on the first button, so the row can take part in the
        // tab order like a single editor.
        setFocusProxy(Buttons.first());
    }
    QList<TZelButton*> Buttons;
};

// Underlines the links of a text editor and opens one on a left click
// (http, https and mailto only; "www." as http).
class TLinkMarker : public QObject
{
public:
    // The marker is a child of the editor and dies with it. The filter sits on the viewport
    // because that is where a scroll area receives its mouse events, and the first Mark covers
    // text shown before the callback was set.
    explicit TLinkMarker(TZelDBRichEdit* edit) : QObject(edit), FEdit(edit)
    {
        edit->OnTextShown = [this] { Mark(); };
        edit->viewport()->installEventFilter(this);
        Mark();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QTextCursor at = FEdit->cursorForPosition(mouse->position().toPoint());
        const QTextBlock block = at.block();
        const int column = at.positionInBlock();
        // Link offsets count from the start of the block, as the column does. The range is half
        // open: a link at 4 with length 10 answers columns 4 to 13, but not 14, the position just
        // behind it.
        for (const TTextLink& link : FindTextLinks(block.text()))
            if (column >= link.Start && column < link.Start + link.Length) {
                if (const auto url = OpenableLinkUrl(block.text().mid(link.Start, link.Length)))
                    OpenDesktopUrl(*url);
                // The release is consumed for every link hit, even when the text yields no URL to
                // open.
                return true;
            }
        return false;
    }

private:
    // Extra selections are painted over the text without changing the document, so marking links
    // adds nothing to the undo history. Each call replaces the whole list, which also removes
    // marks of links that are gone.
    void Mark()
    {
        QList<QTextEdit::ExtraSelection> marks;
        QTextCharFormat format;
        format.setFontUnderline(true);
        format.setForeground(FEdit->palette().color(QPalette::Link));
        for (QTextBlock b = FEdit->document()->begin(); b.isValid(); b = b.next())
            for (const TTextLink& link : FindTextLinks(b.text())) {
                QTextCursor c(b);
                // Block offsets become document positions here: in a block starting at 20, a link
                // at 4 with length 10 selects 24 to 34.
                c.setPosition(b.position() + int(link.Start));
                c.setPosition(b.position() + int(link.Start + link.Length), QTextCursor::KeepAnchor);
                marks.append({c, format});
            }
        FEdit->setExtraSelections(marks);
    }

    TZelDBRichEdit* FEdit;
};

// Accepts tab, line feed, carriage return and codes 32 to 127. Empty text is refused, so
// AutoBlobEditor does not pick the text editor for an empty value.
bool IsPlainAscii(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (!(u == 9 || u == 10 || u == 13 || (u >= 32 && u <= 127)))
            return false;
    }
    return true;
}

} // namespace

// The data source's data-change event: the caption and the full values.
class TfrmRecordEditor::TChangeLink : public TDataLink
{
public:
    explicit TChangeLink(TfrmRecordEditor* owner) : FOwner(owner) {}

protected:
    void DataEvent(TDataEvent event, const TDataEventInfo& info) override
    {
        TDataLink::DataEvent(event, info);
        // State changes count too, because the title differs between inserting and the other
        // states.
        if (event == deDataSetChange || event == deDataSetScroll || event == deRecordChange || event == deUpdateState)
            FOwner->DataChanged();
    }
    void ActiveChanged() override { FOwner->DataChanged(); }

private:
    TfrmRecordEditor* FOwner;
};

TfrmRecordEditor::TfrmRecordEditor(QWidget* parent) : TViewForm(parent)
{
    setObjectName(u"RecordEditor"_s);
    setWindowTitle(u"Record Editor"_s);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    SetPlacementKey(u"RecordEditor"_s);
    SetPersistPlacement(true);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // At most nine tenths of the available screen: with 800 pixels of width and no scaling, 720 is
    // taken instead of 820.
    resize(std::min(ScaleByDpi(820), screen.width() * 9 / 10), std::min(ScaleByDpi(620), screen.height() * 9 / 10));

    FDataSource = new TDataSource(this);
    FChangeLink = new TChangeLink(this);
    FChangeLink->SetDataSource(FDataSource);

    FBottomPanel = new QWidget(this);
    FNavigator = new TZelDBNavigator(FBottomPanel);
    FNavigator->setObjectName(u"Navigator"_s);
    FNavigator->SetDataSource(FDataSource);
    FNavigator->SetButtonVisible(nbFilter, false);
    FOKButton = new TZelButton(u"OK"_s, FBottomPanel);
    FOKButton->setObjectName(u"OKButton"_s);
    FOKButton->SetAutoWidth(true);
    FOKButton->setDefault(true);
    FCancelButton = new TZelButton(u"Cancel"_s, FBottomPanel);
    FCancelButton->setObjectName(u"CancelButton"_s);
    FCancelButton->SetAutoWidth(true);
    FCancelButton->SetCancel(true);
    auto* bottom = new QHBoxLayout(FBottomPanel);
    bottom->addWidget(FNavigator);
    bottom->addStretch(1);
    bottom->addWidget(FOKButton);
    bottom->addWidget(FCancelButton);

    FMainPanel = new QWidget(this);
    FTopPanel = new QWidget(FMainPanel);
    FTopPanel->setObjectName(u"TopPanel"_s);
    FRecordGroupBox = new TZelGroupBox(FTopPanel);
    FRecordGroupBox->setObjectName(u"RecordGroupBox"_s);
    FRecordGroupBox->setTitle(u"Record Editor"_s);
    FScrollBar = new TZelScrollBar(Qt::Vertical, FTopPanel);
    FScrollBar->setObjectName(u"ScrollBar"_s);
    auto* mainLayout = new QVBoxLayout(FMainPanel);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addWidget(FTopPanel);
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(FMainPanel, 1);
    form->addWidget(FBottomPanel);
    setTabOrder(FOKButton, FCancelButton);
    setTabOrder(FCancelButton, FNavigator);

    connect(FOKButton, &QPushButton::clicked, this, [this] {
        if (FDataSet && (FDataSet->State() == dsEdit || FDataSet->State() == dsInsert))
            FDataSet->Post();   // a failing post keeps the window open
        SetModalResult(mrOk);
    });
    // Only the edit in progress is dropped; records already posted through the navigator are not
    // touched.
    connect(FCancelButton, &QPushButton::clicked, this, [this] {
        if (FDataSet && (FDataSet->State() == dsEdit || FDataSet->State() == dsInsert))
            FDataSet->Cancel();
        SetModalResult(mrCancel);
    });
    connect(FScrollBar, &QScrollBar::valueChanged, this, &TfrmRecordEditor::ScrollTo);
    // Focus often lands on a child, such as a button in a BLOB row, while FEditors holds the outer
    // widget. Hence the climb through the parents until an editor or this form is reached.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        for (QWidget* w = now; w && w != this; w = w->parentWidget())
            if (FEditors.contains(w)) {
                ScrollIntoView(w);
                return;
            }
    });
    FTopPanel->installEventFilter(this);
}

TfrmRecordEditor::~TfrmRecordEditor()
{
    // the editors and the navigator let go of the dataset before the source goes
    qDeleteAll(FEditors);
    // The pointers are dangling after the deletion, and the focus handler and LayoutWidths read
    // this list.
    FEditors.clear();
    FNavigator->SetDataSource(nullptr);
    // The link has no parent to free it and holds a bare pointer to this form, so it must go
    // before the source can send events to a form that is being destroyed.
    delete FChangeLink;
}

// ------------------------------------------------------------------ editors

QWidget* TfrmRecordEditor::CreateEditor(TField* Field)
{
    const auto ux = UxGuide();
    // A data-aware editor of the field, in the group box, at a fixed height.
    auto bound = [&](auto* e, int height) {
        e->SetLinkReadOnly(FReadOnly);
        e->SetDataSource(FDataSource);
        e->SetDataField(Field->FieldName());
        e->setFixedHeight(height);
        return e;
    };
    QWidget* editor = nullptr;
    // Every branch that returns an editor gives it a fixed height: BuildEditors stacks the rows by
    // that height, and LayoutWidths later changes only the width.
    switch (Field->DataType()) {
    case ftString: case ftWideString: case ftMemo: case ftWideMemo: {
        auto* e = new TZelDBRichEdit(FRecordGroupBox);
        // Sizes 1 to 128 get a single-line box; size 0 or 129 gets the five-line one.
        const bool oneLine = Field->Size() >= 1 && Field->Size() <= kOneLineSize;
        if (oneLine) {
            e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            e->setLineWrapMode(QTextEdit::NoWrap);
            e->document()->setDocumentMargin(1);
        } else {
            e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        }
        // With a line spacing of 16 and a frame of 1, the tall box is 5 * 16 + 2 * 1 + 8 = 90
        // pixels high.
        bound(e, oneLine ? ux->GetTextBoxHeight() : 5 * e->fontMetrics().lineSpacing() + 2 * e->frameWidth() + 8);
        new TLinkMarker(e);
        editor = e;
        break;
    }
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftLargeint: case ftGuid:
        editor = bound(new TZelDBTextEdit(FRecordGroupBox), ux->GetTextBoxHeight());
        static_cast<TZelDBTextEdit*>(editor)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case ftCurrency:
        editor = bound(new TZelDBCurrencyEdit(FRecordGroupBox), ux->GetTextBoxHeight());
        static_cast<TZelDBCurrencyEdit*>(editor)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case ftBoolean:
        editor = bound(new TZelDBCheckBox(FRecordGroupBox), ux->GetCheckBoxHeight());
        break;
    case ftDate: case ftDateTime:
        editor = bound(new TZelDBDateEdit(FRecordGroupBox), ux->GetTextBoxHeight());
        break;
    case ftTime:
        editor = bound(new TZelDBTimeEdit(FRecordGroupBox), ux->GetTextBoxHeight());
        break;
    case ftBlob: case ftGraphic: {
        auto* e = new TBlobButtons(Field->FieldName(), FRecordGroupBox);
        e->setFixedHeight(ux->GetCommandButtonHeight());
        // The first entry is only a placeholder, since the Auto button decides by content at the
        // moment of the click.
        const TBlobEditor kinds[] = {beHex, beHex, beImage, beText};
        for (int i = 0; i < 4; ++i) {
            const bool automatic = i == 0;
            const TBlobEditor kind = kinds[i];
            connect(e->Buttons[i], &QPushButton::clicked, this, [this, e, automatic, kind] {
                // The field is looked up by name on each click, so no TField pointer is kept from
                // the time the editor was built. If the name is no longer found, the click does
                // nothing.
                TField* field = FDataSet ? FDataSet->FindField(e->property(kFieldProperty).toString()) : nullptr;
                if (field)
                    EditBlob(field, automatic ? AutoBlobEditor(field) : kind);
            });
        }
        editor = e;
        break;
    }
    default:
        // The exception passes through BuildEditors and Execute, so a single visible data field of
        // an unlisted type keeps the window from being shown.
        throw Exception(u"Unsupported field type"_s);
    }
    editor->setProperty(kFieldProperty, Field->FieldName());
    return editor;
}

// Meant to run once per form, as it appends to FEditors and FLabels without clearing them. The
// window title is set before DataChanged, which copies it to the group box when there is no
// dataset.
void TfrmRecordEditor::BuildEditors()
{
    const auto ux = UxGuide();
    setFont(ux->GetMainFont());
    FDataSource->SetDataSet(FDataSet);
    const bool viewer = FReadOnly || !FDataSet || !FDataSet->CanModify();
    setWindowTitle(viewer ? u"Record Viewer"_s : u"Record Editor"_s);
    for (TNavigatorButton b : {nbInsert, nbAppend, nbDelete, nbEdit, nbPost, nbCancel})
        FNavigator->SetButtonVisible(b, !FReadOnly);
    FBottomPanel->layout()->setContentsMargins(ux->GetSpacingDialogBoxMarginHorz(), ux->GetSpacingUnrelatedControlsVert(),
                                               ux->GetSpacingDialogBoxMarginHorz(), ux->GetSpacingDialogBoxMarginVert());
    const int buttons = FReadOnly ? FNavigator->VisibleButtonCount() : TZelDBNavigator::ButtonCount();
    FNavigator->setFixedSize(buttons * ux->GetCommandButtonHeight(), ux->GetCommandButtonHeight());
    FOKButton->setFixedHeight(ux->GetCommandButtonHeight());
    FCancelButton->setFixedHeight(ux->GetCommandButtonHeight());
    const int titleHeight = FRecordGroupBox->fontMetrics().height();
    // Running top of the next row inside the group box. With a title of 16, a first gap of 8,
    // labels of 20, editors of 23 and a row gap of 11, the first label is at 24, its editor at 44
    // and the second label at 78.
    int y = titleHeight + ux->GetSpacingFirstControlInGroupBoxVert();
    const int labelHeight = fontMetrics().height() + 4;
    QWidget* previous = nullptr;
    bool any = false;
    if (FDataSet)
        for (int i = 0; i < FDataSet->Fields().Count(); ++i) {
            TField* field = FDataSet->Fields()[i];
            if (!field->Visible() || field->FieldKind() != fkData)
                continue;
            QWidget* editor = CreateEditor(field);
            auto* label = new TZelLabel(FRecordGroupBox);
            label->setText(field->DisplayName());
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            // The width of 10 is provisional; LayoutWidths sets the real one for labels and
            // editors.
            label->setGeometry(0, y, 10, labelHeight);
            y += labelHeight;
            editor->move(0, y);
            y += editor->height() + ux->GetSpacingUnrelatedControlsVert();
            if (previous)
                setTabOrder(previous, editor);
            previous = editor;
            FEditors.append(editor);
            FLabels.append(label);
            any = true;
        }
    // Takes back the gap added after the last editor; without any editor none was added.
    if (any)
        y -= ux->GetSpacingUnrelatedControlsVert();
    FGroupHeight = y + ux->GetSpacingLastControlInGroupBoxVert();
    FRecordGroupBox->setGeometry(0, 0, FTopPanel->width(), FGroupHeight);
    DataChanged();
    // Widths come first and FitGroupBox second, and both need FGroupHeight from above.
    LayoutWidths();
    FitGroupBox();
}

void TfrmRecordEditor::Execute()
{
    BuildEditors();
    ShowModal();
}

void TfrmRecordEditor::DataChanged()
{
    // The constructor attaches the change link before it creates the group box, so an event may
    // arrive when there is no title to set.
    if (!FRecordGroupBox)
        return;
    auto* dl = qobject_cast<TDLDataSet*>(FDataSet);
    // Full values are requested only while browsing, not during an edit or insert. For a dataset
    // of another class, or none, the cast gives null and this step is skipped.
    if (dl && dl->Active() && dl->State() == dsBrowse)
        for (int i = 0; i < dl->Fields().Count(); ++i)
            dl->RequestFullData(dl->Fields()[i]);
    if (!FDataSet)
        FRecordGroupBox->setTitle(windowTitle());
    else if (FDataSet->State() == dsInsert)
        FRecordGroupBox->setTitle(u"New record"_s);
    else
        FRecordGroupBox->setTitle(u"Record %1"_s.arg(FDataSet->RecNo()));
}

// ------------------------------------------------------------------- BLOBs

TfrmRecordEditor::TBlobEditor TfrmRecordEditor::AutoBlobEditor(TField* Field)
{
    // The image test comes first, so an image format that consists of plain text still opens as an
    // image. NULL, empty and binary values that are no supported image end in the hex editor.
    if (ImageTools()->IsSupportedImage(Field))
        return beImage;
    if (!Field->IsNull() && IsPlainAscii(Field->AsString()))
        return beText;
    return beHex;
}

void TfrmRecordEditor::EditBlob(TField* Field, TBlobEditor Editor)
{
    switch (Editor) {
    case beImage: TfrmImageView::EditImage(Field, FReadOnly); break;
    case beText: TfrmMemoView::EditText(Field, FReadOnly); break;
    case beHex: TfrmBlobView::EditBlob(Field, FReadOnly); break;
    }
}

// --------------------------------------------------------------- scrolling

void TfrmRecordEditor::LayoutWidths()
{
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int visible = FTopPanel->height();
    FScrollBar->setGeometry(FTopPanel->width() - barWidth, 0, barWidth, visible);
    // Keeps the current top, so a change of width does not lose the scroll position. The bar's
    // width is reserved even while the bar is hidden: a panel of 600 with a bar of 16 leaves 582
    // for the box.
    FRecordGroupBox->setGeometry(0, FRecordGroupBox->y(), std::max(0, FTopPanel->width() - barWidth - 2), FGroupHeight);
    const int left = UxGuide()->GetSpacingFromLeftEdgeOfGroupBoxHorz();
    const int width = std::max(0, FRecordGroupBox->width() - 2 * left);
    // FLabels and FEditors run in parallel; the same index is the same field.
    for (int i = 0; i < FEditors.size(); ++i) {
        FLabels[i]->setGeometry(left, FLabels[i]->y(), width, FLabels[i]->height());
        FEditors[i]->setGeometry(left, FEditors[i]->y(), width, FEditors[i]->height());
    }
}

// Moves the bar to match the group box. Signals are blocked because valueChanged would call
// ScrollTo, which would move the box again by a rounded amount.
void TfrmRecordEditor::SyncPosition()
{
    // Qt's range leaves the page out: positions run 0 .. Maximum - PageSize + 1.
    const QSignalBlocker block(FScrollBar);
    FScrollBar->setRange(0, std::max(0, FMax - FPage + 1));
    FScrollBar->setPageStep(std::max(1, FPage));
    FScrollBar->setSingleStep(FSmallChange);
    const int visible = FTopPanel->height();
    const int hidden = FGroupHeight - visible;
    // The inverse of ScrollTo. With FMax 5000, FPage 2500 and 500 hidden pixels, a box at -100
    // gives 2501 * 100 / 500, rounded to 500.
    if (hidden > 0)
        FScrollBar->setValue(int(std::lround(double(FMax - FPage + 1) * -FRecordGroupBox->y() / hidden)));
    else
        FScrollBar->setValue(0);
}

void TfrmRecordEditor::FitGroupBox()
{
    const int visible = FTopPanel->height();
    FPage = 0;
    // Ten bar units per visible pixel row, so the range grows with the panel: 500 visible pixels
    // give 5000.
    FMax = 10 * visible;
    const int client = height();
    FSmallChange = std::max(1, client / 10);
    FLargeChange = std::max(1, client);
    int top = FRecordGroupBox->y();
    // Leaves no empty space below the box when the panel grows: a box 1000 high at -700 in a panel
    // of 500 moves to -500. A box of 300 would get 200, which the next step limits to 0.
    if (top + FGroupHeight < visible)
        top = visible - FGroupHeight;
    top = std::min(0, top);
    FRecordGroupBox->move(0, top);
    const bool show = FGroupHeight > visible;
    FScrollBar->setVisible(show);
    // The page is to the range as the visible part is to the whole: 500 * 5001 / 1000 gives 2500.
    // The cap keeps FMax - FPage + 1 at 3 or more, so the divisor in ScrollTo cannot be zero.
    if (show)
        FPage = std::min(int(double(visible) * (FMax + 1) / FGroupHeight), FMax - 2);
    SyncPosition();
}

void TfrmRecordEditor::ScrollTo(int Position)
{
    const int visible = FTopPanel->height();
    const int hidden = FGroupHeight - visible;
    if (hidden > 0) {
        const int last = FMax - FPage + 1;
        // With 500 hidden pixels and a last position of 2501, position 500 puts the box at -100.
        // Positions beyond the last one are cut, so the box never moves past its bottom edge.
        FRecordGroupBox->move(0, -int(std::lround(double(hidden) * std::min(Position, last) / (FMax + 1 - FPage))));
    } else {
        FRecordGroupBox->move(0, 0);
    }
}

void TfrmRecordEditor::Wheel(bool Down)
{
    const int position = Down ? std::min(FScrollBar->value() + FLargeChange / 2, FMax - FPage + 1)
                              : std::max(FScrollBar->value() - FLargeChange, 0);
    {
        // With signals blocked, the explicit ScrollTo below is the only move, and it also runs
        // when the bar's value has not changed.
        const QSignalBlocker block(FScrollBar);
        FScrollBar->setValue(position);
    }
    ScrollTo(position);
}

void TfrmRecordEditor::ScrollIntoView(QWidget* Editor)
{
    const int index = FEditors.indexOf(Editor);
    if (index < 0)
        return;
    const int visible = FTopPanel->height();
    int top = FRecordGroupBox->y();
    // Estimates a point a little above the editor's label, so that scrolling up reveals the label
    // as well.
    const int labelTop = Editor->y() - (QFontMetrics(Editor->font()).height() + UxGuide()->GetSpacingUnrelatedControlsVert() + 2);
    // The first editor scrolls right to the top, which also brings the group box title into view.
    if (labelTop + top < 0)
        top = index == 0 ? 0 : -labelTop;
    // QRect's bottom is the last row inside, hence the 1: an editor at 700 with height 23 ends at
    // 723 and needs a top of -223 in a panel of 500. This test runs second, so for an editor
    // taller than the panel the lower edge wins.
    if (Editor->geometry().bottom() + 1 + top > visible)
        top = visible - Editor->geometry().bottom() - 1;
    top = std::min(0, top);
    FRecordGroupBox->move(0, top);
    SyncPosition();
}

void TfrmRecordEditor::resizeEvent(QResizeEvent* event)
{
    TViewForm::resizeEvent(event);
    // The layout must run now, since the next two calls read the size of the top panel.
    if (layout())
        layout()->activate();
    LayoutWidths();
    FitGroupBox();
}

void TfrmRecordEditor::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    const auto ux = UxGuide();
    // Set on showing, when BuildEditors has sized the navigator and buttons, so that the bottom
    // row cannot be squeezed.
    setMinimumWidth(FNavigator->width() + FOKButton->width() + FCancelButton->width()
                    + 2 * ux->GetSpacingDialogBoxMarginHorz() + ux->GetSpacingBetweenButtonsHorz()
                    + ux->GetSpacingUnrelatedControlsHorz());
    if (layout())
        layout()->activate();
    LayoutWidths();
    FitGroupBox();
}

void TfrmRecordEditor::wheelEvent(QWheelEvent* event)
{
    // A negative vertical delta means scrolling down. Purely horizontal movement scrolls nothing,
    // but the event is accepted all the same and goes no further up.
    if (event->angleDelta().y() != 0)
        Wheel(event->angleDelta().y() < 0);
    event->accept();
}

bool TfrmRecordEditor::eventFilter(QObject* watched, QEvent* event)
{
    // The layout can resize the panel without a resize of the form, so the panel is watched
    // itself. The event is still passed on.
    if (watched == FTopPanel && event->type() == QEvent::Resize) {
        LayoutWidths();
        FitGroupBox();
    }
    return TViewForm::eventFilter(watched, event);
}
