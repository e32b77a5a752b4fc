// The builder's providers over a real file and its schema model: the names
// offered and their order, virtual and shadow tables, the default database,
// columns and keys read on the connection, a freed connection, the quotes.
#include "Zel.SQLiteMetaProvider.h"

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLiteSyntaxProvider.h"
#include "Zel.Test.SQLite.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Chains the parts under test: the connection feeds the schema model, and the provider uses both.
// FDb is declared first and so destroyed last, after the model and the provider that point to it.
class MetaProviderTest : public TSQLiteFileTest
{
protected:
    void SetUp() override
    {
        TSQLiteFileTest::SetUp();
        FDb = std::make_unique<TDLSQLiteDatabase>();
        FDb->SetSQLite3Driver(&FDriver);
        FDb->SetFileName(Path(u"shop.db"_s));
        FDb->CreateDatabase(0, 4096, u"UTF-8"_s, {});
        // Opens the connection if creating the file has not already done so, since the statements
        // below need it.
        if (!FDb->Connected())
            FDb->SetConnected(true);
        // The names are picked to be awkward: a keyword, names with a blank, and tables created
        // out of alphabetical order so that sorting shows. The table "my table" has a generated
        // column, and the fts5 table brings shadow tables with it.
        FDb->Execute(u"create table zebra (id integer primary key);"
                     u"create table \"order\" (id integer primary key, zebra_id int references zebra(id), note text);"
                     u"create table \"my table\" (a int, b int generated always as (a * 2));"
                     u"create table apple (x);"
                     u"create view \"b view\" as select * from apple;"
                     u"create virtual table docs using fts5(body);"_s);
        FModel.SetDatabase(FDb.get());
        // The refresh comes after the statements, so that the model reads a schema that already
        // holds these objects.
        FModel.Refresh();
        FProvider.SetConnection(FDb.get());
        FProvider.SetMetadata(&FModel);
    }
    void TearDown() override
    {
        // The model lets go of the connection before the base class cleans up.
        FModel.SetDatabase(nullptr);
        TSQLiteFileTest::TearDown();
    }

    // Loads the objects of one database into a fresh container and gives each as its kind and
    // name, in the order offered. A view is labelled as such before the system mark is looked at.
    QStringList Loaded(const QString& database, bool showShadow = false)
    {
        FProvider.SetShowShadowTables(showShadow);
        TQBMetadataContainer container;
        FProvider.LoadMetadataObjects(nullptr, &container, TQBMetadataFilter(), database);
        QStringList names;
        for (const TQBMetadataObject& o : container.Objects())
            names << (o.Kind == qokView ? u"view "_s : o.System ? u"system "_s : u"table "_s) + o.Name;
        return names;
    }

    std::unique_ptr<TDLSQLiteDatabase> FDb;
    TDLSQLiteMetadata FModel;
    TZelSQLiteMetadataProvider FProvider;
};

} // namespace

TEST_F(MetaProviderTest, OffersTablesSortedVirtualTablesAsSystemObjectsAndViews)
{
    // Names with a blank come in brackets but sort by the bare name, so "[my table]" stands
    // between apple and order. The virtual table follows the plain tables, and the view comes
    // last.
    const QStringList expected {u"table apple"_s, u"table [my table]"_s, u"table order"_s, u"table zebra"_s,
                                u"system docs"_s, u"view [b view]"_s};
    EXPECT_EQ(Loaded(QString()), expected);
    // Naming "main" offers as many objects as naming no database.
    EXPECT_EQ(Loaded(u"main"_s).size(), expected.size());
    // the FTS table's shadow tables only when asked for
    EXPECT_FALSE(Loaded(QString()).join(u' ').contains(u"docs_data"_s));
    EXPECT_TRUE(Loaded(QString(), true).join(u' ').contains(u"docs_data"_s));
    TQBMetadataContainer none;
    // Without a model the load adds nothing and raises nothing.
    FProvider.SetMetadata(nullptr);
    FProvider.LoadMetadataObjects(nullptr, &none, TQBMetadataFilter(), QString());
    EXPECT_TRUE(none.Objects().isEmpty());
}

TEST_F(MetaProviderTest, StatementsRunOnTheConnectionThroughTheProvidersQuery)
{
    EXPECT_EQ(FProvider.ConnectionDescription(), u"SQLite Connection"_s);
    EXPECT_TRUE(FProvider.Connected());
    // The generated column b is listed along with the stored one.
    EXPECT_EQ(FProvider.ReadColumns(QString(), u"my table"_s), (QStringList{u"a"_s, u"b"_s}));
    // A table name may arrive already in the brackets that the provider puts around names.
    EXPECT_EQ(FProvider.ReadColumns(u"main"_s, u"[order]"_s), (QStringList{u"id"_s, u"zebra_id"_s, u"note"_s}));
    const QList<TQBForeignKey> keys = FProvider.ReadForeignKeys(QString(), u"order"_s);
    // Stops the test before keys[0] would be read from an empty list.
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys[0].ChildColumn, u"zebra_id"_s);
    EXPECT_EQ(keys[0].ParentTable, u"zebra"_s);
    EXPECT_EQ(keys[0].ParentColumn, u"id"_s);
    // a quote in a name stays inside the literal
    EXPECT_TRUE(FProvider.ReadColumns(QString(), u"x'); drop table apple; --"_s).isEmpty());
    EXPECT_TRUE(FDb->TableExists(u"apple"_s));
    // The value goes in through a bound parameter, and is read back as text.
    FProvider.ExecSQL(u"insert into apple values (?)"_s, {42});
    EXPECT_EQ(FProvider.ReadValues(u"select x from apple"_s), QStringList{u"42"_s});
    TZelSQLiteSyntaxProvider syntax;
    TQBSQLContext context {&FProvider, &syntax};
    EXPECT_EQ(syntax.Databases(&context), QStringList{u"main"_s});
    EXPECT_EQ(syntax.GetQuoteBegin() + syntax.GetQuoteEnd(), u"[]"_s);
    EXPECT_EQ(syntax.DefaultDatabaseName(&context), u"main"_s);
}

TEST_F(MetaProviderTest, AFreedConnectionIsForgottenAndAMissingOneNamed)
{
    // The model is detached first, because the connection is deleted in the next line.
    FModel.SetDatabase(nullptr);
    FDb.reset();
    // Nobody has told the provider: it drops its pointer by itself when the connection is
    // destroyed.
    EXPECT_EQ(FProvider.Connection(), nullptr);
    EXPECT_FALSE(FProvider.Connected());
    // Connecting and reading columns both fail with the same message, so the caller learns that a
    // connection is missing instead of getting an empty list.
    EXPECT_EQ(RaisedMessage([&] { FProvider.Connect(); }),
              u"Connection object is not specified (property Connection is not assigned)"_s);
    EXPECT_EQ(RaisedMessage([&] { FProvider.ReadColumns(QString(), u"apple"_s); }),
              u"Connection object is not specified (property Connection is not assigned)"_s);
}
