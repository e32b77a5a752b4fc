/*
 * Checks the names an export proposes: the dialog title, the base of the file name, the sheet
 * name, the table name in a script and the full file path. The first two tests are tables of
 * inputs and expected texts and need no open dataset. The last one works on the global settings,
 * where the remembered folder and file are kept, and puts the old values back at its end.
 */
#include "Korvane.ImportExportDialogs.h"

#include "Korvane.GridExportOptions.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// None of the datasets is opened or has a database, so the names come from the table name or the
// SQL text alone.
TEST(ExportNames, TitleBaseNameAndSheetNameOfAGrid)
{
    TDLTable table;
    table.SetTableName(u"[order*lines/2024?]"_s);
    TDLQuery joined;
    joined.SetSQLText(u"select * from orders o join customers c on c.id = o.cid"_s);
    TDLQuery single;
    single.SetSQLText(u"select * from main.\"Long Table Name Of Forty Characters Here!\""_s);
    // The caption leads for the title and the table for the base name. A join gives no table name,
    // so without a caption the title is "Query result" and the other two are empty. Slashes become
    // blanks in a caption ("a/b\c" gives "a b c") but vanish from a table name. The long name has
    // 41 characters and is cut to 31 for the sheet, the limit Excel sets.
    const struct { const char* Name; QString Caption; TDataSet* DataSet; QString Title, Base, Sheet; } cases[] = {
        {"a query of two tables in a group box", u"  Orders [2024]  "_s, &joined, u"Orders [2024]"_s,
         u"Orders 2024"_s, u"Orders 2024"_s},
        {"a table: its name without the six characters", QString(), &table, u"order*lines/2024?"_s,
         u"orderlines2024"_s, u"orderlines2024"_s},
        {"the caption leads the title, the table the base", u"Box"_s, &table, u"Box"_s, u"orderlines2024"_s,
         u"orderlines2024"_s},
        {"a query of one table: cut to 31 for a sheet", QString(), &single,
         u"Long Table Name Of Forty Characters Here!"_s, u"Long Table Name Of Forty Characters Here!"_s,
         u"Long Table Name Of Forty Charac"_s},
        {"nothing to go by", QString(), &joined, u"Query result"_s, QString(), QString()},
        {"no data set at all", u"a/b\\c"_s, nullptr, u"a/b\\c"_s, u"a b c"_s, u"a b c"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ExportTitleOf(c.Caption, c.DataSet), c.Title);
        EXPECT_EQ(ExportBaseNameOf(c.Caption, c.DataSet), c.Base);
        EXPECT_EQ(SheetNameOf(c.Caption, c.DataSet), c.Sheet);
    }
}

TEST(ExportNames, ScriptTableNameFromTheChosenFile)
{
    // Just the last suffix is dropped, so " data .backup.sql" leaves "data .backup" after
    // trimming. A name without a letter or digit, such as "---" or "_ _", becomes query_result; é
    // counts as a letter.
    const struct { QString File, Table; } cases[] = {
        {u"/x/Orders 2024.sql"_s, u"Orders 2024"_s}, {u"/x/ data .backup.sql"_s, u"data .backup"_s},
        {u"/x/---.sql"_s, u"query_result"_s}, {u"/x/.sql"_s, u"query_result"_s}, {u"/x/été.sql"_s, u"été"_s},
        {u"/x/_ _.sql"_s, u"query_result"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        EXPECT_EQ(ScriptTableName(c.File), c.Table);
    }
}

TEST(ExportNames, ProposedFileAndRememberedFolder)
{
    // The first key holds the folder and the second the last file. The calls below pass them in
    // that order.
    const QStringList keys{u"LastHTMLFileFolder"_s, u"LastHTMLFile"_s};
    QStringList saved;
    for (const QString& key : keys)
        saved << KeyValueSettings()->GetValues(key);
    KeyValueSettings()->SetValues(keys[0], QString());
    KeyValueSettings()->SetValues(keys[1], u"/old/last.html"_s);
    // Without a remembered folder the base name stands alone. With no base name the last file is
    // proposed as a whole.
    EXPECT_EQ(DefaultExportFileName(u"orders"_s, u".html"_s, keys[0], keys[1]), u"orders.html"_s);
    EXPECT_EQ(DefaultExportFileName(QString(), u".html"_s, keys[0], keys[1]), u"/old/last.html"_s);
    RememberExportFile(u"/data/out/orders.html"_s, keys[0], keys[1]);
    // The folder is stored with its closing slash.
    EXPECT_EQ(KeyValueSettings()->GetValues(keys[0]), u"/data/out/"_s);
    EXPECT_EQ(KeyValueSettings()->GetValues(keys[1]), u"/data/out/orders.html"_s);
    EXPECT_EQ(DefaultExportFileName(u"orders"_s, u".html"_s, keys[0], keys[1]), u"/data/out/orders.html"_s);
    for (qsizetype i = 0; i < keys.size(); ++i)
        KeyValueSettings()->SetValues(keys[i], saved[i]);
}
