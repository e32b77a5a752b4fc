/*
 * Builds the editor with its gutter and highlighter, and keeps font and colours the same in all
 * three when either changes.
 */
#include "Korvane.SQLEditorPanel.h"

#include "Zel.SynHighlighterSQLite.h"
#include "Zel.UI.Fonts.Vcl.h"

#include <Qsci/qscilexer.h>

#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Serves as a measure, not as text: QScintilla makes the margin as wide as this string in the
// margin's font.
const QString kGutterDigits(10, u'0');

} // namespace

TKorvaneSQLEditorPanel::TKorvaneSQLEditorPanel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    FSynMemo = new TZelSynMemo(this);
    FSynMemo->setObjectName(u"SynMemo"_s);
    FSynMemo->setFrameStyle(QFrame::NoFrame);
    FSynMemo->setMarginType(0, QsciScintilla::NumberMargin);
    FSynMemo->setMarginLineNumbers(0, true);
    FSynMemo->setMarginWidth(0, kGutterDigits);
    FHighlighter = new TZelSynSQLiteSyn(this);
    FHighlighter->ApplyEditorTheme();
    FSynMemo->SetHighlighter(FHighlighter);
    FSynMemo->ApplyTheme();
    layout->addWidget(FSynMemo);
}

void TKorvaneSQLEditorPanel::SetEditorFont(const TFont& Font)
{
    const QFont font = FontToQFont(Font);
    FSynMemo->setFont(font);
    // The lexer's styles carry fonts of their own, which would otherwise override the editor's.
    if (QsciLexer* lexer = FSynMemo->lexer())
        lexer->setFont(font);
    FSynMemo->setMarginsFont(font);
    // Measured again after the margin's font is set, as the old width fits the old font.
    FSynMemo->setMarginWidth(0, kGutterDigits);
}

void TKorvaneSQLEditorPanel::ApplyScheme()
{
    FHighlighter->ApplyEditorTheme();
    FSynMemo->ApplyTheme();
}
