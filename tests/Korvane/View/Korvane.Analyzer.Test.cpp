// The disk-space report window offscreen over generated files and the real
// sqlite3_analyzer: the Report, Data and Chart tabs, a file that is not a
// database, Stop and a close while measuring (with a stand-in program that
// takes its time), a chart that cannot be drawn, and the print preview.
#include "Korvane.Analyzer.h"

#include "Korvane.AnalyzerReport.h"
#include "Korvane.DBGrid.h"
#include "Zel.Button.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"

#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtPrintSupport/QPrintPreviewDialog>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Drives the disk-space window as a user would: a test points a TfrmAnalyzer at a database, starts
// the measurement and reads the memo, table and pie once Working() turns false. The measuring goes
// on while the event loop turns, so a test has to wait through WaitIdle before it looks at
// results. MakeFile supplies databases of a known shape, and SlowAnalyzer supplies a program that
// gives the tests time to stop or close. SliceNames and SliceColors read the pie in slice order,
// which the checks on the first and last slice depend on.
class AnalyzerWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
        // Loaded only when the driver has no library yet. A fatal failure here makes gtest skip
        // the test body.
        if (!driver->DriverLoaded())
            ASSERT_TRUE(driver->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    }
    // Tables of very different sizes, so the pie has a clear order.
    QString MakeFile(int tables)
    {
        // One transaction around the whole script, so SQLite does not commit after every create
        // and insert.
        QString script = u"begin;"_s;
        // Table t gets (t + 1)² * 8 rows: items_0 has 8, items_1 has 32 and items_23 has 4608. The
        // notes are 40 to 99 characters long, so a higher number means a larger table.
        for (int t = 0; t < tables; ++t)
            script += u"create table items_%1(id integer primary key, note text);"
                      u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %2)"
                      u" insert into items_%1(note) select printf('%.*c', 40 + i % 60, 'x') from n;"_s.arg(t).arg(
                          (t + 1) * (t + 1) * 8);
        script += u"commit;"_s;
        return CreateTestDatabaseFile(FDir.path() + u"/generated.db"_s, script);
    }
    // A program that waits until stopped, whatever file it is given.
    QString SlowAnalyzer()
    {
        const QString link = FDir.path() + u"/sleepy"_s;
        QFile::link(QCoreApplication::applicationDirPath() + u"/ZelConsoleHelper"_s, link);
        return link;
    }
    // ASSERT_TRUE needs a function that returns void. After a timeout it leaves only this helper,
    // and the calling test goes on.
    static void WaitIdle(TfrmAnalyzer* f)
    {
        ASSERT_TRUE(PumpUntil([f] { return !f->Working(); }, std::chrono::seconds(60)));
    }
    static QStringList SliceNames(TfrmAnalyzer* f)
    {
        QStringList names;
        for (QPieSlice* s : f->Series()->slices())
            names << s->label();
        return names;
    }
    static QList<QColor> SliceColors(TfrmAnalyzer* f)
    {
        QList<QColor> colors;
        for (QPieSlice* s : f->Series()->slices())
            colors << s->color();
        return colors;
    }

    TMainFormScope FMainForm;
    // Each test has its own fixture and so its own folder, which is why the fixed names
    // generated.db and sleepy do not collide. The folder is deleted with the fixture.
    QTemporaryDir FDir;
};

} // namespace

TEST_F(AnalyzerWindowTest, AGeneratedFileFillsReportDataAndChart)
{
    TfrmAnalyzer form;
    form.SetChartTitle(u"Disk Space Utilization Report for generated"_s);
    form.SetFileName(MakeFile(24));
    form.resize(1000, 700);
    // Returns with the measurement still running, before the window is shown, so the state of a
    // running measurement can be checked right here.
    form.StartMeasurement();
    EXPECT_TRUE(form.Working());
    // isHidden() rather than isVisible(): inside a window not yet shown, isVisible() is false for
    // every child, hidden or not.
    EXPECT_FALSE(form.StatusPanel()->isHidden());
    EXPECT_TRUE(form.StopButton()->isEnabled());
    EXPECT_EQ(form.StatusLabel()->text(), u"Measuring the database. On a large file this takes a while."_s);
    // Set up before ShowModal, which does not return until the window closes. The checks run
    // inside its event loop.
    WhenShown<TfrmAnalyzer>([](TfrmAnalyzer* f) {
        WaitIdle(f);
        EXPECT_TRUE(f->StatusPanel()->isHidden());
        EXPECT_TRUE(f->OutputMemo()->toPlainText().startsWith(u"/** Disk-Space Utilization Report For "_s));
        // sqlite_schema and the 24 tables.
        ASSERT_TRUE(f->Table()->Active());
        EXPECT_EQ(f->Table()->RecordCount(), 25);
        EXPECT_EQ(f->ColumnCombo()->currentText(), u"payload"_s);
        EXPECT_EQ(f->ColumnCombo()->count(), 15);
        const QStringList names = SliceNames(f);
        // 25 objects make 21 slices: the 20 largest by name, and one for the 5 that are left.
        ASSERT_EQ(names.size(), 21);
        // items_23 has the most rows and so the largest payload.
        EXPECT_EQ(names.first(), u"items_23"_s);
        EXPECT_EQ(names.last(), u"Everything else (5 objects)"_s);
        EXPECT_EQ(f->Chart()->chart()->title(), u"Disk Space Utilization Report for generated"_s);
        const QList<QColor> payloadColors = SliceColors(f);
        // Colours are computed for the number of slices, the collected one included, hence 21 and
        // not 25.
        const std::vector<TSliceColour> expected = SliceColours(21);
        EXPECT_EQ(payloadColors.first(), QColor(expected[0].Red, expected[0].Green, expected[0].Blue));
        // Another column: its own values, the same colours for the same count.
        f->ColumnCombo()->setCurrentText(u"leaf_pages"_s);
        EXPECT_EQ(SliceNames(f).size(), 21);
        EXPECT_EQ(SliceColors(f), payloadColors);
        f->ColumnCombo()->setCurrentText(u"payload"_s);
        f->Pages()->SetActivePage(f->ChartTab());
        // Lets the newly chosen page be laid out and painted before the picture is taken.
        QApplication::processEvents();
        f->grab().save(ScreenshotPath(u"Analyzer"_s));
        f->Pages()->SetActivePage(f->DataTab());
        QApplication::processEvents();
        f->grab().save(ScreenshotPath(u"AnalyzerData"_s));
        // Ends the modal loop, so ShowModal below returns.
        f->close();
    });
    form.ShowModal();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(AnalyzerWindowTest, AFileThatIsNotADatabaseLeavesDataAndChartEmpty)
{
    const QString file = FDir.path() + u"/notes.txt"_s;
    WriteFile(file, "hello\n");
    TfrmAnalyzer form;
    form.SetFileName(file);
    form.StartMeasurement();
    // No ShowModal is needed here, since the wait turns the event loop itself.
    WaitIdle(&form);
    const QStringList lines = form.OutputMemo()->toPlainText().split(u'\n');
    // Fatal, because the checks below index up to lines[2].
    ASSERT_GE(lines.size(), 3);
    // The window's own explanation comes first, then an empty line, then what the analyzer
    // printed.
    EXPECT_EQ(lines[0], u"The report could not be loaded into a table, so the Data and Chart tabs are empty: "
                        u"the analyzer did not return a script that could be run"_s);
    EXPECT_EQ(lines[1], QString());
    EXPECT_TRUE(lines[2].startsWith(u"Empty or malformed database: "_s)) << lines[2].toStdString();
    EXPECT_FALSE(form.Table()->Active());
    EXPECT_EQ(form.Series()->count(), 0);
}

TEST_F(AnalyzerWindowTest, AMissingFileOrProgramRaisesBeforeAnythingRuns)
{
    const QString missing = FDir.path() + u"/gone.db"_s;
    EXPECT_EQ(RaisedMessage([&] { ShowAnalyzer(u"t"_s, missing); }), u"File not found: "_s + missing);
    // The file is checked before a window is created, so the failed call leaves none behind.
    EXPECT_FALSE(TfrmAnalyzer::Exists());
    TfrmAnalyzer form;
    form.SetFileName(MakeFile(1));
    form.SetAnalyzerPath(FDir.path() + u"/no-analyzer"_s);
    EXPECT_EQ(RaisedMessage([&] { form.StartMeasurement(); }), u"File not found: "_s + FDir.path() + u"/no-analyzer"_s);
    EXPECT_FALSE(form.Working());
    // A form built directly counts as the existing window too. The call below passes the same
    // missing path that raised above, so its silence shows that this test comes before the file
    // check.
    EXPECT_TRUE(TfrmAnalyzer::Exists());
    // One at a time: a second request does nothing while this one exists.
    EXPECT_NO_THROW(ShowAnalyzer(u"t"_s, missing));
}

TEST_F(AnalyzerWindowTest, StopEndsTheProgramQuicklyAndMeasuresNothing)
{
    TfrmAnalyzer form;
    form.SetFileName(MakeFile(1));
    form.SetAnalyzerPath(SlowAnalyzer());
    form.StartMeasurement();
    QApplication::processEvents();
    EXPECT_TRUE(form.Working());
    QElapsedTimer clock;
    clock.start();
    form.StopButton()->click();
    // Both changes happen within the click itself, before the program has ended. The disabled
    // button rules out a second stop.
    EXPECT_EQ(form.StatusLabel()->text(), u"Stopping..."_s);
    EXPECT_FALSE(form.StopButton()->isEnabled());
    WaitIdle(&form);
    // Read after WaitIdle, so the time covers the end of the program and not just the click.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(form.OutputMemo()->toPlainText(), u"Stopped. Nothing was measured."_s);
    EXPECT_TRUE(form.StatusPanel()->isHidden());
}

TEST_F(AnalyzerWindowTest, ClosingWhileMeasuringStopsAndClosesWhenTheTaskEnds)
{
    TfrmAnalyzer form;
    form.SetFileName(MakeFile(1));
    form.SetAnalyzerPath(SlowAnalyzer());
    form.StartMeasurement();
    bool closedLater = false;
    WhenShown<TfrmAnalyzer>([&](TfrmAnalyzer* f) {
        f->close();
        EXPECT_TRUE(f->isVisible());   // refused while the program runs
        closedLater = PumpUntil([f] { return !f->isVisible(); }, std::chrono::seconds(10));
        if (!closedLater)
            f->setVisible(false);
    });
    form.ShowModal();
    EXPECT_TRUE(closedLater);
    EXPECT_FALSE(form.Working());
}

TEST_F(AnalyzerWindowTest, AChartThatCannotBeDrawnSaysWhyInItsTitle)
{
    TfrmAnalyzer form;
    form.SetChartTitle(u"Report for x"_s);
    // Nothing has been measured yet, so the table space_used does not exist. The error ends up in
    // the chart's title and is not thrown at the caller.
    form.DrawChart(u"payload"_s);
    EXPECT_TRUE(form.Chart()->chart()->title().startsWith(u"The chart could not be drawn: no such table: space_used"_s))
        << form.Chart()->chart()->title().toStdString();
    EXPECT_EQ(form.Series()->count(), 0);
    // The next drawing that works brings the title back.
    form.SetFileName(MakeFile(2));
    form.StartMeasurement();
    WaitIdle(&form);
    EXPECT_EQ(form.Chart()->chart()->title(), u"Report for x"_s);
    // sqlite_schema and two tables: few enough for each to have its own slice, with none
    // collected.
    EXPECT_EQ(form.Series()->count(), 3);
}

TEST_F(AnalyzerWindowTest, PreviewPaintsTheChart)
{
    TfrmAnalyzer form;
    form.SetFileName(MakeFile(3));
    form.StartMeasurement();
    WaitIdle(&form);
    bool previewShown = false;
    // Queued before the click, because the click stays inside the preview's modal loop until the
    // dialog is dismissed.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(PumpUntil([] { return qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget()); }));
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        previewShown = true;
        // The preview paints some time after it appears, so rejecting it at once could leave the
        // count at 0.
        PumpUntil([&form] { return form.PreviewPaints() > 0; });
        dialog->reject();
    });
    form.PreviewButton()->click();
    EXPECT_TRUE(previewShown);
    EXPECT_GT(form.PreviewPaints(), 0);
}
