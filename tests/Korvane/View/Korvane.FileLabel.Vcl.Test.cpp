#include "Korvane.FileLabel.Vcl.h"

#include "Zel.Test.Support.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(FileLabelVcl, ShortenFileNameMeasuresWithTheLabelsFont)
{
    QLabel window;
    QFont font = window.font();
    font.setPointSize(11);
    const QFontMetrics metrics(font, &window);
    const QString path = u"/home/ann/projects/inventory/data/shop.db"_s;

    EXPECT_EQ(ShortenFileName(path, metrics.horizontalAdvance(path) + 1, &window, font), path);

    // Room for the file and its folder: an absolute path has no head to keep.
    const int width = metrics.horizontalAdvance(u".../data/shop.db"_s) + 2;
    const QString shortened = ShortenFileName(path, width, &window, font);
    EXPECT_TRUE(shortened.startsWith(u".../"_s)) << qPrintable(shortened);
    EXPECT_TRUE(shortened.endsWith(u"data/shop.db"_s)) << qPrintable(shortened);
    EXPECT_FALSE(shortened.contains(u"projects"_s)) << qPrintable(shortened);

    // A bigger font takes more room: fewer folders fit the same width.
    QFont big = font;
    big.setPointSize(22);
    EXPECT_EQ(ShortenFileName(path, width, &window, big), u"shop.db"_s);
}
