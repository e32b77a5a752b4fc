/*
 * Checks the list of open databases against real SQLite files: opening, closing, sorting, the
 * current selection, schema refreshes and interrupted reads. The fixture creates the files in a
 * temporary directory, opens them through one list and records that list's property changes in
 * FReports in the order they arrive. Tests that compare reports clear FReports just before the
 * step under test, because opening a database reports changes as well. Settings, extension
 * profiles and dialog hooks are reached through shared accessors and not through the fixture, so a
 * test that replaces a hook puts the old one back.
 */
#include "Korvane.MetadataList.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.DbCacheSettings.Intf.h"
#include "Korvane.LayoutCache.Intf.h"
#include "Zel.Binding.Events.h"
#include "Zel.DbCommon.TypeMappingExt.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.System.Classes.h"
#include "Zel.System.SmartReferences.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

class MetadataListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        // The setting is shared between tests and the sorting test leaves it on, so each test
        // starts by turning it off.
        KorvaneBaseSettings()->SetSortDatabases(false);
        FList.AddObserver(TPropertyChangedEvent::Of<&MetadataListTest::Reported>(this));
    }

    // Keeps names in arrival order, repeats included, so a test can compare the exact sequence.
    // The sender must be the list itself, not the model whose change caused the report.
    void Reported(QObject* sender, const QString& name)
    {
        EXPECT_EQ(sender, &FList);
        FReports.append(name);
    }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    // Builds the file over a connection of its own that ends with this function, so the list later
    // opens a finished file. The default script gives table t with columns a and b, and a view v
    // over it; an empty script leaves a new database without objects.
    QString MakeFile(const QString& name, const QString& script = u"create table t(a, b); create view v as select a from t"_s)
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        db.SetFileName(Path(name));
        db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        if (!script.isEmpty())
            db.Execute(script);
        return Path(name);
    }

    // Looks the model up by alias after opening, so the result is null when the file was already
    // open under another alias. An exception from the open passes through to the test.
    TDLSQLiteMetadata* Open(const QString& file, const QString& alias)
    {
        FList.OpenDatabase(file, alias, false, {}, nullptr);
        return FList.FindAlias(alias);
    }

    // The cast is unchecked: the list passed in may hold only TMetadataBaseItem objects.
    static QStringList Names(const TZelObjectListBase& list)
    {
        QStringList names;
        for (QObject* item : list)
            names.append(static_cast<TMetadataBaseItem*>(item)->Name());
        return names;
    }

    // Gives the aliases in list order, which is what the sorting and closing tests compare.
    QStringList Aliases() const
    {
        QStringList aliases;
        for (const TDLSQLiteMetadata* model : FList)
            aliases.append(model->AliasName());
        return aliases;
    }

    // Must stay ahead of FList: members are destroyed in reverse order, so the list is gone before
    // the directory and its files are deleted.
    QTemporaryDir FDir;
    TMetadataList FList;
    QStringList FReports;
};

} // namespace

TEST_F(MetadataListTest, AnOpenFileOnlyBecomesCurrent)
{
    const QString a = MakeFile(u"a.db"_s);
    // Needs a file system that tells letter case apart; otherwise both names would lead to one
    // file.
    const QString upper = MakeFile(u"A.db"_s);
    TDLSQLiteMetadata* first = Open(a, u"first"_s);
    ASSERT_NE(first, nullptr);
    Open(upper, u"second"_s);   // another file that differs in letter case only
    ASSERT_EQ(FList.Count(), 2);
    EXPECT_EQ(FList.CurrentMetadata(), FList.FindAlias(u"second"_s));
    // The path is spelled differently but leads to a.db, so the list finds the entry it has. The
    // new alias, the read-only flag and the key are all ignored, as the checks below show: still
    // two entries, alias "first", open for writing.
    FList.OpenDatabase(Path(u"./a.db"_s), u"other"_s, true, "key", nullptr);
    EXPECT_EQ(FList.Count(), 2);
    EXPECT_EQ(FList.CurrentMetadata(), first);
    EXPECT_EQ(first->AliasName(), u"first"_s);
    EXPECT_FALSE(first->Database()->OpenReadOnly());
    EXPECT_EQ(FList.GetMetadata(a), first);
    EXPECT_EQ(FList.FindAliasByFileName(Path(u"A.db"_s)), FList.FindAlias(u"second"_s));
    // Every in-memory open is its own database.
    FList.OpenDatabase(u":memory:"_s, u"m1"_s, false, {}, nullptr);
    FList.OpenDatabase(u":memory:"_s, u"m2"_s, false, {}, nullptr);
    EXPECT_EQ(FList.Count(), 4);
    // The name :memory: does not identify one database, so a lookup by it finds nothing even with
    // two of them open.
    EXPECT_EQ(FList.GetMetadata(u":memory:"_s), nullptr);
    // Aliases match without regard to case, whereas the file names a.db and A.db above stay apart.
    EXPECT_EQ(FList.FindAlias(u"FIRST"_s), first);
    EXPECT_NE(FList.DatabaseOf(first), nullptr);
    EXPECT_EQ(FList.DatabaseOf(first)->QueryThreadCount(), TDLSQLiteDatabaseExt::kQueryThreads);
}

TEST_F(MetadataListTest, SortingOnlyWithTheSetting)
{
    for (const bool sort : {false, true}) {
        SCOPED_TRACE(sort);
        // Empties the list between the passes, since both use the same aliases; the flag in the
        // file names gives each pass its own files.
        FList.CloseAllDatabases();
        KorvaneBaseSettings()->SetSortDatabases(sort);
        Open(MakeFile(u"b%1.db"_s.arg(sort)), u"beta"_s);
        Open(MakeFile(u"a%1.db"_s.arg(sort)), u"Alpha"_s);
        Open(MakeFile(u"g%1.db"_s.arg(sort)), u"gamma"_s);
        // The opening order is beta, Alpha, gamma. Sorting moves Alpha to the front, and without
        // it the order of opening is kept.
        EXPECT_EQ(Aliases(), sort ? (QStringList{u"Alpha"_s, u"beta"_s, u"gamma"_s})
                                  : (QStringList{u"beta"_s, u"Alpha"_s, u"gamma"_s}));
    }
}

TEST_F(MetadataListTest, ClosingSelectsTheNeighbourAndDropsTheLayouts)
{
    TDLSQLiteMetadata* one = Open(MakeFile(u"1.db"_s), u"one"_s);
    TDLSQLiteMetadata* two = Open(MakeFile(u"2.db"_s), u"two"_s);
    TDLSQLiteMetadata* three = Open(MakeFile(u"3.db"_s), u"three"_s);
    FList.SetLayout(u"one"_s, u"layout 1"_s);
    // The diagram layout is kept under a key derived from the alias, so closing a database has to
    // drop two entries, not one.
    FList.SetLayout(ErDiagramLayoutKey(u"one"_s), u"diagram 1"_s);
    FList.SetLayout(u"two"_s, u"layout 2"_s);
    FList.SetCurrentMetadata(one);
    FList.CloseCurrentDatabase();   // the first: the new first
    EXPECT_EQ(FList.CurrentItem(), two);
    EXPECT_EQ(FList.GetLayout(u"one"_s), QString());
    EXPECT_EQ(FList.GetLayout(ErDiagramLayoutKey(u"one"_s)), QString());
    // Only the closed database's layouts go; those of the databases still open are kept.
    EXPECT_EQ(FList.GetLayout(u"two"_s), u"layout 2"_s);
    FList.SetCurrentMetadata(three);
    FList.CloseCurrentDatabase();   // the last: the one before it
    EXPECT_EQ(FList.CurrentMetadata(), two);
    FList.CloseCurrentDatabase();
    // Closing the last database must clear all three selection properties, or one of them would
    // still point into a model that is gone.
    EXPECT_EQ(FList.CurrentItem(), nullptr);
    EXPECT_EQ(FList.CurrentObject(), nullptr);
    EXPECT_EQ(FList.CurrentMetadata(), nullptr);
    FList.CloseCurrentDatabase();   // nothing left: nothing happens
    EXPECT_EQ(FList.Count(), 0);
}

TEST_F(MetadataListTest, TheThreeSelectionPropertiesReportInOrder)
{
    TDLSQLiteMetadata* a = Open(MakeFile(u"a.db"_s), u"a"_s);
    TDLSQLiteMetadata* b = Open(MakeFile(u"b.db"_s), u"b"_s);
    ASSERT_EQ(FList.CurrentMetadata(), b);
    QObject* table = nullptr;
    ASSERT_TRUE(a->FindObject(u"t"_s, table));
    FReports.clear();
    FList.SetCurrentItem(table);
    // The item belongs to a database that was not current, so all three properties change.
    // CurrentItem comes last, so its listeners have already been told of the new database and
    // object.
    EXPECT_EQ(FReports, (QStringList{u"CurrentMetadata"_s, u"CurrentObject"_s, u"CurrentItem"_s}));
    EXPECT_EQ(FList.CurrentObject(), table);
    EXPECT_EQ(FList.CurrentMetadata(), a);
    QString alias, name;
    FList.GetCurrentItemName(alias, name);
    EXPECT_EQ(alias, u"a"_s);
    EXPECT_EQ(name, u"t"_s);

    // A table's list stands for the table; a column for its table.
    auto* tableInfo = qobject_cast<TBaseTableInfo*>(table);
    FList.SetCurrentItem(tableInfo->Fields());
    EXPECT_EQ(FList.CurrentObject(), table);
    FList.SetCurrentItem(tableInfo->Fields()->Items(1));
    EXPECT_EQ(FList.CurrentObject(), table);
    FList.SetCurrentItem(a->Views());   // a model's object list stands for the model
    EXPECT_EQ(FList.CurrentObject(), a);
    EXPECT_EQ(FList.CurrentMetadata(), a);

    // The steps in between reported changes of their own, so the record starts afresh here.
    FReports.clear();
    FList.SetCurrentMetadata(b);   // another database made current directly
    // Setting the database directly reports in another order: object and item leave the old
    // database first, and CurrentMetadata follows.
    EXPECT_EQ(FReports, (QStringList{u"CurrentObject"_s, u"CurrentItem"_s, u"CurrentMetadata"_s}));
    EXPECT_EQ(FList.CurrentItem(), b);
    EXPECT_EQ(FList.CurrentObject(), nullptr);
    // With no current object both strings are emptied, so the "a" and "t" from the earlier call do
    // not linger.
    FList.GetCurrentItemName(alias, name);
    EXPECT_TRUE(alias.isEmpty() && name.isEmpty());

    FList.SelectItem(u"a"_s, u"v"_s);
    EXPECT_EQ(qobject_cast<TBaseViewInfo*>(FList.CurrentObject())->GetName(), u"v"_s);
    // An unknown object and an unknown alias are both ignored without an error, and the view v
    // stays selected.
    FList.SelectItem(u"a"_s, u"no_such"_s);
    FList.SelectItem(u"zz"_s, u"t"_s);
    EXPECT_EQ(qobject_cast<TBaseViewInfo*>(FList.CurrentObject())->GetName(), u"v"_s);
}

TEST_F(MetadataListTest, TheSelectionOutlivesARefresh)
{
    TDLSQLiteMetadata* a = Open(MakeFile(u"a.db"_s), u"a"_s);
    int refreshes = 0;
    // The event's sender is the refreshed model, not the list.
    FList.AfterRefresh = [&](QObject* sender) {
        EXPECT_EQ(sender, a);
        ++refreshes;
    };
    FList.SelectItem(u"a"_s, u"t"_s);
    QObject* before = FList.CurrentObject();
    FReports.clear();
    a->Refresh();   // nothing changed: only the event
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(FReports.isEmpty()) << FReports.join(u',').toStdString();
    EXPECT_EQ(FList.CurrentObject(), before);

    int uiBrackets = 0;
    // Counts up at each begin and down at each end, so zero afterwards means that every begin had
    // its end.
    FList.OnBeginUIUpdate = [&](QObject*) { ++uiBrackets; };
    FList.OnEndUIUpdate = [&](QObject*) { --uiBrackets; };
    // A schema change run on the list's connection refreshes the model by itself: the count goes
    // from 1 to 2 without a call to Refresh().
    FList.DatabaseOf(a)->Execute(u"alter table t add column c"_s);
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(uiBrackets, 0);
    ASSERT_NE(FList.CurrentObject(), nullptr);
    // Compared by name and not with the earlier pointer, because rebuilding the schema may replace
    // the object. The 3 fields are a, b and the new c.
    EXPECT_EQ(qobject_cast<TBaseTableInfo*>(FList.CurrentObject())->GetName(), u"t"_s);
    EXPECT_EQ(qobject_cast<TBaseTableInfo*>(FList.CurrentObject())->Fields()->Count(), 3);
}

TEST_F(MetadataListTest, ADesignersApplySelectsTheDesignedObject)
{
    TDLSQLiteMetadata* a = Open(MakeFile(u"a.db"_s), u"a"_s);
    TDLSQLiteDatabaseExt* db = FList.DatabaseOf(a);
    int executed = 0;
    // Called for statements run on the list's connections. Here it also checks that
    // ApplyingChanges() already holds while the designer's statement runs.
    FList.AfterExecute = [&](QObject*, const QString&) {
        EXPECT_TRUE(FList.ApplyingChanges());
        ++executed;
    };
    // Only describes the object as it will be after the change. Its name is what gets selected,
    // which is how the selection can follow a rename.
    TSQLiteTableInfo target;
    target.SetTableName(TIdentString(u"renamed"_s));
    // The two editor calls must enclose the statement: the first turns ApplyingChanges() on, the
    // second turns it off and selects the target.
    FList.EditorBeforeApplyChanges(nullptr, nullptr, &target);
    db->Execute(u"alter table t rename to renamed"_s);
    FList.EditorAfterApplyChanges(nullptr, nullptr, &target);
    EXPECT_FALSE(FList.ApplyingChanges());
    EXPECT_EQ(executed, 1);
    ASSERT_NE(FList.CurrentObject(), nullptr);
    EXPECT_EQ(qobject_cast<TBaseTableInfo*>(FList.CurrentObject())->GetName(), u"renamed"_s);

    TSQLiteTableInfo temporary;
    temporary.SetTableName(TIdentString(u"scratch"_s));
    // Marks the target as living in the temp schema, so the selected object is the one named
    // "temp.scratch".
    temporary.SetIsTemporary(true);
    FList.EditorBeforeApplyChanges(nullptr, nullptr, &temporary);
    db->Execute(u"create temp table scratch(x)"_s);
    FList.EditorAfterApplyChanges(nullptr, nullptr, &temporary);
    ASSERT_NE(FList.CurrentObject(), nullptr);
    EXPECT_EQ(qobject_cast<TBaseTableInfo*>(FList.CurrentObject())->GetName(), u"temp.scratch"_s);
}

TEST_F(MetadataListTest, TheDestructionBroadcastClearsTheCurrentItem)
{
    Open(MakeFile(u"a.db"_s), u"a"_s);
    // Belongs to no open database, so no refresh or close could clear it from the selection; only
    // its own destruction can.
    auto* loose = new TSQLiteTableInfo;
    RegisterSmartReference(loose);   // as the views register what they show
    FList.SetCurrentItem(loose);
    ASSERT_EQ(FList.CurrentItem(), loose);
    delete loose;
    EXPECT_EQ(FList.CurrentItem(), nullptr);
}

TEST_F(MetadataListTest, AFailedOpenLeavesTheListAsItWas)
{
    TDLSQLiteMetadata* a = Open(MakeFile(u"a.db"_s), u"a"_s);
    // A missing file is an error and is not created as an empty database.
    EXPECT_THROW(FList.OpenDatabase(Path(u"missing.db"_s), u"m"_s, false, {}, nullptr), Exception);
    // This file exists but has no SQLite header, so unlike the missing one it fails only when its
    // content is read.
    WriteFile(Path(u"junk.db"_s), QByteArray(4096, 'x'));
    EXPECT_THROW(FList.OpenDatabase(Path(u"junk.db"_s), u"j"_s, false, {}, nullptr), Exception);
    // Neither attempt leaves an entry behind or moves the selection away from a.
    EXPECT_EQ(FList.Count(), 1);
    EXPECT_EQ(FList.CurrentMetadata(), a);
    EXPECT_EQ(FList.GetMetadata(Path(u"junk.db"_s)), nullptr);
}

TEST_F(MetadataListTest, TheFilesProfileIsLoadedAtOpen)
{
    const QString file = MakeFile(u"a.db"_s);
    const QString lib = QString::fromUtf8(ZEL_SQLITE_TEST_EXTENSION);
    TExtensionProfileList* profiles = DbCacheSettings()->GetExtensionProfiles();
    // The first remembered library does not exist and the second does, so one open meets both a
    // failure and a success.
    profiles->Remember(file, Path(u"missing.so"_s), QString());
    profiles->Remember(file, lib, u"zel_test_ext_init"_s);
    // Collects the libraries that would not load. The open itself goes on: one entry here, the
    // other extension loaded and the database current.
    TStringList failures;
    FList.OpenDatabase(file, u"a"_s, false, {}, &failures);
    EXPECT_EQ(failures.Count(), 1);
    TDLSQLiteDatabaseExt* db = FList.DatabaseOf(FList.FindAlias(u"a"_s));
    ASSERT_EQ(db->Extensions()->Count(), 1);
    EXPECT_EQ(db->Extensions()->Items(0)->FileName(), lib);
    EXPECT_EQ(FList.CurrentMetadata(), FList.FindAlias(u"a"_s));
}

TEST(MetadataListService, TheListIsTheLayoutCacheWhileItLives)
{
    {
        // Uses a plain TEST because the fixture owns a list of its own, which would still be alive
        // after this block. Creating the list is enough to make it the layout cache.
        TMetadataList list;
        const auto cache = LayoutCache();
        ASSERT_NE(cache, nullptr);
        // Written through the cache and read back from the list, which shows that both use one
        // store.
        cache->SetLayout(u"x"_s, u"y"_s);
        EXPECT_EQ(list.GetLayout(u"x"_s), u"y"_s);
    }
    EXPECT_EQ(TMetadataList::Instance(), nullptr);
    // Without a list the accessor raises; it does not return null.
    EXPECT_THROW(LayoutCache(), Exception);
}

TEST_F(MetadataListTest, AFailedSchemaReadStillListsProfilesAndSelectsTheDatabase)
{
    // A constraint of a name alone: the engine takes it, the program's reader does not.
    const QString file = MakeFile(u"odd.db"_s, u"create table good (a); create table odd (a constraint named)"_s);
    // Gives the file an extension to load, so the test can tell whether the open still gets that
    // far when the schema cannot be read.
    DbCacheSettings()->GetExtensionProfiles()->Remember(
        file, QString::fromUtf8(ZEL_SQLITE_TEST_EXTENSION), u"zel_test_ext_init"_s);
    // Another database is opened and made current first, so finding odd current later proves that
    // the selection moved.
    Open(MakeFile(u"a.db"_s), u"a"_s);
    const QString error = ErrorText([&] { FList.OpenDatabase(file, u"odd"_s, false, {}, nullptr); });
    EXPECT_TRUE(error.startsWith(u"The following errors were encountered while refreshing schema: "_s))
        << error.toStdString();
    TDLSQLiteMetadata* odd = FList.FindAlias(u"odd"_s);
    // Unlike a file that cannot be opened, this one keeps its place in the list although the open
    // raised an error.
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(FList.Count(), 2);
    EXPECT_EQ(FList.CurrentMetadata(), odd);
    EXPECT_EQ(FList.DatabaseOf(odd)->Extensions()->Count(), 1);
}

TEST_F(MetadataListTest, AChangedSchemaSelectsItsDatabaseNodeAgain)
{
    TDLSQLiteMetadata* a = Open(MakeFile(u"a.db"_s), u"a"_s);
    // Opening selects the database's own node, and the rest of the test depends on that being the
    // current item.
    ASSERT_EQ(FList.CurrentItem(), a);
    FReports.clear();
    a->Refresh();
    EXPECT_TRUE(FReports.isEmpty());
    FList.DatabaseOf(a)->Execute(u"create table u (x)"_s);
    // Cleared and set again, so that views of the node rebuild.
    EXPECT_EQ(FReports, (QStringList{u"CurrentMetadata"_s, u"CurrentItem"_s, u"CurrentMetadata"_s, u"CurrentItem"_s}))
        << FReports.join(u',').toStdString();
    EXPECT_EQ(FList.CurrentItem(), a);
}

TEST_F(MetadataListTest, TheUsersTypeMappingsReachOpenConnections)
{
    TDLSQLiteMetadata* a = Open(MakeFile(u"a.db"_s), u"a"_s);
    TDLTypeMappingsExt mappings;
    mappings.AddTypeMapping(u"MONEY"_s, ftCurrency);
    // The connection was opened before the mapping existed, so the setting has to be passed on to
    // databases already open, not just to later ones.
    KorvaneBaseSettings()->SetTypeMappings(&mappings);
    const TDLTypeMappings& used = FList.DatabaseOf(a)->TypeMappings();
    ASSERT_EQ(used.Count(), 1);
    EXPECT_EQ(used[0]->DeclaredType(), u"MONEY"_s);
    // The list's event table names its events for binding.
    for (const char* name : {"AfterExecute", "AfterRefresh", "OnChange", "OnBeginUIUpdate", "OnEndUIUpdate",
                             "OnObjectsListed"})
        EXPECT_NE(FindEvent(&TMetadataList::staticMetaObject, QString::fromLatin1(name)), nullptr) << name;
}

TEST_F(MetadataListTest, AnOpenReadsTheSchemaOnceAndAStopOfItsReadLeavesTheFileOpenUnread)
{
    // Enough tables that reading the schema table takes the engine many steps.
    QString script = u"begin;"_s;
    // All the tables go into one transaction, which spares a commit for each of the 400.
    for (int i = 0; i < 400; ++i)
        script += u"create table t%1 (a, b);"_s.arg(i);
    const QString file = MakeFile(u"big.db"_s, script + u"commit;"_s);
    int refreshes = 0;
    FList.AfterRefresh = [&](QObject*) { ++refreshes; };
    TDatabaseDialogs& dialogs = DatabaseDialogs();
    const auto saved = dialogs.OpenContinues;
    // Puts the hook back even when an ASSERT leaves the test early; otherwise the shared dialogs
    // would keep a lambda that refers to locals of this function.
    const auto restore = qScopeGuard([&] { dialogs.OpenContinues = saved; });
    int asked = 0;
    // Asked repeatedly during the read: true lets it go on, false makes the engine stop.
    dialogs.OpenContinues = [&] {
        ++asked;
        return true;
    };
    TDLSQLiteMetadata* md = Open(file, u"big"_s);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(refreshes, 1) << "one read, one rebuild of what shows the schema";
    EXPECT_GT(asked, 0) << "the window was asked while the engine read";
    EXPECT_EQ(md->UserTables()->Count(), 400);
    // A handler left on the connection would go on asking the window during later statements.
    EXPECT_FALSE(md->Database()->OnProgress) << "the open's handler goes with the open";

    // Stopped while the engine reads: the file stays open and current with
    // nothing read, the engine's error raised; a refresh reads it later.
    FList.CloseAllDatabases();
    // Counts afresh, so that the single refresh expected below belongs to the stopped open.
    refreshes = 0;
    dialogs.OpenContinues = [] { return false; };
    const QString error = ErrorText([&] { FList.OpenDatabase(file, u"big"_s, false, {}, nullptr); });
    EXPECT_TRUE(error.contains(u"interrupted"_s)) << error.toStdString();
    md = FList.FindAlias(u"big"_s);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(FList.CurrentMetadata(), md);
    EXPECT_TRUE(md->Database()->Connected());
    EXPECT_EQ(md->UserTables()->Count(), 0);
    // AfterRefresh fires once even for a stopped read, so whatever shows the schema learns that it
    // is empty.
    EXPECT_EQ(refreshes, 1);
    dialogs.OpenContinues = saved;
    // A stop is not lasting: an ordinary refresh on the same connection reads all 400 tables.
    md->Refresh();
    EXPECT_EQ(md->UserTables()->Count(), 400);
}

// The read's safe points come between rows of the schema table, where a
// statement may run on the connection; one that raises ends the read as a
// Stop, leaving the file open and unread, and only the open's read has them.
TEST_F(MetadataListTest, TheOpenServesItsSafePointsBetweenRowsAndAStopThereKeepsTheFileOpen)
{
    QString script = u"begin;"_s;
    for (int i = 0; i < 400; ++i)
        script += u"create table t%1 (a, b);"_s.arg(i);
    const QString file = MakeFile(u"big.db"_s, script + u"commit;"_s);
    TDatabaseDialogs& dialogs = DatabaseDialogs();
    const auto saved = dialogs.OpenSlice;
    // The hook below refers to local variables, so it must not outlive this test, however the test
    // ends.
    const auto restore = qScopeGuard([&] { dialogs.OpenSlice = saved; });
    int slices = 0;
    QString usedThere;
    dialogs.OpenSlice = [&] {
        ++slices;
        // A statement of its own on the connection being read: legal here.
        TDLSQLiteMetadata* reading = FList.GetMetadata(file);
        // The model can already be found by its file while it is being read. The query runs once,
        // since usedThere is filled after that, and counts all 400 entries although the reader is
        // still on its way through them.
        if (reading && usedThere.isEmpty())
            usedThere = reading->Database()->QueryFirstValue(u"select count(*) from sqlite_master"_s);
    };
    TDLSQLiteMetadata* opened = Open(file, u"big"_s);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->UserTables()->Count(), 400);
    // 400 / 64 is 6 in whole numbers; further calls are allowed, so only the lower bound is
    // checked.
    EXPECT_GE(slices, 400 / 64) << "one safe point every 64 rows of the schema table";
    EXPECT_EQ(usedThere, u"400"_s);
    const int afterOpen = slices;
    // The hook is still installed here, so an unchanged count means that the refresh never calls
    // it.
    FList.CurrentMetadata()->Refresh();
    EXPECT_EQ(slices, afterOpen) << "a later refresh serves nothing";

    // Raised at a safe point: the read ends, the file stays open, unread.
    FList.CloseAllDatabases();
    // The exception leaves through OpenDatabase with its own text, while the entry and its
    // connection stay.
    dialogs.OpenSlice = [] { throw Exception(u"stopped here"_s); };
    const QString error = ErrorText([&] { FList.OpenDatabase(file, u"big"_s, false, {}, nullptr); });
    EXPECT_TRUE(error.contains(u"stopped here"_s)) << error.toStdString();
    TDLSQLiteMetadata* md = FList.FindAlias(u"big"_s);
    ASSERT_NE(md, nullptr);
    EXPECT_TRUE(md->Database()->Connected());
    EXPECT_EQ(md->UserTables()->Count(), 0);
    // Takes out the raising hook before the schema is read again.
    dialogs.OpenSlice = saved;
    md->Refresh();
    EXPECT_EQ(md->UserTables()->Count(), 400);
}

TEST_F(MetadataListTest, AFileDeletedWhileOpenKeepsItsSchemaAndTheOtherDatabasesWork)
{
    const QString a = MakeFile(u"a.db"_s);
    const QString b = MakeFile(u"b.db"_s);
    TDLSQLiteMetadata* ma = Open(a, u"a"_s);
    TDLSQLiteMetadata* mb = Open(b, u"b"_s);
    ASSERT_TRUE(ma && mb);
    // Relies on a platform that lets an open file be removed; its content then stays reachable
    // through the handle the connection holds.
    ASSERT_TRUE(QFile::remove(a));
    TDLSQLiteDatabase* da = FList.DatabaseOf(ma);
    // The engine refuses to write a file that is gone, once per statement;
    // what it holds open still reads.
    const QString error = ErrorText([&] { da->Execute(u"insert into t values (1, 2)"_s); });
    EXPECT_TRUE(error.contains(u"readonly database"_s)) << error.toStdString();
    // The refused insert left no row behind, and the count is still answered from the open handle.
    EXPECT_EQ(da->QueryFirstValue(u"select count(*) from t"_s), u"0"_s);
    // The refresh reads through the same handle, so the model must not lose its tables because the
    // path is gone.
    ma->Refresh();
    EXPECT_EQ(Names(*ma->UserTables()), QStringList {u"t"_s});

    // The other database writes, reads and follows its own schema change.
    TDLSQLiteDatabase* db = FList.DatabaseOf(mb);
    // Two statements in one call: a data change and a schema change. The model lists u afterwards
    // without being refreshed by the test.
    db->Execute(u"insert into t values (1, 2); create table u (c)"_s);
    // The row just written holds 1 and 2, so the sum 3 shows that it arrived.
    EXPECT_EQ(db->QueryFirstValue(u"select a + b from t"_s), u"3"_s);
    EXPECT_EQ(Names(*mb->UserTables()), (QStringList {u"t"_s, u"u"_s}));
    EXPECT_EQ(db->QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);

    // The deleted one closes like any other.
    FList.SetCurrentMetadata(ma);
    FList.CloseCurrentDatabase();
    EXPECT_EQ(Aliases(), QStringList {u"b"_s});
    EXPECT_EQ(FList.CurrentMetadata(), mb);
}
