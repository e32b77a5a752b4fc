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
    std::unique_ptr<TSourceBindInfo> taken = std::move(*it);
    bucket.erase(it);
    Changed();
    return taken;
}

void TSourceBindInfoHashList::Remove(TSourceBindInfo* Item)
{
    Extract(Item).reset();
}

void TSourceBindInfoHashList::Clear()
{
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
    for (TBucket& bucket : FBuckets)
        for (qsizetype i = qsizetype(bucket.size()) - 1; i >= 0; --i)
            if (i < qsizetype(bucket.size()) && bucket[i]->References(Obj)) {
                std::unique_ptr<TSourceBindInfo> gone = std::move(bucket[i]);
                bucket.erase(bucket.begin() + i);
                Changed();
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
