/*
 * Checks how property attributes written as comma-separated Key=Value text are parsed, read,
 * changed and turned into booleans, and how a view model hands them to its properties. The first
 * tests call the parser directly, then work through a bare TProperty, whose lookups run on the
 * entries parsed from its text. Later tests cover binding to a published property, the run-time
 * check on editor classes, and a view model that creates properties and raises an init event for
 * them. Each test builds its own objects, so none depends on another having run.
 */
#include "Zel.ObjectEditor.ViewModel.h"

#include "Zel.ObjectEditor.Base.h"
#include "Zel.ObjectEditor.Fixtures.h"
#include "Zel.ObjectEditor.StringProp.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Blanks and empty entries survive the split: a lone comma gives two empty entries, while empty
// text gives none. Quotes enclose a whole entry, key included, so its comma does not split it, and
// a doubled quote inside stands for one.
TEST(AttributeText, SplitsLikeAStrictCommaList)
{
    const struct { QString text; QStringList entries; } cases[] = {
        {u""_s, {}},
        {u"Page=General"_s, {u"Page=General"_s}},
        {u",Label=Name"_s, {u""_s, u"Label=Name"_s}},
        {u"Label=Name,"_s, {u"Label=Name"_s, u""_s}},
        {u","_s, {u""_s, u""_s}},
        {u"Label=Two words, Hint=x"_s, {u"Label=Two words"_s, u" Hint=x"_s}},
        {u"\"Label=a, b\",Page=P"_s, {u"Label=a, b"_s, u"Page=P"_s}},
        {u"\"Hint=say \"\"hi\"\"\""_s, {u"Hint=say \"hi\""_s}},
        {u"Flag,Page=P"_s, {u"Flag"_s, u"Page=P"_s}},
    };
    for (const auto& c : cases) {
        // All rows share one expectation line, so the trace is what tells which input failed.
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ParseAttributeText(c.text), c.entries);
    }
}

TEST(AttributeText, GetValueFindsTheFirstEntryOfAKeyInAnyLetterCase)
{
    TProperty p;
    // Splits into seven entries: an empty one, "Label=Full name", " Hint=h", "MultiLine=True",
    // "Label=Second", "Page=a=b" and "Bare".
    p.SetProperties(u",Label=Full name, Hint=h,MultiLine=True,Label=Second,Page=a=b,Bare"_s);
    const struct { QString key, value; } cases[] = {
        {u"Label"_s, u"Full name"_s},       // the first of two, the inner blank kept
        {u"LABEL"_s, u"Full name"_s},
        {u"Hint"_s, u""_s},                // the blank belongs to the key " Hint"
        {u" Hint"_s, u"h"_s},
        {u"Multiline"_s, u"True"_s},
        {u"Page"_s, u"a=b"_s},             // further equals signs belong to the value
        {u"Bare"_s, u""_s},                // no equals sign: no key
        {u""_s, u""_s},                    // the leading empty entry is never found
        {u"Missing"_s, u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(p.GetValue(c.key), c.value);
    }
}

TEST(AttributeText, SetValueChangesTheFirstAppendsOrDeletes)
{
    TProperty p;
    p.SetProperties(u"Label=One,Group=G,label=Two"_s);
    // The match ignores letter case, but the rewritten entry takes the caller's spelling of the
    // key. It keeps its place in the list, and the later "label=Two" stays as it was.
    p.SetValue(u"LABEL"_s, u"New"_s);
    EXPECT_EQ(p.Properties(), (QStringList {u"LABEL=New"_s, u"Group=G"_s, u"label=Two"_s}));
    p.SetValue(u"Page"_s, u"P"_s);
    EXPECT_EQ(p.Properties().size(), 4);
    EXPECT_EQ(p.GetValue(u"page"_s), u"P"_s);
    // A null value deletes the entry, taking the count from 4 to 3; for an absent key it adds
    // nothing.
    p.SetValue(u"group"_s, QString());
    EXPECT_EQ(p.Properties().size(), 3);
    EXPECT_EQ(p.GetValue(u"Group"_s), QString());
    p.SetValue(u"Absent"_s, QString());
    EXPECT_EQ(p.Properties().size(), 3);
}

// The two questions are not opposites: "yes", "True " with its trailing blank and a missing key
// are all neither true nor false. IsNotFalse therefore suits a setting that is on unless switched
// off.
TEST(AttributeText, BooleanKeysCompareWithTheWordsOnly)
{
    const struct { QString text; bool isTrue, isNotFalse; } cases[] = {
        {u"K=True"_s, true, true},   {u"K=TRUE"_s, true, true},  {u"K=true"_s, true, true},
        {u"K=True "_s, false, true}, {u"K=False"_s, false, false}, {u"K=FALSE"_s, false, false},
        {u"K=yes"_s, false, true},   {u""_s, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TProperty p;
        p.SetProperties(c.text);
        EXPECT_EQ(p.IsTrue(u"k"_s), c.isTrue);
        EXPECT_EQ(p.IsNotFalse(u"k"_s), c.isNotFalse);
    }
}

TEST(Property, InitializeNamesTheEntryAndLabelsItWithTheName)
{
    TProperty p;
    p.SetProperties(u"Page=P,Group=G"_s);
    // Binding discards the attributes set before it, so Page and Group are gone and only the
    // default label remains.
    p.Initialize(FindPublishedProperty(&TEditedOptions::staticMetaObject, u"Count"_s));
    EXPECT_EQ(p.Name(), u"Count"_s);
    EXPECT_EQ(p.Properties(), QStringList {u"Label=Count"_s});
}

class TNotAnEditor : public QObject
{
    Q_OBJECT
public:
    static bool HandlesProperty(const QMetaProperty&, TProperty*) { return true; }
    static void AddPropertyEditor(TClass, const QString&, TProperty*, QObject*, TObjectEditorHelper*) {}
    static bool RequiresSeparators() { return false; }
};

class TAnyEditor : public TPropertyEditor
{
    Q_OBJECT
public:
    static bool HandlesProperty(const QMetaProperty&, TProperty*) { return true; }
    static void AddPropertyEditor(TClass, const QString&, TProperty*, QObject*, TObjectEditorHelper*) {}
};

TEST(Property, EditorClassTakesOnlyPropertyEditorsAndKeepsTheOldOne)
{
    TProperty p;
    p.SetEditorClass(PropertyEditorClass<TAnyEditor>());
    // FAIL returns from the test, so the checks below run only once the exception has been caught.
    try {
        p.SetEditorClass(PropertyEditorClass<TNotAnEditor>());
        FAIL() << "a class that is no property editor was taken";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Invalid Value parameter in TAttribute.SetEditorClass"_s);
    }
    // The refused call left the earlier editor class in place; null, by contrast, is accepted and
    // clears it.
    EXPECT_EQ(p.EditorClass(), PropertyEditorClass<TAnyEditor>());
    p.SetEditorClass(nullptr);
    EXPECT_EQ(p.EditorClass(), nullptr);
}

// Notes name, label and ownership as they stand when the event arrives, which shows what was
// already set by then.
class TInitRecorder : public QObject
{
public:
    void Init(QObject* Sender, TProperty* Property)
    {
        Seen.append(Property->Name() + u'|' + Property->GetValue(u"Label"_s) + u'|'
                    + (Property->Owner() == Sender ? u"owned"_s : u"loose"_s));
    }
    QStringList Seen;
};

TEST(ObjectViewModel, AddSetsNameAndAttributesBeforeTheInitEventAndRemovingIsSilent)
{
    TObjectViewModel vm;
    TInitRecorder recorder;
    // Must be assigned before the first Add, because the event is raised during that call.
    vm.OnAttributeInit = TPropertyInit::Of<&TInitRecorder::Init>(&recorder);
    TStringProperty* title = vm.Add<TStringProperty>(u"Title"_s, u"Label=Title text"_s);
    vm.Add(PropertyClass<TProperty>(), u"Count"_s, u"Page=P"_s);
    // Count has an empty middle part since its text holds only Page: Add supplies no default
    // label.
    EXPECT_EQ(recorder.Seen, (QStringList {u"Title|Title text|owned"_s, u"Count||owned"_s}));
    EXPECT_EQ(title->metaObject(), &TStringProperty::staticMetaObject);
    vm.Properties().Remove(title);
    EXPECT_EQ(recorder.Seen.size(), 2);
    EXPECT_EQ(vm.Properties().Count(), 1);
}

TEST(ObjectViewModel, GetPropertyByNameIgnoresLetterCaseAndFindsTheFirst)
{
    TObjectViewModel vm;
    TProperty* first = vm.Add(PropertyClass<TProperty>(), u"TableName"_s, u"Label=A"_s);
    // A name differing only in letter case is accepted as a second property, and lookup keeps
    // returning the one added first.
    vm.Add(PropertyClass<TProperty>(), u"TABLENAME"_s, u"Label=B"_s);
    EXPECT_EQ(vm.GetPropertyByName(u"tablename"_s), first);
    EXPECT_EQ(vm.GetPropertyByName(u"Other"_s), nullptr);
    vm.Clear();
    EXPECT_EQ(vm.Properties().Count(), 0);
}

TEST(ObjectViewModel, DefaultsAndTheRootClass)
{
    TObjectViewModel vm;
    EXPECT_TRUE(vm.ShowList());
    EXPECT_TRUE(vm.ShowTabs());
    EXPECT_TRUE(vm.ShowOkButton());
    EXPECT_TRUE(vm.ShowCancelButton());
    EXPECT_TRUE(vm.ShowApplyButton());
    EXPECT_FALSE(vm.ShowResetButton());
    EXPECT_TRUE(vm.Title().isEmpty());
    // With no source class given, the instance reports the same QObject root as the static
    // function.
    EXPECT_EQ(vm.SourceClass(), &QObject::staticMetaObject);
    EXPECT_EQ(TObjectViewModel::SourceClassType(), &QObject::staticMetaObject);
}

#include "Zel.ObjectEditor.ViewModel.Test.moc"
