#pragma once
// The user's declared-type mappings: an observable list kept in the settings
// (saved as "TDLTypeMappingsExt" with "TDLTypeMappingExt" items) and edited
// in the options dialog; connections receive it as a plain TDLTypeMappings
// through AssignTo. Main thread.

#include "Zel.Data.FieldTypes.h"
#include "Zel.DbCommon.TypeMapping.h"
#include "Zel.System.Collections.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

class TDLTypeMappingExt : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString DeclaredType READ DeclaredType WRITE SetDeclaredType)
    Q_PROPERTY(ZelDataFieldTypes::TFieldType DataType READ DataType WRITE SetDataType)
    Q_PROPERTY(QString DisplayType READ DisplayType WRITE SetDisplayType)

public:
    explicit TDLTypeMappingExt(QObject* parent = nullptr);

    const QString& DeclaredType() const { return FDeclaredType; }
    // Stored as given (no case change).
    void SetDeclaredType(const QString& value);
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType value);
    // The member name without its "ft": "WideString", "Largeint".
    QString DisplayType() const;
    // Looked up among those names, A to Z folded; an unknown text gives
    // ftUnknown. A change notifies "DataType", then "DisplayType".
    void SetDisplayType(const QString& value);

private:
    QString FDeclaredType;
    TFieldType FDataType = ftUnknown;
};

class TDLTypeMappingsExt : public TZelObjectList<TDLTypeMappingExt>
{
    Q_OBJECT

public:
    explicit TDLTypeMappingsExt(QObject* parent = nullptr);

    // Appends an item with the declared type upper-cased (A to Z); a declared
    // type already present is a programming error (EAssertionFailed).
    TDLTypeMappingExt* AddTypeMapping(const QString& declaredType, TFieldType dataType);
    // First item whose declared type equals the text, A to Z folded; nullptr when none.
    TDLTypeMappingExt* FindDeclaredType(QStringView declaredType) const;
    // AddTypeMapping unless the declared type is present (its type is kept).
    void EnsureTypeMapping(const QString& declaredType, TFieldType dataType);
    // EnsureTypeMapping for every mapping of source, in one update; nothing
    // for a missing source.
    void EnsureFrom(const TDLTypeMappings* source);
    // INT, INTEGER, REAL, TEXT, BLOB and ANY, the names SQLite itself uses.
    void EnsureSQLiteTypeMappings();

    // Copies of source's items.
    void Assign(const TDLTypeMappingsExt& source);
    // One item per mapping of source, in order, declared types as stored there.
    void Assign(const TDLTypeMappings& source);
    // Clears target, then one mapping per item in list order (as the user
    // wrote them: no case change, duplicates kept).
    void AssignTo(TDLTypeMappings& target) const;
    // By declared type, ascending, A to Z folded; in one update.
    void Sort();
};
