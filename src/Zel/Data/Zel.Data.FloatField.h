#pragma once
// The float and currency fields of every dataset of the system: a column
// declared with a scale (DECIMAL(10,2)) shows that many decimals. The text
// follows the field's number pictures, else its scale, in the user's locale;
// an edit text reads back in the locale's form or in C notation. Registered
// as the default field classes of ftFloat and ftCurrency. Used on the
// dataset's thread.

#include "Zel.Data.DB.h"

#include <QtCore/QLocale>

// What both classes add to the platform's field: the scale and the texts.
template <class Base>
class TDLScaledFloatField : public Base
{
public:
    // -1: not set (general format, or the locale's currency decimals).
    int Scale() const { return FScale; }
    QString DisplayText() const override;
    QString Text() const override;
    void SetText(const QString& value) override;

protected:
    // Stores a changed scale and lets the dataset's controls redisplay.
    void StoreScale(int value);

private:
    int FScale = -1;
};

class TDLFloatField : public TDLScaledFloatField<TFloatField>
{
public:
    // Clamped to 0 .. Precision.
    void SetScale(int value);
};

class TDLCurrencyField : public TDLScaledFloatField<TCurrencyField>
{
public:
    // Capped at Precision; a negative value brings back the locale's currency decimals.
    void SetScale(int value);
};

// The value in a number picture: sections "positive;negative;zero", "0" a
// digit always shown, "#" a digit shown when significant, "." the decimal
// separator, "," thousand grouping, quoted texts and other characters as
// they are. Separators are the locale's.
QString FormatFloat(const QString& format, double value, const QLocale& locale);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
// The value with precision significant digits: general (digits: least
// exponent digits), fixed or number (digits: decimals) or currency (digits:
// decimals, negative: the locale's own).
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits, const QLocale& locale);

// The most units GeneralFloatChars writes.
constexpr int kGeneralFloatChars = 32;
// FloatToStrF(value, ffGeneral, precision, digits, locale) where it is the
// value's own digits in fixed notation (at most precision of them, precision
// 15 or less, the value 0.00001 or more in magnitude), written at Out with
// Point as the locale's decimal separator; answers their end, nullptr (Out
// untouched) where FloatToStrF must be asked. For renderers of many cells.
char16_t* GeneralFloatChars(double value, int precision, char16_t point, char16_t* out);
// The decimal separator the texts of floats take in the locale.
char16_t FloatDecimalPoint(const QLocale& locale);
// The field's DisplayText of a value is FloatToStrF's general form of it at
// the field's Precision in the default locale: a float field of the
// program's class with no picture, not currency.
bool ShowsGeneralFloatText(const TField* field);
