// The "Repair database" dialog driven offscreen from timers over real files:
// which destinations Start accepts, a run over a damaged file with its log
// and total time, Stop with its question while only Stop can be pressed,
// overwriting a destination (and one that cannot be deleted), in place with
// the connection closed and opened around it, and an engine error.
#include "Korvane.Repair.h"

#include "Korvane.ProgressEstimate.h"
#include "Korvane.RebuildDialog.TestSupport.h"
#include "Zel.Edit.h"
#include "Zel.GroupBox.h"
#include "Zel.ProgressBar.h"
#include "Zel.RadioButton.h"
#include "Zel.Test.DamagedFile.h"
#include "Zel.Test.RebuildCorpus.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Drives the repair dialog through its destination rules, a run with damage, Stop, overwriting,
// repair in place and an engine error. ShowRepair shows the member Form and runs the action in its
// modal loop. A click on Start returns when the run has ended, so the log can be read on the next
// line. Questions are answered from Answers, which is filled just before the click that asks.
class RepairDialogTest : public TRebuildDialogTest
{
protected:
    int ShowRepair(const std::function<void(TfrmRepair*)>& Action) { return Show<TfrmRepair>(Form, Action); }
    TfrmRepair Form;
};

// Fixes the shape and not the value, for example "Total time: 00:00:01.234".
const QRegularExpression kTotalTime(u"^Total time: \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"_s);

} // namespace

TEST_F(RepairDialogTest, StartAcceptsOnlyANewFileThatIsNoOpenDatabase)
{
    T.Db.Execute(u"create table t(x)"_s);
    const QString other = T.Path(u"other.db"_s);
    // The second open database is a real file on disk, so it can be compared by identity as well
    // as by name.
    ZelTest::WriteFile(other, QByteArray());
    Form.SetOpenFileNames({T.Db.FileName(), other});
    ShowRepair([&](TfrmRepair* f) {
        EXPECT_EQ(f->windowTitle(), u"Repair database"_s);
        EXPECT_TRUE(f->NewFileButton()->isChecked());
        EXPECT_EQ(f->NewFileButton()->text(), u"New file:"_s);
        EXPECT_EQ(f->FileNameEdit()->text(), T.Path(u"1_repaired.db"_s));
        EXPECT_EQ(f->LogGroup()->title(), u" Log "_s);
        EXPECT_FALSE(f->ProgressBar()->isVisible());
        struct TCase
        {
            bool SameFile;
            QString Name;
            bool Enabled;
        };
        // An empty name blocks Start for a new file but not for the same file, where the name is
        // not used. The path with "/./" differs from the database's name as text, so comparing
        // strings alone would let the source be its own destination.
        const TCase cases[] = {
            {false, T.Path(u"1_repaired.db"_s), true},
            {false, QString(), false},
            {true, QString(), true},
            {false, T.Db.FileName(), false},
            {false, T.Dir.path() + u"/./1.db"_s, false},   // the same file by identity
            {false, other, false},                            // another open database
            {false, T.Path(u"elsewhere.db"_s), true},
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name.toStdString());
            (c.SameFile ? f->SameFileButton() : f->NewFileButton())->setChecked(true);
            f->FileNameEdit()->setText(c.Name);
            // Called directly, so that the button states belong to this case before they are read.
            f->UpdateControls();
            EXPECT_EQ(f->StartButton()->isEnabled(), c.Enabled);
            EXPECT_EQ(f->FileNameEdit()->isEnabled(), !c.SameFile);
            EXPECT_EQ(f->FileNameButton()->isEnabled(), !c.SameFile);
        }
    });
}

TEST_F(RepairDialogTest, ARunOverADamagedFileLogsEachTableAndTheTotalTime)
{
    // All 3000 orders go in under the rule qty > 0. The rule's text is changed in the schema only
    // afterwards, so the row with qty 1500 stays stored although the new rule forbids it. Ids and
    // quantities run together, so that row is also record 1500.
    T.Db.Execute(u"create table orders(id integer primary key, item text, qty integer check (qty > 0));"
                 u" create table notes(id integer primary key, body text);"
                 u" with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000)"
                 u" insert into orders(item, qty) select printf('item %05d', i), i from n;"
                 u" with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000)"
                 u" insert into notes(body) select printf('note %08d with some text to fill pages', i) from n;"
                 u" create index orders_item on orders(item)"_s);
    // A stored row the new table's rule refuses, and a zeroed page of notes.
    T.Db.Execute(u"pragma writable_schema = on; update sqlite_master set sql = replace(sql, 'qty > 0', 'qty <> 1500')"
                 u" where name = 'orders'; pragma writable_schema = off"_s);
    // The leaf pages are looked up while the database is connected. The file is then closed before
    // a middle leaf is zeroed, so that the damage is not hidden by pages held in the connection's
    // cache.
    const QList<int> leaves = TDamagedFile::PagesOf(T.Db, u"notes"_s, u"leaf"_s);
    T.Db.SetConnected(false);
    TDamagedFile::ZeroPage(T.Db.FileName(), leaves.at(leaves.size() / 2), 4096);
    T.Db.SetConnected(true);
    const QStringList digests = TRebuildCorpus::Digests(T.Db.FileName());
    ShowRepair([&](TfrmRepair* f) {
        f->resize(900, 520);
        f->StartButton()->click();
        const QStringList lines = LogLines(f);
        EXPECT_EQ(lines.first(), u"Creating database "_s + T.Path(u"1_repaired.db"_s));
        EXPECT_TRUE(lines.contains(u"Skipped record 1500: CHECK constraint failed: qty <> 1500"_s))
            << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.contains(u"Could not copy notes: database disk image is malformed"_s));
        // The 3000 orders less the one refused. The rows of notes do not enter this count.
        EXPECT_TRUE(lines.contains(u"Records copied: 2999, skipped: 1"_s));
        // The skipped record is order 1500 and the object not copied is notes, so the run ends
        // with problems but still ends normally.
        EXPECT_EQ(lines.at(lines.size() - 2),
                  u"Repair finished with problems: 1 record(s) skipped, 1 object(s) not copied."_s);
        EXPECT_TRUE(kTotalTime.match(lines.constLast()).hasMatch()) << lines.constLast().toStdString();
        EXPECT_EQ(f->StartButton()->text(), u"Start"_s);
        EXPECT_FALSE(f->ProgressBar()->isVisible());
        // The estimate is still there after the run, and the next line reads through the pointer.
        ASSERT_NE(f->Estimate(), nullptr);
        EXPECT_EQ(f->Estimate()->Fraction(), 1.0);   // a finished run is measured
        EXPECT_FALSE(f->Processing());
        QApplication::processEvents();
        f->grab().save(ScreenshotPath(u"RepairDialog"_s));
    });
    EXPECT_EQ(TRebuildCorpus::Digests(T.Db.FileName()), digests);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

TEST_F(RepairDialogTest, StopAsksFirstAndOnlyStopCanBePressedMeanwhile)
{
    // 300000 rows keep the run going long enough for the timer to fire while it copies.
    T.Db.Execute(u"create table big(id integer primary key, a, b);"
                 u" with recursive n(i) as (select 1 union all select i + 1 from n where i < 300000)"
                 u" insert into big(a, b) select i, printf('%06d', i) from n"_s);
    ShowRepair([&](TfrmRepair* f) {
        DuringRun(f, [&] {
            EXPECT_EQ(f->StartButton()->text(), u"Stop"_s);
            EXPECT_TRUE(f->StartButton()->isEnabled());
            EXPECT_FALSE(f->DestinationGroup()->isEnabled());
            EXPECT_FALSE(f->CloseButton()->isEnabled());
            EXPECT_TRUE(f->ProgressBar()->isVisible());
            // Three ways to close the window are tried during the run: the disabled button, Escape
            // and close(). None of them may hide it.
            f->CloseButton()->click();
            QTest::keyClick(f, Qt::Key_Escape);
            f->close();
            EXPECT_TRUE(f->isVisible());
            // No leaves the run going, so Processing stays true. The second click asks again and
            // gets Yes.
            Answers = {mrNo};
            f->StartButton()->click();
            EXPECT_TRUE(f->Processing());
            Answers = {mrYes};
            f->StartButton()->click();
            // Already false when the Stop click returns, although the outer click on Start below
            // is still in progress.
            EXPECT_FALSE(f->Processing());
        });
        f->StartButton()->click();
        // Exactly two questions, one per Stop click, so the attempts to close the window asked
        // nothing. It also proves that the checks during the run took place.
        EXPECT_EQ(Questions, (QStringList{u"Stop repair?"_s, u"Stop repair?"_s}));
        const QStringList lines = LogLines(f);
        EXPECT_EQ(lines.at(lines.size() - 2), u"Repair aborted!"_s);
        EXPECT_NE(f->Estimate()->Fraction(), 1.0);   // a stopped run is not measured
        EXPECT_TRUE(f->CloseButton()->isEnabled());
        EXPECT_TRUE(f->DestinationGroup()->isEnabled());
    });
    // Show clicks Close after the action, which works again now that the run is over.
    EXPECT_FALSE(Form.isVisible());
}

TEST_F(RepairDialogTest, AnExistingDestinationIsDeletedWithItsJournalsOnlyWhenTheUserAgrees)
{
    T.Db.Execute(u"create table t(x); insert into t values (1)"_s);
    const QString dest = T.Path(u"1_repaired.db"_s);
    // Writes the destination and both journals. SQLite looks for journals by the database's name,
    // so old ones must not be left beside a new file.
    for (const QString& suffix : {QString(), u"-wal"_s, u"-journal"_s})
        ZelTest::WriteFile(dest + suffix, "old");
    ShowRepair([&](TfrmRepair* f) {
        Answers = {mrNo};
        f->StartButton()->click();
        EXPECT_EQ(Questions, QStringList{u"Overwrite existing file?"_s});
        // After No the log is still empty and the journal keeps its content: the question comes
        // before anything is touched.
        EXPECT_TRUE(f->LogMemo()->toPlainText().isEmpty());
        EXPECT_EQ(ZelTest::ReadFile(dest + u"-wal"_s), "old");
        Answers = {mrYes};
        f->StartButton()->click();
        EXPECT_TRUE(LogLines(f).contains(u"Repair successful!"_s));
    });
    EXPECT_FALSE(QFileInfo::exists(dest + u"-wal"_s));
    EXPECT_FALSE(QFileInfo::exists(dest + u"-journal"_s));
    // Opens the copy through a connection of its own, to show that it is a working database with
    // the row in it.
    TDLSQLiteDatabase copy;
    copy.SetSQLite3Driver(&T.Driver);
    copy.SetFileName(dest);
    copy.SetConnected(true);
    EXPECT_EQ(copy.GetStringValue(u"select x from t"_s), u"1"_s);
}

TEST_F(RepairDialogTest, ADestinationThatCannotBeDeletedStopsTheStart)
{
    T.Db.Execute(u"create table t(x)"_s);
    const QString dest = T.Path(u"1_repaired.db"_s);
    // The destination is a folder with another folder inside it, so deleting it as a file fails
    // whatever rights the test runs with.
    ASSERT_TRUE(QDir().mkpath(dest + u"/inside"_s));
    ShowRepair([&](TfrmRepair* f) {
        // The user agrees to overwrite, so the start gets as far as the deletion, and it is the
        // deletion that stops it.
        Answers = {mrYes};
        f->StartButton()->click();
        EXPECT_TRUE(f->LogMemo()->toPlainText().isEmpty());
        EXPECT_FALSE(f->Running());
    });
    EXPECT_EQ(Errors, QStringList{u"Could not delete file "_s + dest});
}

TEST_F(RepairDialogTest, InPlaceTheConnectionIsClosedBeforeAndOpenedAfter)
{
    T.Db.Execute(u"create table t(x); insert into t values (1), (2)"_s);
    QStringList events;
    // The caller owns the connection, so it closes and reopens it in these two hooks. The list
    // records that each ran once and in which order.
    Form.BeforeRebuild = [&] {
        events << u"before"_s;
        T.Db.SetConnected(false);
    };
    Form.AfterRebuild = [&] {
        events << u"after"_s;
        T.Db.SetConnected(true);
    };
    ShowRepair([&](TfrmRepair* f) {
        f->SameFileButton()->setChecked(true);
        f->StartButton()->click();
        const QStringList lines = LogLines(f);
        EXPECT_EQ(lines.at(lines.size() - 2), u"Repair successful!"_s) << lines.join(u'\n').toStdString();
        EXPECT_EQ(f->KeptFileName(), T.Db.FileName());
    });
    EXPECT_EQ(events, (QStringList{u"before"_s, u"after"_s}));
    // Read through the reopened connection, so both rows came through the rebuild.
    EXPECT_EQ(T.Db.GetStringValue(u"select group_concat(x) from t"_s), u"1,2"_s);
    // Only the database is left in the folder, with no work file or journal beside it.
    EXPECT_EQ(FolderEntries(T.Dir.path()), QStringList{u"1.db"_s});
}

TEST_F(RepairDialogTest, AnEngineErrorIsTheLastLogLineAndGoesToTheErrorHandler)
{
    T.Db.Execute(u"create table t(x); insert into t values (1)"_s);
    T.Db.SetConnected(false);
    QFile file(T.Db.FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(16));
    // The length is given because the second byte is zero, which would end a plain C string after
    // one byte.
    ASSERT_EQ(file.write("\x02\x00", 2), 2);
    file.close();
    ShowRepair([&](TfrmRepair* f) {
        f->StartButton()->click();
        // ASSERT, because the next line takes the first error from the list.
        ASSERT_EQ(Errors.size(), 1);
        // The message ends the log, so a run that fails this way has no total time after it.
        EXPECT_EQ(LogLines(f).constLast(), Errors.constFirst());
        EXPECT_EQ(f->StartButton()->text(), u"Start"_s);
        // A null pointer here means that no busy cursor is left behind by the error.
        EXPECT_FALSE(QApplication::overrideCursor());
    });
    // The failed run leaves no destination file.
    EXPECT_FALSE(QFileInfo::exists(T.Path(u"1_repaired.db"_s)));
}
