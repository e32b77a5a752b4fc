/*
 * Finds out whether the values stored in a table would fit a STRICT one, proposes a type for each
 * column and writes the script of the conversion. ExamineStrictTable reads the table's columns,
 * then counts the kinds of values they hold in a single query built from CensusColumnSQL. Each
 * column plan weighs its counts against a type in OutcomeFor, and Reason turns the first obstacle
 * into a message. BuildStrictConversionScript puts the proposed types on a copy of the table's
 * model and has the table editor derive the SQL. The census depends on an SQL function that must
 * be registered on the connection before the query is prepared.
 */
#include "Zel.SQLite3.StrictConversion.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DbCommon.BaseMetadata.h"
#include "Zel.SQLite3.Api.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Editor.Table.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Rtti.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using namespace Qt::StringLiterals;

namespace {

using TStrict = TSQLiteStrictType;

// The census asks the engine's own conversion rule of each text through this
// function: a rule in SQL (a digit somewhere, or a non-zero cast) counts 'a1'
// and '12abc' as numbers, which a STRICT INTEGER or REAL column refuses, and
// the plan would call a table convertible whose rebuild then fails.
constexpr char kNumberKindFunction[] = "korvane_strict_number";

// Space and the bytes from tab to carriage return, whatever the C locale says.
bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigitByte(char c)
{
    return c >= '0' && c <= '9';
}

// The library whose connections hold the function. One library is bound at a
// time (it cannot change while a connection is open), and the callback needs
// its entry points before it could ask the context for user data.
std::atomic<const TSQLite3Driver*> gNumberKindDriver{nullptr};

void NumberKind(sqlite3_context* context, int, sqlite3_value** argv)
{
    const TSQLite3Driver* driver = gNumberKindDriver.load(std::memory_order_acquire);
    int kind = 0;
    // The type is asked before the text is fetched, because sqlite3_value_text converts a value of
    // another type. The byte count is read after the text, so it is the length of the UTF-8 form
    // just obtained.
    if (driver->sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(driver->sqlite3_value_text(argv[0]));
        kind = StrictTextNumberKind(text, driver->sqlite3_value_bytes(argv[0]));
    }
    driver->sqlite3_result_int(context, kind);
}

// Registers the function once per connection: registering again would expire
// every statement the connection has prepared, or fail while one runs.
void EnsureNumberKindFunction(TDLSQLiteDatabase& database)
{
    TSQLite3Driver* driver = database.SQLite3Driver();
    sqlite3* handle = database.Handle();
    if (!driver || !handle)
        return;
    sqlite3_stmt* probe = nullptr;
    // Preparing is enough to tell: the engine resolves function names when it compiles, so this
    // succeeds only if the connection already has the function. The statement is never stepped.
    const std::string sql = std::string("select ") + kNumberKindFunction + "('')";
    if (driver->sqlite3_prepare_v2(handle, sql.c_str(), -1, &probe, nullptr) == SQLITE_OK) {
        driver->sqlite3_finalize(probe);
        return;
    }
    if (probe)
        driver->sqlite3_finalize(probe);
    constexpr int kUtf8 = 1, kDeterministic = 0x800;
    // Stored before the registration, so the callback finds its entry points from the first call
    // on. The release here pairs with the acquire in NumberKind.
    gNumberKindDriver.store(driver, std::memory_order_release);
    database.CheckError(driver->sqlite3_create_function_v2(handle, kNumberKindFunction, 1, kUtf8 | kDeterministic,
                                                           nullptr, &NumberKind, nullptr, nullptr, nullptr),
                        QString::fromLatin1(kNumberKindFunction));
}

QString Literal(const QString& text)
{
    return QuotedStr(text);
}

} // namespace

// Sorts the counted values by what the type would do to them; nulls and values that stay as they
// are appear in no figure. With 3 reals (2 whole), 4 texts (1 integral) and 1 blob, INTEGER
// refuses 1 + 3 + 1 = 5 and converts 2 + 1 = 3.
TStrictOutcome TStrictColumnPlan::OutcomeFor(TSQLiteStrictType strictType) const
{
    const TStrictColumnCounts& c = FCounts;
    TStrictOutcome o;
    switch (strictType) {
    case TStrict::stAny:
        break;
    case TStrict::stInt:
        o.Refused = (c.Reals - c.WholeReals) + (c.Texts - c.IntegralTexts) + c.Blobs;
        o.Converted = c.WholeReals + c.IntegralTexts;
        break;
    case TStrict::stReal:
        o.Refused = (c.Texts - c.NumericTexts) + c.Blobs;
        o.Converted = (c.Integers - c.BigIntegers) + c.NumericTexts;
        // Integers beyond 2^53 either way are accepted but may lose digits, as a REAL carries 53
        // significant bits: 9007199254740993 becomes 9007199254740992. They are counted here and
        // kept out of Converted.
        o.Damaged = c.BigIntegers;
        break;
    case TStrict::stText:
        o.Refused = c.Blobs;
        o.Converted = c.Integers + c.Reals;
        break;
    case TStrict::stBlob:
        // Nothing is converted to a blob, so every value that is neither null nor a blob is
        // refused.
        o.Refused = c.Rows - c.Nulls - c.Blobs;
        break;
    case TStrict::stNone:
        o.Refused = c.Rows - c.Nulls;
        break;
    }
    return o;
}

TSQLiteStrictType TStrictColumnPlan::SuggestedType() const
{
    // The declared name decides when it is a STRICT type itself, otherwise the affinity does. The
    // remaining affinities have no counterpart and end at ANY.
    TStrict t = StrictTypeFromName(FDeclaredType);
    if (t == TStrict::stNone) {
        switch (FAffinity) {
        case TSQLiteAffinity::afText: t = TStrict::stText; break;
        case TSQLiteAffinity::afInteger: t = TStrict::stInt; break;
        case TSQLiteAffinity::afReal: t = TStrict::stReal; break;
        default: break;
        }
    }
    if (t != TStrict::stNone && OutcomeFor(t).Clean())
        return t;
    // ANY takes each value unchanged, so there is always a type to propose, even for a column of
    // mixed values.
    return TStrict::stAny;
}

// The plan owns the column. The returned pointer stays valid while more are added, because the
// vector moves only the owning pointers.
TStrictColumnPlan* TStrictTablePlan::AddColumn()
{
    FColumns.push_back(std::make_unique<TStrictColumnPlan>());
    return FColumns.back().get();
}

// Gives the first obstacle found and an empty string when there is none. The stopper comes first,
// since a plan that has one was left before its values were counted.
QString TStrictTablePlan::Reason() const
{
    if (!FStopper.isEmpty())
        return FStopper;
    if (FAlreadyStrict)
        return u"This table is already STRICT."_s;
    for (const auto& column : FColumns) {
        const TStrictOutcome outcome = column->Outcome();
        if (outcome.Refused > 0)
            return u"%1 holds %2 value(s) that %3 would refuse."_s.arg(column->ColumnName())
                .arg(outcome.Refused)
                .arg(StrictTypeName(column->Proposed()));
        // Nulls are not part of the refused count, so they need a check of their own: an ordinary
        // table can hold them in its primary key.
        if (column->IsPrimaryKey() && column->Counts().Nulls > 0)
            return u"%1 is part of the primary key and holds %2 null(s); a primary key cannot be null in a STRICT table."_s
                .arg(column->ColumnName())
                .arg(column->Counts().Nulls);
    }
    return QString();
}

// Adds up values over the columns, not distinct rows: a row with two values to convert counts
// twice. DamagedRows sums the same way.
std::int64_t TStrictTablePlan::ConvertedRows() const
{
    std::int64_t sum = 0;
    for (const auto& column : FColumns)
        sum += column->Outcome().Converted;
    return sum;
}

std::int64_t TStrictTablePlan::DamagedRows() const
{
    std::int64_t sum = 0;
    for (const auto& column : FColumns)
        sum += column->Outcome().Damaged;
    return sum;
}

QString StrictTypeName(TSQLiteStrictType strictType)
{
    switch (strictType) {
    case TStrict::stAny: return u"ANY"_s;
    case TStrict::stInt: return u"INTEGER"_s;
    case TStrict::stReal: return u"REAL"_s;
    case TStrict::stText: return u"TEXT"_s;
    case TStrict::stBlob: return u"BLOB"_s;
    case TStrict::stNone: break;
    }
    return QString();
}

// Gives nine counts for one column, each with a leading comma so that it can follow count(*).
// ExamineStrictTable reads them by position, so a change of their number or order has to be made
// there too. The coalesce is for an empty table, where sum gives null instead of 0.
QString CensusColumnSQL(const QString& columnName)
{
    const QString c = QuoteIdentifier(columnName);
    // The name and the function go into the text with one arg call, so a column name that contains
    // %2 is not itself replaced.
    const QString fn = QString::fromLatin1(kNumberKindFunction);
    // -2^63 as a REAL casts to the smallest integer and compares equal to it,
    // yet INTEGER affinity leaves it a REAL (the engine keeps both ends of the
    // range out), so a STRICT INTEGER column refuses it.
    return u", coalesce(sum(typeof(%1) = 'null'), 0)"
           u", coalesce(sum(typeof(%1) = 'integer'), 0)"
           u", coalesce(sum(typeof(%1) = 'integer' and (%1 > 9007199254740992 or %1 < -9007199254740992)), 0)"
           u", coalesce(sum(typeof(%1) = 'real'), 0)"
           u", coalesce(sum(typeof(%1) = 'real' and %1 = cast(%1 as integer) and %1 > -9223372036854775808.0), 0)"
           u", coalesce(sum(typeof(%1) = 'text'), 0)"
           u", coalesce(sum(typeof(%1) = 'text' and %2(%1) > 0), 0)"
           u", coalesce(sum(typeof(%1) = 'text' and %2(%1) = 2), 0)"
           u", coalesce(sum(typeof(%1) = 'blob'), 0)"_s.arg(c, fn);
}

std::int64_t ReadCensusCount(const TField* field)
{
    if (!field)
        return 0;
    bool ok = false;
    const qlonglong value = field->AsString().trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// Gives 0 for a text that is no number, 2 for one that INTEGER affinity turns into an integer and
// 1 for one that stays a REAL. So ' 42 ', '4.0' and '1e3' give 2, '4.5' gives 1 and '12abc' gives
// 0.
int StrictTextNumberKind(const char* z, int n)
{
    // The engine's reading of a text as a number: blanks around it, a sign,
    // digits with at most one point, an exponent with digits; nothing else.
    if (!z || n <= 0)
        return 0;
    int i = 0;
    while (i < n && IsSpace(z[i]))
        ++i;
    int end = n;
    while (end > i && IsSpace(z[end - 1]))
        --end;
    const int start = i;
    if (i < end && (z[i] == '+' || z[i] == '-'))
        ++i;
    // Counts the digits on both sides of the point together, so '5.' and '.5' pass while '.' and
    // '+' do not.
    int digits = 0;
    bool point = false, exponent = false;
    while (i < end && IsDigitByte(z[i]))
        ++i, ++digits;
    if (i < end && z[i] == '.') {
        point = true;
        ++i;
        while (i < end && IsDigitByte(z[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    if (i < end && (z[i] == 'e' || z[i] == 'E')) {
        exponent = true;
        ++i;
        if (i < end && (z[i] == '+' || z[i] == '-'))
            ++i;
        int expDigits = 0;
        while (i < end && IsDigitByte(z[i]))
            ++i, ++expDigits;
        if (expDigits == 0)
            return 0;
    }
    // Anything left over makes it no number. This also keeps out '0x10', which strtod would read
    // as hexadecimal.
    if (i != end)
        return 0;
    // The engine's texts end with a zero byte, and the number was checked to
    // run from start to end: the C conversions read it in place and stop
    // there (the trailing blanks are no digits).
    const char* number = z + start;
    if (!point && !exponent) {
        // An integer that fits 64 bits stays one; beyond, it is a REAL.
        errno = 0;
        char* tail = nullptr;
        // strtoll reports overflow only through errno, hence the reset before it.
        // '9223372036854775807' fits and gives 2; '9223372036854775808' overflows, is read below
        // as 2^63, fails the range test and gives 1.
        std::strtoll(number, &tail, 10);
        if (errno == 0 && tail == z + end)
            return 2;
    }
    const double r = std::strtod(number, nullptr);
    // INTEGER affinity makes a REAL an integer only when the round trip is
    // exact and the integer is neither end of the 64-bit range.
    if (std::isfinite(r) && r > -9223372036854775808.0 && r < 9223372036854775808.0) {
        // The range test has to come first, since casting a double outside the 64-bit range is
        // undefined. '4.5' is cut to 4 here, does not compare equal and stays a REAL.
        const auto ix = static_cast<std::int64_t>(r);
        if (double(ix) == r && ix != std::numeric_limits<std::int64_t>::min()
            && ix != std::numeric_limits<std::int64_t>::max())
            return 2;
    }
    return 1;
}

std::unique_ptr<TStrictTablePlan> ExamineStrictTable(TDLSQLiteDatabase& database, const QString& schema,
                                                     const QString& tableName)
{
    // Leaves early with a stopper when the columns rule out a conversion. An already STRICT table
    // is only marked and still counted; Reason reports it later.
    auto plan = std::make_unique<TStrictTablePlan>();
    plan->SetDatabaseName(schema);
    plan->SetTableName(tableName);

    {
        const QString sql = schema.isEmpty()
                                ? u"select strict from pragma_table_list where name = %1"_s.arg(Literal(tableName))
                                : u"select strict from pragma_table_list where name = %1 and schema = %2"_s.arg(
                                      Literal(tableName), Literal(schema));
        TDLQuery query;
        query.SetDatabase(&database);
        query.SetSQLText(sql);
        query.Open();
        // A table that the list does not contain counts as not STRICT here; the column query below
        // then decides.
        plan->SetAlreadyStrict(!query.IsEmpty() && query.Fields()[0]->AsString().trimmed() == u"1"_s);
    }

    bool hidden = false;
    {
        // table_xinfo also lists the generated and hidden columns that table_info leaves out, and
        // marks them with a non-zero hidden value.
        const QString sql =
            schema.isEmpty()
                ? u"select name, type, pk, hidden from pragma_table_xinfo(%1)"_s.arg(Literal(tableName))
                : u"select name, type, pk, hidden from pragma_table_xinfo(%1, %2)"_s.arg(Literal(tableName),
                                                                                         Literal(schema));
        TDLQuery query;
        query.SetDatabase(&database);
        query.SetSQLText(sql);
        query.Open();
        for (; !query.Eof(); query.Next()) {
            if (query.Fields()[3]->AsString().trimmed() != u"0"_s) {
                hidden = true;
                continue;
            }
            TStrictColumnPlan* column = plan->AddColumn();
            column->SetColumnName(query.Fields()[0]->AsString());
            column->SetDeclaredType(query.Fields()[1]->AsString().trimmed());
            column->SetAffinity(DeclaredTypeAffinity(column->DeclaredType()));
            // pk is the column's position within the primary key, counted from 1, so every part of
            // a composite key is above zero.
            column->SetIsPrimaryKey(query.Fields()[2]->AsString().trimmed().toLongLong() > 0);
        }
    }
    if (hidden) {
        plan->SetStopper(u"This table has generated or hidden columns, which a conversion cannot carry across."_s);
        return plan;
    }
    if (plan->Columns().empty()) {
        plan->SetStopper(u"This table has no columns to convert."_s);
        return plan;
    }

    EnsureNumberKindFunction(database);
    // One statement counts all columns in a single pass. Field 0 is the row count and each column
    // takes the next nine, so the second column starts at field 10.
    QString sql = u"select count(*)"_s;
    for (const auto& column : plan->Columns())
        sql += CensusColumnSQL(column->ColumnName());
    sql += u" from "_s + (schema.isEmpty() ? QuoteIdentifier(tableName) : QualifyName(schema, tableName));
    TDLQuery query;
    query.SetDatabase(&database);
    query.SetSQLText(sql);
    query.Open();
    const std::int64_t rows = ReadCensusCount(query.Fields()[0]);
    plan->SetRows(rows);
    int f = 1;
    for (const auto& column : plan->Columns()) {
        TStrictColumnCounts& c = column->Counts();
        c.Rows = rows;
        // The order must match the expressions of CensusColumnSQL; f runs on across the columns.
        for (std::int64_t* count : {&c.Nulls, &c.Integers, &c.BigIntegers, &c.Reals, &c.WholeReals, &c.Texts,
                                    &c.NumericTexts, &c.IntegralTexts, &c.Blobs})
            *count = ReadCensusCount(query.Fields()[f++]);
        // Only now, as SuggestedType judges the counts just read.
        column->SetProposed(column->SuggestedType());
    }
    return plan;
}

// Changes the given model in place, so pass a copy when the original must go on describing the
// existing table. Planned columns that the model lacks are skipped.
void ApplyStrictPlan(TSQLiteTableInfo* table, const TStrictTablePlan& plan)
{
    if (!table)
        return;
    table->SetStrict(true);
    for (const auto& column : plan.Columns()) {
        TBaseFieldInfo* field = table->FieldByName(column->ColumnName());
        if (!field)
            continue;
        field->SetSQLType(StrictTypeName(column->Proposed()));
        // A STRICT table accepts only the bare type names, so a length or precision left from a
        // type such as VARCHAR(20) would make the new definition fail.
        field->SetSize(QString());
        field->SetPrecision(QString());
        field->SetScale(QString());
    }
}

// Names compare without case, as the engine compares them. The first match ends the search, and
// the answer is null if that object is not a TSQLiteTableInfo.
TSQLiteTableInfo* FindSQLiteTable(const TBaseMetadata* metadata, const QString& name)
{
    if (!metadata || !metadata->Tables())
        return nullptr;
    for (TBaseTableInfo* table : *metadata->Tables())
        if (table->TableName().compare(name, Qt::CaseInsensitive) == 0)
            return qobject_cast<TSQLiteTableInfo*>(table);
    return nullptr;
}

// Returns false and leaves script alone when the metadata has no such table. The plan's Reason is
// not consulted here, so the caller has to ask it first.
bool BuildStrictConversionScript(const TBaseMetadata* metadata, const TStrictTablePlan& plan, QStringList& script)
{
    TSQLiteTableInfo* table = FindSQLiteTable(metadata, plan.TableName());
    if (!table)
        return false;
    TSQLiteTableEditor editor;
    editor.SetSourceTableInfo(table);
    // The editor works out the script from the difference between source and destination, so the
    // plan goes onto a clone and the loaded model stays as it is.
    std::unique_ptr<TSQLiteTableInfo> copy = CloneObject(table);
    editor.SetDestTableInfo(copy.get());
    ApplyStrictPlan(copy.get(), plan);
    editor.GetSQL(script);
    // The copy is declared after the editor and so destroyed before it; detaching both tables
    // leaves the editor no pointer to a deleted object.
    editor.SetDestTableInfo(nullptr);
    editor.SetSourceTableInfo(nullptr);
    return true;
}
