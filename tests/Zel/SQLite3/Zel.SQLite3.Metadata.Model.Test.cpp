// The schema model bound to real connections on real files through Debian's
// library; the item readers have their own tests beside the unit's.
#include "Zel.SQLite3.Metadata.h"

#include "Zel.Binding.Action.h"
#include "Zel.Binding.Events.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Connecting.h"
#include "Zel.SQLite3.DDLCache.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Logging.h"
#include "Zel.Test.Notices.h"
#include "Zel.Test.Progress.h"
#include "Zel.Test.SQLite.h"
#include "Zel.Test.Support.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Keeps the model's lines; other units may log too, from other threads.
class TLineLogger : public ILogger
{
public:
    // The prefix is tested before the lock is taken, so lines of other units never wait here or
    // reach the list, and the last line kept is one with the model's prefix.
    void Log(const QString& msg, const QString&) override
    {
        if (!msg.startsWith(u"metadata "_s))
            return;
        std::scoped_lock lock(FLock);
        FLines.append(msg);
    }
    void CheckStartupTime(std::chrono::milliseconds) override {}
    // Gives a copy made under the lock, so a test can go through the lines while another thread
    // still logs.
    QStringList Lines() const
    {
        std::scoped_lock lock(FLock);
        return FLines;
    }

private:
    mutable std::mutex FLock;
    QStringList FLines;
};

// Holds one connection on main.db and one model that starts unbound. A test chooses the order of
// binding, connecting and creating objects itself, because that order decides whether the schema
// arrives with the connect or through a later change check.
class SchemaModelTest : public ZelTest::TSQLiteFileTest
{
protected:
    // The database is created and closed before the logger and the handlers are in place, so
    // neither FLog nor FEvents starts with anything from the creation. OnRenameAlias gets no
    // handler here; the binding test sets its own.
    void SetUp() override
    {
        TSQLiteFileTest::SetUp();
        FDb.SetSQLite3Driver(&FDriver);
        FDb.SetFileName(Path(u"main.db"_s));
        FDb.SetAliasName(u"shop"_s);
        FDb.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        FDb.SetConnected(false);
        TLogging::Activate();
        TLogging::RegisterLogger(FLog);
        FModel.AfterRefresh = [this](QObject* sender) {
            EXPECT_EQ(sender, &FModel);
            FEvents.append(u"AfterRefresh"_s);
        };
        FModel.BeforeRefresh = [this](QObject*) { FEvents.append(u"BeforeRefresh"_s); };
        FModel.OnChange = [this](QObject*) { FEvents.append(u"OnChange"_s); };
    }
    // The logger leaves the process-wide logging first, so lines logged while the base class
    // cleans up, or by later tests, do not go into this fixture's list.
    void TearDown() override
    {
        TLogging::UnregisterLogger(FLog);
        TSQLiteFileTest::TearDown();
    }

    // Bound, then connected: the connection's connect reads the schema.
    void Connect(const QString& sql = {})
    {
        FModel.SetDatabase(&FDb);
        FDb.SetConnected(true);
        // These statements run after the connect has read the empty schema. Their objects
        // therefore come in through a second refresh, and FEvents already holds the entries of
        // both when Connect returns; a test that counts events clears the list first.
        if (!sql.isEmpty())
            FDb.Execute(sql);
    }

    // An attach opens existing files only.
    void Attach(const QString& alias)
    {
        // A second connection creates the database and closes it again before FDb attaches it. The
        // alias serves twice: "aux" gives the file aux.db and the schema name aux.
        TDLSQLiteDatabase file;
        file.SetSQLite3Driver(&FDriver);
        file.SetFileName(Path(alias + u".db"_s));
        file.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        file.SetConnected(false);
        FDb.Attach(Path(alias + u".db"_s), alias, {});
    }

    // Gives nullptr when the name is not found, which some tests check for. Tables outside main
    // are asked for with their schema, as in "aux.t". The downcast is unchecked and relies on the
    // model creating its tables as TSQLiteTableInfo.
    TSQLiteTableInfo* Table(const QString& name) const
    {
        TBaseTableInfo* table = nullptr;
        FModel.FindTable(name, table);
        return static_cast<TSQLiteTableInfo*>(table);
    }

    // Keeps the order of the list, so a comparison with the result checks the sorting as well as
    // the content. The cast is unchecked: pass only lists whose items derive from
    // TMetadataBaseItem.
    static QStringList Names(const TZelObjectListBase& list)
    {
        QStringList names;
        for (QObject* item : list)
            names.append(static_cast<TMetadataBaseItem*>(item)->Name());
        return names;
    }

    // An empty log gives an empty string, since last() must not be called on an empty list.
    QString LastModelLine() const
    {
        const QStringList lines = FLog->Lines();
        return lines.isEmpty() ? QString() : lines.last();
    }

    // A refresh that raises nothing gives the text "(nothing raised)", not an empty string.
    QString RefreshError()
    {
        return ZelTest::ErrorText([&] { FModel.Refresh(); });
    }

    TDLSQLiteDatabase FDb;
    TDLSQLiteMetadata FModel;   // goes before the connection, as the open-databases list frees them
    std::shared_ptr<TLineLogger> FLog = std::make_shared<TLineLogger>();
    QStringList FEvents;
};

// The lines of the failed objects follow directly after the blank line, so a test can compare
// heading plus first line as one prefix.
const QString kHeading = u"The following errors were encountered while refreshing schema: \r\n\r\n"_s;

} // namespace

TEST_F(SchemaModelTest, BindingFollowsTheConnectionByNamedEvents)
{
    EXPECT_EQ(FModel.Status(), dsUnavailable);
    EXPECT_EQ(FModel.AliasName(), u""_s);
    // The table is written while the model is still unbound. It must stay out of the model after
    // SetDatabase and first show up with the next connect.
    FDb.SetConnected(true);
    FDb.Execute(u"create table t (a)"_s);
    FDb.SetConnected(false);

    FModel.SetDatabase(&FDb);   // binding reads nothing
    EXPECT_EQ(FModel.Tables()->Count(), 0);
    // The lookup takes the event and the method as plain text, so renaming one of these handlers
    // breaks this test and not the build.
    for (const auto& [event, method] : {std::pair {u"AfterConnect"_s, u"DatabaseAfterConnect"_s},
                                        {u"BeforeDisconnect"_s, u"DatabaseBeforeDisconnect"_s},
                                        {u"OnChange"_s, u"DatabaseChange"_s},
                                        {u"OnRenameAlias"_s, u"DatabaseRenameAlias"_s}})
        EXPECT_TRUE(ActionBinding().Has(&FDb, event, &FModel, method)) << event.toStdString();

    FDb.SetConnected(true);
    // sqlite_master counts as a table of the model but not as a user table, which is why one table
    // t gives a count of 2 in the checks and log lines below.
    EXPECT_EQ(Names(*FModel.Tables()), (QStringList {u"sqlite_master"_s, u"t"_s}));
    EXPECT_EQ(Names(*FModel.UserTables()), QStringList {u"t"_s});
    EXPECT_EQ(FModel.Status(), dsConnected);
    // Reads the status through the property system. It works only while both the property and the
    // enum are known to the meta-object; an unknown value has no key and fails the comparison.
    EXPECT_EQ(QString::fromLatin1(QMetaEnum::fromType<TDatabaseStatus>().valueToKey(
                  FModel.property("Status").toInt())),
              u"dsConnected"_s);

    int renames = 0;
    FModel.OnRenameAlias = [&](QObject*) { ++renames; };
    FDb.SetAliasName(u"store"_s);
    EXPECT_EQ(renames, 1);

    // Binding the connection that is already bound must not go through unbinding first, as that
    // would empty the lists: the two tables stay.
    FModel.SetDatabase(&FDb);   // the same connection: nothing
    EXPECT_EQ(FModel.Tables()->Count(), 2);
    FDb.SetConnected(false);
    EXPECT_EQ(FModel.Tables()->Count(), 0);
    EXPECT_TRUE(FLog->Lines().contains(u"metadata cleared store: 2 tables, 0 views"_s));

    FDb.SetConnected(true);
    FModel.SetDatabase(nullptr);
    // The same text was logged at the disconnect above, but the reconnect has logged a refresh
    // since. It can only be the last line if unbinding from an open connection clears the model a
    // second time.
    EXPECT_EQ(LastModelLine(), u"metadata cleared store: 2 tables, 0 views"_s);
    EXPECT_EQ(FModel.Tables()->Count(), 0);
    EXPECT_FALSE(ActionBinding().Has(&FDb, u"AfterConnect"_s, &FModel, u"DatabaseAfterConnect"_s));

    for (const char* event : {"AfterRefresh", "BeforeRefresh", "OnRenameAlias", "OnChange"})
        EXPECT_NE(FindEvent(&TDLSQLiteMetadata::staticMetaObject, QString::fromLatin1(event)), nullptr) << event;
    EXPECT_NE(Supports<ISQLiteDB>(&FModel), nullptr);
    // Without a connection the names cannot be read; the call ends in an assertion that ErrorText
    // catches as text, so the test goes on.
    EXPECT_EQ(ZelTest::ErrorText([&] {
                  QStringList names;
                  FModel.ReadTableNames(names, false);
              }).startsWith(u"Assertion failure"_s),
              true);
}

TEST_F(SchemaModelTest, AConnectReadsTheSchemaOnceAfterItEnds)
{
    // The connect's own change check sees the schema version move from
    // nothing; the model leaves the read to AfterConnect, so a large schema
    // is read and shown once per open, also when connecting again.
    FDb.SetConnected(true);
    FDb.Execute(u"create table t (a); create index ti on t(a); create view v as select a from t"_s);
    FDb.SetConnected(false);
    FModel.SetDatabase(&FDb);
    // The second round shows that a disconnect leaves nothing behind to compare with: the same
    // objects are counted as added again. The 3 are sqlite_master, t and v; the index ti belongs
    // to its table and is not counted.
    for (int round = 0; round < 2; ++round) {
        FEvents.clear();
        const qsizetype linesBefore = FLog->Lines().size();
        // Starts at -1 so that a round without any refresh fails the comparison with 0, too.
        int statusInRefresh = -1;
        FModel.BeforeRefresh = [&](QObject*) {
            FEvents.append(u"BeforeRefresh"_s);
            statusInRefresh = IsConnecting(&FDb) ? 1 : 0;
        };
        FDb.SetConnected(true);
        EXPECT_EQ(FEvents, (QStringList {u"BeforeRefresh"_s, u"AfterRefresh"_s})) << round;
        EXPECT_EQ(statusInRefresh, 0) << "read after the connect, not inside it";
        // The log grows over both rounds, so only the lines since this round began are looked at;
        // otherwise the second round would find two refresh lines.
        const QStringList lines = FLog->Lines().mid(linesBefore);
        EXPECT_EQ(lines.filter(u"metadata refresh"_s),
                  QStringList {u"metadata refresh shop: 3 added, 0 modified, 0 deleted"_s})
            << lines.join(u"; "_s).toStdString();
        EXPECT_EQ(Names(*FModel.UserTables()), QStringList {u"t"_s});
        EXPECT_EQ(FModel.Views()->Count(), 1);
        FDb.SetConnected(false);
    }
    // Once connected, a change outside a bracket still refreshes and is told.
    FDb.SetConnected(true);
    FEvents.clear();
    FDb.Execute(u"create table u (b)"_s);
    EXPECT_EQ(FEvents, (QStringList {u"BeforeRefresh"_s, u"AfterRefresh"_s, u"OnChange"_s}));
    EXPECT_NE(Table(u"u"_s), nullptr);
}

TEST_F(SchemaModelTest, RefreshReportsItsStepsAndAnUnchangedOneStopsEarly)
{
    FModel.SetDatabase(&FDb);
    ZelTest::TProgressScope progress;
    FDb.SetConnected(true);
    FDb.Execute(u"create table t (a); create view v as select a from t"_s);
    // Drops the reports of the connect and of the first two objects, so that only the refresh
    // caused by table u is compared.
    progress.Log->Seen.clear();
    FEvents.clear();
    FDb.Execute(u"create table u (b)"_s);   // the change check refreshes
    // The first four texts belong to the reading and also appear when nothing has changed. The
    // seven from "Refreshing schema..." on appear only when the comparison found a difference. The
    // view DDL step is among them although only a table was added.
    EXPECT_EQ(progress.Log->Texts(),
              (QStringList {u"Refreshing metadata..."_s, u"Reading metadata..."_s, u"Reading metadata objects"_s,
                            u"Ready!"_s, u"Refreshing schema..."_s, u"Adding new tables"_s, u"Refreshing references..."_s, u"Refreshing DDL..."_s,
                            u"Refreshing table DDL"_s, u"Refreshing view DDL"_s, u"Finished refreshing DDL"_s}));
    EXPECT_EQ(FEvents, (QStringList {u"BeforeRefresh"_s, u"AfterRefresh"_s, u"OnChange"_s}));
    EXPECT_EQ(LastModelLine(), u"metadata refresh shop: 1 added, 0 modified, 0 deleted"_s);
    EXPECT_TRUE(FModel.Modified());

    const QString ddl = FModel.DDL();
    FEvents.clear();
    progress.Log->Seen.clear();
    // A refresh called directly fires the events before and after it but not OnChange, as nothing
    // moved. It also sets Modified back to false, so that flag describes the latest refresh and
    // does not add up over several.
    FModel.Refresh();
    EXPECT_FALSE(FModel.Modified());
    EXPECT_EQ(FEvents, (QStringList {u"BeforeRefresh"_s, u"AfterRefresh"_s}));
    EXPECT_EQ(LastModelLine(), u"metadata refresh shop: 0 added, 0 modified, 0 deleted"_s);
    EXPECT_EQ(progress.Log->Texts(), (QStringList {u"Refreshing metadata..."_s, u"Reading metadata..."_s,
                                                   u"Reading metadata objects"_s, u"Ready!"_s}));
    EXPECT_EQ(FModel.DDL(), ddl);
    // Checks that the early stop also gives back the wait cursor it took; a depth above 0 would
    // leave the cursor on.
    EXPECT_EQ(WaitCursorDepth(), 0);
}

// Callers may keep a pointer to a table across a refresh that modifies it, but not pointers to its
// columns or indexes, which are deleted and made anew.
TEST_F(SchemaModelTest, AModifiedTableKeepsItsItemWithNewInnerItems)
{
    Connect(u"create table t (a, b); create index ti on t(a)"_s);
    TSQLiteTableInfo* t = Table(u"t"_s);
    ASSERT_NE(t, nullptr);
    // QPointer turns null when its object is deleted, so the deletion can be tested without
    // touching freed memory. The index is watched as well: its own SQL does not change, yet it is
    // replaced along with the columns.
    const QPointer<TBaseFieldInfo> firstColumn = t->Fields()->Items(0);
    const QPointer<TBaseIndexInfo> index = t->Indexes()->Items(0);
    FDb.Execute(u"alter table t add column c"_s);
    EXPECT_EQ(Table(u"t"_s), t);
    EXPECT_TRUE(firstColumn.isNull());
    EXPECT_TRUE(index.isNull());
    ASSERT_EQ(t->Fields()->Count(), 3);
    EXPECT_EQ(t->Fields()->Items(2)->FieldName(), u"c"_s);
    EXPECT_EQ(t->Indexes()->Count(), 1);
    EXPECT_TRUE(FModel.Modified());
    // One altered table is one modification, however many inner items were replaced.
    EXPECT_EQ(LastModelLine(), u"metadata refresh shop: 0 added, 1 modified, 0 deleted"_s);
    EXPECT_EQ(t->OriginalName(), u"t"_s);
    // The DDL of a table starts with its own statement; what belongs to it, such as an index, can
    // only come after.
    EXPECT_TRUE(t->DDL().startsWith(t->SQL()));
}

TEST_F(SchemaModelTest, GeneratedSQLIsTheTextOfWhatWasReadAndObserversHearItMove)
{
    // The refresh leaves the text of the objects it reads to their first
    // reading: it is what building it at once would have given.
    Connect(u"create table p (id integer primary key); "
            u"create table t (a integer not null, b text references p, unique (b)); create index ti on t(a); "
            u"create trigger tr after insert on t begin select 1; end; "
            u"create view v as select a from t; create virtual table r using rtree(id, x0, x1)"_s);
    TSQLiteTableInfo* t = Table(u"t"_s);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GeneratedSQL(), BuildTableDDL(t));
    // The column was declared with "references p" and no column name. The generated text names
    // [id], so it depends on the primary key of p having been looked up before the text is built.
    EXPECT_TRUE(t->GeneratedSQL().contains(u"REFERENCES [p]([id])"_s)) << t->GeneratedSQL().toStdString();
    EXPECT_TRUE(t->GeneratedSQL().contains(u"CREATE TRIGGER"_s));
    auto* v = static_cast<TSQLiteViewInfo*>(FModel.Views()->Items(0));
    EXPECT_EQ(v->GeneratedSQL(), BuildViewDDL(v));
    TSQLiteVirtualTableInfo* r = FModel.VirtualTables()->Items(0);
    EXPECT_EQ(r->GeneratedSQL(), BuildCreateVirtualTableSQL(r));
    EXPECT_FALSE(r->GeneratedSQL().isEmpty());

    // An observed table is written at once when it changes, and its
    // observers hear of it only when the text moved.
    FDb.Execute(u"create table u (a)"_s);
    TSQLiteTableInfo* u = Table(u"u"_s);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->GeneratedSQL(), BuildTableDDL(u));
    // The text of u was read just before, so there is an old text to compare with. Adding column c
    // replaces the inner items of the table, but observers must get a single notice for it.
    ZelTest::TNoticeLog notices(u);
    FDb.Execute(u"alter table u add column c"_s);
    EXPECT_EQ(notices.Count(u"GeneratedSQL"_s), 1);
    EXPECT_TRUE(u->GeneratedSQL().contains(u"[c]"_s));
    notices.Names.clear();
    // The change script is a property of the table that does not enter the generated text, so
    // setting it must stay silent for GeneratedSQL.
    u->SetChangeScript(u"no part of the text"_s);
    EXPECT_EQ(notices.Count(u"GeneratedSQL"_s), 0);

    // A table whose text was never read is written at its first change
    // after the refresh, and from then on at once.
    TSQLiteTableInfo* p = Table(u"p"_s);
    ZelTest::TNoticeLog parentNotices(p);
    // The change is made on the column, not on the table. It has to reach the owning table, which
    // then writes its text and tells its own observers.
    static_cast<TSQLiteFieldInfo*>(p->Fields()->Items(0))->SetNotNull(true);
    EXPECT_EQ(parentNotices.Count(u"GeneratedSQL"_s), 1);
    EXPECT_EQ(p->GeneratedSQL(), BuildTableDDL(p));
    EXPECT_TRUE(p->GeneratedSQL().contains(u"NOT NULL"_s));
}

TEST_F(SchemaModelTest, AnotherConnectionsDropFreesTheItem)
{
    Connect(u"create table keep (a); create table gone (b)"_s);
    const QPointer<TSQLiteTableInfo> gone = Table(u"gone"_s);
    ASSERT_FALSE(gone.isNull());
    // A second connection on the same file stands for another program. Its drop fires nothing in
    // FDb, so the model keeps the old item until CheckForChanges compares the schema.
    TDLSQLiteDatabase other;
    other.SetSQLite3Driver(&FDriver);
    other.SetFileName(Path(u"main.db"_s));
    other.SetConnected(true);
    other.Execute(u"drop table gone; create table fresh (c)"_s);
    FDb.CheckForChanges();   // what the file watcher starts
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(Names(*FModel.UserTables()), (QStringList {u"fresh"_s, u"keep"_s}));
    // No temporary object exists here, so main is the only entry. That entry keeps lists of its
    // own beside those of the model, and both must lose the dropped table, or one would point at a
    // freed item.
    ASSERT_EQ(FModel.AttachedDatabases()->Count(), 1);
    EXPECT_EQ(Names(*FModel.AttachedDatabases()->Items(0)->UserTables()), (QStringList {u"fresh"_s, u"keep"_s}));
}

TEST_F(SchemaModelTest, EverySchemaHasItsEntryAndItsItemsCarryIt)
{
    // Covers the kinds of table at once: plain, temporary and two virtual ones. The virtual tables
    // bring their shadow tables along, five for fts5 and three for rtree, which gives the 8
    // checked for main below.
    Connect(u"create table t (a); create temp table tt (b); create virtual table docs using fts5(body); "
            "create virtual table box using rtree(id, x0, x1)"_s);
    Attach(u"aux"_s);
    FDb.Execute(u"create table aux.t (c); create view aux.av as select c from aux.t"_s);

    // Sorting goes by the full name. Tables in main carry no prefix, so t stands between aux.t and
    // temp.tt instead of the schemas being grouped with main first.
    EXPECT_EQ(Names(*FModel.UserTables()), (QStringList {u"aux.t"_s, u"t"_s, u"temp.tt"_s}));
    EXPECT_EQ(Names(*FModel.ShadowTables()),
              (QStringList {u"box_node"_s, u"box_parent"_s, u"box_rowid"_s, u"docs_config"_s, u"docs_content"_s,
                            u"docs_data"_s, u"docs_docsize"_s, u"docs_idx"_s}));
    EXPECT_EQ(Names(*FModel.VirtualTables()), (QStringList {u"box"_s, u"docs"_s}));
    EXPECT_EQ(FModel.VirtualTables()->Items(1)->Owner(), &FModel);
    // Only the declared column body counts; the hidden columns that fts5 adds are left out.
    EXPECT_EQ(FModel.VirtualTables()->Items(1)->Fields()->Count(), 1);
    EXPECT_TRUE(Table(u"temp.tt"_s)->IsTemporary());
    EXPECT_FALSE(Table(u"t"_s)->IsTemporary());

    QStringList schemas;
    for (const TAttachedDatabase* entry : *FModel.AttachedDatabases()) {
        schemas.append(entry->DatabaseName());
        EXPECT_EQ(entry->Owner(), &FModel);
    }
    // The entries keep the engine's order of schemas, not the alphabetical one, so the fixed
    // positions 0, 1 and 2 used below mean main, temp and aux.
    EXPECT_EQ(schemas, (QStringList {u"main"_s, u"temp"_s, u"aux"_s}));
    const TAttachedDatabase* main = FModel.AttachedDatabases()->Items(0);
    const TAttachedDatabase* aux = FModel.AttachedDatabases()->Items(2);
    EXPECT_EQ(Names(*main->UserTables()), QStringList {u"t"_s});
    EXPECT_EQ(Names(*main->VirtualTables()), (QStringList {u"box"_s, u"docs"_s}));
    EXPECT_EQ(main->ShadowTables()->Count(), 8);
    EXPECT_EQ(Names(*aux->Tables()), (QStringList {u"aux.sqlite_master"_s, u"aux.t"_s}));
    EXPECT_EQ(Names(*aux->SystemTables()), QStringList {u"aux.sqlite_master"_s});
    EXPECT_EQ(Names(*aux->Views()), QStringList {u"aux.av"_s});
    EXPECT_EQ(Names(*FModel.AttachedDatabases()->Items(1)->UserTables()), QStringList {u"temp.tt"_s});
    EXPECT_NE(Supports<ISQLiteDB>(aux), nullptr);

    QObject* found = nullptr;
    // The lookup accepts an explicit main prefix, brackets around the name and, in the next call,
    // another letter case. Position 1 is docs because box sorts before it.
    EXPECT_TRUE(FModel.FindObject(u"main.[docs]"_s, found));
    EXPECT_EQ(found, FModel.VirtualTables()->Items(1));
    EXPECT_TRUE(FModel.FindObject(u"AUX.AV"_s, found));
    EXPECT_EQ(found, FModel.Views()->Items(0));

    QStringList names;
    // Asked for one schema, the names come without its prefix, and neither the view nor
    // aux.sqlite_master is among them.
    FModel.GetTableNames(u"aux"_s, names, false, false);
    EXPECT_EQ(names, QStringList {u"t"_s});
    // The name to look up carries the schema but the text does not: the engine stores the
    // statement without the prefix it was created with.
    EXPECT_EQ(FModel.GetTableDDL(u"aux.t"_s), u"CREATE TABLE t (c)"_s);
    EXPECT_EQ(FModel.GetViewDDL(u"nothing"_s), u""_s);
}

TEST_F(SchemaModelTest, ForeignKeysGiveParentKeysReferencesAndReferringLines)
{
    // The children cover the ways to name a parent key: left out (c1), in another letter case
    // (c2), a column that is not the primary key (c3) and a table that refers to itself (tree).
    Connect(u"create table p (id integer primary key, code); create table q (x); "
            "create table c1 (pid references p, qid references q); create table c2 (pid references p(ID)); "
            "create table c3 (pcode references p(code)); create table tree (id integer primary key, up references tree)"_s);
    Attach(u"aux"_s);
    FDb.Execute(u"create table aux.p (id integer primary key); create table aux.c (pid references p)"_s);

    // A key that names no parent column is filled in from the parent's primary key, here id. With
    // no primary key to take, the list stays empty and the foreign key itself is kept.
    const TSQLiteForeignKeyInfo* implicit = Table(u"c1"_s)->ForeignKeys()->Items(0);
    EXPECT_EQ(implicit->ParentKey()->Lines(), QStringList {u"id"_s});
    EXPECT_EQ(Table(u"c1"_s)->ForeignKeys()->Items(1)->ParentKey()->Count(), 0);   // q has no primary key

    QStringList lines;
    QList<TSQLiteForeignKeyInfo*> keys;
    // An empty column name means a reference to whichever column. The key list runs parallel to
    // the lines, so keys.at(0) belongs to c1. The table aux.c is left out, as its p is the one in
    // aux.
    FModel.GetReferences(u"p"_s, QString(), lines, &keys);
    EXPECT_EQ(lines, (QStringList {u"c1"_s, u"c2"_s, u"c3"_s}));
    ASSERT_EQ(keys.size(), 3);
    EXPECT_EQ(keys.at(0), implicit);
    lines.clear();
    // Asking for id drops c3, which points at code. c1 stays because its parent key was filled in
    // as id, and c2 because ID matches regardless of case.
    FModel.GetReferences(u"main.p"_s, u"id"_s, lines);
    EXPECT_EQ(lines, (QStringList {u"c1"_s, u"c2"_s}));
    EXPECT_EQ(FModel.GetReferenceCount(u"aux.p"_s, QString()), 1);
    EXPECT_EQ(FModel.GetReferenceCount(u"nothing"_s, QString()), 0);

    // Lists the tables that the named one refers to, the opposite direction of GetReferences. The
    // name must exist, as the result of Table is used unchecked.
    const auto references = [&](const QString& name) { return Names(*Table(name)->References()); };
    EXPECT_EQ(references(u"c1"_s), (QStringList {u"p"_s, u"q"_s}));
    EXPECT_EQ(references(u"tree"_s), QStringList {u"tree"_s});
    EXPECT_EQ(references(u"aux.c"_s), QStringList {u"aux.p"_s});
}

TEST_F(SchemaModelTest, TheDDLTextComesInReferenceOrder)
{
    // Neither creation order nor name order would do: a is created before z and sorts before it,
    // yet refers to it, and v2 sorts before w but selects from it. The text can only come out
    // right by following the references.
    Connect(u"create table a (zid references z); create table z (id integer primary key autoincrement);\n"
            "create view w as select * from z; create view v2 as select * from w; "
            "create index ai on a(zid); create table n (x); create virtual table docs using fts5(body)"_s);
    // The engine keeps no comment after a statement: one written into the
    // schema, read at the next connect.
    FDb.Execute(u"pragma writable_schema = 1"_s);
    FDb.Execute(u"update sqlite_master set sql = 'CREATE TABLE n (x)' || char(13, 10) || '-- a comment' "
                "where name = 'n'"_s);
    FDb.Execute(u"pragma writable_schema = 0"_s);
    // The row was edited behind the engine's back, so the model is emptied and read again to pick
    // up the stored text.
    FDb.SetConnected(false);
    FDb.SetConnected(true);
    const QString ddl = FModel.DDL();
    // Gives -1 for a text that does not occur, so presence is tested as at least 0 and absence as
    // below 0.
    const auto at = [&](const QString& text) { return ddl.indexOf(text); };
    EXPECT_LT(at(u"CREATE TABLE z"_s), at(u"CREATE TABLE a"_s));
    EXPECT_LT(at(u"CREATE TABLE a"_s), at(u"CREATE INDEX ai"_s));
    EXPECT_LT(at(u"CREATE VIEW w"_s), at(u"CREATE VIEW v2"_s));
    EXPECT_LT(at(u"CREATE VIRTUAL TABLE docs"_s), at(u"CREATE TABLE a"_s));
    // A semicolon directly after the comment would become part of it and leave the statement open,
    // so it goes on a line of its own.
    EXPECT_GE(at(u"CREATE TABLE n (x)\r\n-- a comment\r\n;\r\n\r\n"_s), 0);
    EXPECT_GE(at(u"CREATE TABLE 'docs_content'"_s), 0);   // shadow tables stay in
    // The autoincrement column of z makes the engine create sqlite_sequence, so there is a system
    // table to leave out.
    EXPECT_LT(at(u"sqlite_sequence"_s), 0);                // system tables do not
    EXPECT_TRUE(ddl.contains(u"CREATE TABLE z (id integer primary key autoincrement);\r\n\r\n"_s));
    EXPECT_TRUE(ddl.endsWith(u";\r\n\r\n"_s));
}

TEST_F(SchemaModelTest, TheUpdateBracketRefreshesOnceAtItsOutermostClose)
{
    Connect();
    int refreshes = 0;
    // Replaces the fixture's handler, so BeforeRefresh is counted here and no longer appears in
    // FEvents.
    FModel.BeforeRefresh = [&](QObject*) { ++refreshes; };
    FEvents.clear();
    FModel.BeginUpdate();
    FModel.BeginUpdate();
    FDb.Execute(u"create table t (a)"_s);
    FDb.Execute(u"insert into t values (1)"_s);
    FModel.EndUpdate();
    // Closing the inner bracket must not refresh: the model still has only sqlite_master although
    // t exists in the database. Both statements are then covered by the one refresh of the outer
    // close.
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(FModel.Tables()->Count(), 1);
    FModel.EndUpdate();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(FEvents, (QStringList {u"AfterRefresh"_s, u"OnChange"_s}));
    EXPECT_EQ(Names(*FModel.UserTables()), QStringList {u"t"_s});
    // An extra close is ignored and must not upset the count of open brackets, since the brackets
    // below still have to work.
    FModel.EndUpdate();   // no bracket open
    EXPECT_EQ(refreshes, 1);

    // Only data moved: OnChange without a refresh, also for the
    // connection's own writes, whose data version does not move.
    FModel.AfterRefresh = nullptr;
    FEvents.clear();
    FModel.BeginUpdate();
    FDb.Execute(u"insert into t values (2)"_s);
    FModel.EndUpdate();
    EXPECT_EQ(FEvents, QStringList {u"OnChange"_s});
    FModel.BeginUpdate();
    FModel.EndUpdate();   // nothing moved since
    EXPECT_EQ(FEvents, QStringList {u"OnChange"_s});
    // Outside a bracket the write is told at once, which adds the second entry; the empty bracket
    // above added none.
    FDb.Execute(u"insert into t values (3)"_s);
    EXPECT_EQ(FEvents, (QStringList {u"OnChange"_s, u"OnChange"_s}));
    EXPECT_EQ(refreshes, 1);
}

TEST_F(SchemaModelTest, FailedObjectsAreListedAndTheRestIsRefreshed)
{
    // A column constraint of a name alone, which the engine takes and the
    // program's reader does not, and a virtual table of an unknown module.
    FDb.SetConnected(true);
    FDb.Execute(u"create table good (a); create table p (id integer primary key); "
                "create table odd (a constraint named, b references p)"_s);
    FDb.Execute(u"pragma writable_schema = 1"_s);
    // The engine refuses to create a virtual table of an unknown module, so the row is written
    // into the schema by hand, with 0 as root page because a virtual table has none.
    FDb.Execute(u"insert into sqlite_master values ('table', 'vt', 'vt', 0, "
                "'CREATE VIRTUAL TABLE vt USING nosuchmodule(a)')"_s);
    FDb.Execute(u"pragma writable_schema = 0"_s);
    // Closed before binding, so that the model meets both bad objects in the very first read, the
    // one that the connect starts.
    FDb.SetConnected(false);
    FModel.SetDatabase(&FDb);
    FEvents.clear();
    ZelTest::TProgressScope progress;
    const QString error = ZelTest::ErrorText([&] { FDb.SetConnected(true); });
    // One failure does not end the refresh: the message is collected and raised at the end, with a
    // line for odd and then one for vt under a single heading.
    EXPECT_TRUE(error.startsWith(kHeading + u"Error refreshing schema for table \"odd\": Parsing unsuccessful: "_s))
        << error.toStdString();
    EXPECT_TRUE(error.contains(u"\r\nError refreshing schema for table \"vt\": no such module: nosuchmodule"_s))
        << error.toStdString();
    // The connect's read failed after the connect: AfterRefresh follows it
    // too, and the connection stays open with what was read.
    EXPECT_EQ(FEvents, (QStringList {u"BeforeRefresh"_s, u"AfterRefresh"_s}));
    EXPECT_TRUE(FDb.Connected());
    EXPECT_EQ(WaitCursorDepth(), 0);

    // The failed table keeps the connection's columns; the DDL text and the
    // references were refreshed all the same.
    TSQLiteTableInfo* odd = Table(u"odd"_s);
    ASSERT_NE(odd, nullptr);
    // The columns a and b come from the connection, which can read the table. The key to p would
    // have come from parsing the statement, and that failed, so there is none.
    EXPECT_EQ(odd->Fields()->Count(), 2);
    EXPECT_EQ(odd->ForeignKeys()->Count(), 0);
    EXPECT_TRUE(FModel.DDL().contains(u"CREATE TABLE good (a);"_s));
    EXPECT_TRUE(FModel.DDL().contains(u"CREATE VIRTUAL TABLE vt USING nosuchmodule(a);"_s));
    EXPECT_EQ(Names(*FModel.VirtualTables()), QStringList {u"vt"_s});

    // Not retried while the rows stay as they are.
    EXPECT_EQ(RefreshError(), u"(nothing raised)"_s);
    // Runs outside ErrorText, so an error raised again for odd or vt would fail the test here.
    // Only the new row is worked on.
    FDb.Execute(u"create table later (x)"_s);
    EXPECT_NE(Table(u"later"_s), nullptr);
}

// The connection is held by a pointer so that it can be destroyed while the model still lives, the
// reverse of the fixture's order.
TEST_F(SchemaModelTest, AConnectionThatGoesFirstIsForgottenUnread)
{
    auto db = std::make_unique<TDLSQLiteDatabase>();
    db->SetSQLite3Driver(&FDriver);
    db->SetFileName(Path(u"second.db"_s));
    db->CreateDatabase(0, 4096, u"UTF-8"_s, {});
    db->SetAliasName(u"second"_s);
    TDLSQLiteMetadata model;
    model.SetDatabase(db.get());
    // CreateDatabase leaves the connection open, so no AfterConnect will follow the binding and
    // the first read has to be asked for.
    model.Refresh();
    db->Execute(u"create table s (x)"_s);
    EXPECT_EQ(model.UserTables()->Count(), 1);
    db.reset();   // closes, which empties the model, then is forgotten unread
    EXPECT_EQ(model.Database(), nullptr);
    EXPECT_EQ(model.Tables()->Count(), 0);
    EXPECT_EQ(model.Status(), dsUnavailable);
}

TEST_F(SchemaModelTest, TheTriggerWithoutOwnerIsOneLineOfTheRefreshThatFindsIt)
{
    Connect(u"create temp table scratch (s)"_s);
    Attach(u"aux"_s);
    // A temporary trigger is stored in temp even when its table is in aux. Detaching aux therefore
    // takes the table away and leaves a trigger without an owner.
    FDb.Execute(u"create table aux.only (b); create temp trigger onAux after insert on aux.only begin select 1; end"_s);
    // The bracket holds the refresh back until EndUpdate, so the error comes out of a call that
    // the test catches and not out of Detach.
    FModel.BeginUpdate();
    FDb.Detach(u"aux"_s);
    EXPECT_EQ(ZelTest::ErrorText([&] { FModel.EndUpdate(); }), kHeading + u"Error parsing schema for only\r\n"_s);
    EXPECT_EQ(Table(u"aux.only"_s), nullptr);
    // OnChange still follows a refresh that raised. The next refresh finds nothing changed and
    // does not report the trigger again.
    EXPECT_EQ(FEvents.last(), u"OnChange"_s);
    EXPECT_EQ(RefreshError(), u"(nothing raised)"_s);
}

TEST_F(SchemaModelTest, ClearEmptiesTheModelAndTheCache)
{
    Connect(u"create table t (a); create view v as select 1"_s);
    ZelTest::TProgressScope progress;
    FModel.Clear();
    EXPECT_EQ(LastModelLine(), u"metadata cleared shop: 2 tables, 1 views"_s);
    EXPECT_EQ(progress.Log->Seen, QStringList {u"Deleting metadata objects 0/0"_s});
    EXPECT_EQ(FModel.Tables()->Count() + FModel.Views()->Count() + FModel.UserTables()->Count(), 0);
    EXPECT_EQ(FModel.AttachedDatabases()->Count(), 0);
    EXPECT_TRUE(FModel.IgnoreRefreshErrors());
    FModel.Refresh();   // every row is new again
    // The 3 are again sqlite_master, t and v. Had Clear emptied the lists but not the cache, the
    // rows would compare as unchanged and the model would stay empty.
    EXPECT_EQ(LastModelLine(), u"metadata refresh shop: 3 added, 0 modified, 0 deleted"_s);
}

namespace {

// Everything a reader of the model sees: each list's names in order, each
// table's columns, keys, indexes, triggers, references and texts, the views,
// the schema entries and the DDL text.
QString ModelDump(const TDLSQLiteMetadata& model)
{
    const auto names = [](const TZelObjectListBase& list) {
        QStringList texts;
        for (QObject* item : list)
            texts.append(static_cast<TMetadataBaseItem*>(item)->Name());
        return texts.join(u',');
    };
    // Joins everything into one text so that two reads can be compared at once. The labels keep
    // the lists apart: a table that moved from the user list to the shadow list makes a difference
    // even when the names are the same. Calling this also builds the generated texts that were not
    // read before.
    QString dump;
    dump += u"tables "_s + names(*model.Tables()) + u"\nuser "_s + names(*model.UserTables()) + u"\nsystem "_s
        + names(*model.SystemTables()) + u"\nshadow "_s + names(*model.ShadowTables()) + u"\nviews "_s
        + names(*model.Views()) + u"\nvirtual "_s + names(*model.VirtualTables()) + u'\n';
    for (const TBaseTableInfo* item : *model.Tables()) {
        const auto* table = static_cast<const TSQLiteTableInfo*>(item);
        dump += QString(table->TableName()) + u": "_s + table->GeneratedSQL() + u"\n  ddl "_s + table->DDL() + u"\n  refs "_s
            + names(*table->References()) + u"\n  shadow "_s + QString::number(table->IsShadow()) + u" system "_s
            + QString::number(table->IsSystemTable()) + u" owner "_s + QString::number(table->Owner() == &model);
        for (const TBaseFieldInfo* field : *table->Fields())
            dump += u"\n  column "_s + field->FieldName() + u' ' + field->FullSQLType() + u" fk "_s
                + static_cast<const TSQLiteFieldInfo*>(field)->FKDisplay();
        for (const TSQLiteForeignKeyInfo* key : *table->ForeignKeys())
            dump += u"\n  key "_s + key->ChildKey()->Lines().join(u',') + u" > "_s + QString(key->ParentTableName()) + u'('
                + key->ParentKey()->Lines().join(u',') + u')';
        dump += u"\n  indexes "_s + names(*table->Indexes()) + u"\n  triggers "_s + names(*table->Triggers()) + u'\n';
    }
    for (const TBaseViewInfo* view : *model.Views())
        dump += QString(view->ViewName()) + u": "_s + static_cast<const TSQLiteViewInfo*>(view)->GeneratedSQL() + u"\n  refs "_s
            + names(*view->References()) + u'\n';
    for (const TAttachedDatabase* entry : *model.AttachedDatabases())
        dump += u"schema "_s + QString(entry->DatabaseName()) + u": "_s + names(*entry->Tables()) + u" | "_s
            + names(*entry->UserTables()) + u" | "_s + names(*entry->ShadowTables()) + u'\n';
    return dump + model.DDL();
}

} // namespace

// A view that listens for the listing gets the new tables, named and sorted
// into their lists, before any of them is read; the model then ends as a
// read without a listener leaves it, with the same reports, events and
// errors, also when a report fails part way through the tables.
TEST_F(SchemaModelTest, ATableListingAheadOfTheDetailsEndsAsAReadInOnePass)
{
    // The tables are created out of name order and several refer to p, so a listing sorted by name
    // cannot come from the creation order. The table odd fails to parse and gives the runs an
    // error text to compare.
    FDb.SetConnected(true);
    FDb.Execute(u"create table p (id integer primary key, name text); "
                "create table c (id integer primary key, p_id int references p, note text); "
                "create table b (x int references p, y text unique); "
                "create index c_note on c(note); create index b_y on b(y desc); "
                "create trigger c_log after insert on c begin select 1; end; "
                "create table odd (a constraint named, b references p); "
                "create view v as select id, note from c; "
                "create virtual table notes using fts5(body); "
                "create table a (q)"_s);
    FDb.SetConnected(false);
    FModel.SetDatabase(&FDb);

    // Holds what one connect left behind, so that two runs can be compared field by field.
    // AtListing is filled only when a listener was set.
    struct TRun
    {
        QString Dump, Error;
        QStringList Reports, Events;
        int Listings = 0;
        QString AtListing;
    };
    // Runs one connect from an empty model, with or without a listener. failAt is the number of
    // the report that fails, counted from 1; 0 lets them pass.
    const auto read = [&](bool listen, qsizetype failAt) {
        TRun run;
        FModel.OnObjectsListed = nullptr;
        if (listen)
            FModel.OnObjectsListed = [&](QObject* sender) {
                EXPECT_EQ(sender, &FModel);
                ++run.Listings;
                // Adds up columns and indexes over the listed tables; a sum of 0 shows that none
                // of them has been read yet.
                int columns = 0;
                for (const TBaseTableInfo* table : *FModel.Tables())
                    columns += int(table->Fields()->Count() + table->Indexes()->Count());
                run.AtListing = u"tables "_s + Names(*FModel.Tables()).join(u',') + u"\nuser "_s
                    + Names(*FModel.UserTables()).join(u',') + u"\nsystem "_s + Names(*FModel.SystemTables()).join(u',')
                    + u"\nshadow "_s + Names(*FModel.ShadowTables()).join(u',') + u"\ndetails "_s
                    + QString::number(columns) + u" views "_s + QString::number(FModel.Views()->Count())
                    + u" virtual "_s + QString::number(FModel.VirtualTables()->Count());
            };
        FEvents.clear();
        ZelTest::TProgressScope progress;
        progress.Log->FailAt = failAt;
        run.Error = ZelTest::ErrorText([&] { FDb.SetConnected(true); });
        // The failure is switched off before the disconnect, whose own reports must not raise. The
        // dump is taken first as well, since the disconnect empties the model.
        progress.Log->FailAt = 0;
        run.Dump = ModelDump(FModel);
        run.Reports = progress.Log->Seen;
        run.Events = FEvents;
        FDb.SetConnected(false);
        return run;
    };

    // Serves both as the reference for the whole read and as the place to find the report at which
    // the second case has to fail.
    const TRun plain = read(false, 0);
    // The report before the third new table is read.
    const auto third = std::find_if(plain.Reports.cbegin(), plain.Reports.cend(),
                                    [](const QString& line) { return line.startsWith(u"Adding new tables 3/"_s); });
    ASSERT_NE(third, plain.Reports.cend()) << plain.Reports.join(u"; "_s).toStdString();
    const struct
    {
        const char* name;
        qsizetype failAt;
    } cases[] = {
        {"the whole read", 0},
        {"a report fails before the third table", qsizetype(third - plain.Reports.cbegin()) + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case that fails needs a reference of its own, read without a listener but with the
        // same failure.
        const TRun before = c.failAt == 0 ? plain : read(false, c.failAt);
        const TRun listed = read(true, c.failAt);
        // The listing comes before the third table is read, so it happens once in both cases and
        // its content is the same.
        EXPECT_EQ(listed.Listings, 1);
        // Gives 11 tables: five user tables, sqlite_master and the five shadow tables of notes.
        // The view v and the virtual table notes are not there yet, as the listing announces
        // tables only.
        EXPECT_EQ(listed.AtListing,
                  u"tables a,b,c,notes_config,notes_content,notes_data,notes_docsize,notes_idx,odd,p,sqlite_master\n"
                  "user a,b,c,odd,p\nsystem sqlite_master\n"
                  "shadow notes_config,notes_content,notes_data,notes_docsize,notes_idx\n"
                  "details 0 views 0 virtual 0"_s);
        EXPECT_EQ(listed.Dump, before.Dump);
        EXPECT_EQ(listed.Reports, before.Reports);
        EXPECT_EQ(listed.Events, before.Events);
        EXPECT_EQ(listed.Error, before.Error);
        if (c.failAt == 0) {
            EXPECT_TRUE(listed.Error.contains(u"Error refreshing schema for table \"odd\""_s)) << listed.Error.toStdString();
            EXPECT_TRUE(listed.Dump.contains(u"\nuser a,b,c,odd,p\n"_s)) << listed.Dump.toStdString();
        } else {
            EXPECT_TRUE(listed.Error.contains(u"progress sink failed"_s)) << listed.Error.toStdString();
            // Names were listed for tables that the failed read never reached. They have to be
            // taken out again, or the model would show tables without columns.
            EXPECT_FALSE(listed.Dump.contains(u"\nuser a,b,c,odd,p\n"_s)) << "the tables not read yet are gone";
        }
    }

    // A read into a model that holds objects changes items a view shows already: no listing.
    int listings = 0;
    FModel.OnObjectsListed = [&](QObject*) { ++listings; };
    ZelTest::ErrorText([&] { FDb.SetConnected(true); });   // "odd" fails as above
    // The disconnect after the last run emptied the model, so this connect still counts as a read
    // into an empty one and is listed.
    EXPECT_EQ(listings, 1);
    FDb.Execute(u"create table later (z)"_s);
    EXPECT_NE(Table(u"later"_s), nullptr);
    EXPECT_EQ(listings, 1);
    // The handler refers to a local counter, while the model lives on until the fixture is
    // destroyed.
    FModel.OnObjectsListed = nullptr;
    EXPECT_NE(FindEvent(&TDLSQLiteMetadata::staticMetaObject, u"OnObjectsListed"_s), nullptr);
}
