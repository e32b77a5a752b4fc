#pragma once
// Printing of a code editor's text: the editor's own layout (QScintilla's
// printer) with a header and footer whose macros "$TITLE$", "$PAGENUM$",
// "$PAGECOUNT$", "$DATE$" and "$TIME$" are filled on every page. A measuring
// pass into a throw-away PDF gives the page count before the pages are drawn.

#include "Zel.Printing.FastReports.h"

#include <Qsci/qsciprinter.h>

#include <QtCore/QDateTime>
#include <QtCore/QString>

class QsciScintilla;

// The user printing: the account's name, else $USER; never raises.
QString PrintingUserName();
// A length of the settings' unit system in millimetres.
double EditorUnitsToMM(double Value, qint32 UnitSystem);

class TZelEditorPrinter : public QsciPrinter
{
public:
    TZelEditorPrinter();

    QString Title;
    QDateTime PrintTime;
    // Lines of the header and the footer, left and right, macros unexpanded.
    QString HeaderLeft, HeaderRight, HeaderRight2, FooterLeft, FooterRight;

    // Margins, wrapping and colours from the record (defaults when it is not set).
    void ApplySettings(const TEditorPrintSettings& Settings);
    // Counts the pages of Editor's text on this printer's page, drawing nothing.
    int CountPages(QsciScintilla* Editor);
    // Prints Editor (pages From to To, 1-based; 0 for all) after counting its pages.
    bool PrintEditorText(QsciScintilla* Editor, int From = 0, int To = 0);
    QString Expand(const QString& Text, int Page) const;
    int PageCount() const { return FPageCount; }

    void formatPage(QPainter& painter, bool drawing, QRect& area, int pagenr) override;

private:
    int FPageCount = 0;
    int FCounted = 0;
    bool FCounting = false;
};

// poPrint: the print dialog with pages 1 to the page count, then the printer;
// poPreview: the print preview, maximised.
void PrintEditor(QsciScintilla* Editor, const QString& Title, TPrintOperation Operation,
                 const TEditorPrintSettings& Settings);
