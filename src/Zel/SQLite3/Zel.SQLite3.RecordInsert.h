#pragma once
// One INSERT of a table and a fixed list of columns, kept prepared for a run
// of rows, each row's values read from a record's fields through the same
// conversions InsertCurrentRecord applies (FieldToWriteParam) and bound
// straight into the statement. A row through InsertCurrentRecord and a kept
// handle cost a fresh parameter list, the column list built again, the text
// compared and searched for a NUL, every parameter bound NULL first, the
// cursors let go and the execute events: several times the engine's own
// step. What the run must do once is the caller's: ReleaseForWrite before the
// first row (and after anything that may have read since), the transaction
// or savepoint around the rows, the change notices. The statement comes from
// the connection's statement cache and goes back when the writer ends.
// Owner: the run that makes it, on the connection's thread.

#include "Zel.DbCommon.Params.h"

#include <QtCore/QString>

#include <memory>
#include <vector>

class TCachedStatement;
class TDLSQLiteDatabase;
class TField;

// Whether an insert of the record writes the field at all (a data field,
// not read-only, not the record index), before its value is looked at.
bool IsInsertableField(const TField* Field);
// The parameter a write (an insert's value, an update's SET) binds for the
// field's current value; a text of a type the connection's mappings do not
// take is given as its text form, of type ftString when StringType.
void FieldToWriteParam(const TDLSQLiteDatabase& Database, TField* Field, TParam& Param, bool StringType);

class TSQLiteRecordInsert
{
public:
    // Fields: the columns, each by its origin name, in this order; the
    // statement is prepared (its errors raised) here. No fields raises
    // "Could not insert empty record", as an insert of no columns does.
    TSQLiteRecordInsert(TDLSQLiteDatabase& Database, const QString& TableName, std::vector<TField*> Fields);
    ~TSQLiteRecordInsert();
    TSQLiteRecordInsert(const TSQLiteRecordInsert&) = delete;
    TSQLiteRecordInsert& operator=(const TSQLiteRecordInsert&) = delete;

    // The statement's text, as InsertStatementText writes it.
    const QString& SQL() const { return FSQL; }
    const std::vector<TField*>& Fields() const { return FFields; }

    // Inserts one row of the fields' current values. A failure raises the
    // engine's error with the statement and its parameters, as Execute
    // does; the statement is reset and serves the next row.
    void Insert();

private:
    TDLSQLiteDatabase& FDatabase;
    std::vector<TField*> FFields;
    QString FSQL;
    TParams FParams;   // one per field, refilled for each row
    std::unique_ptr<TCachedStatement> FStatement;
};
