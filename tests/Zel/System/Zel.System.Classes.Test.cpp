/*
 * Exercises GUID conversion, run-time lookup of classes and interfaces, event comparison and the
 * string list. Two fixture classes are registered at namespace scope, so the lookup tests need no
 * registration step of their own. A third stays unregistered, because a test expects its
 * registration to be refused. Where an error is expected, MessageOf turns the exception into text
 * that can be compared with the exact message.
 */
#include "Zel.System.Classes.h"

#include "Zel.Test.Fixtures.h"
#include "Zel.Test.Support.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Interfaces.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A constant-expression GUID: a malformed literal would not compile.
constexpr TGUID fixed = TGUID::FromText("{6DF9189A-F474-4132-B69C-AABDA03A3DBF}");
// D4 holds the last two groups byte by byte, so B69C starts it with 0xB6 and the final BF is its
// eighth byte.
static_assert(fixed.D1 == 0x6DF9189A && fixed.D2 == 0xF474 && fixed.D3 == 0x4132);
static_assert(fixed.D4[0] == 0xB6 && fixed.D4[7] == 0xBF);

// Virtual inheritance gives a class with several interfaces one shared IInterface. Without it,
// converting such an object to IInterface would be ambiguous.
class IFixtureFirst : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{A1B2C3D4-0000-4000-8000-000000000001}")
    virtual QString First() const = 0;
};

class IFixtureSecond : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{A1B2C3D4-0000-4000-8000-000000000002}")
    virtual QString Second() const = 0;
};

// moc needs QObject as the first base, so the interfaces have to follow it.
class TFixtureTwoFaces : public QObject, public IFixtureFirst, public IFixtureSecond
{
    Q_OBJECT

public:
    QString First() const override { return u"first"_s; }
    QString Second() const override { return u"second"_s; }
};

class TFixtureTwoFacesDerived : public TFixtureTwoFaces
{
    Q_OBJECT
};

// Lacks Q_OBJECT: its meta-object is its base's.
class TFixtureWithoutMeta : public TFixtureTwoFaces
{
};

class TFixtureListener : public QObject
{
public:
    // The two bodies are empty because the tests compare events and do not fire them. Equal
    // signatures leave the choice of method as the sole difference.
    void A(QObject*) {}
    void B(QObject*) {}
};

void Plain(QObject*) {}

// Returns a marker text when nothing is raised, so a missing exception shows up as a failed
// comparison. Exceptions of other types pass through to gtest.
QString MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"<nothing raised>"_s;
}

} // namespace

// The derived class lists no interfaces here, yet the tests expect it to support both, so what its
// base offers counts for it too.
ZEL_REGISTER_CLASS(TFixtureTwoFaces, IFixtureFirst, IFixtureSecond)
ZEL_REGISTER_CLASS(TFixtureTwoFacesDerived)

TEST(GUID, TextForms)
{
    const struct { QString in; QString out; } cases[] = {
        {u"{6DF9189A-F474-4132-B69C-AABDA03A3DBF}"_s, u"{6DF9189A-F474-4132-B69C-AABDA03A3DBF}"_s},
        {u"{6df9189a-f474-4132-b69c-aabda03a3dbf}"_s, u"{6DF9189A-F474-4132-B69C-AABDA03A3DBF}"_s},
        {u"{00000000-0000-0000-0000-000000000000}"_s, u"{00000000-0000-0000-0000-000000000000}"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(GUIDToString(StringToGUID(c.in)), c.out);
    }
    EXPECT_EQ(StringToGUID(u"{6DF9189A-F474-4132-B69C-AABDA03A3DBF}"_s), fixed);

    // In order: no braces, one digit short, a letter beyond F, a hyphen one place late, a trailing
    // character, empty text, and a non-ASCII character in place of the last digit. Several of them
    // have the right length, so a length check alone would not do.
    const QString bad[] = {u"6DF9189A-F474-4132-B69C-AABDA03A3DBF"_s, u"{6DF9189A-F474-4132-B69C-AABDA03A3DB}"_s,
                           u"{6DF9189A-F474-4132-B69C-AABDA03A3DBG}"_s, u"{6DF9189AF-474-4132-B69C-AABDA03A3DBF}"_s,
                           u"{6DF9189A-F474-4132-B69C-AABDA03A3DBF}x"_s, QString(),
                           u"{6DF9189A-F474-4132-B69C-AABDA03A3DB\u00e9}"_s};
    for (const QString& b : bad) {
        SCOPED_TRACE(b.toStdString());
        EXPECT_EQ(MessageOf([&] { StringToGUID(b); }), u"'"_s + b + u"' is not a valid GUID value"_s);
    }
}

TEST(GUID, BytesAreInMemoryOrder)
{
    const auto b = fixed.Bytes();
    // The first three fields appear low byte first, so 0x6DF9189A becomes 9A 18 F9 6D, while the
    // eight bytes of D4 keep their written order.
    const std::array<uint8_t, 16> expected {0x9A, 0x18, 0xF9, 0x6D, 0x74, 0xF4, 0x32, 0x41,
                                            0xB6, 0x9C, 0xAA, 0xBD, 0xA0, 0x3A, 0x3D, 0xBF};
    EXPECT_EQ(b, expected);
    // Ordering follows those bytes, not the numbers: 0x100 is stored as 00 01 00 00 and 1 as 01 00
    // 00 00, so the larger number sorts first.
    EXPECT_LT(TGUID::FromText("{00000100-0000-0000-0000-000000000000}"),
              TGUID::FromText("{00000001-0000-0000-0000-000000000000}"));
}

TEST(ClassRegistry, FindsClassesByNameAndInterfacesByClass)
{
    EXPECT_EQ(GetClass(u"TFixtureModel"_s), &TFixtureModel::staticMetaObject);
    EXPECT_EQ(GetClass(u"tfixturemodel"_s), &TFixtureModel::staticMetaObject);
    EXPECT_EQ(GetClass(u"TStringList"_s), &TStringList::staticMetaObject);
    // For an unknown name GetClass returns null, whereas FindClass raises.
    EXPECT_EQ(GetClass(u"TNope"_s), nullptr);
    EXPECT_EQ(MessageOf([] { FindClass(u"TNope"_s); }), u"Class TNope not found"_s);
    EXPECT_EQ(ClassName(GetClassInfo(&TFixtureModel::staticMetaObject)->Class), u"TFixtureModel"_s);

    TFixtureTwoFacesDerived obj;
    const struct { const QObject* obj; TGUID iid; bool supported; } cases[] = {
        {&obj, IFixtureFirst::IID, true},
        {&obj, IFixtureSecond::IID, true},
        {&obj, INotifyPropertyChanged::IID, false},
        {nullptr, IFixtureFirst::IID, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GUIDToString(c.iid).toStdString());
        EXPECT_EQ(Supports(c.obj, c.iid) != nullptr, c.supported);
        // The null row has no meta-object to ask, so it checks Supports alone.
        if (c.obj) {
            EXPECT_EQ(ClassSupports(c.obj->metaObject(), c.iid), c.supported);
        }
    }
    // Each interface pointer is the right sub-object.
    EXPECT_EQ(Supports<IFixtureFirst>(&obj)->First(), u"first"_s);
    EXPECT_EQ(Supports<IFixtureSecond>(&obj)->Second(), u"second"_s);
    // A static_cast cannot go down from a virtual base, so the untyped result needs dynamic_cast
    // to reach the interface.
    EXPECT_EQ(dynamic_cast<IFixtureSecond*>(Supports(&obj, IFixtureSecond::IID))->Second(), u"second"_s);
}

TEST(ClassRegistry, RefusesDuplicatesAndClassesWithoutOwnMetaObject)
{
    EXPECT_EQ(MessageOf([] { RegisterClass<TFixtureModel>("TFixtureModel"); }),
              u"Class TFixtureModel is already registered (Zel.System.Classes)"_s);
    EXPECT_EQ(MessageOf([] { RegisterClass<TFixtureWithoutMeta>("TFixtureWithoutMeta"); }),
              u"Class TFixtureWithoutMeta has no meta-object of its own (Q_OBJECT missing) (Zel.System.Classes)"_s);
}

TEST(Event, SameWhenRoutineAndObjectAreTheSame)
{
    TFixtureListener x;
    TFixtureListener y;
    // Events built separately compare equal when both routine and object match; changing either
    // one makes them differ.
    const auto xa = TNotifyEvent::Of<&TFixtureListener::A>(&x);
    EXPECT_EQ(xa, TNotifyEvent::Of<&TFixtureListener::A>(&x));
    EXPECT_FALSE(xa == TNotifyEvent::Of<&TFixtureListener::B>(&x));
    EXPECT_FALSE(xa == TNotifyEvent::Of<&TFixtureListener::A>(&y));
    EXPECT_EQ(xa.Object(), &x);
    EXPECT_EQ(xa.QObjectTarget(), &x);
    const auto plain = TNotifyEvent::Of<&Plain>();
    EXPECT_EQ(plain.Object(), nullptr);
    EXPECT_FALSE(plain == xa);
    EXPECT_FALSE(static_cast<bool>(TNotifyEvent()));
}

#include "Zel.System.Classes.Test.moc"

TEST(TStringList, SortedListWithoutLetterCaseIgnoresDuplicates)
{
    TStringList list;
    // The options are set before the first Add so that they govern each insertion: ".DB" equals
    // ".db" without letter case and is dropped, leaving three lines.
    list.SetSorted(true);
    list.SetIgnoreDuplicates(true);
    list.SetCaseSensitive(false);
    for (const QString& line : {u".sqlite"_s, u".db"_s, u".DB"_s, u".db3"_s})
        list.Add(line);
    EXPECT_EQ(list.Lines(), (QStringList {u".db"_s, u".db3"_s, u".sqlite"_s}));
    EXPECT_EQ(list.IndexOf(u".SQLITE"_s), 2);
}

TEST(TStringList, ChangeHandlerRunsPerEditAndOnceForABracket)
{
    TStringList list;
    int changes = 0;
    list.SetOnChange([&] { ++changes; });
    list.Add(u"a"_s);
    list.Add(u"b=2"_s);
    EXPECT_EQ(changes, 2);
    // The name is the part before the equals sign, matched without letter case, so "B" finds
    // "b=2".
    EXPECT_EQ(list.IndexOfName(u"B"_s), 1);
    list.BeginUpdate();
    list.Delete(0);
    list.Clear();
    list.Add(u"c"_s);
    // Three edits have been made inside the bracket and the count still stands at 2; EndUpdate
    // then reports them as one change.
    EXPECT_EQ(changes, 2);
    list.EndUpdate();
    EXPECT_EQ(changes, 3);
    TStringList other;
    other.Add(u"x"_s);
    list.Assign(&other);
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(list.Lines(), QStringList {u"x"_s});
}
