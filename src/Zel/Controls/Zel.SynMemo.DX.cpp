#include "Zel.SynMemo.DX.h"

#include "SynScrollBar.h"
#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.EditorThemes.h"
#include "Zel.UI.SyntaxHighlighters.Vcl.h"

#include <Qsci/qscilexer.h>

#include <QtCore/QEvent>

TSynMemoDX::TSynMemoDX(QWidget* parent)
    : QsciScintilla(parent),
      FVertical(new TSynEditScrollBar(Qt::Vertical)),
      FHorizontal(new TSynEditScrollBar(Qt::Horizontal))
{
    // the scroll area takes the bars; the editor still hears their moves
    setVerticalScrollBar(FVertical);
    setHorizontalScrollBar(FHorizontal);
    connect(FVertical, SIGNAL(valueChanged(int)), this, SLOT(handleVSb(int)));
    connect(FHorizontal, SIGNAL(valueChanged(int)), this, SLOT(handleHSb(int)));
    ApplyTheme();
}

void TSynMemoDX::SetHighlighter(TSynCustomHighlighter* Value)
{
    if (Value == FHighlighter)
        return;
    QsciLexer* old = lexer();
    FHighlighter = Value;
    QsciLexer* lexer = Value ? CreateLexerFor(*Value, this) : nullptr;
    if (lexer) {
        // A lexer paints every style in a font of its own, a proportional one
        // unless told, and the memo's font no longer reaches the text once it
        // is set: it starts in the memo's font, and the highlighter's
        // attributes only add bold, italic and the lines.
        lexer->setDefaultFont(font());
        lexer->setFont(font());
    }
    setLexer(lexer);
    delete old;
}

void TSynMemoDX::ApplyTheme()
{
    if (FApplying)
        return;
    FApplying = true;
    const IEditorThemeRef theme = EditorTheme();
    const QColor paper = ColorToQColor(theme->GetColor());
    const QColor text = ColorToQColor(theme->GetFontColor());
    setPaper(paper);
    setColor(text);
    // Scintilla's margins have one colour: a gradient ends in the theme's end colour
    setEdgeColor(ColorToQColor(theme->GetRightEdgeColor()));
    setCaretForegroundColor(text);
    if (FHighlighter) {
        FHighlighter->ApplyEditorTheme();
        // the lexer tells the editor of each style it changes
        if (QsciLexer* l = lexer())
            ApplyHighlighterToLexer(*FHighlighter, *l);
    }
    // after the lexer, whose styles reach the margins' too; Scintilla's
    // margins have one colour, so a gradient shows its end colour
    setMarginsBackgroundColor(ColorToQColor(theme->GetGutterGradient() ? theme->GetGutterGradientEndColor()
                                                                         : theme->GetGutterColor()));
    setMarginsForegroundColor(ColorToQColor(theme->GetGutterFontColor()));
    setFoldMarginColors(ColorToQColor(theme->GetGutterBorderColor()), ColorToQColor(theme->GetGutterColor()));
    update();
    FApplying = false;
}

void TSynMemoDX::changeEvent(QEvent* e)
{
    QsciScintilla::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange
        || e->type() == QEvent::ApplicationPaletteChange)
        ApplyTheme();
}
