// The backup dialog offscreen on real files: a copy that replaces an
// existing target (and its stale journal) only when complete, the question
// before, a cancel half way that leaves the target as it was, the refusals
// (an encrypted database, a file that is open here, a folder in the way) and
// the file box's completion.
#include "Korvane.Backup.h"

#include "Zel.Button.h"
#include "Zel.Edit.h"
#include "Zel.Labels.h"
#include "Zel.ProgressBar.h"
#include "Zel.System.Application.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Digest.h"
#include "Zel.SQLite3.Types.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.RebuildCorpus.h"
#include "Zel.Test.LockHolder.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QTest>


using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Runs the backup dialog on the open test database T and judges it by what is left on disk. Show
// opens the dialog, runs a test's action inside its modal loop and closes it again. Message boxes
// are answered from Answers and recorded in Questions, while exceptions reaching the application
// hook go to Errors, so a test can check both what was asked and in which order. DigestOf before
// and after tells whether the target changed, and Leftovers finds partial copies.
class BackupDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        T.Open();
        FPreviousDlg = SetMessageDlgProc([this](const QString& msg, TMsgDlgType, TMsgDlgButtons, int,
                                                std::optional<TMsgDlgBtn>) {
            Questions << msg;
            // Answers are used up in order. With none left the box is answered with OK, which
            // suits plain notices, so tests queue answers only for real questions.
            return Answers.isEmpty() ? int(mrOk) : Answers.takeFirst();
        });
        // An exception thrown inside a button click cannot be caught by the test around ShowModal,
        // so it is collected here.
        SetApplicationExceptionHook([this](std::exception_ptr error, quintptr) { Errors << ExceptionMessage(error); });
    }
    void TearDown() override
    {
        // Both hooks capture this and must be gone before the fixture is destroyed.
        SetApplicationExceptionHook(nullptr);
        SetMessageDlgProc(FPreviousDlg);
    }

    // About Pages pages of 4096 bytes.
    void Fill(int Pages)
    {
        // A row of 3900 random bytes nearly fills a page and two do not fit in one, so the row
        // count sets the page count: Fill(1000) gives 1000 leaf pages and a few more.
        T.Db.Execute(u"create table t(id integer primary key, v blob);"
                     u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
                     u" insert into t(v) select randomblob(3900) from n"_s.arg(Pages));
    }
    // Reads the file through a connection of its own, so the result reflects what is on disk. The
    // integrity check catches a copy whose content can be read but whose structure is damaged.
    QString DigestOf(const QString& File)
    {
        TDLSQLiteDatabase other;
        other.SetSQLite3Driver(&T.Driver);
        other.SetFileName(File);
        other.SetConnected(true);
        EXPECT_EQ(other.IntegrityCheck().trimmed(), u"ok"_s);
        return DatabaseDigest(other);
    }
    QString MakeTarget()
    {
        const QString target = T.Path(u"backup.db3"_s);
        TDLSQLiteDatabase other;
        other.SetSQLite3Driver(&T.Driver);
        other.SetFileName(target);
        other.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        // Content that no source database here has, so a replaced target gives a different digest.
        other.Execute(u"create table old(a); insert into old values ('kept')"_s);
        return target;
    }
    QStringList Leftovers() const
    {
        // Partial copies start with a dot, and without QDir::Hidden they would not be listed on
        // Unix. The pattern follows the file name MakeTarget uses.
        return QDir(T.Dir.path()).entryList({u".backup.db3.*"_s}, QDir::Files | QDir::Hidden);
    }
    // Shows the dialog for the test's database and runs Action inside its loop.
    void Show(const std::function<void(TfrmBackupDatabase*)>& Action, const QStringList& OpenFiles = {})
    {
        TfrmBackupDatabase form;
        form.FDatabase = &T.Db;
        // Unless a test passes its own list, the source is the one file that counts as open.
        form.SetOpenFileNames(OpenFiles.isEmpty() ? QStringList{T.Db.FileName()} : OpenFiles);
        if (form.odOpenDB)
            form.odOpenDB->SetInitialDir(T.Dir.path());
        // Has to be in place before ShowModal blocks.
        WhenShown<TfrmBackupDatabase>([&](TfrmBackupDatabase* f) {
            Action(f);
            // An action may have closed the dialog itself. Otherwise this click is what lets
            // ShowModal return.
            if (f->isVisible())
                f->CloseButton()->click();
        });
        form.ShowModal();
    }

    TMainFormScope FMainForm;
    TTestDatabase T;
    QStringList Questions, Errors;
    QList<int> Answers;
    TMessageDlgProc FPreviousDlg;
};

} // namespace

TEST_F(BackupDialogTest, ACopyReplacesTheTargetOnlyWhenCompleteAndDropsItsStaleJournal)
{
    Fill(1000);
    // Compared twice at the end: with the copy, and with the source, which the backup must not
    // change.
    const QString source = DatabaseDigest(T.Db);
    const QString target = MakeTarget();
    // A program died inside a transaction on the old file: its hot journal
    // would roll the new copy back to pages of the old one.
    TRebuildCorpus::LeaveHotJournal(T.Driver, target);
    // A fatal failure inside the helper returns from the helper only, so the test has to stop
    // itself.
    if (HasFatalFailure())
        return;
    Answers << int(mrYes);
    QStringList texts;
    Show([&](TfrmBackupDatabase* f) {
        EXPECT_FALSE(f->StartButton()->isEnabled()) << "nothing to start without a file name";
        f->edFileName->setText(target);
        EXPECT_TRUE(f->StartButton()->isEnabled());
        // the texts the label shows while the copy runs
        auto* timer = new QTimer(f);
        // A zero timer fires whenever the event loop is idle, so it sees the label while the copy
        // handles events. Only changes are kept, which makes texts the sequence of messages shown.
        QObject::connect(timer, &QTimer::timeout, f, [&texts, f] {
            const QString text = f->ProgressLabel()->text();
            if (texts.isEmpty() || texts.last() != text)
                texts << text;
        });
        timer->start(0);
        QElapsedTimer took;
        took.start();
        // Returns when the copy is over. Everything below sees the finished state.
        f->StartButton()->click();
        timer->stop();
        // the first and the last step show, the others at most every 200 ms
        EXPECT_LE(f->ProgressDisplays(), 2 + int(took.elapsed() / 200)) << took.elapsed() << " ms";
        // The last text may be set after the timer's last tick, so it is picked up by hand.
        const QString text = f->ProgressLabel()->text();
        if (texts.isEmpty() || texts.last() != text)
            texts << text;
        EXPECT_EQ(f->ProgressBar()->Position(), f->ProgressBar()->Max());
        EXPECT_EQ(f->StartButton()->text(), u"Start"_s);
        EXPECT_TRUE(f->CloseButton()->isEnabled());
        f->resize(f->width(), f->height());
        f->grab().save(ScreenshotPath(u"Backup"_s));
    });
    EXPECT_EQ(Questions, QStringList{u"Overwrite existing file?"_s});
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    const int pages = T.Db.PageCount();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.last(), u"Backup complete!"_s);
    const QStringList copying = texts.filter(u"Copying "_s);
    ASSERT_FALSE(copying.isEmpty());
    // The first step covers 256 pages. The source has over 1000, so this step cannot be the last
    // one too.
    EXPECT_EQ(copying.first(), u"Copying 256/%1 pages..."_s.arg(pages));
    // Opening the target makes SQLite play back a hot journal lying beside it, so an equal digest
    // also shows that the old journal did no harm.
    EXPECT_EQ(DigestOf(target), source);
    EXPECT_FALSE(QFile::exists(target + u"-journal"_s));
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(u',').toStdString();
    EXPECT_EQ(DatabaseDigest(T.Db), source);
}

TEST_F(BackupDialogTest, AnsweringNoLeavesTheTargetAsItWas)
{
    const QString target = MakeTarget();
    const QString old = DigestOf(target);
    Answers << int(mrNo);
    Show([&](TfrmBackupDatabase* f) {
        f->edFileName->setText(target);
        f->StartButton()->click();
        // An empty label shows that no copy was begun.
        EXPECT_TRUE(f->ProgressLabel()->text().isEmpty());
    });
    EXPECT_EQ(Questions, QStringList{u"Overwrite existing file?"_s});
    EXPECT_EQ(DigestOf(target), old);
}

TEST_F(BackupDialogTest, CancelHalfWayLeavesTheTargetAsItWasAndRemovesThePartialCopy)
{
    // Large enough that most of the copy is still to come when the first "Copying" text appears,
    // which leaves the timer time to step in.
    Fill(6000);
    const QString target = MakeTarget();
    const QString old = DigestOf(target);
    Answers << int(mrYes);
    bool closeRefused = false, readOnly = false, closeDisabled = false;
    Show([&](TfrmBackupDatabase* f) {
        f->edFileName->setText(target);
        auto* timer = new QTimer(f);
        // Does nothing until the copy is really under way, then stops itself so that the close and
        // the cancel are tried once.
        QObject::connect(timer, &QTimer::timeout, f, [&, f, timer] {
            if (!f->Running() || !f->ProgressLabel()->text().startsWith(u"Copying"_s))
                return;
            timer->stop();
            readOnly = f->edFileName->isReadOnly();
            closeDisabled = !f->CloseButton()->isEnabled();
            // Closing is tried through the window as well, because a disabled Close button does
            // not prevent that.
            f->close();
            closeRefused = f->isVisible();
            EXPECT_EQ(f->StartButton()->text(), u"Cancel"_s);
            // While a copy runs, the same button cancels it.
            f->StartButton()->click();
        });
        timer->start(0);
        f->StartButton()->click();
        // The click that started the copy returns after the cancel, with label, bar and file box
        // back in their idle state.
        EXPECT_TRUE(f->ProgressLabel()->text().isEmpty());
        EXPECT_EQ(f->ProgressBar()->Position(), 0);
        EXPECT_FALSE(f->edFileName->isReadOnly());
    });
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(closeDisabled);
    // One answer was queued for two boxes: the cancel notice gets the default OK.
    EXPECT_EQ(Questions, (QStringList{u"Overwrite existing file?"_s, u"Backup operation was canceled."_s}));
    EXPECT_EQ(DigestOf(target), old);
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(u',').toStdString();
}

TEST_F(BackupDialogTest, RefusalsComeBeforeAnyQuestionOrChange)
{
    const QString target = MakeTarget();
    const QString old = DigestOf(target);
    // a file that is open here
    Show([&](TfrmBackupDatabase* f) {
        f->edFileName->setText(target);
        f->StartButton()->click();
    }, {T.Db.FileName(), target});
    // The only message, although the target exists: the check against the open files comes before
    // the overwrite question.
    EXPECT_EQ(Questions, QStringList{u"This file is a database that is open here: "_s + target});
    // a folder of the target's name, which cannot be replaced
    const QString folder = T.Path(u"folder.db3"_s);
    ASSERT_TRUE(QDir().mkdir(folder));
    // Questions keeps growing across calls of Show within one test.
    Questions.clear();
    Answers << int(mrYes);
    Show([&](TfrmBackupDatabase* f) {
        f->edFileName->setText(folder);
        f->StartButton()->click();
        EXPECT_EQ(f->StartButton()->text(), u"Start"_s);
    });
    EXPECT_EQ(Questions, QStringList{u"Overwrite existing file?"_s});
    // Here the question does come first. The refusal is an exception raised after the Yes, so it
    // is found in Errors and not in Questions.
    EXPECT_EQ(Errors, QStringList{u"Could not delete file "_s + folder});
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(DigestOf(target), old);
    EXPECT_TRUE(Leftovers().isEmpty());
}

TEST_F(BackupDialogTest, AnEncryptedDatabaseIsRefusedBeforeTheOverwriteQuestion)
{
    // SetUp has already opened T without this argument. The cipher shim is needed before a key can
    // be set.
    T.Open(QString::fromLatin1(ZEL_SQLITE_CIPHER_SHIM));
    T.Db.Execute(u"create table secrets(x); insert into secrets values (1)"_s);
    T.Db.SetEncryptionKeys(u"main"_s, "open sesame");
    const QString target = T.Path(u"backup.db3"_s);
    QFile existing(target);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // Plain text is enough for a target that must not be touched, and it can be compared byte for
    // byte.
    existing.write("not to be touched");
    existing.close();
    Show([&](TfrmBackupDatabase* f) {
        f->edFileName->setText(target);
        f->StartButton()->click();
    });
    // The target exists, yet there is no overwrite question: the encryption check comes first.
    EXPECT_EQ(Questions, QStringList{u"Cannot backup encrypted database."_s});
    QFile check(target);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("not to be touched"));
}

TEST_F(BackupDialogTest, ABareNameGetsTheInitialFolderWhenTheBoxIsLeft)
{
    Show([&](TfrmBackupDatabase* f) {
        f->edFileName->setText(u"backup.db3"_s);
        // setText does not emit editingFinished, so leaving the box is simulated by hand.
        emit f->edFileName->editingFinished();
        // The folder is the one Show gave to the open dialog. A path that is already absolute, as
        // below, stays as typed.
        EXPECT_EQ(f->edFileName->text(), T.Dir.path() + u"/backup.db3"_s);
        f->edFileName->setText(u"/elsewhere/x.db3"_s);
        emit f->edFileName->editingFinished();
        EXPECT_EQ(f->edFileName->text(), u"/elsewhere/x.db3"_s);
        f->edFileName->clear();
        EXPECT_FALSE(f->StartButton()->isEnabled());
    });
}

TEST_F(BackupDialogTest, ACopyThatEndsWithAnErrorIsReportedAndLeavesTheTargetAsItWas)
{
    Fill(50);
    const QString target = MakeTarget();
    const QString old = DigestOf(target);
    // Keeps the wait for the locked source short: the copy gives up after about 100 ms.
    T.Db.Execute(u"pragma busy_timeout = 100"_s);
    // Another program holds the source's exclusive lock: the copy cannot read it.
    TLockHolder holder(T.Db.FileName());
    ASSERT_TRUE(holder.Held());
    Answers << int(mrYes);
    Show([&](TfrmBackupDatabase* f) {
        f->edFileName->setText(target);
        f->StartButton()->click();
        EXPECT_EQ(f->StartButton()->text(), u"Start"_s);
        EXPECT_TRUE(f->CloseButton()->isEnabled());
    });
    holder.Release();
    // The failure arrives as a message box with SQLite's result code text, after the overwrite
    // question was answered with Yes.
    EXPECT_EQ(Questions, (QStringList{u"Overwrite existing file?"_s, u"Backup failed: "_s + ResultCodeText(SQLITE_BUSY)}));
    EXPECT_EQ(DigestOf(target), old);
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(u',').toStdString();
}
