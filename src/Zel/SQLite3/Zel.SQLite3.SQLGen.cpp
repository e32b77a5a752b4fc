/*
 * Turns schema-info objects (tables, columns, indexes, triggers, views) into SQL text and edits
 * CREATE texts that already exist. The statement builders split the object's full name, fill a
 * statement model from the info object and return the model's Text(); the ALTER fragments, the
 * copy and the schema-table update are put together from strings instead. ColumnDefOf,
 * IndexColumnOf and ClauseOf are the shared converters, so a change there reaches CREATE TABLE,
 * ADD COLUMN and the index builders at once. The two text operations walk tokens or characters of
 * a stored CREATE statement and answer false with an empty result rather than guess. The wait
 * cursor at the end is a nesting counter over a pair of callbacks installed from outside.
 */
#include "Zel.SQLite3.SQLGen.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.ParserTools.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.SQLite3.TinyParser.h"
#include "Zel.System.Unicode.Tools.h"


#include <memory>

using namespace Qt::StringLiterals;

ZEL_REGISTER_CLASS(TColumnMapping)

namespace {

const QString CRLF = u"\r\n"_s;

bool SameTextAZ(QStringView a, QStringView b)
{
    return CompareTextAZ(a, b) == 0;
}

// Returned by value so a builder can split a full name in one declaration. Schema is kept as it
// was split; the builders decide whether to pass it through SchemaOrMain.
struct TSplitName
{
    QString Schema;
    QString Name;
};

TSplitName Split(const QString& fullName)
{
    TSplitName result;
    SplitQualifiedName(fullName, result.Schema, result.Name);
    return result;
}

// Splits at LF and drops a CR before it, so "a\r\nb\r\n" gives "a" and "b". An empty text gives an
// empty list, because the single empty piece that split() returns is removed below.
QStringList Lines(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    // Only the one empty piece after a final line break goes; "a\n\n" still yields "a" and an
    // empty line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Null stands for no expression, which is how an index column over a plain field name is told from
// one over an expression.
std::unique_ptr<TExpr> ExprOf(const QString& text)
{
    if (text.isEmpty())
        return nullptr;
    auto expr = std::make_unique<TExpr>();
    expr->SetText(text);
    return expr;
}

// Carries expression and collation only when asked to and when the field really is a
// TSQLiteIndexFieldInfo; otherwise the column is reduced to its name and sort order. The builders
// for TBaseTableInfo pass false, so the reduction happens there even for a SQLite field.
std::unique_ptr<TIndexColumn> IndexColumnOf(const TBaseIndexFieldInfo* field, bool withExpression)
{
    const auto* column = qobject_cast<const TSQLiteIndexFieldInfo*>(field);
    if (!withExpression || !column)
        return std::make_unique<TIndexColumn>(nullptr, field->FieldName(), QString(), field->SortOrder());
    return std::make_unique<TIndexColumn>(ExprOf(column->Expression()), column->FieldName(), column->Collate(),
                                          column->SortOrder());
}

// A default written TRUE or FALSE goes back as the keyword it was parsed from.
QVariant DefaultVariant(const QString& text)
{
    // No text means no default: the invalid QVariant keeps that apart from a default that is
    // present.
    if (text.isEmpty())
        return QVariant();
    if (SameTextAZ(text, u"TRUE"))
        return QVariant(true);
    if (SameTextAZ(text, u"FALSE"))
        return QVariant(false);
    return QVariant(text);
}

// The words of a text between runs of white space. Every generated column
// comes through here: a pattern compiled per call was most of the cost of
// building a schema's SQL.
QStringList BlankSeparatedWords(const QString& text)
{
    QStringList words;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && text.at(i).isSpace())
            ++i;
        const qsizetype start = i;
        while (i < n && !text.at(i).isSpace())
            ++i;
        // After trailing blanks the scan stands at the end with i equal to start; without this
        // test an empty word would be appended. " BIG  INT " gives "BIG" and "INT".
        if (i > start)
            words.append(text.sliced(start, i - start));
    }
    return words;
}

void FillTypeName(TTypeName& type, const TBaseFieldInfo* column)
{
    // One word per name, as the parser gives them, so no word is quoted as a whole.
    type.Names() = BlankSeparatedWords(column->SQLType());
    type.SetSize(column->Size());
    type.SetPrecision(column->Precision());
    type.SetScale(column->Scale());
}

// Holds only the parent side of a foreign key, so it serves column and table constraints alike.
// The child columns are left to the caller: a column constraint implies its own column, a table
// constraint lists them.
std::unique_ptr<TForeignKeyClause> ClauseOf(const TSQLiteForeignKeyInfo* key)
{
    auto clause = std::make_unique<TForeignKeyClause>();
    clause->SetParentTable(key->ParentTableName());
    clause->ParentColumns() = key->ParentKey()->Lines();
    clause->SetOnDeleteAction(key->OnDeleteAction());
    clause->SetOnUpdateAction(key->OnUpdateAction());
    clause->SetMatchIdentifier(key->MatchIdentifier());
    clause->SetDeferrable(key->Deferrable());
    clause->SetInitially(key->Initially());
    return clause;
}

// withConflict is true for table checks and false for column checks, since SQLite's grammar takes
// ON CONFLICT after a table CHECK but not after a CHECK inside a column definition.
std::unique_ptr<TCheckConstraint> CheckOf(const TSQLiteCheckConstraintInfo* check, bool withConflict)
{
    auto constraint = std::make_unique<TCheckConstraint>(check->ConstraintName());
    constraint->SetExprText(check->Expression());
    if (withConflict)
        constraint->SetConflictClause(check->ConflictClause());
    return constraint;
}

// Table is needed besides the column because the primary key and the foreign keys are kept on the
// table and are matched to the column by name. Without constraints the definition ends after name
// and type.
std::unique_ptr<TColumnDef> ColumnDefOf(const TSQLiteTableInfo* table, const TSQLiteFieldInfo* column,
                                        bool withConstraints)
{
    auto def = std::make_unique<TColumnDef>();
    def->SetColumnName(column->FieldName());
    FillTypeName(def->TypeName(), column);
    if (!withConstraints)
        return def;

    // Written in the column only for a key of one column that is not a table constraint.
    // BuildCreateTableSQL writes the table-constraint form after the columns; a key written in
    // both places would make SQLite reject the table for having two primary keys.
    const auto* keys = table->PrimaryKeyColumns();
    if (!table->PrimaryKeyIsTableConstraint() && keys->Count() == 1
        && SameTextAZ(keys->Items(0)->FieldName(), column->FieldName())) {
        const TSQLitePrimaryKeyFieldInfo* key = keys->Items(0);
        def->SetPrimaryKey(true);
        def->SetPrimaryKeyConstraintName(table->PrimaryKeyConstraintName());
        def->SetPrimaryKeyOrderDir(key->SortOrder());
        def->SetPrimaryKeyConflictClause(table->PrimaryKeyConflictClause());
        // SQLite accepts AUTOINCREMENT only on an INTEGER PRIMARY KEY, so the flag is dropped for
        // a column typed INT or BIGINT even when the key carries it.
        def->SetPrimaryKeyAutoincrement(key->Autoincrement() && SameTextAZ(column->SQLType(), u"INTEGER"));
    }
    def->SetNotNull(column->NotNull());
    def->SetNotNullConstraintName(column->NotNullConstraintName());
    def->SetNotNullConflictClause(column->NotNullConflictClause());
    def->SetUnique(column->Unique());
    def->SetUniqueConstraintName(column->UniqueConstraintName());
    def->SetUniqueConflictClause(column->UniqueConflictClause());
    def->SetCollateConstraintName(column->CollateConstraintName());
    def->SetCollateValue(column->CollateValue());
    def->SetDefaultConstraintName(column->DefaultConstraintName());
    def->SetDefaultValue(DefaultVariant(column->DefaultValue()));
    def->SetGeneratedConstraintName(column->GeneratedConstraintName());
    def->SetGeneratedExpr(column->GeneratedExpr());
    def->SetGeneratedStorage(column->GeneratedStorage());
    // Takes the column-level foreign keys whose first child column is this one. The count is
    // tested before first() is called, because first() on an empty list is not allowed.
    for (const TSQLiteForeignKeyInfo* key : *table->ForeignKeys()) {
        if (key->IsTableConstraint() || key->ChildKey()->Count() == 0
            || !SameIdentifier(key->ChildKey()->Lines().first(), column->FieldName()))
            continue;
        auto constraint = std::make_unique<TForeignKeyColumnConstraint>(key->ConstraintName());
        constraint->SetForeignKeyClause(ClauseOf(key));
        def->ForeignKeys().Add(std::move(constraint));
    }
    for (const TSQLiteCheckConstraintInfo* check : *column->CheckConstraints())
        def->CheckConstraints().Add(CheckOf(check, false));
    return def;
}

} // namespace

// ---------------------------------------------------------------------------
// Statement-model routines

QString BuildCreateTableSQL(const TSQLiteTableInfo* Table, bool OmitConstraints)
{
    TCreateTableStmt stmt;
    stmt.SetTemporary(Table->IsTemporary());
    stmt.SetWithoutRowid(Table->WithoutRowID());
    stmt.SetStrict(Table->Strict());
    const TSplitName name = Split(Table->FullTableName());
    // SQLite refuses a temporary table qualified with a schema other than temp, so main is not
    // filled in for one; its schema stays as it was split.
    stmt.SetDatabaseName(Table->IsTemporary() ? name.Schema : SchemaOrMain(name.Schema));
    stmt.SetTableName(name.Name);
    // A field that is not a TSQLiteFieldInfo is skipped, as ColumnDefOf needs the SQLite-specific
    // properties.
    for (const TBaseFieldInfo* field : *Table->Fields())
        if (const auto* column = qobject_cast<const TSQLiteFieldInfo*>(field))
            stmt.ColumnDefs().Add(ColumnDefOf(Table, column, !OmitConstraints));
    if (OmitConstraints)
        return stmt.Text();

    const auto* keys = Table->PrimaryKeyColumns();
    // The other half of the primary key choice in ColumnDefOf: here only a key marked as a table
    // constraint, with its columns in key order.
    if (keys->Count() > 0 && Table->PrimaryKeyIsTableConstraint()) {
        stmt.SetPrimaryKeyConstraintName(Table->PrimaryKeyConstraintName());
        stmt.SetPrimaryKeyConflictClause(Table->PrimaryKeyConflictClause());
        // AUTOINCREMENT has a meaning only for a single-column key; with two key columns the flag
        // is cleared whatever the first column says.
        stmt.SetPrimaryKeyAutoincrement(keys->Count() == 1 && keys->Items(0)->Autoincrement());
        for (const TSQLitePrimaryKeyFieldInfo* key : *keys)
            stmt.PrimaryKeyColumns().Add(IndexColumnOf(key, true));
    }
    for (const TSQLiteCheckConstraintInfo* check : *Table->CheckConstraints())
        stmt.CheckConstraints().Add(CheckOf(check, true));
    for (const TSQLiteUniqueConstraintInfo* unique : *Table->UniqueConstraints()) {
        auto constraint = std::make_unique<TUniqueTableConstraint>(unique->ConstraintName());
        constraint->SetConflictClause(unique->ConflictClause());
        for (const TSQLiteIndexFieldInfo* column : *unique->Fields())
            constraint->Columns().Add(IndexColumnOf(column, true));
        stmt.UniqueConstraints().Add(std::move(constraint));
    }
    // Column-level foreign keys are passed over because ColumnDefOf has already written them into
    // their columns; taking them again would declare each one twice.
    for (const TSQLiteForeignKeyInfo* key : *Table->ForeignKeys()) {
        if (!key->IsTableConstraint())
            continue;
        auto constraint = std::make_unique<TForeignKeyTableConstraint>(key->ConstraintName());
        constraint->Columns() = key->ChildKey()->Lines();
        constraint->SetForeignKeyClause(ClauseOf(key));
        stmt.ForeignKeys().Add(std::move(constraint));
    }
    return stmt.Text();
}

// Works from the general table info, so only column names, types, NOT NULL and the primary key are
// carried over; defaults, checks and foreign keys are not. No schema is set. An empty NewName
// keeps the table's own name.
QString BuildBaseCreateTableSQL(const TBaseTableInfo* Table, bool OmitConstraints, const QString& NewName)
{
    TCreateTableStmt stmt;
    stmt.SetTemporary(Table->IsTemporary());
    stmt.SetTableName(NewName.isEmpty() ? QString(Table->TableName()) : NewName);
    for (const TBaseFieldInfo* column : *Table->Fields()) {
        auto def = std::make_unique<TColumnDef>();
        def->SetColumnName(column->FieldName());
        FillTypeName(def->TypeName(), column);
        if (!OmitConstraints)
            def->SetNotNull(column->NotNull());
        stmt.ColumnDefs().Add(std::move(def));
    }
    // The key goes out as a table constraint even when it has one column, and a table without a
    // primary key index simply gets none.
    if (!OmitConstraints)
        if (const TBaseIndexInfo* key = FindPrimaryKeyIndex(Table))
            for (const TBaseIndexFieldInfo* column : *key->IndexFields())
                stmt.PrimaryKeyColumns().Add(IndexColumnOf(column, false));
    return stmt.Text();
}

QString BuildColumnDefSQL(const TSQLiteTableInfo* Table, const TSQLiteFieldInfo* Column)
{
    return ColumnDefOf(Table, Column, true)->Text();
}

QString BuildCreateIndexSQL(const TSQLiteTableInfo* Table, const TSQLiteIndexInfo* Index)
{
    TCreateIndexStmt stmt;
    stmt.SetUnique((Index->Options() & ixUnique) != 0);
    stmt.SetIndexName(Index->IndexName());
    const TSplitName name = Split(Table->FullTableName());
    // An index lives in the schema of its table, so the schema comes from the table's full name
    // and not from the index.
    stmt.SetDatabaseName(SchemaOrMain(name.Schema));
    stmt.SetTableName(name.Name);
    // Only a partial index has a condition; for others the statement's Where expression is left
    // untouched.
    if (!Index->Where().isEmpty())
        stmt.Where()->SetText(Index->Where());
    for (const TBaseIndexFieldInfo* column : *Index->IndexFields())
        stmt.Columns().Add(IndexColumnOf(column, true));
    return stmt.Text();
}

// The general counterpart of BuildCreateIndexSQL: uniqueness, column names and sort order survive,
// while schema, partial-index condition, collations and expressions are left out. NewTableName,
// when given, replaces the table in the statement; the index name stays.
QString BuildBaseCreateIndexSQL(const TBaseTableInfo* Table, const TBaseIndexInfo* Index, const QString& NewTableName)
{
    TCreateIndexStmt stmt;
    stmt.SetUnique((Index->Options() & ixUnique) != 0);
    stmt.SetIndexName(Index->IndexName());
    stmt.SetTableName(NewTableName.isEmpty() ? QString(Table->TableName()) : NewTableName);
    for (const TBaseIndexFieldInfo* column : *Index->IndexFields())
        stmt.Columns().Add(IndexColumnOf(column, false));
    return stmt.Text();
}

// ObjectName is the full name of the table or view the trigger is on; the two wrappers below
// differ only in where they get it.
QString BuildCreateTriggerSQL(const QString& ObjectName, const TSQLiteTriggerInfo* Trigger)
{
    TCreateTriggerStmt stmt;
    stmt.SetTemporary(Trigger->IsTemporary());
    stmt.SetTriggerName(Trigger->TriggerName());
    const TSplitName name = Split(ObjectName);
    stmt.SetDatabaseName(SchemaOrMain(name.Schema));
    stmt.SetTableName(name.Name);
    stmt.Columns() = Trigger->Columns()->Lines();
    stmt.SetWhenClause(Trigger->WhenClause());
    stmt.SetDatabaseEvent(Trigger->DatabaseEvent());
    stmt.SetTriggerAction(Trigger->TriggerAction());
    if (!Trigger->WhenExpression().isEmpty())
        stmt.WhenExpression()->SetText(Trigger->WhenExpression());
    stmt.SetTriggerBody(Trigger->TriggerBody());
    return stmt.Text();
}

QString BuildTableTriggerSQL(const TSQLiteTableInfo* Table, const TSQLiteTriggerInfo* Trigger)
{
    return BuildCreateTriggerSQL(Table->FullTableName(), Trigger);
}

QString BuildViewTriggerSQL(const TSQLiteViewInfo* View, const TSQLiteTriggerInfo* Trigger)
{
    return BuildCreateTriggerSQL(View->FullViewName(), Trigger);
}

QString BuildCreateViewSQL(const TSQLiteViewInfo* View)
{
    TCreateViewStmt stmt;
    stmt.SetTemporary(View->IsTemporary());
    const TSplitName name = Split(View->FullViewName());
    // The same rule as for a temporary table: main is filled in only for a view that is not
    // temporary.
    stmt.SetDatabaseName(View->IsTemporary() ? name.Schema : SchemaOrMain(name.Schema));
    stmt.SetViewName(name.Name);
    stmt.SetColumns(View->Columns()->Lines());
    // A body that parses as a SELECT is handed over as a model. If parsing fails the pointer is
    // null and the cast gives null too, so unparsed text and any other statement take the same way
    // out: the clause is stored as the text it was.
    std::unique_ptr<TSQLStmt> select = TryParseStatement(View->AsClause());
    if (dynamic_cast<TSelectStmt*>(select.get()))
        stmt.SetSelectStmt(std::move(select));
    else
        stmt.SetSelectSQL(View->AsClause());
    return stmt.Text();
}

QString BuildCreateVirtualTableSQL(const TSQLiteVirtualTableInfo* Table)
{
    TCreateVirtualTableStmt stmt;
    const TSplitName name = Split(Table->FullTableName());
    stmt.SetDatabaseName(SchemaOrMain(name.Schema));
    stmt.SetTableName(name.Name);
    stmt.SetModuleName(Table->ModuleName());
    // ModuleArguments holds one argument per line, so "a\r\nb" becomes two arguments. An argument
    // therefore cannot contain a line break.
    stmt.Arguments() = Lines(Table->ModuleArguments());
    return stmt.Text();
}

// No condition is set, so the statement empties the table and leaves its definition, indexes and
// triggers in place.
QString BuildDeleteAllSQL(const QString& Schema, const QString& TableName)
{
    TDeleteStmt stmt;
    auto table = std::make_unique<TQualifiedTableName>();
    table->SetDatabaseName(SchemaOrMain(Schema));
    table->SetTableName(TableName);
    stmt.SetQualifiedTableName(std::move(table));
    return stmt.Text();
}

QString BuildTableDeleteAllSQL(const TSQLiteTableInfo* Table)
{
    const TSplitName name = Split(Table->FullTableName());
    return BuildDeleteAllSQL(name.Schema, name.Name);
}

QString BuildVirtualTableDeleteAllSQL(const TSQLiteVirtualTableInfo* Table)
{
    const TSplitName name = Split(Table->FullTableName());
    return BuildDeleteAllSQL(name.Schema, name.Name);
}

QString BuildDropTableSQL(const QString& Schema, const QString& TableName)
{
    TDropTableStmt stmt;
    // With IF EXISTS a table that is already gone is not an error, so the drop can be run again.
    stmt.SetIfExists(true);
    stmt.SetDatabaseName(SchemaOrMain(Schema));
    stmt.SetTableName(TableName);
    return stmt.Text();
}

QString BuildTableDropSQL(const TSQLiteTableInfo* Table)
{
    const TSplitName name = Split(Table->FullTableName());
    return BuildDropTableSQL(name.Schema, name.Name);
}

QString BuildVirtualTableDropSQL(const TSQLiteVirtualTableInfo* Table)
{
    const TSplitName name = Split(Table->FullTableName());
    return BuildDropTableSQL(name.Schema, name.Name);
}

// IF EXISTS is requested for tables and views, but not here or for triggers. The schema is that of
// the table the index belongs to.
QString BuildDropIndexSQL(const TSQLiteTableInfo* Table, const TSQLiteIndexInfo* Index)
{
    TDropIndexStmt stmt;
    stmt.SetDatabaseName(SchemaOrMain(Split(Table->FullTableName()).Schema));
    stmt.SetIndexName(Index->IndexName());
    return stmt.Text();
}

// Schema has to be the one the trigger itself is stored in, which can differ from its table's;
// BuildTableTriggerDropSQL makes that choice.
QString BuildDropTriggerSQL(const QString& Schema, const TSQLiteTriggerInfo* Trigger)
{
    TDropTriggerStmt stmt;
    stmt.SetDatabaseName(SchemaOrMain(Schema));
    stmt.SetTriggerName(Trigger->TriggerName());
    return stmt.Text();
}

QString BuildTableTriggerDropSQL(const TSQLiteTableInfo* Table, const TSQLiteTriggerInfo* Trigger)
{
    // A temporary trigger lives in temp whatever schema its table is in;
    // dropping it under the table's schema fails.
    if (Trigger->IsTemporary())
        return BuildDropTriggerSQL(u"temp"_s, Trigger);
    return BuildDropTriggerSQL(Split(Table->FullTableName()).Schema, Trigger);
}

QString BuildDropViewSQL(const TSQLiteViewInfo* View)
{
    TDropViewStmt stmt;
    stmt.SetIfExists(true);
    const TSplitName name = Split(View->FullViewName());
    stmt.SetDatabaseName(SchemaOrMain(name.Schema));
    stmt.SetViewName(name.Name);
    return stmt.Text();
}

QString BuildRenameTableSQL(const QString& OldFullName, const QString& NewFullName)
{
    TAlterTableStmt stmt;
    stmt.SetIsRename(true);
    const TSplitName oldName = Split(OldFullName);
    stmt.SetDatabaseName(SchemaOrMain(oldName.Schema));
    stmt.SetTableName(oldName.Name);
    // RENAME TO takes a bare name, since a rename cannot move a table to another schema. From
    // "main.a" to "main.b" only b is used of the new name; any schema given there is dropped.
    stmt.SetNewTableName(Split(NewFullName).Name);
    return stmt.Text();
}

QString BuildTableRenameSQL(const TSQLiteTableInfo* Table, const QString& NewName)
{
    return BuildRenameTableSQL(Table->FullTableName(), NewName);
}

QString BuildVirtualTableRenameSQL(const TSQLiteVirtualTableInfo* Table, const QString& NewName)
{
    return BuildRenameTableSQL(Table->FullTableName(), NewName);
}

// Column-level foreign keys and the key flag are looked up in Table by the column's name, so they
// appear in the new column only if Table already holds them.
QString BuildAddColumnSQL(const TSQLiteTableInfo* Table, const TSQLiteFieldInfo* Column)
{
    TAlterTableStmt stmt;
    stmt.SetIsAddColumn(true);
    stmt.SetUseColumn(true);
    const TSplitName name = Split(Table->FullTableName());
    stmt.SetDatabaseName(SchemaOrMain(name.Schema));
    stmt.SetTableName(name.Name);
    stmt.SetColumnDef(ColumnDefOf(Table, Column, true));
    return stmt.Text();
}

QString BuildBeginSQL()
{
    return TBeginStmt().Text();
}

QString BuildCommitSQL()
{
    return TCommitStmt().Text();
}

QString BuildSavepointSQL(const QString& SavepointName)
{
    TSavepointStmt stmt;
    stmt.SetSavepointName(SavepointName);
    return stmt.Text();
}

QString BuildRollbackToSQL(const QString& SavepointName)
{
    TRollbackStmt stmt;
    stmt.SetSavepointName(SavepointName);
    return TrimBlanks(stmt.Text());   // without a savepoint only the keyword, no trailing blank
}

QString BuildReleaseSQL(const QString& SavepointName)
{
    TReleaseStmt stmt;
    stmt.SetSavepointName(SavepointName);
    return stmt.Text();
}

// Schema is passed on as given, without SchemaOrMain, so an empty one is not turned into main.
QString PragmaText(const QString& Schema, const QString& PragmaName, const QString& Value)
{
    TPragmaStmt stmt;
    stmt.SetDatabaseName(Schema);
    stmt.SetPragmaName(PragmaName);
    stmt.SetValue(Value);
    return stmt.Text();
}

QString PragmaTextInt(const QString& Schema, const QString& PragmaName, qint64 Value)
{
    return PragmaText(Schema, PragmaName, QString::number(Value));
}

// ---------------------------------------------------------------------------
// Fixed fragments

QString BuildAlterTablePrefix(const TSQLiteTableInfo* Table)
{
    // Ends right after the table name with no blank, so each fragment appended to it has to begin
    // with one.
    const TSplitName name = Split(Table->FullTableName());
    return u"ALTER TABLE "_s + QualifyName(SchemaOrMain(name.Schema), name.Name);
}

QString BuildDropColumnSQL(const TSQLiteTableInfo* Table, const QString& ColumnName)
{
    return BuildAlterTablePrefix(Table) + u" DROP COLUMN "_s + QuoteIdentifier(ColumnName);
}

QString BuildRenameColumnSQL(const TSQLiteTableInfo* Table, const QString& OldColumnName, const QString& NewColumnName)
{
    return BuildAlterTablePrefix(Table) + u" RENAME COLUMN "_s + QuoteIdentifier(OldColumnName) + u" TO "_s
        + QuoteIdentifier(NewColumnName);
}

// ConflictClause counts only when NOT NULL is being set and is appended unquoted, so it must be a
// bare resolution word: ABORT gives "SET NOT NULL ON CONFLICT ABORT". When dropping, it is
// ignored.
QString BuildAlterColumnNotNullSQL(const TSQLiteTableInfo* Table, const QString& ColumnName, bool SetNotNull,
                                   const QString& ConflictClause)
{
    QString result = BuildAlterTablePrefix(Table) + u" ALTER COLUMN "_s + QuoteIdentifier(ColumnName);
    if (!SetNotNull)
        return result + u" DROP NOT NULL"_s;
    result += u" SET NOT NULL"_s;
    if (!ConflictClause.isEmpty())
        result += u" ON CONFLICT "_s + ConflictClause;
    return result;
}

QString BuildAddCheckConstraintSQL(const TSQLiteTableInfo* Table, const TSQLiteCheckConstraintInfo* Constraint)
{
    QString result = BuildAlterTablePrefix(Table) + u" ADD "_s;
    // An unnamed constraint has to lose the CONSTRAINT keyword together with the name, as the
    // keyword alone is a syntax error.
    if (!Constraint->ConstraintName().isEmpty())
        result += u"CONSTRAINT "_s + QuoteIdentifier(Constraint->ConstraintName()) + u' ';
    // The expression is inserted as text and the parentheses are added here: a > 0 becomes CHECK
    // (a > 0).
    return result + u"CHECK ("_s + Constraint->Expression() + u')';
}

QString BuildDropConstraintSQL(const TSQLiteTableInfo* Table, const QString& ConstraintName)
{
    return BuildAlterTablePrefix(Table) + u" DROP CONSTRAINT "_s + QuoteIdentifier(ConstraintName);
}

// ---------------------------------------------------------------------------
// SQL builder routines

QString QuotedStr(const QString& text)
{
    // A quote inside a SQL string literal is written twice: it's becomes 'it''s', and an empty
    // text becomes a pair of quotes. The doubling is done on a copy because replace() changes its
    // string in place.
    QString doubled = text;
    doubled.replace(u'\'', u"''"_s);
    return u'\'' + doubled + u'\'';
}

// Both loops walk Mappings in the same order, and that order alone pairs the columns: a to x and b
// to y list x, y after INSERT INTO and a, b after SELECT. At least one mapping is needed, since an
// empty column list is not valid SQL.
QString BuildCopyTableSQL(const QString& SourceTableName, const QString& TargetTableName,
                          const TColumnMappings& Mappings)
{
    TSQLBuilder b;
    b.AppendKeyword(u"INSERT INTO ");
    b.AppendObject(QualifyWithMainSchema(TargetTableName));
    b.AppendKeyword(u"(");
    for (qsizetype i = 0; i < Mappings.Count(); ++i) {
        if (i > 0)
            b.AppendKeyword(u", ");
        b.AppendIdentifier(Mappings.Items(i)->DestField);
    }
    b.AppendKeyword(u")");
    b.Append(CRLF);
    b.AppendKeyword(u"SELECT ");
    for (qsizetype i = 0; i < Mappings.Count(); ++i) {
        if (i > 0)
            b.AppendKeyword(u", ");
        b.AppendIdentifier(Mappings.Items(i)->SourceField);
    }
    b.Append(CRLF);
    b.AppendKeyword(u"FROM ");
    b.AppendObject(QualifyWithMainSchema(SourceTableName));
    return b.ToString();
}

QString BuildUpdateMasterSQLText(const QString& Schema, const QString& ObjectType, const QString& ObjectName,
                                 const QString& SQL)
{
    TSQLBuilder b;
    b.AppendKeyword(u"UPDATE ");
    // The temp schema keeps its objects in a table with a name of its own; the other schemas use
    // sqlite_master qualified by their name.
    if (SameTextAZ(Schema, u"temp"))
        b.Append(TSQLBuilder::GetAsObject(u"sqlite_temp_master"_s));
    else
        b.Append(TSQLBuilder::GetAsObject(SchemaOrMain(Schema) + u".sqlite_master"_s));
    b.AppendKeyword(u" SET ");
    b.AppendIdentifier(u"sql"_s);
    b.Append(u" = ");
    b.Append(QuotedStr(SQL));
    // Type and name are both matched because a trigger may bear the name of a table. SQLite
    // compares these strings case-sensitively by default, so ObjectType must be lower case as
    // stored, such as table, and ObjectName spelled as in the schema.
    b.AppendKeyword(u" WHERE ");
    b.AppendIdentifier(u"type"_s);
    b.Append(u" = ");
    b.Append(QuotedStr(ObjectType));
    b.AppendKeyword(u" AND ");
    b.AppendIdentifier(u"name"_s);
    b.Append(u" = ");
    b.Append(QuotedStr(ObjectName));
    return b.ToString();
}

// ---------------------------------------------------------------------------
// Whole-object DDL

QString BuildTableDDL(const TSQLiteTableInfo* Table)
{
    // The table comes first because the indexes and triggers after it refer to it. Each statement
    // ends with a semicolon and is set off by an empty line, so the result can be run as a script
    // from top to bottom.
    QString result = BuildCreateTableSQL(Table, false) + u';';
    for (const TBaseIndexInfo* index : *Table->Indexes())
        if (const auto* sqliteIndex = qobject_cast<const TSQLiteIndexInfo*>(index))
            result += CRLF + CRLF + BuildCreateIndexSQL(Table, sqliteIndex) + u';';
    for (const TBaseTriggerInfo* trigger : *Table->Triggers())
        if (const auto* sqliteTrigger = qobject_cast<const TSQLiteTriggerInfo*>(trigger))
            result += CRLF + CRLF + BuildTableTriggerSQL(Table, sqliteTrigger) + u';';
    return result;
}

QString BuildViewDDL(const TSQLiteViewInfo* View)
{
    QString result = BuildCreateViewSQL(View) + u';';
    for (const TSQLiteTriggerInfo* trigger : *View->Triggers())
        result += CRLF + CRLF + BuildViewTriggerSQL(View, trigger) + u';';
    return result;
}

// ---------------------------------------------------------------------------
// Text operations

namespace {

// A token flagged FIsIdent is not taken for a keyword even when its text matches one, and a null
// token answers false, so callers need not test for it.
bool IsWord(TToken* token, QStringView word)
{
    return token && !token->FIsIdent && SameTextAZ(token->FValue, word);
}

// The index of the table's name token in a CREATE TABLE text, or -1.
int TableNameToken(TTokenizer& tokens)
{
    const int count = tokens.TokenCount();
    if (count <= 2 || !IsWord(tokens.Tokens(0), u"CREATE"))
        return -1;
    int table = -1;
    // TABLE may stand behind words such as TEMP or VIRTUAL, so positions 1 to 3 are tried. Meeting
    // INDEX or TRIGGER first ends the search, since the statement then creates something else.
    for (int i = 1; i <= 3 && i < count; ++i) {
        TToken* token = tokens.Tokens(i);
        if (IsWord(token, u"INDEX") || IsWord(token, u"TRIGGER"))
            return -1;
        if (IsWord(token, u"TABLE")) {
            table = i;
            break;
        }
    }
    if (table < 0)
        return -1;
    int name = table + 1;
    // Steps over IF NOT EXISTS, then over a schema and its dot. In CREATE TEMP TABLE IF NOT EXISTS
    // temp.t, TABLE is token 2, so name goes from 3 to 6 and then to 8, the t.
    if (name + 2 < count && IsWord(tokens.Tokens(name), u"IF") && IsWord(tokens.Tokens(name + 1), u"NOT")
        && IsWord(tokens.Tokens(name + 2), u"EXISTS"))
        name += 3;
    if (name >= count)
        return -1;
    if (name + 2 < count && tokens.Tokens(name + 1)->FTokenType == ttDot)
        name += 2;
    return name;
}

// Tested on the first token of an element in the parentheses, where these words open a table
// constraint and not a column definition.
bool IsConstraintStart(TToken* token)
{
    for (QStringView word : {u"CONSTRAINT", u"PRIMARY", u"UNIQUE", u"CHECK", u"FOREIGN"})
        if (IsWord(token, word))
            return true;
    return false;
}

// Characters above 127 count as part of a name, as they do in SQLite's own tokenizer, so a name
// next to an accented letter is not taken for a whole word.
bool IsIdentifierChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_'
        || u == u'$' || u > 127;
}

// The length of OldName's occurrence at position at of text (quoted with a
// pair of ", [ ] or `, or bare between non-identifier characters), or 0.
qsizetype OccurrenceAt(const QString& text, qsizetype at, const QString& name)
{
    if (at < 0 || at >= text.size())
        return 0;
    // The quoted form includes both quote characters in its length: for the name ab, [ab] gives 4
    // and a bare ab gives 2. The size test makes sure the closing character exists before it is
    // read.
    const qsizetype n = name.size();
    const QChar open = text.at(at);
    const QChar close = open == u'[' ? QChar(u']') : open;
    if ((open == u'"' || open == u'[' || open == u'`') && at + n + 1 < text.size()
        && SameTextAZ(QStringView(text).mid(at + 1, n), name) && text.at(at + n + 1) == close)
        return n + 2;
    // The characters on both sides must not belong to an identifier, else id would be found inside
    // grid.
    if (at + n <= text.size() && SameTextAZ(QStringView(text).mid(at, n), name)
        && (at == 0 || !IsIdentifierChar(text.at(at - 1)))
        && (at + n == text.size() || !IsIdentifierChar(text.at(at + n))))
        return n;
    return 0;
}

bool ParsesAsOneStatement(const QString& sql)
{
    return TryParseStatement(sql) != nullptr;
}

} // namespace

bool InsertColumnIntoCreateSQL(const QString& CreateSQL, const QString& ColumnDefinition, QString& NewSQL)
{
    // Adds the definition behind the last column and before any table constraints, as SQLite wants
    // all columns first. With "a INT," and "PRIMARY KEY (a)" on lines of their own, adding b TEXT
    // puts it on a new line between them. NewSQL is cleared first, so it is empty whenever the
    // answer is false.
    NewSQL.clear();
    try {
        if (TrimBlanks(CreateSQL).isEmpty() || TrimBlanks(ColumnDefinition).isEmpty())
            return false;
        TTokenizer tokens;
        tokens.SetText(CreateSQL);
        const int name = TableNameToken(tokens);
        const int count = tokens.TokenCount();
        // The parenthesis must follow the name directly, which turns away CREATE TABLE ... AS
        // SELECT and CREATE VIRTUAL TABLE ... USING, where there is no column list to extend.
        if (name < 0 || name + 1 >= count || tokens.Tokens(name + 1)->FTokenType != ttOpenParen)
            return false;

        // Depth 1 is the column list itself. Commas deeper down, as in DECIMAL(10,2) or a CHECK
        // expression, do not end an element.
        int depth = 0;
        int elementStart = -1;
        int lastFirst = -1;
        int lastLast = -1;
        // Each column found overwrites the one before, so after the loop lastFirst and lastLast
        // are the token range of the last column. Empty elements and table constraints are passed
        // over.
        const auto endElement = [&](int last) {
            if (elementStart >= 0 && elementStart <= last && !IsConstraintStart(tokens.Tokens(elementStart))) {
                lastFirst = elementStart;
                lastLast = last;
            }
        };
        for (int i = name + 1; i < count; ++i) {
            const TTokenType kind = tokens.Tokens(i)->FTokenType;
            if (kind == ttOpenParen) {
                if (++depth == 1) {
                    elementStart = i + 1;
                    continue;
                }
            } else if (kind == ttCloseParen) {
                if (--depth == 0) {
                    endElement(i - 1);
                    break;
                }
            } else if (kind == ttComma && depth == 1) {
                endElement(i - 1);
                elementStart = i + 1;
            }
        }
        if (lastFirst < 0)
            return false;

        // The new line copies the break and indentation of the last column's line.
        qsizetype at = tokens.Tokens(lastFirst)->FStartPos - 2;   // the character before it, 0-based
        // Token positions count from 1. A column starting at FStartPos 21 after two blanks gives
        // at 19 and indentEnd 20; the walk back stops at the break at 17, so the indent is the 2
        // characters from 18.
        const qsizetype indentEnd = at + 1;
        while (at >= 0 && (CreateSQL.at(at) == u' ' || CreateSQL.at(at) == u'\t'))
            --at;
        // A last column that shares its line with something else offers no layout to copy, so the
        // text is refused rather than reformatted.
        if (at < 0 || (CreateSQL.at(at) != u'\r' && CreateSQL.at(at) != u'\n'))
            return false;
        const QString indent = CreateSQL.mid(at + 1, indentEnd - at - 1);
        // The break is copied in the style of the text: CR LF as a pair, a lone LF or a lone CR as
        // it is.
        const QString lineBreak = (CreateSQL.at(at) == u'\n' && at > 0 && CreateSQL.at(at - 1) == u'\r')
            ? u"\r\n"_s
            : QString(CreateSQL.at(at));
        TToken* last = tokens.Tokens(lastLast);
        // The 0-based position just past the last column's final token. Whatever stands between it
        // and the next comma or parenthesis ends up behind the new column.
        const qsizetype end = last->FStartPos - 1 + last->FSize;
        const QString result = CreateSQL.left(end) + u',' + lineBreak + indent + TrimBlanks(ColumnDefinition)
            + CreateSQL.mid(end);
        // Catches a definition that does not fit, for example one with an unbalanced parenthesis,
        // before NewSQL is set.
        if (!ParsesAsOneStatement(result))
            return false;
        NewSQL = result;
        return true;
    } catch (...) {
        NewSQL.clear();   // never raises on its input
        return false;
    }
}

bool RestoreRenamedIdentifierQuoting(const QString& OldSQL, const QString& NewSQL, const QString& OldName,
                                     const QString& NewName, QString& ResultSQL)
{
    // Compares the text before and after a rename and writes the new name the way TSQLBuilder
    // would instead of in double quotes. It succeeds only if every difference between the two
    // texts is OldName turned into the quoted NewName; ResultSQL stays empty otherwise.
    ResultSQL.clear();
    try {
        if (OldName.isEmpty() || NewName.isEmpty() || TrimBlanks(NewSQL).isEmpty())
            return false;
        // OccurrenceAt compares the name character by character and knows nothing of escaped
        // quotes, so names containing quote characters are not attempted.
        for (QChar c : OldName)
            if (c == u'"' || c == u'[' || c == u']' || c == u'`')
                return false;
        if (NewName.contains(u'"'))
            return false;
        const QString q = u'"' + NewName + u'"';
        const QString p = TSQLBuilder::GetAsIdentifier(NewName);
        // When the builder would quote the name too there is nothing to change, and equal texts
        // hold no rename.
        if (p == q || OldSQL == NewSQL)
            return false;

        QList<qsizetype> renames;
        qsizetype i = 0;   // in OldSQL
        qsizetype j = 0;   // in NewSQL
        // The floors mark the end of the last rename in each text. Backing up from a difference
        // must not pass them, or the same characters would be matched twice.
        qsizetype oldFloor = 0;
        qsizetype newFloor = 0;
        for (;;) {
            while (i < OldSQL.size() && j < NewSQL.size() && OldSQL.at(i) == NewSQL.at(j)) {
                ++i;
                ++j;
            }
            if (i >= OldSQL.size() && j >= NewSQL.size())
                break;
            bool found = false;
            // The texts can agree for a while inside the name, so the rename may begin before the
            // difference. With "item" renamed to "items", both quoted, they first differ 5
            // characters after the opening quote; k = 5 finds the start, then i moves 6 characters
            // from there and j moves 7. With a bare item the quote differs at once and k is 0.
            for (qsizetype k = 0; k < q.size() && j - k >= newFloor && i - k >= oldFloor; ++k) {
                if (QStringView(NewSQL).mid(j - k, q.size()) != q)
                    continue;
                const qsizetype length = OccurrenceAt(OldSQL, i - k, OldName);
                if (length == 0)
                    continue;
                renames.append(j - k);
                j = j - k + q.size();
                i = i - k + length;
                newFloor = j;
                oldFloor = i;
                found = true;
                break;
            }
            // A difference that is not a rename means the texts do not correspond, and no part of
            // them is changed.
            if (!found)
                return false;
        }
        if (renames.isEmpty())
            return false;
        QString result = NewSQL;
        // Replaced from the last to the first, because p and q differ in length and a replacement
        // would shift the positions behind it.
        for (qsizetype r = renames.size() - 1; r >= 0; --r)
            result.replace(renames.at(r), q.size(), p);
        // Refuses only when the rewriting broke a text that parsed before. If NewSQL itself does
        // not parse here, the test can say nothing and the result is accepted.
        if (ParsesAsOneStatement(NewSQL) && !ParsesAsOneStatement(result))
            return false;
        ResultSQL = result;
        return true;
    } catch (...) {
        ResultSQL.clear();   // never raises on its input
        return false;
    }
}

// Answers the first index marked primary that has at least one field, or null. The pointer is an
// entry of the table's own index list, so the caller must not free it.
TBaseIndexInfo* FindPrimaryKeyIndex(const TBaseTableInfo* Table)
{
    for (TBaseIndexInfo* index : *Table->Indexes())
        if ((index->Options() & ixPrimary) && index->IndexFields()->Count() > 0)
            return index;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Wait cursor

namespace {

int WaitDepth = 0;   // main thread only

TWaitCursorDisplay& Display()
{
    // Created on first use, so another unit's initialisation can install its callbacks before this
    // file's own statics are set up. It is never deleted and so stays usable while the program
    // shuts down.
    static auto* display = new TWaitCursorDisplay;
    return *display;
}

} // namespace

// Only the outermost call shows the cursor: Begin, Begin, End, End takes the depth through 1, 2,
// 1, 0 with one Show and one Restore. Each call needs its EndWaitCursor, also on an error path, or
// the cursor stays busy.
void BeginWaitCursor()
{
    if (WaitDepth == 0 && Display().Show)
        Display().Show();
    // Counted even when no Show is installed, so the calls stay balanced in a program without a
    // display.
    ++WaitDepth;
}

void EndWaitCursor()
{
    // An End without a Begin is ignored; a negative depth would keep the next Begin from showing
    // the cursor.
    if (WaitDepth < 1)
        return;
    if (--WaitDepth == 0 && Display().Restore)
        Display().Restore();
}

int WaitCursorDepth()
{
    return WaitDepth;
}

void SetWaitCursorDisplay(TWaitCursorDisplay display)
{
    // Replaces both callbacks at once and leaves the depth alone. If this happens while a wait is
    // running, the new Restore may be called without its Show, so it has to bear that, as
    // RestoreWaitCursor does through its Shown flag.
    Display() = std::move(display);
}
