#pragma once
// The string fields of every dataset of the system: they read the text
// straight from the active record's bytes (UTF-16), report a data size that
// holds the value actually stored, and keep an empty text from turning into
// a null. Used on the dataset's thread.

#include "Zel.Data.DB.h"

class TDLStringField : public TStringField
{
public:
    QString AsString() const override;
    QVariant AsVariant() const override;
    int DataSize() const override;
    void SetAsString(const QString& value) override;
};

// Texts longer than Size (when not 0) are cut to Size characters.
class TDLWideStringField : public TWideStringField
{
public:
    QString AsString() const override;
    QVariant AsVariant() const override;
    int DataSize() const override;
    void SetAsString(const QString& value) override;
    void SetAsWideString(const QString& value) override { SetAsString(value); }
};
