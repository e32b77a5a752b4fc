#pragma once
// A forward-read row source of any kind and its columns, as the SQLite
// connection inserts the current row of one into a table. Objects behind
// these interfaces are held through std::shared_ptr; a field object follows
// its data set's cursor (it keeps no copy of a value). One thread at a time.

#include "Zel.Data.FieldTypes.h"
#include "Zel.System.Interfaces.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

class IZelField : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{A7123ECE-A280-4D94-9DE5-A6AF3E56D816}")
    virtual TFieldType GetDataType() = 0;
    virtual QString GetFieldName() = 0;
    virtual int GetSize() = 0;
    virtual int GetPrecision() = 0;
    virtual int GetScale() = 0;
    virtual bool GetRequired() = 0;
    // The current row's value; a null QVariant for NULL. Integers come as
    // qint64, floating point as double, text as QString, bytes as QByteArray,
    // truth values as bool.
    virtual QVariant GetAsVariant() = 0;
};

class IZelDataSet : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{66132943-8807-441F-A1F4-87681FF4DCA8}")
    // nullptr when no field has that name (ASCII letters folded).
    virtual std::shared_ptr<IZelField> FieldByName(const QString& FieldName) = 0;
    // nullptr outside 0 .. GetFieldCount() - 1.
    virtual std::shared_ptr<IZelField> GetFields(int Index) = 0;
    virtual int GetFieldCount() = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Bof() = 0;
    virtual bool Eof() = 0;
};

using IZelDataSetPtr = std::shared_ptr<IZelDataSet>;
using IZelFieldPtr = std::shared_ptr<IZelField>;
