/*
 * Shows an editor print job page by page, with a command bar above and a status bar below. The
 * constructor builds the commands and both bars but no preview control; SetSynEditPrint creates
 * that control and must come first, because the page and zoom commands use it without a check.
 * Each time the control needs its pages it emits paintRequested, and the engine renders the whole
 * job into it. Its previewChanged signal then leads to PreviewChanged, which writes the page
 * number at once and the zoom text a little later. Commands that change the engine end in
 * RefreshPreview, which starts that round again.
 */
#include "Zel.Printing.SynEdit.Preview.Vcl.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Printing.DialogControls.Vcl.h"
#include "Zel.Printing.FastReports.Vcl.h"
#include "Zel.Printing.PageSetup.Vcl.h"
#include "Zel.Printing.SynEdit.Vcl.h"
#include "Zel.StatusBar.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.ImageTools.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QStatusTipEvent>
#include <QtPrintSupport/QPrintPreviewWidget>
#include <QtPrintSupport/QPrinterInfo>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The order matches the first seven entries of the zoom box, because SelectZoom uses the box index
// directly: index 4 gives 150, so a factor of 1.5. A new step also needs its list entry and a
// shift of the literals 7 and 8 in SelectZoom.
const int kZoomSteps[] = {25, 50, 75, 100, 150, 200, 400};

} // namespace

TPrintPreviewDlg::TPrintPreviewDlg(QWidget* parent) : TViewForm(parent)
{
    auto guide = UxGuide();
    setFont(guide->GetMainFont());
    setWindowTitle(LoadResString(u"Print Preview"_s));
    SetPosition(poOwnerFormCenter);
    setWindowState(windowState() | Qt::WindowMaximized);
    FRows = new QVBoxLayout(this);
    FRows->setContentsMargins(0, 0, 0, 0);
    FRows->setSpacing(0);

    FImageList = std::make_unique<TImageList>(SmallIconSize(), SmallIconSize());
    auto command = [this](const QString& caption, const QString& hint, const QString& image, const QKeySequence& key,
                          std::function<void()> effect) {
        return MakeWindowCommand(this, *FImageList, caption, hint, image, key, std::move(effect));
    };
    FFirstCmd = command({}, LoadResString(u"First|Go to first page"_s), u"pngFirst"_s, QKeySequence(u"Alt+F"_s),
                        [this] { GoToPage(1); });
    // On page 1 this asks for page 0. QPrintPreviewWidget ignores numbers outside its pages, so
    // neither this command nor the next-page one needs a bound of its own.
    FPrevCmd = command({}, LoadResString(u"Previous|Go to previous page"_s), u"pngPrev"_s, QKeySequence(u"Alt+P"_s),
                       [this] { GoToPage(FSynEditPrintPreview->currentPage() - 1); });
    FNextCmd = command({}, LoadResString(u"Next|Go to next page"_s), u"pngNext"_s, QKeySequence(u"Alt+N"_s),
                       [this] { GoToPage(FSynEditPrintPreview->currentPage() + 1); });
    FLastCmd = command({}, LoadResString(u"Last|Go to last page"_s), u"pngLast"_s, QKeySequence(u"Alt+L"_s),
                       [this] { GoToPage(FSynEditPrintPreview->pageCount()); });
    // The preview is laid out again even after a cancelled dialog, since PrintWithDialog works on
    // the same engine that the preview shows.
    FPrintCmd = command({}, LoadResString(u"Print|Print the document"_s), u"pngPrint"_s, QKeySequence(u"Ctrl+P"_s),
                        [this] {
                            FSynEditPrint->PrintWithDialog(this);
                            RefreshPreview();
                        });
    FCloseCmd = command(LoadResString(u"Close"_s), LoadResString(u"Close|Close Print Preview"_s), {},
                        QKeySequence(Qt::Key_Escape), [this] { close(); });
    // The shortcut carries the keypad modifier, so it is Ctrl with the plus of the numeric keypad,
    // not the one of the main keys.
    FZoomInCmd = command({}, LoadResString(u"Zoom In"_s), u"pngZoom_in"_s,
                         QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)),
                         [this] { ZoomIn(); });
    FZoomOutCmd = command({}, LoadResString(u"Zoom Out"_s), u"pngZoom_out"_s,
                          QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus)),
                          [this] { ZoomOut(); });
    FPageSetupCmd = command({}, LoadResString(u"Page Setup"_s), u"pngPageSetup"_s, {}, [this] {
        if (ShowPageSetupDialog(*FSynEditPrint))
            RefreshPreview();
    });
    // The printer set-up changes the application's printer, not this engine, so
    // ApplyCurrentPrinter has to carry the choice over before the pages are laid out again.
    FPrintSetupCmd = command({}, LoadResString(u"Print Setup"_s), u"pngPrintSetup"_s, {}, [this] {
        if (ExecutePrinterSetup())
            FSynEditPrint->ApplyCurrentPrinter();
        RefreshPreview();
    });

    FTopPanel = new QWidget(this);
    FTopPanel->setObjectName(u"TopPanel"_s);
    const int height = guide->GetCommandButtonHeight();
    FTopPanel->setFixedHeight(height);
    auto* bar = new QHBoxLayout(FTopPanel);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    const int gap = guide->GetSpacingSmallestSpaceBetweenControlsHorz();
    auto add = [&](QAction* cmd, bool gapAfter) {
        TZelButton* button = MakeCommandBarButton(FTopPanel, cmd);
        bar->addWidget(button);
        if (gapAfter)
            bar->addSpacing(gap);
        return button;
    };
    bar->addSpacing(gap);
    FPrintButton = add(FPrintCmd, false);
    FPrintSetupButton = add(FPrintSetupCmd, false);
    FPageSetupButton = add(FPageSetupCmd, true);
    FFirstButton = add(FFirstCmd, false);
    FPrevButton = add(FPrevCmd, false);
    FNextButton = add(FNextCmd, false);
    FLastButton = add(FLastCmd, true);
    FZoomInButton = add(FZoomInCmd, false);
    FZoomComboBox = new TZelComboBox(FTopPanel);
    FZoomComboBox->setObjectName(u"ZoomComboBox"_s);
    // a list whose box also takes a typed scale (read on Enter)
    FZoomComboBox->SetStyle(csDropDown);
    // Keeps a typed scale out of the list, whose fixed positions SelectZoom depends on.
    FZoomComboBox->setInsertPolicy(QComboBox::NoInsert);
    FZoomComboBox->setToolTip(LoadResString(u"Zoom Scale"_s));
    FZoomComboBox->setMaxVisibleItems(9);
    FZoomComboBox->SetItems({u"25%"_s, u"50%"_s, u"75%"_s, u"100%"_s, u"150%"_s, u"200%"_s, u"400%"_s,
                             LoadResString(u"Page Width"_s), LoadResString(u"Whole Page"_s)});
    // Wide enough for the "Whole Page" entry in the current language, plus two button heights for
    // the frame and the arrow.
    FZoomComboBox->setFixedSize(QFontMetrics(font()).horizontalAdvance(LoadResString(u"Whole Page"_s)) + 2 * height,
                                height);
    // The activated signal comes from the user's choice only, so the text set by UpdateZoomText
    // does not start another zoom.
    connect(FZoomComboBox, &QComboBox::activated, this, [this](int index) { SelectZoom(index); });
    connect(FZoomComboBox->lineEdit(), &QLineEdit::returnPressed, this, [this] { ApplyZoomText(); });
    bar->addWidget(FZoomComboBox);
    FZoomOutButton = add(FZoomOutCmd, true);
    FCloseButton = add(FCloseCmd, false);
    FCloseButton->setObjectName(u"CloseButton"_s);
    FCloseButton->setFixedWidth(FCloseButton->GetOptimalWidth());
    bar->addStretch(1);
    FRows->addWidget(FTopPanel);

    FStatusBar = new TZelStatusBar(this);
    FStatusBar->setObjectName(u"StatusBar"_s);
    FStatusBar->setSizeGripEnabled(false);
    FStatusBar->setFixedHeight(guide->GetTextLabelHeight() + 2 * guide->GetSpacingSmallestSpaceBetweenControlsVert());
    FStatusBar->AddPanel(0);
    FStatusBar->AddPanel(0);
    FRows->addWidget(FStatusBar);
}

TPrintPreviewDlg::~TPrintPreviewDlg() = default;

// May be called again: the old preview control is deleted, which also ends its connections, and a
// new one is built on the new engine. The engine is only pointed at, so it must outlive the
// window's use of it.
void TPrintPreviewDlg::SetSynEditPrint(TZelEditorPrinter* Value)
{
    FSynEditPrint = Value;
    delete FSynEditPrintPreview;
    FSynEditPrintPreview = new QPrintPreviewWidget(Value, this);
    FSynEditPrintPreview->setObjectName(u"Preview"_s);
    // Position 1 lies between the top panel and the status bar, and the stretch of 1 gives the
    // preview all the height they leave.
    FRows->insertWidget(1, FSynEditPrintPreview, 1);
    // The printer passed in is the one the control was built with, so the slot uses the member,
    // whose type has Render. The painter has to be open on that engine before Render is called.
    connect(FSynEditPrintPreview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter*) {
        QPainter painter(FSynEditPrint);
        FSynEditPrint->Render(painter);
    });
    connect(FSynEditPrintPreview, &QPrintPreviewWidget::previewChanged, this, &TPrintPreviewDlg::PreviewChanged);
}

QList<QAction*> TPrintPreviewDlg::Commands() const
{
    return {FPrintCmd, FPageSetupCmd, FPrintSetupCmd, FFirstCmd, FPrevCmd,
            FNextCmd, FLastCmd, FZoomInCmd, FZoomOutCmd, FCloseCmd};
}

// Rounds to whole percent, so a factor of 0.333 reads as 33. Before an engine is set the answer is
// 100.
int TPrintPreviewDlg::ScalePercent() const
{
    return FSynEditPrintPreview ? int(std::lround(FSynEditPrintPreview->zoomFactor() * 100)) : 100;
}

// From the whole-page view this goes to 100%; otherwise it doubles the current scale up to 400, so
// 75 becomes 150 and 300 becomes 400.
void TPrintPreviewDlg::ZoomIn()
{
    if (FSynEditPrintPreview->zoomMode() == QPrintPreviewWidget::FitInView)
        FSynEditPrintPreview->setZoomFactor(1);
    else
        FSynEditPrintPreview->setZoomFactor(std::min(400, 2 * ScalePercent()) / 100.0);
}

// Halves in whole numbers with a floor of 25: 75 becomes 37, and 30 becomes 25. A typed scale
// below the floor, such as 10, therefore goes up to 25.
void TPrintPreviewDlg::ZoomOut()
{
    FSynEditPrintPreview->setZoomFactor(std::max(25, ScalePercent() / 2) / 100.0);
}

// An index outside 0 to 8 leaves the scale alone, but the box text is still restored.
void TPrintPreviewDlg::SelectZoom(int Index)
{
    if (Index >= 0 && Index < int(std::size(kZoomSteps)))
        FSynEditPrintPreview->setZoomFactor(kZoomSteps[Index] / 100.0);
    else if (Index == 7)
        FSynEditPrintPreview->fitToWidth();
    else if (Index == 8)
        FSynEditPrintPreview->fitInView();
    // the box shows the scale once the list has closed
    QTimer::singleShot(0, this, [this] { UpdateZoomText(); });
}

// Rounds to whole percent: "62.5%" in an English locale gives 63. Zero and negative numbers become
// 1, which keeps the zoom factor above zero.
void TPrintPreviewDlg::ApplyZoomText()
{
    QString text = FZoomComboBox->currentText();
    text.remove(u'%');
    bool ok = false;
    double value = QLocale().toDouble(text.trimmed(), &ok);
    // The finite test is needed as well as ok, because a text such as "inf" or "nan" can be read
    // as a number.
    if (!ok || !std::isfinite(value))
        value = 100;
    FSynEditPrintPreview->setZoomFactor(std::max(1L, std::lround(value)) / 100.0);
    UpdateZoomText();
}

// updatePreview emits paintRequested, so the engine goes through Render again and picks up its
// current options. Does nothing before SetSynEditPrint.
void TPrintPreviewDlg::RefreshPreview()
{
    if (FSynEditPrintPreview)
        FSynEditPrintPreview->updatePreview();
}

// The flag is cleared first, so that the next previewChanged can post an update again.
void TPrintPreviewDlg::UpdateZoomText()
{
    FZoomTextPosted = false;
    if (FSynEditPrintPreview)
        FZoomComboBox->setEditText(QString::number(ScalePercent()) + u'%');
}

void TPrintPreviewDlg::PreviewChanged()
{
    FStatusBar->Panel(1)->setText(u" Page: "_s + QString::number(FSynEditPrintPreview->currentPage()));
    // the scale settles after the preview has laid itself out
    if (!FZoomTextPosted) {
        // Several previewChanged signals may arrive before the event loop runs again; the flag
        // lets them share one queued update.
        FZoomTextPosted = true;
        QMetaObject::invokeMethod(this, [this] { UpdateZoomText(); }, Qt::QueuedConnection);
    }
}

void TPrintPreviewDlg::GoToPage(int Page)
{
    // the control tells of pages the user scrolls to, not of those it is sent to
    FSynEditPrintPreview->setCurrentPage(Page);
    // Called by hand so that the page number also follows the first, previous, next and last
    // commands.
    PreviewChanged();
}

// Each new hint is also the moment to bring the print command's hint up to date, as the printer
// may have changed since the last one.
void TPrintPreviewDlg::ShowHint(const QString& Hint)
{
    FStatusBar->Panel(0)->setText(u"  "_s + Hint);
    UpdatePrintHint();
}

// Names the printer in the print command's hints. The general hint, or the last printer's, stays
// when the output is not a native printer or the printer is not among the system's.
void TPrintPreviewDlg::UpdatePrintHint()
{
    if (!FSynEditPrint || FSynEditPrint->outputFormat() != QPrinter::NativeFormat)
        return;
    const QString name = FSynEditPrint->printerName();
    if (name.isEmpty() || !QPrinterInfo::availablePrinterNames().contains(name))
        return;
    const QString hint = FormatText(LoadResString(u"Print (%s)|Print the document on %s"_s), {name, name});
    // For a printer called Office the tool tip is "Print (Office)" and the status tip is "Print
    // the document on Office". If a translation has no bar, the index is -1 and both get the whole
    // text.
    const qsizetype bar = hint.indexOf(u'|');
    FPrintCmd->setToolTip(hint.left(bar));
    FPrintCmd->setStatusTip(hint.mid(bar + 1));
}

// Takes status tips for the left panel; returning true ends their handling here, so they do not go
// on to a parent window.
bool TPrintPreviewDlg::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return TViewForm::event(event);
}

void TPrintPreviewDlg::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    UpdatePrintHint();
    if (FSynEditPrintPreview) {
        // The pages must exist before GoToPage(1), since the control cannot move to a page it has
        // not yet been given.
        RefreshPreview();
        GoToPage(1);
        FSynEditPrintPreview->setFocus();
    }
}

// Gives each panel half the width less 8 pixels, so a window 1000 wide has two panels of 492. The
// lower bound keeps the width from going negative in a very narrow window.
void TPrintPreviewDlg::resizeEvent(QResizeEvent* event)
{
    TViewForm::resizeEvent(event);
    const int half = width() / 2;
    FStatusBar->Panel(0)->setFixedWidth(std::max(0, half - 8));
    FStatusBar->Panel(1)->setFixedWidth(std::max(0, half - 8));
}
