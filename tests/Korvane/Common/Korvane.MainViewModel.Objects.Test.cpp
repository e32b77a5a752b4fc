// The schema object commands of the main view model on real database files:
// deleting objects in dependency order inside one savepoint, emptying,
// renaming and reindexing tables, the STRICT conversion's hand-off, and
// copying objects between two open databases through the clipboard.
#include "Korvane.MainViewModel.h"

#include "Korvane.StrictWizard.Intf.h"
#include "Zel.ClipObjects.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.ObjectPersist.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Services.h"
#include "Zel.Test.Digest.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Runs each command as the user would, against database files made by a short script, and judges
// it by the statements executed, the messages shown and the data left behind. Open makes a
// database and turns it into the current one, Select fills the selection, the command runs, and
// Statements, Value and the digests tell what happened. Dialogs are answered from FAnswer and
// recorded in FMessages; executed SQL is recorded in FExecuted. The hooks and the dialog handler
// are process-wide, so SetUp saves them and TearDown puts them back.
class ObjectCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        // A copy of all hooks is kept because tests assign lambdas that capture their own local
        // variables; those must not remain installed for the next test.
        FSavedHooks = MainViewModelHooks();
        FSavedDialog = SetMessageDlgProc([this](const QString& msg, TMsgDlgType type, TMsgDlgButtons, int,
                                                std::optional<TMsgDlgBtn>) {
            FMessages.append(msg);
            FTypes.append(type);
            return FAnswer;
        });
        FVM = std::make_unique<TKorvaneMainViewModel>();
        FVM->MetadataList()->AfterExecute = [this](QObject*, const QString& sql) {
            FExecuted.append(sql);
            // The size check is needed because every string starts with the empty string: without
            // it an unset FFailOn would make each statement throw.
            if (FFailOn.size() && sql.startsWith(FFailOn))
                throw ECustomException(u"stopped half way"_s);
        };
    }

    void TearDown() override
    {
        // The view model was given the address of FSelection, so it lets go of the list before
        // either of them is destroyed.
        FVM->SetSelection(nullptr);
        FVM.reset();
        MainViewModelHooks() = FSavedHooks;
        SetMessageDlgProc(FSavedDialog);
        SetIdentifierQuotePair(u"[]"_s);
    }

    // The database opened last becomes the current one. Tests with two databases open the source
    // first and the target second, which leaves the target current for pasting.
    TDLSQLiteMetadata* Open(const QString& name, const QString& script)
    {
        const QString file = CreateTestDatabaseFile(FDir.path() + u'/' + name + u".db"_s, script);
        FVM->MetadataList()->OpenDatabase(file, name, false, {}, nullptr);
        TDLSQLiteMetadata* metadata = FVM->MetadataList()->FindAlias(name);
        EXPECT_NE(metadata, nullptr);
        FVM->SetCurrentMetadata(metadata);
        return metadata;
    }

    // The schema item of that name (as the model names it).
    QObject* Item(TDLSQLiteMetadata* metadata, const QString& name)
    {
        QObject* item = nullptr;
        EXPECT_TRUE(metadata->FindObject(name, item)) << name.toStdString();
        return item;
    }

    // The list is passed by address and refilled in place, so a test may also change FSelection
    // directly and the next command sees the new contents. The first name becomes the current
    // object; with no names the current object stays as it was.
    void Select(TDLSQLiteMetadata* metadata, const QStringList& names)
    {
        FSelection.Clear();
        for (const QString& name : names)
            FSelection.Add(Item(metadata, name));
        FVM->SetSelection(&FSelection);
        if (!names.isEmpty())
            FVM->SetCurrentObject(FSelection.Items(0));
    }

    // The statements the command ran, without the engine's own look-ups.
    QStringList Statements() const
    {
        QStringList list;
        for (const QString& sql : FExecuted)
            if (!sql.startsWith(u"select"_s, Qt::CaseInsensitive) && !sql.startsWith(u"pragma"_s, Qt::CaseInsensitive))
                list.append(sql);
        return list;
    }

    static QString Value(TDLSQLiteMetadata* metadata, const QString& sql)
    {
        return metadata->Database()->QueryFirstValue(sql);
    }

    // Integrity and foreign keys as the engine sees them.
    static void ExpectSound(TDLSQLiteMetadata* metadata)
    {
        // integrity_check gives the single value "ok" for a sound file, and the foreign key check
        // yields one row per dangling reference, so its count has to be 0.
        EXPECT_EQ(Value(metadata, u"pragma integrity_check"_s), u"ok"_s);
        EXPECT_EQ(Value(metadata, u"select count(*) from pragma_foreign_key_check"_s), u"0"_s);
    }

    QTemporaryDir FDir;
    TMainViewModelHooks FSavedHooks;
    TMessageDlgProc FSavedDialog;
    std::unique_ptr<TKorvaneMainViewModel> FVM;
    TZelObjectList<QObject> FSelection{false};
    QStringList FMessages, FExecuted;
    QList<TMsgDlgType> FTypes;
    QString FFailOn;
    // Yes is the default, so commands go ahead unless a test sets mrNo before running them.
    int FAnswer = mrYes;
};

// Both child rows refer to parent rows, so with foreign keys enforced the parent can be neither
// emptied nor dropped while the child keeps its rows. The table keep has no ties to the others and
// shows whether a command touched more than it was told to.
const QString kFamily = u"create table parent(id integer primary key, v);"
                        u"create table child(id integer primary key, pid integer references parent(id), w);"
                        u"create table keep(id integer primary key, k);"
                        u"create view pv as select * from parent;"
                        u"create virtual table ft using fts5(body);"
                        u"insert into parent(v) values ('a'), ('b');"
                        u"insert into child(pid, w) values (1, 'x'), (2, 'y');"
                        u"insert into keep(k) values (1), (2), (3);"
                        u"insert into ft(body) values ('some words')"_s;

} // namespace

// ---------------------------------------------------------------- delete

TEST_F(ObjectCommandsTest, DeleteDropsViewsVirtualTablesThenReferrersBeforeTheirParentsInOneSavepoint)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s, kFamily);
    // SQLite enforces foreign keys per connection and normally starts with them off. With
    // enforcement on, dropping parent before child would fail, so the order of the drops matters.
    shop->Database()->Execute(u"pragma foreign_keys = on"_s);
    const QString keep = TableDigest(*shop->Database(), u"keep"_s);
    // The parent is selected ahead of its view and its child, so the order of statements expected
    // below cannot come from the selection order.
    Select(shop, {u"parent"_s, u"pv"_s, u"child"_s, u"ft"_s});
    FExecuted.clear();
    FVM->acDeleteItemExecute(nullptr);
    EXPECT_EQ(FMessages, QStringList{u"Delete selected objects?"_s});
    EXPECT_EQ(FTypes, QList<TMsgDlgType>{mtConfirmation});
    EXPECT_EQ(Statements(), (QStringList{u"savepoint korvane_delete_objects"_s, u"drop view [pv]"_s,
                                         u"drop table [ft]"_s, u"drop table [child]"_s, u"drop table [parent]"_s,
                                         u"release savepoint korvane_delete_objects"_s}));
    // Only keep remains in the schema table, so the tables that fts5 made for ft's own storage
    // have gone along with it.
    EXPECT_EQ(Value(shop, u"select group_concat(name, ',') from (select name from sqlite_master order by name)"_s),
              u"keep"_s);
    EXPECT_EQ(TableDigest(*shop->Database(), u"keep"_s), keep);
    EXPECT_FALSE(shop->Database()->InTransaction());
    ExpectSound(shop);
    // Change notifications are back on: a later change reaches the schema model.
    shop->Database()->Execute(u"create table later(x)"_s);
    QObject* later = nullptr;
    EXPECT_TRUE(shop->FindObject(u"later"_s, later));
}

// Answers No throughout, so the digest taken at the start must still match at the end. The model
// names these objects with brackets, "[my table]", while the question shows the bare name.
TEST_F(ObjectCommandsTest, TheQuestionNamesOneObjectShortAndUnquotedAndNoDropsNothing)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s, u"create table [my table](a); create view [my view] as select 1;"
                                              u"create index ix on [my table](a)"_s);
    const QString before = DatabaseDigest(*shop->Database());
    FAnswer = mrNo;
    const struct { QStringList selection; QString question; } cases[] = {
        {{u"[my table]"_s}, u"Delete Table my table?"_s},
        {{u"[my view]"_s}, u"Delete View my view?"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question.toStdString());
        FMessages.clear();
        Select(shop, c.selection);
        FVM->acDeleteItemExecute(nullptr);
        EXPECT_EQ(FMessages, QStringList{c.question});
    }
    // An index alone is no object this command deletes: not even a question.
    FMessages.clear();
    // FSelection is refilled without another SetSelection call, since the view model already has
    // its address. The index is reached through its table's index list.
    FSelection.Clear();
    for (TBaseIndexInfo* index : *qobject_cast<TBaseTableInfo*>(Item(shop, u"[my table]"_s))->Indexes())
        FSelection.Add(index);
    // Makes sure that an index really is selected; with an empty list the missing question would
    // say nothing about indexes.
    ASSERT_EQ(FSelection.Count(), 1);
    FVM->acDeleteItemExecute(nullptr);
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_EQ(DatabaseDigest(*shop->Database()), before);
}

TEST_F(ObjectCommandsTest, TablesReferringToEachOtherStayAndNothingIsDropped)
{
    // Neither table can be dropped before the other. The rows close the circle as well: a's row
    // goes in with a null reference, b's row points to it, and the update then points a's row to
    // b's.
    TDLSQLiteMetadata* shop = Open(u"shop"_s, u"create table a(id integer primary key, bid references b(id));"
                                              u"create table b(id integer primary key, aid references a(id));"
                                              u"create table solo(x); create view va as select * from a;"
                                              u"insert into a values (1, null); insert into b values (1, 1); update a set bid = 1;"
                                              u"insert into solo values (7)"_s);
    const QString before = DatabaseDigest(*shop->Database());
    // Outside a transaction and inside the user's own.
    for (const bool userTransaction : {false, true}) {
        SCOPED_TRACE(userTransaction ? "inside the user's transaction" : "outside a transaction");
        if (userTransaction) {
            shop->Database()->Execute(u"begin"_s);
            shop->Database()->Execute(u"insert into solo values (8)"_s);
        }
        // The view va and the table solo could be dropped by themselves, so an unchanged database
        // shows that the command drops nothing unless it can drop the whole selection. The items
        // are looked up afresh in each pass.
        Select(shop, {u"va"_s, u"solo"_s, u"a"_s, u"b"_s});
        EXPECT_EQ(ErrorText([&] { FVM->acDeleteItemExecute(nullptr); }),
                  u"Could not delete all the selected objects."_s);
        // The transaction state must be the same as before the command: none is left open in the
        // first pass, and the user's is still open in the second.
        EXPECT_EQ(shop->Database()->InTransaction(), userTransaction);
        if (userTransaction) {
            // Only the savepoint went back: the user's row is still there, the transaction open.
            EXPECT_EQ(Value(shop, u"select count(*) from solo"_s), u"2"_s);
            // Undoes the user's extra row as well, so that the comparison with the starting digest
            // holds in both passes.
            shop->Database()->Execute(u"rollback"_s);
        }
        EXPECT_EQ(DatabaseDigest(*shop->Database()), before);
        ExpectSound(shop);
    }
    // Change notifications came back after the failures too.
    shop->Database()->Execute(u"create table later(x)"_s);
    QObject* later = nullptr;
    EXPECT_TRUE(shop->FindObject(u"later"_s, later));
}

// The child is left out of the selection, so the engine itself refuses to drop the parent. By then
// the view has already been dropped inside the savepoint, and the test checks that it returns.
TEST_F(ObjectCommandsTest, AFailingDropRollsBackTheSavepointOrTheWholeTransactionItOpened)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s, kFamily);
    shop->Database()->Execute(u"pragma foreign_keys = on"_s);
    const QString before = DatabaseDigest(*shop->Database());
    for (const bool userTransaction : {false, true}) {
        SCOPED_TRACE(userTransaction ? "inside the user's transaction" : "outside a transaction");
        if (userTransaction) {
            shop->Database()->Execute(u"begin"_s);
            shop->Database()->Execute(u"insert into keep(k) values (4)"_s);
        }
        // The child still refers to the parent's rows: its drop fails after the view's.
        Select(shop, {u"pv"_s, u"parent"_s});
        EXPECT_TRUE(ErrorText([&] { FVM->acDeleteItemExecute(nullptr); }).contains(u"FOREIGN KEY"_s));
        EXPECT_EQ(shop->Database()->InTransaction(), userTransaction);
        // A count of 1 means the dropped view is back, although the failure came from a later
        // statement.
        EXPECT_EQ(Value(shop, u"select count(*) from sqlite_master where name = 'pv'"_s), u"1"_s);
        if (userTransaction) {
            // The script put 3 rows into keep and the user's transaction added one; 4 shows that
            // the rollback did not reach past the command's own savepoint.
            EXPECT_EQ(Value(shop, u"select count(*) from keep"_s), u"4"_s);
            shop->Database()->Execute(u"rollback"_s);
        }
        EXPECT_EQ(DatabaseDigest(*shop->Database()), before);
        ExpectSound(shop);
    }
}

// Written without quotes, a.b means table b in schema a. Here a table in main bears the name "a.b"
// and an attached schema a has a table b, so a drop that split the name at the dot would hit the
// wrong table.
TEST_F(ObjectCommandsTest, ATableNamedWithADotIsDroppedWholeBesideAnAttachedSchemaOfThatName)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s, u"create table [a.b](x); insert into [a.b] values (1)"_s);
    CreateTestDatabaseFile(FDir.path() + u"/a.db"_s, u"create table b(y); insert into b values (2)"_s);
    shop->Database()->Execute(u"attach database '"_s + FDir.path() + u"/a.db' as a"_s);
    // The attach was run directly on the connection, so the schema model is loaded again before
    // the selection is looked up.
    shop->Refresh();
    const QString attached = u"select group_concat(y) from a.b"_s;
    Select(shop, {u"[a.b]"_s});
    FVM->acDeleteItemExecute(nullptr);
    EXPECT_EQ(FMessages, QStringList{u"Delete Table a.b?"_s});
    EXPECT_EQ(Value(shop, u"select count(*) from main.sqlite_master where name = 'a.b'"_s), u"0"_s);
    // The attached table still returns its one value, 2, so the drop did not reach it.
    EXPECT_EQ(Value(shop, attached), u"2"_s);
}

// ---------------------------------------------------------------- empty, rename, reindex

TEST_F(ObjectCommandsTest, EmptyDeletesTheRowsOfEachSelectedTableStatementByStatement)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s, kFamily);
    shop->Database()->Execute(u"pragma foreign_keys = on"_s);
    const QString keep = TableDigest(*shop->Database(), u"keep"_s);
    // One table: its name in the question; No empties nothing.
    FAnswer = mrNo;
    Select(shop, {u"child"_s});
    FVM->acEmptyTableExecute(nullptr);
    EXPECT_EQ(FMessages, QStringList{u"Delete all records in table child?"_s});
    // Both child rows are still there after the No.
    EXPECT_EQ(Value(shop, u"select count(*) from child"_s), u"2"_s);
    // Two tables and a view: the view is no table. The child goes first, so the parent follows.
    FAnswer = mrYes;
    FMessages.clear();
    FExecuted.clear();
    Select(shop, {u"child"_s, u"pv"_s, u"parent"_s});
    FVM->acEmptyTableExecute(nullptr);
    EXPECT_EQ(FMessages, QStringList{u"Delete all records in selected tables?"_s});
    // The deletes run in selection order, with pv skipped. No savepoint stands around them, so
    // each delete takes effect by itself.
    EXPECT_EQ(Statements(), (QStringList{u"delete from [child]"_s, u"delete from [parent]"_s}));
    EXPECT_EQ(Value(shop, u"select (select count(*) from child) + (select count(*) from parent)"_s), u"0"_s);
    EXPECT_EQ(TableDigest(*shop->Database(), u"keep"_s), keep);
    ExpectSound(shop);
}

// Selects keep ahead of parent, so one delete succeeds before the next one fails. There is no
// common rollback: keep stays at 0 rows while parent is unchanged.
TEST_F(ObjectCommandsTest, EmptyingStopsAtAFailureAndTheTablesBeforeItStayEmpty)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s, kFamily);
    shop->Database()->Execute(u"pragma foreign_keys = on"_s);
    const QString parent = TableDigest(*shop->Database(), u"parent"_s);
    // The parent's rows are still referred to by the child's.
    Select(shop, {u"keep"_s, u"parent"_s});
    EXPECT_TRUE(ErrorText([&] { FVM->acEmptyTableExecute(nullptr); }).contains(u"FOREIGN KEY"_s));
    EXPECT_EQ(Value(shop, u"select count(*) from keep"_s), u"0"_s);
    EXPECT_EQ(TableDigest(*shop->Database(), u"parent"_s), parent);
    ExpectSound(shop);
}

TEST_F(ObjectCommandsTest, RenameAsksWithTheOldNameAndKeepsTheRenamedTableCurrent)
{
    // The script already takes the temporary name ending in 0, so the command has to move on to
    // the one ending in 1.
    TDLSQLiteMetadata* shop = Open(u"shop"_s, u"create table Orders(id integer primary key, v);"
                                              u"create table _korvane_temp_table_0(x);"
                                              u"insert into Orders(v) values (1), (2)"_s);
    const QString rows = TableDigest(*shop->Database(), u"Orders"_s);
    QStringList asked;
    QString answer;
    // Stands in for the input box: it notes caption, prompt and default value in that order and
    // returns whatever answer holds at the time of the call, so the test can change the reply
    // between renames.
    MainViewModelHooks().InputBox = [&](const QString& caption, const QString& prompt, const QString& value) {
        asked << caption << prompt << value;
        return answer;
    };
    // The same name, or a cancelled box (which gives the default back): nothing runs.
    answer = u"Orders"_s;
    FVM->SetCurrentObject(Item(shop, u"Orders"_s));
    FExecuted.clear();
    FVM->acRenameTableExecute(nullptr);
    EXPECT_EQ(asked, (QStringList{u"Rename Table Orders"_s, u"New name: "_s, u"Orders"_s}));
    EXPECT_TRUE(Statements().isEmpty());

    // Letter case only: through the next free temporary name, in one savepoint.
    answer = u"orders"_s;
    FVM->acRenameTableExecute(nullptr);
    // SQLite compares table names without regard to letter case, so renaming Orders straight to
    // orders would find the name taken; the detour avoids that. The unchanged name above ran no
    // statement, so this list belongs to the second call alone.
    EXPECT_EQ(Statements(), (QStringList{u"savepoint korvane_rename_table"_s,
                                         u"alter table [Orders] rename to [_korvane_temp_table_1]"_s,
                                         u"alter table [main].[_korvane_temp_table_1] rename to [orders]"_s,
                                         u"release savepoint korvane_rename_table"_s}));
    // The like comparison ignores letter case and finds the table under either spelling; the
    // returned name shows which spelling is stored.
    EXPECT_EQ(Value(shop, u"select name from sqlite_master where name like 'orders'"_s), u"orders"_s);
    EXPECT_EQ(TableDigest(*shop->Database(), u"orders"_s), rows);
    auto* current = qobject_cast<TSQLiteTableInfo*>(FVM->MetadataList()->CurrentItem());
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->TableName(), u"orders"_s);

    // Another name: one statement.
    FExecuted.clear();
    answer = u"sales order"_s;
    FVM->SetCurrentObject(current);
    FVM->acRenameTableExecute(nullptr);
    EXPECT_EQ(Statements(), QStringList{u"alter table [orders] rename to [sales order]"_s});
    // The current item is read again after each rename, and not carried over, because the test is
    // about which object the tree holds now.
    current = qobject_cast<TSQLiteTableInfo*>(FVM->MetadataList()->CurrentItem());
    ASSERT_NE(current, nullptr);
    // A name with a blank appears in brackets in the model, while plain orders above had none;
    // TableDigest takes the bare name.
    EXPECT_EQ(current->TableName(), u"[sales order]"_s);
    EXPECT_EQ(TableDigest(*shop->Database(), u"sales order"_s), rows);
    ExpectSound(shop);
}

// Makes the first of the two renames throw through FFailOn, when the table would otherwise be left
// under its temporary name. The matching digest and the closed transaction show that the savepoint
// was undone.
TEST_F(ObjectCommandsTest, ALetterCaseRenameFailingBetweenItsStepsLeavesTheTableUnderItsOldName)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s, u"create table Orders(id integer primary key, v);"
                                              u"insert into Orders(v) values (1), (2)"_s);
    const QString before = DatabaseDigest(*shop->Database());
    MainViewModelHooks().InputBox = [](const QString&, const QString&, const QString&) { return u"ORDERS"_s; };
    FVM->SetCurrentObject(Item(shop, u"Orders"_s));
    // This prefix fits only the first step; the second begins with "alter table [main]" and would
    // not match.
    FFailOn = u"alter table [Orders] rename to"_s;
    EXPECT_EQ(ErrorText([&] { FVM->acRenameTableExecute(nullptr); }), u"stopped half way"_s);
    FFailOn.clear();
    EXPECT_FALSE(shop->Database()->InTransaction());
    EXPECT_EQ(DatabaseDigest(*shop->Database()), before);
}

TEST_F(ObjectCommandsTest, ReindexRebuildsEachSelectedTableThenSaysSo)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s, kFamily);
    const QString before = DatabaseDigest(*shop->Database());
    Select(shop, {u"keep"_s, u"pv"_s, u"parent"_s});
    FExecuted.clear();
    FVM->acReindexTableExecute(nullptr);
    // The view between the two tables is passed over, and the tables keep their selection order.
    EXPECT_EQ(Statements(), (QStringList{u"reindex [keep]"_s, u"reindex [parent]"_s}));
    // One message in all: the command does not ask beforehand, it only reports at the end.
    EXPECT_EQ(FMessages, QStringList{u"Reindex completed OK"_s});
    EXPECT_EQ(FTypes, QList<TMsgDlgType>{mtInformation});
    EXPECT_EQ(DatabaseDigest(*shop->Database()), before);
}

// ---------------------------------------------------------------- STRICT

namespace {

// Takes the place of the conversion wizard and converts nothing. It records the database and table
// names it receives, counts its runs, and reports through GetConverted whatever the test has put
// in Converts.
class TStrictWizardDouble : public QObject, public IStrictWizard
{
    Q_OBJECT

public:
    TDLSQLiteMetadata* GetMetadata() override { return Metadata; }
    void SetMetadata(TDLSQLiteMetadata* Value) override { Metadata = Value; }
    QStringList GetTables() override { return Tables; }
    void SetTables(const QStringList& Value) override { Tables = Value; }
    bool GetConverted() override { return Converts; }
    void Execute() override { ++Runs; }

    // The state is static because the factory makes a new object for every request: the test never
    // holds the instance, yet can set the outcome beforehand and read the inputs afterwards.
    static inline TDLSQLiteMetadata* Metadata = nullptr;
    static inline QStringList Tables;
    static inline int Runs = 0;
    static inline bool Converts = false;
};

// Supplies the wizard service. Until the test registers it, the command finds no wizard, and the
// first half of the test depends on that.
class TStrictWizardDoubleFactory : public TServiceFactory
{
public:
    static IInterfacePtr CreateService() { return std::make_shared<TStrictWizardDouble>(); }
    static TClass ClassType() { return &TStrictWizardDouble::staticMetaObject; }
};

} // namespace

ZEL_REGISTER_CLASS(TStrictWizardDouble, IStrictWizard)

TEST_F(ObjectCommandsTest, ConvertToStrictWaitsForTheWizardAndHandsItOnlyPlainTables)
{
    TDLSQLiteMetadata* shop = Open(u"shop"_s, u"create table plain1(a int); create table already(a int) strict;"
                                              u"create table plain2(b text); create view v as select 1"_s);
    // The plain tables are selected in reverse order with a STRICT table and a view between them,
    // so the list handed over shows both the filtering and the order.
    Select(shop, {u"plain2"_s, u"already"_s, u"v"_s, u"plain1"_s});
    FVM->UpdateActionStates();
    TZelAction* action = FVM->Actions()->GetItemByName(u"acConvertToStrict"_s);
    // No wizard in the program: the command is off and does nothing.
    EXPECT_FALSE(action->Enabled());
    FVM->acConvertToStrictExecute(nullptr);
    EXPECT_EQ(TStrictWizardDouble::Runs, 0);

    // Registered only after the checks without a wizard, since from here on the command finds one.
    RegisterServiceFactory<TStrictWizardDoubleFactory>("TStrictWizardDoubleFactory");
    // The enabled state is computed on request; the new factory shows in the action only after
    // this call.
    FVM->UpdateActionStates();
    EXPECT_TRUE(action->Enabled());
    int refreshes = 0;
    shop->AfterRefresh = [&](QObject*) { ++refreshes; };
    for (const bool converts : {false, true}) {
        SCOPED_TRACE(converts ? "converted" : "cancelled");
        TStrictWizardDouble::Converts = converts;
        FVM->acConvertToStrictExecute(nullptr);
        EXPECT_EQ(TStrictWizardDouble::Metadata, shop);
        EXPECT_EQ(TStrictWizardDouble::Tables, (QStringList{u"plain2"_s, u"plain1"_s}));
        // The count runs on over both passes: it stays 0 after the cancelled one and becomes 1
        // after the converted one, so only a finished conversion reloads the schema.
        EXPECT_EQ(refreshes, converts ? 1 : 0);
    }
    EXPECT_EQ(TStrictWizardDouble::Runs, 2);
    // Only STRICT tables selected: the wizard is not asked.
    Select(shop, {u"already"_s});
    FVM->acConvertToStrictExecute(nullptr);
    // Still 2 from the passes above, because the STRICT table is filtered out and leaves no table
    // to hand over.
    EXPECT_EQ(TStrictWizardDouble::Runs, 2);
}

// ---------------------------------------------------------------- copy and paste

TEST_F(ObjectCommandsTest, PasteCopiesTheObjectsWithTheirRowsIntoTheCurrentDatabase)
{
    // Deleting row 9 leaves the ids 5 and 20 with a gap between them, so a copy that numbered the
    // rows anew would not match the source's digest.
    TDLSQLiteMetadata* src = Open(u"src"_s, u"create table orders(id integer primary key, v);"
                                            u"create table other(x); create view cheap as select * from orders;"
                                            u"insert into orders values (5, 'a'), (9, 'b'), (20, 'c');"
                                            u"delete from orders where id = 9"_s);
    TDLSQLiteMetadata* dst = Open(u"dst"_s, u"create table mine(m); insert into mine values (1)"_s);
    QByteArray clipboard;
    // The two hooks keep the copied bytes in a local variable in place of the desktop clipboard;
    // what acCopyItemExecute puts there is what acPasteItemExecute later reads.
    MainViewModelHooks().PutObjectsOnClipboard = [&](const QByteArray& objects, const QString&) { clipboard = objects; };
    MainViewModelHooks().ClipboardObjects = [&] { return clipboard; };
    const QString rows = TableDigest(*src->Database(), u"orders"_s);
    const QString mine = TableDigest(*dst->Database(), u"mine"_s);

    Select(src, {u"orders"_s, u"cheap"_s});
    FVM->acCopyItemExecute(nullptr);
    ASSERT_FALSE(clipboard.isEmpty());
    // Pasting into the database the objects came from does nothing.
    FVM->SetCurrentMetadata(src);
    FVM->acPasteItemExecute(nullptr);
    // Not even the question appears when source and target are the same database, so the single
    // message expected after the second paste comes from that paste.
    EXPECT_TRUE(FMessages.isEmpty());

    FVM->SetCurrentMetadata(dst);
    FVM->acPasteItemExecute(nullptr);
    EXPECT_EQ(FMessages, QStringList{u"Copy selected objects from [src] to [dst]?"_s});
    EXPECT_EQ(TableDigest(*dst->Database(), u"orders"_s), rows);   // the rowids 5 and 20 kept
    // The view counts the 2 rows of the orders table copied beside it, so it works in its new
    // database.
    EXPECT_EQ(Value(dst, u"select count(*) from cheap"_s), u"2"_s);
    EXPECT_EQ(TableDigest(*dst->Database(), u"mine"_s), mine);
    // The table other was in the source but not in the selection, and must not come along.
    EXPECT_EQ(Value(dst, u"select count(*) from sqlite_master where name = 'other'"_s), u"0"_s);
    EXPECT_FALSE(dst->Database()->InTransaction());
    ExpectSound(dst);
}

TEST_F(ObjectCommandsTest, APasteThatFailsHalfWayLeavesTheTargetAsItWas)
{
    TDLSQLiteMetadata* src = Open(u"src"_s, u"create table fresh(a); create table orders(id integer primary key, v);"
                                            u"insert into fresh values (1); insert into orders values (1, 'x')"_s);
    // The target has an orders table of its own, so the second object cannot be made.
    TDLSQLiteMetadata* dst = Open(u"dst"_s, u"create table orders(other); insert into orders values ('mine')"_s);
    const QString before = DatabaseDigest(*dst->Database());
    // The table fresh comes first and has no counterpart in the target, so it can be made before
    // orders collides; the unchanged digest shows that it was taken back.
    QList<QObject*> objects{Item(src, u"fresh"_s), Item(src, u"orders"_s)};
    // An exception is allowed here but not demanded: the test judges by the state of the target,
    // which must hold either way.
    try {
        FVM->CopyObjects(nullptr, objects, src, dst);
    } catch (const std::exception&) {
        // the transfer's error reaches the user through the action framework
    }
    EXPECT_EQ(DatabaseDigest(*dst->Database()), before);
    EXPECT_FALSE(dst->Database()->InTransaction());
    ExpectSound(dst);
}

TEST_F(ObjectCommandsTest, AClipboardEntryThatIsNotOursOrNamesNoOpenDatabaseDoesNothing)
{
    TDLSQLiteMetadata* src = Open(u"src"_s, u"create table orders(id integer primary key, v)"_s);
    TDLSQLiteMetadata* dst = Open(u"dst"_s, u"create table mine(m)"_s);
    const QString before = DatabaseDigest(*dst->Database());
    // Builds clipboard bytes in the program's own format from any alias and list of names, so that
    // well-formed entries with wrong contents can be tried as well.
    const auto clip = [](const QString& alias, const QStringList& names) {
        TClipObjects objects;
        objects.SetDatabaseAlias(alias);
        for (const QString& name : names)
            objects.Items()->Add(name);
        return ComponentToBytes(&objects);
    };
    QByteArray clipboard;
    MainViewModelHooks().ClipboardObjects = [&] { return clipboard; };
    // The first three entries cannot be read as the program's own object, the next three can be
    // but lead to no object to copy, and only the last one names an open database and an existing
    // table.
    const struct { const char* name; QByteArray bytes; bool asks; } cases[] = {
        {"absent", QByteArray(), false},
        {"not a stream", QByteArray("drop table mine"), false},
        {"another class", QByteArray(R"({"Type":"TStringList","Value":{"Items":["orders"]}})"), false},
        {"a database not open", clip(u"gone"_s, {u"orders"_s}), false},
        {"no name found", clip(u"src"_s, {u"nothing"_s}), false},
        {"no names", clip(u"src"_s, {}), false},
        {"the alias in other letter case", clip(u"SRC"_s, {u"orders"_s}), true},
    };
    // Even the entry that does reach the question must leave the target unchanged, so one digest
    // check fits every pass.
    FAnswer = mrNo;   // the copy itself is proved above
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FMessages.clear();
        clipboard = c.bytes;
        FVM->acPasteItemExecute(nullptr);
        EXPECT_EQ(FMessages.size(), c.asks ? 1 : 0);
        EXPECT_EQ(DatabaseDigest(*dst->Database()), before);
    }
    Q_UNUSED(src);
}

TEST_F(ObjectCommandsTest, CopyObjectsIsPublishedForTheTreeDropAndAsksFirst)
{
    TDLSQLiteMetadata* src = Open(u"src"_s, u"create table orders(id integer primary key, v);"
                                            u"insert into orders values (3, 'x')"_s);
    TDLSQLiteMetadata* dst = Open(u"dst"_s, QString());
    // Qt finds an invokable method by its exact normalized signature and returns -1 when there is
    // none, so a changed parameter type would show up here.
    EXPECT_GE(FVM->metaObject()->indexOfMethod("CopyObjects(QObject*,QList<QObject*>,QObject*,QObject*)"), 0);
    const QList<QObject*> objects{Item(src, u"orders"_s)};
    FAnswer = mrNo;
    // Called directly with No: the question comes before any change, and the target's schema stays
    // empty.
    FVM->CopyObjects(nullptr, objects, src, dst);
    EXPECT_EQ(Value(dst, u"select count(*) from sqlite_master"_s), u"0"_s);
    FAnswer = mrYes;
    // The method is looked up by name at run time, so the arguments must carry the declared type
    // names. Both sides are on the same thread, so the copy is finished when the call returns.
    QMetaObject::invokeMethod(FVM.get(), "CopyObjects", Q_ARG(QObject*, nullptr), Q_ARG(QList<QObject*>, objects),
                              Q_ARG(QObject*, src), Q_ARG(QObject*, dst));
    EXPECT_EQ(TableDigest(*dst->Database(), u"orders"_s), TableDigest(*src->Database(), u"orders"_s));
}

TEST_F(ObjectCommandsTest, CopyPutsOnlyTablesViewsAndVirtualTablesOfOneDatabaseOnTheClipboard)
{
    TDLSQLiteMetadata* src = Open(u"src"_s, u"create table orders(id integer primary key, v);"
                                            u"create index ix on orders(v); create view cheap as select * from orders"_s);
    TDLSQLiteMetadata* dst = Open(u"dst"_s, u"create table mine(m)"_s);
    // Counting the calls tells a skipped copy from one that put empty contents on the clipboard.
    int puts = 0;
    QByteArray clipboard;
    QString text;
    MainViewModelHooks().PutObjectsOnClipboard = [&](const QByteArray& objects, const QString& ddl) {
        ++puts;
        clipboard = objects;
        text = ddl;
    };
    // Two databases: nothing goes on the clipboard.
    FSelection.Clear();
    // One object from each database: a clipboard entry carries a single database alias and could
    // not describe this selection.
    FSelection.Add(Item(src, u"orders"_s));
    FSelection.Add(Item(dst, u"mine"_s));
    FVM->SetSelection(&FSelection);
    FVM->acCopyItemExecute(nullptr);
    EXPECT_EQ(puts, 0);
    // One database: the names in selection order, the index left out.
    FSelection.Clear();
    // The view goes in first and the index sits between it and the table, so the names expected
    // below show both the order and the omission.
    FSelection.Add(Item(src, u"cheap"_s));
    for (TBaseIndexInfo* index : *qobject_cast<TBaseTableInfo*>(Item(src, u"orders"_s))->Indexes())
        FSelection.Add(index);
    FSelection.Add(Item(src, u"orders"_s));
    FVM->acCopyItemExecute(nullptr);
    ASSERT_EQ(puts, 1);
    TClipObjects objects;
    // The bytes are read back into a fresh object, which also shows that the entry can be restored
    // from its stored form.
    BytesToComponent(clipboard, &objects);
    EXPECT_EQ(objects.DatabaseAlias(), u"src"_s);
    EXPECT_EQ(objects.Items()->Lines(), (QStringList{u"cheap"_s, u"orders"_s}));
    // The text that goes along with the objects follows the same order, so it begins with the
    // statement for cheap.
    EXPECT_TRUE(text.startsWith(u"CREATE VIEW"_s, Qt::CaseInsensitive)) << text.toStdString();
}

#include "Korvane.MainViewModel.Objects.Test.moc"
