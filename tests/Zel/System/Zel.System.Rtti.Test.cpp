/*
 * Tests the functions that work on objects through their published properties: finding and
 * classifying properties, creating objects from a class, cloning, copying, comparing and listing
 * differences. Most tests fill fixture models with known values, run one operation and check the
 * result through getters or through SameObjects, so a fault in the comparison can show up in the
 * cloning and copying tests as well. Expected failures are checked by message text, with the
 * wrapped cause read separately. Comparers are registered for the whole process, so the tests that
 * register one use property types that the other tests do not compare.
 */
#include "Zel.System.Rtti.h"

#include "Zel.Test.Fixtures.h"
#include "Zel.Test.Support.h"
#include "Zel.System.Collections.h"
#include "Zel.System.Exceptions.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QPointer>

#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A model with every kind of published value set away from its default.
void Fill(TFixtureModel& m)
{
    // The tests depend on these exact values. The comparison table changes one at a time to
    // something close, such as 7 to 8 or Main to main, and the copy tests expect 7, 0.25, two
    // items and two lines. Link and Serial are left out, so tests that need them set them.
    m.SetCount(7);
    m.SetTitle(u"Main"_s);
    m.SetEnabled(true);
    m.SetColour(fcBlue);
    m.SetStyles(fsBold | fsUnderline);
    m.SetRatio(0.25);
    m.Child()->SetName(u"child"_s);
    m.Child()->SetSize(3);
    m.Items()->Add(new TFixtureItem(u"a"_s, 1));
    m.Items()->Add(new TFixtureItem(u"b"_s, 2));
    m.Lines()->Add(u"x=1"_s);
    m.Lines()->Add(u"y=2"_s);
}

// The marker returned when nothing is raised differs from the expected messages, so a missing
// error fails the comparison with readable text. Exceptions of types not derived from Exception
// pass through.
QString MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"<nothing raised>"_s;
}

// Reads the cause kept inside a wrapping error: the outer message names class and property, the
// inner one says what went wrong there.
QString InnerMessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.InnerMessage();
    }
    return u"<nothing raised>"_s;
}

QStringList Names(const QList<QMetaProperty>& props)
{
    QStringList names;
    for (const QMetaProperty& p : props)
        names.append(QString::fromLatin1(p.name()));
    return names;
}

} // namespace

TEST(PublishedProperties, AncestorsFirstInDeclarationOrderWithoutObjectName)
{
    // Extra, the derived class's own property, comes after the inherited ones. Serial is listed
    // although it is read-only, so being published does not mean that a property is copied or
    // compared.
    EXPECT_EQ(Names(PublishedProperties(&TFixtureDerived::staticMetaObject)),
              (QStringList {u"Count"_s, u"Title"_s, u"Enabled"_s, u"Serial"_s, u"Colour"_s, u"Styles"_s,
                            u"Ratio"_s, u"Child"_s, u"Link"_s, u"Items"_s, u"Lines"_s, u"Extra"_s}));
}

TEST(PublishedProperties, KindsAndTypes)
{
    const struct { const char* name; TPropertyKind kind; } cases[] = {
        {"Count", pkValue}, {"Title", pkValue}, {"Enabled", pkValue}, {"Colour", pkValue},
        {"Styles", pkValue}, {"Ratio", pkValue}, {"Child", pkObject}, {"Items", pkObject},
        {"Lines", pkObject},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QMetaProperty p = FindPublishedProperty(&TFixtureModel::staticMetaObject, QString::fromLatin1(c.name));
        ASSERT_TRUE(p.isValid());
        EXPECT_EQ(PropertyKind(p), c.kind);
    }
    // An unsupported type is still found as a property; only its kind marks it, and copying or
    // comparing it raises later.
    EXPECT_EQ(PropertyKind(FindPublishedProperty(&TFixtureUnsupported::staticMetaObject, u"Blob"_s)), pkUnsupported);

    // Enumerations and sets carry their member names for text forms.
    const QMetaProperty colour = FindPublishedProperty(&TFixtureModel::staticMetaObject, u"Colour"_s);
    ASSERT_TRUE(colour.isEnumType());
    EXPECT_STREQ(colour.enumerator().valueToKey(fcBlue), "fcBlue");
    const QMetaProperty styles = FindPublishedProperty(&TFixtureModel::staticMetaObject, u"Styles"_s);
    // A set is a flag type, whose value may combine several members; valueToKeys joins their names
    // with a bar, where valueToKey above gives one name.
    ASSERT_TRUE(styles.isFlagType());
    EXPECT_EQ(styles.enumerator().valueToKeys(fsBold | fsItalic), "fsBold|fsItalic");

    TFixtureModel m;
    EXPECT_EQ(GetPropertyTypeInfo(&m, u"Count"_s), QMetaType::fromType<int>());
    EXPECT_EQ(GetPropertyTypeInfo(&m, u"Child"_s), QMetaType::fromType<TFixtureItem*>());
    // Three ways to get an invalid type instead of an error: objectName is not counted as
    // published, names are matched with their letter case, and a null object has no properties.
    EXPECT_FALSE(GetPropertyTypeInfo(&m, u"objectName"_s).isValid());
    EXPECT_FALSE(GetPropertyTypeInfo(&m, u"count"_s).isValid());
    EXPECT_FALSE(GetPropertyTypeInfo(nullptr, u"Count"_s).isValid());
}

namespace {

// Registered with an owner constructor only: made with no owner.
class TFixtureComponent : public QObject
{
    Q_OBJECT

public:
    explicit TFixtureComponent(QObject* owner) : QObject(owner) { ++Made; }
    // Counts constructions over the whole process, so a test resets it before it relies on the
    // number.
    static inline int Made = 0;
};

// Not registered: its invokable constructors are found through its meta-object.
class TFixtureInvokable : public QObject
{
    Q_OBJECT

public:
    // Q_INVOKABLE puts the constructor into the meta-object, which is the only way to reach it
    // here, as the class is not registered.
    Q_INVOKABLE explicit TFixtureInvokable(QObject* owner) : QObject(owner) {}
};

// Neither registered nor invokable, and its constructor wants an int, so there is no way to create
// it from its class.
class TFixtureNoConstructor : public QObject
{
    Q_OBJECT

public:
    explicit TFixtureNoConstructor(int) {}
};

// Registered below, yet still refused by CreateInstance because of the pure virtual method:
// registration alone does not make a class creatable.
class TFixtureAbstract : public QObject
{
    Q_OBJECT

public:
    virtual void Run() = 0;
};

} // namespace

ZEL_REGISTER_CLASS(TFixtureComponent)
ZEL_REGISTER_CLASS(TFixtureAbstract)

TEST(CreateInstance, MakesTheClassAskedFor)
{
    // The list mixes fixture models, list classes and the class with only an invokable
    // constructor, so the different ways of finding a constructor must all give an object of
    // exactly the class asked for.
    const TClass classes[] = {&TFixtureModel::staticMetaObject, &TFixtureDerived::staticMetaObject,
                              &TFixtureItems::staticMetaObject, &TStringList::staticMetaObject,
                              &TFixtureInvokable::staticMetaObject};
    for (TClass cls : classes) {
        SCOPED_TRACE(cls->className());
        std::unique_ptr<QObject> obj = CreateInstance(cls);
        // Asserted rather than expected, since the next lines use the pointer.
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(obj->metaObject(), cls);
        EXPECT_EQ(obj->parent(), nullptr);
    }
    TFixtureComponent::Made = 0;
    std::unique_ptr<QObject> component = CreateInstance(&TFixtureComponent::staticMetaObject);
    // One construction shows that the registered owner constructor was used, and the null parent
    // that it was given no owner.
    EXPECT_EQ(TFixtureComponent::Made, 1);
    EXPECT_EQ(component->parent(), nullptr);
    EXPECT_EQ(CreateInstance<TFixtureModel>()->Count(), 0);
}

TEST(CreateInstance, WithoutUsableConstructorRaises)
{
    const struct { TClass cls; QString text; } cases[] = {
        {&TFixtureNoConstructor::staticMetaObject, u"Constructor not found for class TFixtureNoConstructor"_s},
        {&TFixtureAbstract::staticMetaObject, u"Constructor not found for class TFixtureAbstract"_s},
        {nullptr, u"Constructor not found for class "_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(MessageOf([&] { CreateInstance(c.cls); }), c.text);
    }
}

TEST(CloneObject, CopiesEveryPublishedValueIntoNewObjects)
{
    TFixtureItem linked(u"linked"_s, 9);
    TFixtureModel source;
    Fill(source);
    // Link refers to an object that the model does not own. The copy must point to the same linked
    // item, while Child and the list items are created anew.
    source.SetLink(&linked);
    source.setObjectName(u"not published"_s);
    source.SetSerialForTest(42);

    std::unique_ptr<TFixtureModel> copy = CloneObject(&source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->metaObject(), &TFixtureModel::staticMetaObject);
    // True although Serial and the object name differ between the two, since neither takes part in
    // the comparison. The checks at the end of the test show that neither was copied.
    EXPECT_TRUE(SameObjects(&source, copy.get()));
    EXPECT_EQ(copy->Colour(), fcBlue);
    EXPECT_EQ(copy->Styles(), fsBold | fsUnderline);
    EXPECT_EQ(copy->Ratio(), 0.25);
    EXPECT_EQ(copy->Child()->Name(), u"child"_s);
    EXPECT_NE(copy->Child(), source.Child());
    EXPECT_EQ(copy->Link(), &linked);   // a plain reference stays a reference
    ASSERT_EQ(copy->Items()->Count(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        EXPECT_NE(copy->Items()->Items(i), source.Items()->Items(i));
        EXPECT_TRUE(SameObjects(copy->Items()->Items(i), source.Items()->Items(i)));
    }
    EXPECT_EQ(copy->Lines()->Lines(), source.Lines()->Lines());
    EXPECT_EQ(copy->objectName(), QString());
    EXPECT_EQ(copy->Serial(), 0);
    // The cast gives the template a type to work with; a bare nullptr would not tell it what to
    // return.
    EXPECT_EQ(CloneObject(static_cast<const QObject*>(nullptr)), nullptr);
}

TEST(CloneObject, OwningListsGetNewEqualItems)
{
    TFixtureItems named;
    named.Add(new TFixtureItem(u"a"_s, 1));
    TZelObjectList<TFixtureItem> typed;
    typed.Add(new TFixtureItem(u"b"_s, 2));
    typed.Add(new TFixtureItem(u"c"_s, 3));

    // The lists hold one and two items, so the count in the trace also tells which source failed.
    // Both are cloned through the base type, so the copy's class must come from the object, not
    // from the pointer.
    const TZelObjectListBase* sources[] = {&named, &typed};
    for (const TZelObjectListBase* source : sources) {
        SCOPED_TRACE(source->Count());
        std::unique_ptr<TZelObjectListBase> copy = CloneObject(source);
        ASSERT_EQ(copy->Count(), source->Count());
        EXPECT_EQ(copy->metaObject(), source->metaObject());
        EXPECT_EQ(copy->GetItemClass(), &TFixtureItem::staticMetaObject);
        EXPECT_TRUE(copy->OwnsObjects());
        for (qsizetype i = 0; i < source->Count(); ++i) {
            EXPECT_NE(copy->Items(i), source->Items(i));
            EXPECT_TRUE(SameObjects(copy->Items(i), source->Items(i)));
        }
    }
    // The copy of a typed list is a typed list: it keeps refusing other item classes.
    std::unique_ptr<TZelObjectListBase> copy = CloneObject(static_cast<const TZelObjectListBase*>(&typed));
    // Trying to change the item class is the test here: a typed list ignores the request and stays
    // at TFixtureItem. The meta-object cannot show this, because moc does not support class
    // templates.
    copy->SetItemClass(&TFixtureModel::staticMetaObject);
    EXPECT_EQ(copy->GetItemClass(), &TFixtureItem::staticMetaObject);
}

namespace {

// A list type without its own meta-object whose blank copy comes out as another class.
class TFixtureOddList : public TZelObjectListBase
{
public:
    // Without Q_OBJECT this class reports the meta-object of TZelObjectListBase, while the new
    // list reports TFixtureItems. That mismatch is what the clone must notice.
    TZelObjectListBase* NewEmptyList() const override { return new TFixtureItems(); }
};

} // namespace

TEST(CloneObject, CopyOfAnotherClassIsRefused)
{
    TFixtureOddList odd;
    EXPECT_EQ(MessageOf([&] { CloneObject(static_cast<const QObject*>(&odd)); }),
              u"Error creating class: expected TZelObjectListBase actual TFixtureItems"_s);
}

TEST(CloneObject, TextListKeepsItsLines)
{
    TStringList source;
    source.SetLines({u"a=1"_s, u"b=2"_s});
    std::unique_ptr<TStringList> copy = CloneObject(&source);
    EXPECT_EQ(copy->Lines(), source.Lines());
    EXPECT_TRUE(SameObjects(&source, copy.get()));
    // Adding a line to the copy must make the two differ; if they shared their lines, they would
    // still compare equal.
    copy->Add(u"c=3"_s);
    EXPECT_FALSE(SameObjects(&source, copy.get()));
}

TEST(CopyObjectProperties, CopiesOntoTheSameClassOrADescendant)
{
    TFixtureModel source;
    Fill(source);
    TFixtureDerived dest;
    // The source class has no Extra, so the copy has nothing to write there and the value must
    // survive.
    dest.SetExtra(u"kept"_s);
    CopyObjectProperties(&source, &dest);
    EXPECT_EQ(dest.Count(), 7);
    EXPECT_EQ(dest.Title(), u"Main"_s);
    EXPECT_EQ(dest.Colour(), fcBlue);
    EXPECT_EQ(dest.Items()->Count(), 2);
    EXPECT_EQ(dest.Lines()->Count(), 2);
    EXPECT_EQ(dest.Extra(), u"kept"_s);

    // Copying goes from a class to itself or to a descendant. The reverse is refused, as is a null
    // destination, whose name is left empty in the message.
    const struct { const QObject* from; QObject* to; QString text; } refused[] = {
        {&dest, &source, u"Cannot copy TFixtureDerived to TFixtureModel"_s},
        {&source, nullptr, u"Cannot copy TFixtureModel to "_s},
    };
    // Declared after the table, so the unrelated class is checked on its own below.
    TFixtureOther other;
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(MessageOf([&] { CopyObjectProperties(c.from, c.to); }), c.text);
    }
    EXPECT_EQ(MessageOf([&] { CopyObjectProperties(&other, &source); }),
              u"Cannot copy TFixtureOther to TFixtureModel"_s);
}

TEST(CopyObjectProperties, UnsupportedPropertyStopsTheCopyWithItsName)
{
    TFixtureUnsupported source;
    source.SetBefore(1);
    source.SetAfter(2);
    TFixtureUnsupported dest;
    // Run twice below, once for each message. That is harmless, because each run writes the same
    // value to Before and then stops at Blob.
    const auto copy = [&] { CopyObjectProperties(&source, &dest); };
    EXPECT_EQ(MessageOf(copy), u"Can not copy property TFixtureUnsupported.Blob"_s);
    // The inner message of a copy names the property; the one from a comparison, checked further
    // down, does not.
    EXPECT_EQ(InnerMessageOf(copy), u"Unsupported property type: Blob"_s);
    EXPECT_EQ(dest.Before(), 1);   // copied before the failure
    EXPECT_EQ(dest.After(), 0);    // not reached
}

TEST(CopyObjectProperties, ListDestinationCopiesItsItemsThroughCopyProperties)
{
    TFixtureItems source;
    source.Add(new TFixtureItem(u"a"_s, 1));
    source.Add(new TFixtureItem(u"b"_s, 2));
    TFixtureItems dest;
    // The old item must disappear: a copy replaces the destination's content, which gives a count
    // of 2 and not 3.
    dest.Add(new TFixtureItem(u"old"_s, 0));
    CopyObjectProperties(&source, &dest);
    ASSERT_EQ(dest.Count(), 2);
    EXPECT_EQ(dest.Items(1)->Name(), u"b"_s);
    EXPECT_TRUE(SameObjects(&source, &dest));
}

TEST(SameObjects, ComparesPublishedStateDeeply)
{
    // linkA and linkB are separate objects with equal content, linkC differs in its name. They
    // show that a link is compared by what it points to, not by address.
    TFixtureItem linkA(u"l"_s, 1);
    TFixtureItem linkB(u"l"_s, 1);
    TFixtureItem linkC(u"other"_s, 1);
    // Each case changes one thing in the second of two equal models. The cases that stay the same
    // matter as much as the others: rebuilt but equal lines, an equal linked object, and the two
    // values left out of the comparison.
    const struct { const char* what; std::function<void(TFixtureModel&)> change; bool same; } cases[] = {
        {"nothing changed", [](TFixtureModel&) {}, true},
        {"integer", [](TFixtureModel& m) { m.SetCount(8); }, false},
        {"text", [](TFixtureModel& m) { m.SetTitle(u"main"_s); }, false},
        {"boolean", [](TFixtureModel& m) { m.SetEnabled(false); }, false},
        {"enumeration", [](TFixtureModel& m) { m.SetColour(fcGreen); }, false},
        {"set", [](TFixtureModel& m) { m.SetStyles(fsBold); }, false},
        {"float", [](TFixtureModel& m) { m.SetRatio(0.5); }, false},
        {"owned object content", [](TFixtureModel& m) { m.Child()->SetSize(4); }, false},
        {"linked objects equal in content", [&](TFixtureModel& m) { m.SetLink(&linkB); }, true},
        {"linked objects differ in content", [&](TFixtureModel& m) { m.SetLink(&linkC); }, false},
        {"link to nil", [](TFixtureModel& m) { m.SetLink(nullptr); }, false},
        {"list item content", [](TFixtureModel& m) { m.Items()->Items(1)->SetSize(5); }, false},
        {"list order", [](TFixtureModel& m) { m.Items()->Exchange(0, 1); }, false},
        {"list count", [](TFixtureModel& m) { m.Items()->Delete(1); }, false},
        {"one text line", [](TFixtureModel& m) { m.Lines()->SetLines({u"x=1"_s, u"y=3"_s}); }, false},
        {"text lines rebuilt equal", [](TFixtureModel& m) { m.Lines()->SetLines({u"x=1"_s, u"y=2"_s}); }, true},
        {"read-only property", [](TFixtureModel& m) { m.SetSerialForTest(99); }, true},
        {"object name", [](TFixtureModel& m) { m.setObjectName(u"n"_s); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // New models for each case, because a change such as deleting an item would otherwise
        // carry over into the next one.
        TFixtureModel a;
        TFixtureModel b;
        Fill(a);
        Fill(b);
        // Both start with the same link, so a link case differs only through its own change.
        a.SetLink(&linkA);
        b.SetLink(&linkA);
        c.change(b);
        EXPECT_EQ(SameObjects(&a, &b), c.same);
        // Asked in both directions, since the result must not depend on which object comes first.
        EXPECT_EQ(SameObjects(&b, &a), c.same);
    }
}

TEST(SameObjects, ReferencesNilAndClasses)
{
    TFixtureModel a;
    TFixtureDerived derived;
    TFixtureOther other;
    EXPECT_TRUE(SameObjects(&a, &a));
    // Two nulls count as equal, a null and an object do not, in either order.
    EXPECT_TRUE(SameObjects(nullptr, nullptr));
    EXPECT_FALSE(SameObjects(&a, nullptr));
    EXPECT_FALSE(SameObjects(nullptr, &a));
    EXPECT_FALSE(SameObjects(&a, &derived));   // equal values, other class
    EXPECT_FALSE(SameObjects(&other, &a));
}

TEST(SameObjects, UnsupportedPropertyRaisesWithClassAndName)
{
    TFixtureUnsupported a;
    TFixtureUnsupported b;
    // Both objects are untouched and hold equal values. The error comes from the type of the
    // property, not from a difference.
    const auto compare = [&] { SameObjects(&a, &b); };
    EXPECT_EQ(MessageOf(compare), u"Can not compare property TFixtureUnsupported.Blob"_s);
    EXPECT_EQ(InnerMessageOf(compare), u"Unsupported property type"_s);
}

TEST(ListChangedProperties, NamesTheDifferingPropertiesInOrder)
{
    TFixtureModel a;
    TFixtureModel b;
    Fill(a);
    Fill(b);
    // Ratio is changed before Title, but the names come out in declaration order. The changed item
    // appears only as Items, the name of the property that holds the list, and Serial not at all.
    b.SetRatio(2);
    b.SetTitle(u"other"_s);
    b.Items()->Items(0)->SetName(u"z"_s);
    b.SetSerialForTest(5);
    // The list starts with an entry to show that names are appended and the caller's content is
    // kept.
    QStringList names {u"kept"_s};
    ListChangedProperties(&a, &b, names);
    EXPECT_EQ(names, (QStringList {u"kept"_s, u"Title"_s, u"Ratio"_s, u"Items"_s}));

    TFixtureOther other;
    // A null on either side yields no names, although SameObjects calls such a pair different; an
    // empty result therefore does not prove equality. Objects of different classes yield the
    // single entry ClassType instead of a property name.
    const struct { const char* what; const QObject* x; const QObject* y; QStringList expected; } cases[] = {
        {"same reference", &a, &a, {}},
        {"nil", &a, nullptr, {}},
        {"nil first", nullptr, &a, {}},
        {"classes differ", &a, &other, {u"ClassType"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList n;
        ListChangedProperties(c.x, c.y, n);
        EXPECT_EQ(n, c.expected);
    }
}

namespace {

// Names compare without regard to letter case.
class TFixtureNameComparer : public TPropertyComparer
{
public:
    // Names the value type that this comparer is responsible for; GetComparer finds it by that
    // type.
    static QMetaType GetTypeInfo() { return QMetaType::fromType<TFixtureName>(); }
    static bool SameProperty(const QObject* Source, const QObject* Target, const QString& PropertyName)
    {
        ++Calls;
        // The values are read by property name through the meta-object, so the comparer needs no
        // knowledge of the class that holds them.
        const auto s = Source->property(PropertyName.toLatin1()).value<TFixtureName>();
        const auto t = Target->property(PropertyName.toLatin1()).value<TFixtureName>();
        return s.Text.compare(t.Text, Qt::CaseInsensitive) == 0;
    }
    static inline int Calls = 0;
};

// Claims the same type as the comparer above, to show that a second registration is refused even
// when it comes from another class.
class TFixtureOtherNameComparer : public TPropertyComparer
{
public:
    static QMetaType GetTypeInfo() { return QMetaType::fromType<TFixtureName>(); }
};

// Its own type, so that the comparer registrations of these tests stay
// apart when they run in one process.
struct TFixtureCode
{
    int Value = 0;
    friend bool operator==(const TFixtureCode& a, const TFixtureCode& b) { return a.Value == b.Value; }
};

class TFixtureCoded : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TFixtureCode Code READ Code WRITE SetCode)

public:
    TFixtureCode Code() const { return FCode; }
    void SetCode(const TFixtureCode& v) { FCode = v; }

private:
    TFixtureCode FCode;
};

class TFixtureFailingComparer : public TPropertyComparer
{
public:
    static QMetaType GetTypeInfo() { return QMetaType::fromType<TFixtureCode>(); }
    static bool SameProperty(const QObject*, const QObject*, const QString&)
    {
        // Thrown instead of giving an answer, so that the test can see how the caller wraps an
        // error from a comparer.
        throw Exception(u"broken comparer"_s);
    }
};

} // namespace

TEST(PropertyComparer, RegisteredComparerDecidesForItsType)
{
    // The default comparer has to be checked before the registration below, which then stays in
    // force. Types without a comparer of their own, such as int, keep the default afterwards.
    EXPECT_EQ(GetComparer(QMetaType::fromType<TFixtureName>()), ComparerClass<TPropertyComparer>());
    TFixtureNamed a;
    TFixtureNamed b;
    a.SetName({u"Orders"_s});
    b.SetName({u"ORDERS"_s});
    EXPECT_FALSE(SameObjects(&a, &b));   // default comparison: exact

    RegisterComparer<TFixtureNameComparer>();
    EXPECT_EQ(GetComparer(QMetaType::fromType<TFixtureName>()), ComparerClass<TFixtureNameComparer>());
    EXPECT_EQ(GetComparer(QMetaType::fromType<int>()), ComparerClass<TPropertyComparer>());
    TFixtureNameComparer::Calls = 0;
    EXPECT_TRUE(SameObjects(&a, &b));
    // One call for one property of that type: the registered comparer really decided, and it was
    // not asked twice.
    EXPECT_EQ(TFixtureNameComparer::Calls, 1);

    const auto again = [] { RegisterComparer<TFixtureNameComparer>(); };
    const auto another = [] { RegisterComparer<TFixtureOtherNameComparer>(); };
    EXPECT_EQ(MessageOf(again), u"Property comparer already registered"_s);
    EXPECT_EQ(MessageOf(another), u"Property comparer already registered"_s);
}

TEST(PropertyComparer, ComparerErrorIsWrappedWithClassAndProperty)
{
    RegisterComparer<TFixtureFailingComparer>();
    TFixtureCoded a;
    TFixtureCoded b;
    // Both codes are 0 and would be equal by value. The error shows that the registered comparer
    // is asked even then.
    const auto compare = [&] { SameObjects(&a, &b); };
    EXPECT_EQ(MessageOf(compare), u"Can not compare property TFixtureCoded.Code"_s);
    EXPECT_EQ(InnerMessageOf(compare), u"broken comparer"_s);
    QStringList names;
    // Listing the changes wraps a comparer's error in the same words as SameObjects does.
    EXPECT_EQ(MessageOf([&] { ListChangedProperties(&a, &b, names); }),
              u"Can not compare property TFixtureCoded.Code"_s);
}

#include "Zel.System.Rtti.Test.moc"
