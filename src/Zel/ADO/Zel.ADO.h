#pragma once
// An ODBC result presented as the program's row-source interface: the data
// set moves the statement's cursor, a field reads the current row's value
// of its column (read once per row by the statement) and so follows the
// cursor. MapAdoDataType translates the ADO type numbers that the ODBC
// layer gives its SQL types into the program's field types. One thread.

#include "Zel.ADO.Odbc.h"
#include "Zel.DbCommon.Intf.h"

#include <functional>
#include <memory>

// UseBCD: exact numbers become ftBCD / ftFMTBcd, else ftFloat.
TFieldType MapAdoDataType(int AdoType, int Precision, int Scale, bool UseBCD);

class TZelAdoDataSet : public IZelDataSet, public std::enable_shared_from_this<TZelAdoDataSet>
{
public:
    // Holds the statement for its own lifetime; the statement's result is
    // the record set, its first row already read when there is one.
    // Rerun: runs the statement again for First (a forward-only cursor).
    TZelAdoDataSet(std::shared_ptr<TOdbcStatement> RecordSet, std::function<void(TOdbcStatement&)> Rerun);
    ~TZelAdoDataSet() override = default;

    const std::shared_ptr<TOdbcStatement>& RecordSet() const { return FRecordSet; }

    IZelFieldPtr FieldByName(const QString& FieldName) override;
    IZelFieldPtr GetFields(int Index) override;
    int GetFieldCount() override;
    void First() override;
    void Next() override;
    bool Bof() override;
    bool Eof() override;

private:
    std::shared_ptr<TOdbcStatement> FRecordSet;
    std::function<void(TOdbcStatement&)> FRerun;
};

class TZelAdoField : public IZelField
{
public:
    TZelAdoField(std::shared_ptr<TOdbcStatement> RecordSet, int Index);
    ~TZelAdoField() override = default;

    int Index() const { return FIndex; }
    // The ADO type number of the column.
    int AdoType() const;

    TFieldType GetDataType() override;
    QString GetFieldName() override;
    int GetSize() override;
    int GetPrecision() override;
    int GetScale() override;
    bool GetRequired() override { return false; }
    QVariant GetAsVariant() override;

private:
    const TOdbcColumn& Column() const;

    std::shared_ptr<TOdbcStatement> FRecordSet;
    int FIndex;
};

// The first column whose name equals Name, ASCII letters folded; -1 when none.
int AdoFieldIndex(const TOdbcStatement& RecordSet, const QString& Name);
