/*
 * Drives TDataTransferRun the way the wizard does and checks what it leaves behind in databases,
 * scripts and its log. A test opens files through FList, makes one current, sets FRun.Choices,
 * fills the tree with Fill, unticks parts, and then calls ResetProgress and StartTransfer. The run
 * talks back through callbacks that the fixture stores in FLog, FStatus, FTime and FBar, and it
 * asks for the ticked keys through SelectedKeys. Destinations are compared by digest before and
 * after, so a run that fails, is cancelled or is killed can be shown to have changed nothing.
 * Plain tests of the static helpers come first, then runs between databases and scripts, then ODBC
 * sources.
 */
#include "Korvane.DataTransferRun.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DataMigration.Fixture.h"
#include "Korvane.DataTransferRun.Fixture.h"
#include "Korvane.MetadataList.h"
#include "Korvane.ProgressEstimate.h"
#include "Korvane.Tools.h"
#include "Zel.ADO.Metadata.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Rtti.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Odbc.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;
using ZelTest::DatabaseDigest;
using ZelTest::TableDigest;

namespace {

// The wizard's ground: files opened through the list of open databases as
// the main window opens them, one of them current.
class DataTransferRunTest : public ZelTest::TOpenDatabasesTest
{
protected:
    // Replaces the wizard's form with lambdas that write to the fixture's fields. They capture
    // this, so FRun must not be used after the fixture is gone.
    void SetUp() override
    {
        // The base loads the SQLite driver, which has to happen before a test opens its first
        // database.
        ZelTest::TOpenDatabasesTest::SetUp();
        FRun.MetadataList = &FList;
        FRun.AppendLog = [this](const QString& line) { FLog.append(line); };
        FRun.ClearLog = [this] { FLog.clear(); };
        FRun.ShowStatus = [this](const QString& text) { FStatus = text; };
        // Values are collected and not overwritten, so a test can look at the last position the
        // bar was given.
        FRun.ShowBar = [this](int perMille) { FBar.append(perMille); };
        FRun.ShowTime = [this](const QString& text) { FTime = text; };
        // Reads FNodes at the moment the run asks, so ticks changed between Fill and StartTransfer
        // count.
        FRun.SelectedKeys = [this] { return TDataTransferRun::KeysOf(FNodes); };
    }


    // The tree as the Objects page shows it for the current choices.
    void Fill() { FNodes = FRun.BuildObjectNodes(); }
    // Gives the first object of that name, or null. The pointer goes into FNodes, so another Fill
    // makes it invalid; fetch nodes again after filling.
    TTransferNode* Node(const QString& name)
    {
        for (TTransferNode& node : FNodes)
            if (node.Name == name)
                return &node;
        return nullptr;
    }
    // An empty name takes the first part of the type, which is enough for structure, data and
    // constraints. A table with several indexes needs the name too: orders has both
    // orders_customer and orders_total.
    static TTransferNode* PartOf(TTransferNode* node, const QString& typeId, const QString& name = {})
    {
        for (TTransferNode& part : node->Parts)
            if (part.TypeID == typeId && (name.isEmpty() || part.Name == name))
                return &part;
        return nullptr;
    }
    // Ticks as a user does: the object's state follows its parts.
    static void Tick(TTransferNode* node, TTransferNode* part, bool on)
    {
        part->State = on ? tnsChecked : tnsUnchecked;
        // The object's state is counted anew from its parts after each change. Of the six parts of
        // orders, five ticked give tnsPartial, six tnsChecked and none tnsUnchecked. Zero is
        // tested first, so an object without parts ends up unchecked.
        int ticked = 0;
        for (const TTransferNode& p : node->Parts)
            ticked += p.State == tnsChecked;
        node->State = ticked == 0 ? tnsUnchecked : (ticked == int(node->Parts.size()) ? tnsChecked : tnsPartial);
    }

    // A run in a forked child over its own connections to the files (alias,
    // file; the first is current), killed with SIGKILL when the status line
    // of KillAt shows; then the destination must be sound with its old digest.
    void ExpectKilledRunLeaves(const QString& destAlias, const QString& before,
                               const QList<std::pair<QString, QString>>& files, const TDataTransferChoices& choices,
                               const QString& killAt)
    {
        // The child builds its own TMetadataList because SQLite connections must not be carried
        // across a fork.
        const ZelTest::TChildResult child = ZelTest::RunInChild([&] {
            TMetadataList list;
            for (const auto& [alias, file] : files)
                list.OpenDatabase(file, alias, false, {}, nullptr);
            list.SetCurrentMetadata(list.FindAlias(files.first().first));
            TDataTransferRun run;
            run.MetadataList = &list;
            run.Choices = choices;
            // Nothing is unticked here, so the child runs with the ticks that the choices alone
            // produce.
            std::vector<TTransferNode> nodes = run.BuildObjectNodes();
            run.SelectedKeys = [&] { return TDataTransferRun::KeysOf(nodes); };
            // The signal is raised inside the status callback, so the process dies synchronously
            // in the middle of the copy, with no destructor or rollback code run.
            run.ShowStatus = [&](const QString& status) {
                if (status.contains(killAt))
                    std::raise(SIGKILL);
            };
            run.ResetProgress();
            run.StartTransfer();
        });
        // A run that reaches its end without showing killAt is not signaled and fails here, so a
        // wrong status text cannot pass for a survived kill.
        EXPECT_TRUE(child.Signaled);
        EXPECT_EQ(child.Signal, SIGKILL);
        // The parent's own connections are closed first, so that the file is opened afresh and
        // SQLite does the recovery a new program start would do. Open finds the file in place and
        // therefore runs no script on it.
        FList.CloseAllDatabases();
        TDLSQLiteMetadata* reopened = Open(destAlias);
        EXPECT_EQ(reopened->Database()->QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
        EXPECT_EQ(DatabaseDigest(*reopened->Database()), before);
    }

    // The last lines of the log joined by '|', so that the closing message and the outcome compare
    // as one text.
    QString Tail(int lines) const { return FLog.mid(FLog.size() - lines).join(u'|'); }

    // Two checks are needed because SQLite's integrity_check does not look at foreign keys.
    // foreign_key_check returns one row for each violation, so a sound database gives zero rows.
    static void ExpectSound(TDLSQLiteDatabase& db)
    {
        EXPECT_EQ(db.QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
        EXPECT_EQ(db.GetRecordCount(u"pragma foreign_key_check"_s), 0);
    }

    // Shared by the whole test: Choices stay set from one run to the next, so tests with several
    // runs assign {} to them or change only the field that matters.
    TDataTransferRun FRun;
    // The tree last built by Fill. Ticks are changed in place here, and SelectedKeys turns them
    // into keys.
    std::vector<TTransferNode> FNodes;
    // Holds the lines of the latest run. Checks count from the end where the number of earlier
    // lines may vary, and from the start where a refused run must give exactly four.
    QStringList FLog;
    QString FStatus;
    QString FTime;
    // Positions in per mille, in the order the run reported them; 1000 is a full bar.
    QList<int> FBar;
};

// One schema with each sort of object the tree shows: tables, indexes, a table trigger, a view
// with its own trigger, and a virtual table. customer carries column constraints, orders a named
// table constraint. The trigger exists before the rows go in, so the three orders leave 'order 1'
// to 'order 3' in log, and tests rely on those rows.
const QString kShop = uR"(
create table customer (id integer primary key, name text not null collate nocase default 'x' unique,
                       credit real check (credit >= 0));
create table orders (id integer primary key, customer_id integer not null references customer(id), total real,
                     constraint positive check (total > 0));
create index orders_customer on orders (customer_id);
create index orders_total on orders (total);
create table log (id integer primary key, what text);
create trigger orders_ins after insert on orders begin insert into log (what) values ('order ' || new.id); end;
create view big_orders as select * from orders where total > 100;
create trigger big_orders_del instead of delete on big_orders begin delete from orders where id = old.id; end;
create virtual table notes using fts5(body);
insert into customer values (1, 'Ann', 10), (2, 'Bob', 0);
insert into orders values (1, 1, 50), (2, 2, 150), (3, 1, 250);
insert into notes (body) values ('first note'), ('second note');
)"_s;

// PerMille rounds down: 2 of 3 is 2000 / 3 = 666. A maximum of zero or less gives 0, so there is
// no division by zero. The row with billions needs 64-bit products, since 3,000,000,000 * 1000
// does not fit in 32 bits.
TEST(DataTransferRunArithmetic, ProgressIsPerMilleInWholeNumbersAndTheTableShareFitsInsideTheStep)
{
    const struct { qint64 Position, Max; int Expected; } overall[] = {
        {0, 0, 0}, {5, 0, 0}, {3, -1, 0}, {1, 3, 333}, {2, 3, 666}, {4, 4, 1000},
        {3'000'000'000LL, 4'000'000'000LL, 750},
    };
    for (const auto& c : overall) {
        SCOPED_TRACE(c.Position);
        EXPECT_EQ(TDataTransferRun::PerMille(c.Position, c.Max), c.Expected);
    }
    // Position counts the finished steps, and the rows fill part of the next one. With 2 of 4
    // steps done and 500 of 1000 rows, (2 + 0.5) / 4 gives 625. A result of -1 means there is no
    // position to show, as when the row total or the number of steps is zero.
    const struct { qint64 Position, Max, Records, Total; int Expected; } table[] = {
        {2, 4, 500, 1000, 625},
        {0, 1, 999, 1000, 999},
        {2, 4, 1200, 1000, -1},   // more rows than counted: the bar stays
        {2, 4, 0, 0, -1},
        {2, 0, 5, 10, -1},
        // 64-bit products: 5e9 rows of 1e10 in step 3 of 7.
        {3, 7, 5'000'000'000LL, 10'000'000'000LL, 500},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.Records);
        EXPECT_EQ(TDataTransferRun::TablePerMille(c.Position, c.Max, c.Records, c.Total), c.Expected);
    }
}

// Checks both directions: from a detected code page to the choice on the page, and from a choice
// to the encoding object that reads or writes the script.
TEST(DataTransferRunEncodings, DetectedCodePagesCheckTheirChoiceAndChoicesGiveTheirEncodings)
{
    // Code page 0 counts as ASCII, and 1252, which has no choice of its own, falls to weDefault.
    // That is why EncodingOf takes the found code page as a second argument.
    const struct { int CodePage; TWizardEncoding Choice; } detected[] = {
        {0, weASCII}, {20127, weASCII}, {1200, weUTF16le}, {1201, weUTF16be}, {65001, weUTF8}, {1252, weDefault},
    };
    for (const auto& c : detected) {
        SCOPED_TRACE(c.CodePage);
        EXPECT_EQ(TDataTransferRun::EncodingChoiceOf(c.CodePage), c.Choice);
    }
    // weNone gives a null pointer, so a caller has to test the result before using it.
    EXPECT_EQ(TDataTransferRun::EncodingOf(weNone), nullptr);
    // Without a found code page, weDefault stays at code page 0.
    EXPECT_EQ(TDataTransferRun::EncodingOf(weDefault)->CodePage(), 0);
    EXPECT_EQ(TDataTransferRun::EncodingOf(weASCII)->CodePage(), 20127);
    EXPECT_EQ(TDataTransferRun::EncodingOf(weUTF16be)->CodePage(), 1201);
    // A legacy script decodes with the code page found, not as UTF-8.
    EXPECT_EQ(TDataTransferRun::EncodingOf(weDefault, 1252)->GetString("caf\xE9"), u"café"_s);
}

// The password entry is cut out while the other entries keep their text and order. Its name may be
// PWD or Password in either case, with spaces around it. A value in braces may hold a semicolon,
// and }} inside it stands for one brace, so {se;cr}}et} is removed as a whole. PWDX only begins
// like the name and stays.
TEST(DataTransferRunState, SavedConnectionStringsLoseTheirPasswordOnly)
{
    const struct { QString In, Out; } cases[] = {
        {u"DSN=a;UID=u;PWD=secret;"_s, u"DSN=a;UID=u;"_s},
        {u"DRIVER={PostgreSQL Unicode};pwd={se;cr}}et};Servername=/tmp"_s, u"DRIVER={PostgreSQL Unicode};Servername=/tmp"_s},
        {u"Password = x ;DSN=b"_s, u"DSN=b"_s},
        {u"DSN=c;PWDX=keep"_s, u"DSN=c;PWDX=keep"_s},
        {u"PWD=only"_s, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.In.toStdString());
        EXPECT_EQ(TDataTransferRun::WithoutPassword(c.In), c.Out);
    }
}

// The tree lists tables by name, then virtual tables, then views, and the first ticks of the parts
// follow the object types in Choices.
TEST_F(DataTransferRunTest, TreeShowsTablesVirtualTablesAndViewsWithTheirPartsTickedByTheObjectTypes)
{
    Open(u"shop"_s, kShop);
    MakeCurrent(u"shop"_s);
    // Set before Fill, because the first ticks are worked out while the tree is built.
    FRun.Choices.TableData = false;
    Fill();
    QStringList names;
    for (const TTransferNode& node : FNodes)
        names.append(node.Name + u':' + node.TypeID);
    // The FTS shadow tables never show; their virtual table does.
    EXPECT_EQ(names.join(u' '), u"customer:table log:table orders:table notes:virtual table big_orders:view"_s);
    // The parts come in a fixed order: structure, data, constraints, indexes, triggers. Only the
    // data part is unticked here, in line with TableData.
    TTransferNode* orders = Node(u"orders"_s);
    QStringList parts;
    for (const TTransferNode& part : orders->Parts)
        parts.append(part.TypeID + u'=' + part.Name + (part.State == tnsChecked ? u"+"_s : u"-"_s));
    EXPECT_EQ(parts.join(u", "_s), u"structure=Copy table structure+, data=Copy records-, constraints=Copy constraints+, "
                                   "index=orders_customer+, index=orders_total+, trigger=orders_ins+"_s);
    // Five of six parts are ticked, so the object itself is partial.
    EXPECT_EQ(orders->State, tnsPartial);
    EXPECT_EQ(Node(u"big_orders"_s)->Parts.size(), 2u);   // structure and its trigger
    // The view stays fully checked although TableData is off, because it has no data part that
    // could be unticked.
    EXPECT_EQ(Node(u"big_orders"_s)->State, tnsChecked);

    // A script import has no source to show; an alias nobody has neither.
    FRun.Choices.Export = false;
    // Fill replaces FNodes, so the orders pointer from above must not be used from here on.
    FRun.Choices.SourceKind = wsSQLScript;
    Fill();
    EXPECT_TRUE(FNodes.empty());
    FRun.Choices.SourceKind = wsSQLiteDatabase;
    // An unknown alias gives an empty tree and no exception here; StartTransfer is the place that
    // raises "Database not found".
    FRun.Choices.SourceAlias = u"nobody"_s;
    Fill();
    EXPECT_TRUE(FNodes.empty());
}

// A key has four fields: object name, object type, part name and part type. The object's own key
// leaves the last two empty, so it ends in two zero characters, and an index gives orders, table,
// orders_total, index.
TEST_F(DataTransferRunTest, KeysHoldTickedObjectsAndPartsJoinedByZeroCharacters)
{
    Open(u"shop"_s, kShop);
    MakeCurrent(u"shop"_s);
    Fill();
    TTransferNode* log = Node(u"log"_s);
    Tick(log, PartOf(log, u"structure"_s), false);
    Tick(log, PartOf(log, u"data"_s), false);
    Tick(log, PartOf(log, u"constraints"_s), false);
    // All three parts of log are off, so the state derived by Tick is unchecked and neither the
    // object nor a part of it may give a key.
    EXPECT_EQ(log->State, tnsUnchecked);
    const QStringList keys = TDataTransferRun::KeysOf(FNodes);
    const QChar z(0);
    EXPECT_TRUE(keys.contains(u"orders"_s + z + u"table"_s + z + z));
    EXPECT_TRUE(keys.contains(u"orders"_s + z + u"table"_s + z + u"orders_total"_s + z + u"index"_s));
    // Captions are not part of a key.
    EXPECT_TRUE(keys.contains(u"orders"_s + z + u"table"_s + z + z + u"structure"_s));
    // A prefix test is enough, since no other object in kShop has a name that begins with log.
    EXPECT_FALSE(std::any_of(keys.cbegin(), keys.cend(), [](const QString& k) { return k.startsWith(u"log"_s); }));
    // Callers get the keys in ascending order of the whole string, not in the order of the tree.
    EXPECT_TRUE(std::is_sorted(keys.cbegin(), keys.cend()));
}

// Database to database: an object with nothing ticked stays out, a table
// with only its rows ticked fills the existing table, a table without its
// constraints part is made with plain columns but keeps its ticked index,
// an unticked index and trigger are not made; the destination is sound and
// the rows are the source's.
TEST_F(DataTransferRunTest, ExportCopiesExactlyTheTickedObjectsAndParts)
{
    Open(u"shop"_s, kShop);
    // Row 7 does not collide with the source's ids 1 to 3, so both sets can stand side by side
    // after the copy.
    Open(u"copy"_s, u"create table log (id integer primary key, what text); insert into log values (7, 'kept');"_s);
    MakeCurrent(u"shop"_s);
    FRun.Choices.TargetAlias = u"copy"_s;
    // The existing log table has to survive, or its row 7 would be lost.
    FRun.Choices.DropDestination = false;
    Fill();
    TTransferNode* log = Node(u"log"_s);
    // With structure and constraints off, only the data part of log is left, so its rows go into
    // the table already there.
    Tick(log, PartOf(log, u"structure"_s), false);
    Tick(log, PartOf(log, u"constraints"_s), false);
    TTransferNode* orders = Node(u"orders"_s);
    Tick(orders, PartOf(orders, u"constraints"_s), false);
    Tick(orders, PartOf(orders, u"index"_s, u"orders_total"_s), false);
    Tick(orders, PartOf(orders, u"trigger"_s), false);
    TTransferNode* view = Node(u"big_orders"_s);
    for (TTransferNode& part : view->Parts)
        Tick(view, &part, false);
    TTransferNode* notes = Node(u"notes"_s);
    // The virtual table keeps its structure part, so notes is made but stays empty.
    Tick(notes, PartOf(notes, u"data"_s), false);

    FRun.ResetProgress();
    FRun.StartTransfer();
    ASSERT_GE(FLog.size(), 2);
    EXPECT_EQ(FLog.at(FLog.size() - 2), u"Data transfer complete"_s) << FLog.join(u'\n').toStdString();
    EXPECT_TRUE(FLog.last().startsWith(u"Total time: 00:00:"_s)) << FLog.last().toStdString();
    // The fixed start "Total time: 00:00:" has 18 characters and the seconds add two, which makes
    // 20.
    EXPECT_EQ(FLog.last().size(), 20);
    EXPECT_FALSE(FRun.InProgress());
    EXPECT_EQ(FBar.last(), 1000);
    EXPECT_TRUE(FTime.startsWith(u"Total time: "_s)) << FTime.toStdString();

    TDLSQLiteDatabase& copy = Db(u"copy"_s);
    TDLSQLiteDatabase& shop = Db(u"shop"_s);
    // An object that was not made gives an empty text, and the checks below use that to tell made
    // from left out.
    const auto sql = [&](const QString& name) {
        return copy.QueryFirstValue(u"select sql from sqlite_schema where name = '%1'"_s.arg(name));
    };
    // Rows 1 to 3 are the source's and 7 was there before. A trigger working in the destination
    // while orders was filled would have added more rows to log.
    EXPECT_EQ(copy.QueryFirstValue(u"select group_concat(id || what) from (select * from log order by id)"_s),
              u"1order 1,2order 2,3order 3,7kept"_s);
    // Lower case makes the search independent of how the generated SQL writes its keywords.
    const QString ordersSql = sql(u"orders"_s).toLower();
    for (const char* gone : {"primary key", "not null", "references", "check", "constraint"})
        EXPECT_FALSE(ordersSql.contains(QString::fromLatin1(gone))) << ordersSql.toStdString();
    EXPECT_FALSE(sql(u"orders_customer"_s).isEmpty());
    EXPECT_TRUE(sql(u"orders_total"_s).isEmpty());
    EXPECT_TRUE(sql(u"orders_ins"_s).isEmpty());
    EXPECT_TRUE(sql(u"big_orders"_s).isEmpty());
    const QString customerSql = sql(u"customer"_s).toLower();
    for (const char* kept : {"primary key", "not null", "unique", "collate", "default", "check"})
        EXPECT_TRUE(customerSql.contains(QString::fromLatin1(kept))) << customerSql.toStdString();
    EXPECT_EQ(copy.QueryFirstValue(u"select count(*) from notes"_s), u"0"_s);
    // customer was copied with all its parts, so its digest compares whole. For orders the first
    // line is left out, because its table was made without the constraints; the remaining lines
    // must match.
    EXPECT_EQ(TableDigest(copy, u"customer"_s), TableDigest(shop, u"customer"_s));
    EXPECT_EQ(TableDigest(copy, u"orders"_s).section(u'\n', 1), TableDigest(shop, u"orders"_s).section(u'\n', 1));
    ExpectSound(copy);
}

// Tests the stripping alone, without a run: customer has a primary key, not null, unique, a
// collation, a default and a check, and none of them may be left in the generated SQL.
TEST_F(DataTransferRunTest, StrippedTableLosesEveryConstraintOfItsColumnsAndItself)
{
    Open(u"shop"_s, kShop);
    TDLSQLiteMetadata* model = FList.FindAlias(u"shop"_s);
    QObject* item = nullptr;
    ASSERT_TRUE(model->FindObject(u"customer"_s, item));
    // StripConstraints changes the object it is given, so it works on a clone and the metadata of
    // the open database stays as it was. The clone belongs to copy; table is only a typed view of
    // it.
    std::unique_ptr<QObject> copy = CloneObject(item);
    auto* table = qobject_cast<TSQLiteTableInfo*>(copy.get());
    ASSERT_TRUE(table);
    TDataTransferRun::StripConstraints(table);
    const QString created = table->GeneratedSQL().toLower();
    for (const char* gone : {"primary key", "not null", "unique", "collate", "default", "check"})
        EXPECT_FALSE(created.contains(QString::fromLatin1(gone))) << created.toStdString();
    // The loop above would also pass on an empty text. This line shows that the column survived
    // and lost only its check.
    EXPECT_TRUE(created.contains(u"credit"_s));
}

// Export to a script, import into a new file: the same schema and rows.
TEST_F(DataTransferRunTest, ScriptExportReadBackByTheImportGivesTheSourceAgain)
{
    TDLSQLiteMetadata* source = Open(u"source"_s);
    source->Database()->Execute(ZelTest::kTransferFixture);
    // One value of 1,048,576 characters, so that a very long literal has to pass through both the
    // writing and the reading of the script.
    source->Database()->Execute(u"insert into vals (t) values (?)"_s, QVariantList{QString(1 << 20, u'y')});
    // The tables were made after the database was opened, so the metadata has to be read again
    // before Fill builds the tree from it.
    source->Refresh();
    Open(u"fresh"_s);
    MakeCurrent(u"source"_s);
    FRun.Choices.TargetIsDatabase = false;
    FRun.Choices.TargetFileName = Path(u"out.sql"_s);
    FRun.Choices.TargetEncoding = weUTF8;
    Fill();
    FRun.ResetProgress();
    FRun.StartTransfer();
    ASSERT_EQ(FLog.at(FLog.size() - 2), u"Data transfer complete"_s) << FLog.join(u'\n').toStdString();

    MakeCurrent(u"fresh"_s);
    // Back to the defaults, so that nothing set for the export reaches the import.
    FRun.Choices = {};
    FRun.Choices.Export = false;
    FRun.Choices.SourceKind = wsSQLScript;
    FRun.Choices.SourceFileName = Path(u"out.sql"_s);
    // Must be the encoding the script was written with.
    FRun.Choices.SourceEncoding = weUTF8;
    // The script holds its own BEGIN, so the wizard runs it without its own
    // transaction (the form's transaction check).
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    ASSERT_TRUE(ScriptHasBeginStatement(Path(u"out.sql"_s), utf8.get()));
    FRun.Choices.UseTransaction = false;
    FRun.ResetProgress();
    FRun.StartTransfer();
    ASSERT_EQ(FLog.at(FLog.size() - 2), u"Data transfer complete"_s) << FLog.join(u'\n').toStdString();
    // The digests cover the whole databases, so a difference in either direction shows, including
    // an object that only the new file has.
    EXPECT_EQ(DatabaseDigest(Db(u"fresh"_s)), DatabaseDigest(Db(u"source"_s)));
    ExpectSound(Db(u"fresh"_s));
}

// A failure of the second of three tables: with the transaction nothing of
// the run stays; without it exactly the table done before it stays.
TEST_F(DataTransferRunTest, FailureHalfWayKeepsWhatTheOutcomeSays)
{
    // The single row of b has v = 500, which breaks the destination's check (v < 100). Table a
    // comes before it and c after it, so each side of the failure can be looked at.
    const QString tables = u"create table a (id integer primary key, v); create table b (id integer primary key, v);"
                           "create table c (id integer primary key, v);"
                           "insert into a values (1, 1), (2, 2); insert into b values (1, 500); insert into c values (1, 3);"_s;
    Open(u"src"_s, tables);
    // Each turn has its own destination, so what the first run left cannot affect the second.
    for (const bool transaction : {true, false}) {
        SCOPED_TRACE(transaction ? "use transaction" : "no transaction");
        const QString alias = transaction ? u"dest1"_s : u"dest2"_s;
        Open(alias, u"pragma foreign_keys = on; create table keep (k); insert into keep values ('kept');"
                    "create table b (id integer primary key, v check (v < 100));"_s);
        TDLSQLiteDatabase& dest = Db(alias);
        // In SQLite this setting belongs to the connection and is not stored in the file. It is
        // switched on here so that the check after the run can tell whether the run put it back.
        dest.Execute(u"pragma foreign_keys = on"_s);
        const QString before = DatabaseDigest(dest);
        MakeCurrent(u"src"_s);
        FRun.Choices = {};
        FRun.Choices.TargetAlias = alias;
        // Dropping b would also remove the CHECK that the failure depends on.
        FRun.Choices.DropDestination = false;
        FRun.Choices.UseTransaction = transaction;
        Fill();
        // b keeps its CHECK: only its rows go.
        TTransferNode* b = Node(u"b"_s);
        // Without the structure part the run does not make b anew; it puts the rows into the table
        // already there.
        Tick(b, PartOf(b, u"structure"_s), false);
        FRun.ResetProgress();
        FRun.StartTransfer();
        // The end of the log is read from behind: the error is third from the end and the outcome
        // is the last line.
        ASSERT_GE(FLog.size(), 4);
        EXPECT_TRUE(FLog.at(FLog.size() - 3).startsWith(u"Data transfer error: "_s)) << FLog.join(u'\n').toStdString();
        EXPECT_TRUE(FLog.at(FLog.size() - 3).contains(u"CHECK constraint failed"_s));
        EXPECT_EQ(FLog.last(), transaction ? u"Data transfer stopped. Rolled back; the destination database is unchanged."_s
                                           : u"Data transfer stopped. Changes made before it stopped were kept."_s);
        // A transaction left open would block the next use of this connection, so both outcomes
        // have to end without one.
        EXPECT_FALSE(dest.InTransaction());
        EXPECT_EQ(dest.QueryFirstValue(u"pragma foreign_keys"_s), u"1"_s);
        if (transaction) {
            EXPECT_EQ(DatabaseDigest(dest), before);
        } else {
            // a was finished before the failure, so without a transaction it stays with all its
            // rows.
            EXPECT_EQ(TableDigest(dest, u"a"_s), TableDigest(Db(u"src"_s), u"a"_s));
            // Structures go first, rows after: c was made before b's rows failed, and got none.
            EXPECT_EQ(dest.QueryFirstValue(u"select count(*) from b"_s), u"0"_s);
            EXPECT_EQ(dest.QueryFirstValue(u"select count(*) from c"_s), u"0"_s);
            EXPECT_EQ(dest.QueryFirstValue(u"select k from keep"_s), u"kept"_s);
        }
        ExpectSound(dest);
    }
}

// Cancel from the progress pump of a 100,000-row table.
TEST_F(DataTransferRunTest, CancelFromTheProgressPumpAbortsAndTheTransactionTakesTheRunBack)
{
    // The recursive query makes the 100,000 rows in one statement. The table must be large enough
    // for the copy to be still running when the 300th pump comes.
    Open(u"big"_s, u"create table t (id integer primary key, v text);"
                   "insert into t (v) with recursive s(n) as (select 1 union all select n + 1 from s where n < 100000)"
                   " select printf('row %d', n) from s;"_s);
    Open(u"target"_s, u"create table other (x); insert into other values (1);"_s);
    const QString before = DatabaseDigest(Db(u"target"_s));
    MakeCurrent(u"big"_s);
    FRun.Choices.TargetAlias = u"target"_s;
    int pumps = 0;
    FRun.ProcessMessages = [&] {
        // Compared with ==, so Abort is called once, from inside the run's own callback, as it
        // would be when a button is pressed while messages are processed.
        if (++pumps == 300)
            FRun.Abort();   // what the Cancel button does
    };
    Fill();
    FRun.ResetProgress();
    FRun.StartTransfer();
    // Proves that the cancel was really reached; a copy that pumped less often would have finished
    // without it.
    EXPECT_GE(pumps, 300);
    EXPECT_EQ(Tail(2), u"Data transfer aborted|Rolled back; the destination database is unchanged."_s)
        << FLog.join(u'\n').toStdString();
    // The status still shows the last row count, since the abort does not replace it. The table
    // name is accepted with or without brackets.
    EXPECT_TRUE(FStatus.startsWith(u"Table [t]: records copied: "_s) || FStatus.startsWith(u"Table t: records copied: "_s))
        << FStatus.toStdString();
    EXPECT_EQ(DatabaseDigest(Db(u"target"_s)), before);
    ExpectSound(Db(u"target"_s));
    EXPECT_FALSE(FRun.InProgress());
}

// These refusals leave StartTransfer as exceptions and write no log line, unlike failures during a
// transfer, which are logged and followed by an outcome.
TEST_F(DataTransferRunTest, RefusedRunsRaiseBeforeTheServiceAndWriteNothing)
{
    Open(u"shop"_s, kShop);
    Open(u"twin"_s, u"create table x (a)"_s);
    MakeCurrent(u"shop"_s);
    const QString before = DatabaseDigest(Db(u"shop"_s));
    // Each case starts from default choices and changes only what its name says. "SHOP" is refused
    // although the alias is shop, so aliases are compared without regard to case.
    const struct { const char* Name; std::function<void(TDataTransferChoices&)> Set; QString Raised; } cases[] = {
        {"closed target", [](TDataTransferChoices& c) { c.TargetAlias = u"gone"_s; }, u"Database not found: gone"_s},
        {"closed source", [](TDataTransferChoices& c) { c.Export = false; c.SourceAlias = u"gone"_s; },
         u"Database not found: gone"_s},
        {"current as target", [](TDataTransferChoices& c) { c.TargetAlias = u"SHOP"_s; },
         u"The source and the destination are the same database."_s},
        {"current as source", [](TDataTransferChoices& c) { c.Export = false; c.SourceAlias = u"shop"_s; },
         u"The source and the destination are the same database."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FRun.Choices = {};
        c.Set(FRun.Choices);
        FRun.ResetProgress();
        EXPECT_EQ(ZelTest::RaisedMessage([&] { FRun.StartTransfer(); }), c.Raised);
        EXPECT_TRUE(FLog.isEmpty());
        EXPECT_FALSE(FRun.InProgress());
        // A refused run must not count as started, or the state kept by FRun would show a transfer
        // that never took place.
        EXPECT_FALSE(FRun.TransferStarted());
    }
    EXPECT_EQ(DatabaseDigest(Db(u"shop"_s)), before);

    // With an empty list there is no destination for the import. The message names that, and not
    // the connection string, which is empty as well.
    TMetadataList empty;
    FRun.MetadataList = &empty;
    FRun.Choices = {};
    FRun.Choices.Export = false;
    FRun.Choices.SourceKind = wsADODataSource;
    EXPECT_EQ(ZelTest::RaisedMessage([&] { FRun.StartTransfer(); }), u"No current database."_s);
}

// A script target that is an open database (or an attached one) would be
// truncated: the run refuses it; an existing file needs the user's word.
TEST_F(DataTransferRunTest, ScriptTargetsThatWouldDestroyAFileAreRefusedBeforeAnythingIsWritten)
{
    Open(u"shop"_s, kShop);
    // attached.db is not in the list of open databases. It is reachable only through shop's
    // connection, so the check has to look at attached files too.
    ZelTest::CreateTestDatabaseFile(Path(u"attached.db"_s), u"create table a (x); insert into a values (1)"_s);
    Db(u"shop"_s).Execute(u"attach database '%1' as side"_s.arg(Path(u"attached.db"_s)));
    MakeCurrent(u"shop"_s);
    ZelTest::WriteFile(Path(u"old.sql"_s), "-- keep me\n");
    // Raw bytes are compared and not digests, because the danger is a file truncated or
    // overwritten as text.
    const QByteArray shopBytes = ZelTest::ReadFile(Path(u"shop.db"_s));
    const QByteArray attachedBytes = ZelTest::ReadFile(Path(u"attached.db"_s));
    bool asked = false;
    // Answers no, as a user who wants to keep the file, and notes that the question was put at
    // all.
    FRun.ConfirmOverwrite = [&](const QString&) { asked = true; return false; };
    // "./attached.db" names the same file by another spelling, so comparing the path texts alone
    // would miss it.
    for (const QString& target : {Path(u"shop.db"_s), Path(u"./attached.db"_s), Path(u"old.sql"_s)}) {
        SCOPED_TRACE(target.toStdString());
        FRun.Choices = {};
        FRun.Choices.TargetIsDatabase = false;
        FRun.Choices.TargetFileName = target;
        FRun.ResetProgress();
        FRun.StartTransfer();
        // The same count in each turn also shows that the log starts empty for every run.
        ASSERT_EQ(FLog.size(), 4);
        EXPECT_TRUE(FLog[1].startsWith(u"Data transfer error: "_s));
        EXPECT_EQ(FLog[3], u"Data transfer stopped. Nothing was written."_s);
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(ZelTest::ReadFile(Path(u"shop.db"_s)), shopBytes);
    EXPECT_EQ(ZelTest::ReadFile(Path(u"attached.db"_s)), attachedBytes);
    EXPECT_EQ(ZelTest::ReadFile(Path(u"old.sql"_s)), QByteArray("-- keep me\n"));

    // A folder cannot be created as a file: the system's reason, nothing written.
    FRun.Choices.TargetFileName = FDir.path();
    // Confirms in advance, so that the refusing ConfirmOverwrite is not what stops this run and
    // the attempt to create the file is reached.
    FRun.Choices.TargetOverwriteConfirmed = true;
    FRun.ResetProgress();
    FRun.StartTransfer();
    EXPECT_EQ(FLog.last(), u"Data transfer stopped. Nothing was written."_s);
}

// Covers three different outcomes: an incomplete script file, changes that were kept, and nothing
// written.
TEST_F(DataTransferRunTest, FailingScriptsTellWhatTheyLeftBehind)
{
    Open(u"shop"_s, kShop);
    Open(u"into"_s, u"create table t (id integer primary key, v check (v < 10));"_s);
    // A script export that fails on its way: ASCII cannot hold the name café.
    Db(u"shop"_s).Execute(u"create table [café] (x); insert into [café] values (1)"_s);
    // The metadata must learn of the new table, or it would not be in the tree and the export
    // would have no name it cannot encode.
    FList.FindAlias(u"shop"_s)->Refresh();
    MakeCurrent(u"shop"_s);
    FRun.Choices.TargetIsDatabase = false;
    FRun.Choices.TargetFileName = Path(u"ascii.sql"_s);
    FRun.Choices.TargetEncoding = weASCII;
    Fill();
    FRun.ResetProgress();
    FRun.StartTransfer();
    EXPECT_EQ(FLog.last(), u"Data transfer stopped. The script file is incomplete."_s) << FLog.join(u'\n').toStdString();

    // A script with its own BEGIN runs without the wizard's transaction:
    // what ran before the failing statement stays, as the outcome says.
    ZelTest::WriteFile(Path(u"own.sql"_s), "begin;\ninsert into t values (1, 1);\ncommit;\ninsert into t values (2, 50);\n");
    MakeCurrent(u"into"_s);
    FRun.Choices = {};
    FRun.Choices.Export = false;
    FRun.Choices.SourceKind = wsSQLScript;
    FRun.Choices.SourceFileName = Path(u"own.sql"_s);
    // The script starts with its own BEGIN, and SQLite does not allow a transaction inside
    // another.
    FRun.Choices.UseTransaction = false;
    FRun.ResetProgress();
    FRun.StartTransfer();
    EXPECT_EQ(FLog.last(), u"Data transfer stopped. Changes made before it stopped were kept."_s)
        << FLog.join(u'\n').toStdString();
    // Row 1 was committed by the script itself. Row 2 has v = 50, fails the check (v < 10) and is
    // not there.
    EXPECT_EQ(Db(u"into"_s).QueryFirstValue(u"select group_concat(id) from t"_s), u"1"_s);
    ExpectSound(Db(u"into"_s));

    // A source file that is not there: nothing was written.
    FRun.Choices.SourceFileName = Path(u"missing.sql"_s);
    // The other choices are still those of the run before; only the file name differs.
    FRun.ResetProgress();
    FRun.StartTransfer();
    ASSERT_EQ(FLog.size(), 4);
    EXPECT_EQ(FLog.last(), u"Data transfer stopped. Nothing was written."_s);
}

// A child killed with SIGKILL in the middle of the wizard's copy leaves the
// destination as it was before the run.
TEST_F(DataTransferRunTest, KilledRunLeavesTheDestinationAsBefore)
{
    // 30,000 rows leave a third of the copy still to do when the count shows 20000 and the child
    // is killed.
    Open(u"big"_s, u"create table t (id integer primary key, v text, r real);"
                   "insert into t (v, r) with recursive s(n) as (select 1 union all select n + 1 from s where n < 30000)"
                   " select printf('row %d', n), n / 7.0 from s;"_s);
    Open(u"target"_s, u"create table keep (k); insert into keep values ('before');"_s);
    const QString before = DatabaseDigest(Db(u"target"_s));
    TDataTransferChoices choices;
    choices.TargetAlias = u"target"_s;
    // big is named first and so becomes the current database, which is the source of an export;
    // target is found by its alias.
    ExpectKilledRunLeaves(u"target"_s, before, {{u"big"_s, Path(u"big.db"_s)}, {u"target"_s, Path(u"target.db"_s)}},
                          choices, u"records copied: 20000"_s);
}

// ---------------------------------------------------------------- ODBC sources

// A data source of the SQLite ODBC driver, named in the test's own odbc.ini.
TEST_F(DataTransferRunTest, OdbcImportThroughADsnCopiesTheTickedTables)
{
    ZelTest::TOdbcSandbox& sandbox = ZelTest::OdbcSandbox();
    const QString odbcFile = Path(u"odbc-source.db"_s);
    // The rows hold the values that are easily confused on the way through ODBC: a null price, an
    // empty name and a price of zero.
    ZelTest::CreateTestDatabaseFile(odbcFile, u"create table items (id integer primary key, name text not null, price real);"
                                              "create index items_name on items (name);"
                                              "insert into items values (1, 'pen', 1.5), (2, 'ink', null), (3, '', 0);"
                                              "create table skipped (x); insert into skipped values (1);"_s);
    sandbox.AddSQLiteDsn(u"WizardShop"_s, odbcFile);
    Open(u"home"_s, u"create table existing (a); insert into existing values ('stays');"_s);
    MakeCurrent(u"home"_s);
    FRun.Choices.Export = false;
    FRun.Choices.SourceKind = wsADODataSource;
    FRun.Choices.ConnectionString = u"DSN=WizardShop;"_s;
    // Filling the tree connects to the data source and reads its tables, so the connection string
    // must be set before.
    Fill();
    ASSERT_NE(Node(u"items"_s), nullptr);
    EXPECT_EQ(PartOf(Node(u"items"_s), u"constraints"_s), nullptr);   // ODBC tables have no constraints part
    TTransferNode* skipped = Node(u"skipped"_s);
    // With each part off, the table gives no key and the import must not make it.
    for (TTransferNode& part : skipped->Parts)
        Tick(skipped, &part, false);
    FRun.ResetProgress();
    FRun.StartTransfer();
    ASSERT_EQ(FLog.at(FLog.size() - 2), u"Data transfer complete"_s) << FLog.join(u'\n').toStdString();
    TDLSQLiteDatabase& home = Db(u"home"_s);
    // The null price arrives as null, the empty name as an empty text and 0 as the real 0.0. A
    // name turned into null would make its whole item null, and group_concat would drop it.
    EXPECT_EQ(home.QueryFirstValue(u"select group_concat(id || ':' || name || ':' || ifnull(price, 'null'), ' ') from items"_s),
              u"1:pen:1.5 2:ink:null 3::0.0"_s);
    EXPECT_EQ(home.QueryFirstValue(u"select count(*) from sqlite_schema where name = 'skipped'"_s), u"0"_s);
    // An integer primary key needs no index of its own in SQLite, so the one counted is items_name
    // brought over from the source.
    EXPECT_EQ(home.QueryFirstValue(u"select count(*) from sqlite_schema where type = 'index' and tbl_name = 'items'"_s),
              u"1"_s);
    EXPECT_EQ(home.QueryFirstValue(u"select a from existing"_s), u"stays"_s);
    ExpectSound(home);

    // A source that does not connect raises while the tree is filled.
    FRun.Choices.ConnectionString = u"DSN=NoSuchSource;"_s;
    // IM002 is the ODBC state for a data source name that is not found. Unlike an unknown alias,
    // which gives an empty tree, this reaches the caller as an exception.
    EXPECT_TRUE(ZelTest::RaisedMessage([&] { Fill(); }).contains(u"IM002"_s));
}

// The private PostgreSQL server of the test program: the half-way and kill
// proofs of an ODBC import driven the way the wizard drives it.
class DataTransferRunPostgresTest : public DataTransferRunTest
{
protected:
    // Skips the tests where the server or its ODBC driver is not installed, but fails them when an
    // installed server does not start. A skip in SetUp also keeps the test body from running.
    void SetUp() override
    {
        DataTransferRunTest::SetUp();
        ZelTest::TOdbcSandbox& sandbox = ZelTest::OdbcSandbox();
        if (!QFile::exists(QString::fromLatin1(ZelTest::kPostgresBin) + u"/postgres"_s))
            GTEST_SKIP() << "postgresql-15 is not installed";
        if (!QFile::exists(QString::fromLatin1(ZelTest::kPostgresOdbcDriver)))
            GTEST_SKIP() << "odbc-postgresql is not installed";
        ASSERT_TRUE(sandbox.StartPostgres()) << sandbox.Error.toStdString();
        const QString script = Path(u"pg.sql"_s);
        // The tables are dropped and made again because the server outlives a single test. The
        // raised message level holds back the notices that "drop table if exists" gives for
        // missing tables. In wz_b the row with v = 100 is the first to break a check (v < 100).
        ZelTest::WriteFile(script, R"(
set client_min_messages = warning;
drop table if exists wz_a, wz_b, wz_c, wz_big cascade;
create table wz_a (id int primary key, t text, f float8);
create table wz_b (id int primary key, v int);
create table wz_c (id int primary key, t text);
create table wz_big (id int primary key, t text, b bytea);
insert into wz_a select n, 'a' || n, n / 3.0 from generate_series(1, 300) n;
insert into wz_b select n, n from generate_series(1, 300) n;
insert into wz_c values (1, E'line\nbreak'), (2, '');
insert into wz_big select n, repeat('x', n % 50), decode('00ff', 'hex') from generate_series(1, 30000) n;
)");
        // Any text given back counts as a failure, so the script has to run without output.
        ASSERT_EQ(sandbox.Psql(script, true), QString());
        FConnection = sandbox.PostgresConnectionString(u"BoolsAsChar=0;"_s);
    }
    // Only the tables named stay ticked.
    void Keep(const QStringList& tables)
    {
        // Source names may carry a schema. Only the text after the last dot is compared, so
        // public.wz_a matches wz_a, and a name without a dot compares whole.
        for (TTransferNode& node : FNodes)
            if (!tables.contains(node.Name.section(u'.', -1)))
                for (TTransferNode& part : node.Parts)
                    Tick(&node, &part, false);
    }
    // Filled at the end of SetUp, once the server runs and its tables exist.
    QString FConnection;
};

// The same proof as for database to database, but with rows that come from a server: wz_a goes
// through, wz_b fails on the destination's CHECK, and wz_c comes after it.
TEST_F(DataTransferRunPostgresTest, FailureHalfWayLeavesTheDestinationAsBefore)
{
    for (const bool transaction : {true, false}) {
        SCOPED_TRACE(transaction ? "use transaction" : "no transaction");
        const QString alias = transaction ? u"pg1"_s : u"pg2"_s;
        // The destination's own wz_b holds the CHECK that the server's table lacks, so the failure
        // arises while rows are written and not while they are read.
        Open(alias, u"create table keep (k); insert into keep values ('kept');"
                    "create table wz_b (id integer primary key, v integer check (v < 100));"_s);
        MakeCurrent(alias);
        TDLSQLiteDatabase& dest = Db(alias);
        const QString before = DatabaseDigest(dest);
        FRun.Choices = {};
        FRun.Choices.Export = false;
        FRun.Choices.SourceKind = wsADODataSource;
        FRun.Choices.ConnectionString = FConnection;
        // wz_b has to stay as it is, together with its CHECK.
        FRun.Choices.DropDestination = false;
        FRun.Choices.UseTransaction = transaction;
        Fill();
        Keep({u"wz_a"_s, u"wz_b"_s, u"wz_c"_s});
        for (TTransferNode& node : FNodes)   // wz_b's rows go into the table with the CHECK
            if (node.Name.endsWith(u"wz_b"_s))
                Tick(&node, PartOf(&node, u"structure"_s), false);
        FRun.ResetProgress();
        FRun.StartTransfer();
        ASSERT_GE(FLog.size(), 4);
        EXPECT_TRUE(FLog.at(FLog.size() - 3).contains(u"CHECK constraint failed"_s)) << FLog.join(u'\n').toStdString();
        EXPECT_EQ(FLog.last(), transaction ? u"Data transfer stopped. Rolled back; the destination database is unchanged."_s
                                           : u"Data transfer stopped. Changes made before it stopped were kept."_s);
        if (transaction) {
            EXPECT_EQ(DatabaseDigest(dest), before);
        } else {
            // The table before the failure stays whole; the one after never came.
            EXPECT_EQ(dest.QueryFirstValue(u"select count(*) || ' ' || sum(id) from wz_a"_s), u"300 45150"_s);
            // Here the tables are made one at a time. In the run between databases the later table
            // was already there, only without rows; here wz_c does not exist.
            EXPECT_EQ(dest.QueryFirstValue(u"select count(*) from sqlite_schema where name = 'wz_c'"_s), u"0"_s);
        }
        EXPECT_FALSE(dest.InTransaction());
        ExpectSound(dest);
    }
}

TEST_F(DataTransferRunPostgresTest, KilledImportLeavesTheDestinationAsBefore)
{
    // The import writes into the current database, so the child needs only this one file. It
    // connects to the server itself when it builds its tree.
    Open(u"pgkill"_s, u"create table keep (k); insert into keep values ('before');"_s);
    const QString before = DatabaseDigest(Db(u"pgkill"_s));
    TDataTransferChoices choices;
    choices.Export = false;
    choices.SourceKind = wsADODataSource;
    choices.ConnectionString = FConnection;
    ExpectKilledRunLeaves(u"pgkill"_s, before, {{u"pgkill"_s, Path(u"pgkill.db"_s)}}, choices,
                          u"records copied: 20000"_s);   // only wz_big has that many rows
}

} // namespace

// A script export that cannot be written whole (a full disk, here a file
// size limit) reports the system's reason and leaves the old script as it
// was, with no temporary file beside it.
TEST_F(DataTransferRunTest, AScriptExportThatCannotBeWrittenLeavesTheOldScript)
{
    // The source is larger than the limit set below, so writing the script has to fail on its way
    // and not at the start.
    TDLSQLiteMetadata* source = Open(u"source"_s);
    source->Database()->Execute(ZelTest::kTransferFixture);
    // This value alone has 65,536 characters, sixteen times the limit of 4096 bytes.
    source->Database()->Execute(u"insert into vals (t) values (?)"_s, QVariantList{QString(1 << 16, u'y')});
    source->Refresh();
    MakeCurrent(u"source"_s);
    const QByteArray old("-- the user's script\n");
    ZelTest::WriteFile(Path(u"out.sql"_s), old);
    FRun.Choices.TargetIsDatabase = false;
    FRun.Choices.TargetFileName = Path(u"out.sql"_s);
    // Agreed in advance, so the run is not refused because out.sql exists and really gets to
    // writing.
    FRun.Choices.TargetOverwriteConfirmed = true;
    FRun.Choices.TargetEncoding = weUTF8;
    Fill();
    FRun.ResetProgress();
    {
        // The limit is held only in this block, around the run. The tree is filled before it and
        // the results are read after it.
        const ZelTest::TFileSizeLimit limit(4096);
        FRun.StartTransfer();
    }
    const QString log = FLog.join(u'\n');
    EXPECT_TRUE(log.contains(u"Data transfer error: "_s)) << log.toStdString();
    // The system's own words must reach the user; a bare statement that the export failed would
    // not pass.
    EXPECT_TRUE(log.contains(ZelTest::TFileSizeLimit::Reason())) << log.toStdString();
    EXPECT_EQ(ZelTest::ReadFile(Path(u"out.sql"_s)), old);
    // The pattern takes in each name that begins with out.sql, hidden ones too, so a temporary
    // file left beside the script under such a name would show up in the list.
    EXPECT_EQ(QDir(FDir.path()).entryList({u"out.sql*"_s}, QDir::Files | QDir::Hidden), QStringList{u"out.sql"_s});
}
