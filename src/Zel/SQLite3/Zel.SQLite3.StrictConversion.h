#pragma once
// What converting an ordinary table into a STRICT table would do to the rows
// already in it, found before anything changes: one census query counts, per
// column, the values of each storage class and a few telling kinds, and from
// those counts every column gets a suggested STRICT type and, for any type,
// the values a conversion would refuse, store as another class, or change.
// No value is read into the program; only counts come back.

#include "Zel.SQLite3.ValueInfo.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class TDLSQLiteDatabase;
class TBaseMetadata;
class TField;
class TSQLiteTableInfo;

// What a conversion to one STRICT type does to one column.
struct TStrictOutcome
{
    std::int64_t Refused = 0;     // values the STRICT column rejects: any blocks the conversion
    std::int64_t Converted = 0;   // kept, stored under another storage class
    std::int64_t Damaged = 0;     // kept, changed in value (integers beyond 2^53 as REAL)
    bool Clean() const { return Refused == 0 && Converted == 0 && Damaged == 0; }
};

// The census of one column; one value per row.
struct TStrictColumnCounts
{
    std::int64_t Rows = 0;
    std::int64_t Nulls = 0;
    std::int64_t Integers = 0;
    std::int64_t BigIntegers = 0;     // INTEGER beyond +-2^53: not exact as REAL
    std::int64_t Reals = 0;
    std::int64_t WholeReals = 0;      // REAL that INTEGER affinity turns into an integer
    std::int64_t Texts = 0;
    std::int64_t NumericTexts = 0;    // TEXT that INTEGER or REAL affinity turns into a number
    std::int64_t IntegralTexts = 0;   // of those, the ones INTEGER affinity turns into an integer
    std::int64_t Blobs = 0;
};

class TStrictColumnPlan
{
public:
    const QString& ColumnName() const { return FColumnName; }
    void SetColumnName(const QString& value) { FColumnName = value; }
    const QString& DeclaredType() const { return FDeclaredType; }
    void SetDeclaredType(const QString& value) { FDeclaredType = value; }
    TSQLiteAffinity Affinity() const { return FAffinity; }
    void SetAffinity(TSQLiteAffinity value) { FAffinity = value; }
    bool IsPrimaryKey() const { return FIsPrimaryKey; }
    void SetIsPrimaryKey(bool value) { FIsPrimaryKey = value; }
    const TStrictColumnCounts& Counts() const { return FCounts; }
    TStrictColumnCounts& Counts() { return FCounts; }
    void SetCounts(const TStrictColumnCounts& value) { FCounts = value; }
    TSQLiteStrictType Proposed() const { return FProposed; }
    void SetProposed(TSQLiteStrictType value) { FProposed = value; }

    TStrictOutcome OutcomeFor(TSQLiteStrictType strictType) const;
    TStrictOutcome Outcome() const { return OutcomeFor(FProposed); }
    // The declared type's own STRICT type when not one value would be
    // refused, converted or changed under it; ANY otherwise.
    TSQLiteStrictType SuggestedType() const;

private:
    QString FColumnName;
    QString FDeclaredType;
    TSQLiteAffinity FAffinity = TSQLiteAffinity::afBlob;
    bool FIsPrimaryKey = false;
    TStrictColumnCounts FCounts;
    TSQLiteStrictType FProposed = TSQLiteStrictType::stNone;
};

class TStrictTablePlan
{
public:
    TStrictTablePlan() = default;
    virtual ~TStrictTablePlan() = default;
    TStrictTablePlan(const TStrictTablePlan&) = delete;
    TStrictTablePlan& operator=(const TStrictTablePlan&) = delete;

    const QString& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const QString& value) { FDatabaseName = value; }
    const QString& TableName() const { return FTableName; }
    void SetTableName(const QString& value) { FTableName = value; }
    // Table order; hidden and generated columns are not among them.
    const std::vector<std::unique_ptr<TStrictColumnPlan>>& Columns() const { return FColumns; }
    TStrictColumnPlan* AddColumn();
    std::int64_t Rows() const { return FRows; }
    void SetRows(std::int64_t value) { FRows = value; }
    bool AlreadyStrict() const { return FAlreadyStrict; }
    void SetAlreadyStrict(bool value) { FAlreadyStrict = value; }
    // Found while examining; forbids the conversion whatever the types.
    const QString& Stopper() const { return FStopper; }
    void SetStopper(const QString& value) { FStopper = value; }

    // The first reason that forbids the conversion; empty when it can run.
    QString Reason() const;
    bool CanConvert() const { return Reason().isEmpty(); }
    // Sums over the columns (values, not distinct rows).
    std::int64_t ConvertedRows() const;
    std::int64_t DamagedRows() const;

private:
    QString FDatabaseName;
    QString FTableName;
    std::vector<std::unique_ptr<TStrictColumnPlan>> FColumns;
    std::int64_t FRows = 0;
    bool FAlreadyStrict = false;
    QString FStopper;
};

// "ANY", "INTEGER", "REAL", "TEXT", "BLOB"; empty for stNone.
QString StrictTypeName(TSQLiteStrictType strictType);
// The nine aggregates of one column in the census statement.
QString CensusColumnSQL(const QString& columnName);
// The field's text, trimmed, as a 64-bit integer; 0 when it is not one.
std::int64_t ReadCensusCount(const TField* field);
// How a text fares under INTEGER affinity, as the engine converts it on the
// way into a STRICT column: 2 an integer, 1 a real, 0 it stays text. The
// census asks this through a function it registers on the connection. The
// text ends with a zero byte after its bytes, as the engine hands it over.
int StrictTextNumberKind(const char* utf8, int bytes);

// Examines one table (schema empty: the connection's default search). SQL
// failures raise the connection's error; the caller owns the plan.
std::unique_ptr<TStrictTablePlan> ExamineStrictTable(TDLSQLiteDatabase& database, const QString& schema,
                                                     const QString& tableName);
// Writes the plan into a table description: STRICT, each planned column's
// type, sizes cleared. Nothing else changes.
void ApplyStrictPlan(TSQLiteTableInfo* table, const TStrictTablePlan& plan);
// The first table of the model named so, letter case aside; nullptr when none.
TSQLiteTableInfo* FindSQLiteTable(const TBaseMetadata* metadata, const QString& name);
// Appends the rebuild of the plan's table as STRICT, through the table
// change-script editor; false (script untouched) when the model lacks it.
bool BuildStrictConversionScript(const TBaseMetadata* metadata, const TStrictTablePlan& plan, QStringList& script);
