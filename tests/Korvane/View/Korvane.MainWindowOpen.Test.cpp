// A large schema opened in the real main window: while the schema is read
// the window's Stop strip shows and posted calls and paints get through; a
// Stop keeps the file open with the tables read so far, listed in the tree,
// and the window goes on working. The tree lists every table as soon as the
// schema rows are read, before their details.
#include "Korvane.MainViewFactory.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.MainView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SchemaTree.h"
#include "Korvane.Settings.h"
#include "Zel.OperationProgress.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.LockHolder.h"
#include "Zel.Test.Support.h"
#include "Zel.MessageDlg.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kTables = 1500;
constexpr int kLockedVirtualTables = 5;

// A file named on the command line takes the alias proposed for it.
struct TDefaultAliasScope
{
    bool Saved = KorvaneBaseSettings()->GetUseDefaultAlias();
    TDefaultAliasScope() { KorvaneBaseSettings()->SetUseDefaultAlias(true); }
    ~TDefaultAliasScope() { KorvaneBaseSettings()->SetUseDefaultAlias(Saved); }
};

// A 5 ms timer's turns while it runs and the longest wait between two: how
// long the window stood still.
class TTickWatch
{
public:
    TTickWatch()
    {
        FClock.start();
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            ++FCount;
            FLongestGap = std::max(FLongestGap, FClock.elapsed() - FLast);
            FLast = FClock.elapsed();
        });
    }
    void Start()
    {
        FLast = FClock.elapsed();
        FTimer.start();
    }
    void Stop() { FTimer.stop(); }
    qint64 Elapsed() const { return FClock.elapsed(); }
    int Count() const { return FCount; }
    qint64 LongestGap() const { return FLongestGap; }

private:
    QElapsedTimer FClock;
    QTimer FTimer;
    qint64 FLast = 0;
    qint64 FLongestGap = 0;
    int FCount = 0;
};

class MainWindowOpenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SettingsObject()->SetSingleInstance(false);
        KorvaneBaseSettings()->SetRememberOpenDatabases(false);
        KorvaneBaseSettings()->SetSortDatabases(false);
        QString script = u"begin;"_s;
        for (int i = 0; i < kTables; ++i)
            script += u"create table t%1 (id integer primary key, name text, parent int references t%2(id));"
                      "create index t%1_name on t%1(name);"_s.arg(i).arg(std::max(i - 1, 0));
        FBig = ZelTest::CreateTestDatabaseFile(FDir.filePath(u"big.db"_s), script + u"commit;"_s);
        FSmall = ZelTest::CreateTestDatabaseFile(FDir.filePath(u"small.db"_s), u"create table notes (body text)"_s);
        TViewModel* vm = nullptr;
        QObject* view = nullptr;
        CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
        FViewModel = static_cast<TKorvaneMainViewModel*>(vm);
        FView = qobject_cast<TViewForm*>(view);
        ASSERT_TRUE(FViewModel && FView);
        FPanel = FView->findChild<TKorvaneMainViewPanel*>();
        ASSERT_NE(FPanel, nullptr);
        FView->resize(1100, 720);
        FView->show();
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return !FPanel->FirstPaintPending(); }));
        // Every report of the open may pump: the strip's clock runs fast.
        FStrip = FPanel->OpenProgress();
        FStrip->SetDelay(0);
        FStrip->SetTickSource([this] { return FTick += 300; });
    }
    void TearDown() override
    {
        delete FView.data();
        delete FViewModel.data();
    }

    // Runs Step from the event queue, again after each turn, until it answers true.
    void PostUntil(std::function<bool()> Step)
    {
        FStep = std::move(Step);
        Post();
    }
    void Post()
    {
        QMetaObject::invokeMethod(qApp, [this] {
            if (FStep && !FStep())
                Post();
        }, Qt::QueuedConnection);
    }

    // The small database, open beside a file the test opens, answers,
    // writes and reads its schema again.
    void ExpectTheSmallDatabaseGoesOn()
    {
        TDLSQLiteMetadata* small = FViewModel->MetadataList()->FindAlias(u"small"_s);
        ASSERT_NE(small, nullptr);
        small->Database()->Execute(u"insert into notes values ('kept'); create table later (x)"_s);
        EXPECT_EQ(small->Database()->QueryFirstValue(u"select count(*) from notes"_s), u"1"_s);
        small->Refresh();
        TBaseTableInfo* later = nullptr;
        EXPECT_TRUE(small->FindTable(u"later"_s, later));
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return later && FPanel->TreeView()->FindNode(later) != nullptr; }));
        EXPECT_EQ(small->Database()->QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
    }

    QTemporaryDir FDir;
    QString FBig, FSmall;
    QPointer<TKorvaneMainViewModel> FViewModel;
    QPointer<TViewForm> FView;
    TKorvaneMainViewPanel* FPanel = nullptr;
    TZelOperationProgress* FStrip = nullptr;
    quint32 FTick = 0;
    std::function<bool()> FStep;
};

TEST_F(MainWindowOpenTest, TheReadOfALargeSchemaShowsItsStopAndAStopKeepsWhatWasRead)
{
    TMetadataList* list = FViewModel->MetadataList();
    // Not stopped: calls posted before the open run while it reads.
    int turns = 0;
    bool stripShown = false;
    PostUntil([&] {
        ++turns;
        stripShown = stripShown || FStrip->isVisible();
        return !FStrip->Active();
    });
    ASSERT_TRUE(FViewModel->OpenDatabase(FBig, u"big"_s, false));
    EXPECT_GT(turns, 1) << "the event queue was served during the read";
    EXPECT_TRUE(stripShown);
    TDLSQLiteMetadata* big = list->FindAlias(u"big"_s);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->UserTables()->Count(), kTables);
    FStep = nullptr;
    FViewModel->acFileCloseAllExecute(nullptr);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return list->Count() == 0 && !FStrip->isVisible(); }));

    // Stopped part way through the tables, which the tree lists before they are read.
    TKorvaneSchemaTree* tree = FPanel->TreeView();
    int readAtStop = -1;
    int listedUnread = 0;
    PostUntil([&] {
        TDLSQLiteMetadata* md = list->GetMetadata(FBig);
        if (!md)
            return false;
        int read = 0;
        for (const TBaseTableInfo* table : *md->UserTables())
            read += table->Fields()->IsEmpty() ? 0 : 1;
        const QTreeWidgetItem* node = tree->FindNode(md);
        if (listedUnread == 0 && node && node->childCount() == kTables && read < kTables) {
            listedUnread = kTables - read;
            FView->grab().save(ZelTest::ScreenshotPath(u"MainWindowOpenListed"_s));
        }
        if (read < 300)
            return false;
        readAtStop = read;
        EXPECT_TRUE(FStrip->isVisible());
        FView->grab().save(ZelTest::ScreenshotPath(u"MainWindowOpening"_s));
        FStrip->StopButton()->click();
        return true;
    });
    const QString error = ZelTest::ErrorText([&] { FViewModel->OpenDatabase(FBig, u"big"_s, false); });
    EXPECT_TRUE(error.contains(u"The schema read was stopped"_s)) << error.toStdString();
    big = list->FindAlias(u"big"_s);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(list->CurrentMetadata(), big);
    const int read = int(big->UserTables()->Count());
    EXPECT_GT(listedUnread, 0) << "every table was listed while some were still being read";
    EXPECT_GE(read, readAtStop);
    EXPECT_LT(read, kTables);
    TBaseTableInfo* last = nullptr;
    EXPECT_FALSE(big->FindTable(u"t%1"_s.arg(kTables - 1), last));
    for (const TBaseTableInfo* table : *big->UserTables())
        EXPECT_FALSE(table->Fields()->IsEmpty()) << "only what was read stays: " << table->TableName().toStdString();
    // The tree lists what was read, and only that.
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return tree->FindNode(big->UserTables()->Items(read - 1)) != nullptr; }));
    EXPECT_NE(tree->FindNode(big->UserTables()->Items(0)), nullptr);
    ASSERT_NE(tree->FindNode(big), nullptr);
    EXPECT_EQ(tree->FindNode(big)->childCount(), read) << "the tables listed but not read are gone from the tree";

    // The window goes on: the strip goes, another file opens beside it.
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return !FStrip->isVisible(); }));
    FTick += 10000;   // past the strip's 1.5 s in which a new operation starts stopped
    ASSERT_TRUE(FViewModel->OpenDatabase(FSmall, u"small"_s, false));
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return tree->topLevelItemCount() == 2; }));
    TDLSQLiteMetadata* small = list->FindAlias(u"small"_s);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->UserTables()->Count(), 1);
    tree->setCurrentItem(tree->FindNode(big->UserTables()->Items(read - 1)));
    ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    FView->grab().save(ZelTest::ScreenshotPath(u"MainWindowOpenStopped"_s));
}

// What a plain read of File gives: the DDL text, the user tables' names and
// each one's generated SQL, one text.
QString PlainRead(const QString& File)
{
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    db.SetFileName(File);
    TDLSQLiteMetadata md;
    md.SetDatabase(&db);
    db.SetConnected(true);
    QString text = md.DDL();
    for (const TBaseTableInfo* table : *md.UserTables())
        text += table->TableName() + u'\n' + static_cast<const TSQLiteTableInfo*>(table)->GeneratedSQL();
    return text;
}

QString ModelText(const TDLSQLiteMetadata* md)
{
    QString text = md->DDL();
    for (const TBaseTableInfo* table : *md->UserTables())
        text += table->TableName() + u'\n' + static_cast<const TSQLiteTableInfo*>(table)->GeneratedSQL();
    return text;
}

void ExecuteOn(const QString& File, const QString& Script)
{
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    db.SetFileName(File);
    db.SetConnected(true);
    db.Execute(Script);
}

// While the schema is read the window's timers and posted calls run (never
// from inside one of the engine's steps), a schema change made meanwhile is
// read once the open's read is over, and the model ends as a plain read of
// the changed file gives it.
TEST_F(MainWindowOpenTest, TheOpenServesTimersAndPostedCallsAndEndsAsAPlainRead)
{
    TDatabaseDialogs& dialogs = DatabaseDialogs();
    const auto saved = dialogs.OpenContinues;
    bool insideStep = false;
    dialogs.OpenContinues = [&] {
        insideStep = true;
        const bool go = saved();
        insideStep = false;
        return go;
    };
    // The engine's own read of the schema at the connect runs beside the
    // window, which is asked to serve its events meanwhile.
    const auto savedWaits = dialogs.OpenWaits;
    int waits = 0;
    dialogs.OpenWaits = [&] {
        ++waits;
        savedWaits();
    };
    // The read's end is brought to the tree and the current item with the
    // window served between the steps.
    const auto savedServes = dialogs.OpenServes;
    int serves = 0;
    bool insideServe = false;
    int servedTurns = 0;
    int servedAfterRead = 0;
    dialogs.OpenServes = [&] {
        ++serves;
        insideServe = true;
        savedServes();
        insideServe = false;
    };
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        EXPECT_FALSE(insideStep) << "a timer ran inside a step of the engine";
    });
    timer.start();
    TMetadataList* list = FViewModel->MetadataList();
    int turns = 0;
    bool changed = false;
    PostUntil([&] {
        ++turns;
        EXPECT_FALSE(insideStep) << "a posted call ran inside a step of the engine";
        TDLSQLiteMetadata* md = list->GetMetadata(FBig);
        if (insideServe) {
            ++servedTurns;
            // Past the read: every table read, and its node in the tree.
            TBaseTableInfo* last = md && md->UserTables()->Count() >= kTables
                ? md->UserTables()->Items(md->UserTables()->Count() - 1)
                : nullptr;
            if (last && !last->Fields()->IsEmpty() && FPanel->TreeView()->FindNode(last) && FStrip->Active())
                ++servedAfterRead;
        }
        if (!changed && md && md->Tables()->Count() >= 300) {
            // A statement of the user's while the read goes on.
            md->Database()->Execute(u"create table late (a, b)"_s);
            changed = true;
        }
        return !FStrip->Active();
    });
    const bool opened = FViewModel->OpenDatabase(FBig, u"big"_s, false);
    dialogs.OpenContinues = saved;
    dialogs.OpenWaits = savedWaits;
    dialogs.OpenServes = savedServes;
    ASSERT_TRUE(opened);
    EXPECT_GT(waits, 0);
    EXPECT_GE(serves, 3);
    EXPECT_GT(servedTurns, 0) << "posted calls ran between the steps after the read";
    EXPECT_GT(servedAfterRead, 0) << "a posted call ran after the read, inside the open";
    EXPECT_GT(turns, 2);
    EXPECT_GT(ticks, 0) << "timers ran during the read";
    ASSERT_TRUE(changed);
    TDLSQLiteMetadata* big = list->FindAlias(u"big"_s);
    ASSERT_NE(big, nullptr);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return big->UserTables()->Count() == kTables + 1; }))
        << big->UserTables()->Count();
    FStep = nullptr;
    EXPECT_TRUE(ModelText(big) == PlainRead(FBig)) << "the model differs from a plain read of the file";
    TBaseTableInfo* late = nullptr;
    EXPECT_TRUE(big->FindTable(u"late"_s, late));
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FPanel->TreeView()->FindNode(late) != nullptr; }));
}

// A file another process holds with BEGIN EXCLUSIVE, opened as a file named
// on the command line is: the window keeps its timers going, the engine's
// refusal reaches the user once (a dialog, not one per attempt or per
// object), nothing of the file stays in the list or the tree, and the
// database open before goes on answering and refreshing.
TEST_F(MainWindowOpenTest, AFileLockedByAnotherProcessIsReportedOnceAndTheOthersGoOn)
{
    TMetadataList* list = FViewModel->MetadataList();
    ASSERT_TRUE(FViewModel->OpenDatabase(FSmall, u"small"_s, false));
    TKorvaneSchemaTree* tree = FPanel->TreeView();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return tree->topLevelItemCount() == 1; }));
    FTick += 10000;   // past the strip's 1.5 s in which a new operation starts stopped

    // Every error dialog and message box, until the scope ends.
    QStringList reports;
    struct TReportsScope
    {
        explicit TReportsScope(QStringList& reports)
        {
            SetApplicationExceptionHook([&reports](std::exception_ptr error, quintptr) {
                reports.append(ExceptionMessage(error));
            });
            Saved = SetMessageDlgProc([&reports](const QString& text, TMsgDlgType, TMsgDlgButtons, int,
                                                 std::optional<TMsgDlgBtn>) {
                reports.append(text);
                return int(mrOk);
            });
        }
        ~TReportsScope()
        {
            SetMessageDlgProc(Saved);
            SetApplicationExceptionHook(nullptr);
        }
        TMessageDlgProc Saved;
    };
    std::optional<TReportsScope> reporting(std::in_place, reports);
    const TDefaultAliasScope defaultAlias;
    TTickWatch ticks;
    {
        ZelTest::TLockHolder holder(FBig);
        ASSERT_TRUE(holder.Held());
        ticks.Start();
        const qint64 start = ticks.Elapsed();
        FViewModel->OpenFileList({FBig});
        // The engine waits for no lock at the connect: the refusal comes at
        // once, well before the connection's 3 s busy timeout could pass.
        EXPECT_LT(ticks.Elapsed() - start, 2500);
        ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        ticks.Stop();
    }
    reporting.reset();

    ASSERT_EQ(reports.size(), 1) << reports.join(u" | "_s).toStdString();
    EXPECT_EQ(reports.first().count(u"database is locked"_s), 1) << reports.first().toStdString();
    EXPECT_TRUE(reports.first().contains(FBig)) << reports.first().toStdString();
    EXPECT_GT(ticks.Count(), 0);
    EXPECT_LT(ticks.LongestGap(), 2500);
    EXPECT_EQ(list->GetMetadata(FBig), nullptr);
    EXPECT_EQ(list->Count(), 1);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return tree->topLevelItemCount() == 1 && !FStrip->isVisible(); }));

    EXPECT_EQ(list->CurrentMetadata(), list->FindAlias(u"small"_s));
    ExpectTheSmallDatabaseGoesOn();

    // Once the other process lets go, the same file opens whole.
    FTick += 10000;
    ASSERT_TRUE(FViewModel->OpenDatabase(FBig, u"big"_s, false));
    TDLSQLiteMetadata* big = list->FindAlias(u"big"_s);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->UserTables()->Count(), kTables);
}

// The same lock taken by another process part way through the open's read
// of the schema (after some of the schema rows): the window keeps serving
// its timers, the engine's refusal reaches the user once (the run log's
// line and one message box, as a refusal at the connect does), the file
// stays open with what was read, the database open before goes on, and once
// the other process lets go a refresh reads the rest.
TEST_F(MainWindowOpenTest, ALockTakenPartWayThroughTheSchemaReadIsReportedOnceAndARefreshReadsTheRest)
{
    // Virtual tables are read through the engine (their module tells their
    // columns), after the schema rows: where the lock bites.
    {
        QString script = u"begin;"_s;
        for (int i = 0; i < kLockedVirtualTables; ++i)
            script += u"create virtual table r%1 using rtree(id, x0, x1);"_s.arg(i);
        ExecuteOn(FBig, script + u"commit;"_s);
    }
    TMetadataList* list = FViewModel->MetadataList();
    ASSERT_TRUE(FViewModel->OpenDatabase(FSmall, u"small"_s, false));
    TKorvaneSchemaTree* tree = FPanel->TreeView();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return tree->topLevelItemCount() == 1; }));
    FTick += 10000;   // past the strip's 1.5 s in which a new operation starts stopped

    // The message boxes are drawn over the window for the picture and
    // answered at once; the crash hook's run-log line is collected.
    ZelTest::TCollectedLog log;
    QStringList shown;
    const TMessageDlgProc savedDlg = SetMessageDlgProc(
        [&](const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, int, std::optional<TMsgDlgBtn> button) {
            shown.append(text);
            std::unique_ptr<TMessageForm> box(BuildMessageDialog(text, type, buttons, button));
            QPixmap picture = FView->grab();
            const QPixmap boxPicture = box->grab();
            QPainter painter(&picture);
            painter.drawPixmap((picture.width() - boxPicture.width()) / 2, (picture.height() - boxPicture.height()) / 2,
                               boxPicture);
            painter.end();
            picture.save(ZelTest::ScreenshotPath(u"MainWindowLockedDuringRead"_s));
            return int(mrOk);
        });
    const auto restoreDlg = qScopeGuard([&] { SetMessageDlgProc(savedDlg); });
    const TDefaultAliasScope defaultAlias;

    // The lock is taken at the third safe point of the schema rows: the
    // read has begun and most of it is still to come.
    TDatabaseDialogs& dialogs = DatabaseDialogs();
    const auto savedSlice = dialogs.OpenSlice;
    const auto restoreSlice = qScopeGuard([&] { dialogs.OpenSlice = savedSlice; });
    std::optional<ZelTest::TLockHolder> holder;
    int slices = 0;
    int tablesAtLock = -1;
    dialogs.OpenSlice = [&] {
        if (++slices == 3) {
            holder.emplace(FBig);
            if (TDLSQLiteMetadata* md = list->GetMetadata(FBig))
                tablesAtLock = int(md->UserTables()->Count());
        }
        savedSlice();
    };

    TTickWatch ticks;
    ticks.Start();
    FViewModel->OpenFileList({FBig});
    ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    ticks.Stop();
    dialogs.OpenSlice = savedSlice;
    ASSERT_TRUE(holder && holder->Held());
    EXPECT_EQ(tablesAtLock, 0) << "the lock came after the schema rows";

    EXPECT_GT(ticks.Count(), 0);
    EXPECT_LT(ticks.LongestGap(), 2500) << "the window stood still while the lock was held";
    ASSERT_EQ(shown.size(), 1) << shown.join(u" | "_s).toStdString();
    EXPECT_EQ(shown.first().count(u"database is locked"_s), 1) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().contains(FBig)) << shown.first().toStdString();
    const QStringList errorLines = log.Lines().filter(u"error shown: "_s);
    ASSERT_EQ(errorLines.size(), 1) << errorLines.join(u"\n"_s).toStdString();
    EXPECT_TRUE(errorLines.first().contains(u"database is locked"_s)) << errorLines.first().toStdString();

    // The file stays open, current, with what could be read.
    TDLSQLiteMetadata* big = list->GetMetadata(FBig);
    ASSERT_NE(big, nullptr) << list->Count();
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->CurrentMetadata(), big);
    EXPECT_LT(big->UserTables()->Count(), kTables);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return tree->topLevelItemCount() == 2 && !FStrip->isVisible(); }));

    ExpectTheSmallDatabaseGoesOn();

    // Once the other process lets go, a refresh reads the rest.
    holder->Release();
    shown.clear();
    big->Refresh();
    EXPECT_EQ(big->UserTables()->Count(), kTables);
    EXPECT_TRUE(ModelText(big) == PlainRead(FBig)) << "the model differs from a plain read of the file";
    TBaseTableInfo* last = nullptr;
    ASSERT_TRUE(big->FindTable(u"t%1"_s.arg(kTables - 1), last));
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return tree->FindNode(last) != nullptr; }));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u" | "_s).toStdString();
    EXPECT_EQ(big->Database()->QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
}

} // namespace
