// The preview window of Zel.Printing.Preview.Vcl: command bar, preview and status bar.
#include "Zel.Printing.Preview.Vcl.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Controls.h"
#include "Zel.Printing.DialogControls.Vcl.h"
#include "Zel.StatusBar.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.Graphics.h"
#include "Zel.UI.ImageTools.Intf.h"
#include "Zel.UI.ImageTools.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;


// The commands come first because the bar's buttons are made from them. Their effects read
// FPreview when triggered, not when created, so they can be set up before the preview exists.
// UpdateControls stands near the end because it asks FPreview about its state and pages.
TfrxPreviewForm::TfrxPreviewForm(QWidget* parent)
    : TViewForm(parent)
{
    auto guide = UxGuide();
    setFont(guide->GetMainFont());
    setWindowTitle(LoadResString(u"Preview"_s));
    SetPosition(poOwnerFormCenter);
    resize(803, 584);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    FImageList = std::make_unique<TImageList>(SmallIconSize(), SmallIconSize());
    // The window is enabled again as soon as Print returns, whatever state the printing left it
    // in.
    FPrintCmd = MakeCommand({}, LoadResString(u"Print|Print the document"_s), u"pngPrint"_s, QKeySequence(u"Ctrl+P"_s),
                            [this] {
                                FPreview->Print();
                                setEnabled(true);
                            });
    FPageSettingsCmd = MakeCommand({}, LoadResString(u"Page Settings"_s), u"pngPageSetup"_s, {},
                                   [this] { FPreview->PageSetupDlg(); });
    FFullScreenCmd = MakeCommand({}, LoadResString(u"Full Screen"_s), u"pngFullScreen"_s, {},
                                 [this] { SwitchFullScreen(); });
    FThumbnailCmd = MakeCommand({}, LoadResString(u"Thumbnails"_s), u"pngThumbnail"_s, {},
                                [this] { FPreview->SetThumbnailVisible(!FPreview->ThumbnailVisible()); });
    FFirstCmd = MakeCommand({}, LoadResString(u"First|Go to first page"_s), u"pngFirst"_s, QKeySequence(u"Alt+F"_s),
                            [this] { FPreview->First(); });
    FPrevCmd = MakeCommand({}, LoadResString(u"Previous|Go to previous page"_s), u"pngPrev"_s,
                           QKeySequence(u"Alt+P"_s), [this] { FPreview->Prior(); });
    FNextCmd = MakeCommand({}, LoadResString(u"Next|Go to next page"_s), u"pngNext"_s, QKeySequence(u"Alt+N"_s),
                           [this] { FPreview->Next(); });
    FLastCmd = MakeCommand({}, LoadResString(u"Last|Go to last page"_s), u"pngLast"_s, QKeySequence(u"Alt+L"_s),
                           [this] { FPreview->Last(); });
    // Both zoom commands move by 25 percentage points: 1.0 becomes 1.25, then 1.5. SetZoom holds
    // the result at 0.25 or more, so zooming out at 25% stays there, and it also ends the
    // page-width and whole-page modes.
    FZoomInCmd = MakeCommand({}, LoadResString(u"Zoom In"_s), u"pngZoom_in"_s,
                             QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)),
                             [this] { FPreview->SetZoom(FPreview->Zoom() + 0.25); });
    FZoomOutCmd = MakeCommand({}, LoadResString(u"Zoom Out"_s), u"pngZoom_out"_s,
                              QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus)),
                              [this] { FPreview->SetZoom(FPreview->Zoom() - 0.25); });
    // Escape shares this command, so during a run it cancels the report and leaves the window
    // open.
    FCloseCmd = MakeCommand(LoadResString(u"Close"_s), LoadResString(u"Close|Close Print Preview"_s), {},
                            QKeySequence(Qt::Key_Escape), [this] { CloseCommand(); });
    // The check mark follows the preview, which reports the strip's state through
    // SetThumbnailDown, also when showing the outline has put the thumbnails away.
    FThumbnailCmd->setCheckable(true);

    FTopPanel = new QWidget(this);
    FTopPanel->setObjectName(u"TopPanel"_s);
    const int height = guide->GetCommandButtonHeight();
    FTopPanel->setFixedHeight(height);
    auto* bar = new QHBoxLayout(FTopPanel);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    const int gap = guide->GetSpacingSmallestSpaceBetweenControlsHorz();
    auto add = [&](QAction* command, bool gapAfter) {
        TZelButton* button = MakeButton(FTopPanel, command);
        bar->addWidget(button);
        if (gapAfter)
            bar->addSpacing(gap);
        return button;
    };
    FPrintButton = add(FPrintCmd, false);
    FPageSettingsButton = add(FPageSettingsCmd, true);
    FFullScreenButton = add(FFullScreenCmd, true);
    FThumbnailButton = add(FThumbnailCmd, true);
    FFirstButton = add(FFirstCmd, false);
    FPrevButton = add(FPrevCmd, false);
    FNextButton = add(FNextCmd, false);
    FLastButton = add(FLastCmd, true);
    FZoomInButton = add(FZoomInCmd, false);
    FZoomComboBox = new TZelComboBox(FTopPanel);
    FZoomComboBox->setObjectName(u"ZoomComboBox"_s);
    // A list whose box may show a zoom that is not one of its items.
    FZoomComboBox->setEditable(true);
    FZoomComboBox->lineEdit()->setReadOnly(true);
    FZoomComboBox->setInsertPolicy(QComboBox::NoInsert);
    FZoomComboBox->setToolTip(LoadResString(u"Zoom Scale"_s));
    FZoomComboBox->setMaxVisibleItems(9);
    // ApplyZoomText knows the last two entries by their positions 7 and 8, so adding or removing a
    // percentage here means changing those numbers too.
    FZoomComboBox->SetItems({u"25%"_s, u"50%"_s, u"75%"_s, u"100%"_s, u"150%"_s, u"200%"_s, u"400%"_s,
                             LoadResString(u"Page Width"_s), LoadResString(u"Whole Page"_s)});
    // Room for the "Whole Page" text plus two bar heights for the frame and the arrow.
    FZoomComboBox->setFixedSize(QFontMetrics(font()).horizontalAdvance(LoadResString(u"Whole Page"_s)) + 2 * height,
                                height);
    FZoomComboBox->setFocusPolicy(Qt::ClickFocus);
    // Qt emits activated when the user picks an entry, not when code sets the index, so selecting
    // the first entry below does not touch the zoom.
    connect(FZoomComboBox, &QComboBox::activated, this,
            [this](int index) { ApplyZoomText(index, FZoomComboBox->itemText(index)); });
    bar->addWidget(FZoomComboBox);
    FZoomOutButton = add(FZoomOutCmd, true);
    FCloseButton = add(FCloseCmd, false);
    FCloseButton->setObjectName(u"CloseButton"_s);
    FCloseButton->setFixedWidth(FCloseButton->GetOptimalWidth());
    bar->addStretch(1);
    rows->addWidget(FTopPanel);

    FPreview = new TfrxPreview(this);
    FPreview->setObjectName(u"Preview"_s);
    // Gives the preview its way back to this form for the zoom text, close caption and messages;
    // the destructor takes it away again.
    FPreview->SetPreviewForm(this);
    FPreview->OnPageChanged = [this](QObject* sender, int pageNo) { PageChanged(sender, pageNo); };
    // A double click leaves full screen but does not enter it. With the bar hidden this is, beside
    // F11 and closing, a way back to the normal window.
    FPreview->OnDblClick = [this] {
        if (FFullScreen)
            SwitchFullScreen();
    };
    rows->addWidget(FPreview, 1);

    FStatusBar = new TZelStatusBar(this);
    FStatusBar->setObjectName(u"StatusBar"_s);
    FStatusBar->setSizeGripEnabled(false);
    FStatusBar->setFixedHeight(guide->GetTextLabelHeight() + 2 * guide->GetSpacingSmallestSpaceBetweenControlsVert());
    // The first panel is wide enough for five-digit page numbers. The other two start at zero and
    // get their widths in resizeEvent.
    FStatusBar->AddPanel(QFontMetrics(font()).horizontalAdvance(u"Page 00000 of 00000"_s) + 16);
    FStatusBar->AddPanel(0);
    FStatusBar->AddPanel(0);
    rows->addWidget(FStatusBar);

    // Shows "Whole Page" until the first layout writes the real percentage through UpdateZoom.
    FZoomComboBox->setCurrentIndex(FZoomComboBox->count() - 1);
    FPreview->setFocus();
    UpdateControls();
    // With this form as the receiver, Qt drops the connection when the form is destroyed, although
    // the application object lives on.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TfrxPreviewForm::ApplicationStateChanged);
}

// The preview is a child widget and is destroyed after this body, by the base class. Its pointer
// to the form is cleared now so that nothing it does on the way out reaches a half-destroyed form.
TfrxPreviewForm::~TfrxPreviewForm()
{
    FPreview->SetPreviewForm(nullptr);
}

QAction* TfrxPreviewForm::MakeCommand(const QString& Caption, const QString& Hint, const QString& Image,
                                      const QKeySequence& Key, std::function<void()> Effect)
{
    return MakeWindowCommand(this, *FImageList, Caption, Hint, Image, Key, std::move(Effect));
}

TZelButton* TfrxPreviewForm::MakeButton(QWidget* Panel, QAction* Command)
{
    return MakeCommandBarButton(Panel, Command);
}

QList<QAction*> TfrxPreviewForm::Commands() const
{
    return {FPrintCmd, FPageSettingsCmd, FFullScreenCmd, FThumbnailCmd, FFirstCmd, FPrevCmd,
            FNextCmd, FLastCmd, FZoomInCmd, FZoomOutCmd, FCloseCmd};
}

// Gives the preview its pages if it has none yet, then applies the report's preview options to the
// window. Without a report the window keeps its defaults.
void TfrxPreviewForm::Init()
{
    TfrxReport* report = FPreview->Report();
    if (!report)
        return;
    if (!FPreview->PreviewPages())
        FPreview->Init(report, report->CurrentPreviewPages());
    const TfrxPreviewOptions& o = report->PreviewOptions;
    if (o.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    // The order matters: SetZoom resets the mode to zmDefault, so setting it after the mode would
    // lose a page-width or whole-page setting.
    FPreview->SetZoom(o.Zoom);
    FPreview->SetZoomMode(o.ZoomMode);
    FPreview->Workspace()->SetRTLLanguage(o.RTLPreview);
    // A hidden button's command keeps its shortcut, as the window's keys do.
    const TfrxPreviewButtons b = o.Buttons;
    FPrintButton->setVisible(b & pbPrint);
    FZoomInButton->setVisible(b & pbZoom);
    FZoomOutButton->setVisible(b & pbZoom);
    // Full screen needs the zoom flag set and its own prohibiting flag clear; the close button
    // below is likewise shown unless a flag forbids it.
    FFullScreenButton->setVisible((b & pbZoom) && !(b & pbNoFullScreen));
    FPageSettingsButton->setVisible(b & pbPageSetup);
    for (TZelButton* nav : {FFirstButton, FPrevButton, FNextButton, FLastButton})
        nav->setVisible(b & pbNavigator);
    FCloseButton->setVisible(!(b & pbNoClose));
    if (!report->Name.isEmpty())
        setWindowTitle(report->Name);
    // The form sets the direction for itself and its children; TfrxPreview::Init does this only
    // when it has no form.
    if (o.RTLPreview)
        setLayoutDirection(Qt::RightToLeft);
    UpdateControls();
}

// Printing and page settings need finished pages, so they are off during a run and when there are
// none. The preview calls this when a run starts and when it stops.
void TfrxPreviewForm::UpdateControls()
{
    const bool enabled = !FPreview->Running() && FPreview->PageCount() > 0;
    FPrintCmd->setEnabled(enabled);
    FPageSettingsCmd->setEnabled(enabled);
}

// Rounds the factor to a whole percentage: 0.5218 shows as "52%". The text need not match an entry
// of the list.
void TfrxPreviewForm::UpdateZoom()
{
    FZoomComboBox->setEditText(QString::number(std::lround(FPreview->Zoom() * 100)) + u'%');
}

// The button's width is fixed, so it is measured again for the new caption; the preview swaps
// "Close" and "Cancel" around a run.
void TfrxPreviewForm::SetCloseCaption(const QString& Caption)
{
    FCloseCmd->setText(Caption);
    FCloseButton->setFixedWidth(FCloseButton->GetOptimalWidth());
}

void TfrxPreviewForm::SetThumbnailDown(bool Value)
{
    FThumbnailCmd->setChecked(Value);
}

// Before the final pass the total is not known, so the text gives the number of pages counted so
// far. Otherwise it gives the current page and the page count, which may still be growing.
void TfrxPreviewForm::PageChanged(QObject*, int PageNo)
{
    TfrxReport* report = FPreview->Report();
    QString text;
    if (FPreview->Running() && report && !report->FinalPass())
        text = LoadResString(u"First pass: page "_s) + u' ' + QString::number(report->PassPageCount());
    else
        text = FormatText(LoadResString(u"Page %d of %d"_s),
                          {QString::number(PageNo), QString::number(FPreview->PageCount())});
    FStatusBar->Panel(0)->setText(text);
}

// Positions 7 and 8 choose a fitting mode; other text is read as a percentage. "150%" becomes
// "150" and then 1.5; "12,5%" becomes 12.5 and then 0.125, which SetZoom raises to 0.25. Text that
// does not read leaves the zoom alone, and the delayed UpdateZoom restores the box. Index may be
// -1 for text outside the list.
void TfrxPreviewForm::ApplyZoomText(int Index, const QString& Text)
{
    if (isVisible())
        FPreview->setFocus();
    if (Index == 7) {
        FPreview->SetZoomMode(zmPageWidth);
    } else if (Index == 8) {
        FPreview->SetZoomMode(zmWholePage);
    } else {
        QString s = Text;
        const qsizetype percent = s.indexOf(u'%');
        if (percent >= 0)
            s[percent] = u' ';
        s.remove(u' ');
        s.replace(u',', u'.');
        bool ok = false;
        const double value = QLocale::c().toDouble(s, &ok);
        if (!s.isEmpty() && ok && std::isfinite(value))
            FPreview->SetZoom(value / 100);
    }
    // the box's text is rewritten once the list has closed
    QTimer::singleShot(0, this, [this] { UpdateZoom(); });
}

// Messages go to the second panel and hints to the third; clearing an already empty hint is
// skipped. Processing events shows the text at once, but also delivers waiting input, so callers
// must expect other handlers to run before this returns.
void TfrxPreviewForm::SetMessageText(const QString& Text, bool IsHint)
{
    if (!IsHint)
        FStatusBar->Panel(1)->setText(Text);
    else if (!(Text.isEmpty() && FStatusBar->Panel(2)->text().isEmpty()))
        FStatusBar->Panel(2)->setText(Text);
    QCoreApplication::processEvents();
}

void TfrxPreviewForm::SwitchFullScreen()
{
    if (!FFullScreen) {
        FStatusBar->hide();
        FTopPanel->hide();
        // Flags and state are saved before either changes, because the way back restores exactly
        // these two values.
        FOldBS = windowFlags();
        FOldState = windowState();
        FFullScreen = true;
        setWindowFlags(FOldBS | Qt::FramelessWindowHint);
        setWindowState(Qt::WindowMaximized);
        // Changing the window flags hides a visible window in Qt, so it must be shown again here
        // and on the way back.
        show();
    } else {
        FFullScreen = false;
        setWindowFlags(FOldBS);
        setWindowState(FOldState);
        show();
        FStatusBar->show();
        FTopPanel->show();
    }
}

// During a run this only asks the report to stop; the window stays open and needs a second command
// to close.
void TfrxPreviewForm::CloseCommand()
{
    if (FPreview->Running())
        FPreview->Cancel();
    else
        close();
}

void TfrxPreviewForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F11) {
        SwitchFullScreen();
        event->accept();
        return;
    }
    // Enter in the zoom box applies the text it shows. A zoom such as "137%" is not in the list,
    // so findText gives -1 and ApplyZoomText reads the number.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && FZoomComboBox->hasFocus()) {
        const int index = FZoomComboBox->findText(FZoomComboBox->currentText());
        ApplyZoomText(index, FZoomComboBox->currentText());
        event->accept();
        return;
    }
    TViewForm::keyPressEvent(event);
}

// Closing goes in stages: from full screen it only returns to the normal window, and during a run
// it is refused. The report's close handler runs once the base class has accepted the event.
void TfrxPreviewForm::closeEvent(QCloseEvent* event)
{
    if (FFullScreen) {
        SwitchFullScreen();
        event->ignore();
        return;
    }
    if (FPreview->Running()) {
        event->ignore();
        return;
    }
    TViewForm::closeEvent(event);
    if (!event->isAccepted())
        return;
    TfrxReport* report = FPreview->Report();
    if (report && report->OnClosePreview)
        report->OnClosePreview(this);
    // Deletion waits for the event loop because this object's own event handler is still running.
    if (FFreeOnClose)
        deleteLater();
}

// The space beside the first panel is halved, less 8 pixels a panel. With a width of 803 and a
// first panel of 150, 653 remain and each half is 327 - 8 = 319.
void TfrxPreviewForm::resizeEvent(QResizeEvent* event)
{
    TViewForm::resizeEvent(event);
    const int rest = std::max(0, width() - FStatusBar->Panel(0)->width());
    FStatusBar->Panel(1)->setFixedWidth(int(std::lround(rest / 2.0)) - 8);
    FStatusBar->Panel(2)->setFixedWidth(int(std::lround(rest / 2.0)) - 8);
}

// A modal preview stands for the whole program: minimising it minimises the
// main window, and coming back to the program brings both back.
void TfrxPreviewForm::changeEvent(QEvent* event)
{
    TViewForm::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !InModalLoop() || !(windowState() & Qt::WindowMinimized))
        return;
    QWidget* main = ApplicationMainForm();
    if (!main || main == this)
        return;
    // Clearing the minimised bit raises another state change, which the test above ends because
    // the bit is gone.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    main->showMinimized();
}

void TfrxPreviewForm::ApplicationStateChanged(Qt::ApplicationState State)
{
    QWidget* main = ApplicationMainForm();
    if (State != Qt::ApplicationActive || !main || main == this || !(main->windowState() & Qt::WindowMinimized))
        return;
    // The main window is restored first, then this one is activated and raised so that it ends up
    // in front.
    main->showNormal();
    activateWindow();
    raise();
}

// Wheel turns that reach the form, for example over the bars, scroll or zoom the page area too.
void TfrxPreviewForm::wheelEvent(QWheelEvent* event)
{
    FPreview->MouseWheelScroll(event->angleDelta().y(), false, event->modifiers() & Qt::ControlModifier);
    event->accept();
}
