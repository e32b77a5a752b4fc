#pragma once
// Printing of a code editor's text. The engine (TZelEditorPrinter) lays the
// text out with QScintilla's printer on a hidden editor that holds a copy of
// the text and the light scheme of its language, so paper never shows the
// screen's (possibly dark) colours. Around the text it draws a header and a
// footer made of items (text with macros, font, alignment, line number) with
// their frame, and keeps the margins, gutter, mirrored margins and indents of
// its own margins object. "$TITLE$", "$PAGENUM$", "$PAGECOUNT$", "$DATE$"
// and "$TIME$" are filled on every page; a measuring pass into a throw-away
// PDF gives the page count before the pages are drawn. Main thread.

#include "Zel.Printing.FastReports.h"

#include <Qsci/qsciprinter.h>

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <functional>
#include <memory>

class QWidget;
class QsciScintilla;
class TSynCustomHighlighter;

// The user printing: the account's name, else $USER; never raises.
QString PrintingUserName();
// A length of the settings' unit system in millimetres, and back.
double EditorUnitsToMM(double Value, qint32 UnitSystem);
double EditorMMToUnits(double MM, qint32 UnitSystem);

// The ten lengths of an editor page, in the order the page set-up shows them.
enum TMarginValue {
    mvLeft, mvRight, mvTop, mvBottom, mvGutter, mvHeader, mvFooter, mvHFInternalMargin, mvLeftHFTextIndent,
    mvRightHFTextIndent, mvCount
};

// Lengths kept in millimetres, read and written in the current unit system,
// so changing the unit converts nothing that is stored. Header and Footer are
// the distances from the paper's top and bottom edges to the header's frame
// line and the footer's.
class TSynEditPrintMargins
{
public:
    qint32 UnitSystem = usMM;
    bool MirrorMargins = false;

    double Value(TMarginValue Which) const { return EditorMMToUnits(FMM[Which], UnitSystem); }
    void SetValue(TMarginValue Which, double Value) { FMM[Which] = EditorUnitsToMM(Value, UnitSystem); }
    double MM(TMarginValue Which) const { return FMM[Which]; }

private:
    double FMM[mvCount] = {25, 15, 25, 25, 0, 15, 15, 0.5, 2, 2};
};

enum THeaderFooterAlignment { hfaLeft, hfaCenter, hfaRight };
// Frame bits of a header or footer.
enum { ftLine = 1, ftBox = 2, ftShaded = 4 };

struct THeaderFooterItem
{
    QString Text;
    QFont Font;
    THeaderFooterAlignment Alignment = hfaLeft;
    int LineNumber = 1;
};

class THeaderFooter
{
public:
    explicit THeaderFooter(bool IsHeader);

    bool IsHeader() const { return FIsHeader; }
    QFont DefaultFont;
    int FrameTypes = ftLine;
    QColor LineColor = Qt::black;
    QColor ShadedColor = QColor(192, 192, 192);
    // Left and right items change sides on even pages.
    bool MirrorPosition = false;
    QList<THeaderFooterItem> Items;

    // Font nullptr: the default font.
    void Add(const QString& Text, const QFont* Font, THeaderFooterAlignment Alignment, int LineNumber);
    void Clear() { Items.clear(); }
    // Numbers the lines 1, 2, ... in the order of their numbers, gaps closed;
    // items keep their order otherwise.
    void FixLines();
    // The distinct line numbers, ascending.
    QList<int> Lines() const;

private:
    bool FIsHeader;
};

class TZelEditorPrinter : public QsciPrinter
{
public:
    TZelEditorPrinter();
    ~TZelEditorPrinter() override;

    QString Title;
    QDateTime PrintTime;
    // The text's font (the editor's when a job is prepared from one).
    QFont Font;
    TSynEditPrintMargins Margins;
    THeaderFooter Header{true};
    THeaderFooter Footer{false};
    bool LineNumbers = false;
    bool LineNumbersInMargin = false;
    bool Highlight = true;
    bool Colors = true;
    bool Wrap = true;

    // The editor whose text is printed (not owned; its text is copied at each pass).
    void SetEditor(QsciScintilla* Editor);
    QsciScintilla* Editor() const { return FEditor; }
    // The scheme the text is coloured with (not owned); nullptr prints black on white.
    void SetHighlighter(const TSynCustomHighlighter* Highlighter) { FHighlighter = Highlighter; }
    const TSynCustomHighlighter* Highlighter() const { return FHighlighter; }

    // Margins, unit and the five options from the record (nothing when it is not set).
    void ApplySettings(const TEditorPrintSettings& Settings);
    // The record of the margins, unit and options (set).
    TEditorPrintSettings ReadSettings() const;
    // The paper of the application's printer: its name (when it is a real
    // queue), paper size, orientation and copies.
    void ApplyCurrentPrinter();

    // Counts the pages on this printer's paper, drawing nothing.
    int CountPages();
    int PageCount() const { return FPageCount; }
    // Prints pages From to To (1-based, numbered as in the whole job; 0 for
    // all) on this printer after counting them.
    bool Print(int From = 0, int To = 0);
    // Draws the whole job with Painter, begun on this printer (the preview's pass).
    bool Render(QPainter& Painter);
    // The print dialog: pages 1 to the page count, collated, no selection or
    // file; false when cancelled.
    bool PrintWithDialog(QWidget* Parent = nullptr);

    QString Expand(const QString& Text, int Page) const;
    // The hidden editor the last pass laid out (for tests).
    QsciScintilla* PrintEditor() const { return FPrintEditor.get(); }

    void formatPage(QPainter& painter, bool drawing, QRect& area, int pagenr) override;

private:
    void PreparePrintEditor();
    void DrawBand(QPainter& Painter, const THeaderFooter& Band, const QRectF& Area, int Page, double Pixel);
    double BandTextHeight(const THeaderFooter& Band, QPaintDevice* Device) const;

    QPointer<QsciScintilla> FEditor;
    const TSynCustomHighlighter* FHighlighter = nullptr;
    std::unique_ptr<QsciScintilla> FPrintEditor;
    int FPageCount = 0;
    int FCounted = 0;
    bool FCounting = false;
};

// The editor print manager: one job of printing, previewing or setting up.
// Its engine carries the default header and footer lines; what the page
// set-up changes of them lasts as long as the manager.
namespace ZelEditorPrint {

class TZelPrintManager
{
public:
    TZelPrintManager();
    ~TZelPrintManager();

    TZelEditorPrinter& SynEditPrint() { return *FSynEditPrint; }
    // poPrint: the print dialog, then the printer; poPreview: the preview window.
    void Print(QsciScintilla* Editor, const QString& Title, TPrintOperation Operation);
    // The page set-up dialog on the engine; true when confirmed.
    bool PageSetup();
    // The engine ready for Editor: font, title, text and the light scheme of
    // its language (or none). What it made is freed by the manager.
    void Prepare(QsciScintilla* Editor, const QString& Title);

    // Called with the preview window before it is shown modally (tests).
    static inline std::function<void(QWidget* Window)> OnPreviewShown;

private:
    std::unique_ptr<TZelEditorPrinter> FSynEditPrint;
    std::unique_ptr<TSynCustomHighlighter> FJobHighlighter;
};

} // namespace ZelEditorPrint

void ApplyToSynEditPrint(const TEditorPrintSettings& Settings, TZelEditorPrinter& SynEditPrint);
void ReadFromSynEditPrint(const TZelEditorPrinter& SynEditPrint, TEditorPrintSettings& Settings);

void PrintEditor(QsciScintilla* Editor, const QString& Title, TPrintOperation Operation,
                 const TEditorPrintSettings& Settings);
// The page set-up dialog over the record; the record is read back only when
// it is confirmed. True when confirmed.
bool PageSetupEditor(TEditorPrintSettings& Settings);
