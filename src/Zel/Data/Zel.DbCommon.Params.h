#pragma once
// Statement parameters: named values of a closed set of kinds, each with the
// field data type that decides how it is bound, its size and whether it was
// given a value. An unsupported kind cannot be stored. One thread at a time.

#include "Zel.Data.FieldTypes.h"
#include "Zel.System.Interfaces.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <variant>
#include <vector>

struct TCurrencyValue { std::int64_t Amount = 0; };   // ten-thousandths
struct TDateValue { TDateTime Value = 0; };
struct TTimeValue { TDateTime Value = 0; };
struct TDateTimeValue { TDateTime Value = 0; };

using TParamValue = std::variant<std::monostate, std::int32_t, std::int64_t, double, TCurrencyValue, QString,
    QByteArray, TDateValue, TTimeValue, TDateTimeValue, bool, TGUID>;

class TParam
{
public:
    TParam() = default;
    explicit TParam(const QString& name) : FName(name) {}

    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType value) { FDataType = value; }
    int Size() const { return FSize; }
    void SetSize(int value) { FSize = value; }
    bool Bound() const { return FBound; }
    void SetBound(bool value) { FBound = value; }

    bool IsNull() const { return std::holds_alternative<std::monostate>(FValue); }
    const TParamValue& Value() const { return FValue; }
    // Null; the data type stays.
    void Clear() { FValue = std::monostate(); }

    void SetAsString(const QString& value) { Set(ftWideString, value); }
    void SetAsInteger(std::int32_t value) { Set(ftInteger, value); }
    void SetAsLargeInt(std::int64_t value) { Set(ftLargeint, value); }
    void SetAsFloat(double value) { Set(ftFloat, value); }
    // The amount is kept to four decimals.
    void SetAsCurrency(double value);
    void SetAsBoolean(bool value) { Set(ftBoolean, value); }
    void SetAsBytes(const QByteArray& value) { Set(ftBlob, value); }
    void SetAsDate(TDateTime value) { Set(ftDate, TDateValue{value}); }
    void SetAsTime(TDateTime value) { Set(ftTime, TTimeValue{value}); }
    void SetAsDateTime(TDateTime value) { Set(ftDateTime, TDateTimeValue{value}); }
    void SetAsGuid(const TGUID& value) { Set(ftGuid, value); }
    // Keeps the data type; for a parameter whose type was set on its own.
    void SetValue(const TParamValue& value);

    // Conversions of the stored value; a null gives the zero value.
    QString AsString() const;
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QByteArray AsBytes() const;
    TDateTime AsDateTime() const;

private:
    template <class T>
    void Set(TFieldType type, const T& value)
    {
        FDataType = type;
        FValue = value;
        FBound = true;
    }

    QString FName;
    TFieldType FDataType = ftUnknown;
    int FSize = 0;
    bool FBound = false;
    TParamValue FValue;
};

class TParams
{
public:
    int Count() const { return int(FItems.size()); }
    TParam& operator[](int index) { return FItems.at(std::size_t(index)); }
    const TParam& operator[](int index) const { return FItems.at(std::size_t(index)); }
    TParam& Add(const QString& name = QString());
    void Clear() { FItems.clear(); }
    // Names compare without letter case; nullptr when none.
    TParam* FindParam(const QString& name);

private:
    std::vector<TParam> FItems;
};
