#include "Zel.Binding.Base.h"

#include <algorithm>

TSourceBindInfo::TSourceBindInfo(QObject* Source, const QString& SourcePropertyName)
    : FSource(Source), FSourcePropertyName(SourcePropertyName)
{
}

TSourceBindInfo::~TSourceBindInfo() = default;

void TSourceBindInfo::ClearObjectReferences(const QObject*)
{
}

TSourceBindInfoHashList::~TSourceBindInfoHashList() = default;

void TSourceBindInfoHashList::Add(std::unique_ptr<TSourceBindInfo> Item)
{
    if (const QObject* other = Item->OtherReference())
        FByOther[other].push_back(Item.get());
    TBucket& bucket = FBuckets[Item->Hash()];
    bucket.push_back(std::move(Item));
    Changed();
}

std::unique_ptr<TSourceBindInfo> TSourceBindInfoHashList::Extract(TSourceBindInfo* Item)
{
    TBucket& bucket = FBuckets[Item->Hash()];
    const auto it = std::find_if(bucket.begin(), bucket.end(), [&](const auto& p) { return p.get() == Item; });
    if (it == bucket.end())
        return nullptr;
    return TakeAt(bucket, it - bucket.begin());
}

std::unique_ptr<TSourceBindInfo> TSourceBindInfoHashList::TakeAt(TBucket& Bucket, qsizetype Index)
{
    std::unique_ptr<TSourceBindInfo> taken = std::move(Bucket[Index]);
    Bucket.erase(Bucket.begin() + Index);
    Unfile(taken.get());
    Changed();
    return taken;
}

void TSourceBindInfoHashList::Unfile(TSourceBindInfo* Item)
{
    const QObject* other = Item->OtherReference();
    if (!other)
        return;
    const auto found = FByOther.find(other);
    if (found == FByOther.end())
        return;
    std::vector<TSourceBindInfo*>& filed = found->second;
    const auto it = std::find(filed.rbegin(), filed.rend(), Item);
    if (it != filed.rend())
        filed.erase(std::next(it).base());
    if (filed.empty())
        FByOther.erase(found);
}

const std::vector<TSourceBindInfo*>* TSourceBindInfoHashList::FiledUnder(const QObject* Obj) const
{
    const auto found = FByOther.find(Obj);
    return found == FByOther.end() ? nullptr : &found->second;
}

void TSourceBindInfoHashList::Remove(TSourceBindInfo* Item)
{
    Extract(Item).reset();
}

void TSourceBindInfoHashList::Clear()
{
    FByOther.clear();
    for (TBucket& bucket : FBuckets) {
        TBucket gone;
        gone.swap(bucket);   // a record's destructor never finds itself half removed
        Changed();
    }
}

bool TSourceBindInfoHashList::Contains(const TSourceBindInfo* Item, const QObject* Source) const
{
    const TBucket& bucket = FBuckets[TSourceBindInfo::HashOf(Source)];
    return std::any_of(bucket.begin(), bucket.end(), [&](const auto& p) { return p.get() == Item; });
}

qsizetype TSourceBindInfoHashList::Count() const
{
    qsizetype n = 0;
    for (const TBucket& bucket : FBuckets)
        n += qsizetype(bucket.size());
    return n;
}

std::vector<TSourceBindInfo*> TBindInfoList::Filter(const QObject* Source, const QString& SourcePropertyName) const
{
    std::vector<TSourceBindInfo*> found;
    const TBucket& bucket = FBuckets[TSourceBindInfo::HashOf(Source)];
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
        TSourceBindInfo* info = it->get();
        if (info->Source() == Source
            && (SourcePropertyName.isEmpty()
                || info->SourcePropertyName().compare(SourcePropertyName, Qt::CaseInsensitive) == 0))
            found.push_back(info);
    }
    return found;
}

TSourceBindInfo* TBindInfoList::FindFirst(const QObject* Source, const QString& SourcePropertyName) const
{
    const TBucket& bucket = FBuckets[TSourceBindInfo::HashOf(Source)];
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
        if ((*it)->Source() == Source
            && (*it)->SourcePropertyName().compare(SourcePropertyName, Qt::CaseInsensitive) == 0)
            return it->get();
    return nullptr;
}

void TBindInfoList::RemoveReference(const QObject* Obj)
{
    // A record references Obj as its source, so it sits in Obj's bucket, or
    // as its second object, so it is filed under Obj: every destroyed
    // object comes here, and a walk over all buckets would visit every
    // record of every open view each time.
    TBucket& own = FBuckets[TSourceBindInfo::HashOf(Obj)];
    for (qsizetype i = qsizetype(own.size()) - 1; i >= 0; --i)
        if (i < qsizetype(own.size()) && own[i]->References(Obj))
            TakeAt(own, i);
    while (const std::vector<TSourceBindInfo*>* filed = FiledUnder(Obj)) {
        TSourceBindInfo* record = filed->back();
        TBucket& bucket = FBuckets[record->Hash()];
        const auto it = std::find_if(bucket.begin(), bucket.end(), [&](const auto& p) { return p.get() == record; });
        Q_ASSERT_X(it != bucket.end(), "Zel.Binding.Base", "a filed record is in its bucket");
        if (it == bucket.end()) {
            Unfile(record);
            continue;
        }
        TakeAt(bucket, it - bucket.begin());
    }
}

void TBindInfoList::ClearObjectReferences(const QObject* Obj)
{
    // Every destroyed object comes here, and the list holds the records of
    // every view open, so only the records holding Obj are called. A
    // cleared target may notify and so add or remove records meanwhile:
    // the walk goes over each bucket's records as they were, and only once
    // the list has changed does it look each one up before calling it.
    std::vector<TSourceBindInfo*> records;
    for (TBucket& bucket : FBuckets) {
        records.clear();
        for (const auto& p : bucket)
            if (p->HoldsObjectValue(Obj))
                records.push_back(p.get());
        if (records.empty())
            continue;
        const quint64 before = Changes();
        for (TSourceBindInfo* r : records)
            if (Changes() == before
                || std::any_of(bucket.begin(), bucket.end(), [&](const auto& p) { return p.get() == r; }))
                r->ClearObjectReferences(Obj);
    }
}
