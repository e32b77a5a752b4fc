#pragma once
// Small routines that several dataset users share: the values of a list of
// key fields, a key value as an array, numbers written with thousand
// separators or accounting parentheses (type detection of imported text),
// and one-line forms of cell text. Pure functions apart from GetFieldValues,
// which reads the dataset's current record on its thread.

#include <QtCore/QChar>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <vector>

class TDataSet;

// The form in which the dataset base keeps key values.
using TVariantDynArray = std::vector<QVariant>;

// The separators a text is read with.
struct TFormatSettings
{
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';
};

// The current record's value of each ";"-separated name (brackets and double
// quotes keep a ";" inside a name); an unknown name raises the dataset's
// "Field '%s' not found".
TVariantDynArray GetFieldValues(TDataSet* DataSet, const QString& FieldNames);
// Null gives no element, a list (QVariantList) its elements, any other value one element.
TVariantDynArray VarToVariantArray(const QVariant& Value);

// "1,234,567": every group after the first has exactly three digits.
bool TryStrToIntGrouped(const QString& Text, qint64& Value, const TFormatSettings& FormatSettings);
// "1,234.56" and the accounting form "(1,234.56)" for -1234.56; the groups
// are not checked here, only that the digits before the decimal separator make a 64-bit number.
bool TryStrToFloatGrouped(const QString& Text, double& Value, const TFormatSettings& FormatSettings);

// The first of the longest lines between CR and LF characters; a text
// without line breaks whole.
QString LongestLine(const QString& Text);
// One line with single blanks for tab, LF, CR and blank runs, at most
// MaxLength characters (no limit below 1), a cut text ending in "...".
QString CollapseWhitespace(const QString& Text, int MaxLength);
// No tab or line break, no blank at either end, no two blanks in a row:
// the text CollapseWhitespace leaves as it is when it is short enough.
bool IsCollapsed(QStringView Text);
