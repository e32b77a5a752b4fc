/*
 * Turns a highlighter's named attributes into the styles of a QScintilla lexer. CreateLexerFor
 * picks the lexer from the highlighter's class and applies no colours itself.
 * ApplyHighlighterToLexer then paints the whitespace attribute as a base coat and lays the token
 * attributes over it, using a table of style numbers and attribute names chosen by the lexer's
 * class.
 */
#include "Zel.UI.SyntaxHighlighters.Vcl.h"

#include "Zel.SynHighlighterSQL.Vcl.h"
#include "Zel.UI.ColorTools.Vcl.h"

#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexerlua.h>
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qsciscintillabase.h>

#include <span>

using namespace Qt::StringLiterals;

namespace {

// Attribute is looked up in the highlighter by exact, case-sensitive name, so it must match the
// string given to AddAttribute there. A name the highlighter lacks is skipped without an error and
// the style keeps the base coat.
struct TStyleAttribute
{
    int Style;
    const char16_t* Attribute;
};

// Styles that a table leaves out take the whitespace attribute.
constexpr TStyleAttribute JSONStyles[] = {
    {QsciLexerJSON::Number, u"NumberAttri"}, {QsciLexerJSON::String, u"StringAttri"},
    {QsciLexerJSON::UnclosedString, u"StringAttri"}, {QsciLexerJSON::Property, u"KeyAttri"},
    {QsciLexerJSON::EscapeSequence, u"EscapeAttri"}, {QsciLexerJSON::Operator, u"SymbolAttri"},
    {QsciLexerJSON::IRI, u"StringAttri"}, {QsciLexerJSON::IRICompact, u"StringAttri"},
    {QsciLexerJSON::Keyword, u"ReservedAttri"}, {QsciLexerJSON::KeywordLD, u"ReservedAttri"},
    {QsciLexerJSON::Error, u"IllegalCharAttri"},
};

constexpr TStyleAttribute PascalStyles[] = {
    {QsciLexerPascal::Identifier, u"IdentifierAttri"}, {QsciLexerPascal::Comment, u"CommentAttri"},
    {QsciLexerPascal::CommentParenthesis, u"CommentAttri"}, {QsciLexerPascal::CommentLine, u"CommentAttri"},
    {QsciLexerPascal::PreProcessor, u"DirectiveAttri"}, {QsciLexerPascal::PreProcessorParenthesis, u"DirectiveAttri"},
    {QsciLexerPascal::Number, u"NumberAttri"}, {QsciLexerPascal::HexNumber, u"HexAttri"},
    {QsciLexerPascal::Keyword, u"KeyAttri"}, {QsciLexerPascal::SingleQuotedString, u"StringAttri"},
    {QsciLexerPascal::UnclosedString, u"StringAttri"}, {QsciLexerPascal::Character, u"CharAttri"},
    {QsciLexerPascal::Operator, u"SymbolAttri"}, {QsciLexerPascal::Asm, u"AsmAttri"},
};

// TSynLuaSyn has no number or operator attribute, so those styles have no row and keep the
// whitespace look. The library function groups share the identifier attribute.
constexpr TStyleAttribute LuaStyles[] = {
    {QsciLexerLua::Comment, u"CommentAttri"}, {QsciLexerLua::LineComment, u"CommentAttri"},
    {QsciLexerLua::Keyword, u"KeyAttri"}, {QsciLexerLua::String, u"StringAttri"},
    {QsciLexerLua::Character, u"StringAttri"}, {QsciLexerLua::UnclosedString, u"StringAttri"},
    {QsciLexerLua::LiteralString, u"LuaMStringAttri"}, {QsciLexerLua::Identifier, u"IdentifierAttri"},
    {QsciLexerLua::BasicFunctions, u"IdentifierAttri"}, {QsciLexerLua::StringTableMathsFunctions, u"IdentifierAttri"},
    {QsciLexerLua::CoroutinesIOSystemFacilities, u"IdentifierAttri"}, {QsciLexerLua::Label, u"IdentifierAttri"},
};

// One style per token kind; unknown characters paint as identifiers.
constexpr TStyleAttribute SQLStyles[] = {
    {tkComment, u"Comment"}, {tkDatatype, u"DataType"}, {tkDefaultPackage, u"DefaultPackages"},
    {tkException, u"Exception"}, {tkFunction, u"Function"}, {tkIdentifier, u"Identifier"},
    {tkKey, u"ReservedWord"}, {tkNumber, u"Number"}, {tkSpace, u"Space"}, {tkPLSQL, u"PLSQL-ReservedWord"},
    {tkSQLPlus, u"SQLPlus-Command"}, {tkString, u"String"}, {tkSymbol, u"Symbol"}, {tkTableName, u"TableName"},
    {tkUnknown, u"Identifier"}, {tkVariable, u"Variable"}, {tkConditionalComment, u"ConditionalComment"},
    {tkDelimitedIdentifier, u"DelimitedIdentifier"},
};

// The returned span points into the constant tables above, which have static storage, so it stays
// valid after the call.
std::span<const TStyleAttribute> StylesOf(const QsciLexer& lexer)
{
    if (qobject_cast<const TZelSynSQLLexer*>(&lexer))
        return SQLStyles;
    if (qobject_cast<const QsciLexerJSON*>(&lexer))
        return JSONStyles;
    if (qobject_cast<const QsciLexerPascal*>(&lexer))
        return PascalStyles;
    if (qobject_cast<const QsciLexerLua*>(&lexer))
        return LuaStyles;
    // The caller's loop then does nothing, and a lexer of another class gets just the whitespace
    // coat.
    return {};
}

// Colours are optional here but font flags are not. An invalid colour leaves the style's own,
// while the four flags are written on or off, so an attribute without fsBold clears a bold set
// earlier.
void ApplyAttribute(const TSynHighlighterAttributes& a, QsciLexer& lexer, int style)
{
    if (const QColor paper = ColorToQColor(a.Background()); paper.isValid())
        lexer.setPaper(paper, style);
    if (const QColor color = ColorToQColor(a.Foreground()); color.isValid())
        lexer.setColor(color, style);
    // Starting from the style's current font keeps its family and size.
    QFont font = lexer.font(style);
    font.setBold(a.Style().testFlag(fsBold));
    font.setItalic(a.Style().testFlag(fsItalic));
    font.setUnderline(a.Style().testFlag(fsUnderline));
    font.setStrikeOut(a.Style().testFlag(fsStrikeOut));
    lexer.setFont(font, style);
}

} // namespace

// The tests use qobject_cast, so a descendant of a listed class gets the same lexer as its base.
// The SQL lexer is also handed the highlighter itself, the others only their parent.
QsciLexer* CreateLexerFor(const TSynCustomHighlighter& Highlighter, QObject* parent)
{
    // the scanner's position is all the lexer changes of the highlighter
    if (const auto* sql = qobject_cast<const TZelSynSQLSyn*>(&Highlighter))
        return new TZelSynSQLLexer(const_cast<TZelSynSQLSyn*>(sql), parent);
    if (qobject_cast<const TSynJSONSyn*>(&Highlighter))
        return new QsciLexerJSON(parent);
    if (qobject_cast<const TSynPasSyn*>(&Highlighter))
        return new QsciLexerPascal(parent);
    if (qobject_cast<const TSynLuaSyn*>(&Highlighter))
        return new QsciLexerLua(parent);
    // A plain TSynCustomHighlighter ends up here too, so callers have to test the result.
    return nullptr;
}

// The order matters: the first loop also writes the styles named in the table, so running it last
// would wipe out the token colours.
void ApplyHighlighterToLexer(const TSynCustomHighlighter& Highlighter, QsciLexer& Lexer)
{
    // With Scintilla's values 32 and 39 for the two limits, styles 0 to 32 and 40 to 127 are
    // painted and 33 to 39 are left alone. A highlighter without a whitespace attribute skips the
    // whole coat.
    if (const TSynHighlighterAttributes* space = Highlighter.SpaceAttri()) {
        // style numbers of a lexer stay below 128; unused ones cost nothing.
        // Scintilla's own styles after the default one (line numbers, braces,
        // control characters, indent guides, call tips) keep the editor's.
        for (int style = 0; style < 128; ++style)
            if (style <= QsciScintillaBase::STYLE_DEFAULT || style > QsciScintillaBase::STYLE_LASTPREDEFINED)
                ApplyAttribute(*space, Lexer, style);
        // The lexer's default paper and colour are kept apart from its numbered styles, so the
        // loop has not set them.
        if (const QColor paper = ColorToQColor(space->Background()); paper.isValid())
            Lexer.setDefaultPaper(paper);
        if (const QColor color = ColorToQColor(space->Foreground()); color.isValid())
            Lexer.setDefaultColor(color);
    }
    // For a JSON lexer, the Number row puts NumberAttri on that one style. If its background is
    // clNone, the whitespace paper painted before stays visible under the number.
    for (const TStyleAttribute& s : StylesOf(Lexer))
        if (const TSynHighlighterAttributes* a = Highlighter.Attribute(QString::fromUtf16(s.Attribute)))
            ApplyAttribute(*a, Lexer, s.Style);
}
