/*
 * Runs text and file imports against a real SQLite database and checks that an import is stored as
 * a whole or leaves the database as it was. The fixture makes the database, writes the input files
 * and builds settings from what detection finds in them. Most failure tests take a digest of the
 * database, let an import be canceled, fail or be killed, and compare the digest again. The
 * progress callback is the lever for this: returning true cancels, and it can also throw or kill
 * the process at a chosen point.
 */
#include "Korvane.ImportRun.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.DataImporter.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Digest.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// A CSV text of Rows numbered rows: id, a name with a comma, a decimal.
QByteArray NumberedCsv(int Rows, char Delimiter = ',')
{
    QByteArray text = "id" + QByteArray(1, Delimiter) + "name" + QByteArray(1, Delimiter) + "amount\r\n";
    // The name contains a comma and is therefore quoted. Row 7 reads 7,"name 7, x",7.25 with the
    // default delimiter.
    for (int i = 1; i <= Rows; ++i)
        text += QByteArray::number(i) + Delimiter + "\"name " + QByteArray::number(i) + ", x\"" + Delimiter
                + QByteArray::number(i) + ".25\r\n";
    return text;
}

QString Value(TDLSQLiteDatabase& Db, const QString& Sql)
{
    return Db.QueryFirstValue(Sql);
}

// Besides the tables a test makes itself, the database has a parent and a child table with a
// foreign key, so damage outside the import's own table shows up in the digest and in the foreign
// key check.
class ImportRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Test.Open();
        // Both child rows point to existing parents, so the foreign key check starts out with no
        // rows.
        Test.Db.Execute(u"create table parent (id integer primary key);"
                        "insert into parent values (1), (2);"
                        "create table child (id integer primary key, pid integer references parent(id), t text);"
                        "insert into child values (1, 1, 'a'), (2, 2, 'b');"_s);
    }
    QString Write(const QString& Name, const QByteArray& Bytes)
    {
        const QString path = Test.Path(Name);
        ZelTest::WriteFile(path, Bytes);
        return path;
    }
    // Fills the settings with what detection found in the file, as far as it goes; the test
    // chooses only the table and whether it is new.
    TTextImportSettings Settings(const QString& File, bool NewTable, const QString& Table)
    {
        const TTextFileDetection found = DetectTextFile(File);
        // The settings carry a plain pointer to this encoding and FEncoding owns it. A second call
        // replaces the object, so settings made earlier must have been used by then.
        FEncoding = ImportEncoding(found.Encoding, found.CodePage);
        TTextImportSettings s;
        s.FileName = File;
        s.Encoding = FEncoding.get();
        s.Delimiter = found.Delimiter;
        s.DecimalSeparator = found.DecimalSeparator;
        s.HasFieldNames = found.HasFieldNames;
        s.NewTable = NewTable;
        s.AutoDetect = true;
        s.TableName = Table;
        return s;
    }
    // To be called after an import has ended: the file must be intact, no foreign key may be
    // broken, and the run must have closed its own transaction. It would fail while a test holds a
    // transaction of its own.
    void ExpectSound()
    {
        EXPECT_EQ(Value(Test.Db, u"pragma integrity_check"_s), u"ok"_s);
        EXPECT_EQ(Value(Test.Db, u"select count(*) from pragma_foreign_key_check"_s), u"0"_s);
        EXPECT_FALSE(Test.Db.InTransaction());
    }

    ZelTest::TTestDatabase Test;
    std::unique_ptr<TEncoding> FEncoding;
};

} // namespace

TEST(TextImportDetection, EncodingButtonsFollowTheDetectedCodePage)
{
    // Code page 0 and 20127 both lead to ASCII. 1252 and 28591 have no choice of their own and
    // fall under Default.
    const struct { int CodePage; TTextEncodingChoice Choice; } cases[] = {
        {1200, TTextEncodingChoice::UTF16le}, {1201, TTextEncodingChoice::UTF16be}, {65001, TTextEncodingChoice::UTF8},
        {0, TTextEncodingChoice::ASCII}, {20127, TTextEncodingChoice::ASCII}, {1252, TTextEncodingChoice::Default},
        {28591, TTextEncodingChoice::Default},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CodePage);
        EXPECT_EQ(EncodingChoiceForCodePage(c.CodePage), c.Choice);
    }
    // "ASCII" reads as UTF-8 (a later letter beyond ASCII stays whole);
    // "Default" reads the detected code page.
    EXPECT_EQ(ImportEncoding(TTextEncodingChoice::ASCII, 20127)->GetString("\xc3\xa9"), u"é"_s);
    EXPECT_EQ(ImportEncoding(TTextEncodingChoice::Default, 1252)->CodePage(), 1252);
    // None gives a null pointer and no fallback encoding, so a caller has to test for it.
    EXPECT_EQ(ImportEncoding(TTextEncodingChoice::None, 0), nullptr);
    // A file written with Default starts without a byte order mark.
    EXPECT_TRUE(ExportEncoding(TTextEncodingChoice::Default)->GetPreamble().isEmpty());
    // Export differs from import here: ASCII writes the real code page 20127, while reading with
    // the same choice goes through UTF-8.
    EXPECT_EQ(ExportEncoding(TTextEncodingChoice::ASCII)->CodePage(), 20127);
    EXPECT_EQ(ExportEncoding(TTextEncodingChoice::UTF16be)->GetPreamble(), QByteArray("\xfe\xff"));
}

TEST(TextImportDetection, DetectsASemicolonFileWithAHeaderAndProposesItsName)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"my orders.2024.csv"_s);
    // The decimal commas compete with the semicolons as delimiter. A semicolon appears twice in
    // each line including the header, a comma once in each data line and not in the header.
    ZelTest::WriteFile(file, "id;name;price\r\n1;ann;2,50\r\n2;bob;3,75\r\n3;cy;10,00\r\n");
    const TTextFileDetection found = DetectTextFile(file);
    EXPECT_EQ(found.Delimiter, u';');
    EXPECT_TRUE(found.HasFieldNames);
    EXPECT_EQ(found.DecimalSeparator, u',');
    EXPECT_NE(found.Encoding, TTextEncodingChoice::None);
    // Only the last suffix goes, and the blank and dot left in the name call for brackets. The
    // plain name below stays without them.
    EXPECT_EQ(ProposedTableName(file), u"[my orders.2024]"_s);
    EXPECT_EQ(ProposedTableName(dir.filePath(u"orders.csv"_s)), u"orders"_s);
}

TEST_F(ImportRunTest, NewTableGetsEveryRowInOneTransaction)
{
    const QString file = Write(u"orders.csv"_s, NumberedCsv(3000));
    TTextImportRun run(&Test.Db);
    int reports = 0;
    // The comma operator counts the report and returns false, which lets the import go on.
    run.OnProgress = [&] { return ++reports, false; };
    // Set before the run, so that a run which changes the setting has to bring back this value:
    // OFF reads as 0, while FULL would read as 2.
    Test.Db.Execute(u"pragma synchronous = OFF"_s);
    run.Run(Settings(file, true, u"orders"_s));
    EXPECT_EQ(run.ImportedTable(), u"orders"_s);
    EXPECT_EQ(Value(Test.Db, u"select count(*) from orders"_s), u"3000"_s);
    // The comma inside the quoted name must not split the cell, or the amount would land in the
    // wrong column.
    EXPECT_EQ(Value(Test.Db, u"select name || '|' || amount from orders where id = 2999"_s), u"name 2999, x|2999.25"_s);
    // The type of the new column follows the data: values such as 1.25 make it real, not text.
    EXPECT_EQ(Value(Test.Db, u"select typeof(amount) from orders limit 1"_s), u"real"_s);
    // The connection's own setting comes back, not a fixed FULL.
    EXPECT_EQ(Value(Test.Db, u"pragma synchronous"_s), u"0"_s);
    EXPECT_GE(reports, 3);
    // Stops here on an empty log, since last() must not be called on an empty list.
    ASSERT_FALSE(run.Log.Lines().isEmpty());
    EXPECT_TRUE(run.Log.Lines().last().startsWith(u"Import complete in "_s));
    EXPECT_TRUE(run.Log.Lines().last().endsWith(u" ms"_s));
    ExpectSound();
}

TEST_F(ImportRunTest, ExistingTableIsEmptiedFirstAndBadRowsAreSkipped)
{
    Test.Db.Execute(u"create table t (id integer primary key, name text not null, amount real);"
                    "insert into t values (100, 'old', 1)"_s);
    // Row 3 repeats a key, row 4 has no name: both skipped, the rest committed.
    const QString file = Write(u"t.csv"_s, "id,name,amount\r\n1,a,1.5\r\n1,b,2.5\r\n4,,3\r\n5,e,4.5\r\n");
    TTextImportRun run(&Test.Db);
    TTextImportSettings s = Settings(file, false, u"t"_s);
    // Row 100 is in the table beforehand and must be missing from the result below.
    s.DeleteExistingData = true;
    run.Run(s);
    EXPECT_EQ(ZelTest::DigestDetail::Column(Test.Db, u"select id || name from t order by id"_s),
              (QStringList{u"1a"_s, u"5e"_s}));
    QStringList skipped;
    for (const QString& line : run.Log.Lines())
        if (line.startsWith(u"Line "_s))
            skipped << line.left(7);
    EXPECT_EQ(skipped, (QStringList{u"Line 3:"_s, u"Line 4:"_s}));
    ExpectSound();
}

TEST_F(ImportRunTest, ACancelOrAFailureLeavesTheFileAsItWas)
{
    Test.Db.Execute(u"create table t (id integer primary key, name text, amount real); insert into t values (1, 'x', 2)"_s);
    const QString file = Write(u"big.csv"_s, NumberedCsv(5000));
    // Taken after table t is made and before the first run. All the cases compare with this one
    // digest, so a change left behind by one case also fails those after it.
    const QString before = ZelTest::DatabaseDigest(Test.Db);
    // CancelAt is the number of the progress report that answers true. At 1 the run is still
    // looking at the fields, and at 8 the new table is being filled. The last case has no new
    // table to detect fields for, so 2 is already among the rows.
    const struct { const char* Name; bool NewTable; int CancelAt; } cases[] = {
        {"cancel while detecting the fields of a new table", true, 1},
        {"cancel half way through the rows of a new table", true, 8},
        {"cancel half way into an emptied existing table", false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTextImportRun run(&Test.Db);
        int reports = 0;
        run.OnProgress = [&] { return ++reports == c.CancelAt; };
        TTextImportSettings s = Settings(file, c.NewTable, c.NewTable ? u"fresh"_s : u"t"_s);
        // For the existing table the old row is deleted first, and the unchanged digest then shows
        // that the delete was undone along with the inserts.
        s.DeleteExistingData = true;
        // The text import both raises the error to its caller and writes it to the log, followed
        // by a line saying that nothing was imported.
        EXPECT_EQ(ZelTest::ErrorText([&] { run.Run(s); }), u"The import has been canceled."_s);
        EXPECT_EQ(run.Log.Lines(), (QStringList{u"The import has been canceled."_s, u"No data has been imported."_s}));
        EXPECT_EQ(ZelTest::DatabaseDigest(Test.Db), before);
        ExpectSound();
    }
    // A failure outside the rows: the destination does not exist.
    TTextImportRun run(&Test.Db);
    // The wording of the error is left open; the test asks only that some error is raised.
    EXPECT_NE(ZelTest::ErrorText([&] { run.Run(Settings(file, false, u"missing"_s)); }), u"(nothing raised)"_s);
    EXPECT_EQ(run.Log.Lines().last(), u"No data has been imported."_s);
    EXPECT_EQ(ZelTest::DatabaseDigest(Test.Db), before);
    ExpectSound();
}

TEST_F(ImportRunTest, AnOpenTransactionChangesNothing)
{
    const QString file = Write(u"t.csv"_s, NumberedCsv(10));
    Test.Db.BeginTransaction();
    // Taken inside the open transaction, so it can be compared again before the rollback.
    const QString before = ZelTest::DatabaseDigest(Test.Db);
    TTextImportRun run(&Test.Db);
    // The run needs a transaction of its own and refuses to start within another. It must not end
    // the one it found, as that would commit or undo the caller's work.
    EXPECT_EQ(ZelTest::ErrorText([&] { run.Run(Settings(file, true, u"t"_s)); }), u"Transaction already open"_s);
    EXPECT_TRUE(Test.Db.InTransaction());   // the caller's transaction stays
    EXPECT_EQ(ZelTest::DatabaseDigest(Test.Db), before);
    Test.Db.Rollback();
}

TEST_F(ImportRunTest, HeaderCellsAreColumnNamesNeverStatements)
{
    const QString file =
        Write(u"evil.csv"_s, "id,\"x) values (1); drop table child; --\"\r\n1,a\r\n2,b\r\n");
    TTextImportRun run(&Test.Db);
    run.Run(Settings(file, true, u"evil"_s));
    EXPECT_EQ(Value(Test.Db, u"select count(*) from evil"_s), u"2"_s);
    EXPECT_EQ(Value(Test.Db, u"select count(*) from child"_s), u"2"_s);
}

TEST_F(ImportRunTest, AKilledImportLeavesTheFileAsItWas)
{
    const QString file = Write(u"big.csv"_s, NumberedCsv(20000));
    const QString before = ZelTest::DatabaseDigest(Test.Db);
    const QString dbFile = Test.Db.FileName();
    // Closed before the child process starts, since an SQLite connection must not be carried over
    // into a child. The child loads the driver and opens the file by itself.
    Test.Db.SetConnected(false);
    const ZelTest::TChildResult child = ZelTest::RunInChild([&] {
        TSQLite3Driver driver;
        driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary));
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&driver);
        db.SetFileName(dbFile);
        db.SetConnected(true);
        TTextImportRun run(&db);
        int reports = 0;
        run.OnProgress = [&] {
            // Half way through the rows, after the new table was made.
            if (++reports == 30)
                std::raise(SIGKILL);
            return false;
        };
        run.Run(Settings(file, true, u"big"_s));
    });
    // Death by SIGKILL proves that the import was stopped in the middle. A child that finished, or
    // failed before the thirtieth report, would end without the signal and the checks below would
    // say nothing.
    EXPECT_TRUE(child.Signaled);
    EXPECT_EQ(child.Signal, SIGKILL);
    // SIGKILL leaves no chance to roll back, so the transaction is still unfinished in the files
    // on disk. SQLite undoes it when the database is next opened and read, and only then can the
    // digest match.
    Test.Db.SetConnected(true);
    EXPECT_EQ(Value(Test.Db, u"pragma integrity_check"_s), u"ok"_s);
    EXPECT_EQ(ZelTest::DatabaseDigest(Test.Db), before);
}

TEST_F(ImportRunTest, FileImportFillsANewTableOrFailsAndRollsBack)
{
    const QString file = Write(u"people.json"_s,
                               R"([{"id": 1, "name": "ann", "score": 2.5}, {"id": 2, "name": "bob", "score": 3}])");
    {
        const auto importer = CreateFileImporter(file, &Test.Db);
        // The file is loaded before the run, which is given an importer that already holds the
        // records.
        importer->LoadFromFile(file);
        TFileImportRun run(&Test.Db);
        QStringList log;
        // The settings are, in order, whether the table is new, its name, and whether existing
        // rows are deleted first.
        run.Run(*importer, {true, u"people"_s, false}, log);
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log.first().startsWith(u"Import complete in "_s));
        EXPECT_EQ(run.ImportedTable(), u"people"_s);
        // The score 3 comes back as 3.0 because 2.5 in the other record makes the column real.
        EXPECT_EQ(Value(Test.Db, u"select group_concat(name || score, ',') from people"_s), u"ann2.5,bob3.0"_s);
    }
    // Now includes the people table of the first import, which the failing second import must
    // leave as it is.
    const QString before = ZelTest::DatabaseDigest(Test.Db);
    {
        // A new table whose name exists: CreateTable fails, nothing changes.
        const auto importer = CreateFileImporter(file, &Test.Db);
        importer->LoadFromFile(file);
        TFileImportRun run(&Test.Db);
        QStringList log;
        // Unlike the text import, a file import does not raise the error to its caller. It ends up
        // as the single line of the log, and the empty ImportedTable tells that nothing was
        // stored.
        run.Run(*importer, {true, u"people"_s, false}, log);
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log.first().contains(u"already exists"_s)) << log.first().toStdString();
        EXPECT_TRUE(run.ImportedTable().isEmpty());
        EXPECT_EQ(ZelTest::DatabaseDigest(Test.Db), before);
        ExpectSound();
    }
}

TEST_F(ImportRunTest, ACanceledFileImportRollsBackTheNewTableToo)
{
    QByteArray json = "[";
    // Makes 1200 objects with just an id. The comma goes in front of each but the first, so the
    // array has none at its end.
    for (int i = 1; i <= 1200; ++i)
        json += (i > 1 ? "," : "") + QByteArray(R"({"id": )") + QByteArray::number(i) + "}";
    const QString file = Write(u"many.json"_s, json + "]");
    const QString before = ZelTest::DatabaseDigest(Test.Db);
    const auto importer = CreateFileImporter(file, &Test.Db);
    importer->LoadFromFile(file);
    TFileImportRun run(&Test.Db);
    QStringList log;
    // Answers true from row 600 on, half way through, when the new table already exists inside the
    // transaction and has rows. Both must be gone afterwards.
    run.OnProgress = [](int Row, int) { return Row >= 600; };
    run.Run(*importer, {true, u"many"_s, false}, log);
    EXPECT_EQ(log, QStringList{u"The import has been canceled."_s});
    EXPECT_EQ(ZelTest::DatabaseDigest(Test.Db), before);
    ExpectSound();
}

namespace {

// Rows id, name, score of a file in one of the readers' formats; the row
// numbered Bad has a negative score.
QByteArray RowsFile(const QString& Format, int Rows, int Bad)
{
    QByteArray text = Format == u"json"_s ? "[" : Format == u"xml"_s ? "<?xml version=\"1.0\"?>\n<rows>\n"
        : "<html><body><table><tr><th>id</th><th>name</th><th>score</th></tr>\n";
    for (int i = 1; i <= Rows; ++i) {
        // The name has an ampersand and a letter beyond ASCII. XML and HTML need the ampersand
        // written as &amp; and JSON takes it as it is, yet the three readers must deliver the same
        // name.
        const QByteArray id = QByteArray::number(i), name = "name " + id + " & Zo\xc3\xab";
        // Rows count from 1, so passing 0 for Bad gives a file without a negative score.
        const QByteArray score = i == Bad ? "-1" : QByteArray::number(i) + ".25";
        if (Format == u"json"_s)
            text += QByteArray(i > 1 ? ",\n" : "") + "{\"id\": " + id + ", \"name\": \"" + name + "\", \"score\": " + score + "}";
        else if (Format == u"xml"_s)
            text += "<row id=\"" + id + "\" name=\"" + QByteArray(name).replace("&", "&amp;") + "\"><score>" + score
                + "</score></row>\n";
        else
            text += "<tr><td>" + id + "</td><td>" + QByteArray(name).replace("&", "&amp;") + "</td><td>" + score
                + "</td></tr>\n";
    }
    text += Format == u"json"_s ? "]" : Format == u"xml"_s ? "</rows>\n" : "</table></body></html>\n";
    return text;
}

// The check on score refuses the -1 that RowsFile writes for its bad row. Both tables of the
// comparison below are made from this one text, so they follow the same rules.
const QString kScoresTable = u"(id integer primary key, name text not null, score real check (score >= 0))"_s;

} // namespace

// The file readers store through the table's appender: the rows, the
// refused row and the errors must be what posting every record gives.
TEST_F(ImportRunTest, FileImportsStoreWhatPostingStoresAndSkipTheRowTheTableRefuses)
{
    for (const QString& format : {u"json"_s, u"xml"_s, u"html"_s}) {
        SCOPED_TRACE(format.toStdString());
        // The tables of the previous format are dropped first, as all three rounds use the same
        // database. The old row has id 1, like the first imported row, so the two would collide if
        // dest were not emptied before the import.
        Test.Db.Execute(u"drop table if exists dest; drop table if exists ref; create table dest "_s + kScoresTable
            + u"; create table ref "_s + kScoresTable + u"; insert into dest values (1, 'old', 1)"_s);
        const QString file = Write(u"rows."_s + format, RowsFile(format, 2500, 1234));
        const auto importer = CreateFileImporter(file, &Test.Db);
        importer->LoadFromFile(file);
        ASSERT_EQ(importer->Count(), 2500);
        TFileImportRun run(&Test.Db);
        int reports = 0;
        // The count is never below 0, so this only counts and does not cancel.
        run.OnProgress = [&](int, int) { return ++reports < 0; };
        QStringList log;
        run.Run(*importer, {false, u"dest"_s, true}, log);
        // One line for the refused row and one for the end of the import. The ASSERT protects the
        // two index accesses below.
        ASSERT_EQ(log.size(), 2) << log.join(u'\n').toStdString();
        EXPECT_TRUE(log[0].startsWith(u"Row 1234: CHECK constraint failed"_s)) << log[0].toStdString();
        EXPECT_TRUE(log[1].startsWith(u"Import complete in "_s));
        // One report for each row of the file, the refused one included.
        EXPECT_EQ(reports, 2500);

        // The same rows posted one by one.
        TDLTable ref;
        ref.SetDatabase(&Test.Db);
        ref.SetTableName(u"ref"_s);
        ref.SetKeysetPaging(true);
        ref.BeforePost = [](TDataSet*) {};
        // Import is called directly here and not through a run, so the test opens and commits the
        // transaction around it.
        Test.Db.BeginTransaction();
        ref.Open();
        importer->Import(&ref);
        ref.Close();
        Test.Db.Commit();
        // (the XML and HTML readers keep the errors of the import before)
        ASSERT_FALSE(importer->Errors().isEmpty());
        // The messages name the table they come from. With [dest] replaced by [ref] they must
        // agree word for word.
        EXPECT_EQ(importer->Errors().last(), QString(log[0]).replace(u"[dest]"_s, u"[ref]"_s));
        // 2500 rows less the refused one. The old row is gone too, which the next line checks by
        // its name.
        EXPECT_EQ(Value(Test.Db, u"select count(*) from dest"_s), u"2499"_s);
        EXPECT_EQ(Value(Test.Db, u"select count(*) from dest where id = 1234 or name = 'old'"_s), u"0"_s);
        EXPECT_EQ(ZelTest::TableDigest(Test.Db, u"dest"_s), ZelTest::TableDigest(Test.Db, u"ref"_s));
        ExpectSound();
    }
}

TEST_F(ImportRunTest, AFileImportFailingHalfWayLeavesTheFileAsItWas)
{
    // Two rows whose ids also occur in the file. They must come back with their old names after
    // the failed import into dest.
    Test.Db.Execute(u"create table dest "_s + kScoresTable + u"; insert into dest values (1, 'old', 1), (7, 'seven', 7)"_s);
    const QString file = Write(u"rows.json"_s, RowsFile(u"json"_s, 3000, 0));
    const QString before = ZelTest::DatabaseDigest(Test.Db);
    const struct { const char* Name; bool NewTable; } cases[] = {
        {"into a new table", true}, {"into an emptied existing table", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto importer = CreateFileImporter(file, &Test.Db);
        importer->LoadFromFile(file);
        TFileImportRun run(&Test.Db);
        // An exception from the progress callback stands for a failure outside the rows' own
        // checks. It comes at row 1500 of 3000, so half of the rows have been handled by then.
        run.OnProgress = [](int Row, int) -> bool {
            if (Row == 1500)
                throw ECustomException(u"disk gone"_s);
            return false;
        };
        QStringList log;
        run.Run(*importer, {c.NewTable, c.NewTable ? u"fresh"_s : u"dest"_s, true}, log);
        // The message of the exception is the whole log. There is no closing line, and the error
        // does not leave Run.
        EXPECT_EQ(log, QStringList{u"disk gone"_s});
        EXPECT_TRUE(run.ImportedTable().isEmpty());
        EXPECT_EQ(ZelTest::DatabaseDigest(Test.Db), before);
        ExpectSound();
    }
}

TEST_F(ImportRunTest, AKilledFileImportLeavesTheFileAsItWas)
{
    Test.Db.Execute(u"create table dest "_s + kScoresTable + u"; insert into dest values (1, 'old', 1), (7, 'seven', 7)"_s);
    const QString file = Write(u"rows.json"_s, RowsFile(u"json"_s, 20000, 0));
    const QString before = ZelTest::DatabaseDigest(Test.Db);
    const QString dbFile = Test.Db.FileName();
    // The test's own connection is closed whenever a child runs. Each round opens it for the
    // checks and closes it again for the next child.
    Test.Db.SetConnected(false);
    for (const bool newTable : {true, false}) {
        SCOPED_TRACE(newTable ? "a new table" : "an emptied existing table");
        const ZelTest::TChildResult child = ZelTest::RunInChild([&] {
            TSQLite3Driver driver;
            driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary));
            TDLSQLiteDatabase db;
            db.SetSQLite3Driver(&driver);
            db.SetFileName(dbFile);
            db.SetConnected(true);
            const auto importer = CreateFileImporter(file, &db);
            importer->LoadFromFile(file);
            TFileImportRun run(&db);
            // The process dies at row 12000 of 20000, in the middle of the import's transaction.
            // Nothing in the child gets to clean up, neither the run nor the destructors.
            run.OnProgress = [](int Row, int) {
                if (Row == 12000)
                    std::raise(SIGKILL);
                return false;
            };
            QStringList log;
            run.Run(*importer, {newTable, newTable ? u"fresh"_s : u"dest"_s, true}, log);
        });
        EXPECT_TRUE(child.Signaled);
        // Shows that the row was reached and the import was cut off there, without which an
        // unchanged digest would prove nothing.
        EXPECT_EQ(child.Signal, SIGKILL);
        Test.Db.SetConnected(true);
        EXPECT_EQ(Value(Test.Db, u"pragma integrity_check"_s), u"ok"_s);
        // For the emptied table this covers the deleted rows as well: 1 and 7 are back once SQLite
        // has undone the unfinished transaction.
        EXPECT_EQ(ZelTest::DatabaseDigest(Test.Db), before);
        Test.Db.SetConnected(false);
    }
}
