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
}

std::unique_ptr<TSourceBindInfo> TSourceBindInfoHashList::Extract(TSourceBindInfo* Item)
{
    TBucket& bucket = FBuckets[Item->Hash()];
    const auto it = std::find_if(bucket.begin(), bucket.end(), [&](const auto& p) { return p.get() == Item; });
    if (it == bucket.end())
        return nullptr;
    std::unique_ptr<TSourceBindInfo> taken = std::move(*it);
    bucket.erase(it);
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
            }
}

void TBindInfoList::ClearObjectReferences(const QObject* Obj)
{
    for (TBucket& bucket : FBuckets) {
        // a cleared target may notify and so add or remove records meanwhile
        std::vector<TSourceBindInfo*> records;
        for (const auto& p : bucket)
            records.push_back(p.get());
        for (TSourceBindInfo* r : records)
            if (std::any_of(bucket.begin(), bucket.end(), [&](const auto& p) { return p.get() == r; }))
                r->ClearObjectReferences(Obj);
    }
}
