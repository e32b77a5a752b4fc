/*
 * Looks for views and triggers that do not compile by having SQLite explain statements that use
 * them. Execute first counts the objects of the schemas for the progress figures, then takes each
 * schema in turn: a select for each view, and an insert, update and delete for each table that has
 * triggers. Errors become entries in FProblems. Triggers limited to generated columns cannot be
 * reached by such statements, so they are found by parsing their SQL instead.
 */
#include "Korvane.SchemaCheck.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.System.Application.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QSet>

using namespace Qt::StringLiterals;

namespace {

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

QStringList FirstColumn(TDLSQLiteDatabase* Database, const QString& SQL)
{
    const IRecordSetPtr rs = Database->GetRecordSet(SQL);
    QStringList values;
    for (int i = 0; i < rs->GetRecordCount(); ++i)
        values.append(rs->GetValue(i, 0));
    return values;
}

QString ViewsSQL(const QString& Schema)
{
    return u"select name from %1 where [type] = 'view' order by name"_s.arg(SchemaTableOf(Schema));
}

QString TriggerTablesSQL(const QString& Schema)
{
    return u"select distinct tbl_name from %1 where [type] = 'trigger' order by tbl_name"_s.arg(
        SchemaTableOf(Schema));
}

} // namespace

QString GetFirstLine(const QString& Text)
{
    // Strips both ends first, so a leading line break does not yield an empty line, then cuts at
    // the first break and drops spaces before it: "\n Error one \r\nmore" gives "Error one". Blank
    // text gives an empty string.
    qsizetype from = 0, to = Text.size();
    while (from < to && IsBlankOrControl(Text.at(from)))
        ++from;
    while (to > from && IsBlankOrControl(Text.at(to - 1)))
        --to;
    qsizetype end = from;
    while (end < to && Text.at(end) != u'\r' && Text.at(end) != u'\n')
        ++end;
    while (end > from && Text.at(end - 1) == u' ')
        --end;
    return Text.mid(from, end - from);
}

QStringList SchemaNamesOf(const TDLSQLiteDatabase* Database)
{
    QStringList schemas;
    Database->GetDatabaseNames(schemas);
    if (schemas.isEmpty())
        schemas.append(u"main"_s);
    return schemas;
}

QString SchemaTableOf(const QString& Schema)
{
    // The temp schema's table goes by its own name, without a schema prefix.
    if (SameIdentifier(Schema, u"temp"_s))
        return u"sqlite_temp_master"_s;
    return QualifyName(Schema, u"sqlite_master"_s);
}

TSchemaProblem::TSchemaProblem(TSchemaProblemKind AKind, const QString& ADatabaseName, const QString& AObjectName,
                               const QString& AEvent, const QString& ATriggerNames, const QString& AErrorMessage,
                               const QString& AProbeSQL)
    : FKind(AKind), FDatabaseName(ADatabaseName), FObjectName(AObjectName), FEvent(AEvent),
      FTriggerNames(ATriggerNames), FErrorMessage(AErrorMessage), FProbeSQL(AProbeSQL)
{
}

TSchemaChecker::TSchemaChecker(TDLSQLiteDatabase* ADatabase) : FDatabase(ADatabase) {}

void TSchemaChecker::Execute()
{
    FProblems.clear();
    FCancelled = false;
    FPosition = 0;
    FTotal = 0;
    const QStringList schemas = SchemaNamesOf(FDatabase);
    // Uses the same queries as the checks, so the total matches the calls to Report: two views and
    // one table with three triggers make 3, as a table counts once.
    for (const QString& schema : std::as_const(schemas))
        FTotal += FDatabase->GetRecordSet(ViewsSQL(schema))->GetRecordCount()
                  + FDatabase->GetRecordSet(TriggerTablesSQL(schema))->GetRecordCount();
    for (const QString& schema : std::as_const(schemas)) {
        if (FCancelled)
            break;
        CheckViews(schema);
        if (FCancelled)
            break;
        CheckTriggerTables(schema);
    }
}

void TSchemaChecker::Report(const QString& ObjectName)
{
    // The loops test FCancelled before taking their next object, so the one reported here is still
    // probed after a cancellation.
    ++FPosition;
    if (OnProgress)
        OnProgress(this, ObjectName, FPosition, FTotal, FCancelled);
}

// An empty result means the statement was accepted; otherwise the first line of the exception's
// message is returned.
QString TSchemaChecker::Validate(const QString& SQL)
{
    try {
        FDatabase->CheckValidSQL(SQL);
    } catch (...) {
        return GetFirstLine(ExceptionMessage(std::current_exception()));
    }
    return {};
}

void TSchemaChecker::CheckViews(const QString& Schema)
{
    for (const QString& view : FirstColumn(FDatabase, ViewsSQL(Schema))) {
        if (FCancelled)
            return;
        const QString qualified = QualifyName(Schema, view);
        Report(qualified);
        // Explain makes SQLite compile the select, and with it the view's body, without reading
        // the view's rows, so a missing table or column shows up as an error.
        const QString probe = u"explain select * from "_s + qualified;
        const QString error = Validate(probe);
        if (!error.isEmpty())
            FProblems.push_back(std::make_unique<TSchemaProblem>(spkView, Schema, view, QString(), QString(), error,
                                                                 probe));
    }
}

void TSchemaChecker::CheckTriggerTables(const QString& Schema)
{
    const QString schemaTable = SchemaTableOf(Schema);
    for (const QString& table : FirstColumn(FDatabase, TriggerTablesSQL(Schema))) {
        if (FCancelled)
            return;
        const QString qualified = QualifyName(Schema, table);
        Report(qualified);
        // Every trigger of the table, whatever its event, is named in each problem the probes
        // below find. Passing both arguments in one arg call keeps a %2 inside a name from being
        // replaced.
        const QString triggerNames =
            FirstColumn(FDatabase, u"select name from %1 where [type] = 'trigger' and tbl_name = %2 order by name"_s
                                       .arg(schemaTable, SQLStringLiteral(table)))
                .join(u", "_s);
        QStringList columns;
        try {
            const IRecordSetPtr rs = FDatabase->GetRecordSet(
                u"pragma %1.table_info(%2)"_s.arg(QuoteNonEmptyIdentifierIfNeeded(Schema), SQLStringLiteral(table)));
            for (int i = 0; i < rs->GetRecordCount(); ++i)
                columns.append(rs->GetValueByName(i, u"name"_s));
        } catch (...) {
            // Without columns there is no UPDATE probe, but INSERT and DELETE are still tried.
            columns.clear();
        }
        // Assigning every listed column to itself brings in UPDATE OF triggers on any of them:
        // columns a and b give a = a, b = b, with the names quoted. table_info leaves out
        // generated columns, which cannot be assigned.
        QStringList assignments;
        for (const QString& column : std::as_const(columns)) {
            const QString quoted = QuoteIdentifier(column);
            assignments.append(quoted + u" = "_s + quoted);
        }
        // Compiling a change also compiles the triggers it would fire, so one statement per event
        // reaches their bodies while explain leaves the data untouched.
        const struct { const char16_t* Event; QString Probe; } probes[] = {
            {u"INSERT", u"explain insert into "_s + qualified + u" default values"_s},
            {u"UPDATE", assignments.isEmpty() ? QString()
                                              : u"explain update "_s + qualified + u" set "_s + assignments.join(u", "_s)},
            {u"DELETE", u"explain delete from "_s + qualified},
        };
        for (const auto& probe : probes) {
            if (probe.Probe.isEmpty())
                continue;
            const QString error = Validate(probe.Probe);
            if (error.isEmpty())
                continue;
            // What the engine says when the target cannot be changed at all
            // (a view without an INSTEAD OF trigger for the event): nothing
            // about the triggers.
            const QString lower = error.toLower();
            if (lower.contains(u"cannot modify"_s) || lower.contains(u"may not be modified"_s))
                continue;
            FProblems.push_back(std::make_unique<TSchemaProblem>(spkTrigger, Schema, table,
                                                                 QString::fromUtf16(probe.Event), triggerNames, error,
                                                                 probe.Probe));
        }
        CheckGeneratedColumnTriggers(Schema, table);
    }
}

void TSchemaChecker::CheckGeneratedColumnTriggers(const QString& Schema, const QString& Table)
{
    QSet<QString> generated;
    try {
        // In table_xinfo, hidden is 2 or 3 for generated columns. Names are kept in lower case so
        // that letter case does not matter below.
        for (const QString& name :
             FirstColumn(FDatabase, u"select name from pragma_table_xinfo(%1, %2) where hidden in (2, 3)"_s.arg(
                                        SQLStringLiteral(Table), SQLStringLiteral(Schema))))
            generated.insert(name.toLower());
    } catch (...) {
        return;
    }
    if (generated.isEmpty())
        return;
    const IRecordSetPtr triggers =
        FDatabase->GetRecordSet(u"select name, sql from %1 where [type] = 'trigger' and tbl_name = %2 order by name"_s
                                    .arg(SchemaTableOf(Schema), SQLStringLiteral(Table)));
    for (int i = 0; i < triggers->GetRecordCount(); ++i) {
        if (FCancelled)
            return;
        const ISQLiteParserRef parser = TSQLiteParser::GetParser(triggers->GetValue(i, 1));
        if (!parser->GetSuccessful())
            continue;
        const auto* stmt = dynamic_cast<const TCreateTriggerStmt*>(parser->GetMainStmt());
        if (!stmt)
            continue;
        const QString event = stmt->DatabaseEvent().trimmed().toUpper();
        if ((event != u"UPDATE OF"_s && event != u"UPDATE"_s) || stmt->Columns().isEmpty())
            continue;
        // One ordinary column is enough to make the trigger reachable: with g generated, UPDATE OF
        // a, g can fire through a and is left to the UPDATE probe. The test above has ruled out an
        // empty list, which would otherwise count as all generated.
        bool allGenerated = true;
        for (const QString& column : stmt->Columns())
            allGenerated = allGenerated && generated.contains(UnquoteIdentifier(column).toLower());
        if (!allGenerated)
            continue;
        // Names just this trigger, and carries no probe SQL because no statement could fire it.
        FProblems.push_back(std::make_unique<TSchemaProblem>(
            spkTrigger, Schema, Table, u"UPDATE"_s, triggers->GetValue(i, 0),
            LoadResString(u"This trigger fires on UPDATE OF a generated column, which SQLite will not let any "
                          u"statement assign, so it can never run and its body is never checked."_s),
            QString()));
    }
}
