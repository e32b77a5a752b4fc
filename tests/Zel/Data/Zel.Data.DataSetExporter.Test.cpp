/*
 * Drives the export loop of TDataSetExporter through a small subclass that notes its hook calls,
 * so that call order, record choice, progress and clean-up can be checked without a real file
 * format. The fixture fills a list dataset, attaches it to the recording exporter and collects the
 * progress numbers. A test then sets record numbers, bookmarks or a failing index before it calls
 * Export. Output goes to a byte array or to a file path, and the old content of both is part of
 * what is checked.
 */
#include "Zel.Data.DataSetExporter.h"

#include "Zel.DataSet.ListStore.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Writes "<id>;" per record and records the hooks it was called for.
class TRecordingExporter : public TDataSetExporter
{
public:
    QStringList Calls;
    QList<int> Ids;
    QList<qint64> Indexes;
    int FailAt = -1;   // WriteRecord of this record index raises
    bool ControlsDisabledInLoop = false;

protected:
    void BeginExport(QIODevice&) override { Calls << u"begin"_s; }
    void WriteHeader(QIODevice& s) override
    {
        Calls << u"header"_s;
        s.write(FieldNames().join(u',').toUtf8() + "\n");
    }
    void WriteRecord(QIODevice& s, qint64 index) override
    {
        // Raises before anything is noted, so the failing record adds nothing to Ids, Indexes or
        // the output.
        if (index == FailAt)
            throw Exception(u"write failed"_s);
        // Overwritten for each record, so after the loop it holds the state seen at the last one
        // written.
        ControlsDisabledInLoop = DataSet()->ControlsDisabled();
        Ids << DataSet()->FieldByName(u"id"_s)->AsInteger();
        Indexes << index;
        s.write(QByteArray::number(Ids.last()) + ";");
    }
    void EndExport(QIODevice&) override { Calls << u"end"_s; }
};

class DataSetExporterTest : public ::testing::Test
{
protected:
    void Fill(int count)
    {
        ds.FieldDefs().Add(u"id"_s, ftInteger);
        ds.FieldDefs().Add(u"name"_s, ftWideString, 10);
        ds.FieldDefs().Add(u"hidden"_s, ftInteger);
        ds.Open();
        // The fields are looked up after Open. Hiding this one is why the expected header is
        // "id,name" and not three names.
        ds.FieldByName(u"hidden"_s)->SetVisible(false);
        for (int i = 1; i <= count; ++i) {
            ds.Append();
            ds.FieldByName(u"id"_s)->SetAsInteger(i);
            ds.Post();
        }
        exporter.SetDataSet(&ds);
        exporter.OnProgress = [this](TBaseDataSetExporter* sender, qint64 n) {
            EXPECT_EQ(sender, &exporter);
            progress << n;
        };
    }
    TBookmark BookmarkOf(int recNo)
    {
        // Moves the cursor of the shared dataset and leaves it there; recNo counts from 1, so
        // BookmarkOf(3) marks the record with id 3.
        ds.SetRecNo(recNo);
        return ds.GetBookmark();
    }

    TDLListDataSet ds;
    TRecordingExporter exporter;
    QList<qint64> progress;
};

} // namespace

TEST(DataSetExporter, WithoutADataSetWritesNothing)
{
    TRecordingExporter exporter;
    // Starts non-empty so that the check below proves the old bytes are dropped even when there is
    // nothing to export.
    QByteArray bytes = "old";
    exporter.Export(bytes);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_TRUE(exporter.Calls.isEmpty());

    const QString path = QDir(ProcessTempFolder()).filePath(u"no-dataset.csv"_s);
    WriteFile(path, "earlier content");
    exporter.Export(path);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(ReadFile(path), QByteArray());
}

TEST_F(DataSetExporterTest, AnEmptyDataSetGetsTheHooksAndOneProgressCallWithZero)
{
    Fill(0);
    QByteArray bytes;
    exporter.Export(bytes);
    EXPECT_EQ(exporter.Calls, (QStringList{u"begin"_s, u"header"_s, u"end"_s}));
    EXPECT_EQ(progress, QList<qint64>{0});
    EXPECT_EQ(bytes, "id,name\n");
}

TEST_F(DataSetExporterTest, DefaultColumnsAreTheVisibleDataFieldsAndStayFilled)
{
    // Fill is not used here: the fields are added by hand before Open. The calculated "twice" and
    // the invisible "secret" must both be left out.
    ds.AddField(MakeField<TIntegerField>(), u"id"_s);
    ds.AddField(MakeField<TIntegerField>(), u"twice"_s, 0, fkCalculated);
    ds.AddField(MakeField<TIntegerField>(), u"secret"_s)->SetVisible(false);
    ds.AddField(MakeField<TIntegerField>(), u"size"_s);
    ds.Open();
    exporter.SetDataSet(&ds);
    QByteArray bytes;
    exporter.Export(bytes);
    EXPECT_EQ(exporter.FieldNames(), (QStringList{u"id"_s, u"size"_s}));
    EXPECT_EQ(bytes, "id,size\n");
}

TEST_F(DataSetExporterTest, ProgressEvery673RecordsAndOnceMoreWithTheTotal)
{
    Fill(1347);
    QByteArray bytes;
    exporter.Export(bytes);
    // The step is 673, so the calls come at 673 and 2 * 673 = 1346, then once more with the total
    // of 1347.
    EXPECT_EQ(progress, (QList<qint64>{673, 1346, 1347}));
    EXPECT_EQ(exporter.Ids.size(), 1347);
    EXPECT_EQ(exporter.Indexes.first(), 0);
    EXPECT_EQ(exporter.Indexes.last(), 1346);
    EXPECT_TRUE(exporter.ControlsDisabledInLoop);
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(DataSetExporterTest, ExactlyOneStepReportsItTwice)
{
    Fill(673);
    QByteArray bytes;
    exporter.Export(bytes);
    // The step call and the closing call with the total are separate, so a total that is a
    // multiple of the step shows up twice.
    EXPECT_EQ(progress, (QList<qint64>{673, 673}));
}

TEST_F(DataSetExporterTest, RecordNumbersWinOverBookmarksAndKeepTheirOrder)
{
    Fill(5);
    // Both selections are set, yet bookmarks 1 and 2 leave no trace. The list is neither sorted
    // nor freed of duplicates: record 5 is written twice, and Indexes counts positions in the
    // list, not record numbers.
    exporter.SetBookmarks({BookmarkOf(1), BookmarkOf(2)});
    exporter.SetRecordNumbers({4, 1, 2, 5, 5});
    QByteArray bytes;
    exporter.Export(bytes);
    EXPECT_EQ(exporter.Ids, (QList<int>{4, 1, 2, 5, 5}));
    EXPECT_EQ(exporter.Indexes, (QList<qint64>{0, 1, 2, 3, 4}));
    EXPECT_EQ(bytes, "id,name\n4;1;2;5;5;");
}

TEST_F(DataSetExporterTest, BookmarksAreWrittenInTheirOrder)
{
    Fill(4);
    exporter.SetBookmarks({BookmarkOf(3), BookmarkOf(1), BookmarkOf(4)});
    QByteArray bytes;
    exporter.Export(bytes);
    EXPECT_EQ(exporter.Ids, (QList<int>{3, 1, 4}));
    EXPECT_EQ(progress, QList<qint64>{3});
}

TEST_F(DataSetExporterTest, AFailureStillEndsTheExportAndGivesTheControlsBack)
{
    Fill(3);
    // Index 1 is the second record, so the header and one record have already been written when
    // the exception comes.
    exporter.FailAt = 1;
    const QString path = QDir(ProcessTempFolder()).filePath(u"failing.csv"_s);
    WriteFile(path, "the file as it was");
    try {
        exporter.Export(path);
        ADD_FAILURE() << "nothing raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"write failed"_s);
    }
    EXPECT_EQ(exporter.Calls, (QStringList{u"begin"_s, u"header"_s, u"end"_s}));
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_EQ(ReadFile(path), "the file as it was");   // a half export never replaces it
}
