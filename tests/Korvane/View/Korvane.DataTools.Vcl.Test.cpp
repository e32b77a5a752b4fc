// Results shown as text in a text view, on a real file with pictures and
// JSON-free BLOBs.
#include "Korvane.DataTools.Vcl.h"

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFontDatabase>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The first call writes one line per row with a limit far above the need; the second writes record
// blocks with a limit of 0 bytes.
TEST(ShowDataSetAsText, FillsTheViewWithTheTableAndPutsTheCaretAtTheStart)
{
    ZelTest::TTestDatabase file;
    file.Open();
    TDLSQLiteDatabase& db = file.Db;
    db.Execute(u"create table product (id integer primary key, name text, price real, photo blob)"_s);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    for (int i = 1; i <= 40; ++i) {
        TParams params;
        params.Add().SetAsString(u"product %1"_s.arg(i));
        params.Add().SetAsFloat(i * 1.25);
        // The photo cycles by row: row 1 gets four gzip header bytes, row 2 null, row 3 the PNG.
        // The explicit length 4 is needed because the last byte is zero.
        if (i % 3 == 0)
            params.Add().SetAsBytes(png);
        else if (i % 3 == 1)
            params.Add().SetAsBytes(QByteArray("\x1F\x8B\x08\x00", 4));
        else
            params.Add();
        db.Execute(u"insert into product (name, price, photo) values (?, ?, ?)"_s, &params);
    }
    TDLQuery query;
    query.SetDatabase(&db);
    query.SetSQLText(u"select * from product"_s);
    query.Open();
    query.Next();

    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edit.resize(700, 420);
    QStringList progress;
    ShowDataSetAsText(&query, &edit, 1 << 20, [&](const QString& t) { progress.append(t); }, false);
    edit.show();
    QApplication::processEvents();
    edit.grab().save(ZelTest::ScreenshotPath(u"DataSetAsText"_s));

    const QStringList lines = edit.toPlainText().split(u'\n');
    // A heading, a rule and 40 rows, with no line break after the last row.
    ASSERT_EQ(lines.size(), 42);
    EXPECT_EQ(lines[0], u"id name       price photo           "_s);
    EXPECT_EQ(lines[1], u"-- ---------- ----- --------------- "_s);
    // Columns are as wide as their longest entry: the id is padded to two places for 40, the name
    // to ten for "product 40".
    EXPECT_EQ(lines[2], u" 1 product 1   1.25 (GZIP, 4 bytes) "_s);
    EXPECT_TRUE(lines[4].contains(u"(PNG, "_s)) << lines[4].toStdString();   // the image tools tell pictures
    EXPECT_EQ(edit.textCursor().position(), 0);
    EXPECT_FALSE(edit.textCursor().hasSelection());
    // Painting and the cursor must be back to normal once the text is in.
    EXPECT_TRUE(edit.updatesEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Reading all 40 rows leaves the query on record 1.
    EXPECT_EQ(query.RecNo(), 1);
    EXPECT_EQ(progress.last(), u"Generated 40 records..."_s);

    // An empty progress callback is accepted, and even at a limit of 0 the heading of the first
    // record comes before the notice.
    ShowDataSetAsText(&query, &edit, 0, {}, true);
    EXPECT_TRUE(edit.toPlainText().endsWith(u"Could not load all records: memory limit of 0 bytes reached."_s));
    EXPECT_TRUE(edit.toPlainText().startsWith(u"-[ 1 ]---"_s));
}
