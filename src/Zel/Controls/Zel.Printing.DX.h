#pragma once
// Printing, print preview, page set-up and PDF export of one control
// through Qt's print support. The manager lives for one operation: it picks
// the way to print the control (its link), runs the operation and is gone,
// and with it the page settings the set-up dialog changed. Links: a code
// editor prints through QsciPrinter, a memo or rich edit its document, a
// graphics view its scene across pages, a data grid (or a control inside
// one) its data set as the generated report; an empty editor prints one blank
// line and is left as it was. Any other control has no link and nothing
// happens. Errors of the printing system reach the caller. Main thread.

#include <QtCore/QSize>
#include <QtCore/QSizeF>
#include <QtCore/QString>

#include <memory>

class QPrinter;
class QWidget;
class QsciPrinter;

enum TPrintLinkKind { plNone, plSynEdit, plMemo, plRichEdit, plChart, plDataGrid };

class TZelPrintManager
{
public:
    TZelPrintManager();
    ~TZelPrintManager();
    TZelPrintManager(const TZelPrintManager&) = delete;
    TZelPrintManager& operator=(const TZelPrintManager&) = delete;

    // The link for Control; plNone when it has none.
    TPrintLinkKind SelectLink(QWidget* Control);
    TPrintLinkKind CurrentLink() const { return FLink; }
    QPrinter& Printer();

    // With the print dialog.
    void Print(QWidget* Control);
    // Modal; the page keeps the orientation it had before.
    void Preview(QWidget* Control);
    void PageSetup(QWidget* Control);
    // Asks for the file ("PDF files (*.pdf)|*.pdf"); with Width and Height
    // positive the page takes that size (and no margins) so that the whole
    // control goes on one page.
    void ExportToPDF(QWidget* Control, int Width, int Height);
    // The same into FileName, without asking; the file is written whole or
    // not at all.
    void ExportToPDFFile(QWidget* Control, int Width, int Height, const QString& FileName);
    // The current link's pages onto Target.
    void PrintTo(QPrinter& Target);

private:
    void PrepareSinglePage(int Width, int Height);

    std::unique_ptr<QsciPrinter> FPrinter;
    QWidget* FControl = nullptr;
    TPrintLinkKind FLink = plNone;
    bool FSinglePage = false;
};

// The page size in points that holds Width x Height pixels (Height + 64)
// of a page of PageSize points measuring PagePixels; empty when either is
// not positive. A side above 200 inches (14400 points) is scaled down, both
// sides alike, since PDF readers cut larger pages.
QSizeF SinglePageSize(const QSizeF& PageSize, const QSize& PagePixels, int Width, int Height);

// One manager, one operation each.
void PrintControl(QWidget* Control);
void PreviewControl(QWidget* Control);
void PageSetupControl(QWidget* Control);
void ExportControlToPDF(QWidget* Control);
void ExportControlToPDFSize(QWidget* Control, int Width, int Height);
