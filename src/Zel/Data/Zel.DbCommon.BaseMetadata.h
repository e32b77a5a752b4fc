#pragma once
// The database-independent schema items (tables with their columns, indexes
// and triggers, views, constraints), the two orderings of items, and the
// metadata root TBaseMetadata that owns the tables and views of one schema
// and defines the order of a refresh. The schema tree, designers and
// bindings follow the items only through their property notifications: each
// setter notifies under the property's name when the value changed (texts
// compared exactly), and each container notifies its list property for the
// changes of its lists. Items of owning lists have no QObject parent; Owner
// names the container. Main thread; not locked.

#include "Zel.Data.DB.h"
#include "Zel.Data.Identifier.h"
#include "Zel.System.Cloneable.h"
#include "Zel.System.Collections.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class TBaseMetadata;

// (Sender, OldName, NewName) and (Sender, FieldName).
using TRenameEvent = TEvent<QObject*, const QString&, const QString&>;
using TDeleteEvent = TEvent<QObject*, const QString&>;

// Columns, index columns and constraints keep out of the destruction
// broadcast: an observer of one removes itself before the item goes.
class TCloneableItem : public TNotifyPropertyChanged, public ICopyProperties
{
    Q_OBJECT

public:
    explicit TCloneableItem(QObject* parent = nullptr);

    QObject* Owner() const { return FOwner; }
    void SetOwner(QObject* value);

    // Stores Owner without a notification; Source must be a TCloneableItem
    // (EInvalidCast otherwise).
    void CopyProperties(const QObject* Source) override;

protected:
    TCloneableItem(QObject* parent, bool observeDestruction);

private:
    QObject* FOwner = nullptr;
};

class TBaseConstraintInfo : public TCloneableItem
{
    Q_OBJECT
    Q_PROPERTY(TIdentString ConstraintName READ ConstraintName WRITE SetConstraintName)

public:
    explicit TBaseConstraintInfo(QObject* parent = nullptr);
    const TIdentString& ConstraintName() const { return FConstraintName; }
    void SetConstraintName(const TIdentString& value);

private:
    TIdentString FConstraintName;
};

// Schema objects with DDL of their own (tables, views, indexes, triggers);
// they take part in the destruction broadcast.
class TMetadataBaseItem : public TCloneableItem
{
    Q_OBJECT

public:
    explicit TMetadataBaseItem(QObject* parent = nullptr);
    ~TMetadataBaseItem() override;

    QString Name() const { return GetName(); }
    int SortOrder() const { return GetSortOrder(); }
    const QString& DDL() const { return FDDL; }
    // The objects this one depends on; never owns its entries.
    TZelObjectList<TCloneableItem>* References() const { return FReferences; }
    // Copies the entries as plain references.
    void SetReferences(const TZelObjectList<TCloneableItem>* value);

    virtual QString GetName() const { return QString(); }
    // 0 here, table 1, view 2, index 3, trigger 4.
    virtual int GetSortOrder() const { return 0; }
    virtual QString GetDDLText() const { return QString(); }
    virtual void Clear();
    // Stores GetDDLText and notifies "DDL" when it changed.
    void RefreshDDL();

private:
    void ReferencesChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);

    QString FDDL;
    TZelObjectList<TCloneableItem>* FReferences;
    bool FNotifyingReferences = false;
};

class TBaseFieldInfo : public TCloneableItem
{
    Q_OBJECT
    Q_PROPERTY(TIdentString FieldName READ FieldName WRITE SetFieldName)
    Q_PROPERTY(QString SQLType READ SQLType WRITE SetSQLType)
    Q_PROPERTY(QString Size READ Size WRITE SetSize)
    Q_PROPERTY(QString Precision READ Precision WRITE SetPrecision)
    Q_PROPERTY(QString Scale READ Scale WRITE SetScale)
    Q_PROPERTY(QString DefaultValue READ DefaultValue WRITE SetDefaultValue)
    Q_PROPERTY(bool NotNull READ NotNull WRITE SetNotNull)
    Q_PROPERTY(bool PKDisplay READ PKDisplay WRITE SetPKDisplay)

public:
    explicit TBaseFieldInfo(QObject* parent = nullptr);

    const TIdentString& FieldName() const { return FFieldName; }
    // Stores, runs the rename hook, then notifies "FieldName".
    void SetFieldName(const TIdentString& value);
    const QString& SQLType() const { return FSQLType; }
    void SetSQLType(const QString& value) { SetPropertyValue(FSQLType, value, QStringLiteral("SQLType")); }
    const QString& Size() const { return FSize; }
    void SetSize(const QString& value) { SetPropertyValue(FSize, value, QStringLiteral("Size")); }
    const QString& Precision() const { return FPrecision; }
    void SetPrecision(const QString& value) { SetPropertyValue(FPrecision, value, QStringLiteral("Precision")); }
    const QString& Scale() const { return FScale; }
    void SetScale(const QString& value) { SetPropertyValue(FScale, value, QStringLiteral("Scale")); }
    const QString& DefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(const QString& value) { SetPropertyValue(FDefaultValue, value, QStringLiteral("DefaultValue")); }
    bool NotNull() const { return FNotNull; }
    void SetNotNull(bool value) { SetPropertyValue(FNotNull, value, QStringLiteral("NotNull")); }
    // A plain field: display only, no notification.
    bool PKDisplay() const { return FPKDisplay; }
    void SetPKDisplay(bool value) { FPKDisplay = value; }
    const TRenameEvent& OnRename() const { return FOnRename; }
    void SetOnRename(const TRenameEvent& value) { FOnRename = value; }

    // SQLType, then "(Size)" or "(Size, Scale)" when Size is set; a size of
    // 0 and a scale of -1 count as none.
    QString FullSQLType() const;

protected:
    virtual void DoRename(const QString& OldName, const QString& NewName);

private:
    TIdentString FFieldName;
    QString FSQLType;
    QString FSize;
    QString FPrecision;
    QString FScale;
    QString FDefaultValue;
    bool FNotNull = false;
    TRenameEvent FOnRename;
    bool FPKDisplay = false;
};

class TBaseIndexFieldInfo : public TCloneableItem
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ FieldName WRITE SetFieldName)
    Q_PROPERTY(QString SortOrder READ SortOrder WRITE SetSortOrder)

public:
    explicit TBaseIndexFieldInfo(QObject* parent = nullptr);
    const QString& FieldName() const { return FFieldName; }
    virtual void SetFieldName(const QString& value);
    const QString& SortOrder() const { return FSortOrder; }
    void SetSortOrder(const QString& value) { SetPropertyValue(FSortOrder, value, QStringLiteral("SortOrder")); }

private:
    QString FFieldName;
    QString FSortOrder;
};

class TBaseIndexInfo : public TMetadataBaseItem
{
    Q_OBJECT
    Q_PROPERTY(TZelObjectList<TBaseIndexFieldInfo>* IndexFields READ IndexFields WRITE SetIndexFields)
    Q_PROPERTY(TIdentString IndexName READ IndexName WRITE SetIndexName)
    Q_PROPERTY(QString IndexFieldsDisplay READ IndexFieldsDisplay)

public:
    explicit TBaseIndexInfo(QObject* parent = nullptr);
    ~TBaseIndexInfo() override;

    TZelObjectList<TBaseIndexFieldInfo>* IndexFields() const { return FIndexFields; }
    void SetIndexFields(const TZelObjectList<TBaseIndexFieldInfo>* value);
    const TIdentString& IndexName() const { return FIndexName; }
    void SetIndexName(const TIdentString& value) { SetPropertyValue(FIndexName, value, QStringLiteral("IndexName")); }
    TIndexOptions Options() const { return FOptions; }
    void SetOptions(TIndexOptions value) { SetPropertyValue(FOptions, value, QStringLiteral("Options")); }
    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& value) { SetPropertyValue(FSQL, value, QStringLiteral("SQL")); }
    QString IndexFieldsDisplay() const { return GetIndexFieldsDisplay(); }

    // Owner, then Options; Source must be a TBaseIndexInfo.
    void CopyProperties(const QObject* Source) override;
    QString GetName() const override { return FIndexName; }
    int GetSortOrder() const override { return 3; }
    void Clear() override;
    // A new column of the index's own column class, in no list.
    virtual TBaseIndexFieldInfo* CreateIndexField() const;
    virtual QString GetIndexFieldsDisplay() const;

    // "PRIMARY KEY", "UNIQUE" or empty.
    QString OptionsStr() const;

private:
    void IndexFieldsChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);

    TZelObjectList<TBaseIndexFieldInfo>* FIndexFields;
    TIdentString FIndexName;
    TIndexOptions FOptions = 0;
    QString FSQL;
};

class TBaseTriggerInfo : public TMetadataBaseItem
{
    Q_OBJECT
    Q_PROPERTY(TIdentString TriggerName READ TriggerName WRITE SetTriggerName)
    Q_PROPERTY(bool IsTemporary READ IsTemporary WRITE SetIsTemporary)

public:
    explicit TBaseTriggerInfo(QObject* parent = nullptr);
    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& value) { SetPropertyValue(FSQL, value, QStringLiteral("SQL")); }
    const TIdentString& TriggerName() const { return FTriggerName; }
    void SetTriggerName(const TIdentString& value) { SetPropertyValue(FTriggerName, value, QStringLiteral("TriggerName")); }
    bool IsTemporary() const { return FIsTemporary; }
    void SetIsTemporary(bool value) { SetPropertyValue(FIsTemporary, value, QStringLiteral("IsTemporary")); }

    QString GetName() const override { return FTriggerName; }
    int GetSortOrder() const override { return 4; }
    void Clear() override;

private:
    QString FSQL;
    TIdentString FTriggerName;
    bool FIsTemporary = false;
};

class TBaseViewInfo : public TMetadataBaseItem
{
    Q_OBJECT
    Q_PROPERTY(TIdentString ViewName READ ViewName WRITE SetViewName)
    Q_PROPERTY(bool IsTemporary READ IsTemporary WRITE SetIsTemporary)

public:
    explicit TBaseViewInfo(QObject* parent = nullptr);
    ~TBaseViewInfo() override;

    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& value) { SetPropertyValue(FSQL, value, QStringLiteral("SQL")); }
    const TIdentString& ViewName() const { return FViewName; }
    void SetViewName(const TIdentString& value) { SetPropertyValue(FViewName, value, QStringLiteral("ViewName")); }
    TZelObjectList<TBaseFieldInfo>* Fields() const { return FFields; }
    void SetFields(const TZelObjectList<TBaseFieldInfo>* value);
    bool IsTemporary() const { return FIsTemporary; }
    void SetIsTemporary(bool value) { SetPropertyValue(FIsTemporary, value, QStringLiteral("IsTemporary")); }
    QString FullViewName() const { return GetFullViewName(); }
    QString NativeFullViewName() const { return GetNativeFullViewName(); }

    QString GetName() const override { return FViewName; }
    int GetSortOrder() const override { return 2; }
    void Clear() override;
    virtual TBaseFieldInfo* CreateField() const;
    virtual QString GetFullViewName() const { return FViewName; }
    virtual QString GetNativeFullViewName() const { return FViewName; }

    void GetFieldNames(QStringList& List) const;

private:
    void FieldsChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);

    QString FSQL;
    TIdentString FViewName;
    TZelObjectList<TBaseFieldInfo>* FFields;
    bool FIsTemporary = false;
};

class TBaseTableInfo : public TMetadataBaseItem
{
    Q_OBJECT
    Q_PROPERTY(TIdentString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(TZelObjectList<TBaseFieldInfo>* Fields READ Fields WRITE SetFields)
    Q_PROPERTY(TZelObjectList<TBaseIndexInfo>* Indexes READ Indexes WRITE SetIndexes)
    Q_PROPERTY(TZelObjectList<TBaseTriggerInfo>* Triggers READ Triggers WRITE SetTriggers)
    Q_PROPERTY(bool IsTemporary READ IsTemporary WRITE SetIsTemporary)

public:
    explicit TBaseTableInfo(QObject* parent = nullptr);
    ~TBaseTableInfo() override;

    const TIdentString& TableName() const { return FTableName; }
    void SetTableName(const TIdentString& value) { SetPropertyValue(FTableName, value, QStringLiteral("TableName")); }
    TZelObjectList<TBaseFieldInfo>* Fields() const { return FFields; }
    void SetFields(const TZelObjectList<TBaseFieldInfo>* value);
    TZelObjectList<TBaseIndexInfo>* Indexes() const { return FIndexes; }
    void SetIndexes(const TZelObjectList<TBaseIndexInfo>* value);
    TZelObjectList<TBaseTriggerInfo>* Triggers() const { return FTriggers; }
    void SetTriggers(const TZelObjectList<TBaseTriggerInfo>* value);
    bool IsSystemTable() const { return FIsSystemTable; }
    void SetIsSystemTable(bool value) { SetPropertyValue(FIsSystemTable, value, QStringLiteral("IsSystemTable")); }
    bool IsTemporary() const { return FIsTemporary; }
    void SetIsTemporary(bool value) { SetPropertyValue(FIsTemporary, value, QStringLiteral("IsTemporary")); }
    const TRenameEvent& OnFieldRename() const { return FOnFieldRename; }
    void SetOnFieldRename(const TRenameEvent& value) { FOnFieldRename = value; }
    const TDeleteEvent& OnFieldDelete() const { return FOnFieldDelete; }
    void SetOnFieldDelete(const TDeleteEvent& value) { FOnFieldDelete = value; }
    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& value) { SetPropertyValue(FSQL, value, QStringLiteral("SQL")); }
    QString FullTableName() const { return GetFullTableName(); }
    QString NativeFullTableName() const { return GetNativeFullTableName(); }

    QString GetName() const override { return FTableName; }
    int GetSortOrder() const override { return 1; }
    // SQL keeps its value.
    void Clear() override;

    // The three factories make an item in no list. CreateIndex is abstract
    // here (EAbstractError).
    virtual TBaseIndexInfo* CreateIndex() const;
    virtual TBaseFieldInfo* CreateField() const;
    virtual TBaseTriggerInfo* CreateTrigger() const;
    virtual QString GetFullTableName() const { return FTableName; }
    virtual QString GetNativeFullTableName() const { return FTableName; }

    void GetFieldNames(QStringList& List) const;
    // The first column of that name by SameIdentifier; nullptr when none.
    TBaseFieldInfo* FieldByName(const QString& Name) const;

protected:
    virtual void DoFieldRename(const QString& OldName, const QString& NewName);
    virtual void DoFieldDelete(const QString& FieldName);
    // A column's new name reaches the index columns of that name (A to Z
    // folded, quotes not removed).
    virtual void FieldRenamed(QObject* Sender, const QString& OldName, const QString& NewName);
    // A column that left Fields leaves every index; an index left without
    // columns goes.
    virtual void FieldDeleted(const QString& FieldName);

private:
    void FieldsChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void IndexesChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void TriggersChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);

    TIdentString FTableName;
    TZelObjectList<TBaseFieldInfo>* FFields;
    TZelObjectList<TBaseIndexInfo>* FIndexes;
    TZelObjectList<TBaseTriggerInfo>* FTriggers;
    bool FIsSystemTable = false;
    bool FIsTemporary = false;
    TRenameEvent FOnFieldRename;
    TDeleteEvent FOnFieldDelete;
    QString FSQL;
};

class TSystemTableInfoList : public TZelObjectList<TBaseTableInfo>
{
    Q_OBJECT

public:
    using TZelObjectList<TBaseTableInfo>::TZelObjectList;
    TZelObjectListBase* NewEmptyList() const override { return new TSystemTableInfoList(); }
};

// The owner rule of owning item lists: an entry added gets Owner, an entry
// removed or extracted loses it.
void FollowOwner(QObject* owner, QObject* item, TZelCollectionNotification action);

// --- ordering ------------------------------------------------------------------

// Same class: the names, unquoted, A to Z folded; else the kinds' SortOrder.
int CompareMetadataItems(const TMetadataBaseItem* A, const TMetadataBaseItem* B);
// A depends on B: A's References holds B.
bool ItemReferences(const TMetadataBaseItem* A, const TMetadataBaseItem* B);

using TMetadataItemCompare = std::function<int(const TMetadataBaseItem*, const TMetadataBaseItem*)>;
using TMetadataItemDependsOn = std::function<bool(const TMetadataBaseItem*, const TMetadataBaseItem*)>;

// Sorts with Compare, then moves every item before the first earlier item
// that depends on it, pass after pass, until a pass moves nothing or twice as
// many passes as items ran; false in the second case (a reference cycle).
// This form tests every pair in each pass.
bool SortByReferences(TZelObjectListBase& List, const TMetadataItemCompare& Compare,
                      const TMetadataItemDependsOn& DependsOn);
// Stable sort by CompareMetadataItems. Moving items tells no observer: sort
// inside an update bracket that has a change of its own (an add, a removal).
void SortMetadataItems(TZelObjectListBase& List);
// SortByReferences(List, CompareMetadataItems, ItemReferences) with the same
// order and answer, found from each item's references by position; once the
// passes repeat an order, the order at the pass limit is taken from the
// repetition's period. Reports "Sorting objects" with a count every 1,024
// items read and every 1,024 positions of each pass; a report that raises
// leaves the list in its order.
bool SortMetadataItemsByReferences(TZelObjectListBase& List);

// --- metadata root -------------------------------------------------------------

// The schema root: owns the tables and views, keeps the user and system
// tables as non-owning views of Tables, finds objects by name, and runs a
// refresh as a fixed sequence of virtual steps (empty here) that collects the
// failure of each object and raises them together.
class TBaseMetadata : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool IncludeSystemTables READ IncludeSystemTables WRITE SetIncludeSystemTables)
    Q_PROPERTY(bool IgnoreRefreshErrors READ IgnoreRefreshErrors WRITE SetIgnoreRefreshErrors)
    Q_PROPERTY(TZelObjectList<TBaseTableInfo>* Tables READ Tables)
    Q_PROPERTY(TZelObjectList<TBaseTableInfo>* UserTables READ UserTables)
    Q_PROPERTY(TSystemTableInfoList* SystemTables READ SystemTables)
    Q_PROPERTY(TZelObjectList<TBaseViewInfo>* Views READ Views)

public:
    explicit TBaseMetadata(QObject* AOwner = nullptr);
    ~TBaseMetadata() override;

    bool IncludeSystemTables() const { return FIncludeSystemTables; }
    void SetIncludeSystemTables(bool value) { FIncludeSystemTables = value; }
    bool IgnoreRefreshErrors() const { return FIgnoreRefreshErrors; }
    void SetIgnoreRefreshErrors(bool value) { FIgnoreRefreshErrors = value; }
    TZelObjectList<TBaseTableInfo>* Tables() const { return FTables; }
    TZelObjectList<TBaseTableInfo>* UserTables() const { return FUserTables; }
    TSystemTableInfoList* SystemTables() const { return FSystemTables; }
    TZelObjectList<TBaseViewInfo>* Views() const { return FViews; }
    int IndexCount() const;
    int TriggerCount() const;

    virtual void ClassifyTables();
    virtual void RefreshTables(QStringList& Errors);
    virtual void RefreshViews(QStringList& Errors);
    virtual void ReadTableNames(QStringList& List, bool SystemTables);
    virtual void ReadViewNames(QStringList& List);
    virtual TBaseTableInfo* CreateTableInfo();
    virtual TBaseViewInfo* CreateViewInfo();
    virtual QString GetTableDDL(const QString& FullName);
    virtual QString GetViewDDL(const QString& FullName);
    virtual QString GetObjectDDL(const QString& OwnerName, const QString& ObjectName);
    virtual QString GetTriggerDDL(const QString& OwnerName, const QString& TriggerName, bool IsTemporary);
    virtual void GetTriggerNames(const QString& TableName, QStringList& List);
    virtual void GetTemporaryTriggerNames(const QString& TableName, QStringList& List);
    virtual bool IsSystemTable(const QString& TableName);
    virtual bool IsTemporaryTable(const QString& TableName);
    virtual bool IsTemporaryView(const QString& ViewName);
    virtual TBaseFieldInfo* CreateFieldInfo();
    virtual void RefreshObjects(QStringList& Errors);
    // Empties the derived lists, Tables and Views; IgnoreRefreshErrors true,
    // IncludeSystemTables false.
    virtual void Clear();
    virtual void Refresh();
    // A table first, else a view; Obj is nullptr when the answer is false.
    virtual bool FindObject(const QString& ObjectName, QObject*& Obj);

    // QualifyWithMainSchema on both names, then SameObjectName without case;
    // the first match in list order. Answered from an index of normalised
    // names, kept in step with list changes, renames and the quote option.
    bool FindTable(const QString& TableName, TBaseTableInfo*& TableInfo) const;
    bool FindView(const QString& ViewName, TBaseViewInfo*& ViewInfo) const;
    // Removes (and frees) the item; its former index.
    qsizetype RemoveTable(TBaseTableInfo* Item);

    // RefreshObjects into an error list, then RaiseRefreshErrors.
    void RefreshAndCheck();
    // Nothing for an empty list; else one error with every message:
    // "The following errors were encountered while refreshing schema: ".
    static void RaiseRefreshErrors(const QStringList& Errors);

    // Inside a catch block of a refresh operation that failed on one object:
    // records the error's message and, unless IgnoreRefreshErrors, shows it.
    void RecordRefreshError(QStringList& Errors);

private:
    // The normalised names of one list, rebuilt on demand.
    struct TNameIndex
    {
        QHash<QString, qsizetype> FirstByKey;   // key -> smallest list position
        QHash<const QObject*, QString> Names;    // the name each entry had when indexed
        QString QuotePair;
        bool Valid = false;
    };

    void TablesChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void ViewsChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void ListChanged(TNameIndex& Index, QObject* Item, TZelCollectionNotification Action);
    template<class T>
    T* FindByName(const TZelObjectList<T>& List, TNameIndex& Index, const QString& Name) const;

    bool FIncludeSystemTables = false;
    bool FIgnoreRefreshErrors = true;
    TZelObjectList<TBaseTableInfo>* FTables;
    TZelObjectList<TBaseTableInfo>* FUserTables;
    TSystemTableInfoList* FSystemTables;
    TZelObjectList<TBaseViewInfo>* FViews;
    mutable TNameIndex FTableIndex;   // a cache: lookups are const
    mutable TNameIndex FViewIndex;
};
