/*
 * Turns the profile events and failed prepares of the listed databases into rows of an in-memory
 * dataset. SetMetadataList hooks the databases and follows later changes of the list. The
 * callbacks go through Add, which gathers what only the reporting thread knows, and on to Write,
 * which fills the dataset on the view model's own thread. Controls stay disabled during a burst of
 * entries until TimerTick enables them. FAlive is shared with queued writes, so that they can tell
 * when the view model is gone.
 */
#include "Korvane.LogViewModel.h"

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Async.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.StackTrace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSQLCellLength = 300;
constexpr int kStackCellFrames = 6;
constexpr qint64 kMsPerDay = 86400000;

TDateTime ToDateTime(const QDateTime& Value)
{
    // Whole days count from 30 December 1899 and the time of day is the fraction: noon on 2
    // January 1900 gives 3.5.
    return double(QDate(1899, 12, 30).daysTo(Value.date())) + Value.time().msecsSinceStartOfDay() / double(kMsPerDay);
}

qint64 ToMilliseconds(TDateTime Value)
{
    // Most milliseconds have no exact binary fraction of a day, so the product is rounded; cutting
    // it off could lose one.
    return qint64(std::llround(Value * double(kMsPerDay)));
}

class TLogDeltaField : public TTimeField
{
public:
    QString DisplayText() const override { return IsNull() ? QString() : LogDeltaText(ToMilliseconds(AsDateTime())); }
    QString Text() const override { return DisplayText(); }
};

class TLogSQLField : public TWideMemoField
{
public:
    // Only the shown text is shortened; the field keeps the full statement.
    QString DisplayText() const override { return AsString().left(kSQLCellLength); }
};

// Editing, copying and the hint see the whole compacted stack; the cell its first frames.
class TLogStackField : public TWideMemoField
{
public:
    QString Text() const override { return CompactStackTrace(AsString()); }
    QString DisplayText() const override { return LogStackCellText(Text()); }
};

template<class F>
TField* AddLogField(TDataSet* DataSet, const QString& Name, const QString& Label, int Size = 0)
{
    TField* field = DataSet->AddField(std::make_unique<F>(), Name, Size);
    field->SetDisplayLabel(LoadResString(Label));
    return field;
}

} // namespace

QString LogDeltaText(qint64 Milliseconds)
{
    // 90061001 ms is one day and 3661001 ms, shown as "1 days 01:01:01.001"; below a day only the
    // clock part appears.
    const qint64 days = Milliseconds / kMsPerDay;
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(Milliseconds % kMsPerDay));
    const QString clock = time.toString(u"hh:mm:ss.zzz"_s);
    return days >= 1 ? LoadResString(u"%d days "_s, {QString::number(days)}) + clock : clock;
}

QString LogStackCellText(const QString& CompactStack)
{
    qsizetype at = -1;
    // Looks for the sixth separator. Six frames have only five between them and are returned
    // whole; a seventh frame is what brings the dots.
    for (int i = 0; i < kStackCellFrames; ++i) {
        at = CompactStack.indexOf(u'|', at + 1);
        if (at < 0)
            return CompactStack;
    }
    return CompactStack.left(at + 1) + u"..."_s;
}

TKorvaneLogViewModel::TKorvaneLogViewModel(QObject* parent)
    : TViewModel(parent), FDataSet(std::make_unique<TDLMemDataSet>()), FAlive(std::make_shared<TLogAliveToken>()),
      FTimer(new QTimer(this))
{
    SetTitle(LoadResString(u"Log"_s));
    FTimer->setInterval(100);
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, &TKorvaneLogViewModel::TimerTick);
    CreateFields();
}

TKorvaneLogViewModel::~TKorvaneLogViewModel()
{
    // The token dies first, so a write still queued finds it dead. Letting go of the list then
    // removes the database callbacks, which capture this.
    FAlive->Kill();
    SetMetadataList(nullptr);
}

void TKorvaneLogViewModel::CreateFields()
{
    TDataSet* ds = FDataSet.get();
    AddLogField<TLargeintField>(ds, u"ID"_s, u"ID"_s);
    static_cast<TDateTimeField*>(AddLogField<TDateTimeField>(ds, u"DateTime"_s, u"Date/Time"_s))
        ->SetDisplayFormat(u"yyyy-MM-dd hh:mm:ss.zzz"_s);
    AddLogField<TLogDeltaField>(ds, u"Delta"_s, u"Delta"_s);
    AddLogField<TLargeintField>(ds, u"TotalTime"_s, u"Total Time"_s);
    AddLogField<TWideStringField>(ds, u"Alias"_s, u"Database"_s, 100);
    AddLogField<TLogSQLField>(ds, u"SQL"_s, u"SQL"_s);
    AddLogField<TLargeintField>(ds, u"ErrorCode"_s, u"Error Code"_s);
    AddLogField<TWideStringField>(ds, u"ErrorMessage"_s, u"Error Message"_s, 500);
    AddLogField<TLargeintField>(ds, u"ThreadID"_s, u"Thread ID"_s);
    AddLogField<TLogStackField>(ds, u"Stack"_s, u"Stack"_s);
}

qint64 TKorvaneLogViewModel::CurrentThreadID()
{
    return qint64(gettid());
}

void TKorvaneLogViewModel::Add(QObject* Reporter, const QString& SQL, const QString& ErrorMessage, qint64 TimeMs,
                               qint64 ErrorCode, qint64 ThreadID)
{
    TEntry entry {SQL, ErrorMessage, QString(), QString(), TimeMs, ErrorCode, ThreadID};
    // The stack has to be taken here, as the writing may happen later on another thread. Profile
    // entries pass -1 and are spared the cost.
    if (ErrorCode >= 0)
        entry.Stack = TrimStackTrace(CaptureStackTrace(), 1);   // from the caller of Add on
    // Read now rather than in Write, since the database may be gone by the time a queued entry is
    // written.
    if (auto* db = qobject_cast<TDLSQLiteDatabase*>(Reporter))
        entry.Alias = db->AliasName();
    if (QThread::currentThread() == thread()) {
        Write(entry);
        return;
    }
    // copies of every value travel with the token, never the view model alone
    QueueOnMainThread([self = QPointer(this), alive = FAlive, entry] {
        if (alive->IsAlive() && self)
            self->Write(entry);
    });
}

void TKorvaneLogViewModel::DatabaseOnProfile(QObject* Sender, const QString& SQL, quint64 TimeNs)
{
    // Whole milliseconds only: 1999999 ns is logged as 1 and anything shorter than a millisecond
    // as 0.
    Add(Sender, SQL, QString(), qint64(TimeNs / 1000000), -1, CurrentThreadID());
}

void TKorvaneLogViewModel::DatabaseAfterPrepare(QObject* Sender, const QString& SQL, int ResultCode)
{
    // 0 is SQLite's success code; statements that prepare well are logged by the profile event
    // instead.
    if (ResultCode == 0)
        return;
    QString message;
    if (auto* db = qobject_cast<TDLSQLiteDatabase*>(Sender))
        if (db->SQLite3Driver())
            message = db->SQLite3Driver()->sqlite3drv_get_error_msg(db->Handle(), ResultCode);
    // The time of -1 makes Write leave TotalTime unset.
    Add(Sender, SQL, message, -1, ResultCode, CurrentThreadID());
}

void TKorvaneLogViewModel::Write(const TEntry& Entry)
{
    if (!FAlive->IsAlive())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    // Clear sets the number back to 0, so the first entry after it restarts the deltas as well.
    if (++FLastID == 1)
        FFirstTime = now;
    // Disabled once per burst, however many entries arrive, to match the single EnableControls in
    // TimerTick.
    if (!FSuspended) {
        FDataSet->DisableControls();
        FSuspended = true;
    }
    if (!FDataSet->Active())
        FDataSet->Open();
    FDataSet->Append();
    FDataSet->FieldByName(u"ID"_s)->SetAsLargeInt(FLastID);
    FDataSet->FieldByName(u"DateTime"_s)->SetAsDateTime(ToDateTime(now));
    FDataSet->FieldByName(u"Delta"_s)->SetAsDateTime(FFirstTime.msecsTo(now) / double(kMsPerDay));
    if (Entry.TimeMs >= 0)
        FDataSet->FieldByName(u"TotalTime"_s)->SetAsLargeInt(Entry.TimeMs);
    FDataSet->FieldByName(u"Alias"_s)->SetAsString(Entry.Alias);
    FDataSet->FieldByName(u"SQL"_s)->SetAsString(Entry.SQL);
    if (Entry.ErrorCode >= 0)
        FDataSet->FieldByName(u"ErrorCode"_s)->SetAsLargeInt(Entry.ErrorCode);
    FDataSet->FieldByName(u"ErrorMessage"_s)->SetAsString(Entry.ErrorMessage);
    FDataSet->FieldByName(u"ThreadID"_s)->SetAsLargeInt(Entry.ThreadID);
    FDataSet->FieldByName(u"Stack"_s)->SetAsString(Entry.Stack);
    FDataSet->Post();
    // The oldest rows stand first and are dropped as a batch; the cursor then returns to the
    // newest entry.
    if (FDataSet->RecordCount() >= kMaxEntries) {
        FDataSet->First();
        for (int i = 0; i < kTrimmedEntries && !FDataSet->IsEmpty(); ++i)
            FDataSet->Delete();
        FDataSet->Last();
    }
    FTimer->start();   // the next tick comes a full interval after the last entry
}

void TKorvaneLogViewModel::TimerTick()
{
    if (!FSuspended)
        return;
    FSuspended = false;
    FDataSet->EnableControls();
    FDataSet->Last();
    ++FRepaints;
}

void TKorvaneLogViewModel::Clear(QObject*)
{
    if (!FDataSet->Active())
        return;
    // Clear brackets its deletions with its own pair of calls and leaves FSuspended alone, so a
    // pending tick still makes its own EnableControls call.
    FDataSet->DisableControls();
    FDataSet->First();
    while (!FDataSet->IsEmpty())
        FDataSet->Delete();
    FDataSet->EnableControls();
    FLastID = 0;
}

void TKorvaneLogViewModel::Hook(TDLSQLiteMetadata* Metadata, bool On)
{
    // An item of another type arrives as null from the cast and is passed over, as is metadata
    // without a database.
    TDLSQLiteDatabase* db = Metadata ? Metadata->Database() : nullptr;
    if (!db)
        return;
    if (On) {
        // Assigning replaces the handler the database had; it is not saved, and unhooking leaves
        // none.
        db->AfterPrepare = [this](QObject* s, const QString& sql, int code) { DatabaseAfterPrepare(s, sql, code); };
        db->SetOnProfile([this](QObject* s, const QString& sql, quint64 ns) { DatabaseOnProfile(s, sql, ns); });
    } else {
        db->AfterPrepare = nullptr;
        db->SetOnProfile(nullptr);
    }
}

void TKorvaneLogViewModel::ListChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    auto* metadata = qobject_cast<TDLSQLiteMetadata*>(Item);
    if (Action == vnAdded)
        Hook(metadata, true);
    else if (Action == vnRemoved || Action == vnExtracted)
        Hook(metadata, false);
}

void TKorvaneLogViewModel::SetMetadataList(TMetadataList* Value)
{
    // Setting the same list again must not add a second observer.
    if (FMetadataList == Value)
        return;
    const auto observer = TZelCollectionNotifyEvent::Of<&TKorvaneLogViewModel::ListChanged>(this);
    if (FMetadataList) {
        // Disconnected first, or the old list's later destruction would clear the pointer to the
        // new one.
        disconnect(FListDestroyed);
        FMetadataList->TZelObjectListBase::RemoveObserver(observer);
        for (qsizetype i = 0; i < FMetadataList->Count(); ++i)
            Hook(qobject_cast<TDLSQLiteMetadata*>(FMetadataList->Items(i)), false);
    }
    FMetadataList = Value;
    if (!Value)
        return;
    // a list that goes takes its databases with it: only forget it
    FListDestroyed = connect(Value, &QObject::destroyed, this, [this] { FMetadataList = nullptr; });
    Value->TZelObjectListBase::AddObserver(observer);
    // The observer reports only later changes, so databases already in the list are hooked here.
    for (qsizetype i = 0; i < Value->Count(); ++i)
        Hook(qobject_cast<TDLSQLiteMetadata*>(Value->Items(i)), true);
}

ZEL_REGISTER_CLASS(TKorvaneLogViewModel)
