#pragma once
// The page settings a user chose for printing, kept in the settings object as
// one line of text each: a data set's report page ("DS1;...") and the editor
// print engine's ("SE1;..."). Numbers are written and read in the C locale
// whatever the user's; a text that does not read in every field gives a
// record that is not set, so the print routines start from their defaults.
// Plain values, any thread.

#include <QtCore/QString>

enum TPrintOperation { poPrint = 0, poPreview = 1 };

struct TDataSetPrintSettings
{
    bool IsSet = false;
    bool Landscape = false;
    qint32 PaperSize = 0;   // the DMPAPER code; 256 is a size given by width and height
    double PaperWidth = 0;  // lengths in mm
    double PaperHeight = 0;
    double LeftMargin = 0;
    double RightMargin = 0;
    double TopMargin = 0;
    double BottomMargin = 0;
};

// Unit systems of the editor print engine, by ordinal.
enum TEditorUnitSystem { usMM = 0, usCM = 1, usInch = 2, muThousandthsOfInches = 3 };

struct TEditorPrintSettings
{
    bool IsSet = false;
    qint32 UnitSystem = 0;
    double LeftMargin = 0;  // in the units of UnitSystem
    double RightMargin = 0;
    double TopMargin = 0;
    double BottomMargin = 0;
    bool LineNumbers = false;
    bool LineNumbersInMargin = false;
    bool Highlight = false;
    bool Colors = false;
    bool Wrap = false;
};

QString FormatDataSetPrintSettings(const TDataSetPrintSettings& Settings);
TDataSetPrintSettings ParseDataSetPrintSettings(const QString& Text);
QString FormatEditorPrintSettings(const TEditorPrintSettings& Settings);
TEditorPrintSettings ParseEditorPrintSettings(const QString& Text);

// The general decimal form of the texts: at most 15 significant digits, "."
// as separator, no trailing zeros, scientific only below 0.00001 or from 1e15.
QString FormatPrintSettingsNumber(double Value);
// Reads such a number: optional sign, digits, "." and an exponent; nothing
// else (no blanks, no thousands separator, no "inf"). False when it does not read.
bool ReadPrintSettingsNumber(const QString& Text, double& Value);
