/*
 * Checks the lists that record which extension libraries belong to which database file, and a
 * cache of column names kept by alias and table. The tests pin down when two entries count as the
 * same, who owns an entry that a list refuses, and when observers are told of a change. Temporary
 * files are created where the identity of a file matters, so that different spellings of a path
 * can lead to one file. The tests build their own lists, but the counter of living extensions is
 * shared, so an extension leaked by one test would upset the absolute counts of another run after
 * it in the same process.
 */
#include "Zel.SQLite3.Extensions.h"

#include "Zel.SQLite3.DbCache.h"
#include "Zel.System.Classes.h"

#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Counts its living instances, so a clone that nobody owns shows up.
class TCountedExtension : public TSQLiteExtension
{
    Q_OBJECT

public:
    // Q_INVOKABLE lets the constructor be called through the meta-object, so a clone created that
    // way has this type and is counted.
    Q_INVOKABLE explicit TCountedExtension(QObject* parent = nullptr) : TSQLiteExtension(parent) { ++Living; }
    ~TCountedExtension() override { --Living; }
    static inline int Living = 0;
};

// The result has no parent: the caller owns it until a list accepts it.
TCountedExtension* NewExtension(const QString& fileName, const QString& entryPoint)
{
    auto* ext = new TCountedExtension;
    ext->SetFileName(fileName);
    ext->SetEntryPoint(entryPoint);
    return ext;
}

} // namespace

TEST(TExtensionList, CopyFromFreesTheClonesItRefuses)
{
    {
        // A plain list keeps duplicates; the extension list takes each library
        // and entry point once (entry points ignore letter case, file names do not).
        TZelObjectList<TSQLiteExtension> source;
        source.Add(NewExtension(u"/opt/ext/math.so"_s, u"init_math"_s));
        source.Add(NewExtension(u"/opt/ext/math.so"_s, u"INIT_MATH"_s));
        source.Add(NewExtension(u"/opt/ext/text.so"_s, QString()));
        source.Add(NewExtension(u"/opt/ext/math.so"_s, u"init_math"_s));
        ASSERT_EQ(TCountedExtension::Living, 4);
        {
            // The inner scope destroys the copy first, so the count after it shows that only the
            // copy's own clones were freed.
            TExtensionList copy;
            copy.CopyFrom(source);
            // Of the four source items, the second and fourth match the first once the letter case
            // of the entry point is ignored, which leaves math.so and text.so.
            ASSERT_EQ(copy.Count(), 2);
            EXPECT_EQ(copy[0]->FileName(), u"/opt/ext/math.so"_s);
            EXPECT_EQ(copy[1]->FileName(), u"/opt/ext/text.so"_s);
            EXPECT_EQ(TCountedExtension::Living, 6);   // the source's four and the two kept clones
            copy.CopyFrom(source);                      // replacing the items frees the old ones
            EXPECT_EQ(TCountedExtension::Living, 6);
        }
        EXPECT_EQ(TCountedExtension::Living, 4);
    }
    EXPECT_EQ(TCountedExtension::Living, 0);
}

TEST(TExtensionList, LibrariesCompareByFileIdentity)
{
    QTemporaryDir dir;
    // Two files whose names differ only in letter case, so the test needs a file system that keeps
    // them apart.
    ZelTest::WriteFile(dir.path() + u"/lib/Math.so"_s, "x");
    ZelTest::WriteFile(dir.path() + u"/lib/math.so"_s, "y");
    const QString lib = dir.path() + u"/lib/Math.so"_s;
    // A bare name is compared as text and never equals a full path, even one ending in the same
    // file name.
    const struct { QString a, b; bool same; } cases[] = {
        {lib, lib, true},
        {lib, dir.path() + u"/lib/../lib/./Math.so"_s, true},   // one file, two spellings
        {lib, dir.path() + u"/lib/math.so"_s, false},            // letter case makes another file
        {u"Math.so"_s, u"Math.so"_s, true},                        // bare names: as written
        {u"Math.so"_s, u"math.so"_s, false},
        {u"Math.so"_s, lib, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.a + u" | "_s + c.b).toStdString());
        EXPECT_EQ(SameLibraryFile(c.a, c.b), c.same);
    }
    TExtensionList list;
    auto* first = NewExtension(lib, u"init"_s);
    ASSERT_EQ(list.Add(first), 0);
    auto* spelled = NewExtension(dir.path() + u"/lib/./Math.so"_s, u"INIT"_s);
    EXPECT_EQ(list.Add(spelled), -1);   // the caller keeps it
    // A refused extension never became the list's property, so it has to be deleted here.
    delete spelled;
    auto* automatic = NewExtension(lib, u"init"_s);
    automatic->SetAuto(true);
    EXPECT_EQ(list.Add(automatic), 1);   // Auto tells them apart
    // Both stored items match this library and entry point. Find takes no Auto argument and
    // returns the earlier one.
    EXPECT_EQ(list.Find(dir.path() + u"/lib/../lib/Math.so"_s, u"Init"_s), first);
    EXPECT_EQ(list.Find(dir.path() + u"/lib/math.so"_s, u"init"_s), nullptr);
    EXPECT_EQ(list.Find(lib, u"other"_s), nullptr);
    // Only the address of marker matters, as a unique value that is not null; it is never called
    // as an entry point.
    int marker = 0;
    automatic->EntryPointAddr = &marker;
    EXPECT_EQ(list.FindByEntryPointAddr(&marker), automatic);
    // Null is compared like any other value: first has no address set, so it is found, and a
    // caller can't take a result here as proof of a loaded library.
    EXPECT_EQ(list.FindByEntryPointAddr(nullptr), first);
}

TEST(TExtensionList, AssignCopiesValuesNotHandles)
{
    TExtensionList source;
    auto* a = NewExtension(u"/x/a.so"_s, u"e"_s);
    // The object's own address serves as a handle that is not null, so a copied handle would show
    // up in the checks below.
    a->ExtensionHandle = a;
    a->EntryPointAddr = a;
    // The qualified call goes to the base class and skips the duplicate test of TExtensionList, so
    // the source really holds three items.
    source.TZelObjectListBase::Add(a);
    source.TZelObjectListBase::Add(NewExtension(u"/x/a.so"_s, u"E"_s));   // a duplicate the list holds anyway
    source.TZelObjectListBase::Add(NewExtension(u"/x/b.so"_s, QString()));
    TExtensionList copy;
    copy.Add(NewExtension(u"/old.so"_s, QString()));
    // Assign replaces the old item and applies the duplicate test: three source items become two.
    copy.Assign(source);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy[0]->FileName(), u"/x/a.so"_s);
    EXPECT_EQ(copy[0]->ExtensionHandle, nullptr);
    EXPECT_EQ(copy[0]->EntryPointAddr, nullptr);
    EXPECT_EQ(copy[1]->FileName(), u"/x/b.so"_s);
    TExtensionListExt plain;
    plain.Assign(source);
    EXPECT_EQ(plain.Count(), 3);   // no duplicate test there

    // Profile and cache items copy through Assign.
    TExtensionProfile profile;
    // The profile takes the values into its own list and drops the duplicate on the way; source
    // keeps its three items and its ownership of them.
    profile.SetExtensions(&source);
    EXPECT_EQ(profile.Extensions()->Count(), 2);
}

namespace {

// Counts the list-modified notifications of a profile list, so a test can tell a real change from
// a call that did nothing. The observer holds this object's address, so the fixture must stay
// where it was built.
struct TProfileFixture
{
    TProfileFixture()
    {
        profiles.AddObserver(TZelCollectionNotifyEvent::Of<&TProfileFixture::Changed>(this));
    }
    void Changed(QObject*, QObject*, TZelCollectionNotification action)
    {
        if (action == vnListModified)
            ++listModified;
    }
    QTemporaryDir dir;
    TExtensionProfileList profiles;
    int listModified = 0;
};

} // namespace

TEST(TExtensionProfileList, RememberAndForgetKeepOneProfilePerFile)
{
    TProfileFixture f;
    const QString db = f.dir.path() + u"/a.db"_s;
    ZelTest::WriteFile(db, "");
    // An empty name and :memory:, in any letter case, name no file that could be found again, so
    // nothing is remembered for them.
    for (const QString& name : {QString(), u":memory:"_s, u":MEMORY:"_s}) {
        f.profiles.Remember(name, u"/x/a.so"_s, QString());
        EXPECT_EQ(f.profiles.IndexOfDatabase(name), -1);
    }
    // Without a library name the call is ignored: no profile is created and no observer is told.
    f.profiles.Remember(db, QString(), u"e"_s);
    EXPECT_EQ(f.profiles.Count(), 0);
    EXPECT_EQ(f.listModified, 0);

    f.profiles.Remember(db, u"/x/a.so"_s, u"init"_s);
    f.profiles.Remember(f.dir.path() + u"/./a.db"_s, u"/x/a.so"_s, u"INIT"_s);   // same file, same extension
    // The second call names the same file through another spelling and the same entry point in
    // capitals, so it adds nothing and the count stays at 1.
    EXPECT_EQ(f.listModified, 1);
    f.profiles.Remember(db, u"/x/b.so"_s, QString());
    EXPECT_EQ(f.listModified, 2);
    ASSERT_EQ(f.profiles.Count(), 1);
    EXPECT_EQ(f.profiles.Find(db)->Extensions()->Count(), 2);
    EXPECT_TRUE(f.profiles.Contains(db, u"/x/a.so"_s, u"Init"_s));
    EXPECT_FALSE(f.profiles.Contains(f.dir.path() + u"/A.db"_s, u"/x/a.so"_s, u"init"_s));   // another file

    // Forgetting an extension that isn't there leaves the count at 2.
    f.profiles.Forget(db, u"/x/none.so"_s, QString());
    EXPECT_EQ(f.listModified, 2);
    f.profiles.Forget(db, u"/x/a.so"_s, u"init"_s);
    EXPECT_EQ(f.listModified, 3);
    ASSERT_NE(f.profiles.Find(db), nullptr);
    f.profiles.Forget(db, u"/x/b.so"_s, QString());
    // Removing the last extension and its profile together still gives one notification, from 3 to
    // 4.
    EXPECT_EQ(f.listModified, 4);
    EXPECT_EQ(f.profiles.Find(db), nullptr);   // the last one forgotten drops the profile
    EXPECT_FALSE(f.profiles.Contains(db, u"/x/b.so"_s, QString()));
}

TEST(TColumnsCache, OneItemPerAliasAndTableExactly)
{
    TColumnsCache cache;
    cache.SetColumns(u"db"_s, u"t"_s, {});
    EXPECT_EQ(cache.Count(), 0);   // nothing stored for an empty list
    cache.SetColumns(u"db"_s, u"t"_s, {u"a"_s, u"b"_s});
    // Setting columns again for the same alias and table replaces the earlier list instead of
    // adding an item.
    cache.SetColumns(u"db"_s, u"t"_s, {u"a"_s, u"b"_s, u"c"_s});
    cache.SetColumns(u"DB"_s, u"t"_s, {u"x"_s});
    cache.SetColumns(u"db"_s, u"u"_s, {u"y"_s});
    // Four stored calls leave three items: db/t with its later columns, DB/t and db/u. Letter case
    // counts in both alias and table.
    ASSERT_EQ(cache.Count(), 3);
    EXPECT_EQ(cache.Find(u"db"_s, u"t"_s)->Columns()->Lines(), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_EQ(cache.Find(u"db"_s, u"T"_s), nullptr);
    EXPECT_EQ(cache.Find(u"DB"_s, u"t"_s)->Columns()->Lines(), QStringList{u"x"_s});

    cache.RenameTable(u"db"_s, u"u"_s, u"t"_s);   // two items of that name now: Find gives the earlier
    EXPECT_EQ(cache.Find(u"db"_s, u"t"_s)->Columns()->Count(), 3);
    // Renames every item under the alias, including both that are now called t; the checks on
    // main2 below rely on this.
    cache.RenameAlias(u"db"_s, u"main2"_s);
    EXPECT_EQ(cache.Find(u"db"_s, u"t"_s), nullptr);
    EXPECT_NE(cache.Find(u"main2"_s, u"t"_s), nullptr);
    // An empty list removes the item with columns a, b, c, and the one renamed from u, holding y,
    // comes to light.
    cache.SetColumns(u"main2"_s, u"t"_s, {});   // forgets the first of them
    EXPECT_EQ(cache.Find(u"main2"_s, u"t"_s)->Columns()->Lines(), QStringList{u"y"_s});
    // Clears what is left under main2; DB is a different alias and stays.
    cache.ClearAlias(u"main2"_s);
    ASSERT_EQ(cache.Count(), 1);
    EXPECT_EQ(cache[0]->AliasName(), u"DB"_s);
}

#include "Zel.SQLite3.Extensions.Test.moc"
