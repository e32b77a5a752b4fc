/*
 * Keeps colour schemes as plain attribute objects and applies them to highlighters. A highlighter
 * creates its attributes once, in its constructor; later copies and resets change only their
 * content. ApplyScheme joins the two sides: it looks in the program's list for the scheme of the
 * same language and darkness and copies it in by attribute name. Init creates that list, so
 * SyntaxHighlighters returns nullptr until it has run. Default schemes come from two routines
 * installed from outside.
 */
#include "Zel.UI.SyntaxHighlighters.h"

#include "Zel.Binding.Events.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.JSON.Serialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Rtti.h"
#include "Zel.UI.EditorThemes.h"

using namespace Qt::StringLiterals;

namespace {

// Both functions start empty, which is a normal state: callers test them before use.
struct TDefaults
{
    std::function<void(TZelSyntaxHighlighterList*)> Reset;
    std::function<void(TZelSyntaxHighlighterList*)> AddMissing;
};

// Built at first use, so routines can be installed at any point of start-up, whatever the order in
// which static objects are initialised.
TDefaults& Defaults()
{
    static auto* defaults = new TDefaults();   // lives for the whole run
    return *defaults;
}

// Hands out a reference to the pointer, so that Init can set what SyntaxHighlighters reads.
TZelSyntaxHighlighterList*& ProgramList()
{
    static TZelSyntaxHighlighterList* list = nullptr;
    return list;
}

void Init()
{
    ProgramList() = new TZelSyntaxHighlighterList();   // lives for the whole run
}

const TUnitRegistration unitReg("Zel.UI.SyntaxHighlighters", uoRegistrations, &Init);

} // namespace

// --- attributes and highlighters ----------------------------------------------------

void TSynHighlighterAttributes::Assign(const TSynHighlighterAttributes* Source)
{
    if (!Source)
        return;
    // The friendly name stays as well as the name, so the attribute keeps its identity in its own
    // highlighter.
    FBackground = Source->FBackground;
    FForeground = Source->FForeground;
    FStyle = Source->FStyle;
}

// Called from the member initialisers of descendants, which works because the base, and
// FAttributes with it, is constructed first. The highlighter is the QObject parent and deletes the
// attributes; the list only points to them. Names are not checked for duplicates, and Attribute
// would return the first.
TSynHighlighterAttributes* TSynCustomHighlighter::AddAttribute(const QString& Name)
{
    auto* a = new TSynHighlighterAttributes(Name, this);
    FAttributes.append(a);
    return a;
}

// The match is case-sensitive, unlike the language and display name searches of the scheme list.
TSynHighlighterAttributes* TSynCustomHighlighter::Attribute(const QString& Name) const
{
    for (TSynHighlighterAttributes* a : FAttributes)
        if (a->Name() == Name)
            return a;
    return nullptr;
}

// Source may be of another class: from JSON to Lua, only KeyAttri, StringAttri and SpaceAttri
// exist on both sides and are copied.
void TSynCustomHighlighter::Assign(const TSynCustomHighlighter* Source)
{
    if (!Source || Source == this)
        return;
    for (const TSynHighlighterAttributes* a : Source->FAttributes)
        if (TSynHighlighterAttributes* mine = Attribute(a->Name()))
            mine->Assign(a);
}

// Goes through the published properties rather than FAttributes. Their setters copy content, so
// Target keeps its own attribute objects.
void TSynCustomHighlighter::CopyTo(QObject* Target) const
{
    CopyObjectProperties(this, Target);
}

// Font styles are left alone, so bold keywords stay bold after a reset.
void TSynCustomHighlighter::ResetColors(TColor Background)
{
    const TColor text = IsDarkColor(Background) ? clWhite : clBlack;
    for (TSynHighlighterAttributes* a : FAttributes) {
        a->SetBackground(Background);
        a->SetForeground(text);
    }
}

void TSynCustomHighlighter::SetAttributesBackground(TColor Background)
{
    for (TSynHighlighterAttributes* a : FAttributes)
        a->SetBackground(Background);
}

// A highlighter without a whitespace attribute counts as light.
bool TSynCustomHighlighter::IsDarkScheme() const
{
    const TSynHighlighterAttributes* space = SpaceAttri();
    return space && IsDarkColor(space->Background());
}

// Worked out from the current background on each call, so recolouring can change the name: a JSON
// scheme is "JSON" on a light background and "JSON Dark" on a dark one.
QString TSynCustomHighlighter::DisplayName() const
{
    return IsDarkScheme() ? LanguageName() + u" Dark"_s : LanguageName();
}

// Darkness is taken from the Background argument, not from the colours the highlighter has at the
// moment.
void TSynCustomHighlighter::ApplyScheme(TColor Background)
{
    const bool dark = IsDarkColor(Background);
    // a language without a stored scheme still reads well
    ResetColors(Background);
    // The list is null before the unit is initialised; the plain colours of the reset then remain.
    const TZelSyntaxHighlighterList* schemes = SyntaxHighlighters();
    if (const TSynCustomHighlighter* scheme = schemes ? schemes->Find(LanguageName(), dark) : nullptr) {
        // Assign also brings the scheme's own backgrounds, so Background has to be painted over
        // them afterwards. The text colours and font styles come from the scheme, the background
        // from the caller.
        Assign(scheme);
        SetAttributesBackground(Background);
    }
}

void TSynCustomHighlighter::ApplyEditorTheme()
{
    ApplyScheme(EditorTheme()->GetColor());
}

void TSynCustomHighlighter::ApplyLightScheme()
{
    ApplyScheme(clWhite);
}

// Font styles are the editor pack's usual ones: comments italic, keywords bold.

TSynJSONSyn::TSynJSONSyn(QObject* parent)
    : TSynCustomHighlighter(parent),
      FKeyAttri(AddAttribute(u"KeyAttri"_s)),
      FStringAttri(AddAttribute(u"StringAttri"_s)),
      FNumberAttri(AddAttribute(u"NumberAttri"_s)),
      FReservedAttri(AddAttribute(u"ReservedAttri"_s)),
      FEscapeAttri(AddAttribute(u"EscapeAttri"_s)),
      FIllegalCharAttri(AddAttribute(u"IllegalCharAttri"_s)),
      FSymbolAttri(AddAttribute(u"SymbolAttri"_s)),
      FSpaceAttri(AddAttribute(u"SpaceAttri"_s))
{
    // Only font styles are set here. Colours stay clNone until a scheme or a reset fills them in.
    FReservedAttri->SetStyle(fsBold);
}

// Static and therefore not virtual: each class overrides LanguageName as well, so that a call
// through the base reaches its own name.
QString TSynJSONSyn::GetLanguageName()
{
    return u"JSON"_s;
}

TSynPasSyn::TSynPasSyn(QObject* parent)
    : TSynCustomHighlighter(parent),
      FAsmAttri(AddAttribute(u"AsmAttri"_s)),
      FCommentAttri(AddAttribute(u"CommentAttri"_s)),
      FDirectiveAttri(AddAttribute(u"DirectiveAttri"_s)),
      FIdentifierAttri(AddAttribute(u"IdentifierAttri"_s)),
      FKeyAttri(AddAttribute(u"KeyAttri"_s)),
      FNumberAttri(AddAttribute(u"NumberAttri"_s)),
      FFloatAttri(AddAttribute(u"FloatAttri"_s)),
      FHexAttri(AddAttribute(u"HexAttri"_s)),
      FSpaceAttri(AddAttribute(u"SpaceAttri"_s)),
      FStringAttri(AddAttribute(u"StringAttri"_s)),
      FCharAttri(AddAttribute(u"CharAttri"_s)),
      FSymbolAttri(AddAttribute(u"SymbolAttri"_s))
{
    // These styles survive ResetColors, but a stored scheme replaces them when it is assigned.
    FCommentAttri->SetStyle(fsItalic);
    FDirectiveAttri->SetStyle(fsItalic);
    FKeyAttri->SetStyle(fsBold);
}

QString TSynPasSyn::GetLanguageName()
{
    // This is a search key as well as a caption: ApplyScheme finds a stored scheme by it, and
    // DisplayName starts with it.
    return u"ObjectPascal"_s;
}

TSynLuaSyn::TSynLuaSyn(QObject* parent)
    : TSynCustomHighlighter(parent),
      FCommentAttri(AddAttribute(u"CommentAttri"_s)),
      FIdentifierAttri(AddAttribute(u"IdentifierAttri"_s)),
      FKeyAttri(AddAttribute(u"KeyAttri"_s)),
      FStringAttri(AddAttribute(u"StringAttri"_s)),
      FLuaMStringAttri(AddAttribute(u"LuaMStringAttri"_s)),
      FSpaceAttri(AddAttribute(u"SpaceAttri"_s))
{
    FCommentAttri->SetStyle(fsItalic);
    FKeyAttri->SetStyle(fsBold);
}

QString TSynLuaSyn::GetLanguageName()
{
    return u"Lua"_s;
}

// --- the scheme list ------------------------------------------------------------------

TZelSyntaxHighlighterList::TZelSyntaxHighlighterList(QObject* parent) : TZelObjectList<TSynCustomHighlighter>(parent) {}

// The class is tested before the static_cast, and the typed Add of the base class then does the
// work.
qsizetype TZelSyntaxHighlighterList::Add(QObject* Item)
{
    if (!qobject_cast<TSynCustomHighlighter*>(Item))
        return -1;
    return TZelObjectList<TSynCustomHighlighter>::Add(static_cast<TSynCustomHighlighter*>(Item));
}

// Darkness is not stored but read from each scheme's whitespace background, so recolouring a
// scheme in the list can change which search finds it.
TSynCustomHighlighter* TZelSyntaxHighlighterList::Find(const QString& LanguageName, bool IsDarkSchema) const
{
    for (TSynCustomHighlighter* h : *this)
        if (h->LanguageName().compare(LanguageName, Qt::CaseInsensitive) == 0 && h->IsDarkScheme() == IsDarkSchema)
            return h;
    return nullptr;
}

// Compares the computed name, so "json dark" finds the first dark JSON scheme.
TSynCustomHighlighter* TZelSyntaxHighlighterList::Find(const QString& DisplayName) const
{
    for (TSynCustomHighlighter* h : *this)
        if (h->DisplayName().compare(DisplayName, Qt::CaseInsensitive) == 0)
            return h;
    return nullptr;
}

void TZelSyntaxHighlighterList::Assign(const TZelSyntaxHighlighterList* Value)
{
    // Assigning the list to itself would clear the source before it is copied.
    if (!Value || Value == this)
        return;
    {
        // The inner block ends the update before DoChange, so a handler does not run in the middle
        // of it.
        TListUpdateScope update(*this);
        Clear();
        for (const TSynCustomHighlighter* scheme : *Value) {
            // Created from the scheme's runtime class, so a descendant keeps its type. The
            // unique_ptr owns the copy while CopyTo may still throw; release then passes it on to
            // the list.
            std::unique_ptr<QObject> copy = CreateInstance(scheme->metaObject());
            scheme->CopyTo(copy.get());
            Add(static_cast<TSynCustomHighlighter*>(copy.release()));
        }
    }
    DoChange();
}

void TZelSyntaxHighlighterList::CopyProperties(const QObject* Source)
{
    if (const auto* list = qobject_cast<const TZelSyntaxHighlighterList*>(Source))
        Assign(list);
    DoChange();
}

void TZelSyntaxHighlighterList::DoChange()
{
    if (FOnChange)
        FOnChange(this);
}

// Items keep the list order, which matters because both searches take the first match.
TJSONValue TZelSyntaxHighlighterList::ToJSON() const
{
    TJSONValue v = TJSONValue::Object();
    v.Add(u"Type"_s, TJSONValue::String(ClassName(this)));
    TJSONValue items = TJSONValue::Array();
    for (const TSynCustomHighlighter* scheme : *this)
        items.Append(ObjectToJSON(scheme));
    v.Add(u"Items"_s, std::move(items));
    return v;
}

void TZelSyntaxHighlighterList::FromJSON(const TJSONValue& Value)
{
    const TJSONValue* type = Value.Find(u"Type");
    if (!type || type->Text().compare(ClassName(this), Qt::CaseInsensitive) != 0)
        throw Exception(LoadResString(u"Class type mismatch in JSONToObject"_s));
    {
        TListUpdateScope update(*this);
        Clear();
        // A missing "Items" is accepted and leaves the list empty. One that is not an array
        // throws, by which time the old schemes are already gone.
        if (const TJSONValue* items = Value.Find(u"Items")) {
            if (!items->IsArray())
                throw EInvalidCast();
            for (qsizetype i = 0; i < items->Count(); ++i) {
                const TJSONValue& element = items->At(i);
                if (!element.IsObject())
                    throw EInvalidCast();
                // The class is checked before an object is made, since the static_cast below
                // relies on it.
                const TClass cls = JSONObjectClass(element);
                if (!InheritsFrom(cls, &TSynCustomHighlighter::staticMetaObject))
                    throw EInvalidCast();
                auto* scheme = static_cast<TSynCustomHighlighter*>(CreateInstance(cls).release());
                // Once appended, the scheme belongs to the list, so it is not leaked if
                // JSONToObject throws.
                Add(scheme);
                JSONToObject(&element, scheme);
            }
        }
    }
    DoChange();
}

TZelSyntaxHighlighterList* SyntaxHighlighters()
{
    return ProgramList();
}

void ResetDefaultHighlighters(TZelSyntaxHighlighterList* List)
{
    if (!List)
        return;
    // The routine gets the list uncleared and has to empty it itself; only the fallback clears
    // here.
    if (Defaults().Reset)
        Defaults().Reset(List);
    else
        List->Clear();
}

// Without a routine the list stays as it is, unlike in ResetDefaultHighlighters, which clears it.
void AddMissingDefaultHighlighters(TZelSyntaxHighlighterList* List)
{
    if (List && Defaults().AddMissing)
        Defaults().AddMissing(List);
}

// Replaces both routines at once and does not touch lists filled earlier. Empty functions take the
// routines out again.
void SetDefaultHighlighterRoutines(std::function<void(TZelSyntaxHighlighterList*)> reset,
                                   std::function<void(TZelSyntaxHighlighterList*)> addMissing)
{
    Defaults().Reset = std::move(reset);
    Defaults().AddMissing = std::move(addMissing);
}

// Looks at the reset routine only; the other one is not tested.
bool DefaultHighlightersInstalled()
{
    return bool(Defaults().Reset);
}

// FromJSON gets each scheme's class from the JSON element, so the concrete highlighters are
// registered along with the list.
ZEL_REGISTER_CLASS(TSynHighlighterAttributes)
ZEL_REGISTER_CLASS(TSynCustomHighlighter)
ZEL_REGISTER_CLASS(TSynJSONSyn)
ZEL_REGISTER_CLASS(TSynPasSyn)
ZEL_REGISTER_CLASS(TSynLuaSyn)
ZEL_REGISTER_CLASS(TZelSyntaxHighlighterList, IJSONObjectSerializer)
ZEL_REGISTER_EVENTS(TZelSyntaxHighlighterList,
                    ZEL_EVENT_PROPERTY(TZelSyntaxHighlighterList, OnChange, OnChange, SetOnChange))
