/*
 * Runs up to four checks of a database on a worker thread and gathers their findings in an
 * in-memory dataset on the main thread. Start copies the schemas, keys and extensions; Worker then
 * gets a connection, runs the wanted steps and posts messages to FPending without touching the
 * dataset. Drain, on the main thread, moves them into the dataset and the log within a time
 * budget, and Finish, queued once Worker returns, empties the rest and posts the summary. FLock
 * guards the pending messages, the status text and the published connection; the checks poll
 * FProcessing to learn of a stop.
 */
#include "Korvane.DatabaseCheckRun.h"

#include "Korvane.ForeignKeyCheck.h"
#include "Korvane.IndexCheck.h"
#include "Korvane.SchemaCheck.h"
#include "Zel.Data.Blobs.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.System.Application.h"
#include "Zel.System.Async.h"
#include "Zel.System.CrashGuard.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>

#include <algorithm>
#include <chrono>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

// A steady clock does not jump when the system time is set, so differences stay right. The value
// says nothing about the time of day.
qint64 SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Call it inside a catch block: elsewhere std::current_exception is null.
QString CurrentMessage()
{
    return ExceptionMessage(std::current_exception());
}

template<class F>
TField* AddResultField(TDataSet* DataSet, const QString& Name, int Size = 0)
{
    TField* field = DataSet->AddField(std::make_unique<F>(), Name, Size);
    // Only the label goes through the resource strings. The field's name stays fixed, because
    // Drain finds the fields by it.
    field->SetDisplayLabel(LoadResString(Name));
    return field;
}

// SQLite gives an empty file name a temporary database, which like :memory: is private to its
// connection; a second connection could not see the same data.
bool IsMemoryName(const QString& FileName)
{
    return FileName.isEmpty() || FileName.compare(u":memory:"_s, Qt::CaseInsensitive) == 0;
}

} // namespace

TDatabaseCheckRun::TDatabaseCheckRun(QObject* parent) : QObject(parent), FDataSet(std::make_unique<TDLMemDataSet>())
{
    FDataSet->setObjectName(u"ResultsDataSet"_s);
    AddResultField<TWideStringField>(FDataSet.get(), u"Check"_s, 100);
    AddResultField<TWideStringField>(FDataSet.get(), u"Object"_s, 300);
    AddResultField<TDLWideMemoField>(FDataSet.get(), u"Detail"_s);
    FDataSet->Open();
}

TDatabaseCheckRun::~TDatabaseCheckRun()
{
    // Without the stop the join would last until the checks ran to their end. The worker uses this
    // object's members, so it must be over before they are destroyed.
    Stop();
    WaitForWorker();
}

// The step is the index into the table, here and in StatusText and EstimateStep, so the entries
// must keep the order of TDatabaseCheckStep.
QString TDatabaseCheckRun::CheckName(TDatabaseCheckStep Step)
{
    static const char16_t* const names[] = {u"Integrity", u"Foreign keys", u"Schema", u"Indexes"};
    return LoadResString(QString::fromUtf16(names[Step]));
}

QString TDatabaseCheckRun::StatusText(TDatabaseCheckStep Step)
{
    static const char16_t* const texts[] = {u"Checking integrity", u"Checking foreign keys",
                                            u"Checking schema references", u"Checking indexes"};
    return LoadResString(QString::fromUtf16(texts[Step]));
}

// A fixed key rather than shown text: Start adds a step under it and RunStep begins the step under
// the same one, whatever the language.
QString TDatabaseCheckRun::EstimateStep(TDatabaseCheckStep Step)
{
    static const char16_t* const steps[] = {u"IntegrityCheck", u"ForeignKeyCheck", u"SchemaCheck", u"IndexCheck"};
    return QString::fromUtf16(steps[Step]);
}

// A thread that was never started or is already joined is not joinable, so repeated calls do
// nothing.
void TDatabaseCheckRun::WaitForWorker()
{
    if (FThread.joinable())
        FThread.join();
}

void TDatabaseCheckRun::Start(bool Integrity, bool ForeignKeys, bool Schema, bool Indexes)
{
    if (FRunning || !FDatabase)
        return;
    // Assigning a new thread to FThread while the old one is still joinable would terminate the
    // program.
    WaitForWorker();
    FDataSet->Close();
    FDataSet->Open();
    FLogLines.clear();
    FLogChanged = true;
    // The backlog is used on the main thread alone and needs no lock, unlike FPending, which the
    // worker fills.
    FBacklog.clear();
    {
        std::scoped_lock lock(FLock);
        FPending.clear();
    }

    // These settings are copied before the thread starts, so changing them on the source during
    // the run does not reach the check's connection.
    FSourceReadOnly = FDatabase->OpenReadOnly();
    FSourceCollations = FDatabase->AutoInstallGenericCollations();
    FSchemas.clear();
    QStringList databases;
    FDatabase->GetDatabases(databases);
    for (const QString& entry : std::as_const(databases)) {
        // An entry reads alias=file. For "aux=C:/a=b.db" the first section is aux, and the rest
        // from the second on is C:/a=b.db, with its own equals sign kept.
        const QString alias = entry.section(u'=', 0, 0);
        // The temp schema belongs to its connection and cannot be attached to another. Left in
        // with an empty file name, it would also send the whole run to the source connection.
        if (alias.compare(u"temp"_s, Qt::CaseInsensitive) == 0)
            continue;
        FSchemas.push_back({alias, entry.section(u'=', 1), FDatabase->GetEncryptionKeys(alias)});
    }
    // OpenCheckConnection opens the first entry as the main file, so the list must not be empty.
    if (FSchemas.empty())
        FSchemas.push_back({u"main"_s, FDatabase->FileName(), FDatabase->GetEncryptionKeys(u"main"_s)});
    // Modules of the extensions the source loaded for itself: without them
    // every view or trigger over them would read as broken.
    FExtensions.clear();
    // A database that is not a TDLSQLiteDatabaseExt has no extension list, and FExtensions stays
    // empty.
    if (const auto* ext = qobject_cast<TDLSQLiteDatabaseExt*>(FDatabase))
        for (const TSQLiteExtension* item : *ext->Extensions())
            if (!item->Auto())
                FExtensions.push_back({item->FileName(), item->EntryPoint()});

    // FWant is indexed by step, so this order must follow TDatabaseCheckStep too.
    const bool wants[] = {Integrity, ForeignKeys, Schema, Indexes};
    std::copy(std::begin(wants), std::end(wants), std::begin(FWant));
    // Must be set before the thread starts: a worker that found it false would skip its steps.
    FProcessing = true;
    FStopping = false;
    FLastYield = SteadyMs();
    FEstimate = std::make_unique<TProgressEstimate>(FDatabase->PageCount());
    // Only the wanted steps are added, matching the BeginStep calls that RunStep will make.
    for (int step = dcsIntegrity; step <= dcsIndexes; ++step)
        if (FWant[step])
            FEstimate->AddStep(EstimateStep(TDatabaseCheckStep(step)));
    FRunning = true;
    // The destructor joins this thread, so the captured pointer stays valid until the lambda ends,
    // also while the QPointer is made from it.
    FThread = std::thread([this] {
        SetThreadStackGuarantee64K();
        Worker();
        // The termination handler: on the main thread, skipped once the run object is gone.
        QueueOnMainThread([self = QPointer<TDatabaseCheckRun>(this)] {
            if (self)
                self->Finish();
        });
    });
}

void TDatabaseCheckRun::Stop()
{
    if (!FProcessing.load())
        return;
    // Raised before FProcessing falls, so a check that was cancelled by FProcessing finds
    // FStopping already set, as CheckIndexes needs for its last problem.
    FStopping = true;
    FProcessing = false;
    // Under the lock the worker publishes and withdraws the connection, so
    // the interrupt never reaches a freed one.
    std::scoped_lock lock(FLock);
    // The interrupt ends a statement that is already running. The pointer is null before the
    // connection is published and after it is withdrawn; then the cleared FProcessing alone ends
    // the run.
    if (FCheckDatabase)
        FCheckDatabase->Interrupt();
}

// ---------------------------------------------------------------- worker side

void TDatabaseCheckRun::PostResult(const QString& Check, const QString& ObjectName, const QString& Detail)
{
    std::scoped_lock lock(FLock);
    FPending.push_back({cmkResult, Check, ObjectName, Detail});
}

// The text travels in the Detail member, where Drain reads it back for both kinds of message.
void TDatabaseCheckRun::PostLog(const QString& Text)
{
    std::scoped_lock lock(FLock);
    FPending.push_back({cmkLog, QString(), QString(), Text});
}

// Only the newest status is kept, so one that is replaced between two calls of Drain is never
// shown.
void TDatabaseCheckRun::PostStatus(const QString& Text)
{
    std::scoped_lock lock(FLock);
    FStatusText = Text;
}

void TDatabaseCheckRun::EngineProgress(bool OnSource, bool& Continue)
{
    // The engine asks during a statement, so a stop takes effect inside a long one and not only
    // between two.
    Continue = FProcessing.load();
    if (FEstimate)
        FEstimate->Tick();
    // On the source connection the user interface shares the engine: a short
    // pause now and then lets it in. A connection of our own needs none.
    if (!OnSource)
        return;
    const qint64 now = SteadyMs();
    // With FLastYield at 1000, calls up to 1019 pass straight through and the one at 1020 sleeps
    // and becomes the new mark.
    if (now - FLastYield >= 20) {
        FLastYield = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TDatabaseCheckRun::OpenCheckConnection(std::unique_ptr<TDLSQLiteDatabase>& Own)
{
    bool onSource = false;
    for (const TCheckSchema& schema : FSchemas)
        onSource = onSource || IsMemoryName(schema.FileName);
    // One in-memory schema is enough to put the whole run on the source connection, since a
    // connection of its own could not reach that schema.
    if (onSource) {
        // ReleaseCheckConnection puts this handler back. Own stays empty in this branch, and
        // FOwnsCheckDatabase tells the two cases apart.
        FSavedOnProgress = FDatabase->OnProgress;
        FDatabase->OnProgress = [this](QObject*, bool& doContinue) { EngineProgress(true, doContinue); };
        std::scoped_lock lock(FLock);
        FCheckDatabase = FDatabase;
        FOwnsCheckDatabase = false;
        return;
    }
    Own = std::make_unique<TDLSQLiteDatabase>();
    try {
        // the worker alone uses it; Stop only interrupts it, under FLock
        Own->SetSerialized(false);
        Own->SetSQLite3Driver(FDatabase->SQLite3Driver());
        Own->SetAutoInstallGenericCollations(FSourceCollations);
        Own->SetOpenReadOnly(FSourceReadOnly);
        Own->SetFileName(FSchemas.front().FileName);
        // The key has to be in place before SetConnected, or an encrypted file could not be read.
        if (!FSchemas.front().Key.isEmpty())
            Own->SetEncryptionKeys(u"main"_s, FSchemas.front().Key);
        Own->SetConnected(true);
        for (const auto& [file, entryPoint] : FExtensions) {
            char* message = nullptr;
            const QByteArray entry = entryPoint.toUtf8();
            const int rc = Own->SQLite3Driver()->sqlite3_load_extension(
                Own->Handle(), file.toUtf8().constData(), entryPoint.isEmpty() ? nullptr : entry.constData(), &message);
            // SQLite allocates the message, so the text is copied before sqlite3_free releases it.
            // A null message leaves the text empty.
            const QString text = message ? QString::fromUtf8(message) : QString();
            if (message)
                Own->SQLite3Driver()->sqlite3_free(message);
            if (rc != SQLITE_OK)
                throw Exception(text);
        }
        // Starts at 1 because the first entry is already open as the main database.
        for (std::size_t i = 1; i < FSchemas.size(); ++i)
            Own->Attach(FSchemas[i].FileName, FSchemas[i].Alias, FSchemas[i].Key);
    } catch (...) {
        // The connection is not published yet, so ReleaseCheckConnection would return early; a
        // half-prepared one is closed here.
        Own.reset();
        throw;
    }
    Own->OnProgress = [this](QObject*, bool& doContinue) { EngineProgress(false, doContinue); };
    // Publishing comes last, so Stop can only interrupt a connection that is fully set up.
    std::scoped_lock lock(FLock);
    FCheckDatabase = Own.get();
    FOwnsCheckDatabase = true;
}

void TDatabaseCheckRun::ReleaseCheckConnection(std::unique_ptr<TDLSQLiteDatabase>& Own)
{
    bool owned;
    {
        std::scoped_lock lock(FLock);
        if (!FCheckDatabase)
            return;
        FCheckDatabase = nullptr;
        // Copied under the lock because the closing follows outside it, where a slow close does
        // not hold up Stop or Drain.
        owned = FOwnsCheckDatabase;
    }
    if (owned)
        Own.reset();
    else
        FDatabase->OnProgress = std::move(FSavedOnProgress);
}

void TDatabaseCheckRun::Worker()
{
    std::unique_ptr<TDLSQLiteDatabase> own;
    try {
        OpenCheckConnection(own);
        TDLSQLiteDatabase* db;
        {
            std::scoped_lock lock(FLock);
            db = FCheckDatabase;
        }
        for (int step = dcsIntegrity; step <= dcsIndexes; ++step)
            if (FWant[step] && FProcessing.load())
                RunStep(TDatabaseCheckStep(step), db);
    } catch (...) {
        // An exception that left the thread would end the program. RunStep catches those of the
        // checks themselves, so a failed opening ends up here, as a result row without a check
        // name that Finish counts as a problem.
        const QString message = CurrentMessage();
        PostResult(QString(), QString(), message);
        PostStatus(message);
    }
    try {
        ReleaseCheckConnection(own);
    } catch (...) {
        // closing a read-only connection leaves nothing behind to report
    }
}

void TDatabaseCheckRun::RunStep(TDatabaseCheckStep Step, TDLSQLiteDatabase* Db)
{
    const QString check = CheckName(Step);
    FEstimate->BeginStep(EstimateStep(Step));
    PostStatus(StatusText(Step));
    PostLog(LoadResString(u"Starting: %s"_s, {check}));
    try {
        switch (Step) {
        case dcsIntegrity: CheckIntegrity(Db); break;
        case dcsForeignKeys: CheckForeignKeys(Db); break;
        case dcsSchema: CheckSchemaReferences(Db); break;
        case dcsIndexes: CheckIndexes(Db); break;
        }
    } catch (...) {
        // A failing check becomes one result row and the next step still runs. The closing log
        // line below is written in either case.
        PostResult(check, QString(), GetFirstLine(CurrentMessage()));
    }
    PostLog(LoadResString(u"Finished: %s"_s, {check}));
}

QStringList TDatabaseCheckRun::Aliases() const
{
    QStringList aliases;
    for (const TCheckSchema& schema : FSchemas)
        aliases.append(schema.Alias);
    if (aliases.isEmpty())
        aliases.append(u"main"_s);
    return aliases;
}

void TDatabaseCheckRun::CheckIntegrity(TDLSQLiteDatabase* Db)
{
    const QString check = CheckName(dcsIntegrity);
    for (const QString& alias : Aliases()) {
        if (!FProcessing.load())
            return;
        IRecordSetPtr rs;
        try {
            rs = Db->GetRecordSet(u"pragma "_s + QuoteNonEmptyIdentifierIfNeeded(alias) + u".integrity_check"_s);
        } catch (...) {
            // An error in one schema is reported under its alias and the remaining schemas are
            // still checked.
            PostResult(check, alias, GetFirstLine(CurrentMessage()));
            continue;
        }
        for (int i = 0; i < rs->GetRecordCount(); ++i) {
            const QString line = rs->GetValue(i, 0).trimmed();
            // SQLite answers a single row "ok" when it finds nothing wrong, else rows that
            // describe the problems; only the latter become results.
            if (!line.isEmpty() && line.compare(u"ok"_s, Qt::CaseInsensitive) != 0)
                PostResult(check, alias, line);
        }
    }
}

void TDatabaseCheckRun::CheckForeignKeys(TDLSQLiteDatabase* Db)
{
    TForeignKeyChecker checker(Db);
    checker.OnProgress = [this](TForeignKeyChecker*, const QString&, bool& cancel) { cancel = !FProcessing.load(); };
    for (const QString& alias : Aliases()) {
        if (!FProcessing.load())
            break;
        checker.CheckSchema(alias);
    }
    const QString check = CheckName(dcsForeignKeys);
    // The problems are posted after the loop over the schemas, so those found before a stop are
    // reported as well.
    for (const auto& p : checker.Problems()) {
        const QString object =
            p->TableName().isEmpty() ? p->DatabaseName() : QualifyName(p->DatabaseName(), p->TableName());
        QString detail;
        switch (p->Kind()) {
        case fkpParentMissing:
            detail = LoadResString(u"Parent table \"%s\" does not exist"_s, {p->Parent()});
            break;
        case fkpNotChecked:
            detail = p->Detail();
            break;
        case fkpViolation:
            // With row id 12 and parent orders the text reads: Row 12 references a missing row in
            // "orders". Without a row id only the parent is named.
            detail = p->RowId().isEmpty()
                         ? LoadResString(u"References a missing row in \"%s\""_s, {p->Parent()})
                         : LoadResString(u"Row %s references a missing row in \"%s\""_s, {p->RowId(), p->Parent()});
            break;
        }
        PostResult(check, object, detail);
    }
}

void TDatabaseCheckRun::CheckSchemaReferences(TDLSQLiteDatabase* Db)
{
    TSchemaChecker checker(Db);
    checker.OnProgress = [this](TSchemaChecker*, const QString&, int, int, bool& cancel) {
        cancel = !FProcessing.load();
    };
    checker.Execute();
    const QString check = CheckName(dcsSchema);
    for (const auto& p : checker.Problems()) {
        QString object = QualifyName(p->DatabaseName(), p->ObjectName());
        // A problem tied to an event such as INSERT gets "(INSERT)" after the object's name.
        if (!p->Event().isEmpty())
            object += u" ("_s + p->Event() + u')';
        QString detail = p->ErrorMessage();
        if (!p->TriggerNames().isEmpty())
            detail += u" -- "_s + LoadResString(u"Triggers: %s"_s, {p->TriggerNames()});
        PostResult(check, object, detail);
    }
}

void TDatabaseCheckRun::CheckIndexes(TDLSQLiteDatabase* Db)
{
    TIndexChecker checker(Db);
    checker.OnProgress = [this](TIndexChecker*, const QString&, int, int, bool& cancel) {
        cancel = !FProcessing.load();
    };
    checker.Execute();
    const QString check = CheckName(dcsIndexes);
    const auto& problems = checker.Problems();
    for (std::size_t i = 0; i < problems.size(); ++i) {
        const TIndexProblem& p = *problems[i];
        const QString object = QualifyName(p.DatabaseName(), p.IndexName()) + u" on "_s
                               + QualifyNameIfNeeded(QString(), p.TableName());
        switch (p.Kind()) {
        case ipkMissingFromTable:
            PostResult(check, object, LoadResString(u"Index entry has no matching row: %s"_s, {p.Detail()}));
            break;
        case ipkMissingFromIndex:
            PostResult(check, object, LoadResString(u"Row is missing from the index: %s"_s, {p.Detail()}));
            break;
        case ipkNotChecked: {
            // Only the last problem can come from the interrupted comparison, as the check ends
            // there. It goes to the log instead of the results, so Finish does not count it.
            const QString text = LoadResString(u"Not checked -- %s"_s, {GetFirstLine(p.Detail())});
            // The index whose comparison the stop interrupted says nothing about the index.
            if (FStopping.load() && i + 1 == problems.size())
                PostLog(object + u": "_s + text);
            else
                PostResult(check, object, text);
            break;
        }
        }
    }
}

// ---------------------------------------------------------------- main-thread side

void TDatabaseCheckRun::AddLogLine(const QString& Line)
{
    // The line that finds the log exactly full is replaced by the closing notice, which makes the
    // size kMaxLogLines + 1. Later lines are dropped and leave FLogChanged alone.
    if (FLogLines.size() < kMaxLogLines) {
        FLogLines.append(Line);
    } else if (FLogLines.size() == kMaxLogLines) {
        FLogLines.append(LoadResString(u"-- the log stops at %d lines; the Result tab has them all --"_s,
                                       {QString::number(kMaxLogLines)}));
    } else {
        return;
    }
    FLogChanged = true;
}

// Asking clears the flag, so each change is reported to one caller only.
bool TDatabaseCheckRun::TakeLogChanged()
{
    const bool changed = FLogChanged;
    FLogChanged = false;
    return changed;
}

// Returns true while messages are left for another call.
bool TDatabaseCheckRun::Drain()
{
    // The budget is the whole tick's: taking the arrivals and the status
    // count too, and a millisecond is kept for letting the controls go.
    QElapsedTimer watch;
    watch.start();
    constexpr qint64 kReserveNs = 1000000;
    QString status;
    {
        std::scoped_lock lock(FLock);
        status = FStatusText;
        // Swapping takes the whole queue at once, so the worker waits only briefly for the lock
        // however many messages there are. Batches are kept in order of arrival, and an empty one
        // is never added.
        if (!FPending.empty()) {
            FBacklog.emplace_back();
            FBacklog.back().swap(FPending);
        }
    }
    QString shown = status;
    // The times are added only while the checks run; the closing status from Finish already
    // carries its total time.
    if (FProcessing.load() && FEstimate && !status.isEmpty()) {
        shown += u"  "_s + FEstimate->ElapsedText();
        const QString remaining = FEstimate->RemainingText();
        if (!remaining.isEmpty())
            shown += u"  --  "_s + remaining;
    }
    if (shown != FStatusShown)
        FStatusShown = shown;
    if (FBacklog.empty())
        return false;
    // Controls are held only while results are appended, and let go however
    // the append ends.
    struct TControlsHeld {
        TDLMemDataSet* DataSet = nullptr;
        ~TControlsHeld()
        {
            if (DataSet)
                DataSet->EnableControls();
        }
    } held;
    qint64 longestMessage = 0, before = watch.nsecsElapsed();
    for (bool first = true; !FBacklog.empty(); first = false) {
        // The clock is asked before every message, not every 64th: once the
        // results run into the ten thousands one row costs the dataset
        // milliseconds, and 64 of them would overrun the budget many times.
        // The dearest message so far stands for the next one, so the tick
        // ends inside its budget rather than one message after it.
        const qint64 now = watch.nsecsElapsed();
        longestMessage = std::max(longestMessage, now - before);
        before = now;
        // The first message is handled whatever the clock says, so each call makes progress. With
        // a budget of 8 ms the limit would be 7: at 5 ms elapsed and a dearest message of 2 ms the
        // loop stops.
        if (!first && now + longestMessage >= qint64(kDrainBudgetMs) * 1000000 - kReserveNs)
            break;
        std::deque<TCheckMessage>& batch = FBacklog.front();
        // The message is moved out first, because popping it destroys the original, and popping an
        // emptied batch leaves the reference to it dangling.
        const TCheckMessage m = std::move(batch.front());
        batch.pop_front();
        if (batch.empty())
            FBacklog.pop_front();
        if (m.Kind == cmkResult) {
            if (!held.DataSet) {
                FDataSet->DisableControls();
                held.DataSet = FDataSet.get();
            }
            FDataSet->Append();
            FDataSet->FieldByName(u"Check"_s)->SetAsString(m.Check);
            FDataSet->FieldByName(u"Object"_s)->SetAsString(m.ObjectName);
            FDataSet->FieldByName(u"Detail"_s)->SetAsString(m.Detail);
            FDataSet->Post();
            // Trimming drops the gap left by an empty object name: check Schema without an object
            // gives "Schema: " and the detail.
            AddLogLine((m.Check + u' ' + m.ObjectName).trimmed() + u": "_s + m.Detail);
        } else {
            AddLogLine(m.Detail);
        }
    }
    return !FBacklog.empty();
}

void TDatabaseCheckRun::Finish()
{
    // After the join the worker can post nothing more, so the draining below reaches the last
    // message.
    WaitForWorker();
    // Read before both flags are reset in the next two lines.
    const bool stopped = FStopping.load() || !FProcessing.load();
    FStopping = false;
    FProcessing = false;
    if (!stopped && FEstimate)
        FEstimate->Finish();
    // The budget limits each call, not this loop, which goes on until the backlog is empty. The
    // row count below depends on that.
    while (Drain()) {
    }
    FDataSet->First();
    const int count = FDataSet->RecordCount();
    const QString suffix =
        FEstimate ? u"  --  "_s + LoadResString(u"Total time: %s"_s, {FEstimate->ElapsedText()}) : QString();
    const QString found = LoadResString(u"Problems found: %d"_s, {QString::number(count)});
    if (stopped) {
        // The closing lines take the same queue as the worker's, which keeps them behind the
        // earlier ones; the second draining loop brings them and the final status to the display
        // side.
        PostLog(LoadResString(u"Stopped by the user"_s));
        PostStatus(LoadResString(u"Stopped"_s) + u" -- "_s + found + suffix);
    } else if (count > 0) {
        PostStatus(found + suffix);
    } else {
        PostStatus(LoadResString(u"No problems found"_s) + suffix);
    }
    while (Drain()) {
    }
    FProblemCount = count;
    FLastRunStopped = stopped;
    // Falls before OnFinished is called, so the handler may start another run, which Start refuses
    // while this is true. The problem count and the stopped state are already set for it.
    FRunning = false;
    if (OnFinished)
        OnFinished();
}
