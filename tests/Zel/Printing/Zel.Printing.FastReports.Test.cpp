/*
 * Checks the semicolon-separated texts that hold print settings: a DS1 text for a data set's page
 * and an SE1 text for the editor's. The tests run the parse and format functions in both
 * directions, so that a text becomes a record and a record becomes a text again. IsSet links the
 * two sides: a text that does not parse gives a record that is not set, and a record that is not
 * set formats to an empty string.
 */
#include "Zel.Printing.FastReports.h"

#include "Zel.Test.Support.h"

#include <QtCore/QLocale>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(PrintSettingsTexts, DataSetTextsThatDoNotReadGiveARecordThatIsNotSet)
{
    // A DS1 text has exactly nine pieces, the tag and eight values; one text here has eight and
    // another ten. Others fail on the tag's case or version, a leading blank, a decimal comma, an
    // empty piece or a fraction where a whole number belongs.
    const QString bad[] = {
        u""_s, u"DS1"_s, u"DS1;0;9;210;297;10;10;10"_s, u"DS1;0;9;210;297;10;10;10;10;10"_s,
        u"ds1;0;9;210;297;10;10;10;10"_s, u"DS1;0;9;210;297;10,5;10;10;10"_s, u"DS1;0;9;210;297;;10;10;10"_s,
        u"DS1;x;9;210;297;10;10;10;10"_s, u"DS1;0;9.5;210;297;10;10;10;10"_s, u"DS1;0;9;210;297;10;10;10;1 0"_s,
        u"DS1;0;9;210;297;10;10;10;inf"_s, u"DS2;0;9;210;297;10;10;10;10"_s, u" DS1;0;9;210;297;10;10;10;10"_s,
    };
    for (const QString& text : bad) {
        SCOPED_TRACE(text.toStdString());
        const TDataSetPrintSettings s = ParseDataSetPrintSettings(text);
        EXPECT_FALSE(s.IsSet);
        // values read before the failing piece are thrown away too
        EXPECT_FALSE(s.Landscape);
        EXPECT_EQ(s.PaperSize, 0);
        EXPECT_EQ(s.PaperWidth, 0);
        EXPECT_EQ(s.LeftMargin, 0);
    }
}

TEST(PrintSettingsTexts, DataSetTextReadsEveryFieldAndAnyNonZeroFlagIsTrue)
{
    // The flag 2 reads as true but is written back as 1, so formatting normalises a text instead
    // of repeating it.
    const TDataSetPrintSettings s = ParseDataSetPrintSettings(u"DS1;2;256;215.9;279.4;12.7;6;0.5;-1"_s);
    ASSERT_TRUE(s.IsSet);
    EXPECT_TRUE(s.Landscape);
    EXPECT_EQ(s.PaperSize, 256);
    EXPECT_DOUBLE_EQ(s.PaperWidth, 215.9);
    EXPECT_DOUBLE_EQ(s.PaperHeight, 279.4);
    EXPECT_DOUBLE_EQ(s.LeftMargin, 12.7);
    EXPECT_DOUBLE_EQ(s.RightMargin, 6);
    EXPECT_DOUBLE_EQ(s.TopMargin, 0.5);
    EXPECT_DOUBLE_EQ(s.BottomMargin, -1);
    EXPECT_EQ(FormatDataSetPrintSettings(s), u"DS1;1;256;215.9;279.4;12.7;6;0.5;-1"_s);
}

TEST(PrintSettingsTexts, FormattingAnA4PageAndARecordThatIsNotSet)
{
    TDataSetPrintSettings a4;
    a4.IsSet = true;
    a4.PaperSize = 9;
    a4.PaperWidth = 210;
    a4.PaperHeight = 297;
    a4.LeftMargin = a4.RightMargin = a4.TopMargin = a4.BottomMargin = 10;
    EXPECT_EQ(FormatDataSetPrintSettings(a4), u"DS1;0;9;210;297;10;10;10;10"_s);
    a4.IsSet = false;
    EXPECT_EQ(FormatDataSetPrintSettings(a4), QString());
    EXPECT_EQ(FormatEditorPrintSettings(TEditorPrintSettings{}), QString());
}

TEST(PrintSettingsTexts, NumbersTakeTheGeneralForm)
{
    // At most fifteen significant digits are written, so 0.1 + 0.2 gives 0.3. The exponent form
    // begins at 1e15, one digit beyond 123456789012345.
    const struct { double value; QString text; } cases[] = {
        {210, u"210"_s}, {12.70, u"12.7"_s}, {0.1 + 0.2, u"0.3"_s}, {-3.25, u"-3.25"_s}, {0, u"0"_s},
        {0.00001, u"0.00001"_s}, {0.0000015, u"1.5E-6"_s}, {123456789012345, u"123456789012345"_s},
        {1e15, u"1E15"_s}, {1.0 / 3, u"0.333333333333333"_s}, {25.4, u"25.4"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(FormatPrintSettingsNumber(c.value), c.text);
        // No case expects -7, so a reader that reports success without storing a value is noticed.
        double back = -7;
        ASSERT_TRUE(ReadPrintSettingsNumber(c.text, back));
        EXPECT_NEAR(back, c.value, 1e-14 * std::max(1.0, std::fabs(c.value)));
    }
}

TEST(PrintSettingsTexts, TheUsersLocaleChangesNeitherReadingNorWriting)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const TDataSetPrintSettings s = ParseDataSetPrintSettings(u"DS1;0;9;210;297;10.5;10;10;10"_s);
    const TDataSetPrintSettings comma = ParseDataSetPrintSettings(u"DS1;0;9;210;297;10,5;10;10;10"_s);
    const QString written = FormatDataSetPrintSettings(s);
    // The default locale is shared by the whole process and a failing ASSERT returns at once, so
    // it is put back before the first check.
    QLocale::setDefault(before);
    ASSERT_TRUE(s.IsSet);
    EXPECT_DOUBLE_EQ(s.LeftMargin, 10.5);
    EXPECT_FALSE(comma.IsSet);
    EXPECT_EQ(written, u"DS1;0;9;210;297;10.5;10;10;10"_s);
}

TEST(PrintSettingsTexts, EditorTextKeepsTheUnitOrdinalAndTheFlagsInOrder)
{
    // After the tag come the unit, the left, right, top and bottom margins, and the five flags:
    // eleven pieces. The single 1 among the flags is the third, so Highlight alone is true.
    const TEditorPrintSettings s = ParseEditorPrintSettings(u"SE1;2;1;1;1;1;0;0;1;0;0"_s);
    ASSERT_TRUE(s.IsSet);
    EXPECT_EQ(s.UnitSystem, usInch);
    EXPECT_DOUBLE_EQ(s.LeftMargin, 1);
    EXPECT_DOUBLE_EQ(s.BottomMargin, 1);
    EXPECT_FALSE(s.LineNumbers);
    EXPECT_FALSE(s.LineNumbersInMargin);
    EXPECT_TRUE(s.Highlight);
    EXPECT_FALSE(s.Colors);
    EXPECT_FALSE(s.Wrap);

    TEditorPrintSettings all;
    all.IsSet = true;
    all.UnitSystem = muThousandthsOfInches;
    all.LeftMargin = 1000;
    all.RightMargin = 750.5;
    all.TopMargin = 0.25;
    all.BottomMargin = 2;
    all.LineNumbers = all.Colors = all.Wrap = true;
    const QString text = FormatEditorPrintSettings(all);
    EXPECT_EQ(text, u"SE1;3;1000;750.5;0.25;2;1;0;0;1;1"_s);
    const TEditorPrintSettings back = ParseEditorPrintSettings(text);
    EXPECT_TRUE(back.IsSet);
    EXPECT_EQ(FormatEditorPrintSettings(back), text);

    for (const QString& bad : {u"SE1;2;1;1;1;1;0;0;1;0"_s, u"se1;2;1;1;1;1;0;0;1;0;0"_s, u"SE1;2;1;1;1;1;0;0;1;0;y"_s,
                               u"DS1;0;9;210;297;10;10;10;10"_s}) {
        SCOPED_TRACE(bad.toStdString());
        const TEditorPrintSettings r = ParseEditorPrintSettings(bad);
        EXPECT_FALSE(r.IsSet);
        EXPECT_EQ(r.UnitSystem, 0);
        EXPECT_FALSE(r.Highlight);
    }
}
