/*
 * Holds the entries of a compare and derives display names, counts and lookups from them. A
 * TComparison owns its entries and an entry owns its differences, each through a unique_ptr, so
 * the raw pointers handed out by Add, Find and AddDifference stay good while the lists grow.
 * Verdicts and presence are set on an entry after Add, and the counts walk the entries at each
 * call, so they follow later changes.
 */
#include "Korvane.Compare.Model.h"

using namespace Qt::StringLiterals;

TObjectDifference::TObjectDifference(TDifferenceKind Kind, TDifferenceCategory Category, const QString& Name,
                                     const QString& LeftText, const QString& RightText)
    : FKind(Kind), FCategory(Category), FName(Name), FLeftText(LeftText), FRightText(RightText)
{
}

TComparedObject::TComparedObject(TCompareObjectKind Kind, const QString& LeftName, const QString& RightName)
    : FKind(Kind), FLeftName(LeftName), FRightName(RightName)
{
}

TObjectDifference* TComparedObject::AddDifference(TDifferenceKind Kind, TDifferenceCategory Category,
                                                  const QString& Name, const QString& LeftText,
                                                  const QString& RightText)
{
    // The caller gets a borrowed pointer; the difference lives as long as this entry.
    FDifferences.push_back(std::make_unique<TObjectDifference>(Kind, Category, Name, LeftText, RightText));
    return FDifferences.back().get();
}

QString TComparedObject::DisplayName() const
{
    if (FRightName.isEmpty())
        return FLeftName;
    if (FLeftName.isEmpty())
        return FRightName;
    // Users and users show as Users, the left spelling; Users and People show as Users / People.
    if (FLeftName.compare(FRightName, Qt::CaseInsensitive) != 0)
        return FLeftName + u" / "_s + FRightName;
    return FLeftName;
}

bool TComparedObject::Differs() const
{
    // One verdict is enough to escape the last clause: structure cvSame with data cvNotCompared
    // does not differ, so IdenticalCount counts it.
    return FPresence != cpBoth || FStructure == cvDiffers || FData == cvDiffers || FRowsUnreadable
        || (FStructure == cvNotCompared && FData == cvNotCompared);
}

void TCompareSide::Assign(const TCompareSide& Source)
{
    Alias = Source.Alias;
    FileName = Source.FileName;
    ObjectName = Source.ObjectName;
}

void TCompareSide::Clear()
{
    Alias.clear();
    FileName.clear();
    ObjectName.clear();
}

TComparison::TComparison() : FLeft(std::make_unique<TCompareSide>()), FRight(std::make_unique<TCompareSide>())
{
}

TComparison::~TComparison()
{
    // Entries first, then the right side, then the left.
    FObjects.clear();
    FRight.reset();
    FLeft.reset();
}

void TComparison::Clear()
{
    // Destroys the entries, so pointers from earlier Add or Find calls must not be used
    // afterwards.
    FObjects.clear();
    FCompared = false;
    FCancelled = false;
}

TComparedObject* TComparison::Add(TCompareObjectKind Kind, const QString& LeftName, const QString& RightName)
{
    FObjects.push_back(std::make_unique<TComparedObject>(Kind, LeftName, RightName));
    return FObjects.back().get();
}

TComparedObject* TComparison::Find(const QString& LeftName) const
{
    if (LeftName.isEmpty())
        return nullptr;
    for (const auto& entry : FObjects)
        if (!entry->LeftName().isEmpty() && entry->LeftName().compare(LeftName, Qt::CaseInsensitive) == 0)
            return entry.get();
    return nullptr;
}

qint32 TComparison::IdenticalCount() const
{
    qint32 count = 0;
    for (const auto& entry : FObjects)
        count += entry->Differs() ? 0 : 1;
    return count;
}

qint32 TComparison::DifferingCount() const
{
    qint32 count = 0;
    // RowsUnreadable is left out here, unlike in Differs. An entry whose structure differs and
    // whose rows are unreadable adds one here and one to UnreadableCount, so the counts need not
    // add up to TotalCount.
    for (const auto& entry : FObjects)
        if (entry->Presence() != cpBoth || entry->Structure() == cvDiffers || entry->Data() == cvDiffers)
            ++count;
    return count;
}

qint32 TComparison::NotComparedCount() const
{
    qint32 count = 0;
    for (const auto& entry : FObjects)
        if (entry->Presence() == cpBoth && entry->Structure() == cvNotCompared && entry->Data() == cvNotCompared)
            ++count;
    return count;
}

qint32 TComparison::UnreadableCount() const
{
    qint32 count = 0;
    for (const auto& entry : FObjects)
        count += entry->RowsUnreadable() ? 1 : 0;
    return count;
}
