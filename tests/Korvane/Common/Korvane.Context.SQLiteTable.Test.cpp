// The designers' editor contexts on a real file: the validation of an
// edited table (errors block, warnings do not) and the pick lists filled
// from the database being designed.
#include "Korvane.Context.SQLiteTable.h"

#include "../../Zel/SQLite3/Zel.SQLite3.Editor.Fixture.h"
#include "Korvane.Context.SQLiteView.h"
#include "Korvane.Context.SQLiteVirtualTable.h"

using namespace Qt::StringLiterals;

namespace {

// Runs the editor contexts against a small real schema and checks what they report for edited
// metadata objects. SetUp opens a database from a script, reads it into the inherited FModel and
// hands that to FContext, so a test starts with the metadata in place. The tests then take clones
// of loaded objects or build new ones on the stack, and look at them in two ways: through the
// validation calls, or through Items, which makes a view model for a class and calls the pick list
// handler of one property. The last test does the same with the view and virtual table contexts,
// which it creates itself.
class TableContextTest : public ZelTest::TEditorFileTest
{
protected:
    void SetUp() override
    {
        // Open and FModel are inherited, so the base set-up runs before either is used.
        TEditorFileTest::SetUp();
        // Each object serves a later check: the foreign key for the parent and child lists, the
        // view for a name collision, and the table in the attached schema as one that must stay
        // out of the parent list.
        Open(u"create table parent (id integer primary key, code text unique);\n"
             u"create table child (id integer primary key, pid integer references parent (id));\n"
             u"create index ix_code on parent (code);\n"
             u"create view v as select id, code from parent;\n"
             u"attach ':memory:' as aux;\n"
             u"create table aux.elsewhere (z);"_s);
        // The model is read after the script has run; refreshed earlier, it would not hold these
        // tables.
        FModel.Refresh();
        FContext.SetCurrentMetadata(&FModel);
    }
    static TSQLiteFieldInfo* AddColumn(TSQLiteTableInfo* Table, const QString& Name, const QString& Type)
    {
        // The new column goes into the table's field list and is not deleted here. The returned
        // pointer only lets the caller use it further.
        auto* column = new TSQLiteFieldInfo;
        column->SetFieldName(Name);
        column->SetSQLType(Type);
        Table->Fields()->Add(column);
        return column;
    }
    QStringList Errors(QObject* Source)
    {
        QStringList errors, warnings;
        // The warnings are dropped, so a test that goes through this helper sees only the messages
        // that block.
        FContext.Check(Source, errors, warnings);
        return errors;
    }
    QStringList Items(TClass ItemClass, const QString& Property, QObject* Source)
    {
        std::unique_ptr<TObjectViewModel> model = FContext.CreateViewModel(ItemClass);
        // An EXPECT does not end the test, hence the null checks below before the model and the
        // property are used.
        EXPECT_NE(model, nullptr);
        TProperty* property = model ? model->GetPropertyByName(Property) : nullptr;
        EXPECT_NE(property, nullptr) << Property.toStdString();
        // The list starts with a leftover entry. A handler that appends instead of replacing, or a
        // property without a handler, shows up as "stale" in the result.
        QStringList items {u"stale"_s};
        if (property && property->OnGetItems)
            property->OnGetItems(property, Source, items);
        return items;
    }

    TSQLiteTableEditorContext FContext;
};

TEST_F(TableContextTest, ColumnChecks)
{
    TSQLiteTableInfo table;
    table.SetTableName(u"fresh"_s);
    EXPECT_EQ(Errors(&table), QStringList({u"No declared columns."_s}));
    AddColumn(&table, u"Id"_s, u"integer"_s);
    // Names are compared without regard to case, and the message quotes the spelling that came
    // first, here Id.
    AddColumn(&table, u"ID"_s, u"text"_s);
    EXPECT_EQ(Errors(&table), QStringList({u"Duplicate column names: Id"_s}));

    TSQLiteTableInfo three;
    three.SetTableName(u"three"_s);
    // Three spellings of one name give a single message that names it once, not one for each
    // repeat.
    for (const QString& name : {u"a"_s, u"A"_s, u"a"_s})
        AddColumn(&three, name, u"int"_s);
    EXPECT_EQ(Errors(&three), QStringList({u"Duplicate column names: a"_s}));

    TSQLiteTableInfo strict;
    strict.SetTableName(u"strict_one"_s);
    strict.SetStrict(true);
    // Lower case and a trailing space do not matter: n draws no message, while the unknown type of
    // s and the empty type of u each get their own.
    AddColumn(&strict, u"n"_s, u"integer "_s);
    AddColumn(&strict, u"s"_s, u"VARCHAR(10)"_s);
    AddColumn(&strict, u"u"_s, QString());
    EXPECT_EQ(Errors(&strict),
              QStringList({u"Column s is declared VARCHAR(10). A STRICT table accepts only ANY, BLOB, INT, INTEGER, REAL, TEXT."_s,
                           u"Column u has no type. A STRICT table accepts only ANY, BLOB, INT, INTEGER, REAL, TEXT."_s}));
    EXPECT_FALSE(FContext.IsValid(&strict));
}

TEST_F(TableContextTest, RenameOntoAViewIsAnError)
{
    auto copy = Clone(Table(u"parent"_s));
    // The clone still bears the name parent, which the database has too, and that is no collision.
    // Only the new name, taken by the view, is one.
    EXPECT_TRUE(FContext.IsValid(copy.get()));
    copy->SetTableName(u"v"_s);
    EXPECT_EQ(Errors(copy.get()), QStringList({u"The database already has an object named v."_s}));
    EXPECT_FALSE(FContext.IsValid(copy.get()));
}

TEST_F(TableContextTest, WarningsComeAfterErrorsAndDoNotBlock)
{
    auto copy = Clone(Table(u"parent"_s));
    auto* trigger = new TSQLiteTriggerInfo;
    trigger->SetTriggerName(u"tr_bad"_s);
    trigger->SetWhenClause(u"AFTER"_s);
    trigger->SetDatabaseEvent(u"INSERT"_s);
    // The misspelt keyword makes the body fail to parse. That is only a warning, so IsValid stays
    // true below.
    trigger->SetTriggerBody(u"selec 1;"_s);
    copy->Triggers()->Add(trigger);
    // One text with two lines becomes two entries, placed after the trigger's message.
    copy->SetChangeWarnings(u"View v uses column code.\r\nTrigger x uses column code."_s);
    EXPECT_TRUE(FContext.IsValid(copy.get()));
    QStringList lines;
    FContext.Validate(copy.get(), lines);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(u"Trigger tr_bad: "_s)) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(u"syntax error"_s)) << lines[0].toStdString();
    EXPECT_EQ(lines.mid(1), QStringList({u"View v uses column code."_s, u"Trigger x uses column code."_s}));

    // The clone already has id, so ID adds an error. It has to come before the warnings that are
    // still there, and it alone turns IsValid to false.
    AddColumn(copy.get(), u"ID"_s, u"int"_s);
    FContext.Validate(copy.get(), lines);
    EXPECT_EQ(lines.first(), u"Duplicate column names: id"_s);
    EXPECT_FALSE(FContext.IsValid(copy.get()));
}

TEST_F(TableContextTest, PickListsComeFromTheDesignedDatabase)
{
    TSQLiteTableInfo* child = Table(u"child"_s);
    auto* key = child->ForeignKeys()->Items(0);
    const QStringList parents = Items(&TSQLiteForeignKeyInfo::staticMetaObject, u"ParentTableName"_s, key);
    // Only the first two names are compared, which leaves room for others after them.
    EXPECT_EQ(parents.mid(0, 2), QStringList({u"child"_s, u"parent"_s})) << parents.join(u',').toStdString();
    // Makes sure the model did load the attached table. Without this the check that it is absent
    // from the list would pass even if it had never been read.
    bool attachedSeen = false;
    for (const TBaseTableInfo* table : *FModel.Tables())
        attachedSeen = attachedSeen || table->TableName().endsWith(u"elsewhere"_s);
    ASSERT_TRUE(attachedSeen);
    EXPECT_FALSE(parents.contains(u"elsewhere"_s)) << "tables of the other schema stay out";
    // The same key gives two different lists: ParentKey takes the columns of parent, ChildKey
    // those of child.
    EXPECT_EQ(Items(&TSQLiteForeignKeyInfo::staticMetaObject, u"ParentKey"_s, key), QStringList({u"id"_s, u"code"_s}));
    EXPECT_EQ(Items(&TSQLiteForeignKeyInfo::staticMetaObject, u"ChildKey"_s, key), QStringList({u"id"_s, u"pid"_s}));

    auto* trigger = new TSQLiteTriggerInfo;
    // The trigger joins child's list before its columns are asked for, as the names expected are
    // child's.
    child->Triggers()->Add(trigger);
    trigger->SetDatabaseEvent(u"UPDATE"_s);
    EXPECT_EQ(Items(&TSQLiteTriggerInfo::staticMetaObject, u"Columns"_s, trigger), QStringList());
    // Only the UPDATE OF form takes a column list, so plain UPDATE gives an empty one. The event
    // is recognised in lower case too.
    trigger->SetDatabaseEvent(u"update of"_s);
    EXPECT_EQ(Items(&TSQLiteTriggerInfo::staticMetaObject, u"Columns"_s, trigger), QStringList({u"id"_s, u"pid"_s}));

    const QStringList collations = Items(&TSQLiteFieldInfo::staticMetaObject, u"CollateValue"_s, child->Fields()->Items(0));
    ASSERT_FALSE(collations.isEmpty());
    EXPECT_EQ(collations.first(), QString());
    // RTRIM is missing from the fallback list used without a database, so finding it here shows
    // that the names came from the connection.
    EXPECT_TRUE(collations.contains(u"RTRIM"_s)) << collations.join(u',').toStdString();

    // a new STRICT table (no owner: the current database) offers the STRICT types
    TSQLiteTableInfo fresh;
    fresh.SetStrict(true);
    TSQLiteFieldInfo* column = AddColumn(&fresh, u"a"_s, QString());
    EXPECT_EQ(Items(&TSQLiteFieldInfo::staticMetaObject, u"SQLType"_s, column),
              QStringList({u"ANY"_s, u"BLOB"_s, u"INT"_s, u"INTEGER"_s, u"REAL"_s, u"TEXT"_s}));
    // The source is the column itself, not an index field, and the list still holds the columns of
    // its table.
    EXPECT_EQ(Items(&TSQLiteIndexFieldInfo::staticMetaObject, u"FieldName"_s, column), QStringList({u"a"_s}));
    fresh.SetStrict(false);
    const QStringList declared = Items(&TSQLiteFieldInfo::staticMetaObject, u"SQLType"_s, column);
    EXPECT_TRUE(declared.contains(u"INTEGER"_s)) << declared.join(u',').toStdString();

    // without any database: the two built-in collations, and the types of
    // the settings' mappings
    FContext.SetCurrentMetadata(nullptr);
    EXPECT_EQ(Items(&TSQLiteFieldInfo::staticMetaObject, u"CollateValue"_s, column),
              QStringList({QString(), u"BINARY"_s, u"NOCASE"_s}));
    const QStringList settingsTypes = Items(&TSQLiteFieldInfo::staticMetaObject, u"SQLType"_s, column);
    EXPECT_FALSE(settingsTypes.isEmpty());
    EXPECT_FALSE(settingsTypes.contains(u"stale"_s));
    // A class this context has no view model for gives null, not an exception.
    EXPECT_EQ(FContext.CreateViewModel(&TSQLiteCheckConstraintInfo::staticMetaObject), nullptr);
}

TEST_F(TableContextTest, ViewAndVirtualTableContexts)
{
    TSQLiteViewEditorContext views;
    auto copy = Clone(View(u"v"_s));
    EXPECT_TRUE(views.IsValid(copy.get()));
    auto* trigger = new TSQLiteTriggerInfo;
    // The trigger has no body. On a view this blocks, unlike the body with a syntax error in the
    // table test above, which only warned.
    trigger->SetTriggerName(u"tv"_s);
    trigger->SetWhenClause(u"INSTEAD OF"_s);
    trigger->SetDatabaseEvent(u"INSERT"_s);
    copy->Triggers()->Add(trigger);
    QStringList lines;
    views.Validate(copy.get(), lines);
    EXPECT_EQ(lines, QStringList({u"Trigger tv: Trigger body is empty."_s}));
    EXPECT_FALSE(views.IsValid(copy.get()));
    EXPECT_EQ(views.GetValidatorRows(), 3);

    TSQLiteVirtualTableEditorContext virtualTables;
    TSQLiteVirtualTableInfo table;
    // The list still holds the view's message, so the exact comparison also shows that Validate
    // replaces old content.
    virtualTables.Validate(&table, lines);
    EXPECT_EQ(lines, QStringList({u"A virtual table name is required."_s, u"A module name is required."_s}));
    EXPECT_FALSE(virtualTables.IsValid(&table));
    table.SetTableName(u"docs"_s);
    table.SetModuleName(u"fts5"_s);
    EXPECT_TRUE(virtualTables.IsValid(&table));
    EXPECT_EQ(virtualTables.GetValidatorRows(), 2);

    std::unique_ptr<TObjectViewModel> model = virtualTables.CreateViewModel(&TSQLiteVirtualTableInfo::staticMetaObject);
    TProperty* module = model->GetPropertyByName(u"ModuleName"_s);
    QStringList items;
    module->OnGetItems(module, &table, items);
    EXPECT_EQ(items, QStringList({QString(), u"fts3"_s, u"fts4"_s, u"fts5"_s, u"rtree"_s})) << "no database";
    virtualTables.SetCurrentMetadata(&FModel);
    module->OnGetItems(module, &table, items);
    EXPECT_EQ(items.first(), QString());
    EXPECT_TRUE(items.contains(u"fts5"_s)) << items.join(u',').toStdString();
    // This one exists only as a table-valued function and cannot be named in CREATE VIRTUAL TABLE.
    EXPECT_FALSE(items.contains(u"pragma_table_info"_s));
}

} // namespace
