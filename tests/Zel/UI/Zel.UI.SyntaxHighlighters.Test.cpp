/*
 * Checks the highlighter classes and the list that stores their colour schemes: lookup, copying,
 * JSON and the choice of a scheme for an editor background. Schemes are highlighter objects whose
 * attributes hold colours and styles; the list copies them from another list or reads them from
 * JSON and then reports one change. ApplyScheme and ApplyEditorTheme look up a stored scheme by
 * language and darkness in the shared SyntaxHighlighters() list. Tests that touch this list, the
 * theme or the default routines put them back, because they outlive a single test.
 */
#include "Zel.UI.SyntaxHighlighters.h"

#include "Zel.Binding.Events.h"
#include "Zel.System.Classes.h"
#include "Zel.System.JSON.Serialization.h"
#include "Zel.System.Rtti.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.EditorThemes.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// A highlighter whose class carries a property the object copy cannot take,
// and one derived from the JSON highlighter, for the copy rules.
class TFixtureBlobSyn : public TSynCustomHighlighter
{
    Q_OBJECT
    Q_PROPERTY(TSynHighlighterAttributes* SpaceAttri READ GetSpaceAttri WRITE SetSpaceAttri)
    Q_PROPERTY(void* Blob READ Blob WRITE SetBlob)

public:
    Q_INVOKABLE explicit TFixtureBlobSyn(QObject* parent = nullptr)
        : TSynCustomHighlighter(parent), FSpaceAttri(AddAttribute(QStringLiteral("SpaceAttri"))) {}
    ZEL_SYN_ATTRIBUTE(SpaceAttri)
    void* Blob() const { return FBlob; }
    void SetBlob(void* value) { FBlob = value; }

private:
    // The attribute is registered under the same name as the property, so it can be reached either
    // way.
    TSynHighlighterAttributes* FSpaceAttri;
    // A plain pointer is a type the copy refuses. The property is declared after SpaceAttri, so
    // that one has been copied by the time this one fails.
    void* FBlob = nullptr;
};

// Adds one property to the JSON highlighter. A list copy that built the base class instead would
// lose Extra, and it also serves to try CopyTo up and down the inheritance.
class TFixtureJSONSynPlus : public TSynJSONSyn
{
    Q_OBJECT
    Q_PROPERTY(int Extra READ Extra WRITE SetExtra)

public:
    Q_INVOKABLE explicit TFixtureJSONSynPlus(QObject* parent = nullptr) : TSynJSONSyn(parent) {}
    int Extra() const { return FExtra; }
    void SetExtra(int value) { FExtra = value; }

private:
    int FExtra = 0;
};

namespace {

using ZelTest::ErrorText;

// A scheme as the defaults build one: every attribute on Background with
// black or white text, then one foreground of its own.
template<class T>
T* Scheme(TColor background, TColor keyColor)
{
    auto* h = new T;
    // Comes before the key colour is set, because it overwrites the foreground of all attributes.
    h->ResetColors(background);
    if (TSynHighlighterAttributes* key = h->Attribute(u"KeyAttri"_s))
        key->SetForeground(keyColor);
    return h;
}

// Listens to a list in two ways, to tell how often OnChange fired and whether it came after the
// update bracket had closed. With one bracket, EndUpdatesBefore is 1 if OnChange came after it and
// 0 if it came inside.
struct TChangeCount
{
    int Count = 0;
    int EndUpdatesBefore = 0;   // list update brackets closed before the last OnChange
    int EndUpdates = 0;
    void Changed(QObject*)
    {
        ++Count;
        EndUpdatesBefore = EndUpdates;
    }
    void ListChanged(QObject*, QObject*, TZelCollectionNotification action)
    {
        // Notices about single items are ignored; the end of an update is what gets counted.
        if (action == vnEndUpdate)
            ++EndUpdates;
    }
};

// A theme with a given background, so a test can decide how dark the editor is.
class TFixedTheme : public TEditorTheme
{
public:
    explicit TFixedTheme(TColor color) : FColor(color) {}
    TColor GetColor() const override { return FColor; }

private:
    TColor FColor;
};

} // namespace

TEST(TSynHighlighters, LanguageNamesAndTheWhitespaceAttributeCarryTheDarkness)
{
    const struct { std::unique_ptr<TSynCustomHighlighter> h; QString language; int attributes; } cases[] = {
        {std::make_unique<TSynJSONSyn>(), u"JSON"_s, 8},
        {std::make_unique<TSynPasSyn>(), u"ObjectPascal"_s, 12},
        {std::make_unique<TSynLuaSyn>(), u"Lua"_s, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        EXPECT_EQ(c.h->LanguageName(), c.language);
        EXPECT_EQ(c.h->Attributes().size(), c.attributes);
        ASSERT_NE(c.h->SpaceAttri(), nullptr);
        EXPECT_EQ(c.h->SpaceAttri(), c.h->Attribute(u"SpaceAttri"_s));
        c.h->ResetColors(RGBColor(0x30, 0x30, 0x30));
        EXPECT_TRUE(c.h->IsDarkScheme());
        EXPECT_EQ(c.h->DisplayName(), c.language + u" Dark"_s);
        for (const TSynHighlighterAttributes* a : c.h->Attributes())
            EXPECT_EQ(a->Foreground(), clWhite) << a->Name().toStdString();
        // The lightest grey treated as dark in these tests is 0xA4, in the ApplyScheme test below;
        // 0xA5 already counts as light. The border lies between the two.
        c.h->ResetColors(RGBColor(0xA5, 0xA5, 0xA5));
        EXPECT_FALSE(c.h->IsDarkScheme());
        EXPECT_EQ(c.h->DisplayName(), c.language);
        EXPECT_EQ(c.h->Attributes().front()->Foreground(), clBlack);
    }
}

TEST(TZelSyntaxHighlighterList, FindsByLanguageAndDarknessOrByDisplayNameInAnyCase)
{
    TZelSyntaxHighlighterList list;
    TSynJSONSyn* light = Scheme<TSynJSONSyn>(clWhite, RGBColor(0, 0, 0x80));
    TSynJSONSyn* dark = Scheme<TSynJSONSyn>(clBlack, RGBColor(0, 0xFF, 0xFF));
    TSynJSONSyn* secondDark = Scheme<TSynJSONSyn>(clBlack, clWhite);
    TSynLuaSyn* lua = Scheme<TSynLuaSyn>(clWhite, clBlack);
    for (TSynCustomHighlighter* h : std::initializer_list<TSynCustomHighlighter*> {light, dark, secondDark, lua})
        list.Add(h);
    // With a darkness given, the text is the bare language name; without one it is the display
    // name, which carries " Dark" for a dark scheme.
    EXPECT_EQ(list.Find(u"json"_s, true), dark);   // the first in list order
    EXPECT_EQ(list.Find(u"JSON"_s, false), light);
    EXPECT_EQ(list.Find(u"json dark"_s), dark);
    EXPECT_EQ(list.Find(u"LUA"_s), lua);
    // Lua was added as a light scheme alone, so neither way of asking for a dark one finds it.
    EXPECT_EQ(list.Find(u"Lua"_s, true), nullptr);
    EXPECT_EQ(list.Find(u"Lua Dark"_s), nullptr);
    EXPECT_EQ(TZelSyntaxHighlighterList().Find(u"JSON"_s), nullptr);
}

TEST(TZelSyntaxHighlighterList, OnChangeIsANamedEventOfTheClass)
{
    // The lookup ignores letter case, and the answer carries the declared spelling.
    const TEventInfo* event = FindEvent(&TZelSyntaxHighlighterList::staticMetaObject, u"onchange"_s);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Name, u"OnChange"_s);
    EXPECT_EQ(event->Type->Name, u"TNotifyEvent"_s);
    TZelSyntaxHighlighterList list;
    TChangeCount changes;
    EXPECT_FALSE(EventAssigned(*event, &list));
    SetEventHandler(*event, &list, TNotifyEvent::Of<&TChangeCount::Changed>(&changes));
    list.Assign(&list);   // nothing to copy from itself
    TZelSyntaxHighlighterList other;
    list.Assign(&other);
    // The one change comes from the second Assign; copying an empty list into an empty list still
    // counts.
    EXPECT_EQ(changes.Count, 1);
    ClearEvent(*event, &list);
    EXPECT_FALSE(list.OnChange());
}

TEST(TZelSyntaxHighlighterList, TakesOnlyHighlighters)
{
    TZelSyntaxHighlighterList list;
    TStringList other;
    // The general list interface takes any object, so the class check happens at run time: -1 is
    // answered and nothing is added.
    EXPECT_EQ(static_cast<IObjectList&>(list).Add(&other), -1);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetItemClass(), &TSynCustomHighlighter::staticMetaObject);
}

TEST(TZelSyntaxHighlighterList, AssignMakesDistinctEqualSchemesAndFiresOnceAfterTheUpdate)
{
    TZelSyntaxHighlighterList source;
    source.Add(Scheme<TSynJSONSyn>(clBlack, RGBColor(0, 0xFF, 0xFF)));
    source.Add(Scheme<TSynPasSyn>(clWhite, RGBColor(0, 0, 0x80)));
    auto* plus = new TFixtureJSONSynPlus;
    plus->SetExtra(7);
    plus->GetKeyAttri()->SetStyle(fsBold | fsItalic);
    source.Add(plus);

    TZelSyntaxHighlighterList target;
    // Assign replaces the contents: three items are expected afterwards, not four.
    target.Add(new TSynLuaSyn);
    TChangeCount changes;
    target.SetOnChange(TNotifyEvent::Of<&TChangeCount::Changed>(&changes));
    target.AddObserver(TZelCollectionNotifyEvent::Of<&TChangeCount::ListChanged>(&changes));
    target.Assign(&source);
    EXPECT_EQ(changes.Count, 1);
    EXPECT_EQ(changes.EndUpdatesBefore, 1);   // after the bracket closed
    ASSERT_EQ(target.Count(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        // The copies are new objects of the same class, down to their attributes, so a later
        // change to one list does not show in the other.
        EXPECT_NE(target[i], source[i]);
        EXPECT_EQ(target[i]->metaObject(), source[i]->metaObject());
        EXPECT_NE(target[i]->Attributes().front(), source[i]->Attributes().front());
    }
    EXPECT_TRUE(SameObjects(&target, &source));
    EXPECT_EQ(static_cast<TFixtureJSONSynPlus*>(target[2])->Extra(), 7);
    EXPECT_EQ(static_cast<TSynJSONSyn*>(target[2])->GetKeyAttri()->Style(), fsBold | fsItalic);

    // Runs Assign inside, which reports a change, and then reports one itself: 1 + 2 = 3.
    target.CopyProperties(&source);
    EXPECT_EQ(changes.Count, 3);   // the assignment's and its own
    TStringList other;
    // A source of another class leaves the items alone, but the call's own change is still
    // reported: 3 + 1 = 4.
    target.CopyProperties(&other);
    EXPECT_EQ(changes.Count, 4);
    EXPECT_EQ(target.Count(), 3);
    // changes was declared after target and is destroyed before it, so the observer is taken off
    // while it still exists.
    target.RemoveObserver(TZelCollectionNotifyEvent::Of<&TChangeCount::ListChanged>(&changes));
}

TEST(TSynCustomHighlighter, CopyToTakesTheSameClassOrADescendantAndNamesTheFailingProperty)
{
    TSynJSONSyn json;
    json.ResetColors(RGBColor(1, 2, 3));
    TFixtureJSONSynPlus plus;
    // Allowed because the target is a descendant and has all the properties of the source. The
    // reverse fails below, as does a class beside it.
    json.CopyTo(&plus);
    EXPECT_EQ(plus.GetNumberAttri()->Background(), RGBColor(1, 2, 3));
    TSynLuaSyn lua;
    EXPECT_EQ(ErrorText([&] { json.CopyTo(&lua); }), u"Cannot copy TSynJSONSyn to TSynLuaSyn"_s);
    EXPECT_EQ(ErrorText([&] { plus.CopyTo(&json); }), u"Cannot copy TFixtureJSONSynPlus to TSynJSONSyn"_s);

    TFixtureBlobSyn blob, blobTarget;
    blob.GetSpaceAttri()->SetBackground(RGBColor(9, 9, 9));
    // Caught by hand because two levels matter: the outer message names class and property, the
    // inner one the reason.
    try {
        blob.CopyTo(&blobTarget);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Can not copy property TFixtureBlobSyn.Blob"_s);
        try {
            // The inner exception is held as a pointer that cannot be read directly; throwing it
            // again gives access to its message.
            std::rethrow_exception(e.InnerException());
        } catch (const Exception& inner) {
            EXPECT_EQ(inner.Message(), u"Unsupported property type: Blob"_s);
        }
    }
    // what came before the failing property stays copied
    EXPECT_EQ(blobTarget.GetSpaceAttri()->Background(), RGBColor(9, 9, 9));
}

TEST(TZelSyntaxHighlighterList, WritesItsOwnShapeWithAttributesAndReadsItBack)
{
    TZelSyntaxHighlighterList list;
    auto* lua = new TSynLuaSyn;
    // Red is the lowest byte of a colour: grey 0x202020 is written as 2105376, and the key colour
    // with full green and blue, 0xFFFF00, as 16776960.
    lua->ResetColors(RGBColor(0x20, 0x20, 0x20));
    lua->GetCommentAttri()->SetStyle(fsBold | fsItalic);
    // An empty style is written as an empty text, not left out.
    lua->GetKeyAttri()->SetStyle({});
    lua->GetKeyAttri()->SetForeground(RGBColor(0, 0xFF, 0xFF));
    list.Add(lua);
    const QString json = ObjectToJSONString(&list);
    EXPECT_TRUE(json.startsWith(
        uR"({"Type":"TZelSyntaxHighlighterList","Value":{"Type":"TZelSyntaxHighlighterList","Items":[{"Type":"TSynLuaSyn","Value":{)"
        uR"("CommentAttri":{"Type":"TSynHighlighterAttributes","Value":{"Background":2105376,"Foreground":16777215,"Style":"fsBold,fsItalic"}},)"_s))
        << json.toStdString();
    EXPECT_TRUE(json.contains(
        uR"("KeyAttri":{"Type":"TSynHighlighterAttributes","Value":{"Background":2105376,"Foreground":16776960,"Style":""}})"_s));

    TZelSyntaxHighlighterList back;
    // Reading replaces what the list held, so this item must be gone for the lists to compare
    // equal.
    back.Add(new TSynJSONSyn);
    TChangeCount changes;
    back.SetOnChange(TNotifyEvent::Of<&TChangeCount::Changed>(&changes));
    JSONStringToObject(json, &back);
    EXPECT_EQ(changes.Count, 1);
    EXPECT_TRUE(SameObjects(&back, &list));
    EXPECT_TRUE(back[0]->IsDarkScheme());

    // a negative colour (a system colour) reads back as the same signed value
    lua->GetSpaceAttri()->SetBackground(clWindow);
    JSONStringToObject(ObjectToJSONString(&list), &back);
    EXPECT_EQ(static_cast<TSynLuaSyn*>(back[0])->GetSpaceAttri()->Background(), clWindow);

    // the list's class name is read without regard to letter case, as for every other object
    const QString current = ObjectToJSONString(&list);
    QString otherCase = current;
    otherCase.replace(u"\"TZelSyntaxHighlighterList\""_s, u"\"tzelsyntaxHIGHLIGHTERlist\""_s);
    // Makes sure the replacement found something; otherwise the same text would be read twice and
    // prove nothing.
    ASSERT_NE(otherCase, current);
    // Emptied so that the equality below can come only from the reading.
    back.Clear();
    JSONStringToObject(otherCase, &back);
    EXPECT_TRUE(SameObjects(&back, &list));
}

TEST(TZelSyntaxHighlighterList, ReadingErrorsKeepTheirTextsAndWhatWasRead)
{
    const QString good = uR"({"Type":"TSynJSONSyn","Value":{}})"_s;
    // The kept count tells how far the reading got. A wrong list type is found before the old
    // items are cleared, leaving 2. After that the list holds what was read: 1 when the second
    // scheme fails, 0 when the first has no type. A bad attribute also leaves 1, since its scheme
    // is already in the list by then.
    const struct { const char* what; QString value; QString error; qsizetype kept; } cases[] = {
        {"another list type", uR"({"Type":"TOther","Items":[)"_s + good + u"]}"_s,
         u"Class type mismatch in JSONToObject"_s, 2},
        {"no list type", uR"({"Items":[]})"_s, u"Class type mismatch in JSONToObject"_s, 2},
        {"unknown scheme class", uR"({"Type":"TZelSyntaxHighlighterList","Items":[)"_s + good + uR"(,{"Type":"X","Value":{}}]})"_s,
         u"JSONToObject: unregistered class \"X\""_s, 1},
        {"scheme without type", uR"({"Type":"TZelSyntaxHighlighterList","Items":[{"Value":{}}]})"_s,
         u"JSONToObject: missing \"Type\" property"_s, 0},
        {"not a highlighter", uR"({"Type":"tzelsyntaxhighlighterlist","Items":[)"_s + good
                                  + uR"(,{"Type":"TStringList","Value":{"Items":[]}}]})"_s,
         u"Invalid class typecast"_s, 1},
        {"an attribute of the wrong kind", uR"({"Type":"TZelSyntaxHighlighterList","Items":[{"Type":"TSynJSONSyn","Value":{"KeyAttri":1}}]})"_s,
         u"Invalid class typecast"_s, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TZelSyntaxHighlighterList list;
        // Two items, so that an untouched list differs from one holding a single scheme read.
        list.Add(new TSynLuaSyn);
        list.Add(new TSynLuaSyn);
        TChangeCount changes;
        list.SetOnChange(TNotifyEvent::Of<&TChangeCount::Changed>(&changes));
        // The outer type is right in all cases; the faults sit in the inner value.
        const QString text = uR"({"Type":"TZelSyntaxHighlighterList","Value":)"_s + c.value + u"}"_s;
        EXPECT_EQ(ErrorText([&] { JSONStringToObject(text, &list); }), c.error);
        EXPECT_EQ(list.Count(), c.kept);
        // A failed reading reports no change, even where items were replaced, and the update lock
        // is released in spite of the exception.
        EXPECT_EQ(changes.Count, 0);
        EXPECT_EQ(list.UpdateLock(), 0);
    }
}

TEST(TSynCustomHighlighter, ApplySchemePicksTheSchemeByTheBackgroundsDarknessAndKeepsTheBackground)
{
    // The shared list, not a copy: it is filled here and cleared again at the end.
    TZelSyntaxHighlighterList* schemes = SyntaxHighlighters();
    ASSERT_NE(schemes, nullptr);
    schemes->Clear();
    schemes->Add(Scheme<TSynJSONSyn>(clWhite, RGBColor(0, 0, 0x80)));
    schemes->Add(Scheme<TSynJSONSyn>(clBlack, RGBColor(0, 0xFF, 0xFF)));
    // Italic strings mark the dark scheme, so the style shows which scheme was taken and that more
    // than the colours was copied.
    static_cast<TSynJSONSyn*>(schemes->Items(1))->GetStringAttri()->SetStyle(fsItalic);
    const IEditorThemeRef saved = EditorTheme();
    const struct { TColor background; TColor key; TFontStyles stringStyle; } cases[] = {
        {RGBColor(0x1E, 0x1E, 0x1E), RGBColor(0, 0xFF, 0xFF), fsItalic},
        {RGBColor(0xA4, 0xA4, 0xA4), RGBColor(0, 0xFF, 0xFF), fsItalic},
        {clWhite, RGBColor(0, 0, 0x80), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.background);
        SetEditorTheme(std::make_shared<TFixedTheme>(c.background));
        TSynJSONSyn editor;
        editor.ApplyEditorTheme();
        EXPECT_EQ(editor.GetKeyAttri()->Foreground(), c.key);
        EXPECT_EQ(editor.GetStringAttri()->Style(), c.stringStyle);
        // The schemes were stored on pure black and white; 0x1E and 0xA4 grey must survive the
        // copying of their attributes.
        for (const TSynHighlighterAttributes* a : editor.Attributes())
            EXPECT_EQ(a->Background(), c.background) << a->Name().toStdString();
    }
    SetEditorTheme(saved);

    // a language without a stored scheme only gets readable colours
    TSynLuaSyn lua;
    // Set to show that it is overwritten: with no Lua scheme in the list, the dark background
    // turns the text white.
    lua.GetKeyAttri()->SetForeground(RGBColor(1, 2, 3));
    lua.ApplyScheme(RGBColor(0x1E, 0x1E, 0x1E));
    EXPECT_EQ(lua.GetKeyAttri()->Foreground(), clWhite);
    TSynJSONSyn printed;
    // Takes the light scheme whatever the current theme, with its dark blue keys and white
    // background.
    printed.ApplyLightScheme();
    EXPECT_EQ(printed.GetKeyAttri()->Foreground(), RGBColor(0, 0, 0x80));
    EXPECT_EQ(printed.GetSpaceAttri()->Background(), clWhite);
    schemes->Clear();
}

TEST(TZelSyntaxHighlighterList, DefaultRoutinesComeFromTheEditorSide)
{
    TZelSyntaxHighlighterList list;
    list.Add(new TSynJSONSyn);
    ResetDefaultHighlighters(&list);   // without the editor side: cleared
    EXPECT_EQ(list.Count(), 0);
    // The first routine resets a list, the second adds what is missing. Run in this order they
    // leave one JSON and one Lua highlighter, hence 2.
    SetDefaultHighlighterRoutines([](TZelSyntaxHighlighterList* l) { l->Clear(); l->Add(new TSynJSONSyn); },
                                  [](TZelSyntaxHighlighterList* l) { l->Add(new TSynLuaSyn); });
    ResetDefaultHighlighters(&list);
    AddMissingDefaultHighlighters(&list);
    EXPECT_EQ(list.Count(), 2);
    // Back to no routines, so later tests do not meet these.
    SetDefaultHighlighterRoutines(nullptr, nullptr);
    EXPECT_NE(SyntaxHighlighters(), nullptr);
}

#include "Zel.UI.SyntaxHighlighters.Test.moc"
