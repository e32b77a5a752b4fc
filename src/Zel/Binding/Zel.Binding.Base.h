#pragma once
// The records of the property and action bindings and the list that keeps
// them in 256 buckets by the address of their source object, so that the
// work of one notification touches only the records of one bucket. A record
// that names a second object (a property binding's target) is also filed
// under it, so that the records of a destroyed object are found without a
// walk over every bucket. Records are plain objects owned by their bucket;
// they only observe the objects they name. Main thread, no lock.

#include <QtCore/QObject>
#include <QtCore/QString>

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

class TSourceBindInfo
{
public:
    TSourceBindInfo(QObject* Source, const QString& SourcePropertyName);
    virtual ~TSourceBindInfo();
    TSourceBindInfo(const TSourceBindInfo&) = delete;
    TSourceBindInfo& operator=(const TSourceBindInfo&) = delete;

    QObject* Source() const { return FSource; }
    // The source's property name (for the action binding: the event name).
    const QString& SourcePropertyName() const { return FSourcePropertyName; }

    virtual bool References(const QObject* Obj) const { return Obj == FSource; }
    // The one object besides the source that References answers true for,
    // fixed for the record's life; nullptr when there is none.
    virtual const QObject* OtherReference() const { return nullptr; }
    virtual void ClearObjectReferences(const QObject* Obj);
    // Whether ClearObjectReferences(Obj) would do anything; asks nothing
    // outside the record.
    virtual bool HoldsObjectValue(const QObject*) const { return false; }

    int Hash() const { return HashOf(FSource); }
    // Bits 4 to 11 of the address: records of one source share a bucket.
    static int HashOf(const QObject* Source) { return int((reinterpret_cast<quintptr>(Source) >> 4) & 255); }

private:
    QObject* FSource;
    QString FSourcePropertyName;
};

class TSourceBindInfoHashList
{
public:
    TSourceBindInfoHashList() = default;
    virtual ~TSourceBindInfoHashList();

    void Add(std::unique_ptr<TSourceBindInfo> Item);
    std::unique_ptr<TSourceBindInfo> Extract(TSourceBindInfo* Item);
    void Remove(TSourceBindInfo* Item);
    void Clear();
    // Whether Item, a record of Source, is still in the list; reads nothing
    // of Item, so a record freed meanwhile is simply not found.
    bool Contains(const TSourceBindInfo* Item, const QObject* Source) const;
    qsizetype Count() const;

protected:
    using TBucket = std::vector<std::unique_ptr<TSourceBindInfo>>;
    // Every code that adds or takes records calls it, so a walk that calls
    // out can tell whether the list changed under it.
    void Changed() { ++FChanges; }
    quint64 Changes() const { return FChanges; }
    // Takes the record at Index out of Bucket, and out of the index of
    // second objects; every removal goes through it.
    std::unique_ptr<TSourceBindInfo> TakeAt(TBucket& Bucket, qsizetype Index);
    // The records whose OtherReference is Obj, oldest first (not owned).
    const std::vector<TSourceBindInfo*>* FiledUnder(const QObject* Obj) const;
    void Unfile(TSourceBindInfo* Item);
    std::array<TBucket, 256> FBuckets;

private:

    quint64 FChanges = 0;
    std::unordered_map<const QObject*, std::vector<TSourceBindInfo*>> FByOther;
};

class TBindInfoList : public TSourceBindInfoHashList
{
public:
    // The records of Source whose name equals SourcePropertyName without
    // regard to letter case (all of Source's records for an empty name),
    // newest first. The list does not own them.
    std::vector<TSourceBindInfo*> Filter(const QObject* Source, const QString& SourcePropertyName) const;
    // The newest such record, or nullptr.
    TSourceBindInfo* FindFirst(const QObject* Source, const QString& SourcePropertyName) const;
    // Removes and frees every record that references Obj (each bucket walked
    // from its end).
    virtual void RemoveReference(const QObject* Obj);
    virtual void ClearObjectReferences(const QObject* Obj);
};

class TBindInfo : public TSourceBindInfo
{
public:
    using TSourceBindInfo::TSourceBindInfo;
    virtual void UpdateTarget() = 0;
};
