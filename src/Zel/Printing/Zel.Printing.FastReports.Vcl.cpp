/*
 * Runs the printer dialog on the shared application printer and, once confirmed, points the report
 * engine at the printer of the same name.
 */
#include "Zel.Printing.FastReports.Vcl.h"

#include "Zel.Printing.Report.Vcl.h"
#include "Zel.System.ResourceStrings.h"

#include <QtPrintSupport/QPrintDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>

using namespace Qt::StringLiterals;

bool ExecutePrinterSetup()
{
    QPrinter& printer = ApplicationPrinter();
    QPrintDialog dialog(&printer);
    // a set-up, not a print: no page range, selection or file
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>())
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
            ok->setText(LoadResString(u"OK"_s));
    // Cancelling leaves here, before the engine's printer index is touched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // the engine's current printer follows the choice
    TfrxPrinters& printers = frxPrinters();
    const int index = printers.Printers().indexOf(printer.printerName());
    // A name the engine does not list gives -1; its current printer then stays, and the set-up
    // still counts as confirmed.
    if (index >= 0)
        printers.SetPrinterIndex(index);
    return true;
}
