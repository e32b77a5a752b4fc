/*
 * Prints a widget by way of a link chosen from its class. SelectLink stores the control and its
 * link, and PrintTo draws that pair on the printer it is given, so SelectLink has to come first
 * and the control must live until the drawing is done. Printing, preview and PDF export all end in
 * PrintTo and differ in how they prepare the printer. The free functions at the end use a
 * temporary manager, so no page setting carries over from one call to the next.
 */
#include "Zel.Printing.DX.h"

#include "Zel.DBGrid.DX.h"
#include "Zel.Data.DB.h"
#include "Zel.Printing.DataSet.Vcl.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Services.h"
#include "Zel.UI.OpenDialog.Intf.h"

#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtPrintSupport/QPageSetupDialog>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrintPreviewDialog>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Chart units are pixels at 96 per inch.
constexpr double kChartDpi = 96.0;
constexpr double kLargestPagePoints = 200.0 * 72.0;

qint64 MulDiv(double a, double b, double c)
{
    return std::llround(a * b / c);
}

QWidget* ParentWindow(QWidget* control)
{
    return control ? control->window() : QApplication::activeWindow();
}

void PrintDocument(const QTextDocument& source, QPrinter& printer)
{
    if (!source.isEmpty()) {
        source.print(&printer);
        return;
    }
    // one blank line; the control's own text stays as it is
    QTextDocument blank;
    // Keeps the blank line as high as a line of the control's default font.
    blank.setDefaultFont(source.defaultFont());
    blank.setPlainText(u" "_s);
    blank.print(&printer);
}

void PrintScene(QGraphicsScene* scene, QPrinter& printer, bool singlePage)
{
    const QRectF source = scene->sceneRect();
    if (source.isEmpty())
        return;
    QPainter painter;
    if (!painter.begin(&printer))
        throw ECustomException(u"The printer could not be started."_s);
    // The painter's origin is the corner of the printable area, so the rectangle is moved to 0, 0
    // and just its size counts.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution()).translated(
        -printer.pageLayout().paintRectPixels(printer.resolution()).topLeft());
    if (singlePage) {
        scene->render(&painter, page, source, Qt::KeepAspectRatio);
        painter.end();
        return;
    }
    // 1:1 on paper, tiled row by row
    const double scale = printer.resolution() / kChartDpi;
    const double tileW = page.width() / scale, tileH = page.height() / scale;
    // A page 9600 dots wide at 1200 dpi holds 768 units, so a scene 2000 units wide takes 3
    // columns.
    const int cols = std::max(1, int(std::ceil(source.width() / tileW)));
    const int rows = std::max(1, int(std::ceil(source.height() / tileH)));
    bool first = true;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // begin() has already opened the first page; asking for one before the first tile
            // would leave an empty sheet.
            if (!first && !printer.newPage())
                throw ECustomException(u"The printer could not start a new page."_s);
            first = false;
            // The last column and row are cut at the scene's edge: in the example above the third
            // tile is 2000 - 1536 = 464 units wide. The target shrinks with it, to 5800 dots, so
            // the remainder is not stretched over the page.
            const QRectF tile(source.x() + c * tileW, source.y() + r * tileH,
                              std::min(tileW, source.right() - (source.x() + c * tileW)),
                              std::min(tileH, source.bottom() - (source.y() + r * tileH)));
            const QRectF target(0, 0, tile.width() * scale, tile.height() * scale);
            scene->render(&painter, target, tile, Qt::IgnoreAspectRatio);
        }
    painter.end();
}

} // namespace

QSizeF SinglePageSize(const QSizeF& PageSize, const QSize& PagePixels, int Width, int Height)
{
    if (Width <= 0 || Height <= 0 || PagePixels.width() <= 0 || PagePixels.height() <= 0)
        return {};
    // For a page of 595 x 842 points measuring 794 x 1123 pixels, a control of 1600 x 900 gives
    // 1199 + 1 = 1200 by 723 + 1 = 724 points. The added point makes up for rounding down.
    QSizeF size(double(MulDiv(int(PageSize.width()), Width, PagePixels.width()) + 1),
                double(MulDiv(int(PageSize.height()), Height + 64, PagePixels.height()) + 1));
    const double largest = std::max(size.width(), size.height());
    // One factor for both sides keeps the proportions: 28800 x 1000 becomes 14400 x 500.
    if (largest > kLargestPagePoints)
        size *= kLargestPagePoints / largest;
    return size;
}

namespace {

// The data grid Control is or lies in.
TZelDBGridDX* GridOf(QWidget* Control)
{
    // Starts at the control itself and climbs, so an editor inside a grid cell leads to its grid.
    for (QWidget* w = Control; w; w = w->parentWidget())
        if (auto* grid = qobject_cast<TZelDBGridDX*>(w))
            return grid;
    return nullptr;
}

} // namespace

// A QsciPrinter is also a QPrinter, so one object serves the code editor and the other links
// alike.
TZelPrintManager::TZelPrintManager() : FPrinter(std::make_unique<QsciPrinter>(QPrinter::HighResolution)) {}

TZelPrintManager::~TZelPrintManager() = default;

QPrinter& TZelPrintManager::Printer()
{
    return *FPrinter;
}

// The first class that fits wins. A null control fits none and gives plNone, as does a graphics
// view without a scene or a grid without an active data set, unless the view lies in a grid that
// has one.
TPrintLinkKind TZelPrintManager::SelectLink(QWidget* Control)
{
    FControl = Control;
    if (qobject_cast<QsciScintilla*>(Control))
        FLink = plSynEdit;
    else if (qobject_cast<QPlainTextEdit*>(Control))
        FLink = plMemo;
    else if (qobject_cast<QTextEdit*>(Control))
        FLink = plRichEdit;
    else if (auto* view = qobject_cast<QGraphicsView*>(Control); view && view->scene())
        FLink = plChart;
    else if (TZelDBGridDX* grid = GridOf(Control); grid && grid->DataSet() && grid->DataSet()->Active()) {
        FLink = plDataGrid;
        // PrintTo casts FControl to the class the link stands for, so the grid must replace the
        // child control that was passed in.
        Control = grid;
    } else
        FLink = plNone;
    FControl = FLink == plNone ? nullptr : Control;
    return FLink;
}

void TZelPrintManager::PrintTo(QPrinter& Target)
{
    switch (FLink) {
    case plSynEdit: {
        auto* editor = static_cast<QsciScintilla*>(FControl);
        // The preview hands back the printer its dialog was made with, which is FPrinter, so this
        // cast succeeds there too.
        auto* printer = dynamic_cast<QsciPrinter*>(&Target);
        if (!printer)
            throw ECustomException(u"A code editor prints only through its own printer."_s);
        if (!editor->text().isEmpty()) {
            if (printer->printRange(editor) < 0)
                throw ECustomException(u"The printer could not be started."_s);
            return;
        }
        QsciScintilla blank;   // one blank line, in the editor's font
        blank.setFont(editor->font());
        blank.setText(u" "_s);
        if (printer->printRange(&blank) < 0)
            throw ECustomException(u"The printer could not be started."_s);
        return;
    }
    case plMemo:
        PrintDocument(*static_cast<QPlainTextEdit*>(FControl)->document(), Target);
        return;
    case plRichEdit:
        PrintDocument(*static_cast<QTextEdit*>(FControl)->document(), Target);
        return;
    case plChart:
        PrintScene(static_cast<QGraphicsView*>(FControl)->scene(), Target, FSinglePage);
        return;
    case plDataGrid: {
        auto* grid = static_cast<TZelDBGridDX*>(FControl);
        TDataSet* dataSet = grid->DataSet();
        TZelDataSetPrintTask task;
        // The grid answers with its display text for the row that is current when the report asks,
        // so the text follows the data set as it moves.
        task.FBlobText = [grid, dataSet](TField* field) { return grid->CellDisplayText(dataSet->CurrentRow(), field); };
        task.PrintInto(dataSet, Target);
        return;
    }
    case plNone:
        return;
    }
}

void TZelPrintManager::Print(QWidget* Control)
{
    if (SelectLink(Control) == plNone)
        return;
    // The dialog writes the user's choices into FPrinter, the same printer that PrintTo then draws
    // on.
    QPrintDialog dialog(FPrinter.get(), ParentWindow(Control));
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintTo(*FPrinter);
}

void TZelPrintManager::Preview(QWidget* Control)
{
    if (SelectLink(Control) == plNone)
        return;
    const QPageLayout::Orientation saved = FPrinter->pageLayout().orientation();
    QPrintPreviewDialog dialog(FPrinter.get(), ParentWindow(Control));
    FPrinter->setPageOrientation(saved);   // the preview shows the page as it was before
    // The signal comes again whenever the preview has to be redrawn, for example after a change of
    // page settings, so PrintTo must be repeatable and leave the control as it was.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [this](QPrinter* printer) {
        PrintTo(*printer);
    });
    dialog.exec();
}

void TZelPrintManager::PageSetup(QWidget* Control)
{
    if (SelectLink(Control) == plNone)
        return;
    QPageSetupDialog dialog(FPrinter.get(), ParentWindow(Control));
    dialog.exec();
}

void TZelPrintManager::PrepareSinglePage(int Width, int Height)
{
    // Cleared first, so that a size that cannot be worked out leaves scenes tiled over normal
    // pages.
    FSinglePage = false;
    const QPageLayout layout = FPrinter->pageLayout();
    const QSizeF points = layout.fullRectPoints().size();
    const QSize pixels = layout.fullRectPixels(int(kChartDpi)).size();
    const QSizeF size = SinglePageSize(points, pixels, Width, Height);
    if (size.isEmpty())
        return;
    FPrinter->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    // In landscape the page's width and height would be swapped, so portrait is set for the
    // computed size to hold as given.
    FPrinter->setPageOrientation(QPageLayout::Portrait);
    // ExactMatch keeps the computed size from being replaced by a standard paper size close to it.
    FPrinter->setPageSize(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch));
    FSinglePage = true;
}

void TZelPrintManager::ExportToPDF(QWidget* Control, int Width, int Height)
{
    // Checked before the dialog, so a control without a link does not ask for a file name first.
    if (SelectLink(Control) == plNone)
        return;
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(true);
    dialog->SetOptions(ofOverwritePrompt | ofHideReadOnly | ofPathMustExist);
    dialog->SetFilter(u"PDF files (*.pdf)|*.pdf"_s);
    dialog->SetDefaultExt(u".pdf"_s);
    if (!dialog->Execute())
        return;
    ExportToPDFFile(Control, Width, Height, dialog->GetFileName());
}

void TZelPrintManager::ExportToPDFFile(QWidget* Control, int Width, int Height, const QString& FileName)
{
    if (SelectLink(Control) == plNone)
        return;
    // With no positive size the page settings and FSinglePage stay as they are; on a new manager a
    // scene is then tiled.
    if (Width > 0 && Height > 0)
        PrepareSinglePage(Width, Height);
    // beside the file, then over it: a failure leaves the old file as it was
    const QString part = FileName + u".part"_s;
    // A leftover from an earlier run would make the existence check below pass although nothing
    // was written.
    QFile::remove(part);
    FPrinter->setOutputFormat(QPrinter::PdfFormat);
    FPrinter->setOutputFileName(part);
    try {
        PrintTo(*FPrinter);
    } catch (...) {
        QFile::remove(part);
        throw;
    }
    FPrinter->setOutputFileName(QString());   // closes the file
    // A scene with an empty rectangle starts no painter and writes no file, so its export ends
    // here as an error.
    if (!QFileInfo::exists(part))
        throw ECustomException(u"Could not write the file "_s + FileName + u'.');
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(FileName).constData()) != 0) {
        // The reason is read before the removal below, which could overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        throw ECustomException(u"Could not write the file "_s + FileName + u": "_s + reason);
    }
}

void PrintControl(QWidget* Control)
{
    TZelPrintManager().Print(Control);
}

void PreviewControl(QWidget* Control)
{
    TZelPrintManager().Preview(Control);
}

void PageSetupControl(QWidget* Control)
{
    TZelPrintManager().PageSetup(Control);
}

// The zero size asks for no single page.
void ExportControlToPDF(QWidget* Control)
{
    TZelPrintManager().ExportToPDF(Control, 0, 0);
}

void ExportControlToPDFSize(QWidget* Control, int Width, int Height)
{
    TZelPrintManager().ExportToPDF(Control, Width, Height);
}
