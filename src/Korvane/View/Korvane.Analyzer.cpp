/*
 * Measures how a SQLite file uses its space and shows the result as report text, a grid and a pie
 * chart. StartMeasurement runs the measurement on a pool thread, which loads the figures into an
 * in-memory database; Finished then fills the pages on the main thread. The grid and the chart
 * read that same in-memory connection, so FWorking keeps the chart away from it until the task is
 * done. Closing during a run only asks it to stop, and Finished closes the window afterwards.
 * ShowAnalyzer sets the title and file name before it starts the run.
 */
#include "Korvane.Analyzer.h"

#include "Korvane.AnalyzerReport.h"
#include "Korvane.DBGrid.h"
#include "Korvane.GridTools.h"
#include "Korvane.GridTools.Vcl.h"
#include "Korvane.TextPopup.Intf.h"
#include "Korvane.ViewTools.h"
#include "Zel.Button.h"
#include "Zel.Data.DB.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.System.Async.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.TaskPool.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtPrintSupport/QPrintPreviewDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGraphicsLayout>

using namespace Qt::StringLiterals;

namespace {

TfrmAnalyzer* gAnalyzer = nullptr;   // the one window, main thread only

// Gives a container a fresh layout. A widget takes only one layout and Qt refuses a second, so one
// that is already there is deleted first; deleting null does nothing, and the child widgets
// survive the deletion.
template<class L>
L* OwnLayout(QWidget* container)
{
    delete container->layout();
    return new L(container);
}

// The user's application font, or the fallback widget's own font when there are no settings or
// they hold no font.
QFont ApplicationFont(const QWidget* fallback)
{
    const auto settings = UISettings();
    return settings && settings->GetApplicationFont() ? FontToQFont(*settings->GetApplicationFont())
                                                      : fallback->font();
}

// The same choice for the editor font, which the report text uses.
QFont EditorFont(const QWidget* fallback)
{
    const auto settings = UISettings();
    return settings && settings->GetEditorFont() ? FontToQFont(*settings->GetEditorFont()) : fallback->font();
}

} // namespace

// The run and the database are shared pointers because the pool task holds them too: neither can
// vanish under a running measurement.
TfrmAnalyzer::TfrmAnalyzer(QWidget* parent)
    : TViewForm(parent), FRun(std::make_shared<TAnalyzerRun>()), FDatabase(std::make_shared<TDLSQLiteDatabase>())
{
    gAnalyzer = this;
    setObjectName(u"Analyzer"_s);
    setWindowTitle(LoadResString(u"Disk Space Utilization Report"_s));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    // Set before the controls are made, since the chart's fonts and the width of the column list
    // are taken from this font further down.
    setFont(ApplicationFont(this));
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1280, 1024);
    // At most nine tenths of the free screen area. Without scaling, a 1920x1080 area gives
    // 1024x768, while a 1024x768 area gives 921x691.
    resize(qMin(ScaleByDpi(1024), screen.width() * 9 / 10), qMin(ScaleByDpi(768), screen.height() * 9 / 10));

    FDatabase->SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    // A ":memory:" database belongs to its connection and is lost when that closes. The
    // measurement must therefore load its figures through this very connection for the grid and
    // chart to see them.
    FDatabase->SetFileName(u":memory:"_s);
    FDatabase->SetConnected(true);
    FTable = new TDLTable(this);
    FTable->setObjectName(u"SpaceUsedTable"_s);
    FTable->SetDatabase(FDatabase.get());
    FTable->SetTableName(u"space_used"_s);
    FDataSource = new TDataSource(this);
    FDataSource->SetDataSet(FTable);

    const auto ux = UxGuide();
    const int sh = ux->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int sv = ux->GetSpacingSmallestSpaceBetweenControlsVert();
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    FStatusPanel = new QWidget(this);
    FStatusPanel->setObjectName(u"pnlStatus"_s);
    FStatusPanel->setFixedHeight(ScaleByDpi(34));
    auto* status = new QHBoxLayout(FStatusPanel);
    status->setContentsMargins(ux->GetSpacingDialogBoxMarginHorz(), 0, sh, 0);
    FStatusLabel = new TZelLabel(FStatusPanel);
    FStatusLabel->setObjectName(u"lblStatus"_s);
    FStatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FStopButton = new TZelButton(FStatusPanel);
    FStopButton->setObjectName(u"btnStop"_s);
    FStopButton->SetAutoWidth(true);
    FStopButton->SetCaption(LoadResString(u"Stop"_s));
    status->addWidget(FStatusLabel, 1);
    status->addWidget(FStopButton);
    // Hidden until SetBusy shows it for a run.
    FStatusPanel->setVisible(false);
    main->addWidget(FStatusPanel);

    FPageControl = new TZelPageControl(this);
    FPageControl->setObjectName(u"pgAnalyzer"_s);
    auto* pages = new QVBoxLayout;
    pages->setContentsMargins(sh, sv, sh, sv);
    pages->addWidget(FPageControl);
    main->addLayout(pages, 1);

    FTabReport = FPageControl->AddTab(LoadResString(u"Report"_s));
    FOutputMemo = new TZelMemo(FTabReport);
    FOutputMemo->setObjectName(u"memOutput"_s);
    FOutputMemo->setReadOnly(true);
    FOutputMemo->SetWordWrap(false);
    FOutputMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FOutputMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FOutputMemo->setFont(EditorFont(this));
    FOutputMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FOutputMemo, &QWidget::customContextMenuRequested, this, [] {
        try {
            KorvaneTextPopup()->ShowPopup();
        } catch (const Exception&) {
            // no main window (a tool run alone): no shared menu
        }
    });
    auto* report = OwnLayout<QVBoxLayout>(FTabReport);
    report->setContentsMargins(sh, sv, sh, sv);
    report->addWidget(FOutputMemo);

    FTabData = FPageControl->AddTab(LoadResString(u"Data"_s));
    FGrid = new TSQLiteDBGrid(FTabData);
    FGrid->setObjectName(u"grdData"_s);
    SetUpResultListGrid(FGrid);
    FGrid->SetDataSource(FDataSource);
    FGrid->OnSortingChanged = [](TZelDBGridDX* grid) { ApplyGridSorting(grid); };
    auto* data = OwnLayout<QVBoxLayout>(FTabData);
    data->setContentsMargins(sh, sv, sh, sv);
    data->addWidget(FGrid);

    FTabChart = FPageControl->AddTab(LoadResString(u"Chart"_s));
    FSeries = new QPieSeries;
    auto* chart = new QChart;
    // The chart takes ownership of the series, and the chart view below takes the chart; FSeries
    // is only a way to reach it.
    chart->addSeries(FSeries);
    chart->setBackgroundRoundness(0);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->legend()->setAlignment(Qt::AlignRight);
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() + 2);
    titleFont.setBold(true);
    chart->setTitleFont(titleFont);
    chart->legend()->setFont(font());
    FChart = new QChartView(chart, FTabChart);
    FChart->setObjectName(u"chtSpace"_s);
    FChart->setRenderHint(QPainter::Antialiasing);
    FChart->setFrameShape(QFrame::NoFrame);
    FBottomPanel = new QWidget(FTabChart);
    FBottomPanel->setObjectName(u"pnlChartBottom"_s);
    FBottomPanel->setFixedHeight(ux->GetCommandButtonHeight() + 2 * ux->GetSpacingUnrelatedControlsVert());
    auto* bottom = new QHBoxLayout(FBottomPanel);
    bottom->setContentsMargins(ux->GetSpacingDialogBoxMarginHorz(), 0, 0, 0);
    bottom->setSpacing(0);
    FChartLabel = new TZelLabel(FBottomPanel);
    FChartLabel->setText(LoadResString(u"Chart"_s));
    FColumnCombo = new QComboBox(FBottomPanel);
    FColumnCombo->setObjectName(u"cbColumn"_s);
    // The first entry is left out of the list, so item 0 here is entry 1 of AnalyzerChartColumns.
    FColumnCombo->addItems(AnalyzerChartColumns().mid(1));
    FColumnCombo->setMaxVisibleItems(20);
    // Room for about twenty letters, whatever names the list holds. GetMinimumClientSize counts on
    // this width.
    FColumnCombo->setFixedWidth(fontMetrics().horizontalAdvance(u"abcdefghijklmnopqrst"_s));
    FPreviewButton = new TZelButton(FBottomPanel);
    FPreviewButton->setObjectName(u"btnPreview"_s);
    FPreviewButton->SetAutoWidth(true);
    FPreviewButton->SetCaption(LoadResString(u"Preview"_s));
    FPreviewButton->setFixedHeight(ux->GetCommandButtonHeight());
    bottom->addWidget(FChartLabel, 0, Qt::AlignVCenter);
    bottom->addSpacing(ux->GetSpacingRelatedControlsHorz());
    bottom->addWidget(FColumnCombo, 0, Qt::AlignVCenter);
    bottom->addSpacing(ux->GetSpacingUnrelatedControlsHorz());
    bottom->addWidget(FPreviewButton, 0, Qt::AlignVCenter);
    bottom->addSpacing(ux->GetSpacingUnrelatedControlsHorz());
    bottom->addStretch(1);
    auto* chartLayout = OwnLayout<QVBoxLayout>(FTabChart);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->setSpacing(0);
    chartLayout->addWidget(FChart, 1);
    chartLayout->addWidget(FBottomPanel);
    FPageControl->SetActivePage(FTabReport);

    connect(FStopButton, &QPushButton::clicked, this, &TfrmAnalyzer::StopClicked);
    connect(FPreviewButton, &QPushButton::clicked, this, &TfrmAnalyzer::Preview);
    // Connected only after the list is filled: adding the first items selects one, and that signal
    // would ask for a chart before there is any data.
    connect(FColumnCombo, &QComboBox::currentTextChanged, this, &TfrmAnalyzer::DrawChart);
    // Lets CloseQuery hold the window open while a measurement runs.
    OnCloseQuery = decltype(OnCloseQuery)::Of<&TfrmAnalyzer::CloseQuery>(this);
    PersistPlacementAs(u"Analyzer"_s);
    ApplyChartColours();
}

TfrmAnalyzer::~TfrmAnalyzer()
{
    // The task uses the in-memory connection: it must end before that goes.
    if (FTask.valid()) {
        // Stop comes before the wait, or the main thread would sit here until the whole
        // measurement had run its course.
        FRun->Stop();
        FTask.wait();
    }
    // Closed by hand because FTable is a child object, deleted by the base class only after the
    // FDatabase member has let go of the connection that the table points to.
    FTable->Close();
    // Cleared only by the window that is registered, so destroying another one leaves the pointer
    // alone.
    if (gAnalyzer == this)
        gAnalyzer = nullptr;
}

bool TfrmAnalyzer::Exists()
{
    return gAnalyzer != nullptr;
}

// Call this before the first chart is drawn: DrawChart keeps the title it finds then, and puts
// that one back after each successful draw.
void TfrmAnalyzer::SetChartTitle(const QString& Value)
{
    FChart->chart()->setTitle(Value);
}

// Starts one run. A path set in FAnalyzerPath wins over the default program. The input check comes
// first, so when it raises, no state has changed and no task exists for the destructor to wait on.
void TfrmAnalyzer::StartMeasurement()
{
    const QString analyzer = FAnalyzerPath.isEmpty() ? AnalyzerProgramPath() : FAnalyzerPath;
    CheckAnalyzerInputs(analyzer, FFileName);
    FRun->Reset();
    FWorking = true;
    SetBusy(true);
    // The future tells the destructor when the task has finished with the database. Unlike one
    // from std::async, it does not block when it is dropped.
    auto promise = std::make_shared<std::promise<void>>();
    FTask = promise->get_future();
    const QPointer<TfrmAnalyzer> self(this);
    // The task captures shared owners and copies, never the bare window. The window is reached
    // only through the guarded pointer, which is tested on the main thread, where the window is
    // also destroyed.
    ZelTaskPool()->Run([run = FRun, db = FDatabase, analyzer, file = FFileName, self, promise] {
        auto result = std::make_shared<TAnalyzerMeasurement>();
        try {
            *result = run->Measure(analyzer, file, *db);
        } catch (const std::exception& e) {
            // A failed measurement travels as a load error with no output, so Finished shows it
            // like any other result.
            result->Load.Error = QString::fromUtf8(e.what());
        }
        // Signalled here and not in the queued call: a destructor waiting on the main thread would
        // keep that call from ever running.
        promise->set_value();
        QueueOnMainThread([self, result] {
            if (self)
                self->Finished(*result);
        });
    });
}

// Takes the result on the main thread. A stopped run shows only a notice. A report that did not
// load is shown with the reason above it, and the grid and chart stay empty. A loaded one fills
// all three pages.
void TfrmAnalyzer::Finished(const TAnalyzerMeasurement& Result)
{
    // The task is done with the database, so the destructor has nothing left to wait for.
    FTask = {};
    if (Result.Stopped) {
        FOutputMemo->setPlainText(LoadResString(u"Stopped. Nothing was measured."_s));
    } else {
        QString text = Result.Output;
        if (!Result.Load.Loaded && !Result.Load.Error.isEmpty())
            text = LoadResString(u"The report could not be loaded into a table, so the Data and Chart tabs are empty: %1"_s)
                       .arg(Result.Load.Error)
                   + u"\n\n"_s + text;
        FOutputMemo->setPlainText(text);
        if (Result.Load.Loaded) {
            try {
                FTable->Close();
                PrepareGridFields(FTable, nullptr, QString(), false);
            } catch (const Exception& e) {
                FOutputMemo->setPlainText(e.Message() + u"\n\n"_s + Result.Output);
            }
            // Cleared before the column is chosen, because DrawChart returns at once while this is
            // set.
            FWorking = false;
            const int payload = FColumnCombo->findText(AnalyzerChartColumns()[kAnalyzerFirstChartColumn + 1]);
            // Selecting the current item again sends no signal, so the chart is drawn directly in
            // that case; otherwise the change of selection draws it.
            if (FColumnCombo->currentIndex() == payload)
                DrawChart(FColumnCombo->currentText());
            else
                FColumnCombo->setCurrentIndex(payload);
        }
    }
    // Needed for the stopped and unloaded results, which skip the branch above. It must also come
    // before close(), which CloseQuery would refuse otherwise.
    FWorking = false;
    SetBusy(false);
    if (FCloseRequested)
        close();
}

// Shows or hides the status strip. Turning it on also undoes what StopClicked did to the button
// and the text.
void TfrmAnalyzer::SetBusy(bool Value)
{
    FStatusPanel->setVisible(Value);
    FStopButton->setEnabled(Value);
    if (Value) {
        FStatusLabel->setText(LoadResString(u"Measuring the database. On a large file this takes a while."_s));
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}

// Only asks the run to end. The strip stays up until Finished arrives, and the disabled button
// shows that the request was taken.
void TfrmAnalyzer::StopClicked()
{
    FRun->Stop();
    FStopButton->setEnabled(false);
    FStatusLabel->setText(LoadResString(u"Stopping..."_s));
}

// While a run is on, closing is refused but remembered, and the run is told to stop. Finished then
// closes the window, even if the measurement completed before the request took effect.
void TfrmAnalyzer::CloseQuery(QObject*, bool& CanClose)
{
    if (!FWorking)
        return;
    CanClose = false;
    FCloseRequested = true;
    StopClicked();
}

// Redraws the pie for one column, replacing all slices. An error appears as the chart's title
// instead of being raised.
void TfrmAnalyzer::DrawChart(const QString& Column)
{
    if (FWorking || Column.isEmpty())
        return;
    QChart* chart = FChart->chart();
    // The title is saved once, before an error text can overwrite it. If column A fails and column
    // B then succeeds, B's chart gets the proper title back.
    if (!FChartTitleKept) {
        FChartTitle = chart->title();
        FChartTitleKept = true;
    }
    // Clearing also deletes the old slices, since the series owns what is appended to it.
    FSeries->clear();
    try {
        const std::vector<TChartSlice> slices = AnalyzerChartSlices(*FDatabase, Column);
        const std::vector<TSliceColour> colours = SliceColours(int(slices.size()));
        for (size_t i = 0; i < slices.size(); ++i) {
            auto* slice = new QPieSlice(slices[i].Name, slices[i].Value);
            slice->setColor(QColor(colours[i].Red, colours[i].Green, colours[i].Blue));
            // Borders in the background colour make the slices look separated by thin gaps.
            slice->setBorderColor(palette().color(QPalette::Base));
            FSeries->append(slice);
        }
        chart->setTitle(FChartTitle);
    } catch (const Exception& e) {
        FSeries->clear();
        chart->setTitle(LoadResString(u"The chart could not be drawn: %1"_s).arg(e.Message()));
    }
}

// Copies the window's palette to the chart, which does not follow it by itself. Slice borders are
// not covered here; they take their colour when DrawChart makes them.
void TfrmAnalyzer::ApplyChartColours()
{
    QChart* chart = FChart->chart();
    const QPalette p = palette();
    chart->setBackgroundBrush(p.color(QPalette::Base));
    chart->setTitleBrush(p.color(QPalette::Text));
    chart->legend()->setLabelColor(p.color(QPalette::Text));
    FChart->setBackgroundBrush(p.color(QPalette::Base));
}

void TfrmAnalyzer::Preview()
{
    // Declared before the dialog, which uses it, so that it is destroyed after the dialog.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog dialog(&printer, this);
    dialog.setObjectName(u"dlgChartPreview"_s);
    // The dialog asks for a new painting whenever its preview must be rebuilt, for example after a
    // change of page orientation.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, &TfrmAnalyzer::PaintChart);
    dialog.exec();
}

void TfrmAnalyzer::PaintChart(QPrinter* Printer)
{
    QPainter painter(Printer);
    const QRect page = painter.viewport();
    // The largest size with the chart's proportions that fits the page: a 1000x600 chart on a
    // 3000x2000 page gives 3000x1800.
    const QSize size = FChart->size().scaled(page.size(), Qt::KeepAspectRatio);
    painter.setViewport(page.x(), page.y(), size.width(), size.height());
    painter.setWindow(FChart->rect());
    FChart->render(&painter);
    ++FPreviewPaints;
}

// The smallest client area in which the controls still fit, worked out from their present sizes
// and the spacing rules.
QSize TfrmAnalyzer::GetMinimumClientSize() const
{
    const auto ux = UxGuide();
    const int sh = ux->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int sv = ux->GetSpacingSmallestSpaceBetweenControlsVert();
    // What the page control adds around a page. It can come out negative while the sizes are not
    // yet settled, so it is held at zero or above where it is used.
    const int frame = FPageControl->width() - FTabReport->width();
    const int row = FChartLabel->sizeHint().width() + ux->GetSpacingDialogBoxMarginHorz()
                    + ux->GetSpacingRelatedControlsHorz() + FColumnCombo->width() + FPreviewButton->sizeHint().width()
                    + 2 * ux->GetSpacingUnrelatedControlsHorz();
    // The wider of the status strip and the chart's bottom row decides. With Stop at 75, base
    // units of 6, a row of 400, a frame of 8 and side margins of 6, that is max(195, 408) + 12 =
    // 420.
    const int width = qMax(FStopButton->sizeHint().width() + 20 * ux->GetHorzBaseUnits(), row + qMax(0, frame))
                      + 2 * sh;
    const int tabFrame = qMax(0, FPageControl->height() - FTabReport->height());
    // The status strip counts even while hidden, so its appearance does not squeeze the page. Six
    // text box heights are left for the content above the bottom row.
    const int height = FStatusPanel->height() + 2 * sv + tabFrame + FBottomPanel->height()
                       + 6 * ux->GetTextBoxHeight();
    return {width, height};
}

void TfrmAnalyzer::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    // Applied again here because the palette may have changed since the constructor ran.
    ApplyChartColours();
}

void TfrmAnalyzer::keyPressEvent(QKeyEvent* event)
{
    // Plain Escape closes the window, so during a run it acts as a request to stop; with a
    // modifier key it goes on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        event->accept();
        return;
    }
    TViewForm::keyPressEvent(event);
}

// Does nothing while an analyzer window exists. Otherwise it returns when the modal window is
// closed.
void ShowAnalyzer(const QString& Title, const QString& FileName)
{
    if (TfrmAnalyzer::Exists())
        return;
    // Owned here, so the window is freed when the modal loop ends and also when StartMeasurement
    // raises.
    auto form = std::make_unique<TfrmAnalyzer>(QApplication::activeWindow());
    form->SetChartTitle(Title);
    form->SetFileName(FileName);
    form->StartMeasurement();   // a missing program or file raises here: the window never shows
    form->ShowModal();
}
