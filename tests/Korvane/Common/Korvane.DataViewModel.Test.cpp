// The Data tab's rows on a real file: every edit posted in the grid reaches
// the table, read back through a second connection, whether the tab
// follows changes (AutoRefreshData) or not; an UPDATE or DELETE that finds
// no row is an error and keeps what was typed.
#include "Korvane.DataViewModel.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SQLViewModel.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.RecordSet.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Compared in full with the text of the exception that Post and Delete raise, so a change to the
// message in the view model has to be repeated here.
const QString kNotFound = u"The row was not found: it was changed or deleted by someone else."_s;

// One edit of the sequence: the field of the current row and its new text.
struct TEdit
{
    QString Field;
    QString Value;
};

// Both tests walk the same cases. The second one uses only the field of the first edit and types a
// word into it, so Edits must not be empty and should begin with a text column.
struct TCase
{
    const char* Name;
    QString Object;        // what the schema tree selects
    // Differs from Object only for the view: v is shown in the grid, while its triggers write to
    // base.
    QString Table;         // where the rows are stored, read back
    // Goes into the SQL unquoted. It is also the key column that the second test changes behind
    // the tab's back.
    QString Order;         // the read-back order, the grid's
    // Each edit starts again from the first row, so a new key has to sort before the second row's:
    // 'a2' before 'b', 15 before 20, 0 before 2.
    QList<TEdit> Edits;    // posted one by one on the first row
};

class DataViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetIdentifierQuotePair(u"\"\""_s);
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        // The setting and the dialog hooks are global to the process. They are saved before a test
        // changes them and put back in TearDown.
        FAutoRefresh = KorvaneBaseSettings()->GetAutoRefreshData();
        FSavedDialogs = SQLTabDialogs();
        SQLTabDialogs().IsFormActive = [](const QString& name) { return name.isEmpty(); };
        // Four ways to identify a row: p has only its implicit rowid, w only its declared key, k a
        // rowid under the name id, and v nothing of its own but the triggers on base. The update
        // trigger also writes new.id, which is what lets a key edit pass through the view.
        FFile = CreateTestDatabaseFile(FDir.path() + u"/shop.db"_s,
            u"create table p (name text, amount integer);"
            u"insert into p values ('apple', 1), ('pear', 2);"
            u"create table w (code text primary key, name text, amount integer) without rowid;"
            u"insert into w values ('a', 'apple', 1), ('b', 'pear', 2);"
            u"create table k (id integer primary key, name text, amount integer);"
            u"insert into k values (10, 'apple', 1), (20, 'pear', 2);"
            u"create table base (id integer primary key, name text, amount integer);"
            u"insert into base values (1, 'apple', 1), (2, 'pear', 2);"
            u"create view v as select id, name, amount from base;"
            u"create trigger v_update instead of update on v begin"
            u" update base set id = new.id, name = new.name, amount = new.amount where id = old.id; end;"
            u"create trigger v_delete instead of delete on v begin delete from base where id = old.id; end;"_s);
        FList.OpenDatabase(FFile, u"shop"_s, false, {}, nullptr);
        FMeta = FList.FindAlias(u"shop"_s);
        ASSERT_NE(FMeta, nullptr);
        // A separate connection to the same file sees only what was committed, so an edit that
        // exists merely in the grid's memory cannot pass for a stored one.
        FOther.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        FOther.SetFileName(FFile);
        FOther.SetConnected(true);
    }
    void TearDown() override
    {
        // The tab goes first, while the metadata, the hooks and the setting it was created with
        // are still in place.
        FVM.reset();
        FOther.SetConnected(false);
        SQLTabDialogs() = FSavedDialogs;
        KorvaneBaseSettings()->SetAutoRefreshData(FAutoRefresh);
    }

    bool Settle(const std::function<bool()>& condition)
    {
        // Timers and queued events of this thread run only when they are processed, so each look
        // at the condition is preceded by a round of events.
        return WaitFor([&] {
            QCoreApplication::processEvents();
            return condition();
        });
    }
    // The tab shows the object's rows, as a click in the schema tree does.
    void Show(const QString& name)
    {
        FVM = std::make_unique<TKorvaneDataViewModel>();
        QObject* item = nullptr;
        ASSERT_TRUE(FMeta->FindObject(name, item)) << name.toStdString();
        FVM->SetCurrentObject(item);
        // Being active is not enough: a pending refresh could still replace the rows while the
        // test reads or edits them.
        ASSERT_TRUE(Settle([&] { return FVM->DataSet()->Active() && !FVM->RefreshPending(); }));
    }
    // Every visible value of every row as the grid shows them.
    QStringList Shown()
    {
        TDLTable* ds = FVM->DataSet();
        QStringList rows;
        // The loop moves the grid's current row. The position is put back at the end, because the
        // tests go on to use the current row after comparing.
        const int recNo = ds->RecNo();
        for (ds->First(); !ds->Eof(); ds->Next()) {
            QStringList values;
            for (int i = 0; i < ds->Fields().Count(); ++i)
                if (ds->Fields()[i]->Visible())
                    values << ds->Fields()[i]->AsString();
            rows << values.join(u'|');
        }
        ds->SetRecNo(recNo);
        return rows;
    }
    // The same rows read from the file by another connection.
    QStringList Stored(const TCase& c, const QStringList& columns)
    {
        QStringList rows;
        // The columns arrive already quoted from VisibleColumns and in the grid's order, so each
        // line can be compared as a whole with one from Shown, such as "a|apple|1" for w. For the
        // view this reads base, whose columns have the same names.
        const IRecordSetPtr set = FOther.GetRecordSet(
            u"select %1 from %2 order by %3"_s.arg(columns.join(u", "_s), c.Table, c.Order));
        for (int r = 0; r < set->GetRecordCount(); ++r) {
            QStringList values;
            for (int i = 0; i < columns.size(); ++i)
                values << set->GetValue(r, i);
            rows << values.join(u'|');
        }
        return rows;
    }
    QStringList VisibleColumns()
    {
        QStringList names;
        TDLTable* ds = FVM->DataSet();
        for (int i = 0; i < ds->Fields().Count(); ++i)
            if (ds->Fields()[i]->Visible())
                names << QuoteIdentifier(ds->Fields()[i]->FieldName());
        return names;
    }

    // Declared first and so destroyed last: the directory is removed only after the members that
    // work on the file in it are gone.
    QTemporaryDir FDir;
    QString FFile;
    TMetadataList FList;
    // Looked up in FList by alias and not deleted here.
    TDLSQLiteMetadata* FMeta = nullptr;
    std::unique_ptr<TKorvaneDataViewModel> FVM;
    TDLSQLiteDatabase FOther;
    TSQLTabDialogs FSavedDialogs;
    bool FAutoRefresh = true;
};

// Several edits of one row matter because each post must find the row as the previous one left it.
// After "plum" is stored, a search for the old name "apple" would find nothing, and the same holds
// for the old key once a key was edited.
const TCase kCases[] = {
    {"one column twice", u"p"_s, u"p"_s, u"rowid"_s,
     {{u"name"_s, u"plum"_s}, {u"name"_s, u"fig"_s}, {u"name"_s, u"kiwi"_s}}},
    {"two columns in turn", u"p"_s, u"p"_s, u"rowid"_s,
     {{u"name"_s, u"plum"_s}, {u"amount"_s, u"7"_s}, {u"name"_s, u"fig"_s}, {u"amount"_s, u"8"_s}}},
    {"a WITHOUT ROWID table, its key too", u"w"_s, u"w"_s, u"code"_s,
     {{u"name"_s, u"plum"_s}, {u"amount"_s, u"7"_s}, {u"code"_s, u"a2"_s}, {u"name"_s, u"fig"_s}}},
    {"a rowid aliased by an INTEGER PRIMARY KEY, its key too", u"k"_s, u"k"_s, u"id"_s,
     {{u"name"_s, u"plum"_s}, {u"amount"_s, u"7"_s}, {u"id"_s, u"15"_s}, {u"name"_s, u"fig"_s}}},
    {"a view with INSTEAD OF triggers, its key too", u"v"_s, u"base"_s, u"id"_s,
     {{u"name"_s, u"plum"_s}, {u"amount"_s, u"7"_s}, {u"id"_s, u"0"_s}, {u"name"_s, u"fig"_s}}},
};

} // namespace

TEST_F(DataViewModelTest, EveryPostedEditIsStoredWithAndWithoutAutoRefresh)
{
    for (const bool autoRefresh : {false, true}) {
        // Set before Show, so that the view model is created with the setting already in force.
        KorvaneBaseSettings()->SetAutoRefreshData(autoRefresh);
        for (const TCase& c : kCases) {
            SCOPED_TRACE(std::string(c.Name) + (autoRefresh ? ", AutoRefreshData on" : ", AutoRefreshData off"));
            Show(c.Object);
            TDLTable* ds = FVM->DataSet();
            const QStringList columns = VisibleColumns();
            ASSERT_EQ(Shown(), Stored(c, columns));
            int step = 0;
            // For w the first row goes from a, apple, 1 to a, plum, 1, then a, plum, 7, then a2,
            // plum, 7 and ends as a2, fig, 7. Grid and file are compared after every step, so a
            // lost edit is reported at the step that lost it.
            for (const TEdit& e : c.Edits) {
                SCOPED_TRACE("edit " + std::to_string(++step) + ": " + e.Field.toStdString());
                ds->First();
                // Taken before the post, so that a refresh that starts right after it is counted
                // as new.
                const int refreshes = FVM->RefreshCount();
                ds->Edit();
                ds->FieldByName(e.Field)->SetAsString(e.Value);
                ASSERT_EQ(ErrorText([&] { ds->Post(); }), u"(nothing raised)"_s);
                // the tab's own check for changes (every 100 ms) reads the rows again
                if (autoRefresh)
                    ASSERT_TRUE(Settle([&] { return FVM->RefreshCount() > refreshes && !FVM->RefreshPending(); }));
                EXPECT_EQ(ds->FieldByName(e.Field)->AsString(), e.Value);
                EXPECT_EQ(Shown(), Stored(c, columns));
            }
            // The tab is closed before the other connection rewrites its table.
            FVM.reset();
            // every case starts from the same rows
            FOther.Execute(u"delete from p; insert into p values ('apple', 1), ('pear', 2);"
                           u"delete from w; insert into w values ('a', 'apple', 1), ('b', 'pear', 2);"
                           u"delete from k; insert into k values (10, 'apple', 1), (20, 'pear', 2);"
                           u"delete from base; insert into base values (1, 'apple', 1), (2, 'pear', 2);"_s);
        }
    }
}

// Another program deleted the row: the UPDATE and the DELETE find nothing,
// which the user is told; the edit stays open with what was typed.
TEST_F(DataViewModelTest, AnUpdateOrDeleteThatFindsNoRowIsAnError)
{
    // With refreshing on, the tab could read the other connection's changes before the post, and
    // the row would then be found.
    KorvaneBaseSettings()->SetAutoRefreshData(false);
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        Show(c.Object);
        TDLTable* ds = FVM->DataSet();
        ds->First();
        const QString field = c.Edits[0].Field;
        const QString before = ds->FieldByName(field)->AsString();
        // The names change as well, so the first row cannot be found by its old values either.
        FOther.Execute(u"update %1 set %2 = %2 || ' (theirs)'"_s.arg(c.Table, QuoteIdentifier(u"name"_s)));
        const QString key = c.Object == u"p"_s ? u"rowid"_s : c.Order;
        // The row is not deleted but moved to another key: rowid 1 becomes 10 in p, 'a' becomes
        // 'a0' in w, 10 becomes 100 in k. The second case on p needs no reset, since the smallest
        // rowid is then 2, which becomes 20.
        FOther.Execute(u"update %1 set %2 = %2 || '0' where %2 = (select min(%2) from %1)"_s.arg(c.Table, key));
        ds->Edit();
        ds->FieldByName(field)->SetAsString(u"typed"_s);
        EXPECT_EQ(ErrorText([&] { ds->Post(); }), kNotFound);
        EXPECT_EQ(ds->State(), dsEdit);
        EXPECT_EQ(ds->FieldByName(field)->AsString(), u"typed"_s);
        ds->Cancel();
        // Cancel brings back the value the tab had loaded, not the other connection's text,
        // because nothing was read again.
        EXPECT_EQ(ds->FieldByName(field)->AsString(), before);
        EXPECT_EQ(ErrorText([&] { ds->Delete(); }), kNotFound);
        // Both rows are still there, so the failed DELETE did not hit another row instead.
        EXPECT_EQ(FOther.QueryFirstValue(u"select count(*) from %1"_s.arg(c.Table)), u"2"_s);
        FVM.reset();
    }
}
