#include "Zel.SQLite3.RecordInsert.h"

#include "Zel.Data.DB.h"
#include "Zel.DataSet.Data.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.StatementCache.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QStringList>

#include <utility>

using namespace Qt::StringLiterals;

bool IsInsertableField(const TField* Field)
{
    return !Field->ReadOnly() && Field->FieldKind() == fkData && !IsRecordIndexField(Field);
}

void FieldToWriteParam(const TDLSQLiteDatabase& Database, TField* Field, TParam& Param, bool StringType)
{
    FieldToParam(Field, Param);
    const TFieldType type = Param.DataType();
    // The type test last: it looks the type up in the mappings.
    if (Param.IsNull() || (type != ftWideString && type != ftWideMemo) || Database.SupportsDataType(type))
        return;
    Param.SetValue(Field->AsWideString());
    if (StringType)
        Param.SetDataType(ftString);
}

TSQLiteRecordInsert::TSQLiteRecordInsert(TDLSQLiteDatabase& Database, const QString& TableName,
    std::vector<TField*> Fields)
    : FDatabase(Database), FFields(std::move(Fields))
{
    if (FFields.empty())
        throw Exception(LoadResString(u"Could not insert empty record"_s));
    QStringList columns;
    columns.reserve(qsizetype(FFields.size()));
    for (TField* field : FFields) {
        columns.append(FieldOriginName(field));
        FParams.Add();
    }
    FSQL = TDLSQLiteDatabase::InsertStatementText(TableName, columns);
    FStatement = std::make_unique<TCachedStatement>(FDatabase.StatementCache(), FSQL);
    FDatabase.PrepareCached(*FStatement, FSQL);
}

TSQLiteRecordInsert::~TSQLiteRecordInsert() = default;

void TSQLiteRecordInsert::Insert()
{
    for (std::size_t i = 0; i < FFields.size(); ++i)
        FieldToWriteParam(FDatabase, FFields[i], FParams[int(i)], true);
    sqlite3_stmt* stmt = FStatement->get();
    const TSQLite3Driver& driver = *FDatabase.SQLite3Driver();
    // Every parameter is bound each row: none keeps the last row's value.
    FDatabase.BindParamsToStatement(stmt, &FParams, FSQL);
    const int rc = driver.sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        // The engine's message is read before the statement is reset.
        try {
            FDatabase.CheckError(rc, FSQL, &FParams);
        } catch (...) {
            driver.sqlite3_reset(stmt);
            // A run whose transaction the engine ended has no savepoints
            // left: ExecuteNext of a handle with nothing prepared runs
            // nothing and only brings the connection's list of them in
            // line, as after a statement it runs.
            if (!FDatabase.GetInTransaction())
                FDatabase.ExecuteNext(*FDatabase.CreateSQLHandle(QString()));
            throw;
        }
    }
    driver.sqlite3_reset(stmt);
}
