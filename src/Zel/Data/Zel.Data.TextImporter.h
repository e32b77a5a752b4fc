#pragma once
// Delimited text (CSV, or TSV when the delimiter is TAB) into a dataset.
// DetectFields works out field names and types from the whole text and
// replaces the dataset's fields; the row loader reads every record and hands
// it to a target: the dataset itself (LoadDataSet, one append and post per
// record) or an INSERT statement with parameters given to a callback
// (SQLImport). Records are counted from 1, a header being record 1; error
// lines name that ordinal ("Line %d: %s"). Numbers are read in C notation
// with the caller's decimal separator (thousands "," for ".", else ".").
// An importer serves one job: once a progress handler cancels, every later
// call does nothing. One thread, the caller's.

#include "Zel.Data.FieldTypes.h"
#include "Zel.Data.TextParser.h"
#include "Zel.Data.Tools.h"

#include <QtCore/QChar>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class TDataSet;
class TEncoding;
class TField;
class TParams;
class TTextImporter;

struct TFieldInfo
{
    QString FieldName;
    // The types still possible for the column.
    TDataTypes FieldTypes;
    // The length in characters of the longest value seen.
    int MaxLength = 0;
};
using TFieldInfoArray = QList<TFieldInfo>;

using TImportProgressEvent = std::function<void(TTextImporter* Sender, const QString& Msg, bool& Canceled)>;
// Runs one statement with its parameters bound in order.
using TSQLCallbackEvent = std::function<void(const QString& SQL, const TParams& Params)>;

// Takes one record: the destination column names and the record's values.
// The loader names the columns whose texts are numbers for the target
// (float fields): a target takes such a value as the number it reads as,
// through ReadsAsFloat, and as the text where it reads as none.
class TTextImportTarget
{
public:
    virtual ~TTextImportTarget() = default;
    virtual void ImportRow(const QStringList& FieldNames, const TVariantArray& Values) = 0;
    void SetFloatColumns(std::vector<bool> Columns, const TFormatSettings& Numbers)
    {
        FFloatColumns = std::move(Columns);
        FNumbers = Numbers;
    }

protected:
    // True, with the number, for a value of a float column that reads as one.
    bool ReadsAsFloat(qsizetype Column, const QVariant& Value, double& Number) const
    {
        return Column < qsizetype(FFloatColumns.size()) && FFloatColumns[std::size_t(Column)]
            && FloatValue(Value, Number);
    }

private:
    bool FloatValue(const QVariant& Value, double& Number) const;

    std::vector<bool> FFloatColumns;
    TFormatSettings FNumbers;
};

// Appends and posts one record per row; a row that fails is cancelled.
class TTextImportTargetDataSet : public TTextImportTarget
{
public:
    explicit TTextImportTargetDataSet(TDataSet* DataSet) : FDataSet(DataSet) {}
    void ImportRow(const QStringList& FieldNames, const TVariantArray& Values) override;

private:
    TDataSet* FDataSet;
    // The fields of the column names, found once per load.
    QStringList FNames;
    std::vector<TField*> FFields;
};

// "insert into <table>(<columns>) values(?, ...)" with one parameter per
// column, handed to the callback; the importer itself executes nothing.
class TTextImportDestSQL : public TTextImportTarget
{
public:
    TTextImportDestSQL(TDataSet* DataSet, const QString& TableName, const TSQLCallbackEvent& OnCallback);
    ~TTextImportDestSQL() override;
    void ImportRow(const QStringList& FieldNames, const TVariantArray& Values) override;
    // The statement for the column names (built once per set of names).
    const QString& InsertStatement(const QStringList& FieldNames);

private:
    TDataSet* FDataSet;   // kept for the caller; rows do not use it
    QString FTableName;
    TSQLCallbackEvent FOnCallback;
    QStringList FNames;
    QString FStatement;
    std::unique_ptr<TParams> FParams;
};

class TTextImporter
{
public:
    static constexpr qint64 kProgressStep = 1024;

    TImportProgressEvent OnProgress;
    TSQLCallbackEvent OnSQLCallback;
    // Log and skip a failing record instead of stopping with its error.
    bool IgnoreErrors() const { return FIgnoreErrors; }
    void SetIgnoreErrors(bool value) { FIgnoreErrors = value; }
    const QStringList& Errors() const { return FErrors; }
    bool Canceled() const { return FCanceled; }

    // Reads the stream from its start and replaces the dataset's fields
    // (closing it first). Errors of single records are swallowed; a
    // duplicate field name raises "Error: duplicate field name: '%s'".
    void DetectFields(TDataSet* DataSet, QIODevice* Stream, bool AutoDetect, QChar Delimiter, QChar DecimalSeparator,
        const TEncoding* Encoding, bool HasFieldNames);
    // Opens the dataset and appends every record, controls disabled.
    void LoadDataSet(TDataSet* DataSet, QIODevice* Stream, QChar Delimiter, QChar DecimalSeparator,
        const TEncoding* Encoding, bool HasFieldNames);
    // One INSERT per record through OnSQLCallback; the dataset gives the
    // destination's visible field names and types.
    void SQLImport(TDataSet* DataSet, QIODevice* Stream, const QString& TableName, QChar Delimiter,
        QChar DecimalSeparator, const TEncoding* Encoding, bool HasFieldNames);

private:
    void LoadRows(TTextImportTarget& Target, TDataSet* DataSet, QIODevice* Stream, QChar Delimiter,
        QChar DecimalSeparator, const TEncoding* Encoding, bool HasFieldNames);
    void CreateFieldsFromInfos(TDataSet* DataSet, const TFieldInfoArray& Infos);
    bool Progress(const QString& Msg);

    bool FIgnoreErrors = false;
    QStringList FErrors;
    bool FCanceled = false;
};
