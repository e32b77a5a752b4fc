#pragma once
// The date, time and date-time fields of every dataset of the system. Their
// text is the fixed ISO form ("yyyy-mm-dd", "hh:nn:ss.zzz",
// "yyyy-mm-dd hh:nn:ss.zzz"); a text given to them is read by the tolerant
// ISO 8601 reader with the stored numeric kind of the storage settings. A
// text that is no date raises EConvertError and stores nothing. The display
// and edit texts stay those of the base date-time field.

#include "Zel.Data.DB.h"

class TDLDateTimeField : public TDateTimeField
{
public:
    QString AsString() const override;
    void SetAsString(const QString& value) override;
};

class TDLDateField : public TDLDateTimeField
{
public:
    TDLDateField();
};

class TDLTimeField : public TDLDateTimeField
{
public:
    TDLTimeField();
};
