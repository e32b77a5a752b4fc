// The database bindings of the Lua engine on real files: the host's
// databases through the requests, new connections and queries, data set and
// field methods, and handles that must never be followed once stale.
#include "Zel.Scripting.Lua.Ext.h"

#include "Zel.Data.DB.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.Scripting.Callbacks.h"
#include "Zel.Scripting.Fixture.h"
#include "Zel.System.Unicode.Tools.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace {

// Two open files as the host has them: aliases "Shop" and "Notes"; the
// requests are answered the way the Scripting tab answers them.
class LuaBindings : public ScriptFixture<TLuaScriptEngineExt>
{
protected:
    void SetUp() override
    {
        // The base class comes first: it loads the library and creates the engine that the lines
        // below use.
        ScriptFixture::SetUp();
        // The five items have prices adding up to 8.25. Table f has a column named "3", to see
        // whether a digit text is taken as a name or as a position.
        ZelTest::CreateTestDatabaseFile(Path(u"shop.db"_s),
            u"create table item(id integer primary key, name varchar(20), price numeric(8,2), ok boolean);"
            "insert into item values(1, 'apple', 1.5, 1), (2, 'pear', 2.25, 0), (3, 'plum', 0.5, 1),"
            "(4, 'fig', 3, 0), (5, 'kiwi', 1, 1);"
            "create table f(\"3\" text, b text, c text, d text); insert into f values('three', 'bee', 'cee', 'dee');"_s);
        ZelTest::CreateTestDatabaseFile(Path(u"notes.db"_s), u"create table note(txt text); insert into note values('hello');"_s);
        Open(FShop, u"shop.db"_s, u"Shop"_s);
        Open(FNotes, u"notes.db"_s, u"Notes"_s);
        // The engine must name itself as the sender of each request; the answer itself is left to
        // Answer.
        FEngine->SetOnCallback([this](QObject* sender, const std::shared_ptr<IInterface>& data) {
            EXPECT_EQ(sender, FEngine.get());
            Answer(data);
        });
        FEngine->SetOnObjectCreated([this](QObject*, QObject* object) { FCreated.append(object); });
    }
    // The handlers capture this fixture. Its own members are destroyed before the engine held by
    // the base class, so the handlers are removed first and cannot be called on members that are
    // gone.
    void TearDown() override
    {
        FEngine->SetOnCallback({});
        FEngine->SetOnObjectCreated({});
        ScriptFixture::TearDown();
    }

    // Opens a file on the process driver. Driver, file and alias are set before connecting, as a
    // file name cannot be changed on an open connection.
    void Open(TDLSQLiteDatabase& db, const QString& file, const QString& alias)
    {
        db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        db.SetFileName(Path(file));
        db.SetAliasName(alias);
        db.SetConnected(true);
    }

    // Plays the host. The kind of request is found by casting, and the answer is put into the
    // request object itself. A request that matches nothing is left as it came, which the script
    // sees as a missing object.
    void Answer(const std::shared_ptr<IInterface>& data)
    {
        if (auto item = std::dynamic_pointer_cast<IGetDatabaseItem>(data)) {
            // The alias is compared without regard to case, so 'shop' and 'SHOP' both find the
            // connection "Shop".
            for (TDLSQLiteDatabase* db : {&FShop, &FNotes})
                if (CompareTextAZ(db->AliasName(), item->GetAlias()) == 0)
                    item->SetDatabase(db);
        }
        if (auto item = std::dynamic_pointer_cast<IGetCurrentDatabaseItem>(data))
            item->SetDatabase(FCurrent);
        if (auto item = std::dynamic_pointer_cast<IGetCurrentDataSetItem>(data)) {
            // Without a current connection the data set request stays unanswered.
            if (FCurrent) {
                // The table is closed before its connection and name are changed, then opened
                // again. Each request thus hands out the same object, freshly opened on whatever
                // is current.
                FCurrentTable.Close();
                FCurrentTable.SetDatabase(FCurrent);
                FCurrentTable.SetTableName(FCurrentTableName);
                FCurrentTable.Open();
                item->SetDataSet(&FCurrentTable);
            }
        }
        if (auto item = std::dynamic_pointer_cast<IDisplayDataItem>(data))
            FDisplayed.append(item->GetDataSet());
    }

    // Each line of the script's output, the test failing when the run does.
    QStringList Lines(const QString& script)
    {
        // An EXPECT and not an ASSERT, as the function has a value to return; a failed run still
        // gives the lines printed so far.
        EXPECT_TRUE(Run(script)) << FMessages.toStdString() << "\n" << FOutput.toStdString();
        // Each print ends in CR LF, so the split leaves an empty piece after the last line, which
        // is taken off. Empty lines in between are kept.
        QStringList lines = FOutput.split(u"\r\n"_s);
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    TDLSQLiteDatabase FShop, FNotes;
    // Null stands for a host with nothing selected; tests that need a current connection set it
    // before the script runs.
    TDLSQLiteDatabase* FCurrent = nullptr;
    QString FCurrentTableName = u"item"_s;
    TDLTable FCurrentTable;
    QList<TDataSet*> FDisplayed;
    // Guarded pointers turn null when their object is destroyed, which is how the tests see when
    // the engine frees what a script made.
    QList<QPointer<QObject>> FCreated;
};

// Ends the messages that the bindings raise themselves. Errors raised elsewhere, such as a failed
// typecast or a range error, come without it.
constexpr const char* kUnit = " (Zel.Scripting.Lua.Ext)";

// Builds the full text of a message raised by the bindings, for comparing with what pcall returns.
QString Assertion(const char* text)
{
    return QString::fromLatin1(text) + QString::fromLatin1(kUnit);
}

} // namespace

TEST_F(LuaBindings, TheGlobalsAndTheClassTables)
{
    // The two globals with hexadecimal names are functions that return a class table. The first
    // gives a table other than sqlitequery, and the one from the second has a "new" of its own.
    EXPECT_EQ(Lines(u"print(type(displaydata), type(getdatabase), type(getcurrentdatabase), type(getcurrentdataset))\n"
                    "print(type(sqlitequery.new), type(sqlitedatabase.new))\n"
                    "print(A40C48B6F2F445E2BA2CDE1003049DA0() ~= sqlitequery, type(A364764EC2F34D418723706DDF52400E().new))"_s),
              (QStringList{u"function\tfunction\tfunction\tfunction"_s, u"function\tfunction"_s, u"true\tfunction"_s}));
}

TEST_F(LuaBindings, GetDatabaseFindsTheHostsConnectionByAliasInAnyCase)
{
    // Both spellings give the same Lua table, so scripts can compare connections with ==. An
    // unknown alias returns no value at all: select counts 0, while in the middle of an argument
    // list Lua fills the gap with nil. Leaving the alias out is an error, not an unknown alias.
    EXPECT_EQ(Lines(u"local a, b = getdatabase('shop'), getdatabase('SHOP')\n"
                    "print(a == b, a == getdatabase('Notes'), getdatabase('nobody'), select('#', getdatabase('nobody')))\n"
                    "print(a:connected(), a:filename():match('[^/]*$'), a:intransaction())\n"
                    "a:execute('insert into item(name) values (1); insert into item(name) values (2)')\n"
                    "print(pcall(getdatabase))"_s),
              (QStringList{u"true\tfalse\tnil\t0"_s, u"true\tshop.db\tfalse"_s,
                           u"false\t"_s + Assertion("Parameter mismatch")}));
    EXPECT_EQ(FShop.QueryFirstValue(u"select count(*) from item"_s), u"7"_s) << "every statement of the text ran";
}

TEST_F(LuaBindings, NothingCurrentGivesObjectsWhoseMethodsFail)
{
    // FCurrent is still null here. The functions return a table all the same, and the error comes
    // when a method is called. The methods word it differently, down to the capital letter in
    // "Unassigned Database", so the texts are compared exactly. Passing db again after db.execute
    // does what the colon would do in a plain call.
    EXPECT_EQ(Lines(u"local db = getcurrentdatabase()\n"
                    "print(type(db), pcall(db.execute, db, 'select 1'))\n"
                    "print(pcall(db.free, db))\n"
                    "local ds = getcurrentdataset()\n"
                    "print(pcall(ds.eof, ds))\n"
                    "print(pcall(ds.sql, ds))"_s),
              (QStringList{u"table\tfalse\t"_s + Assertion("Unassigned database"),
                           u"false\t"_s + Assertion("Unassigned Database"),
                           u"false\t"_s + Assertion("Unassigned DataSet"),
                           u"false\t"_s + Assertion("Unassigned dataset object")}));
}

TEST_F(LuaBindings, TheCurrentDataSetIsOneObjectThatFollowsTheLatestRequest)
{
    // Set before the run, because the engine asks for the current objects while the script is
    // running.
    FCurrent = &FShop;
    // The second request gives the same Lua object as the first, and the connection reached
    // through the data set is the same table that the alias gives. Asking for the SQL fails
    // because the host's data set is a table and not a query.
    QStringList lines = Lines(u"local a = getcurrentdataset()\n"
                              "print(a:recordcount(), a:fieldcount(), a:getfield('name'):value())\n"
                              "local b = getcurrentdataset()\n"
                              "print(a == b, getcurrentdatabase() == getdatabase('shop'), a:database() == getdatabase('SHOP'))\n"
                              "print(pcall(a.sql, a))"_s);
    // the count takes in the hidden rowid field in front of the columns
    EXPECT_EQ(lines, (QStringList{u"5\t5\tapple"_s, u"true\ttrue\ttrue"_s, u"false\tInvalid class typecast"_s}));
}

TEST_F(LuaBindings, DisplayDataTakesExactlyOneDataSet)
{
    FCurrent = &FShop;
    // Calls with no data set or with two are passed over without an error, so the script reaches
    // its last call.
    ASSERT_TRUE(Run(u"local ds = getcurrentdataset()\ndisplaydata()\ndisplaydata(ds, ds)\ndisplaydata(ds)"_s))
        << FMessages.toStdString();
    // One entry shows that just the last of the three calls reached the host, with the host's own
    // table and not a copy.
    EXPECT_EQ(FDisplayed, (QList<TDataSet*>{&FCurrentTable}));
}

TEST_F(LuaBindings, NewObjectsBelongToTheRun)
{
    const QString notes = Path(u"notes.db"_s);
    // The host closes its connections first, so that during the run notes.db is held open by the
    // script's connection and not by the host's.
    FShop.SetConnected(false);
    FNotes.SetConnected(false);
    QString seenDuringRun;
    // Replaces the handler of the fixture in order to look at the created objects in the middle of
    // the run. The script's line beginning with "freed" marks the moment after doomed:free().
    FEngine->SetOnPrint([&](QObject*, const QString& value) {
        FOutput += value;
        // Index 3 is the query called doomed: before it came the connection db, the unnamed
        // connection whose file name is printed, and the query q. The two refused calls of new
        // created nothing.
        if (value.startsWith(u"freed"_s))
            seenDuringRun = FCreated.size() == 4 && FCreated[3].isNull() ? u"gone"_s : u"alive"_s;
    });
    // The constructor takes one file name or none. Called with a colon it also receives the class
    // table, which is accepted alone but not with a further argument. The query counts 2 records,
    // the row from the file and the one just committed.
    ASSERT_TRUE(Run(u"local db = sqlitedatabase.new('"_s + notes + u"')\n"
                    "db:open()\n"
                    "db:begintransaction()\n"
                    "db:execute(\"insert into note values('made by a script')\")\n"
                    "db:commit()\n"
                    "print(pcall(sqlitedatabase.new, 'a', 'b'))\n"
                    "print(pcall(sqlitedatabase.new, sqlitedatabase, 'x'))\n"
                    "print(sqlitedatabase:new():filename() == '')\n"
                    "local q = sqlitequery.new()\n"
                    "q:database(db)\n"
                    "q:sql('select * from note')\n"
                    "print(q:active(true), q:recordcount(), q:database() == db)\n"
                    "local doomed = sqlitequery.new()\n"
                    "doomed:free()\n"
                    "print('freed', doomed.eof)\n"
                    "db:begintransaction()\n"
                    "db:execute(\"insert into note values('left in a transaction')\")\n"
                    "print(db:intransaction())"_s))
        << FMessages.toStdString();
    // Reading doomed.eof gives nil because free has emptied the Lua table, methods included.
    EXPECT_EQ(FOutput.split(u"\r\n"_s).mid(0, 6),
              (QStringList{u"false\t"_s + Assertion("Parameter mismatch"), u"false\t"_s + Assertion("Parameter mismatch"),
                           u"true"_s, u"true\t2\ttrue"_s, u"freed\tnil"_s, u"true"_s}));
    // The print handler saw the query already destroyed while the script was still running, so
    // freeing does not wait for the end of the run.
    EXPECT_EQ(seenDuringRun, u"gone"_s) << "free frees an object of the run at once";
    ASSERT_EQ(FCreated.size(), 4) << "two connections and two queries";
    // The script never freed the other three objects; the end of the run did.
    for (const auto& object : FCreated)
        EXPECT_TRUE(object.isNull()) << "freed at the end of the run";
    // the connection closed with its transaction open: rolled back, the file whole
    TDLSQLiteDatabase check;
    // A fresh connection reads what has really reached the file. The committed row is there, the
    // one from the open transaction is not.
    Open(check, u"notes.db"_s, u"check"_s);
    EXPECT_EQ(check.QueryFirstValue(u"select group_concat(txt, '|') from note"_s), u"hello|made by a script"_s);
    EXPECT_EQ(check.QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
}

TEST_F(LuaBindings, FreeLeavesTheHostsObjectsAloneAndEmptiesTheTable)
{
    FCurrent = &FShop;
    EXPECT_EQ(Lines(u"local db = getdatabase('shop')\n"
                    "local ds = getcurrentdataset()\n"
                    "db:free() ds:free()\n"
                    "print(next(db), next(ds))\n"
                    "print(pcall(function() db:execute('select 1') end))\n"
                    "local again = getdatabase('shop')\n"
                    "print(again ~= db, again:connected())"_s),
              (QStringList{u"nil\tnil"_s,
                           u"false\t[string \"program\"]:5: attempt to call a nil value (method 'execute')"_s,
                           u"true\ttrue"_s}));
    // The objects on the host's side are untouched: the connection is open and the table still
    // active.
    EXPECT_TRUE(FShop.Connected());
    EXPECT_TRUE(FCurrentTable.Active());
}

TEST_F(LuaBindings, GetFieldByPositionOrName)
{
    FCurrent = &FShop;
    // Chosen before the run, since the table is opened when the script asks for the current data
    // set.
    FCurrentTableName = u"f"_s;
    // A text made of digits is a position and not a name: '3' gives the fourth field, c with
    // 'cee', although a column is named "3". A fraction is cut off, so 1.9 gives position 1. Names
    // ignore case and come back in the column's own spelling. An unknown name or position still
    // gives a field object, whose value raises an error, while 2^40 is refused at once as too
    // large for a position.
    EXPECT_EQ(Lines(u"local ds = getcurrentdataset()\n"
                    "print(ds:getfield(0):value(), ds:getfield('3'):value(), ds:getfield(3):value(), ds:getfield(1.9):value())\n"
                    "print(ds:getfield('b'):value(), ds:getfield('B'):name(), pcall(ds:getfield('nope').value, ds:getfield('nope')))\n"
                    "print(ds:getfield(99).name == nil, pcall(ds.getfield, ds, true))\n"
                    "print(pcall(ds.getfield, ds, 2^40))\n"
                    "print(pcall(ds.getfield, ds))\n"
                    "print(pcall(ds.getfield, 42, 0))"_s),
              // position 0 is the table's hidden rowid field
              (QStringList{u"1\tcee\tcee\tthree"_s,
                           u"bee\tb\tfalse\t"_s + Assertion("Unassigned field"),
                           u"false\tfalse\t"_s + Assertion("Parameter mismatch"),
                           u"false\tRange check error"_s,
                           u"false\t"_s + Assertion("Parameter mismatch"),
                           u"false\tattempt to index a number value"_s}));
}

TEST_F(LuaBindings, FieldMethodsReadAndWriteTheValueAndTheColumnsDefinition)
{
    // The same method reads without an argument and writes with one. The new values go between
    // edit and post, and the record stays number 1 of 5 afterwards. sqltype gives the bare name,
    // fullsqltype the declaration with its length, and size that length. The SQL text comes back
    // with a line end added. In the last query the NUL must not cut the text short, so its length
    // is 3.
    EXPECT_EQ(Lines(u"local q = sqlitequery.new()\n"
                    "q:database(getdatabase('shop'))\n"
                    "q:sql('select id, name, price, ok from item order by id')\n"
                    "q:open()\n"
                    "local name, price, ok = q:getfield('name'), q:getfield('price'), q:getfield('ok')\n"
                    "print(name:name(), name:value(), name:fullsqltype(), name:sqltype(), name:size(), name:visible())\n"
                    "print(price:asfloat(), price:fullsqltype(), ok:asboolean())\n"
                    "q:edit() name:asstring('apricot') price:asfloat(9.75) ok:asboolean(false) q:post()\n"
                    "print(name:value(), price:asfloat(), ok:asboolean(), q:recno(), q:recordcount())\n"
                    "name:visible(false) print(name:visible())\n"
                    "print(q:sql() == 'select id, name, price, ok from item order by id\\r\\n')\n"
                    "local z = sqlitequery.new()\n"
                    "z:database(q:database())\n"
                    "z:sql(\"select 'a' || char(0) || 'b' as z\")\n"
                    "z:open()\n"
                    "print(#z:getfield('z'):value(), z:getfield('z'):value() == 'a\\0b')"_s),
              (QStringList{u"name\tapple\tvarchar(20)\tvarchar\t20\ttrue"_s,
                           u"1.5\tnumeric(8,2)\ttrue"_s,
                           u"apricot\t9.75\tfalse\t1\t5"_s,
                           u"false"_s, u"true"_s, u"3\ttrue"_s}));
    // Read from the table itself, which shows that post wrote the row and did not just change the
    // query's buffer. False is stored as 0.
    EXPECT_EQ(FShop.QueryFirstValue(u"select name || ' ' || price || ' ' || ok from item where id = 1"_s),
              u"apricot 9.75 0"_s);
}

TEST_F(LuaBindings, AWalkOverAQuerySumsThroughOneFieldObject)
{
    // The field is fetched once, before the loop, and reads from whichever record is current as
    // next moves on. The sum is 1.5 + 2.25 + 0.5 + 3 + 1 = 8.25. After the loop the end is reached
    // and the start is not; from the last record, prior leads to number 4.
    EXPECT_EQ(Lines(u"local q = sqlitequery.new()\n"
                    "q:database(getdatabase('shop'))\n"
                    "q:sql('select price from item')\n"
                    "q:open()\n"
                    "local f, sum, n = q:getfield(0), 0, 0\n"
                    "q:first()\n"
                    "while not q:eof() do sum = sum + f:asfloat() n = n + 1 q:next() end\n"
                    "print(n, sum, q:eof(), q:bof())\n"
                    "q:last() q:prior() print(q:recno())"_s),
              (QStringList{u"5\t8.25\ttrue\tfalse"_s, u"4"_s}));
}

TEST_F(LuaBindings, AnOpenThatFailsLeavesTheDataSetAsItWas)
{
    // The helper called first keeps the message up to its first line break, as more text may
    // follow it. Opening through active(true) and through open fails with the same message, and
    // the query reports itself inactive after the failure. A failed execute gives that message
    // too.
    EXPECT_EQ(Lines(u"local q = sqlitequery.new()\n"
                    "q:database(getdatabase('shop'))\n"
                    "q:sql('select * from nosuch')\n"
                    "local function first(ok, m) return ok, m:match('^[^\\r\\n]*') end\n"
                    "print(first(pcall(q.active, q, true)))\n"
                    "print(q:active())\n"
                    "print(first(pcall(q.open, q)))\n"
                    "print(first(pcall(getdatabase('shop').execute, getdatabase('shop'), 'insert into nosuch values(1)')))"_s),
              (QStringList{u"false\tno such table: nosuch"_s, u"false"_s, u"false\tno such table: nosuch"_s,
                           u"false\tno such table: nosuch"_s}));
}

TEST_F(LuaBindings, TheDatabaseMethodGivesOneTablePerConnection)
{
    // Before a connection is set, the method returns a table whose methods fail. Afterwards it
    // returns the table that getdatabase gives for that connection, the same one on each call. The
    // earlier table is a different object, so a script should ask again after setting the
    // connection.
    EXPECT_EQ(Lines(u"local q = sqlitequery.new()\n"
                    "local none = q:database()\n"
                    "print(pcall(none.execute, none, 'select 1'))\n"
                    "q:database(getdatabase('notes'))\n"
                    "local a = q:database()\n"
                    "print(a == q:database(), a == getdatabase('notes'), a ~= none)"_s),
              (QStringList{u"false\t"_s + Assertion("Unassigned database"), u"true\ttrue\ttrue"_s}));
}

TEST_F(LuaBindings, StaleHandlesRaiseTheirUnassignedTextInsteadOfBeingFollowed)
{
    // These two are created with new and have no owner, so that the host can delete them in the
    // middle of the run. The query works on FShop and not on hostDb, which makes the order of
    // deletion free.
    auto* hostQuery = new TDLQuery;
    hostQuery->SetDatabase(&FShop);
    hostQuery->SetSQLText(u"select * from item"_s);
    hostQuery->Open();
    auto* hostDb = new TDLSQLiteDatabase;
    Open(*hostDb, u"notes.db"_s, u"Gone"_s);
    // Takes the place of the fixture's handler: the current data set is now the query above, and
    // "gone" leads to the connection that will be deleted. Other aliases still go to Answer.
    FEngine->SetOnCallback([&](QObject*, const std::shared_ptr<IInterface>& data) {
        if (auto item = std::dynamic_pointer_cast<IGetCurrentDataSetItem>(data))
            item->SetDataSet(hostQuery);
        auto byAlias = std::dynamic_pointer_cast<IGetDatabaseItem>(data);
        if (byAlias && byAlias->GetAlias() == u"gone"_s)
            byAlias->SetDatabase(hostDb);
        else if (byAlias)
            Answer(data);
    });
    // the host frees its objects while the script still holds them
    FEngine->SetOnPrint([&](QObject*, const QString& value) {
        FOutput += value;
        // The printed line arrives in one piece with its line end. Both objects are deleted inside
        // the handler, before print returns to the script, so the next statement already holds
        // stale handles.
        if (value == u"free them\r\n"_s) {
            delete hostQuery;
            delete hostDb;
        }
    });
    // Two ways for a handle to go stale. Closing the query ends its fields: f fails after the
    // close and goes on failing after the query is opened again, while a newly fetched field
    // works. Deleting the host's objects affects the data set, the field taken from it and the
    // connection, and each raises the text for its own kind.
    QStringList lines = Lines(u"local q = sqlitequery.new()\n"
                              "q:database(getdatabase('shop'))\n"
                              "q:sql('select * from item') q:open()\n"
                              "local f = q:getfield('name')\n"
                              "print(f:value())\n"
                              "q:close()\n"
                              "print(pcall(f.value, f))\n"
                              "q:open()\n"
                              "print(q:getfield('name'):value(), pcall(f.value, f))\n"
                              "local ds, db = getcurrentdataset(), getdatabase('gone')\n"
                              "local hf = ds:getfield('name')\n"
                              "print('free them')\n"
                              "print(pcall(ds.eof, ds))\n"
                              "print(pcall(hf.value, hf))\n"
                              "print(pcall(db.connected, db))"_s);
    EXPECT_EQ(lines, (QStringList{u"apple"_s, u"false\t"_s + Assertion("Unassigned field"),
                                  u"apple\tfalse\t"_s + Assertion("Unassigned field"), u"free them"_s,
                                  u"false\t"_s + Assertion("Unassigned DataSet"),
                                  u"false\t"_s + Assertion("Unassigned field"),
                                  u"false\t"_s + Assertion("Unassigned database")}));
}

TEST_F(LuaBindings, AFailedScriptLosesNothingOfTheHostsFile)
{
    // Puts the whole table into one text, rows in order of id, so that one comparison notices a
    // deleted row as well as a changed value. A row whose name is null drops out of the text,
    // because joining null with anything gives null.
    const auto digest = [this] {
        return FShop.QueryFirstValue(u"select group_concat(id || name || price || ok, ',') from (select * from item order by id)"_s);
    };
    const QString before = digest();
    // Both changes would show in the digest if they stayed: the deletion removes three rows, the
    // update clears the names of the others. The error is raised before any commit.
    EXPECT_FALSE(Run(u"local db = getdatabase('shop')\n"
                     "db:begintransaction()\n"
                     "db:execute('delete from item where id < 4')\n"
                     "db:execute('update item set name = null')\n"
                     "error('half way')"_s));
    EXPECT_EQ(FMessages, u"Lua error: [string \"program\"]:5: half way"_s);
    // the host's own connection keeps the script's transaction: the host rolls it back
    ASSERT_TRUE(FShop.InTransaction());
    // Ending the run has neither committed nor rolled back the transaction, as the connection is
    // the host's and was not created by the script.
    FShop.Rollback();
    // After the rollback the table reads exactly as before the script, with all five rows and
    // their names.
    EXPECT_EQ(digest(), before);
    EXPECT_EQ(FShop.QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
    EXPECT_EQ(FShop.QueryFirstValue(u"select count(*) from pragma_foreign_key_check"_s), u"0"_s);
}
