#pragma once
// The result of one structure compare of two databases, or of two chosen
// objects: one entry per compared schema object with where it exists, the
// verdicts on its structure and on its rows, the row counts of the data
// compare, a note and the structural differences found. Plain data with a
// few derived values; it reads no database. "Left" and "right" name the two
// sides; every script of the compare changes the right side to match the left.
// Filled by one operation at a time (the compare window's worker), read after
// it finished; no locks.

#include <QtCore/QString>

#include <memory>
#include <vector>

enum TCompareObjectKind { cokTable, cokView, cokVirtualTable, cokTrigger };
enum TComparePresence { cpBoth, cpLeftOnly, cpRightOnly };
enum TCompareVerdict { cvNotCompared, cvSame, cvDiffers };
// dkAdded: the item is on the left only (the right lacks it); dkRemoved: on
// the right only; dkChanged: on both sides with different texts.
enum TDifferenceKind { dkAdded, dkRemoved, dkChanged };
enum TDifferenceCategory { dcColumn, dcIndex, dcConstraint, dcTableOption, dcDefinition };

// One structural difference of one object; immutable.
class TObjectDifference
{
public:
    TObjectDifference(TDifferenceKind Kind, TDifferenceCategory Category, const QString& Name,
                      const QString& LeftText, const QString& RightText);

    TDifferenceKind Kind() const { return FKind; }
    TDifferenceCategory Category() const { return FCategory; }
    // A column or index name, a constraint key, "Table options", or for a
    // definition the object's display name.
    const QString& Name() const { return FName; }
    // Empty on the side that lacks the item.
    const QString& LeftText() const { return FLeftText; }
    const QString& RightText() const { return FRightText; }

private:
    TDifferenceKind FKind;
    TDifferenceCategory FCategory;
    QString FName;
    QString FLeftText;
    QString FRightText;
};

class TComparedObject
{
public:
    TComparedObject(TCompareObjectKind Kind, const QString& LeftName, const QString& RightName);

    TCompareObjectKind Kind() const { return FKind; }
    // Empty on a side where the object does not exist.
    const QString& LeftName() const { return FLeftName; }
    const QString& RightName() const { return FRightName; }
    TComparePresence Presence() const { return FPresence; }
    void SetPresence(TComparePresence value) { FPresence = value; }
    TCompareVerdict Structure() const { return FStructure; }
    void SetStructure(TCompareVerdict value) { FStructure = value; }
    // Set only for tables whose rows were compared.
    TCompareVerdict Data() const { return FData; }
    void SetData(TCompareVerdict value) { FData = value; }
    const QString& Note() const { return FNote; }
    void SetNote(const QString& value) { FNote = value; }
    // In the order the compare found them.
    const std::vector<std::unique_ptr<TObjectDifference>>& Differences() const { return FDifferences; }
    qint32 OnlyInLeftRows() const { return FOnlyInLeftRows; }
    void SetOnlyInLeftRows(qint32 value) { FOnlyInLeftRows = value; }
    qint32 OnlyInRightRows() const { return FOnlyInRightRows; }
    void SetOnlyInRightRows(qint32 value) { FOnlyInRightRows = value; }
    qint32 DifferentRows() const { return FDifferentRows; }
    void SetDifferentRows(qint32 value) { FDifferentRows = value; }
    bool RowsUnreadable() const { return FRowsUnreadable; }
    void SetRowsUnreadable(bool value) { FRowsUnreadable = value; }

    // Leaves Structure alone: the caller sets the verdict.
    TObjectDifference* AddDifference(TDifferenceKind Kind, TDifferenceCategory Category, const QString& Name,
                                     const QString& LeftText, const QString& RightText);
    // The one name, or "left / right" when the two differ other than in letter case.
    QString DisplayName() const;
    // Also true for an entry on both sides that nothing compared.
    bool Differs() const;

private:
    TCompareObjectKind FKind;
    QString FLeftName;
    QString FRightName;
    TComparePresence FPresence = cpBoth;
    TCompareVerdict FStructure = cvNotCompared;
    TCompareVerdict FData = cvNotCompared;
    QString FNote;
    std::vector<std::unique_ptr<TObjectDifference>> FDifferences;
    qint32 FOnlyInLeftRows = 0;
    qint32 FOnlyInRightRows = 0;
    qint32 FDifferentRows = 0;
    bool FRowsUnreadable = false;
};

// One side as the user chose it.
class TCompareSide
{
public:
    QString Alias;
    QString FileName;
    // Empty when the whole database is compared.
    QString ObjectName;

    bool IsWholeDatabase() const { return ObjectName.isEmpty(); }
    void Assign(const TCompareSide& Source);
    void Clear();
};

class TComparison
{
public:
    TComparison();
    ~TComparison();
    TComparison(const TComparison&) = delete;
    TComparison& operator=(const TComparison&) = delete;

    TCompareSide& Left() { return *FLeft; }
    const TCompareSide& Left() const { return *FLeft; }
    TCompareSide& Right() { return *FRight; }
    const TCompareSide& Right() const { return *FRight; }
    const std::vector<std::unique_ptr<TComparedObject>>& Objects() const { return FObjects; }
    bool Compared() const { return FCompared; }
    void SetCompared(bool value) { FCompared = value; }
    bool Cancelled() const { return FCancelled; }
    void SetCancelled(bool value) { FCancelled = value; }

    // Empties Objects and resets Compared and Cancelled; the sides stay.
    void Clear();
    TComparedObject* Add(TCompareObjectKind Kind, const QString& LeftName, const QString& RightName);
    // The first entry whose left name matches without letter case; right-only
    // entries are never found.
    TComparedObject* Find(const QString& LeftName) const;

    // Computed at each read and independent of each other: an entry with
    // unreadable rows or with nothing compared is neither identical nor
    // counted as differing.
    qint32 TotalCount() const { return qint32(FObjects.size()); }
    qint32 IdenticalCount() const;
    qint32 DifferingCount() const;
    qint32 NotComparedCount() const;
    qint32 UnreadableCount() const;

private:
    std::unique_ptr<TCompareSide> FLeft;
    std::unique_ptr<TCompareSide> FRight;
    std::vector<std::unique_ptr<TComparedObject>> FObjects;
    bool FCompared = false;
    bool FCancelled = false;
};
