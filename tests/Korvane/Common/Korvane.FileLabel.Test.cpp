#include "Korvane.FileLabel.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Every character ten pixels wide: widths are easy to count by hand.
int TenPerChar(const QString& s)
{
    return int(s.size()) * 10;
}

} // namespace

TEST(FileLabel, SplitTextKeepsEveryPiece)
{
    struct TCase
    {
        QString Text, Delimiter;
        QStringList Pieces;
    };
    const TCase cases[] = {
        {u"a\\b\\c.db"_s, u"\\"_s, {u"a"_s, u"b"_s, u"c.db"_s}},
        {u"a\\"_s, u"\\"_s, {u"a"_s, u""_s}},
        {u"a\\\\b"_s, u"\\"_s, {u"a"_s, u""_s, u"b"_s}},
        {u""_s, u"\\"_s, {u""_s}},
        {u"plain"_s, u"\\"_s, {u"plain"_s}},
        {u"a::b:c"_s, u"::"_s, {u"a"_s, u"b:c"_s}},
    };
    for (const TCase& c : cases) {
        QStringList list {u"kept"_s};   // appends, never clears
        SplitText(c.Text, c.Delimiter, list);
        EXPECT_EQ(list, QStringList {u"kept"_s} + c.Pieces) << qPrintable(c.Text);
    }
}

TEST(FileLabel, ShortenPathKeepsDriveFileAndTheFoldersNextToIt)
{
    struct TCase
    {
        QString Path;
        int MaxWidth;
        QString Expected;
    };
    const TCase cases[] = {
        // fits: unchanged, also without any delimiter and at the exact width
        {u"C:\\a\\b.db"_s, 1000, u"C:\\a\\b.db"_s},
        {u"shop.db"_s, 70, u"shop.db"_s},
        {u""_s, 0, u""_s},
        // all but the first two folders fit
        {u"C:\\Users\\ann\\Data\\shop.db"_s, 200, u"C:\\...\\Data\\shop.db"_s},
        {u"C:\\Users\\ann\\Data\\shop.db"_s, 230, u"C:\\...\\ann\\Data\\shop.db"_s},
        // narrower than file name and ellipsis: the file name alone, even if too wide
        {u"C:\\Users\\shop.db"_s, 110, u"shop.db"_s},
        {u"C:\\Users\\shop.db"_s, 30, u"shop.db"_s},
        {u"verylongname.db"_s, 50, u"verylongname.db"_s},
        // the drive does not fit beside them: ellipsis and file name
        {u"C:\\Users\\ann\\shop.db"_s, 140, u"...\\shop.db"_s},
        // no drive: a relative path, a network path whose first piece is empty
        {u"folder\\sub\\file.db"_s, 150, u"...\\sub\\file.db"_s},
        {u"\\\\server\\share\\dir\\file.db"_s, 200, u"...\\dir\\file.db"_s},
        {u"a:\\xy\\zz\\file.db"_s, 150, u"a:\\...\\file.db"_s},   // the head but no folder
        // a one-letter first piece with a colon is no drive
        {u":\\abc\\def\\f.db"_s, 120, u"...\\def\\f.db"_s},
        // a folder that does not fit ends the filling, though "a" would fit
        {u"C:\\a\\verylongfolder\\x\\f.db"_s, 150, u"C:\\...\\x\\f.db"_s},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ShortenPath(c.Path, u"\\"_s, &TenPerChar, c.MaxWidth), c.Expected) << qPrintable(c.Path) << " " << c.MaxWidth;
}

TEST(FileLabel, ShortenPathWithSlashesHasNoHead)
{
    EXPECT_EQ(ShortenPath(u"/home/ann/data/shop.db"_s, u"/"_s, &TenPerChar, 170), u".../data/shop.db"_s);
    EXPECT_EQ(ShortenPath(u"/home/ann/data/shop.db"_s, u"/"_s, &TenPerChar, 220), u"/home/ann/data/shop.db"_s);
}
