// The table change-script editor on real files through Debian's library:
// each script is built from a table the schema model read and an edited
// clone of it, then run on the file; the table read back must be the
// destination, with every row of the source.
#include "Zel.SQLite3.Editor.Table.h"

#include "Zel.SQLite3.Editor.Fixture.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Application.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>

#include <csignal>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The property names an object announced, in order.
class TNoticeCounter : public QObject
{
public:
    // The signature is the one TPropertyChangedEvent::Of binds below. Names are appended without
    // removing repeats, so Names.count() tells how often a property was announced, not merely
    // whether it was.
    void Changed(QObject*, const QString& name) { Names.append(name); }
    QStringList Names;
};

// The ways a script can reach the destination, as FormOf tells them apart: no statements, a plain
// table rename, indexes or triggers alone, ALTER TABLE in place, or a new table filled from the
// old one.
enum TForm { fmNone, fmRename, fmIndexes, fmAlter, fmRebuild };

// Builds change scripts from an edited clone and runs them on a real file. A test calls Start for
// a new file and editor, edits the returned clone, takes the statements from Script and usually
// hands them to Apply, which also refreshes the model. FormOf then names the route the editor
// took. The source stays with the schema model while FDest owns the clone, so the difference
// between the two is what the editor turns into a script.
class TableEditorTest : public ZelTest::TEditorFileTest
{
protected:
    // The two switches change which script the editor builds, and some tests turn them on. They
    // are set to off here and again in TearDown, so that neither the order of the tests nor a
    // failed one affects the next.
    void SetUp() override
    {
        TEditorFileTest::SetUp();
        SetAlwaysRebuildTables(false);
        SetRestoreQuotingStyle(false);
    }
    void TearDown() override
    {
        // The editor holds a plain pointer to the destination, so it goes first. Both go before
        // the base class takes down its part of the ground.
        FEditor.reset();
        FDest.reset();
        SetAlwaysRebuildTables(false);
        SetRestoreQuotingStyle(false);
        TEditorFileTest::TearDown();
    }

    // A fresh file holding sql, the editor on its table name with a clone as destination.
    TSQLiteTableInfo* Start(const QString& sql, const QString& table)
    {
        // A test may call Start several times, so the editor and clone of the previous call go
        // first, in the same order as in TearDown. The pointer that call returned is dangling from
        // here on.
        FEditor.reset();
        FDest.reset();
        // The connection is closed before its file is removed; otherwise it would keep working on
        // the deleted file instead of the one created below.
        if (FDb.Connected())
            FDb.SetConnected(false);
        QFile::remove(FDb.FileName());
        FDb.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        // Connects only if creating the database has not already done so; the script below needs
        // an open connection.
        if (!FDb.Connected())
            FDb.SetConnected(true);
        FDb.Execute(sql);
        // The script went past the model, so the model has to read the schema again before Table
        // can find anything.
        FModel.Refresh();
        TSQLiteTableInfo* source = Table(table);
        // ASSERT_NE returns without a value and so cannot stand in a function that returns a
        // pointer; the table name in the message tells which Start call failed.
        EXPECT_NE(source, nullptr) << table.toStdString();
        FEditor = std::make_unique<TSQLiteTableEditor>();
        // The edits go to a clone, so the model's own table keeps describing what is in the file.
        FDest = Clone(source);
        FEditor->SetSourceTableInfo(source);
        FEditor->SetDestTableInfo(FDest.get());
        // The pointer is for editing and stays owned by FDest; it is good until the next Start, a
        // reset of FDest or TearDown.
        return FDest.get();
    }
    // Asks the editor for a script for the destination as it stands now, so a second call after
    // more edits gives a different list. Tests that read ScriptRebuildsTable call this first.
    QStringList Script()
    {
        QStringList sql;
        FEditor->GetSQL(sql);
        return sql;
    }
    // Sorts a script into a TForm, from the most specific sign to the least. The order of the
    // checks matters, because a rebuild also holds the RENAME TO that the later steps look for.
    TForm FormOf(const QStringList& script) const
    {
        if (script.isEmpty())
            return fmNone;
        // The editor is asked before the text is searched: a rebuild moves the old table aside
        // with RENAME TO, and its CREATE TABLE may hold the word CONSTRAINT, so the searches below
        // would name the wrong form.
        if (FEditor->ScriptRebuildsTable())
            return fmRebuild;
        // One column or constraint statement makes the script an in-place alteration, even when
        // the table is renamed as well. CONSTRAINT covers both the dropping and the adding of a
        // named one.
        for (const QString& entry : script)
            if (entry.contains(u"ADD COLUMN"_s) || entry.contains(u"DROP COLUMN"_s)
                || entry.contains(u"RENAME COLUMN"_s) || entry.contains(u"ALTER COLUMN"_s)
                || entry.contains(u"CONSTRAINT"_s) || entry.contains(u"ADD CHECK"_s))
                return fmAlter;
        for (const QString& entry : script)
            if (entry.contains(u"RENAME TO"_s))
                return script.size() > 5 ? fmAlter : fmRename;
        // What is left drops and creates indexes or triggers and does not touch the table itself.
        return fmIndexes;
    }
    // Returns a plain pointer that the tests pass straight to Fields()->Add or Insert; nothing
    // here deletes it.
    static TSQLiteFieldInfo* NewColumn(const QString& name, const QString& type)
    {
        auto* column = new TSQLiteFieldInfo;
        column->SetFieldName(name);
        column->SetSQLType(type);
        return column;
    }
    // Looks the column up by its present name in the table given. After SetFieldName it is found
    // under the new name, which is why chained edits in the tests must follow the renames step by
    // step.
    static TSQLiteFieldInfo* Col(TSQLiteTableInfo* table, const QString& name)
    {
        return static_cast<TSQLiteFieldInfo*>(table->FieldByName(name));
    }
    // Splits at CR LF and drops empty parts, so the line end after the last line does not count as
    // one more line.
    static QStringList Entries(const QString& text) { return text.split(u"\r\n"_s, Qt::SkipEmptyParts); }

    // Members are destroyed in reverse order, so left alone the clone would go before the editor
    // that points to it; TearDown and Start therefore reset the two by hand.
    std::unique_ptr<TSQLiteTableEditor> FEditor;
    std::unique_ptr<TSQLiteTableInfo> FDest;
};

// Leaves the rows 1, 3 and 9: three inserts take 1 to 3, row 2 goes, and 9 is given. The gaps show
// up in a digest if a copy numbers the rows anew, and the quote in nib's tests that text is copied
// exactly. The digest is 3:1,'pen',3|3,'pad',7|9,'nib''s',1.
const QString kOrders = u"create table orders (id integer primary key, item text not null, qty integer);\n"
                        u"create index ix_item on orders (item);\n"
                        u"create index ix_qty on orders (qty);\n"
                        u"create trigger tr_orders after insert on orders begin select 1; end;\n"
                        u"insert into orders (item, qty) values ('pen', 3), ('ink', null), ('pad', 7);\n"
                        u"delete from orders where id = 2;\n"
                        u"insert into orders (id, item, qty) values (9, 'nib''s', 1);"_s;

} // namespace

// Every form the editor can choose, each run on the file: the table read
// back is the destination and holds the source's rows.
TEST_F(TableEditorTest, EachChangeTakesItsFormAndLosesNoRow)
{
    // One edit and what must come of it. The digest of SourceColumns before equals the digest of
    // DestColumns after, so a renamed column is listed at the same position under its new name.
    struct Case
    {
        const char* Name;
        QString Sql;
        std::function<void(TSQLiteTableInfo*)> Edit;
        TForm Form;
        QString SourceColumns;   // digested before, in order
        QString DestColumns;     // the same values after
        bool Rebuild = false;    // with trmRebuild
        bool Fails = false;      // the rows cannot fill the destination: the apply fails, nothing changes
    };
    // A definition spread over lines with the key as a table constraint, so an added column has to
    // find its place before that clause. The rows hold a NULL in b, a NULL in c and a quote, which
    // a careless copy would change.
    const QString line = u"create table t (\n  a integer,\n  b text,\n  c real,\n  primary key (a)\n);\n"
                         u"insert into t values (1, 'x', 1.5), (2, null, 2.5), (5, 'it''s', null);"_s;
    const Case cases[] = {
        {"unchanged", kOrders, [](TSQLiteTableInfo*) {}, fmNone, u"id, item, qty"_s, u"id, item, qty"_s},
        {"one index changed", kOrders,
         [](TSQLiteTableInfo* t) { static_cast<TSQLiteIndexInfo*>(t->Indexes()->Items(1))->SetUnique(true); },
         fmIndexes, u"id, item, qty"_s, u"id, item, qty"_s},
        {"a trigger changed", kOrders,
         [](TSQLiteTableInfo* t) {
             // A trigger has no statement that alters it, so it is dropped and created again; the
             // table is not touched, and FormOf reports that as fmIndexes.
             static_cast<TSQLiteTriggerInfo*>(t->Triggers()->Items(0))->SetTriggerBody(u"SELECT 2;"_s);
         },
         fmIndexes, u"id, item, qty"_s, u"id, item, qty"_s},
        {"nullable column at the end", line, [](TSQLiteTableInfo* t) { t->Fields()->Add(NewColumn(u"d"_s, u"TEXT"_s)); },
         fmAlter, u"a, b, c"_s, u"a, b, c"_s},
        {"nullable column with trmRebuild", line,
         [](TSQLiteTableInfo* t) { t->Fields()->Add(NewColumn(u"d"_s, u"TEXT"_s)); }, fmRebuild, u"a, b, c"_s,
         u"a, b, c"_s, true},
        {"column in the middle", line,
         [](TSQLiteTableInfo* t) { t->Fields()->Insert(1, NewColumn(u"d"_s, u"TEXT"_s)); }, fmRebuild, u"a, b, c"_s,
         u"a, b, c"_s},
        {"not null without default", line,
         [](TSQLiteTableInfo* t) {
             // SQLite refuses to add a NOT NULL column without a default in place, so a rebuild is
             // expected. The copy has no value for d in the three rows, the constraint stops it,
             // and so the last flag of this case, Fails, is true.
             TSQLiteFieldInfo* d = NewColumn(u"d"_s, u"TEXT"_s);
             d->SetNotNull(true);
             t->Fields()->Add(d);
         },
         fmRebuild, u"a, b, c"_s, u"a, b, c"_s, false, true},
        {"default current_timestamp", line,
         [](TSQLiteTableInfo* t) {
             // ADD COLUMN does not take CURRENT_TIMESTAMP as a default, since existing rows would
             // need a value that is not constant. The column therefore comes through a new table.
             TSQLiteFieldInfo* d = NewColumn(u"d"_s, u"TEXT"_s);
             d->SetDefaultValue(u"CURRENT_TIMESTAMP"_s);
             t->Fields()->Add(d);
         },
         fmRebuild, u"a, b, c"_s, u"a, b, c"_s},
        {"default in parentheses", line,
         [](TSQLiteTableInfo* t) {
             // A default in parentheses is an expression to SQLite even when it is constant, and
             // ADD COLUMN refuses it just as it does CURRENT_TIMESTAMP.
             TSQLiteFieldInfo* d = NewColumn(u"d"_s, u"INTEGER"_s);
             d->SetDefaultValue(u"(1 + 1)"_s);
             t->Fields()->Add(d);
         },
         fmRebuild, u"a, b, c"_s, u"a, b, c"_s},
        {"unique column", line,
         [](TSQLiteTableInfo* t) {
             // ADD COLUMN cannot make a UNIQUE column, because that needs an index over the rows
             // already there.
             TSQLiteFieldInfo* d = NewColumn(u"d"_s, u"TEXT"_s);
             d->SetUnique(true);
             t->Fields()->Add(d);
         },
         fmRebuild, u"a, b, c"_s, u"a, b, c"_s},
        {"generated column", line,
         [](TSQLiteTableInfo* t) {
             TSQLiteFieldInfo* d = NewColumn(u"d"_s, u"TEXT"_s);
             d->SetGeneratedExpr(u"[b] || 'x'"_s);
             t->Fields()->Add(d);
         },
         fmRebuild, u"a, b, c"_s, u"a, b, c"_s},
        {"type change", kOrders, [](TSQLiteTableInfo* t) { Col(t, u"qty"_s)->SetSQLType(u"BIGINT"_s); }, fmRebuild,
         u"id, item, qty"_s, u"id, item, qty"_s},
        {"not null set (3.40.1 has no ALTER COLUMN)", line, [](TSQLiteTableInfo* t) { Col(t, u"a"_s)->SetNotNull(true); },
         fmRebuild, u"a, b, c"_s, u"a, b, c"_s},
        {"named check added (3.40.1 has no ADD CHECK)", line,
         [](TSQLiteTableInfo* t) {
             auto* check = new TSQLiteCheckConstraintInfo;
             check->SetConstraintName(u"ck"_s);
             check->SetExpression(u"[a] > 0"_s);
             t->CheckConstraints()->Add(check);
         },
         fmRebuild, u"a, b, c"_s, u"a, b, c"_s},
        {"dropped column an index uses", kOrders, [](TSQLiteTableInfo* t) { t->Fields()->Delete(2); }, fmAlter,
         u"id, item"_s, u"id, item"_s},
        {"column renamed", kOrders, [](TSQLiteTableInfo* t) { Col(t, u"qty"_s)->SetFieldName(u"amount"_s); }, fmAlter,
         u"id, item, qty"_s, u"id, item, amount"_s},
        {"a to b and b to a", u"create table t (a, b); insert into t values (1, 2), (3, 4);"_s,
         [](TSQLiteTableInfo* t) {
             // The detour over x keeps two columns from sharing a name and lets Col find each one.
             // The source's a ends as b and its b as a, so the row (1, 2) must read b = 1, a = 2.
             // No order of single renames can do that without a spare name, hence the rebuild.
             Col(t, u"a"_s)->SetFieldName(u"x"_s);
             Col(t, u"b"_s)->SetFieldName(u"a"_s);
             Col(t, u"x"_s)->SetFieldName(u"b"_s);
         },
         fmRebuild, u"a, b"_s, u"b, a"_s},
        {"a to b and b to c", u"create table t (a, b); insert into t values (1, 2), (3, 4);"_s,
         [](TSQLiteTableInfo* t) {
             // Column b makes room first and a then takes its name. Unlike the swap, this chain
             // has an order in which each new name is free, so it can stay in place; the row (1,
             // 2) reads b = 1, c = 2.
             Col(t, u"b"_s)->SetFieldName(u"c"_s);
             Col(t, u"a"_s)->SetFieldName(u"b"_s);
         },
         fmAlter, u"a, b"_s, u"b, c"_s},
        {"type change of a without rowid table",
         u"create table t (k text primary key, v) without rowid; insert into t values ('a', 1), ('b', 2);"_s,
         [](TSQLiteTableInfo* t) { Col(t, u"v"_s)->SetSQLType(u"INTEGER"_s); }, fmRebuild, u"k, v"_s, u"k, v"_s},
        {"becomes without rowid", u"create table t (k text primary key, v); insert into t values ('a', 1), ('b', 2);"_s,
         [](TSQLiteTableInfo* t) { t->SetWithoutRowID(true); }, fmRebuild, u"k, v"_s, u"k, v"_s},
        {"becomes strict", u"create table t (k integer primary key, v text); insert into t values (1, 'a'), (4, 'b');"_s,
         [](TSQLiteTableInfo* t) { t->SetStrict(true); }, fmRebuild, u"k, v"_s, u"k, v"_s},
        {"generated column kept out of the copy",
         u"create table t (a integer, g integer generated always as (a * 2)); insert into t (a) values (1), (2);"_s,
         [](TSQLiteTableInfo* t) { Col(t, u"a"_s)->SetDefaultValue(u"0"_s); }, fmRebuild, u"a, g"_s, u"a, g"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set on each pass, not just for the case that asks for it, or the forced rebuild would
        // carry over to the cases after it.
        SetAlwaysRebuildTables(c.Rebuild);
        // The table name is read off the SQL: cases built on kOrders contain "table orders", the
        // others create t.
        TSQLiteTableInfo* dest = Start(c.Sql, c.Sql.contains(u"table orders"_s) ? u"orders"_s : u"t"_s);
        const QString table = dest->TableName();
        // In ORDER BY a bare 1 means the first result column, here the joined text of the row.
        // Both digests therefore sort alike, even if columns are renamed or the key is stored
        // differently.
        const QString order = u"1"_s;   // a rowid may go (WITHOUT ROWID); its keeping has a test of its own
        const QString before = Digest(table, c.SourceColumns, order);
        c.Edit(dest);
        const QStringList script = Script();
        EXPECT_EQ(FormOf(script), c.Form) << script.join(QString()).toStdString();
        // Both sides of the later comparison go through BuildTableDDL, so it compares what the
        // tables are and not how the stored text is spaced or quoted.
        const QString expectedDDL = BuildTableDDL(dest);
        if (c.Fails) {
            // Taken before the script runs, as the state the rollback in Apply has to bring back.
            const QString schema = SchemaText();
            // Apply rolls back to the savepoint and throws again. The text "(nothing raised)"
            // stands for a script that ran through, which would be wrong for this case.
            EXPECT_NE(ZelTest::ErrorText([&] { Apply(script); }), u"(nothing raised)"_s);
            EXPECT_EQ(SchemaText(), schema);
            EXPECT_EQ(Digest(table, c.SourceColumns, order), before);
            ExpectSound();
            // The file still holds the source table, so the comparisons with the destination below
            // do not apply.
            continue;
        }
        Apply(script);
        // The next line uses the table, so a missing one has to end the test here rather than
        // crash it.
        ASSERT_NE(Table(table), nullptr);
        EXPECT_EQ(BuildTableDDL(Table(table)), expectedDDL) << script.join(QString()).toStdString();
        EXPECT_EQ(Digest(table, c.DestColumns, order), before);
        ExpectSound();
        // The table moved aside must be gone after success. The underscores in the pattern are
        // LIKE wildcards for one character each, which still match the temporary names.
        EXPECT_EQ(Column(u"select name from sqlite_master where name like '_korvane_temp_table_%'"_s), QStringList());
    }
}

// Which dropped columns can go in place: only a column no other part of
// the table names; a name inside a longer identifier does not count. Fix
// takes the dependent piece out of the destination, so the rebuild runs.
TEST_F(TableEditorTest, DroppedColumnGoesInPlaceOnlyWhenNothingElseNamesIt)
{
    // One way in which something else can name column a, and whether dropping a may then stay in
    // place.
    struct Case
    {
        const char* Name;
        QString Sql;
        std::function<void(TSQLiteTableInfo*)> Fix;
        TForm Form;
    };
    // For cases where the destination needs no other edit: either nothing else names a, or, as
    // with the unique column, the mark goes away with the column itself.
    const auto none = [](TSQLiteTableInfo*) {};
    // Begins with a semicolon to end the last statement of the case's SQL. The values suit each
    // case: a is above zero, unique and present in the parent table p (1 and 4), and a_b is above
    // zero. Column c is not listed because it is generated in one case; elsewhere it stays NULL,
    // which a CHECK lets pass.
    const QString rows = u"; insert into t (a, a_b) values (1, 2), (4, 5);"_s;
    const Case cases[] = {
        {"plain", u"create table t (a, a_b, c)"_s, none, fmAlter},
        {"check names a longer identifier", u"create table t (a, a_b, c, check (a_b > 0))"_s, none, fmAlter},
        {"partial index where", u"create table t (a, a_b, c); create index ix on t (c) where a > 0"_s,
         [](TSQLiteTableInfo* t) { static_cast<TSQLiteIndexInfo*>(t->Indexes()->Items(0))->SetWhere(QString()); },
         fmRebuild},
        {"check constraint", u"create table t (a, a_b, c, check (a > 0))"_s,
         [](TSQLiteTableInfo* t) { t->CheckConstraints()->Clear(); }, fmRebuild},
        {"column check", u"create table t (a, a_b, c check (c > a))"_s,
         [](TSQLiteTableInfo* t) { Col(t, u"c"_s)->CheckConstraints()->Clear(); }, fmRebuild},
        {"generated column", u"create table t (a, a_b, c as (a + 1))"_s,
         [](TSQLiteTableInfo* t) { Col(t, u"c"_s)->SetGeneratedExpr(QString()); }, fmRebuild},
        {"trigger body",
         u"create table t (a, a_b, c); create trigger tr after insert on t begin select new.a; end"_s,
         [](TSQLiteTableInfo* t) { t->Triggers()->Clear(); }, fmRebuild},
        {"trigger update of",
         u"create table t (a, a_b, c); create trigger tr after update of a on t begin select 1; end"_s,
         [](TSQLiteTableInfo* t) { t->Triggers()->Clear(); }, fmRebuild},
        {"foreign key",
         u"create table p (id integer primary key); insert into p values (1), (4);"
         u"create table t (a references p, a_b, c)"_s,
         [](TSQLiteTableInfo* t) { t->ForeignKeys()->Clear(); }, fmRebuild},
        {"unique column", u"create table t (a unique, a_b, c)"_s, none, fmRebuild},
        {"primary key", u"create table t (a primary key, a_b, c)"_s,
         [](TSQLiteTableInfo* t) { t->PrimaryKeyColumns()->Clear(); }, fmRebuild},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TSQLiteTableInfo* dest = Start(c.Sql + rows, u"t"_s);
        // Just a_b is digested, since a goes away and c may change its nature. With the rows above
        // the text is 2:2|5, the count and then the two values in rowid order.
        const QString before = Digest(u"t"_s, u"a_b"_s);
        c.Fix(dest);
        // Column a is the first one in each case. It goes after the dependent piece, so the
        // destination does not keep a part that names a missing column.
        dest->Fields()->Delete(0);
        const QStringList script = Script();
        EXPECT_EQ(FormOf(script), c.Form) << script.join(QString()).toStdString();
        const QString expectedDDL = BuildTableDDL(dest);
        Apply(script);
        EXPECT_EQ(BuildTableDDL(Table(u"t"_s)), expectedDDL);
        EXPECT_EQ(Digest(u"t"_s, u"a_b"_s), before);
        ExpectSound();
    }
}

TEST_F(TableEditorTest, ContainsWordFindsWholeIdentifiersOnly)
{
    // A search that must treat a name as a whole identifier; the editor's choice between dropping
    // in place and rebuilding depends on such a distinction.
    struct Case
    {
        QString Text, Word;
        bool Expected;
    };
    // Letter case does not matter. Letters, digits, the underscore, the dollar sign and non-ASCII
    // letters continue an identifier, so a_b, a1, $a and éa do not hold a. Brackets and quotes end
    // one, so even the string 'a' counts. In "ba, a" the first hit is refused and the search goes
    // on to the second. An empty text or an empty word finds nothing.
    const Case cases[] = {
        {u"a > 0"_s, u"a"_s, true},     {u"a_b > 0"_s, u"a"_s, false},  {u"x.a_b + A"_s, u"a"_s, true},
        {u"[A]"_s, u"a"_s, true},        {u"$a"_s, u"a"_s, false},       {u"a1"_s, u"a"_s, false},
        {u"\u00e9a"_s, u"a"_s, false},   {u"'a'"_s, u"a"_s, true},       {u""_s, u"a"_s, false},
        {u"a"_s, u""_s, false},          {u"ba, a"_s, u"a"_s, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TSQLiteTableEditor::ContainsWord(c.Text, c.Word), c.Expected) << c.Text.toStdString();
}

TEST_F(TableEditorTest, LetterCaseRenameGoesThroughTheNextFreeTemporaryName)
{
    // The extra table takes the first temporary name, so the script has to step on to
    // _korvane_temp_table_2 instead of failing on a name in use.
    TSQLiteTableInfo* dest = Start(kOrders + u"create table _korvane_temp_table_1 (x);"_s, u"orders"_s);
    const QString before = Digest(u"orders"_s, u"id, item, qty"_s);
    dest->SetTableName(u"Orders"_s);
    const QStringList script = Script();
    EXPECT_EQ(script, (QStringList {u"PRAGMA [main].legacy_alter_table = off;\r\n"_s,
                                    u"SAVEPOINT [korvane_apply_design_transaction];\r\n"_s,
                                    u"ALTER TABLE [main].[orders] RENAME TO [_korvane_temp_table_2];\r\n"_s,
                                    u"ALTER TABLE [main].[_korvane_temp_table_2] RENAME TO [Orders];\r\n"_s,
                                    u"RELEASE [korvane_apply_design_transaction];\r\n"_s}));
    EXPECT_FALSE(FEditor->ScriptRebuildsTable());
    Apply(script);
    // LIKE ignores ASCII letter case, so the pattern would also find a table still called orders;
    // the single result proves both the new spelling and the absence of a second table.
    EXPECT_EQ(Column(u"select name from sqlite_master where type = 'table' and name like '%rders'"_s),
              QStringList {u"Orders"_s});
    EXPECT_EQ(Digest(u"Orders"_s, u"id, item, qty"_s), before);
    ExpectSound();
}

TEST_F(TableEditorTest, OneChangedIndexIsDroppedAndCreatedAlone)
{
    TSQLiteTableInfo* dest = Start(kOrders, u"orders"_s);
    static_cast<TSQLiteIndexInfo*>(dest->Indexes()->Items(1))->SetUnique(true);
    EXPECT_EQ(Script(), (QStringList {u"SAVEPOINT [korvane_apply_design_transaction];\r\n"_s,
                                      u"DROP INDEX [main].[ix_qty];\r\n"_s,
                                      u"CREATE UNIQUE INDEX [main].[ix_qty] ON [orders]([qty]);\r\n"_s,
                                      u"RELEASE [korvane_apply_design_transaction];\r\n"_s}));
}

TEST_F(TableEditorTest, ColumnAtTheEndIsAddedInPlaceBeforeTheTableConstraints)
{
    TSQLiteTableInfo* dest =
        Start(u"create table t (\n  a integer,\n  b text,\n  primary key (a)\n);\ninsert into t values (1, 'x');"_s,
              u"t"_s);
    dest->Fields()->Add(NewColumn(u"c"_s, u"TEXT"_s));
    const QStringList script = Script();
    // The entries are read by position below, so a list of another length has to stop the test
    // first.
    ASSERT_EQ(script.size(), 6) << script.join(QString()).toStdString();
    EXPECT_EQ(script[0], u"SAVEPOINT [korvane_apply_design_transaction];\r\n"_s);
    EXPECT_EQ(script[1], u"ALTER TABLE [main].[t] ADD COLUMN [c] TEXT;\r\n"_s);
    // sqlite_master refuses a plain UPDATE; writable_schema opens it for the one statement that
    // follows and is switched off again before the release.
    EXPECT_EQ(script[2], u"PRAGMA writable_schema = on;\r\n"_s);
    // Pins just the beginning of the statement; the text it leaves in the schema is compared in
    // full after the script has run.
    EXPECT_TRUE(script[3].startsWith(u"UPDATE [main].[sqlite_master] SET [sql] = "_s)) << script[3].toStdString();
    EXPECT_EQ(script[4], u"PRAGMA writable_schema = off;\r\n"_s);
    EXPECT_EQ(script[5], u"RELEASE [korvane_apply_design_transaction];\r\n"_s);
    const QString expectedDDL = BuildTableDDL(dest);
    Apply(script);
    // The source's own lines keep their case and spacing, and the new column stands on a line of
    // its own, indented like its neighbours, before the key clause. The head is in capitals
    // because SQLite stores it so, whatever was typed.
    EXPECT_EQ(Value(u"select sql from sqlite_master where name = 't'"_s),
              u"CREATE TABLE t (\n  a integer,\n  b text,\n  [c] TEXT,\n  primary key (a)\n)"_s);
    EXPECT_EQ(BuildTableDDL(Table(u"t"_s)), expectedDDL);
    // One row, then its values through quote(): the old ones unchanged and NULL for the column
    // that was added.
    EXPECT_EQ(Digest(u"t"_s, u"a, b, c"_s), u"1:1,'x',NULL"_s);
    ExpectSound();
    // Another connection reads the patched text as the same table.
    TDLSQLiteDatabase other;
    // FDb may still work from the schema it had in memory. A connection opened now has to parse
    // the text in the file, so a badly patched definition would show here.
    other.SetSQLite3Driver(&FDriver);
    other.SetFileName(FDb.FileName());
    other.SetConnected(true);
    other.Execute(u"insert into t (a, b, c) values (2, 'y', 'z')"_s);
    // group_concat leaves out NULL, so the first row adds nothing and the answer is the value just
    // inserted.
    EXPECT_EQ(other.QueryFirstValue(u"select group_concat(c) from t"_s), u"z"_s);
}

TEST_F(TableEditorTest, ADroppedColumnTakesItsIndexAlongAndTheIndexComesBack)
{
    TSQLiteTableInfo* dest =
        Start(u"create table t (a, b, c); create index ix on t (b, c); create index iy on t (a);"_s, u"t"_s);
    // Deleting the field also takes it out of the destination's index, so ix differs from the
    // source and is made again over b alone.
    dest->Fields()->Delete(2);   // c: ix keeps b
    const QStringList script = Script();
    // The index has to go first, as SQLite will not drop a column that an index uses. Index iy
    // covers a alone and does not appear in the script.
    EXPECT_EQ(script, (QStringList {u"SAVEPOINT [korvane_apply_design_transaction];\r\n"_s,
                                    u"DROP INDEX [main].[ix];\r\n"_s,
                                    u"ALTER TABLE [main].[t] DROP COLUMN [c];\r\n"_s,
                                    u"CREATE INDEX [main].[ix] ON [t]([b]);\r\n"_s,
                                    u"RELEASE [korvane_apply_design_transaction];\r\n"_s}));
}

TEST_F(TableEditorTest, RenamesThatChainGoLastFirstAndASwapRebuilds)
{
    TSQLiteTableInfo* dest = Start(u"create table t (a, b)"_s, u"t"_s);
    Col(dest, u"b"_s)->SetFieldName(u"c"_s);
    Col(dest, u"a"_s)->SetFieldName(u"b"_s);
    // With the statements the other way round, a would be renamed to b while the old b still
    // exists, and SQLite would refuse the duplicate name.
    EXPECT_EQ(Script(), (QStringList {u"SAVEPOINT [korvane_apply_design_transaction];\r\n"_s,
                                      u"ALTER TABLE [main].[t] RENAME COLUMN [b] TO [c];\r\n"_s,
                                      u"ALTER TABLE [main].[t] RENAME COLUMN [a] TO [b];\r\n"_s,
                                      u"RELEASE [korvane_apply_design_transaction];\r\n"_s}));
    // A change of letter case alone is a rename of its own.
    dest = Start(u"create table t (a, b)"_s, u"t"_s);
    Col(dest, u"a"_s)->SetFieldName(u"A"_s);
    // Unlike a table, a column changes its letter case in a single statement, without a temporary
    // name in between.
    EXPECT_EQ(Script(), (QStringList {u"SAVEPOINT [korvane_apply_design_transaction];\r\n"_s,
                                      u"ALTER TABLE [main].[t] RENAME COLUMN [a] TO [A];\r\n"_s,
                                      u"RELEASE [korvane_apply_design_transaction];\r\n"_s}));
}

TEST_F(TableEditorTest, RenamedTableWithANewColumnStaysInPlaceWithIndexChangeRebuilds)
{
    TSQLiteTableInfo* dest = Start(kOrders, u"orders"_s);
    dest->SetTableName(u"sales"_s);
    // The definition in kOrders has no table constraint after its columns, and the expected script
    // has no step that patches the stored text, in contrast to the test with a primary key clause.
    dest->Fields()->Add(NewColumn(u"note"_s, u"TEXT"_s));
    const QStringList script = Script();
    // ADD COLUMN still uses the old table name, so it must stand before the RENAME TO.
    EXPECT_EQ(script, (QStringList {u"PRAGMA [main].legacy_alter_table = off;\r\n"_s,
                                    u"SAVEPOINT [korvane_apply_design_transaction];\r\n"_s,
                                    u"ALTER TABLE [main].[orders] ADD COLUMN [note] TEXT;\r\n"_s,
                                    u"ALTER TABLE [main].[orders] RENAME TO [sales];\r\n"_s,
                                    u"RELEASE [korvane_apply_design_transaction];\r\n"_s}));
    // Taken under the old name while the file is unchanged; the digest after the script reads the
    // same columns under the new name.
    const QString before = Digest(u"orders"_s, u"id, item, qty"_s);
    const QString expectedDDL = BuildTableDDL(dest);
    Apply(script);
    EXPECT_EQ(BuildTableDDL(Table(u"sales"_s)), expectedDDL);
    EXPECT_EQ(Digest(u"sales"_s, u"id, item, qty"_s), before);
    ExpectSound();

    dest = Start(kOrders, u"orders"_s);
    dest->SetTableName(u"sales"_s);
    static_cast<TSQLiteIndexInfo*>(dest->Indexes()->Items(0))->SetUnique(true);
    // Called for its effect on the editor; the answer below belongs to the script built last, not
    // to the one from the first half of the test.
    Script();
    EXPECT_TRUE(FEditor->ScriptRebuildsTable());
}

// The rebuild's order: the pragmas outside the savepoint, the old table
// moved aside after its indexes and triggers went, the copy, and the
// indexes and triggers made again.
TEST_F(TableEditorTest, RebuildKeepsItsOrder)
{
    TSQLiteTableInfo* dest = Start(kOrders, u"orders"_s);
    Col(dest, u"qty"_s)->SetSQLType(u"REAL"_s);
    const QStringList script = Script();
    // The first line of an entry is enough to check the order. Splitting at the line feed leaves a
    // carriage return, which trimmed() removes.
    QStringList heads;
    for (const QString& entry : script)
        heads.append(entry.section(u'\n', 0, 0).trimmed());
    EXPECT_EQ(heads, (QStringList {
                         u"PRAGMA [main].legacy_alter_table = on;"_s,
                         u"PRAGMA [main].foreign_keys = off;"_s,
                         u"SAVEPOINT [korvane_apply_design_transaction];"_s,
                         u"DROP INDEX [main].[ix_item];"_s,
                         u"DROP INDEX [main].[ix_qty];"_s,
                         u"DROP TRIGGER [main].[tr_orders];"_s,
                         u"ALTER TABLE [main].[orders] RENAME TO [_korvane_temp_table_1];"_s,
                         u"CREATE TABLE [main].[orders]("_s,
                         u"INSERT INTO [main].[orders]([rowid], [id], [item], [qty])"_s,
                         u"DROP TABLE IF EXISTS [main].[_korvane_temp_table_1];"_s,
                         u"CREATE INDEX [main].[ix_item] ON [orders]([item]);"_s,
                         u"CREATE INDEX [main].[ix_qty] ON [orders]([qty]);"_s,
                         u"CREATE TRIGGER [main].[tr_orders] AFTER INSERT ON [orders]"_s,
                         u"RELEASE [korvane_apply_design_transaction];"_s,
                         u"PRAGMA [main].foreign_keys = on;"_s,
                         u"PRAGMA [main].legacy_alter_table = off;"_s,
                     }))
        << script.join(QString()).toStdString();
}

TEST_F(TableEditorTest, RebuildCopiesWhatCanBeCopied)
{
    // WITHOUT ROWID on either side: no rowid in the copy.
    TSQLiteTableInfo* dest = Start(u"create table t (k primary key, v)"_s, u"t"_s);
    // A WITHOUT ROWID table has no rowid column to insert into. The copy therefore names k and v
    // alone, even though the source could supply its rowids.
    dest->SetWithoutRowID(true);
    QString text = Script().join(QString());
    EXPECT_TRUE(text.contains(u"INSERT INTO [main].[t]([k], [v])\r\nSELECT [k], [v]\r\n"_s)) << text.toStdString();
    // A generated destination column is left out.
    dest = Start(u"create table t (a, b)"_s, u"t"_s);
    // SQLite computes a generated column itself and refuses an INSERT that names it. Here rowid
    // and a remain, and the old values of b have nowhere to go.
    Col(dest, u"b"_s)->SetGeneratedExpr(u"a * 2"_s);
    text = Script().join(QString());
    EXPECT_TRUE(text.contains(u"INSERT INTO [main].[t]([rowid], [a])\r\n"_s)) << text.toStdString();
    // Nothing to copy: no INSERT, the DROP stays.
    dest = Start(u"create table t (k primary key, v) without rowid"_s, u"t"_s);
    // The new column n has no counterpart among k and v. The source is also WITHOUT ROWID; had it
    // a rowid, that pair alone would still give something to copy.
    dest->Fields()->Clear();
    dest->Fields()->Add(NewColumn(u"n"_s, u"TEXT"_s));
    // The key named k, which the destination no longer has.
    dest->PrimaryKeyColumns()->Clear();
    dest->SetWithoutRowID(false);
    text = Script().join(QString());
    EXPECT_FALSE(text.contains(u"INSERT"_s)) << text.toStdString();
    // The old table was moved aside all the same, so it must be removed although none of its rows
    // were copied.
    EXPECT_TRUE(text.contains(u"DROP TABLE IF EXISTS [main].[_korvane_temp_table_1];"_s));
}

TEST_F(TableEditorTest, NewTableOnlyCreates)
{
    // Needed for the open database and the fixture's state; table x plays no part in what follows.
    Start(u"create table x (a)"_s, u"x"_s);
    // Replaces the editor that Start made with one that never gets a source. A destination without
    // a source means the table does not exist yet.
    FEditor = std::make_unique<TSQLiteTableEditor>();
    auto table = std::make_unique<TSQLiteTableInfo>();
    table->SetTableName(u"fresh"_s);
    table->Fields()->Add(NewColumn(u"a"_s, u"TEXT"_s));
    auto* index = new TSQLiteIndexInfo;
    index->SetIndexName(u"ix_fresh"_s);
    auto* column = new TSQLiteIndexFieldInfo;
    column->SetFieldName(u"a"_s);
    index->IndexFields()->Add(column);
    table->Indexes()->Add(index);
    FEditor->SetDestTableInfo(table.get());
    const QStringList script = Script();
    // A table created from nothing goes by the same route as a rebuild, so the answer is true
    // although nothing is replaced.
    EXPECT_TRUE(FEditor->ScriptRebuildsTable());
    // The frame of a rebuild without its middle: there is no table to move aside, copy from or
    // drop. The index follows the table it is built on.
    EXPECT_EQ(script, (QStringList {u"PRAGMA [main].legacy_alter_table = on;\r\n"_s, u"PRAGMA [main].foreign_keys = off;\r\n"_s,
                                    u"SAVEPOINT [korvane_apply_design_transaction];\r\n"_s,
                                    BuildCreateTableSQL(table.get(), false) + u";\r\n"_s,
                                    u"CREATE INDEX [main].[ix_fresh] ON [fresh]([a]);\r\n"_s,
                                    u"RELEASE [korvane_apply_design_transaction];\r\n"_s,
                                    u"PRAGMA [main].foreign_keys = on;\r\n"_s,
                                    u"PRAGMA [main].legacy_alter_table = off;\r\n"_s}));
    Apply(script);
    ASSERT_NE(Table(u"fresh"_s), nullptr);
    EXPECT_EQ(BuildTableDDL(Table(u"fresh"_s)), BuildTableDDL(table.get()));
    // The destination is a local object here, so the editor goes before it at the end of the test
    // rather than in TearDown.
    FEditor.reset();
}

TEST_F(TableEditorTest, MappingFollowsRenamesAndDeletesOfTheDestination)
{
    TSQLiteTableInfo* dest = Start(u"create table t (a, b)"_s, u"t"_s);
    // Writes each mapping entry as source>destination, with a star for the rowid pair. It asks the
    // editor anew on each call, so it shows the mapping after the edits made so far.
    auto pairs = [this] {
        QStringList list;
        for (const TColumnMapping* entry : FEditor->ColumnMapping())
            list.append(entry->SourceField + u">"_s + entry->DestField + (entry->IsRowID ? u"*"_s : u""_s));
        return list;
    };
    EXPECT_EQ(pairs(), (QStringList {u"rowid>rowid*"_s, u"a>a"_s, u"b>b"_s}));
    // Two renames in a row must leave one pair from the source's a to the last name, c; the stop
    // at x must not show or break the link.
    Col(dest, u"a"_s)->SetFieldName(u"x"_s);
    Col(dest, u"x"_s)->SetFieldName(u"c"_s);
    EXPECT_EQ(pairs(), (QStringList {u"rowid>rowid*"_s, u"a>c"_s, u"b>b"_s}));
    // The first field is the column now called c, so the pair that began at a disappears and the
    // rowid pair stays.
    dest->Fields()->Delete(0);
    EXPECT_EQ(pairs(), (QStringList {u"rowid>rowid*"_s, u"b>b"_s}));
    // Added again under the same name, the column is new and starts empty.
    dest->Fields()->Insert(0, NewColumn(u"a"_s, u""_s));
    EXPECT_EQ(pairs(), (QStringList {u"rowid>rowid*"_s, u"b>b"_s}));
    EXPECT_TRUE(FEditor->GetChangeKinds().contains(tcStructure));
    EXPECT_EQ(FEditor->DependencyWarnings(), u""_s);   // nothing uses a
}

TEST_F(TableEditorTest, RowIdAliasIsTheFirstFreeName)
{
    struct Case
    {
        QString Sql;
        QString Alias;
    };
    // SQLite reaches the rowid by three names, and a real column of the same name hides one,
    // whatever its letter case. The names are tried in the order rowid, _rowid_, oid. With all
    // three hidden, or in a WITHOUT ROWID table, the alias is empty.
    const Case cases[] = {
        {u"create table t (a)"_s, u"rowid"_s},
        {u"create table t (RowID, a)"_s, u"_rowid_"_s},
        {u"create table t (rowid, _rowid_)"_s, u"oid"_s},
        {u"create table t (rowid, _rowid_, oid)"_s, u""_s},
        {u"create table t (k primary key) without rowid"_s, u""_s},
    };
    for (const Case& c : cases) {
        Start(c.Sql, u"t"_s);
        EXPECT_EQ(TSQLiteTableEditor::RowIdAlias(Table(u"t"_s)), c.Alias) << c.Sql.toStdString();
        // The count is checked first, so an empty mapping is not read. The rowid pair, where there
        // is one, is the first entry, and it must be there exactly when an alias exists.
        const bool hasRowIdEntry =
            FEditor->ColumnMapping().Count() > 0 && FEditor->ColumnMapping().Items(0)->IsRowID;
        EXPECT_EQ(hasRowIdEntry, !c.Alias.isEmpty()) << c.Sql.toStdString();
    }
}

// The rowids and the AUTOINCREMENT counter survive a rebuild: the next
// insert does not reuse the number of a deleted last row.
TEST_F(TableEditorTest, RebuildKeepsRowIdsAndTheAutoincrementCounter)
{
    // The rows take 1, 2 and 3, and row 3 is deleted, so the counter is one ahead of the largest
    // id left. Copying the rows alone would bring the new table's counter to 2, and the next
    // insert would use 3 again.
    TSQLiteTableInfo* dest = Start(u"create table t (id integer primary key autoincrement, v text);"
                                   u"insert into t (v) values ('a'), ('b'), ('c'); delete from t where id = 3;"_s,
                                   u"t"_s);
    Col(dest, u"v"_s)->SetSQLType(u"BLOB"_s);
    Apply(Script());
    EXPECT_EQ(Value(u"select seq from sqlite_sequence where name = 't'"_s), u"3"_s);
    FDb.Execute(u"insert into t (v) values ('d')"_s);
    EXPECT_EQ(Value(u"select max(id) from t"_s), u"4"_s);
    // One row means that no counter is left behind under the name of the temporary table.
    EXPECT_EQ(Value(u"select count(*) from sqlite_sequence"_s), u"1"_s);
    ExpectSound();

    // A plain table keeps its rowids through the rowid entry of the mapping.
    dest = Start(u"create table t (v text); insert into t (rowid, v) values (5, 'a'), (9, 'b');"_s, u"t"_s);
    // Column v is the only one declared, so nothing but the rowid itself tells the rows' numbers.
    // A copy without it would number them 1 and 2 instead of 5 and 9. Text put into a BLOB column
    // stays text, so the digest still shows 'a' and not a hex literal.
    Col(dest, u"v"_s)->SetSQLType(u"BLOB"_s);
    Apply(Script());
    EXPECT_EQ(Digest(u"t"_s, u"rowid, v"_s), u"2:5,'a'|9,'b'"_s);
}

// With legacy_alter_table on and foreign keys off, moving the old table
// aside rewrites nothing: the views, another table's trigger and a child's
// REFERENCES still name the table, which exists again under its name.
TEST_F(TableEditorTest, RebuildLeavesWhatRefersToTheTableIntact)
{
    // Foreign keys are switched on at the start so that the test can see them come back on.
    // Trigger tt exists before the rows are inserted, so the log begins with tt, tt from p and
    // then one, two from c.
    TSQLiteTableInfo* dest = Start(
        u"pragma foreign_keys = on;"
        u"create table p (id integer primary key, n text);"
        u"create table c (pid integer references p (id), x);"
        u"create view v as select n from p;"
        u"create table log (m);"
        u"create trigger tr_c after insert on c begin insert into log select n from p where id = new.pid; end;"
        u"create temp trigger tt after insert on p begin insert into log values ('tt'); end;"
        u"insert into p values (1, 'one'), (2, 'two'); insert into c values (1, 'x'), (2, 'y');"_s,
        u"p"_s);
    // The stored statements of the child table, the trigger and the view, ordered by name so that
    // the two readings can be compared as text.
    const QString others = Column(u"select sql from sqlite_master where name in ('c', 'v', 'tr_c') order by name"_s)
                               .join(u"\n"_s);
    const QString before = Digest(u"p"_s, u"id, n"_s);
    // The temporary trigger on the main table, as the designer's source and destination describe it.
    auto source = Clone(Table(u"p"_s));
    auto* temporary = new TSQLiteTriggerInfo;
    temporary->SetTriggerName(u"tt"_s);
    temporary->SetIsTemporary(true);
    temporary->SetWhenClause(u"AFTER"_s);
    temporary->SetDatabaseEvent(u"INSERT"_s);
    temporary->SetTriggerBody(u"INSERT INTO log VALUES ('tt');"_s);
    source->Triggers()->Add(temporary);
    // Both sides get the trigger, so it is not itself a change; the test is about the rebuild
    // dropping it and making it again. The destination needs a copy of its own because the first
    // object was given to the source.
    dest->Triggers()->Add(Clone(temporary).release());
    FEditor->SetSourceTableInfo(source.get());
    // The destination is already set, so it is taken out and set again to be taken up against the
    // new source.
    FEditor->SetDestTableInfo(nullptr);
    FEditor->SetDestTableInfo(dest);
    // The declared type changes from text to TEXT, in letter case alone, and that is enough to
    // make the editor produce a rebuild.
    Col(dest, u"n"_s)->SetSQLType(u"TEXT"_s);
    const QStringList script = Script();
    // The trigger lives in the temp schema although its table is in main, so the statement has to
    // name temp.
    EXPECT_TRUE(script.join(QString()).contains(u"DROP TRIGGER [temp].[tt];"_s)) << script.join(QString()).toStdString();
    Apply(script);
    EXPECT_EQ(Column(u"select sql from sqlite_master where name in ('c', 'v', 'tr_c') order by name"_s).join(u"\n"_s),
              others);
    EXPECT_EQ(Digest(u"p"_s, u"id, n"_s), before);
    EXPECT_EQ(Value(u"select count(*) from sqlite_temp_master where name = 'tt'"_s), u"1"_s);
    EXPECT_EQ(Value(u"pragma foreign_keys"_s), u"1"_s);
    ExpectSound();
    FDb.Execute(u"insert into c values (2, 'z'); insert into p values (3, 'three')"_s);
    // The log held tt, tt, one, two before the script, and the copy added nothing because the
    // trigger was gone at the time. The new row in c adds two, the name of parent 2, and the new
    // row in p adds tt, so both triggers work again.
    EXPECT_EQ(Value(u"select group_concat(m) from log"_s), u"tt,tt,one,two,two,tt"_s);
    EXPECT_EQ(Value(u"select group_concat(n) from v"_s), u"one,two,three"_s);
}

// A rebuild that fails half way leaves the file exactly as before: schema,
// rows, integrity; so does one whose process is killed half way.
TEST_F(TableEditorTest, RebuildFailingHalfWayLeavesTheFileAsBefore)
{
    TSQLiteTableInfo* dest = Start(kOrders, u"orders"_s);
    Col(dest, u"qty"_s)->SetSQLType(u"REAL"_s);
    QStringList script = Script();
    const QString schema = SchemaText();
    const QString rows = Digest(u"orders"_s, u"id, item, qty"_s);
    // After the copy: the new table exists, the old one is aside.
    QStringList failing = script;
    // Finds the first entry that copies rows. If there is none, value(0) gives an empty string,
    // indexOf gives -1 and the assertion below stops the test.
    const qsizetype copy = failing.indexOf(failing.filter(u"INSERT INTO"_s).value(0));
    ASSERT_GT(copy, 0);
    // An unknown function fails when the statement is prepared. At this point the new table is
    // filled, the old one still has its temporary name and the savepoint is open, so the rollback
    // has the most to undo.
    failing.insert(copy + 1, u"SELECT no_such_function();\r\n"_s);
    EXPECT_NE(ZelTest::ErrorText([&] { Apply(failing); }), u"(nothing raised)"_s);
    // Apply throws before it reaches its own refresh, so the model is brought up to date here.
    FModel.Refresh();
    EXPECT_EQ(SchemaText(), schema);
    EXPECT_EQ(Digest(u"orders"_s, u"id, item, qty"_s), rows);
    ExpectSound();

    const QString file = FDb.FileName();
    // An SQLite connection must not be carried into a child process, so the model lets go of the
    // database and the connection is closed first. The child loads its own driver and opens the
    // file itself.
    FModel.SetDatabase(nullptr);
    FDb.SetConnected(false);
    const ZelTest::TChildResult child = ZelTest::RunInChild([&] {
        TSQLite3Driver driver;
        driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary));
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&driver);
        db.SetFileName(file);
        db.SetConnected(true);
        // Runs up to and including the copy, but not the DROP TABLE or the RELEASE, so the
        // transaction is still open when the process ends.
        for (qsizetype i = 0; i <= copy; ++i)
            db.Execute(script[i]);
        // SIGKILL cannot be handled, so no destructor runs and nothing is rolled back in the
        // child. Whatever it had written must be undone by SQLite when the file is next opened and
        // read.
        std::raise(SIGKILL);
    });
    EXPECT_TRUE(child.Signaled);
    EXPECT_EQ(child.Signal, SIGKILL);
    // The model is attached before the connection opens again, as in the fixture's SetUp.
    FModel.SetDatabase(&FDb);
    FDb.SetConnected(true);
    EXPECT_EQ(SchemaText(), schema);
    EXPECT_EQ(Digest(u"orders"_s, u"id, item, qty"_s), rows);
    ExpectSound();
}

// The in-place forms Debian's 3.40.1 lacks, shown with a probe that
// accepts every statement: ALTER COLUMN for NOT NULL, DROP and ADD
// CONSTRAINT for a changed named CHECK. An unnamed one cannot be dropped.
TEST_F(TableEditorTest, AlterFormsFollowTheLibrarysAnswer)
{
    // The unnamed check is item 0 and ck is item 1; the edits below rely on that order.
    TSQLiteTableInfo* dest = Start(u"create table t (a, b, check (b > 0), constraint ck check (a > 0))"_s, u"t"_s);
    // Confirms that the library in use refuses both statements. Without that, neither the replaced
    // probe nor the last part of the test would show anything.
    ASSERT_TRUE(FDb.IsUnsupportedSyntax(u"ALTER TABLE t ALTER COLUMN a SET NOT NULL"_s));
    ASSERT_TRUE(FDb.IsUnsupportedSyntax(u"ALTER TABLE t ADD CHECK (a > 1)"_s));
    // The probe answers whether a statement is unsupported, so false means that each one is
    // accepted. The scripts built with it are compared but not run, since the real library would
    // refuse them.
    FEditor->UnsupportedSyntaxProbe = [](const QString&) { return false; };
    Col(dest, u"a"_s)->SetNotNull(true);
    Col(dest, u"a"_s)->SetNotNullConflictClause(u"ABORT"_s);
    dest->CheckConstraints()->Items(1)->SetExpression(u"a > 1"_s);
    EXPECT_EQ(Script(), (QStringList {u"SAVEPOINT [korvane_apply_design_transaction];\r\n"_s,
                                      u"ALTER TABLE [main].[t] ALTER COLUMN [a] SET NOT NULL ON CONFLICT ABORT;\r\n"_s,
                                      u"ALTER TABLE [main].[t] DROP CONSTRAINT [ck];\r\n"_s,
                                      u"ALTER TABLE [main].[t] ADD CONSTRAINT [ck] CHECK (a > 1);\r\n"_s,
                                      u"RELEASE [korvane_apply_design_transaction];\r\n"_s}));
    // DROP CONSTRAINT needs a name and this check has none, so a rebuild is the way left even when
    // the probe accepts everything.
    dest->CheckConstraints()->Items(0)->SetExpression(u"b > 1"_s);
    Script();
    EXPECT_TRUE(FEditor->ScriptRebuildsTable());
    // The real library refuses ALTER COLUMN: the rebuild.
    dest = Start(u"create table t (a, b)"_s, u"t"_s);
    // Column a can already be NULL, so this line changes nothing; the NOT NULL on b is the
    // difference. Start has made a new editor without the replaced probe, so the real library
    // answers.
    Col(dest, u"a"_s)->SetNotNull(false);
    Col(dest, u"b"_s)->SetNotNull(true);
    Script();
    EXPECT_TRUE(FEditor->ScriptRebuildsTable());
}

TEST_F(TableEditorTest, BurstOfEditsGivesOneDeferredUpdate)
{
    TSQLiteTableInfo* dest = Start(u"create table t (a, b); create view v as select a from t"_s, u"t"_s);
    // Lets the update queued by Start run before the counters are attached; otherwise its notices
    // would be counted with those of the edits.
    ZelTest::TEditorFileTest::Settle();
    EXPECT_EQ(dest->ChangeScript(), u""_s);
    EXPECT_FALSE(FEditor->Modified());
    TNoticeCounter destNotices, editorNotices;
    dest->AddObserver(TPropertyChangedEvent::Of<&TNoticeCounter::Changed>(&destNotices));
    FEditor->AddObserver(TPropertyChangedEvent::Of<&TNoticeCounter::Changed>(&editorNotices));
    // Three edits without returning to the event loop: a type, a default and a deleted column.
    // They must end in a single update.
    Col(dest, u"b"_s)->SetSQLType(u"TEXT"_s);
    Col(dest, u"b"_s)->SetDefaultValue(u"1"_s);
    dest->Fields()->Delete(0);
    EXPECT_EQ(destNotices.Names.count(u"ChangeScript"_s), 0);   // nothing before the update runs
    ZelTest::TEditorFileTest::Settle();
    EXPECT_EQ(destNotices.Names.count(u"ChangeScript"_s), 1);
    EXPECT_EQ(destNotices.Names.count(u"ChangeWarnings"_s), 1);
    EXPECT_EQ(editorNotices.Names.count(u"Modified"_s), 1);
    EXPECT_TRUE(FEditor->Modified());
    // One script covers all three edits: a is missing from the copy, and b is carried over
    // together with the rowid.
    EXPECT_TRUE(dest->ChangeScript().contains(u"INSERT INTO [main].[t]([rowid], [b])"_s))
        << dest->ChangeScript().toStdString();
    EXPECT_EQ(dest->ChangeWarnings(), u"Column a is used by view v.\r\n"_s);
    // Setting the same destination again still updates.
    dest->SetChangeScript(QString());
    FEditor->SetDestTableInfo(dest);
    ZelTest::TEditorFileTest::Settle();
    EXPECT_FALSE(dest->ChangeScript().isEmpty());
    // The counters are local and die at the end of the test, while the table and the editor live
    // until TearDown. The same binding is given again so that the right observer is found.
    dest->RemoveObserver(TPropertyChangedEvent::Of<&TNoticeCounter::Changed>(&destNotices));
    FEditor->RemoveObserver(TPropertyChangedEvent::Of<&TNoticeCounter::Changed>(&editorNotices));
}

TEST_F(TableEditorTest, DestroyedSourceAndDestinationBecomeNilWithoutAnUpdate)
{
    TSQLiteTableInfo* dest = Start(u"create table t (a)"_s, u"t"_s);
    ZelTest::TEditorFileTest::Settle();
    // Queues an update that will find its destination gone. The editor has to notice the
    // destruction and skip the work instead of using the old pointer.
    Col(dest, u"a"_s)->SetSQLType(u"TEXT"_s);
    FDest.reset();   // before the queued update runs
    EXPECT_EQ(FEditor->DestTableInfo(), nullptr);
    ZelTest::TEditorFileTest::Settle();
    EXPECT_FALSE(FEditor->Modified());
    FDb.Execute(u"drop table t"_s);
    // The table is gone from the file, so the refresh makes the model let go of the item that
    // served as source, and the editor's pointer must become null with it.
    FModel.Refresh();
    EXPECT_EQ(FEditor->SourceTableInfo(), nullptr);
}

// Errors of the connection reach the caller of GetSQL; the deferred update
// keeps the last script and hands the error to the exception display.
TEST_F(TableEditorTest, ConnectionErrorsReachTheCaller)
{
    // With the restoration on, a rename reads the schema rows.
    SetRestoreQuotingStyle(true);
    TSQLiteTableInfo* source = Start(u"create table t (a)"_s, u"t"_s);
    auto kept = Clone(source);   // belongs to the model, outlives its items
    FEditor->SetSourceTableInfo(kept.get());
    FDest->SetTableName(u"u"_s);
    ZelTest::TEditorFileTest::Settle();
    // Waiting first gives the destination a good script, which the failing update later on must
    // not replace.
    const QString last = FDest->ChangeScript();
    ASSERT_TRUE(last.contains(u"RENAME TO [u]"_s)) << last.toStdString();
    QStringList errors;
    // The hook keeps references to a local list, so it is taken off again before the list is
    // destroyed.
    SetApplicationExceptionHook([&](std::exception_ptr error, quintptr) { errors.append(ExceptionMessage(error)); });
    FDb.SetConnected(false);   // the model lets go of its items; the clone stays
    // A direct call passes the error on to its caller and does not go through the hook, so it does
    // not add to the count checked below.
    EXPECT_NE(ZelTest::ErrorText([&] { Script(); }), u"(nothing raised)"_s);
    // This edit queues an update that fails on the closed connection. It has no caller to throw
    // to, so the message arrives at the hook: one entry, and the script for u stays although the
    // name is now w.
    FDest->SetTableName(u"w"_s);
    ZelTest::TEditorFileTest::Settle();
    SetApplicationExceptionHook({});
    EXPECT_EQ(FDest->ChangeScript(), last);
    EXPECT_EQ(errors.size(), 1) << errors.join(u"\n"_s).toStdString();
    // The source is the local clone, so the editor goes before it.
    FEditor.reset();
}

// After renaming a table a view uses, the engine wrote "u" into the view's
// and the table's texts; the second script puts the configured [u] there.
TEST_F(TableEditorTest, QuotingIsRestoredAfterARenameOnlyWhenAskedFor)
{
    // The literal 't' has the same spelling as the table, so a restoration that replaced names
    // blindly in the text would damage it.
    const QString sql = u"create table t (a, b); create view v as select a, 't' as name from t;"
                        u"create index ix on t (b); insert into t values (1, 2);"_s;
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore);
        SetRestoreQuotingStyle(restore);
        TSQLiteTableInfo* dest = Start(sql, u"t"_s);
        dest->SetTableName(u"u"_s);
        const QStringList script = Script();
        const QString comment = TSQLiteTableEditor::QuotingRestoreComment();
        EXPECT_EQ(Entries(comment).size(), 9);
        EXPECT_TRUE(comment.startsWith(
            u"-- Renaming a table or a column makes SQLite rewrite every CREATE statement\r\n"_s));
        // With the switch on, the script ends with an explanatory entry made of comment lines.
        // Apply skips entries that begin with two dashes, so it is shown but not run.
        EXPECT_EQ(script.last() == comment, restore);
        Apply(script);
        QStringList post;
        // Asked for after the script has run, because the engine's rewritten statements exist in
        // the schema only from then on.
        FEditor->GetPostApplySQL(post);
        if (!restore) {
            EXPECT_EQ(post, QStringList());
            EXPECT_EQ(Value(u"select sql from sqlite_master where name = 'v'"_s),
                      u"CREATE VIEW v as select a, 't' as name from \"u\""_s);
            continue;
        }
        // The table's, the index's and the view's rows.
        ASSERT_EQ(post.size(), 7) << post.join(QString()).toStdString();
        EXPECT_EQ(post[0], u"SAVEPOINT [korvane_restore_quoting_transaction];\r\n"_s);
        EXPECT_EQ(post[1], u"PRAGMA writable_schema = on;\r\n"_s);
        EXPECT_EQ(post[5], u"PRAGMA writable_schema = off;\r\n"_s);
        EXPECT_EQ(post[6], u"RELEASE [korvane_restore_quoting_transaction];\r\n"_s);
        FDb.Execute(post.join(QString()));
        FModel.Refresh();
        // The string literal 't' keeps its text; only the substituted name changed.
        EXPECT_EQ(Value(u"select sql from sqlite_master where name = 'v'"_s),
                  u"CREATE VIEW v as select a, 't' as name from [u]"_s);
        EXPECT_EQ(Value(u"select sql from sqlite_master where name = 'u'"_s), u"CREATE TABLE [u] (a, b)"_s);
        EXPECT_EQ(Value(u"select sql from sqlite_master where name = 'ix'"_s), u"CREATE INDEX ix on [u] (b)"_s);
        EXPECT_EQ(Value(u"select group_concat(a) from v"_s), u"1"_s);
        ExpectSound();
        // Nothing is left to restore: a second run changes nothing.
        QStringList again;
        FEditor->GetPostApplySQL(again);
        EXPECT_EQ(again, QStringList());
    }
}

TEST_F(TableEditorTest, WarningsNameTheViewsAndTriggersThatUseAChangedColumn)
{
    // Columns a and b are used by both the view and the trigger, and c by neither. The view reads
    // a twice, yet one warning for it is expected.
    const QString sql = u"create table t (a, b, c); create table log (m);"
                        u"create view v as select a, a + 1, b from t;"
                        u"create trigger tr after insert on log begin update t set b = 1 where a = new.m; end;"_s;
    struct Case
    {
        const char* Name;
        std::function<void(TSQLiteTableInfo*)> Edit;
        QString Warnings;
    };
    const Case cases[] = {
        {"dropped column", [](TSQLiteTableInfo* t) { t->Fields()->Delete(0); },
         u"Column a is used by view v.\r\nColumn a is used by trigger tr.\r\n"_s},
        {"renamed in place", [](TSQLiteTableInfo* t) { Col(t, u"b"_s)->SetFieldName(u"bb"_s); }, u""_s},
        {"renamed by a rebuild",
         [](TSQLiteTableInfo* t) {
             // Changing the type of c forces the whole change through a rebuild. There the engine
             // does not carry the new name of b into other statements, so the view and the trigger
             // would keep the old one, and the warning says so. The same rename in place gives no
             // warning.
             Col(t, u"b"_s)->SetFieldName(u"bb"_s);
             Col(t, u"c"_s)->SetSQLType(u"TEXT"_s);
         },
         u"Column b is used by view v, which this change will not update.\r\n"
         u"Column b is used by trigger tr, which this change will not update.\r\n"_s},
        {"unused column dropped", [](TSQLiteTableInfo* t) { t->Fields()->Delete(2); }, u""_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TSQLiteTableInfo* dest = Start(sql, u"t"_s);
        c.Edit(dest);
        // The warnings depend on the form chosen, as the two renames show, so the script is built
        // first.
        Script();
        // The connection's count of changed rows must stay the same, which shows that looking for
        // the users of a column writes nothing.
        const qint64 changes = FDb.GetTotalChanges();
        EXPECT_EQ(FEditor->DependencyWarnings(), c.Warnings);
        EXPECT_EQ(FDb.GetTotalChanges(), changes);
    }
    // A library without the authorizer says nothing.
    TSQLiteTableInfo* dest = Start(sql, u"t"_s);
    dest->Fields()->Delete(0);
    Script();
    // The driver's function pointer is cleared to imitate a library without that function, and put
    // back afterwards because the fixture's connection goes on using the same driver. The check
    // between the two is an EXPECT, so a failure does not skip the restoring.
    const auto authorizer = FDriver.sqlite3_set_authorizer;
    FDriver.sqlite3_set_authorizer = nullptr;
    EXPECT_EQ(FEditor->DependencyWarnings(), u""_s);
    FDriver.sqlite3_set_authorizer = authorizer;
}
