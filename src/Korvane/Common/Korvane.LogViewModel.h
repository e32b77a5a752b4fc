#pragma once
// The SQL log tab's view model: the statements the open databases finish on
// the UI thread with their run times, and every statement whose preparation
// fails with its error and the call stack that led there. It hooks the
// AfterPrepare and OnProfile events of every database of its MetadataList
// (a database opened later too; one that closes is let go). Add may be
// called on any thread: the entry is built there and written on the UI
// thread, and an entry that arrives after the view model is gone writes
// nothing. The log keeps at most 20000 entries (the oldest 10000 go), and a
// burst of entries repaints the grid once, 100 ms after its last entry.

#include "Korvane.MetadataList.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>

#include <atomic>
#include <memory>

class QTimer;

// The liveness flag every queued entry holds with the view model.
class TLogAliveToken
{
public:
    bool IsAlive() const { return FAlive.load(); }
    void Kill() { FAlive.store(false); }

private:
    std::atomic<bool> FAlive {true};
};
using ILogAliveToken = std::shared_ptr<TLogAliveToken>;

// The display text of a Delta: "hh:mm:ss.zzz", preceded by "%d days " from one day on.
QString LogDeltaText(qint64 Milliseconds);
// The cell text of a compacted stack: cut after its sixth "|", "..." appended.
QString LogStackCellText(const QString& CompactStack);

class TKorvaneLogViewModel : public TViewModel
{
    Q_OBJECT
    Q_PROPERTY(TDLMemDataSet* DataSet READ DataSet)
    Q_PROPERTY(TMetadataList* MetadataList READ MetadataList WRITE SetMetadataList)

public:
    static constexpr int kMaxEntries = 20000;
    static constexpr int kTrimmedEntries = 10000;

    Q_INVOKABLE explicit TKorvaneLogViewModel(QObject* parent = nullptr);
    ~TKorvaneLogViewModel() override;

    TDLMemDataSet* DataSet() const { return FDataSet.get(); }
    TMetadataList* MetadataList() const { return FMetadataList; }
    void SetMetadataList(TMetadataList* Value);

    // TimeMs and ErrorCode -1 for none. Any thread.
    void Add(QObject* Reporter, const QString& SQL, const QString& ErrorMessage, qint64 TimeMs, qint64 ErrorCode,
             qint64 ThreadID);
    void DatabaseOnProfile(QObject* Sender, const QString& SQL, quint64 TimeNs);
    void DatabaseAfterPrepare(QObject* Sender, const QString& SQL, int ResultCode);
    Q_INVOKABLE void Clear(QObject* Sender);

    // Times the grid was let repaint after a burst (a figure for benchmarks).
    int RepaintCount() const { return FRepaints; }
    qint64 LastEntryNumber() const { return FLastID; }
    static qint64 CurrentThreadID();

private:
    struct TEntry
    {
        QString SQL, ErrorMessage, Alias, Stack;
        qint64 TimeMs, ErrorCode, ThreadID;
    };
    void Write(const TEntry& Entry);
    void TimerTick();
    void Hook(TDLSQLiteMetadata* Metadata, bool On);
    void ListChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void CreateFields();

    std::unique_ptr<TDLMemDataSet> FDataSet;
    QPointer<TMetadataList> FMetadataList;
    QMetaObject::Connection FListDestroyed;
    ILogAliveToken FAlive;
    QTimer* FTimer;
    qint64 FLastID = 0;
    QDateTime FFirstTime;
    bool FSuspended = false;
    int FRepaints = 0;
};
