// The Pascal scripts' database classes and host functions on real files:
// queries and changes through TSQLiteDatabase and TSQLiteQuery, a failure
// half way leaving the table as the script's transaction says, and the
// host's databases reached by alias, as current database and data set.
#include "Zel.Scripting.PasScript.Ext.h"

#include "Zel.Data.DB.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.Scripting.Callbacks.h"
#include "Zel.Scripting.Fixture.h"
#include "Zel.System.Unicode.Tools.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace {

// Runs Pascal scripts against a small SQLite file built anew for each test, and checks both what
// the scripts print and what the file holds afterwards. The host side keeps its own connection
// open on that file and answers the engine's callback requests for a database by alias, the
// current database or the current data set. Script text goes through Lines, which turns the output
// into a list, while Digest reads the file back over a fresh connection and so sees committed data
// only. Objects the engine reports as created are kept as weak pointers, which lets a test prove
// they are gone without owning them.
class PasScriptDatabase : public ScriptFixture<TPasScriptEngineExt>
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // The unique name is what the failing inserts run into later, and the two rows of the
        // second table show whether a delete was undone.
        ZelTest::CreateTestDatabaseFile(Path(u"shop.db"_s),
            u"create table item(id integer primary key, name varchar(20) unique, price numeric(8,2));"
            "insert into item values(1, 'apple', 1.5), (2, 'pear', 2.25), (3, 'plum', 0.5);"
            "create table other(x); insert into other values (1), (2);"_s);
        FShop.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        FShop.SetFileName(Path(u"shop.db"_s));
        FShop.SetAliasName(u"Shop"_s);
        FShop.SetConnected(true);
        // Both callbacks capture this fixture, so they must not stay installed longer than it
        // lives.
        FEngine->SetOnCallback([this](QObject*, const std::shared_ptr<IInterface>& data) { Answer(data); });
        FEngine->SetOnObjectCreated([this](QObject*, QObject* object) { FCreated.append(object); });
    }
    void TearDown() override
    {
        // The callbacks are taken off before the base class tears down, so nothing it releases can
        // call back into the fixture.
        FEngine->SetOnCallback({});
        FEngine->SetOnObjectCreated({});
        ScriptFixture::TearDown();
    }
    // A request is tried against each interface in turn. One that matches nothing, or names an
    // unknown alias, is left unanswered, and the script then sees nil.
    void Answer(const std::shared_ptr<IInterface>& data)
    {
        // The comparison ignores case, so 'SHOP' and 'shop' both find the alias Shop.
        if (auto item = std::dynamic_pointer_cast<IGetDatabaseItem>(data))
            if (CompareTextAZ(FShop.AliasName(), item->GetAlias()) == 0)
                item->SetDatabase(&FShop);
        if (auto item = std::dynamic_pointer_cast<IGetCurrentDatabaseItem>(data))
            item->SetDatabase(FCurrent);
        // The table is closed before its database and name are set again, so a repeated request
        // starts from a newly opened table at its first row. The item gets a pointer to the
        // fixture's own member, which a script must not destroy.
        if (auto item = std::dynamic_pointer_cast<IGetCurrentDataSetItem>(data); item && FCurrent) {
            FTable.Close();
            FTable.SetDatabase(FCurrent);
            FTable.SetTableName(u"item"_s);
            FTable.Open();
            item->SetDataSet(&FTable);
        }
        if (auto item = std::dynamic_pointer_cast<IDisplayDataItem>(data))
            FDisplayed.append(item->GetDataSet());
    }
    // Only the one empty piece after the final line break is dropped: "a\r\n\r\nb\r\n" gives a, an
    // empty line and b. Empty output gives an empty list.
    QStringList Lines(const QString& script)
    {
        EXPECT_TRUE(Run(script)) << FMessages.toStdString();
        QStringList lines = FOutput.split(u"\r\n"_s);
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    QString Digest(const QString& table)
    {
        TDLSQLiteDatabase check;
        check.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        check.SetFileName(Path(u"shop.db"_s));
        check.SetConnected(true);
        EXPECT_EQ(check.QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
        // quote turns a missing value into the text NULL. Without it, one null column would make
        // the whole concatenation null and group_concat would skip that row, while count(*) still
        // counted it.
        return check.QueryFirstValue(u"select count(*) || ':' || group_concat(quote(id) || quote(name) || quote(price), ',') from "_s
            + table);
    }

    TDLSQLiteDatabase FShop;
    // Null means the host has nothing current, which leaves the data set request unanswered too.
    TDLSQLiteDatabase* FCurrent = nullptr;
    // Declared after the connection it may be attached to, so it is destroyed first.
    TDLTable FTable;
    QList<TDataSet*> FDisplayed;
    QList<QPointer<QObject>> FCreated;
};

} // namespace

TEST_F(PasScriptDatabase, AScriptQueriesAndChangesATableThroughTheClasses)
{
    // The total is 1.5 + 4.5 + 0.5 = 6.5, the pear's price having been doubled from 2.25 before
    // the query opens. The script frees the query but leaves the connection to the engine.
    const QString script = u"var db: TSQLiteDatabase; q: TSQLiteQuery; total: Double;\n"
                           "begin\n"
                           "  db := TSQLiteDatabase.Create(nil);\n"
                           "  db.FileName := '"_s + Path(u"shop.db"_s) + u"';\n"
                           "  db.Connected := True;\n"
                           "  db.Execute('update item set price = price * 2 where id = 2');\n"
                           "  q := TSQLiteQuery.Create(nil);\n"
                           "  q.Database := db;\n"
                           "  q.SQL := 'select id, name, price from item order by id';\n"
                           "  q.Open;\n"
                           "  writeln(IntToStr(q.FieldCount) + ' ' + q.Fields(1).FieldName);\n"
                           "  while not q.Eof do begin\n"
                           "    writeln(q.FieldByName('name').AsString + '=' + FloatToStr(q.FieldByName('price').AsFloat));\n"
                           "    total := total + q.Fields(2).AsFloat;\n"
                           "    q.Next;\n"
                           "  end;\n"
                           "  writeln(FloatToStr(total) + ' ' + BoolToStr(q.Database = db, True) + ' ' + q.SQL);\n"
                           "  q.First;\n"
                           "  q.Edit;\n"
                           "  q.FieldByName('name').AsString := 'APPLE';\n"
                           "  q.Post;\n"
                           "  q.Free;\n"
                           "  writeln(BoolToStr(db.InTransaction, True));\n"
                           "end."_s;
    // the query's fields take in the hidden rowid field beside the three columns
    EXPECT_EQ(Lines(script), (QStringList{u"4 name"_s, u"apple=1.5"_s, u"pear=4.5"_s, u"plum=0.5"_s,
                                 u"6.5 True select id, name, price from item order by id"_s, QString(), u"False"_s}))
        << "SQL gives every line followed by a line break";
    // Both ways of changing data have reached the file: the pear through Execute, the apple
    // through Edit and Post on the query.
    EXPECT_EQ(Digest(u"item"_s), u"3:1'APPLE'1.5,2'pear'4.5,3'plum'0.5"_s);
    ASSERT_EQ(FCreated.size(), 2);
    for (const auto& object : FCreated)
        EXPECT_TRUE(object.isNull()) << "the query freed by the script, the connection at the end of the run";
}

TEST_F(PasScriptDatabase, AFailureHalfWayLeavesTheTableAsTheTransactionSays)
{
    // Both failing runs below have to bring the table back to exactly this state.
    const QString before = Digest(u"item"_s);
    const QString open = u"var db: TSQLiteDatabase;\nbegin\n  db := TSQLiteDatabase.Create(nil);\n  db.FileName := '"_s
        + Path(u"shop.db"_s) + u"';\n  db.Connected := True;\n"_s;
    // Caught: the script rolls back itself and goes on.
    const QStringList caught = Lines(open + u"  db.Execute('begin');\n  try\n    db.Execute('insert into item(name) values (''fig'')');\n"
                           "    db.Execute('insert into item(name) values (''pear'')');\n    db.Execute('commit');\n"
                           "  except\n    on E: Exception do begin db.Execute('rollback'); writeln(E.Message); end;\n  end;\n"
                           "  writeln(BoolToStr(db.InTransaction, True));\nend."_s);
    // The message may itself span lines, so it is looked for in the first line and the transaction
    // state in the last.
    ASSERT_GE(caught.size(), 2);
    EXPECT_TRUE(caught[0].contains(u"UNIQUE constraint failed: item.name"_s)) << caught.join(u'|').toStdString();
    EXPECT_EQ(caught.last(), u"False"_s);
    EXPECT_EQ(Digest(u"item"_s), before);
    // Uncaught: the run ends inside the transaction; the connection goes with the run and nothing is kept.
    EXPECT_FALSE(Run(open + u"  db.Execute('begin');\n  db.Execute('delete from other');\n"
                            "  db.Execute('insert into item(name) values (''fig'')');\n"
                            "  db.Execute('insert into item(name) values (''plum'')');\nend."_s));
    EXPECT_TRUE(FMessages.contains(u"[Runtime error] (9:3), bytecode(0:"_s)) << FMessages.toStdString();
    EXPECT_EQ(Digest(u"item"_s), before);
    TDLSQLiteDatabase check;
    check.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    check.SetFileName(Path(u"shop.db"_s));
    check.SetConnected(true);
    // The delete succeeded before the insert failed, so two rows here mean the whole transaction
    // was dropped, not just the failing statement.
    EXPECT_EQ(check.QueryFirstValue(u"select count(*) from other"_s), u"2"_s);
    // Committed: the whole change is there.
    ASSERT_TRUE(Run(open + u"  db.Execute('begin; insert into item(name) values (''fig''); delete from other where x = 1; commit');\nend."_s))
        << FMessages.toStdString();
    // The fig gets id 4, one above the highest id present, because the rolled back inserts used
    // none up. Its price was never given and shows as NULL.
    EXPECT_EQ(Digest(u"item"_s), u"4:1'apple'1.5,2'pear'2.25,3'plum'0.5,4'fig'NULL"_s);
}

TEST_F(PasScriptDatabase, TheHostFunctionsGiveSeparateConnectionsAndTheHostsDataSet)
{
    FCurrent = &FShop;
    QPointer<TDataSet> hostTable = &FTable;
    const QStringList lines = Lines(
        u"var a, b, c: TSQLiteDatabase; ds: TDataSet;\n"
        "begin\n"
        "  a := GetDatabase('SHOP'); b := GetDatabase('shop'); c := GetCurrentDatabase;\n"
        "  writeln(BoolToStr(a <> b, True) + ' ' + BoolToStr(a.Connected, True) + ' ' + ExtractFileName(c.FileName));\n"
        "  writeln(BoolToStr(Assigned(GetDatabase('nobody')), True));\n"
        "  a.Execute('insert into item(name) values (''kiwi'')');\n"
        "  a.Free;\n"
        "  ds := GetCurrentDataSet;\n"
        "  writeln(IntToStr(ds.FieldCount) + ' ' + ds.FieldByName('name').AsString);\n"
        "  DisplayData(ds);\n"
        "  ds.Free;\n"
        "end."_s);
    // The handles a and b differ although the host answered both aliases with the same connection
    // object. The unknown alias gives nil.
    EXPECT_EQ(lines, (QStringList{u"True True shop.db"_s, u"False"_s, u"4 apple"_s}));
    EXPECT_FALSE(hostTable.isNull()) << "Free of the host's data set does nothing";
    EXPECT_EQ(FDisplayed, (QList<TDataSet*>{&FTable}));
    // The kiwi went in through the script's connection and is counted through the host's: 3 + 1 =
    // 4.
    EXPECT_EQ(FShop.QueryFirstValue(u"select count(*) from item"_s), u"4"_s);
    EXPECT_TRUE(FShop.Connected()) << "the host's own connection is untouched";
    // One object each for a, b and c. The failed lookup and the host's data set add none.
    ASSERT_EQ(FCreated.size(), 3);
    for (const auto& object : FCreated)
        EXPECT_TRUE(object.isNull());
    // With nothing current the functions give nil.
    FCurrent = nullptr;
    // The or gives False only if both functions return nil.
    EXPECT_EQ(Lines(u"begin writeln(BoolToStr(Assigned(GetCurrentDatabase) or Assigned(GetCurrentDataSet), True)); end."_s),
        QStringList{u"False"_s});
}

TEST_F(PasScriptDatabase, FieldsOfAClosedDataSetAreNeverFollowed)
{
    EXPECT_FALSE(Run(u"var db: TSQLiteDatabase; q: TSQLiteQuery; f: TField;\n"
                     "begin\n"
                     "  db := TSQLiteDatabase.Create(nil);\n"
                     "  db.FileName := '"_s + Path(u"shop.db"_s) + u"';\n"
                     "  db.Connected := True;\n"
                     "  q := TSQLiteQuery.Create(nil);\n"
                     "  q.Database := db;\n"
                     "  q.SQL := 'select name from item';\n"
                     "  q.Open;\n"
                     "  f := q.FieldByName('name');\n"
                     "  q.Free;\n"
                     "  writeln(f.AsString);\n"
                     "end."_s));
    EXPECT_TRUE(FMessages.contains(u"(12:3), bytecode(0:"_s) && FMessages.endsWith(u"Access to a freed object\r\n"_s))
        << FMessages.toStdString();
}
