/*
 * Prints the text of a Scintilla editor with margins, header and footer, on a printer or into a
 * preview. The engine copies the text into a private editor, lays it out once on a throwaway PDF
 * engine to learn the page count, then prints it; QsciPrinter calls formatPage for each page to
 * draw the bands and set the text area. The count has to come first, because the header and footer
 * can show it. The manager owns the engine, fills in title, font and colours for a job, and opens
 * the dialog or the preview. The free functions at the end create a manager for a single call.
 */
#include "Zel.Printing.SynEdit.Vcl.h"

#include "Zel.Printing.PageSetup.Vcl.h"
#include "Zel.Printing.Report.Vcl.h"
#include "Zel.Printing.SynEdit.Preview.Vcl.h"
#include "Zel.SynMemo.DX.h"
#include "Zel.UI.SyntaxHighlighters.Vcl.h"

#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinterInfo>

#include <algorithm>
#include <map>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Takes the login name of the effective user from the password database, and the USER variable
// only if that gives nothing. The result is empty when both fail.
QString PrintingUserName()
{
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

// For example 2 cm gives 20, and 1000 thousandths of an inch give 25.4. A unit not listed counts
// as millimetres.
double EditorUnitsToMM(double Value, qint32 UnitSystem)
{
    switch (UnitSystem) {
    case usCM: return Value * 10;
    case usInch: return Value * 25.4;
    case muThousandthsOfInches: return Value * 0.0254;
    default: return Value;
    }
}

// The inverse of EditorUnitsToMM. A unit added to one switch has to be added to the other, or
// values change on a round trip.
double EditorMMToUnits(double MM, qint32 UnitSystem)
{
    switch (UnitSystem) {
    case usCM: return MM / 10;
    case usInch: return MM / 25.4;
    case muThousandthsOfInches: return MM / 0.0254;
    default: return MM;
    }
}

// --- header and footer ------------------------------------------------------------------------

THeaderFooter::THeaderFooter(bool IsHeader) : DefaultFont(u"DejaVu Sans"_s, 10), FIsHeader(IsHeader) {}

// Without a font the item takes DefaultFont as it stands now, so a later change of DefaultFont
// does not reach items already added.
void THeaderFooter::Add(const QString& Text, const QFont* Font, THeaderFooterAlignment Alignment, int LineNumber)
{
    Items.append({Text, Font ? *Font : DefaultFont, Alignment, LineNumber});
}

QList<int> THeaderFooter::Lines() const
{
    QList<int> lines;
    for (const THeaderFooterItem& item : Items)
        if (!lines.contains(item.LineNumber))
            lines.append(item.LineNumber);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Closes gaps so that lines count from 1: 2, 5, 5 becomes 1, 2, 2. The list is taken once before
// the loop, because the numbers it looks up change while the loop runs.
void THeaderFooter::FixLines()
{
    const QList<int> lines = Lines();
    for (THeaderFooterItem& item : Items)
        item.LineNumber = int(lines.indexOf(item.LineNumber)) + 1;
}

// --- engine -----------------------------------------------------------------------------------

TZelEditorPrinter::TZelEditorPrinter() : QsciPrinter(QPrinter::HighResolution), Font(u"DejaVu Sans Mono"_s, 10)
{
    // the margins are the engine's own and differ between odd and even pages
    setFullPage(true);
    // With full page and zero margins formatPage is handed the whole sheet, and takes the engine's
    // margins off it from the paper's edge.
    setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

TZelEditorPrinter::~TZelEditorPrinter() = default;

void TZelEditorPrinter::SetEditor(QsciScintilla* Editor)
{
    FEditor = Editor;
}

// Settings that were never set leave the engine's own values in place. A unit outside the known
// range is replaced by millimetres.
void TZelEditorPrinter::ApplySettings(const TEditorPrintSettings& Settings)
{
    if (!Settings.IsSet)
        return;
    Margins.UnitSystem = Settings.UnitSystem >= usMM && Settings.UnitSystem <= muThousandthsOfInches
                             ? Settings.UnitSystem
                             : usMM;
    Margins.SetValue(mvLeft, Settings.LeftMargin);
    Margins.SetValue(mvRight, Settings.RightMargin);
    Margins.SetValue(mvTop, Settings.TopMargin);
    Margins.SetValue(mvBottom, Settings.BottomMargin);
    LineNumbers = Settings.LineNumbers;
    LineNumbersInMargin = Settings.LineNumbersInMargin;
    Highlight = Settings.Highlight;
    Colors = Settings.Colors;
    Wrap = Settings.Wrap;
}

// The counterpart of ApplySettings, so a field added to one belongs in the other. IsSet is
// switched on, or ApplySettings would ignore the result.
TEditorPrintSettings TZelEditorPrinter::ReadSettings() const
{
    TEditorPrintSettings s;
    s.IsSet = true;
    s.UnitSystem = Margins.UnitSystem;
    s.LeftMargin = Margins.Value(mvLeft);
    s.RightMargin = Margins.Value(mvRight);
    s.TopMargin = Margins.Value(mvTop);
    s.BottomMargin = Margins.Value(mvBottom);
    s.LineNumbers = LineNumbers;
    s.LineNumbersInMargin = LineNumbersInMargin;
    s.Highlight = Highlight;
    s.Colors = Colors;
    s.Wrap = Wrap;
    return s;
}

// The printer name is taken over only from a native printer the system still lists; otherwise the
// engine keeps the one it has. Copies, paper and orientation follow the application's printer in
// either case.
void TZelEditorPrinter::ApplyCurrentPrinter()
{
    QPrinter& current = ApplicationPrinter();
    const QString name = current.printerName();
    if (current.outputFormat() == QPrinter::NativeFormat && !name.isEmpty()
        && QPrinterInfo::availablePrinterNames().contains(name))
        setPrinterName(name);
    setCopyCount(std::max(1, current.copyCount()));
    if (const QPageSize size = current.pageLayout().pageSize(); size.isValid())
        setPageSize(size);
    setPageOrientation(current.pageLayout().orientation());
    // Set last, so that margins brought in by a change of printer or paper do not remain.
    setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// The title goes in first, so a marker inside the title is expanded too. $PAGECOUNT$ shows the
// result of the last CountPages, and date and time come from PrintTime, which makes them the same
// on each page of a job.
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

void TZelEditorPrinter::PreparePrintEditor()
{
    // Keeps a time set for the job, so that repeated passes of one preview show the same one.
    if (PrintTime.isNull())
        PrintTime = QDateTime::currentDateTime();
    // A fresh editor each pass: the options may have changed since the last
    // one (the preview's page set-up), and it must never share the screen
    // editor's document, whose lexer belongs to the document.
    FPrintEditor = std::make_unique<QsciScintilla>();
    QsciScintilla& e = *FPrintEditor;
    QString text = FEditor ? FEditor->text() : QString();
    // Scintilla prints nothing of an empty text; a blank keeps the page with its header
    if (text.isEmpty())
        text = u" "_s;
    e.setFont(Font);
    e.setPaper(Qt::white);
    e.setColor(Qt::black);
    if (FEditor)
        e.setTabWidth(FEditor->tabWidth());
    if (Highlight && FHighlighter) {
        if (QsciLexer* lexer = CreateLexerFor(*FHighlighter, &e)) {
            // Without a style number these setters cover every style, so they come before the
            // highlighter's own colours and fonts, which they would otherwise overwrite.
            lexer->setDefaultFont(Font);
            lexer->setFont(Font);
            lexer->setDefaultPaper(Qt::white);
            lexer->setPaper(Qt::white);
            ApplyHighlighterToLexer(*FHighlighter, *lexer);
            e.setLexer(lexer);
        }
    }
    e.setText(text);
    // This editor is never shown, so nothing else would style the text in time. The -1 means up to
    // the end of the document.
    e.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
    e.setMarginsFont(Font);
    e.setMarginsBackgroundColor(Qt::white);
    e.setMarginsForegroundColor(QColor(96, 96, 96));
    // Leaves margin 0, the line numbers, as the only one that can take up width on paper.
    for (int margin = 1; margin < 5; ++margin)
        e.setMarginWidth(margin, 0);
    e.setMarginType(0, QsciScintilla::NumberMargin);
    // Scintilla prints the numbers in a width of its own ("99999" and three blanks)
    e.setMarginWidth(0, LineNumbers ? u"99999"_s : QString());
    if (!LineNumbers)
        e.setMarginWidth(0, 0);
    // Both modes force white paper; the first keeps the text colours, the second prints all text
    // black.
    e.SendScintilla(QsciScintillaBase::SCI_SETPRINTCOLOURMODE,
                    Colors ? QsciScintillaBase::SC_PRINT_COLOURONWHITE : QsciScintillaBase::SC_PRINT_BLACKONWHITE);
    // Wrapping is set on the printer, not on the print editor, so CountPages has to copy it to its
    // measuring engine separately.
    setWrapMode(Wrap ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
}

// Adds up the tallest item of each line, with fonts measured for Device, so the result is in that
// device's pixels. DrawBand computes its rows the same way; if the two differ, the text no longer
// fits its frame.
double TZelEditorPrinter::BandTextHeight(const THeaderFooter& Band, QPaintDevice* Device) const
{
    double height = 0;
    for (int line : Band.Lines()) {
        double lineHeight = 0;
        for (const THeaderFooterItem& item : Band.Items)
            if (item.LineNumber == line)
                lineHeight = std::max(lineHeight, QFontMetricsF(item.Font, Device).height());
        height += lineHeight;
    }
    return height;
}

// Draws shading, frame and text in that order, so that the shading covers neither. Pixel is device
// pixels per millimetre. The painter's state is saved and restored, because the page's text is
// printed with the same painter.
void TZelEditorPrinter::DrawBand(QPainter& Painter, const THeaderFooter& Band, const QRectF& Area, int Page,
                                 double Pixel)
{
    auto paper = [this](const QColor& c) { return Colors ? c : QColor(qGray(c.rgb()), qGray(c.rgb()), qGray(c.rgb())); };
    Painter.save();
    QPen pen(paper(Band.LineColor));
    // A quarter of a millimetre, but at least one pixel: at 600 dpi about 5.9 pixels, at 96 dpi it
    // would be 0.94 and becomes 1.
    pen.setWidthF(std::max(1.0, 0.25 * Pixel));
    if (Band.FrameTypes & ftShaded)
        Painter.fillRect(Area, paper(Band.ShadedColor));
    Painter.setPen(pen);
    Painter.setBrush(Qt::NoBrush);
    // A box includes the line, so ftLine counts only without ftBox. The line lies on the side
    // facing the text: below a header, above a footer.
    if (Band.FrameTypes & ftBox)
        Painter.drawRect(Area);
    else if (Band.FrameTypes & ftLine) {
        if (Band.IsHeader())
            Painter.drawLine(Area.bottomLeft(), Area.bottomRight());
        else
            Painter.drawLine(Area.topLeft(), Area.topRight());
    }
    Painter.setPen(QColor(Qt::black));
    const double inner = Margins.MM(mvHFInternalMargin) * Pixel;
    const double left = Area.left() + Margins.MM(mvLeftHFTextIndent) * Pixel;
    const double right = Area.right() - Margins.MM(mvRightHFTextIndent) * Pixel;
    // Left and right items change places on even pages; centred ones stay.
    const bool swap = Band.MirrorPosition && Page % 2 == 0;
    double y = Area.top() + inner;
    for (int line : Band.Lines()) {
        double lineHeight = 0;
        for (const THeaderFooterItem& item : Band.Items)
            if (item.LineNumber == line)
                lineHeight = std::max(lineHeight, QFontMetricsF(item.Font, Painter.device()).height());
        // Items of one line share this row and are aligned to its bottom, so a small font sits
        // level with a large one. Indents wider than the band give a row of zero width, not a
        // negative one.
        const QRectF row(left, y, std::max(0.0, right - left), lineHeight);
        for (const THeaderFooterItem& item : Band.Items) {
            if (item.LineNumber != line)
                continue;
            THeaderFooterAlignment a = item.Alignment;
            if (swap && a != hfaCenter)
                a = a == hfaLeft ? hfaRight : hfaLeft;
            const Qt::Alignment align =
                (a == hfaLeft ? Qt::AlignLeft : a == hfaRight ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignBottom;
            Painter.setFont(item.Font);
            Painter.drawText(row, int(align | Qt::TextSingleLine), Expand(item.Text, Page));
        }
        y += lineHeight;
    }
    Painter.restore();
}

// QsciPrinter calls this for each page it lays out, with drawing false for pages that are only
// measured. The text area must come out the same in both cases, or the page breaks of the count
// would differ from those of the print.
void TZelEditorPrinter::formatPage(QPainter& painter, bool drawing, QRect& area, int pagenr)
{
    if (FCounting)
        FCounted = std::max(FCounted, pagenr);
    const double pixel = painter.device()->logicalDpiY() / 25.4;   // device pixels per mm
    const double pixelX = painter.device()->logicalDpiX() / 25.4;
    const QRectF page = area;
    const bool mirrored = Margins.MirrorMargins && pagenr % 2 == 0;
    // With left 20, right 10 and gutter 5 mm, page 1 has 25 on the left and 10 on the right; page
    // 2, when mirrored, has 10 on the left and 25 on the right.
    double left = Margins.MM(mirrored ? mvRight : mvLeft) * pixelX;
    double right = Margins.MM(mirrored ? mvLeft : mvRight) * pixelX;
    // the gutter is on the binding side: the left of odd pages, the right of mirrored even ones
    (mirrored ? right : left) += Margins.MM(mvGutter) * pixelX;
    const double top = Margins.MM(mvTop) * pixel;
    const double bottom = Margins.MM(mvBottom) * pixel;
    const double inner = Margins.MM(mvHFInternalMargin) * pixel;
    const double width = std::max(1.0, page.width() - left - right);
    if (!Header.Items.isEmpty()) {
        const double height = BandTextHeight(Header, painter.device()) + 2 * inner;
        // mvHeader is the distance from the top of the sheet to the bottom of the band: at 15 mm a
        // band 10 mm high runs from 5 to 15. A band 20 mm high would start above the sheet, so it
        // is moved down to run from 0 to 20.
        const double frame = page.top() + Margins.MM(mvHeader) * pixel;
        if (drawing)
            DrawBand(painter, Header, QRectF(page.left() + left, std::max(page.top(), frame - height), width, height),
                     pagenr, pixel);
    }
    if (!Footer.Items.isEmpty()) {
        const double height = BandTextHeight(Footer, painter.device()) + 2 * inner;
        // Measured from the bottom edge to the top of the band. On a 297 mm sheet with mvFooter
        // 15, a 10 mm band runs from 282 to 292; a 20 mm band is moved up to start at 277.
        const double frame = page.bottom() - Margins.MM(mvFooter) * pixel;
        if (drawing)
            DrawBand(painter, Footer,
                     QRectF(page.left() + left, std::min(frame, page.bottom() - height), width, height), pagenr,
                     pixel);
    }
    double textLeft = page.left() + left;
    // Moves the area left by the width Scintilla gives the numbers, so they stand in the margin
    // and the text itself starts at it. The sheet's edge is the limit, and the right edge stays
    // where it was.
    if (LineNumbers && LineNumbersInMargin)
        textLeft = std::max(page.left(), textLeft - QFontMetricsF(Font, painter.device()).horizontalAdvance(u"99999   "_s));
    const double textTop = page.top() + top;
    // Keeps the area at least one millimetre high when the margins use up the page. The height of
    // header and footer plays no part here: only the top and bottom margins place the text.
    const double textBottom = std::max(textTop + pixel, page.bottom() - bottom);
    area = QRectF(QPointF(textLeft, textTop), QPointF(page.left() + left + width, textBottom)).toRect();
}

// Lays the job out on a second engine and takes the highest page number formatPage saw, at least
// 1. It also builds the print editor that Print and Render then use, so they call it first.
// Whatever affects the layout has to be copied to the second engine; title and time are not
// needed, as no band is drawn there.
int TZelEditorPrinter::CountPages()
{
    PreparePrintEditor();
    // Declared before the measuring engine, so the folder is removed only after that engine has
    // been destroyed.
    QTemporaryDir dir;
    TZelEditorPrinter measure;
    measure.setOutputFormat(QPrinter::PdfFormat);
    measure.setOutputFileName(dir.filePath(u"count.pdf"_s));
    // Font heights and line breaks depend on the resolution, so the count holds only if both
    // engines use the same one.
    measure.setResolution(resolution());
    measure.setPageLayout(pageLayout());
    measure.setFullPage(true);
    measure.Font = Font;
    measure.Margins = Margins;
    measure.Header = Header;
    measure.Footer = Footer;
    measure.LineNumbers = LineNumbers;
    measure.LineNumbersInMargin = LineNumbersInMargin;
    measure.setWrapMode(wrapMode());
    measure.FCounting = true;
    // only laid out: pages before the first one printed are measured, not drawn
    measure.setPrintRange(QPrinter::PageRange);
    // No page number gets this far, so every page of the job falls before the range.
    measure.setFromTo(1000000000, 1000000000);
    QPainter painter(&measure);
    measure.printRange(FPrintEditor.get(), painter);
    painter.end();
    FPageCount = std::max(1, measure.FCounted);
    return FPageCount;
}

// From below 1 prints everything. To smaller than From prints one page: Print(5, 2) gives page 5.
// False means that printRange reported a failure.
bool TZelEditorPrinter::Print(int From, int To)
{
    CountPages();
    if (From > 0) {
        setPrintRange(QPrinter::PageRange);
        setFromTo(From, std::max(From, To));
    } else {
        setPrintRange(QPrinter::AllPages);
        setFromTo(0, 0);
    }
    const bool done = printRange(FPrintEditor.get()) != 0;
    // a later preview of this engine shows the whole job again
    setPrintRange(QPrinter::AllPages);
    setFromTo(0, 0);
    return done;
}

// Expects a painter already open on this engine, and draws all pages whatever range was set
// before.
bool TZelEditorPrinter::Render(QPainter& Painter)
{
    CountPages();
    setPrintRange(QPrinter::AllPages);
    setFromTo(0, 0);
    return printRange(FPrintEditor.get(), Painter) != 0;
}

// The pages are counted first to give the dialog its upper limit. Print counts them again, because
// the dialog may have changed the printer or the paper and with them the page breaks. False stands
// for a cancelled dialog as well as a failed print.
bool TZelEditorPrinter::PrintWithDialog(QWidget* Parent)
{
    const int pages = CountPages();
    setCollateCopies(true);
    setCopyCount(std::max(1, ApplicationPrinter().copyCount()));
    setPrintRange(QPrinter::AllPages);
    setFromTo(0, 0);
    QPrintDialog dialog(this, Parent);
    dialog.setMinMax(1, pages);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCollateCopies);
    dialog.setPrintRange(QAbstractPrintDialog::AllPages);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The qualified name is needed: QsciPrinter's own printRange, which prints, hides the QPrinter
    // function that returns the chosen range.
    if (QPrinter::printRange() == QPrinter::PageRange && fromPage() > 0)
        return Print(fromPage(), toPage());
    return Print();
}

// --- manager ----------------------------------------------------------------------------------

namespace ZelEditorPrint {

// Sets up the fixed layout: title and page number on the first header line, date and time in 6
// point on the second, page number and user name in the footer. Settings applied afterwards can
// still change colours and margins.
TZelPrintManager::TZelPrintManager() : FSynEditPrint(std::make_unique<TZelEditorPrinter>())
{
    TZelEditorPrinter& p = *FSynEditPrint;
    p.Colors = true;
    QFont small = p.Header.DefaultFont;
    small.setPointSize(6);
    p.Header.Add(u"$TITLE$"_s, nullptr, hfaLeft, 1);
    p.Header.Add(u"Page: $PAGENUM$ of $PAGECOUNT$"_s, nullptr, hfaRight, 1);
    p.Header.Add(u"Print Date: $DATE$. Time: $TIME$"_s, &small, hfaRight, 2);
    QFont footerSmall = p.Footer.DefaultFont;
    footerSmall.setPointSize(6);
    p.Footer.Add(u"$PAGENUM$/$PAGECOUNT$"_s, nullptr, hfaRight, 1);
    p.Footer.Add(u"Printed by "_s + PrintingUserName(), &footerSmall, hfaLeft, 1);
    p.ApplyCurrentPrinter();
}

TZelPrintManager::~TZelPrintManager() = default;

// Loads the engine for one job. The editor must not be null, which Print checks beforehand. The
// lexer's default font takes precedence over the widget's font.
void TZelPrintManager::Prepare(QsciScintilla* Editor, const QString& Title)
{
    TZelEditorPrinter& p = *FSynEditPrint;
    p.Font = Editor->font();
    if (QsciLexer* lexer = Editor->lexer())
        p.Font = lexer->defaultFont();
    p.Title = Title;
    p.SetEditor(Editor);
    p.PrintTime = QDateTime::currentDateTime();
    // Paper takes the light scheme of the editor's language, whatever the
    // screen shows: a copy of the editor's highlighter (its keywords and
    // names) coloured by the stored light scheme, or the plain one.
    FJobHighlighter.reset();
    const auto* memo = qobject_cast<TSynMemoDX*>(Editor);
    // Only a TSynMemoDX can supply a highlighter. For other editors none is made, and the text
    // prints without a lexer.
    if (const TSynCustomHighlighter* shown = memo ? memo->Highlighter() : nullptr) {
        // Creates an object of the same class as the one shown. It is null if that class has no
        // invokable constructor without arguments, and the job then prints plain.
        QObject* made = shown->metaObject()->newInstance();
        FJobHighlighter.reset(qobject_cast<TSynCustomHighlighter*>(made));
        if (!FJobHighlighter)
            delete made;
        else {
            shown->CopyTo(FJobHighlighter.get());
            // Comes after the copy, so that colours copied from the screen's highlighter do not
            // have the last word.
            FJobHighlighter->ApplyLightScheme();
        }
    }
    // The engine gets a bare pointer while the manager keeps the object, so Print has to take the
    // pointer back before it frees the object.
    p.SetHighlighter(FJobHighlighter.get());
    // a highlighter is always chosen, so a job always prints highlighted
    p.Highlight = true;
}

// Without an editor, or with any other operation, nothing happens. Both branches return only when
// the dialog or the preview is finished, so the job's highlighter can be released at the end.
void TZelPrintManager::Print(QsciScintilla* Editor, const QString& Title, TPrintOperation Operation)
{
    if (!Editor || (Operation != poPrint && Operation != poPreview))
        return;
    Prepare(Editor, Title);
    if (Operation == poPrint)
        FSynEditPrint->PrintWithDialog(Editor->window());
    else {
        TPrintPreviewDlg preview;
        preview.SetSynEditPrint(FSynEditPrint.get());
        // Queued, so the call runs inside the preview's modal loop, once the window is up. With
        // the preview as context, the call is dropped if the window is destroyed first.
        if (OnPreviewShown)
            QMetaObject::invokeMethod(&preview, [&preview] { OnPreviewShown(&preview); }, Qt::QueuedConnection);
        preview.ShowModal();
    }
    // The engine outlives the job, so its pointer is cleared before the highlighter is deleted.
    FSynEditPrint->SetHighlighter(nullptr);
    FJobHighlighter.reset();
}

bool TZelPrintManager::PageSetup()
{
    return ShowPageSetupDialog(*FSynEditPrint);
}

} // namespace ZelEditorPrint

void ApplyToSynEditPrint(const TEditorPrintSettings& Settings, TZelEditorPrinter& SynEditPrint)
{
    SynEditPrint.ApplySettings(Settings);
}

void ReadFromSynEditPrint(const TZelEditorPrinter& SynEditPrint, TEditorPrintSettings& Settings)
{
    Settings = SynEditPrint.ReadSettings();
}

// Settings are only read: what the user changes in the preview's page set-up ends with this
// manager and does not come back to the caller.
void PrintEditor(QsciScintilla* Editor, const QString& Title, TPrintOperation Operation,
                 const TEditorPrintSettings& Settings)
{
    ZelEditorPrint::TZelPrintManager manager;
    ApplyToSynEditPrint(Settings, manager.SynEditPrint());
    manager.Print(Editor, Title, Operation);
}

// Settings change only when the dialog is accepted. If they were not set before, the dialog starts
// from the engine's own values, and they come back with IsSet on.
bool PageSetupEditor(TEditorPrintSettings& Settings)
{
    ZelEditorPrint::TZelPrintManager manager;
    ApplyToSynEditPrint(Settings, manager.SynEditPrint());
    if (!manager.PageSetup())
        return false;
    ReadFromSynEditPrint(manager.SynEditPrint(), Settings);
    return true;
}
