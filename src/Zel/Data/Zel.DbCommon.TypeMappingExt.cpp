/*
 * Keeps type mappings as objects that announce their property changes, in a list that can be
 * filled from, merged with and copied back to a plain TDLTypeMappings. The Ensure methods add what
 * is missing and leave existing entries alone, while Assign replaces the content. Bulk changes run
 * between BeginUpdate and EndUpdate, which must stay paired.
 */
#include "Zel.DbCommon.TypeMappingExt.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Unicode.Tools.h"

#include <QtCore/QMetaEnum>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

ZEL_REGISTER_CLASS(TDLTypeMappingExt)
ZEL_REGISTER_CLASS(TDLTypeMappingsExt)

TDLTypeMappingExt::TDLTypeMappingExt(QObject* parent) : TNotifyPropertyChanged(parent) {}

void TDLTypeMappingExt::SetDeclaredType(const QString& value)
{
    SetPropertyValue(FDeclaredType, value, u"DeclaredType"_s);
}

void TDLTypeMappingExt::SetDataType(TFieldType value)
{
    SetPropertyValue(FDataType, value, u"DataType"_s);
}

// Drops the first two characters of the type name, so ftFloat shows as Float. SetDisplayType
// compares against the same shortened form.
QString TDLTypeMappingExt::DisplayType() const
{
    return FieldTypeName(FDataType).mid(2);
}

// A text that matches no field type sets ftUnknown; it is not rejected.
void TDLTypeMappingExt::SetDisplayType(const QString& value)
{
    TFieldType found = ftUnknown;
    for (int t = kFirstFieldType; t <= kLastFieldType; ++t) {
        if (UnicodeSameText(QStringView(FieldTypeName(TFieldType(t))).mid(2), value)) {
            found = TFieldType(t);
            break;
        }
    }
    if (found == FDataType)
        return;
    SetDataType(found);
    // DisplayType is derived from the data type and has no field of its own, so its notice is sent
    // separately.
    NotifyPropertyChanged(u"DisplayType"_s);
}

TDLTypeMappingsExt::TDLTypeMappingsExt(QObject* parent) : TZelObjectList<TDLTypeMappingExt>(parent)
{
}

TDLTypeMappingExt* TDLTypeMappingsExt::AddTypeMapping(const QString& declaredType,
                                                      TFieldType dataType)
{
    const QString upper = UpperCaseAZ(declaredType);
    // Tested before the item is created, so a duplicate allocates nothing.
    if (FindDeclaredType(upper))
        throw EAssertionFailed(LoadResString(u"Type mapping already exists: "_s) + upper,
                               "Zel.DbCommon.TypeMappingExt");
    auto* item = new TDLTypeMappingExt;
    item->SetDeclaredType(upper);
    item->SetDataType(dataType);
    Add(item);
    return item;
}

TDLTypeMappingExt* TDLTypeMappingsExt::FindDeclaredType(QStringView declaredType) const
{
    for (TDLTypeMappingExt* item : *this)
        if (UnicodeSameText(item->DeclaredType(), declaredType))
            return item;
    return nullptr;
}

// An existing entry wins even when its data type differs: INT mapped to ftFloat stays so when
// ftLargeint is asked for.
void TDLTypeMappingsExt::EnsureTypeMapping(const QString& declaredType, TFieldType dataType)
{
    if (!FindDeclaredType(declaredType))
        AddTypeMapping(declaredType, dataType);
}

void TDLTypeMappingsExt::EnsureFrom(const TDLTypeMappings* source)
{
    if (!source)
        return;
    BeginUpdate();
    try {
        for (qsizetype i = 0; i < source->Count(); ++i)
            EnsureTypeMapping(source->Items(i)->DeclaredType(), source->Items(i)->DataType());
    } catch (...) {
        // Closes the bracket before passing the exception on; entries added up to then remain in
        // the list.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// INT, TEXT and BLOB are also fallback names in SQLStrToDataType, so after AssignTo a column type
// such as MEDIUMINT still finds a mapping.
void TDLTypeMappingsExt::EnsureSQLiteTypeMappings()
{
    EnsureTypeMapping(u"INT"_s, ftLargeint);
    EnsureTypeMapping(u"INTEGER"_s, ftLargeint);
    EnsureTypeMapping(u"REAL"_s, ftFloat);
    EnsureTypeMapping(u"TEXT"_s, ftWideString);
    EnsureTypeMapping(u"BLOB"_s, ftBlob);
    EnsureTypeMapping(u"ANY"_s, ftWideString);
}

void TDLTypeMappingsExt::Assign(const TDLTypeMappingsExt& source)
{
    CopyFrom(source);
}

void TDLTypeMappingsExt::Assign(const TDLTypeMappings& source)
{
    BeginUpdate();
    Clear();
    for (qsizetype i = 0; i < source.Count(); ++i) {
        // Builds the items directly instead of through AddTypeMapping, which would change letter
        // case and throw on duplicates that a plain list may hold.
        auto* item = new TDLTypeMappingExt;
        item->SetDeclaredType(source.Items(i)->DeclaredType());
        item->SetDataType(source.Items(i)->DataType());
        Add(item);
    }
    EndUpdate();
}

// Uses Add for the same reason: edited entries may repeat a name, and they are passed on as
// written.
void TDLTypeMappingsExt::AssignTo(TDLTypeMappings& target) const
{
    target.Clear();
    for (const TDLTypeMappingExt* item : *this)
        target.Add(item->DeclaredType(), item->DataType());
}

void TDLTypeMappingsExt::Sort()
{
    // Sorts a copy of the pointers, since the exchanges below rearrange the list itself. The
    // stable sort keeps entries with equal names in their order, so the first of them is still the
    // one found.
    std::vector<TDLTypeMappingExt*> sorted(begin(), end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
        return CompareTextAZ(a->DeclaredType(), b->DeclaredType()) < 0;
    });
    // The list has no reordering of its own: exchanges put each item in its
    // place, and the update bracket turns them into one change notice.
    BeginUpdate();
    // Places before i are already final, so the wanted item sits at i or later. C, A, B becomes A,
    // C, B and then A, B, C, and the last step exchanges nothing.
    for (qsizetype i = 0; i < qsizetype(sorted.size()); ++i) {
        const qsizetype at = IndexOf(sorted[std::size_t(i)]);
        if (at != i)
            Exchange(i, at);
    }
    EndUpdate();
}
