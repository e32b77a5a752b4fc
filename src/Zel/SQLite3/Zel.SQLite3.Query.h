#pragma once
// TDLQuery: the dataset over SQL text the caller writes. Parameters are
// parsed from the text when first asked for; a master data source fills the
// unset ones through the data link, which also reopens the query when the
// master moves; a filter is evaluated by SQLite through an appended WHERE
// when the text can take one. Main thread.

#include "Zel.DbCommon.Params.h"
#include "Zel.SQLite3.DataLink.h"
#include "Zel.SQLite3.SQLDataSet.h"

#include <QtCore/QStringList>

#include <optional>

class TDLQuery : public TDLSQLDataSet
{
    Q_OBJECT
    Q_PROPERTY(QStringList SQL READ SQL WRITE SetSQL)

public:
    explicit TDLQuery(QObject* owner = nullptr);
    ~TDLQuery() override;

    // The text as lines; a change closes the query.
    QStringList SQL() const;
    void SetSQL(const QStringList& value);
    const QString& SQLText() const { return FSQLText; }
    void SetSQLText(const QString& value);

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    // "Circular reference" for a source that links back to this query.
    void SetDataSource(TDataSource* value);
    TDataSource* GetDataSource() const override { return FDataLink.DataSource(); }

    // Parsed from the text when empty.
    TParams& Params();
    void SetParams(const TParams& value);
    int ParamCount() { return Params().Count(); }
    // Raises "Parameter '%s' not found".
    TParam& ParamByName(const QString& Value);

    void ExecSQL();
    void SetSQLStr(const QString& value) override;
    // SQLite applies the filter: the text takes "\r\n WHERE <condition>".
    bool GetServerFilter() const override;

protected:
    void BindStatementParams(TSQLiteSQLHandle& handle) override;
    TParams* GetPagerParams() override;
    void PrepareOpen() override;

private:
    void QueryChanged();
    void CreateParamsFromSQL(const QString& text);
    void AssignMasterParams();

    QString FSQLText;
    TParams FParams;
    TDLDataLink FDataLink{this};
    // Whether the text can take an appended WHERE; unknown until asked.
    mutable std::optional<bool> FCanAddWhereClause;
    // The filter named a field it cannot compare in SQL: the loaded rows are filtered.
    bool FFilterStaysInMemory = false;
};
