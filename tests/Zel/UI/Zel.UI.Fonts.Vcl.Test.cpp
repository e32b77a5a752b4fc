/*
 * Checks the conversion between TFont and QFont in both directions, and the questions about
 * installed fonts, which are answered from Qt's font database. The expected family names are taken
 * from that database, so these checks do not depend on a particular font being present.
 */
#include "Zel.UI.Fonts.Vcl.h"

#include "Zel.Test.Support.h"

#include <QtGui/QFontDatabase>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(FontsVcl, FontsConvertBothWaysWithBoldAboveWeight699)
{
    TFont font;
    font.SetName(u"DejaVu Sans"_s);
    font.SetSize(11);
    font.SetStyle(fsBold | fsItalic | fsStrikeOut);
    const QFont q = FontToQFont(font);
    EXPECT_EQ(q.family(), u"DejaVu Sans"_s);
    EXPECT_EQ(q.pointSize(), 11);
    EXPECT_TRUE(q.bold() && q.italic() && q.strikeOut() && !q.underline());
    TFont back;
    QFontToFont(q, back);
    EXPECT_EQ(back.Name(), u"DejaVu Sans"_s);
    EXPECT_EQ(back.Size(), 11);
    EXPECT_EQ(back.Style(), fsBold | fsItalic | fsStrikeOut);
    // QFont knows many weights but TFont just bold or not. The line runs between 699 and 700, so a
    // semi-bold 600 comes back as not bold.
    const struct { int weight; bool bold; } weights[] = {{699, false}, {700, true}, {600, false}, {900, true}};
    for (const auto& w : weights) {
        SCOPED_TRACE(w.weight);
        QFont f;
        f.setWeight(QFont::Weight(w.weight));
        TFont t;
        QFontToFont(f, t);
        EXPECT_EQ(bool(t.Style() & fsBold), w.bold);
    }
}

TEST(FontsVcl, TheFontQuestionsAnswerFromTheFontDatabase)
{
    const QStringList families = QFontDatabase::families();
    // On a machine without fonts the list is empty and first() would have nothing to return, so
    // the test stops here.
    ASSERT_FALSE(families.isEmpty());
    EXPECT_TRUE(IsFontInstalled(families.first().toUpper()));   // any letter case
    EXPECT_FALSE(IsFontInstalled(u"No Such Font Family 4711"_s));
    TFont font;
    ASSERT_TRUE(AssignSystemIconTitleFont(font));
    EXPECT_EQ(font.Name(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}
