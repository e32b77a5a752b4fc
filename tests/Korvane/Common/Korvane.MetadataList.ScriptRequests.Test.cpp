// A Lua script's requests answered over the real list of open databases,
// the way the Scripting tab answers them: by alias, the current database
// and one data set on the current schema object.
#include "Korvane.MetadataList.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.Scripting.Callbacks.h"
#include "Zel.Scripting.Lua.Ext.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Plays the host side of the script engine: printed text is collected in FOutput, requests go to
// Answer(), and a printed line starting with "select " moves the list's selection while the script
// is still running.
class ScriptRequests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        KorvaneBaseSettings()->SetSortDatabases(false);
        // Each table t holds its database's name as its one row, so a query shows which file
        // answered; u has two columns and no rows.
        for (const QString& name : {u"alpha"_s, u"\u00c4rger"_s}) {
            const QString file = ZelTest::CreateTestDatabaseFile(FDir.path() + u'/' + name + u".db"_s,
                u"create table t(a); insert into t values('"_s + name + u"'); create table u(x, y);"_s);
            FList.OpenDatabase(file, name, false, {}, nullptr);
        }
        // Opening a database makes it current, so both selections are cleared to start each test
        // with nothing selected.
        FList.SetCurrentMetadata(nullptr);
        FList.SetCurrentItem(nullptr);
        FEngine->SetOnPrint([this](QObject*, const QString& value) {
            FOutput += value;
            // "select " is 7 characters, so mid(7) leaves the object name, and trimmed() drops any
            // line end printed with it.
            if (value.startsWith(u"select "_s))
                FList.SelectItem(u"alpha"_s, value.mid(7).trimmed());
        });
        FEngine->SetOnCallback([this](QObject*, const std::shared_ptr<IInterface>& data) { Answer(data); });
    }

    void Answer(const std::shared_ptr<IInterface>& data)
    {
        // An unknown alias leaves the item unanswered, and the script's call then returns no value
        // at all.
        if (auto item = std::dynamic_pointer_cast<IGetDatabaseItem>(data))
            if (TDLSQLiteMetadata* model = FList.FindAlias(item->GetAlias()))
                item->SetDatabase(FList.DatabaseOf(model));
        if (auto item = std::dynamic_pointer_cast<IGetCurrentDatabaseItem>(data))
            if (TDLSQLiteMetadata* model = FList.CurrentMetadata())
                item->SetDatabase(FList.DatabaseOf(model));
        if (auto item = std::dynamic_pointer_cast<IGetCurrentDataSetItem>(data)) {
            QString alias, name;
            FList.GetCurrentItemName(alias, name);
            if (TDLSQLiteMetadata* model = FList.CurrentMetadata(); model && !name.isEmpty()) {
                // The same table object is closed, pointed at the new selection and reopened, so
                // data sets handed out earlier in the script follow it too.
                FTable.Close();
                FTable.SetDatabase(FList.DatabaseOf(model));
                FTable.SetTableName(name);
                FTable.Open();
                item->SetDataSet(&FTable);
            }
        }
    }

    // Clears the output first, so the returned text belongs to this run alone. A failing script is
    // reported with its messages, but the text printed so far is still returned.
    QString Run(const QString& script)
    {
        FOutput.clear();
        QString messages;
        FEngine->SetScript(script);
        EXPECT_TRUE(FEngine->Run(messages)) << messages.toStdString();
        return FOutput;
    }

    // Declared first and so destroyed last: the list and the table let go of their files before
    // the directory is removed.
    QTemporaryDir FDir;
    TMetadataList FList;
    TDLTable FTable;
    std::shared_ptr<TLuaScriptEngineExt> FEngine = std::make_shared<TLuaScriptEngineExt>();
    QString FOutput;
};

} // namespace

TEST_F(ScriptRequests, AnAliasIsFoundIgnoringTheCaseOfAToZOnly)
{
    EXPECT_EQ(Run(u"print(getdatabase('ALPHA') == getdatabase('alpha'), select('#', getdatabase('nobody')))\n"
                  "print(getdatabase('\u00c4RGER') ~= nil, getdatabase('\u00c4RGER') == getdatabase('\u00c4rger'), select('#', getdatabase('\u00e4rger')))\n"
                  "local db = getdatabase('Alpha')\n"
                  "db:execute(\"insert into t values('from the script')\")\n"_s),
              u"true\t0\r\ntrue\ttrue\t0\r\n"_s);
    // One row comes from SetUp() and one from the script, which shows that the script wrote
    // through the list's own connection.
    EXPECT_EQ(FList.DatabaseOf(FList.FindAlias(u"alpha"_s))->QueryFirstValue(u"select count(*) from t"_s), u"2"_s);
    EXPECT_TRUE(FList.DatabaseOf(FList.FindAlias(u"alpha"_s))->Connected()) << "the host's connection stays open";
}

TEST_F(ScriptRequests, NothingCurrentAnswersObjectsWithoutAHandle)
{
    // Unlike an unknown alias, these two calls return objects even with nothing selected; their
    // methods raise, and pcall turns that into false and the message.
    EXPECT_EQ(Run(u"local db = getcurrentdatabase()\n"
                  "print(pcall(db.execute, db, 'select 1'))\n"
                  "local ds = getcurrentdataset()\n"
                  "print(pcall(ds.open, ds))"_s),
              u"false\tUnassigned database (Zel.Scripting.Lua.Ext)\r\nfalse\tUnassigned DataSet (Zel.Scripting.Lua.Ext)\r\n"_s);
}

TEST_F(ScriptRequests, TheCurrentDataSetIsOneObjectShowingTheLatestSelection)
{
    FList.SelectItem(u"alpha"_s, u"t"_s);
    ASSERT_NE(FList.CurrentMetadata(), nullptr);
    // The printed "select u" changes the selection between the two requests. Afterwards a and b
    // are equal and both show u: x, y and the rowid make 3 fields, with 0 records.
    EXPECT_EQ(Run(u"local a = getcurrentdataset()\n"
                  "print(a:fieldcount(), a:getfield(1):value(), getcurrentdatabase() == getdatabase('alpha'))\n"
                  "print('select u')\n"
                  "local b = getcurrentdataset()\n"
                  "print(a == b, a:fieldcount(), b:recordcount())"_s),
              // the counts take in the table's hidden rowid field
              u"2\talpha\ttrue\r\nselect u\r\ntrue\t3\t0\r\n"_s);
}
