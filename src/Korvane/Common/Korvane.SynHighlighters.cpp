/*
 * Builds the default colour schemes for four highlighters, each in a light and a dark form, and
 * adds them to a scheme list. Tables pair attribute property names with two foregrounds, and
 * MakeScheme applies one column to a new highlighter through Qt's property system. AddDefaults
 * runs every maker, for a full reset or to fill gaps. Init installs both public routines as the
 * default handlers when the unit initialises.
 */
#include "Korvane.SynHighlighters.h"

#include "Zel.SynHighlighterSQLite.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.SyntaxHighlighters.h"

#include <QtCore/QMetaProperty>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// TColor keeps red in the lowest byte and blue in the highest, so kRed is 0x0000FF and kNavy, a
// dark blue, is 0x800000.
constexpr TColor kGray = 0x808080, kSilver = 0xC0C0C0, kNavy = 0x800000, kAqua = 0xFFFF00, kGreen = 0x008000,
                 kLime = 0x00FF00, kPurple = 0x800080, kYellow = 0x00FFFF, kOlive = 0x008080, kFuchsia = 0xFF00FF,
                 kRed = 0x0000FF;

struct TForeground
{
    const char16_t* Attribute;   // the property name
    TColor Light;
    TColor Dark;
};

constexpr TForeground kSQL[] = {
    {u"CommentAttri", kGray, kSilver}, {u"ConditionalCommentAttri", kGray, kSilver},
    {u"KeyAttri", kNavy, kAqua}, {u"StringAttri", kGreen, kLime}, {u"NumberAttri", kGreen, kLime},
    {u"TableNameAttri", clBlack, clWhite}, {u"VariableAttri", clBlack, clWhite},
    {u"IdentifierAttri", clBlack, clWhite}, {u"DataTypeAttri", clBlack, clWhite},
    {u"FunctionAttri", clBlack, clWhite}, {u"SpaceAttri", clBlack, clWhite}, {u"SymbolAttri", clBlack, clWhite},
    {u"DelimitedIdentifierAttri", clBlack, clWhite},
};

constexpr TForeground kJSON[] = {
    {u"KeyAttri", kNavy, kAqua}, {u"StringAttri", kGreen, kLime}, {u"NumberAttri", kGreen, kLime},
    {u"ReservedAttri", kPurple, kYellow}, {u"EscapeAttri", kOlive, kFuchsia}, {u"IllegalCharAttri", kRed, kRed},
    {u"SymbolAttri", clBlack, clWhite}, {u"SpaceAttri", clBlack, clWhite},
};

constexpr TForeground kPascal[] = {
    {u"CommentAttri", kGray, kSilver}, {u"KeyAttri", kNavy, kAqua}, {u"StringAttri", kGreen, kLime},
    {u"NumberAttri", kGreen, kLime}, {u"FloatAttri", kGreen, kLime}, {u"IdentifierAttri", clBlack, clWhite},
    {u"SpaceAttri", clBlack, clWhite}, {u"SymbolAttri", clBlack, clWhite}, {u"AsmAttri", clBlack, clWhite},
    {u"DirectiveAttri", clBlack, clWhite}, {u"HexAttri", clBlack, clWhite}, {u"CharAttri", clBlack, clWhite},
};

constexpr TForeground kLua[] = {
    {u"CommentAttri", kGray, kSilver}, {u"KeyAttri", kNavy, kAqua}, {u"StringAttri", kGreen, kLime},
    {u"LuaMStringAttri", kGreen, kLime}, {u"IdentifierAttri", clBlack, clWhite}, {u"SpaceAttri", clBlack, clWhite},
};

// The table size N is deduced, so a new row needs no other change. In the dark form a KeyAttri row
// gives kAqua, in the light form kNavy.
template<class THighlighter, std::size_t N>
std::unique_ptr<TSynCustomHighlighter> MakeScheme(const TForeground (&table)[N], bool dark)
{
    auto scheme = std::make_unique<THighlighter>();
    // Comes before the loop so that the table's foregrounds are set last.
    scheme->ResetColors(dark ? clBlack : clWhite);
    const QMetaObject* mo = scheme->metaObject();
    for (const TForeground& f : table) {
        const int index = mo->indexOfProperty(QString::fromUtf16(f.Attribute).toLatin1().constData());
        // Every name in a table must be a property of the highlighter it is used with;
        // indexOfProperty returns -1 for an unknown one.
        Q_ASSERT(index >= 0);
        // The property's value is a pointer to the attributes object, so the change below needs no
        // write back through the property.
        auto* a = mo->property(index).read(scheme.get()).template value<TSynHighlighterAttributes*>();
        a->SetForeground(dark ? f.Dark : f.Light);
    }
    return scheme;
}

void AddDefaults(TZelSyntaxHighlighterList* list, bool onlyMissing)
{
    using TMaker = std::unique_ptr<TSynCustomHighlighter> (*)(bool);
    // Lambdas without captures convert to plain function pointers, which lets makers for different
    // highlighter classes share one array.
    const TMaker makers[] = {
        [](bool dark) { return MakeScheme<TZelSynSQLiteSyn>(kSQL, dark); },
        [](bool dark) { return MakeScheme<TSynJSONSyn>(kJSON, dark); },
        [](bool dark) { return MakeScheme<TSynPasSyn>(kPascal, dark); },
        [](bool dark) { return MakeScheme<TSynLuaSyn>(kLua, dark); },
    };
    TListUpdateScope update(*list);
    // Four makers times two forms gives eight schemes, light before dark for each language.
    for (TMaker make : makers)
        for (bool dark : {false, true}) {
            std::unique_ptr<TSynCustomHighlighter> scheme = make(dark);
            // The language name comes from the highlighter itself, so a scheme must be built
            // before the list can be searched for it.
            if (onlyMissing && list->Find(scheme->LanguageName(), dark))
                continue;   // the built scheme goes at once
            // release gives up ownership, so from here the scheme is no longer deleted by this
            // function.
            list->Add(scheme.release());
        }
}

void Init()
{
    SetDefaultHighlighterRoutines(&ResetDefaultSchemes, &AddMissingDefaultSchemes);
}

const TUnitRegistration unitReg("Korvane.SynHighlighters", uoRegistrations, &Init);

} // namespace

void ResetDefaultSchemes(TZelSyntaxHighlighterList* List)
{
    // Spans both the clearing and the refill; the scope that AddDefaults opens nests inside it.
    TListUpdateScope update(*List);
    List->Clear();
    AddDefaults(List, false);
}

void AddMissingDefaultSchemes(TZelSyntaxHighlighterList* List)
{
    // Schemes already found for a language and form are left as they are.
    AddDefaults(List, true);
}
