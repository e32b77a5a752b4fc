/*
 * Reads a small SQLite file through ODBC and compares what the metadata reader, the cursors and
 * the connection report with a known schema, then checks the ODBC helper functions on their own.
 * The fixture writes the file with the native SQLite classes and opens it again through an ODBC
 * connection string. FMetadata is attached but not yet read, so a case that looks at tables calls
 * Refresh first. The last three cases use no fixture and open no connection.
 */
#include "Zel.ADO.Metadata.h"

#include "Zel.DbCommon.TypeMapping.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Odbc.h"
#include "Zel.Test.SQLite.h"
#include "Zel.Test.Support.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

using namespace Qt::StringLiterals;

namespace {

// A source with what a reader must tell apart: a view, a two-column key, a
// descending index, a size, NOT NULL, a fixed-scale number, a column order
// that differs from the alphabet.
const QString kFixture = uR"(
create table customers (zeta integer primary key, CustomerID varchar(50) not null, note text, amount numeric(10,2));
create index customers_name on customers (CustomerID desc);
create table order_lines (order_id integer not null, line integer not null, qty integer, primary key (order_id, line));
create view rich as select * from customers where amount > 100;
insert into customers values (1, 'first', null, 12.5), (2, 'second', 'x', 250), (3, 'third', '', null);
insert into order_lines values (1, 1, 5), (1, 2, 6);
)"_s;

class AdoOdbcTest : public ZelTest::TSQLiteFileTest
{
protected:
    void SetUp() override
    {
        ZelTest::TSQLiteFileTest::SetUp();
        ZelTest::OdbcSandbox();
        FFile = Path(u"source.db"_s);
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(FFile);
        db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        db.Execute(kFixture);
        // The writer lets go of the file here; as a local it would otherwise stay connected until
        // SetUp ends, beside the ODBC connection opened next.
        db.SetConnected(false);
        FDatabase.Connection()->SetConnectionString(ZelTest::TOdbcSandbox::SQLiteConnectionString(FFile));
        FDatabase.SetConnected(true);
        FMetadata.SetTypeMappings(DefaultTypeMappings());
        FMetadata.SetDatabase(&FDatabase);
    }
    void TearDown() override
    {
        // FMetadata outlives this method, so it is detached from the database before the base's
        // TearDown runs.
        FMetadata.SetDatabase(nullptr);
        ZelTest::TSQLiteFileTest::TearDown();
    }
    // Matches the name by exact case and answers nullptr when there is none. The pointer leads
    // into FMetadata's own list, so comparing two results compares object identity.
    TADOTableInfo* Table(const QString& name)
    {
        for (TBaseTableInfo* table : *FMetadata.Tables())
            if (table->TableName() == name)
                return static_cast<TADOTableInfo*>(table);
        return nullptr;
    }
    // Writes the columns in the reader's order, so one comparison covers names, types and
    // sequence. A size of 50 without precision or scale gives "CustomerID TEXT(50,,) not null";
    // what the source does not tell stays empty between the commas.
    static QString Describe(const TBaseTableInfo& table)
    {
        QStringList columns;
        for (const TBaseFieldInfo* f : *table.Fields())
            columns.append(u"%1 %2(%3,%4,%5)%6"_s.arg(f->FieldName(), f->SQLType(), f->Size(), f->Precision(), f->Scale(),
                                                      f->NotNull() ? u" not null"_s : QString()));
        return columns.join(u"; "_s);
    }
    static QString DescribeIndexes(const TBaseTableInfo& table)
    {
        QStringList indexes;
        for (const TBaseIndexInfo* index : *table.Indexes()) {
            QStringList columns;
            for (const TBaseIndexFieldInfo* c : *index->IndexFields())
                columns.append(c->FieldName() + u' ' + c->SortOrder());
            indexes.append(u"%1%2%3(%4)"_s.arg((index->Options() & ixPrimary) ? u"pk "_s : QString(),
                                               (index->Options() & ixUnique) ? u"unique "_s : QString(),
                                               QString(index->IndexName()), columns.join(u", "_s)));
        }
        // Sorted so that the order in which the reader lists indexes does not matter; the column
        // order within an index is kept, since it belongs to the key.
        indexes.sort();
        return indexes.join(u"; "_s);
    }

    QString FFile;
    // Declared before FMetadata and so destroyed after it, since the reader is given a pointer to
    // this object.
    TADODatabase FDatabase;
    TADOMetadata FMetadata;
};

TEST_F(AdoOdbcTest, ReaderListsTablesWithColumnsInOrderAndKeysAsOneIndex)
{
    FMetadata.Refresh();
    QStringList names;
    for (TBaseTableInfo* table : *FMetadata.UserTables())
        names.append(table->TableName());
    names.sort();
    EXPECT_EQ(names, (QStringList{u"customers"_s, u"order_lines"_s}));   // the view is not a table
    ASSERT_NE(Table(u"customers"_s), nullptr);
    // The SQLite driver tells NUMERIC as a floating type, without precision.
    EXPECT_EQ(Describe(*Table(u"customers"_s)),
              u"zeta INTEGER(,,); CustomerID TEXT(50,,) not null; note TEXT(,,); amount FLOAT(,,)"_s);
    EXPECT_EQ(Describe(*Table(u"order_lines"_s)),
              u"order_id INTEGER(,,) not null; line INTEGER(,,) not null; qty INTEGER(,,)"_s);
    const QString lines = DescribeIndexes(*Table(u"order_lines"_s));
    EXPECT_TRUE(lines.startsWith(u"pk "_s)) << lines.toStdString();
    EXPECT_TRUE(lines.contains(u"(order_id ASC, line ASC)"_s)) << lines.toStdString();
    EXPECT_EQ(Table(u"order_lines"_s)->Indexes()->Count(), 1);
    const QString customers = DescribeIndexes(*Table(u"customers"_s));
    EXPECT_TRUE(customers.contains(u"customers_name(CustomerID "_s)) << customers.toStdString();
    EXPECT_TRUE(customers.contains(u"pk "_s)) << customers.toStdString();
}

TEST_F(AdoOdbcTest, SecondRefreshDropsTablesGoneFromTheSource)
{
    FMetadata.Refresh();
    TADOTableInfo* kept = Table(u"customers"_s);
    ASSERT_NE(kept, nullptr);
    // The schema is changed over the same connection but past FMetadata, which is brought up to
    // date only by the next Refresh.
    FDatabase.ExecuteCommand(u"drop table order_lines"_s);
    FDatabase.ExecuteCommand(u"alter table customers add column extra integer"_s);
    FMetadata.Refresh();
    EXPECT_EQ(FMetadata.Tables()->Count(), 1);
    EXPECT_EQ(Table(u"order_lines"_s), nullptr);
    EXPECT_EQ(Table(u"customers"_s), kept);   // the description of a table still there stays
    // Four declared columns and the added one: the kept object has its fields read again.
    EXPECT_EQ(kept->Fields()->Count(), 5);
}

TEST_F(AdoOdbcTest, FieldsFollowTheCursorAndAreFoundByNameWithoutCase)
{
    const IZelDataSetPtr rows = FDatabase.OpenTableIntf(u"customers"_s);
    EXPECT_EQ(rows->GetFieldCount(), 4);
    EXPECT_EQ(rows->GetFields(-1), nullptr);
    EXPECT_EQ(rows->GetFields(4), nullptr);
    EXPECT_EQ(rows->FieldByName(u"nosuch"_s), nullptr);
    // Both fields are fetched once, before the loop, and read again at every row, which works only
    // if they follow the cursor rather than hold the first row's value.
    const IZelFieldPtr name = rows->FieldByName(u"customerid"_s);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetFieldName(), u"CustomerID"_s);
    EXPECT_FALSE(name->GetRequired());   // even for a NOT NULL column
    const IZelFieldPtr note = rows->GetFields(2);
    QStringList seen;
    for (; !rows->Eof(); rows->Next())
        seen.append(name->GetAsVariant().toString() + u'=' + (note->GetAsVariant().isNull() ? u"NULL"_s : note->GetAsVariant().toString()));
    // NULL and empty text stay apart: the first row's note gives "first=NULL", the third's ''
    // gives "third=".
    EXPECT_EQ(seen, (QStringList{u"first=NULL"_s, u"second=x"_s, u"third="_s}));
    rows->First();   // a forward-only result runs again
    EXPECT_FALSE(rows->Eof());
    EXPECT_EQ(name->GetAsVariant().toString(), u"first"_s);
    EXPECT_EQ(rows->FieldByName(u"zeta"_s)->GetAsVariant(), QVariant(qint64(1)));
}

// The expected pairs fit a ring of "", [] and ``. Starting at "", three failures try "", [] and ``
// and stay on the last; the next failing call starts there, tries ``, "" and [] and stays on [].
// The steps build on each other, so their order matters.
TEST_F(AdoOdbcTest, QuotePairsRotateAfterFailuresAndTheReachedPairStays)
{
    EXPECT_EQ(FDatabase.QuoteChars(), u"\"\""_s);
    EXPECT_EQ(FDatabase.GetRecordCount(u"nosuch"_s), 0);   // three attempts, then 0
    EXPECT_EQ(FDatabase.QuoteChars(), u"``"_s);
    EXPECT_EQ(FDatabase.GetRecordCount(u"customers"_s), 3);   // the pair reached is tried first
    EXPECT_EQ(FDatabase.QuoteChars(), u"``"_s);
    EXPECT_THROW(FDatabase.OpenTableIntf(u"nosuch"_s), std::exception);
    EXPECT_EQ(FDatabase.QuoteChars(), u"[]"_s);
    // The name is split at the dot, each part is quoted with the pair now current, and a closing
    // bracket inside a part is doubled.
    EXPECT_EQ(FDatabase.QuoteName(u"dbo.Or]ders"_s), u"[dbo].[Or]]ders]"_s);
}

TEST_F(AdoOdbcTest, RollbackTakesBackWhatTheTransactionWrote)
{
    FDatabase.BeginTransaction();
    EXPECT_TRUE(FDatabase.InTransaction());
    FDatabase.ExecuteCommand(u"insert into order_lines values (9, 9, 9)"_s);
    FDatabase.Rollback();
    EXPECT_FALSE(FDatabase.InTransaction());
    EXPECT_EQ(FDatabase.GetRecordCount(u"order_lines"_s), 2);
    FDatabase.BeginTransaction();
    // The same key (9, 9) again: the primary key would refuse it had the rollback left the first
    // row behind. The fixture's two rows then become three.
    FDatabase.ExecuteCommand(u"insert into order_lines values (9, 9, 9)"_s);
    FDatabase.Commit();
    EXPECT_EQ(FDatabase.GetRecordCount(u"order_lines"_s), 3);
}

TEST_F(AdoOdbcTest, ConnectFailuresCarryTheDiagnosticButNeverThePassword)
{
    const struct
    {
        QString Connection, State;
    } cases[] = {
        {u"DSN=nosuch_source;UID=u;PWD=s3cr3t-pw;"_s, u"IM002"_s},
        // A driver name the ini file does not list is taken as a library path.
        {u"DRIVER={No Such Driver};PWD={s3cr3t-pw;x}"_s, u"01000"_s},
    };
    for (const auto& [connection, state] : cases) {
        SCOPED_TRACE(connection.toStdString());
        TADODatabase db;
        db.Connection()->SetConnectionString(connection);
        try {
            db.SetConnected(true);
            // ADD_FAILURE does not leave the test, so the check of Connected below runs in either
            // case.
            ADD_FAILURE() << "connected";
        } catch (const ECustomException& e) {
            EXPECT_TRUE(e.Message().startsWith(u'[' + state + u']')) << e.Message().toStdString();
            EXPECT_EQ(e.GetParam(u"SQLState"_s), state);
            EXPECT_FALSE(e.GetParam(u"NativeError"_s).isEmpty());
            EXPECT_FALSE(e.Message().contains(u"s3cr3t"_s));
        }
        EXPECT_FALSE(db.Connected());
    }
}

TEST(AdoOdbcLayer, PasswordsAreMaskedWhereverTheyStand)
{
    const struct
    {
        // The rows cover keys in lower and mixed case, a blank before the equals sign and values
        // in braces. {se;cret} ends at its closing brace; ending it at the semicolon would leave
        // "cret}" readable. In the last row PWD is a value, not a key, so nothing changes.
        QString In, Out;
    } cases[] = {
        {u"DSN=a;PWD=secret;UID=u"_s, u"DSN=a;PWD=***;UID=u"_s},
        {u"pwd=secret"_s, u"pwd=***"_s},
        {u"DRIVER={x};PWD={se;cret};UID=u"_s, u"DRIVER={x};PWD=***;UID=u"_s},
        {u"DSN=a; Pwd =secret"_s, u"DSN=a; Pwd =***"_s},
        {u"DSN=PWD;UID=u"_s, u"DSN=PWD;UID=u"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskConnectionPassword(c.In), c.Out) << c.In.toStdString();
}

// Each SQL type passes through two steps, first to an ADO type number and then, with precision and
// scale, to a field type. NUMERIC of 10 and 2 gives ftBCD, while precision 30 or scale 6 gives
// ftFMTBcd.
TEST(AdoOdbcLayer, TypesMapAsTheReaderNamesThem)
{
    const struct
    {
        int SqlType, Precision, Scale;
        TFieldType Type;
    } cases[] = {
        {SQL_NUMERIC, 10, 2, ftBCD},    {SQL_NUMERIC, 30, 2, ftFMTBcd}, {SQL_DECIMAL, 10, 6, ftFMTBcd},
        {SQL_BIT, 0, 0, ftBoolean},     {SQL_TINYINT, 0, 0, ftSmallint}, {SQL_BIGINT, 0, 0, ftLargeint},
        {SQL_REAL, 0, 0, ftFloat},      {SQL_DOUBLE, 0, 0, ftFloat},    {SQL_WVARCHAR, 0, 0, ftWideString},
        {SQL_LONGVARCHAR, 0, 0, ftMemo}, {SQL_WLONGVARCHAR, 0, 0, ftWideMemo}, {SQL_VARBINARY, 0, 0, ftVarBytes},
        {SQL_LONGVARBINARY, 0, 0, ftBlob}, {SQL_TYPE_DATE, 0, 0, ftDate}, {SQL_TYPE_TIMESTAMP, 0, 0, ftDateTime},
        {SQL_TIME, 0, 0, ftTime},      {-11, 0, 0, ftGuid},            {-150, 0, 0, ftUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapAdoDataType(OdbcTypeToAdoType(c.SqlType), c.Precision, c.Scale, true), c.Type)
            << "SQL type " << c.SqlType;
    // The rows above pass true as the last argument; with false, precision 10 and scale 2 end in
    // ftFloat here.
    EXPECT_EQ(MapAdoDataType(131, 10, 2, false), ftFloat);
    EXPECT_EQ(OdbcTypeToAdoType(-150), 132);
}

TEST(AdoOdbcLayer, DataSourcesDriversAndTheFileDsnFolderComeFromTheIniFiles)
{
    ZelTest::TOdbcSandbox& sandbox = ZelTest::OdbcSandbox();
    // Added before the lists are read, so the source must show up among them.
    sandbox.AddSQLiteDsn(u"korvane_listed"_s, sandbox.Path(u"listed.db"_s));
    bool found = false;
    for (const TOdbcDataSource& source : OdbcDataSources())
        if (source.Name == u"korvane_listed"_s) {
            found = true;
            EXPECT_EQ(source.Description, u"SQLite3"_s);   // the driver manager answers the driver's name
        }
    EXPECT_TRUE(found);
    const QStringList drivers = OdbcDrivers();
    EXPECT_TRUE(drivers.contains(u"SQLite3"_s)) << drivers.join(u", "_s).toStdString();
    EXPECT_TRUE(drivers.contains(u"PostgreSQL Unicode"_s));
    EXPECT_EQ(OdbcFileDsnFolder(), sandbox.DsnFolder());
}

} // namespace
