#include "Zel.Printing.SynEdit.Vcl.h"

#include <Qsci/qsciscintilla.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrintPreviewDialog>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString PrintingUserName()
{
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

double EditorUnitsToMM(double Value, qint32 UnitSystem)
{
    switch (UnitSystem) {
    case usCM: return Value * 10;
    case usInch: return Value * 25.4;
    case muThousandthsOfInches: return Value * 0.0254;
    default: return Value;
    }
}

TZelEditorPrinter::TZelEditorPrinter() : QsciPrinter(QPrinter::HighResolution)
{
    HeaderLeft = u"$TITLE$"_s;
    HeaderRight = u"Page: $PAGENUM$ of $PAGECOUNT$"_s;
    HeaderRight2 = u"Print Date: $DATE$. Time: $TIME$"_s;
    FooterRight = u"$PAGENUM$/$PAGECOUNT$"_s;
    FooterLeft = u"Printed by "_s + PrintingUserName();
    ApplySettings(TEditorPrintSettings{});
}

void TZelEditorPrinter::ApplySettings(const TEditorPrintSettings& Settings)
{
    // the engine's defaults: mm, 25/15/25/25, wrapping on, colours on
    TEditorPrintSettings s = Settings;
    if (!s.IsSet) {
        s.UnitSystem = usMM;
        s.LeftMargin = 25;
        s.RightMargin = 15;
        s.TopMargin = 25;
        s.BottomMargin = 25;
        s.Wrap = true;
        s.Colors = true;
    }
    setPageMargins(QMarginsF(EditorUnitsToMM(s.LeftMargin, s.UnitSystem), EditorUnitsToMM(s.TopMargin, s.UnitSystem),
                             EditorUnitsToMM(s.RightMargin, s.UnitSystem),
                             EditorUnitsToMM(s.BottomMargin, s.UnitSystem)),
                   QPageLayout::Millimeter);
    setWrapMode(s.Wrap ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    setColorMode(s.Colors ? QPrinter::Color : QPrinter::GrayScale);
}

QString TZelEditorPrinter::Expand(const QString& Text, int Page) const
{
    QString t = Text;
    t.replace(u"$TITLE$"_s, Title);
    t.replace(u"$PAGENUM$"_s, QString::number(Page));
    t.replace(u"$PAGECOUNT$"_s, QString::number(FPageCount));
    t.replace(u"$DATE$"_s, PrintTime.date().toString(u"yyyy-MM-dd"_s));
    t.replace(u"$TIME$"_s, PrintTime.time().toString(u"HH:mm:ss"_s));
    return t;
}

void TZelEditorPrinter::formatPage(QPainter& painter, bool drawing, QRect& area, int pagenr)
{
    QFont font(u"DejaVu Sans"_s, 9);
    QFont small = font;
    small.setPointSize(6);
    const int line = QFontMetrics(font, painter.device()).height();
    const int smallLine = QFontMetrics(small, painter.device()).height();
    const QRect header(area.left(), area.top(), area.width(), line + smallLine);
    const QRect footer(area.left(), area.bottom() - line, area.width(), line);
    if (FCounting)
        FCounted = std::max(FCounted, pagenr);
    else if (drawing) {
        painter.save();
        painter.setPen(Qt::black);
        painter.setFont(font);
        painter.drawText(header, Qt::AlignLeft | Qt::AlignTop, Expand(HeaderLeft, pagenr));
        painter.drawText(header, Qt::AlignRight | Qt::AlignTop, Expand(HeaderRight, pagenr));
        painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, Expand(FooterRight, pagenr));
        painter.setFont(small);
        painter.drawText(header.adjusted(0, line, 0, 0), Qt::AlignRight | Qt::AlignTop, Expand(HeaderRight2, pagenr));
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, Expand(FooterLeft, pagenr));
        painter.drawLine(header.bottomLeft() + QPoint(0, 2), header.bottomRight() + QPoint(0, 2));
        painter.drawLine(footer.topLeft() - QPoint(0, 2), footer.topRight() - QPoint(0, 2));
        painter.restore();
    }
    area.setTop(header.bottom() + 8);
    area.setBottom(footer.top() - 8);
}

int TZelEditorPrinter::CountPages(QsciScintilla* Editor)
{
    QTemporaryDir dir;
    TZelEditorPrinter measure;
    measure.setPageLayout(pageLayout());
    measure.setWrapMode(wrapMode());
    measure.setColorMode(colorMode());
    measure.setOutputFormat(QPrinter::PdfFormat);
    measure.setOutputFileName(dir.filePath(u"count.pdf"_s));
    measure.FCounting = true;
    measure.printRange(Editor);
    FPageCount = std::max(1, measure.FCounted);
    return FPageCount;
}

bool TZelEditorPrinter::PrintEditorText(QsciScintilla* Editor, int From, int To)
{
    if (PrintTime.isNull())
        PrintTime = QDateTime::currentDateTime();
    CountPages(Editor);
    if (From > 0) {
        setFromTo(From, To);
        setPrintRange(QPrinter::PageRange);
    }
    return printRange(Editor) >= 0;
}

void PrintEditor(QsciScintilla* Editor, const QString& Title, TPrintOperation Operation,
                 const TEditorPrintSettings& Settings)
{
    if (!Editor)
        return;
    TZelEditorPrinter printer;
    printer.Title = Title;
    printer.ApplySettings(Settings);
    printer.PrintTime = QDateTime::currentDateTime();
    if (Operation == poPrint) {
        const int pages = printer.CountPages(Editor);
        QPrintDialog dialog(&printer, Editor->window());
        dialog.setMinMax(1, pages);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        if (dialog.exec() != QDialog::Accepted)
            return;
        printer.printRange(Editor);
        return;
    }
    printer.CountPages(Editor);
    QPrintPreviewDialog preview(&printer, Editor->window());
    preview.setWindowTitle(u"Print Preview"_s);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&printer, Editor](QPrinter*) { printer.printRange(Editor); });
    preview.showMaximized();
    preview.exec();
}
