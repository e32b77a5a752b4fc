/*
 * Turns the two print settings records into single lines of text split by semicolons, and back. A
 * tag comes first, then the fields in a fixed order that a record's Format and Parse functions
 * share, so a field added or moved in one must follow in the other, along with the count given to
 * Fields. Lengths pass through FormatPrintSettingsNumber and ReadPrintSettingsNumber; flags are
 * written as 1 or 0. A record that is not set becomes an empty text, which parses to an unset
 * record again.
 */
#include "Zel.Printing.FastReports.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QString FlagText(bool Value)
{
    return Value ? u"1"_s : u"0"_s;
}

bool ReadWhole(const QString& Text, qint32& Value)
{
    // The pattern is needed because toInt alone would accept blanks around the digits. Digits that
    // pass it but overflow, such as 2147483648, fail in toInt and leave Value as it was.
    static const QRegularExpression whole(u"^[+-]?[0-9]+$"_s);
    if (!whole.match(Text).hasMatch())
        return false;
    bool ok = false;
    const int v = Text.toInt(&ok, 10);
    if (ok)
        Value = v;
    return ok;
}

bool ReadFlag(const QString& Text, bool& Value)
{
    qint32 v = 0;
    if (!ReadWhole(Text, v))
        return false;
    // Any whole number other than 0 counts as true, so 2 reads like 1.
    Value = v != 0;
    return true;
}

// Splits Text into exactly Count fields under Tag; an empty list otherwise.
QStringList Fields(const QString& Text, int Count, QStringView Tag)
{
    QStringList pieces = Text.split(u';');
    if (pieces.size() != Count || pieces.first() != Tag)
        return {};
    // The tag stays in the list at index 0, so callers read their fields from index 1.
    return pieces;
}

} // namespace

QString FormatPrintSettingsNumber(double Value)
{
    // Zero and non-finite values are settled first, as log10 has no usable result for them.
    if (Value == 0 || !std::isfinite(Value))
        return Value == 0 ? u"0"_s : QString::number(Value);
    const double magnitude = std::fabs(Value);
    if (magnitude < 0.00001 || magnitude >= 1e15) {
        // 1.5e-06 is written 1.5E-6, the way the general form writes it.
        QString text = QLocale::c().toString(Value, 'e', 14);
        const qsizetype e = text.indexOf(u'e');
        QString mantissa = text.left(e);
        int exponent = text.mid(e + 1).toInt();
        if (mantissa.contains(u'.')) {
            while (mantissa.endsWith(u'0'))
                mantissa.chop(1);
            if (mantissa.endsWith(u'.'))
                mantissa.chop(1);
        }
        return mantissa + u'E' + QString::number(exponent);
    }
    // 215.9 has 3 digits before the point, which leaves 12 decimals to make 15 significant digits.
    const int integerDigits = magnitude >= 1 ? int(std::floor(std::log10(magnitude))) + 1 : 0;
    int decimals = 15 - integerDigits;
    // For 0.05 the logarithm rounds down to -2, giving 15 + 2 - 1 = 16 decimals: one leading zero
    // and 15 digits.
    if (magnitude < 1) {
        // leading zeros after the point are not significant digits
        decimals = 15 + int(-std::floor(std::log10(magnitude))) - 1;
    }
    QString text = QLocale::c().toString(Value, 'f', std::max(0, decimals));
    text.remove(u',');
    // Zeros are cut only after a point; 100000000000000 is written without decimals, and stripping
    // it would leave 1.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text == u"-0"_s ? u"0"_s : text;
}

bool ReadPrintSettingsNumber(const QString& Text, double& Value)
{
    static const QRegularExpression number(u"^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"_s);
    if (!number.match(Text).hasMatch())
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(Text, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    Value = v;
    return true;
}

QString FormatDataSetPrintSettings(const TDataSetPrintSettings& Settings)
{
    if (!Settings.IsSet)
        return {};
    // A portrait page with paper code 9, 210 by 297, and margins of 10 gives
    // DS1;0;9;210;297;10;10;10;10.
    return QStringList{u"DS1"_s, FlagText(Settings.Landscape), QString::number(Settings.PaperSize),
                       FormatPrintSettingsNumber(Settings.PaperWidth), FormatPrintSettingsNumber(Settings.PaperHeight),
                       FormatPrintSettingsNumber(Settings.LeftMargin), FormatPrintSettingsNumber(Settings.RightMargin),
                       FormatPrintSettingsNumber(Settings.TopMargin), FormatPrintSettingsNumber(Settings.BottomMargin)}
        .join(u';');
}

TDataSetPrintSettings ParseDataSetPrintSettings(const QString& Text)
{
    const QStringList f = Fields(Text, 9, u"DS1");
    if (f.isEmpty())
        return {};
    TDataSetPrintSettings r;
    if (ReadFlag(f[1], r.Landscape) && ReadWhole(f[2], r.PaperSize) && ReadPrintSettingsNumber(f[3], r.PaperWidth)
        && ReadPrintSettingsNumber(f[4], r.PaperHeight) && ReadPrintSettingsNumber(f[5], r.LeftMargin)
        && ReadPrintSettingsNumber(f[6], r.RightMargin) && ReadPrintSettingsNumber(f[7], r.TopMargin)
        && ReadPrintSettingsNumber(f[8], r.BottomMargin)) {
        // IsSet is turned on only after the last field has read; a record half filled before a bad
        // field is dropped for an empty one.
        r.IsSet = true;
        return r;
    }
    return {};
}

QString FormatEditorPrintSettings(const TEditorPrintSettings& Settings)
{
    if (!Settings.IsSet)
        return {};
    return QStringList{u"SE1"_s, QString::number(Settings.UnitSystem),
                       FormatPrintSettingsNumber(Settings.LeftMargin), FormatPrintSettingsNumber(Settings.RightMargin),
                       FormatPrintSettingsNumber(Settings.TopMargin), FormatPrintSettingsNumber(Settings.BottomMargin),
                       FlagText(Settings.LineNumbers), FlagText(Settings.LineNumbersInMargin),
                       FlagText(Settings.Highlight), FlagText(Settings.Colors), FlagText(Settings.Wrap)}
        .join(u';');
}

TEditorPrintSettings ParseEditorPrintSettings(const QString& Text)
{
    // The eleven pieces are the tag, the unit system, four margins and five flags.
    const QStringList f = Fields(Text, 11, u"SE1");
    if (f.isEmpty())
        return {};
    TEditorPrintSettings r;
    if (ReadWhole(f[1], r.UnitSystem) && ReadPrintSettingsNumber(f[2], r.LeftMargin)
        && ReadPrintSettingsNumber(f[3], r.RightMargin) && ReadPrintSettingsNumber(f[4], r.TopMargin)
        && ReadPrintSettingsNumber(f[5], r.BottomMargin) && ReadFlag(f[6], r.LineNumbers)
        && ReadFlag(f[7], r.LineNumbersInMargin) && ReadFlag(f[8], r.Highlight) && ReadFlag(f[9], r.Colors)
        && ReadFlag(f[10], r.Wrap)) {
        r.IsSet = true;
        return r;
    }
    return {};
}
