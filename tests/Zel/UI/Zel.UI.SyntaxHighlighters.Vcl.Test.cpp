/*
 * Checks that the colours and font styles of a highlighter reach the QScintilla lexer that draws
 * the text, first by asking bare lexers and then by counting pixels in a grabbed editor. The path
 * is highlighter, CreateLexerFor, ApplyHighlighterToLexer, then the editor. The schemes in
 * SyntaxHighlighters() are shared state, so the pixel test stores its scheme before ApplyScheme
 * and clears the list at the end. The last test covers the colour conversions, which follow the
 * application palette.
 */
#include "Zel.UI.SyntaxHighlighters.Vcl.h"

#include "Zel.Test.Support.h"
#include "Zel.UI.ColorTools.Vcl.h"

#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexerlua.h>
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qsciscintilla.h>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr TColor kEditor = RGBColor(0x1E, 0x1E, 0x1E);
constexpr TColor kKey = RGBColor(0x00, 0xFF, 0xFF);
constexpr TColor kString = RGBColor(0x00, 0xFF, 0x00);

// The program's dark JSON scheme, as the defaults build one.
void StoreDarkJSONScheme()
{
    auto* dark = new TSynJSONSyn;
    // Black differs from kEditor on purpose of the check: the editor test expects kEditor as
    // paper, so the background must come from ApplyScheme's argument and not from the stored
    // scheme.
    dark->ResetColors(clBlack);
    dark->GetKeyAttri()->SetForeground(kKey);
    dark->GetKeyAttri()->SetStyle(fsBold);
    dark->GetStringAttri()->SetForeground(kString);
    SyntaxHighlighters()->Clear();
    SyntaxHighlighters()->Add(dark);
}

// Counts exact matches only, with alpha masked off. Blended pixels at the edges of antialiased
// glyphs are not counted, so a text yields fewer hits than it has visible pixels.
qsizetype CountPixels(const QImage& image, const QColor& color)
{
    qsizetype n = 0;
    const QRgb wanted = color.rgb();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF);
    return n;
}

} // namespace

TEST(SyntaxHighlightersVcl, EachLanguageGetsItsLexerAndEveryStyleTheHighlightersColours)
{
    const struct { std::unique_ptr<TSynCustomHighlighter> h; const char* lexerClass; int keyStyle; } cases[] = {
        {std::make_unique<TSynJSONSyn>(), "QsciLexerJSON", QsciLexerJSON::Property},
        {std::make_unique<TSynPasSyn>(), "QsciLexerPascal", QsciLexerPascal::Keyword},
        {std::make_unique<TSynLuaSyn>(), "QsciLexerLua", QsciLexerLua::Keyword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lexerClass);
        QObject owner;
        c.h->ResetColors(kEditor);
        c.h->Attribute(u"KeyAttri"_s)->SetForeground(kKey);
        // Italic and underline are set and bold is left out, so the checks below see flags that
        // are on and one that is off.
        c.h->Attribute(u"KeyAttri"_s)->SetStyle(fsItalic | fsUnderline);
        QsciLexer* lexer = CreateLexerFor(*c.h, &owner);
        ASSERT_NE(lexer, nullptr);
        EXPECT_STREQ(lexer->metaObject()->className(), c.lexerClass);
        ApplyHighlighterToLexer(*c.h, *lexer);
        // The loop also covers style numbers that the language does not use, so none of the 128
        // may keep a paper of its own.
        for (int style = 0; style < 128; ++style)
            ASSERT_EQ(lexer->paper(style), ColorToQColor(kEditor)) << style;
        EXPECT_EQ(lexer->color(c.keyStyle), ColorToQColor(kKey));
        EXPECT_TRUE(lexer->font(c.keyStyle).italic());
        EXPECT_TRUE(lexer->font(c.keyStyle).underline());
        EXPECT_FALSE(lexer->font(c.keyStyle).bold());
        EXPECT_EQ(lexer->color(0), ColorToQColor(clWhite));   // the whitespace attribute's text
    }
    TSynCustomHighlighter none;
    EXPECT_EQ(CreateLexerFor(none, nullptr), nullptr);
}

TEST(SyntaxHighlightersVcl, AnEditorThemedDarkShowsJSONKeysInTheSchemesKeyColour)
{
    StoreDarkJSONScheme();
    // This highlighter is never given kKey or kString directly; it has to pick them up from the
    // stored scheme.
    TSynJSONSyn highlighter;
    highlighter.ApplyScheme(kEditor);

    QsciScintilla editor;
    QsciLexer* lexer = CreateLexerFor(highlighter, &editor);
    QFont font(u"Monospace"_s, 16);
    lexer->setDefaultFont(font);
    // The fonts go in before the highlighter is applied, because that step sets bold, italic and
    // underline per style. A plain font set afterwards would wipe out the bold of the keys.
    for (int style = 0; style < 128; ++style)
        lexer->setFont(font, style);
    ApplyHighlighterToLexer(highlighter, *lexer);
    editor.setLexer(lexer);
    editor.setMarginWidth(1, 0);
    editor.setCaretWidth(0);
    editor.SendScintilla(QsciScintillaBase::SCI_SETHSCROLLBAR, 0L);
    editor.setText(u"{\n  \"name\": \"Korvane\",\n  \"version\": 6,\n  \"portable\": false,\n  \"tags\": [\"sqlite\", \"editor\"]\n}\n"_s);
    editor.resize(520, 220);
    editor.show();
    QApplication::processEvents();

    for (int style = 0; style <= QsciLexerJSON::Error; ++style)
        EXPECT_EQ(lexer->paper(style), ColorToQColor(kEditor)) << style;
    const QImage shot = editor.grab().toImage();
    shot.save(ZelTest::ScreenshotPath(u"SyntaxHighlightersVcl.DarkJSONEditor"_s));
    EXPECT_GT(CountPixels(shot, ColorToQColor(kKey)), 20);      // "name", "version", ... in aqua
    EXPECT_GT(CountPixels(shot, ColorToQColor(kString)), 20);   // "Korvane" in lime
    // The limit is taken from the grabbed image, so it holds on scaled screens too: at 520 by 220
    // pixels more than 57200 must be background.
    EXPECT_GT(CountPixels(shot, ColorToQColor(kEditor)), shot.width() * shot.height() / 2);
    SyntaxHighlighters()->Clear();
}

TEST(ColorToolsVcl, SystemColoursFollowTheApplicationPalette)
{
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    // clWindow is read from the Base role, the background of text fields, and not from the Window
    // role.
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    QApplication::setPalette(dark);
    EXPECT_TRUE(IsDarkColor(clWindow));
    EXPECT_EQ(ColorToRGB(SystemColor(COLOR_WINDOWTEXT)), RGBColor(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(ColorToQColor(clWindow), QColor(0x1E, 0x1E, 0x1E));
    // The palette belongs to the whole application. It is put back before the next check, which
    // shows that the earlier dark answer was not kept.
    QApplication::setPalette(saved);
    EXPECT_EQ(ColorToQColor(clWindow), saved.color(QPalette::Base));
    EXPECT_FALSE(ColorToQColor(clNone).isValid());
    EXPECT_EQ(QColorToColor(QColor(1, 2, 3)), RGBColor(1, 2, 3));
}
