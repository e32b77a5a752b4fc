#pragma once
// The SQLite schema items: tables, views and virtual tables, and inside them
// columns, indexes with their columns, triggers, the primary key, foreign
// keys, unique and check constraints; and the routines that fill them from
// the stored CREATE statements (through the statement model) or from the
// connection's column information. Every table, view and virtual table keeps
// GeneratedSQL, its DDL written from the item, up to date: rebuilt at once on
// each change outside an update bracket, once when the outermost bracket
// closes, for an item nobody observes when it is read. Identifier-valued properties hold unquoted names.
// The schema model TDLSQLiteMetadata holds these items for one connection
// and keeps them current from its schema-row cache.
// Main thread; not locked.

#include "Zel.DbCommon.BaseMetadata.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Classes.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class TDDLCache;
class TDDLItem;

// A column of an index, of a primary key or of a unique constraint: a plain
// column (FieldName) or an expression, never both.
class TSQLiteIndexFieldInfo : public TBaseIndexFieldInfo
{
    Q_OBJECT
    Q_PROPERTY(QString Collate READ Collate WRITE SetCollate)
    Q_PROPERTY(QString Expression READ Expression WRITE SetExpression)

public:
    explicit TSQLiteIndexFieldInfo(QObject* parent = nullptr);
    const QString& Collate() const { return FCollate; }
    void SetCollate(const QString& value) { SetPropertyValue(FCollate, value, QStringLiteral("Collate")); }
    const QString& Expression() const { return FExpression; }
    // A new non-empty expression empties FieldName.
    void SetExpression(const QString& value);
    // A non-empty name empties Expression.
    void SetFieldName(const QString& value) override;

private:
    QString FCollate;
    QString FExpression;
};

class TSQLitePrimaryKeyFieldInfo : public TSQLiteIndexFieldInfo
{
    Q_OBJECT
    Q_PROPERTY(bool Autoincrement READ Autoincrement WRITE SetAutoincrement)

public:
    explicit TSQLitePrimaryKeyFieldInfo(QObject* parent = nullptr);
    bool Autoincrement() const { return FAutoincrement; }
    void SetAutoincrement(bool value) { SetPropertyValue(FAutoincrement, value, QStringLiteral("Autoincrement")); }

private:
    bool FAutoincrement = false;
};

class TSQLiteCheckConstraintInfo : public TBaseConstraintInfo
{
    Q_OBJECT
    Q_PROPERTY(QString Expression READ Expression WRITE SetExpression)
    Q_PROPERTY(QString ConflictClause READ ConflictClause WRITE SetConflictClause)

public:
    explicit TSQLiteCheckConstraintInfo(QObject* parent = nullptr);
    const QString& Expression() const { return FExpression; }
    void SetExpression(const QString& value) { SetPropertyValue(FExpression, value, QStringLiteral("Expression")); }
    const QString& ConflictClause() const { return FConflictClause; }
    void SetConflictClause(const QString& value) { SetPropertyValue(FConflictClause, value, QStringLiteral("ConflictClause")); }

private:
    QString FExpression;
    QString FConflictClause;
};

class TSQLiteUniqueConstraintInfo : public TBaseConstraintInfo
{
    Q_OBJECT
    Q_PROPERTY(TZelObjectList<TSQLiteIndexFieldInfo>* Fields READ Fields WRITE SetFields)
    Q_PROPERTY(QString ConflictClause READ ConflictClause WRITE SetConflictClause)
    Q_PROPERTY(QString FieldsDisplay READ FieldsDisplay)

public:
    explicit TSQLiteUniqueConstraintInfo(QObject* parent = nullptr);
    ~TSQLiteUniqueConstraintInfo() override;
    TZelObjectList<TSQLiteIndexFieldInfo>* Fields() const { return FFields; }
    void SetFields(const TZelObjectList<TSQLiteIndexFieldInfo>* value);
    const QString& ConflictClause() const { return FConflictClause; }
    void SetConflictClause(const QString& value) { SetPropertyValue(FConflictClause, value, QStringLiteral("ConflictClause")); }
    QString FieldsDisplay() const;

private:
    void FieldsChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);

    TZelObjectList<TSQLiteIndexFieldInfo>* FFields;
    QString FConflictClause;
};

class TSQLiteForeignKeyInfo : public TBaseConstraintInfo
{
    Q_OBJECT
    Q_PROPERTY(TStringList* ChildKey READ ChildKey WRITE SetChildKey)
    Q_PROPERTY(QString ChildKeyDisplay READ ChildKeyDisplay)
    Q_PROPERTY(QString Deferrable READ Deferrable WRITE SetDeferrable)
    Q_PROPERTY(QString OnDeleteAction READ OnDeleteAction WRITE SetOnDeleteAction)
    Q_PROPERTY(QString OnUpdateAction READ OnUpdateAction WRITE SetOnUpdateAction)
    Q_PROPERTY(TIdentString ParentTableName READ ParentTableName WRITE SetParentTableName)
    Q_PROPERTY(QString Initially READ Initially WRITE SetInitially)
    Q_PROPERTY(TStringList* ParentKey READ ParentKey WRITE SetParentKey)
    Q_PROPERTY(QString ParentKeyDisplay READ ParentKeyDisplay)
    Q_PROPERTY(QString MatchIdentifier READ MatchIdentifier WRITE SetMatchIdentifier)

public:
    explicit TSQLiteForeignKeyInfo(QObject* parent = nullptr);

    TStringList* ChildKey() const { return FChildKey; }
    void SetChildKey(const TStringList* value) { FChildKey->Assign(value); }
    QString ChildKeyDisplay() const;
    const QString& Deferrable() const { return FDeferrable; }
    void SetDeferrable(const QString& value) { SetPropertyValue(FDeferrable, value, QStringLiteral("Deferrable")); }
    const QString& OnDeleteAction() const { return FOnDeleteAction; }
    void SetOnDeleteAction(const QString& value) { SetPropertyValue(FOnDeleteAction, value, QStringLiteral("OnDeleteAction")); }
    const QString& OnUpdateAction() const { return FOnUpdateAction; }
    void SetOnUpdateAction(const QString& value) { SetPropertyValue(FOnUpdateAction, value, QStringLiteral("OnUpdateAction")); }
    const TIdentString& ParentTableName() const { return FParentTableName; }
    // A new parent table empties ParentKey.
    void SetParentTableName(const TIdentString& value);
    const QString& Initially() const { return FInitially; }
    void SetInitially(const QString& value) { SetPropertyValue(FInitially, value, QStringLiteral("Initially")); }
    TStringList* ParentKey() const { return FParentKey; }
    void SetParentKey(const TStringList* value) { FParentKey->Assign(value); }
    QString ParentKeyDisplay() const;
    const QString& MatchIdentifier() const { return FMatchIdentifier; }
    void SetMatchIdentifier(const QString& value) { SetPropertyValue(FMatchIdentifier, value, QStringLiteral("MatchIdentifier")); }
    // Written as a table constraint; plain field.
    bool OnTable() const { return FOnTable; }
    void SetOnTable(bool value) { FOnTable = value; }

    // Then OnTable, notifying "OnTable".
    void CopyProperties(const QObject* Source) override;
    // OnTable, or a child key of other than one column.
    bool IsTableConstraint() const;

private:
    TStringList* FChildKey;
    QString FDeferrable;
    QString FOnDeleteAction;
    QString FOnUpdateAction;
    TIdentString FParentTableName;
    QString FInitially;
    TStringList* FParentKey;
    QString FMatchIdentifier;
    bool FOnTable = false;
};

class TSQLiteFieldInfo : public TBaseFieldInfo
{
    Q_OBJECT
    Q_PROPERTY(TIdentString NotNullConstraintName READ NotNullConstraintName WRITE SetNotNullConstraintName)
    Q_PROPERTY(QString NotNullConflictClause READ NotNullConflictClause WRITE SetNotNullConflictClause)
    Q_PROPERTY(bool Unique READ Unique WRITE SetUnique)
    Q_PROPERTY(TIdentString UniqueConstraintName READ UniqueConstraintName WRITE SetUniqueConstraintName)
    Q_PROPERTY(QString UniqueConflictClause READ UniqueConflictClause WRITE SetUniqueConflictClause)
    Q_PROPERTY(TIdentString CollateConstraintName READ CollateConstraintName WRITE SetCollateConstraintName)
    Q_PROPERTY(QString CollateValue READ CollateValue WRITE SetCollateValue)
    Q_PROPERTY(TIdentString DefaultConstraintName READ DefaultConstraintName WRITE SetDefaultConstraintName)
    Q_PROPERTY(TIdentString GeneratedConstraintName READ GeneratedConstraintName WRITE SetGeneratedConstraintName)
    Q_PROPERTY(QString GeneratedExpr READ GeneratedExpr WRITE SetGeneratedExpr)
    Q_PROPERTY(QString GeneratedStorage READ GeneratedStorage WRITE SetGeneratedStorage)
    Q_PROPERTY(TZelObjectList<TSQLiteCheckConstraintInfo>* CheckConstraints READ CheckConstraints WRITE SetCheckConstraints)
    Q_PROPERTY(QString FKDisplay READ FKDisplay WRITE SetFKDisplay)

public:
    explicit TSQLiteFieldInfo(QObject* parent = nullptr);
    ~TSQLiteFieldInfo() override;

#define ZEL_ITEM_TEXT(Type, Name)                                                          \
    const Type& Name() const { return F##Name; }                                           \
    void Set##Name(const Type& value) { SetPropertyValue(F##Name, value, QStringLiteral(#Name)); }
    ZEL_ITEM_TEXT(QString, CollateValue)
    ZEL_ITEM_TEXT(QString, UniqueConflictClause)
    ZEL_ITEM_TEXT(QString, NotNullConflictClause)
    ZEL_ITEM_TEXT(TIdentString, UniqueConstraintName)
    ZEL_ITEM_TEXT(TIdentString, CollateConstraintName)
    ZEL_ITEM_TEXT(TIdentString, NotNullConstraintName)
    ZEL_ITEM_TEXT(TIdentString, DefaultConstraintName)
    ZEL_ITEM_TEXT(TIdentString, GeneratedConstraintName)
    ZEL_ITEM_TEXT(QString, GeneratedExpr)
    ZEL_ITEM_TEXT(QString, GeneratedStorage)
#undef ZEL_ITEM_TEXT
    bool Unique() const { return FUnique; }
    void SetUnique(bool value) { SetPropertyValue(FUnique, value, QStringLiteral("Unique")); }
    // Made when first asked for: most columns have no CHECK constraint, and a
    // large schema reads tens of thousands of columns.
    TZelObjectList<TSQLiteCheckConstraintInfo>* CheckConstraints() const;
    void SetCheckConstraints(const TZelObjectList<TSQLiteCheckConstraintInfo>* value);
    // Display only: plain field.
    const QString& FKDisplay() const { return FFKDisplay; }
    void SetFKDisplay(const QString& value) { FFKDisplay = value; }

private:
    void CheckConstraintsChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);

    QString FCollateValue;
    bool FUnique = false;
    QString FUniqueConflictClause;
    QString FNotNullConflictClause;
    TIdentString FUniqueConstraintName;
    TIdentString FCollateConstraintName;
    TIdentString FNotNullConstraintName;
    TIdentString FDefaultConstraintName;
    TIdentString FGeneratedConstraintName;
    QString FGeneratedExpr;
    QString FGeneratedStorage;
    mutable TZelObjectList<TSQLiteCheckConstraintInfo>* FCheckConstraints = nullptr;   // made on first use
    QString FFKDisplay;
};

class TSQLiteIndexInfo : public TBaseIndexInfo
{
    Q_OBJECT
    Q_PROPERTY(QString Where READ Where WRITE SetWhere)
    Q_PROPERTY(bool Unique READ Unique WRITE SetUnique)

public:
    explicit TSQLiteIndexInfo(QObject* parent = nullptr);
    const QString& Where() const { return FWhere; }
    void SetWhere(const QString& value) { SetPropertyValue(FWhere, value, QStringLiteral("Where")); }
    bool Unique() const { return (Options() & ixUnique) != 0; }
    void SetUnique(bool value) { SetOptions(value ? (Options() | ixUnique) : (Options() & ~ixUnique)); }

    TBaseIndexFieldInfo* CreateIndexField() const override;
    // Each column's name quoted where needed, or its expression as written.
    QString GetIndexFieldsDisplay() const override;

private:
    QString FWhere;
};

class TSQLiteTriggerInfo : public TBaseTriggerInfo
{
    Q_OBJECT
    Q_PROPERTY(QString WhenExpression READ WhenExpression WRITE SetWhenExpression)
    Q_PROPERTY(QString WhenClause READ WhenClause WRITE SetWhenClause)
    Q_PROPERTY(QString TriggerAction READ TriggerAction WRITE SetTriggerAction)
    Q_PROPERTY(QString DatabaseEvent READ DatabaseEvent WRITE SetDatabaseEvent)
    Q_PROPERTY(TStringList* Columns READ Columns WRITE SetColumns)
    Q_PROPERTY(QString ColumnsDisplay READ ColumnsDisplay)
    Q_PROPERTY(QString TriggerBody READ TriggerBody WRITE SetTriggerBody)

public:
    explicit TSQLiteTriggerInfo(QObject* parent = nullptr);
    const QString& WhenExpression() const { return FWhenExpression; }
    void SetWhenExpression(const QString& value) { SetPropertyValue(FWhenExpression, value, QStringLiteral("WhenExpression")); }
    const QString& WhenClause() const { return FWhenClause; }
    void SetWhenClause(const QString& value) { SetPropertyValue(FWhenClause, value, QStringLiteral("WhenClause")); }
    const QString& TriggerAction() const { return FTriggerAction; }
    void SetTriggerAction(const QString& value) { SetPropertyValue(FTriggerAction, value, QStringLiteral("TriggerAction")); }
    const QString& DatabaseEvent() const { return FDatabaseEvent; }
    // Any event but UPDATE OF empties Columns.
    void SetDatabaseEvent(const QString& value);
    TStringList* Columns() const { return FColumns; }
    void SetColumns(const TStringList* value) { FColumns->Assign(value); }
    QString ColumnsDisplay() const;
    // The body as the statement model writes it; after SetTriggerBodyOf it
    // is written when first read.
    const QString& TriggerBody() const;
    void SetTriggerBody(const QString& value);
    // TriggerBody := the body the statement model writes for the stored
    // CREATE TRIGGER text sql (parsed already, so known to parse). The
    // schema model reads every trigger of a schema, and writing each body
    // would cost about what its parsing does, mostly for nobody; so for an
    // item nobody observes the text is only kept and written on first
    // reading.
    void SetTriggerBodyOf(const QString& sql);

private:
    QString FWhenExpression;
    QString FWhenClause;
    QString FTriggerAction;
    QString FDatabaseEvent;
    TStringList* FColumns;
    mutable QString FTriggerBody;
    // The CREATE text whose body TriggerBody still has to write (empty when none).
    mutable QString FBodySource;
};

// The GeneratedSQL text of a table, view or virtual table. For an item that
// someone observes it is built at once on each change, and Changed answers
// whether it moved (the observers are then told); for one that nobody
// observes, or that the schema model has just read, it is only marked due
// and built when it is first read: a schema of many tables would otherwise
// write the text of every table it reads, mostly for nobody.
class TGeneratedSQLText
{
public:
    template <class Build>
    const QString& Text(Build&& build) const
    {
        if (TZelObjectListBase::ItemsLeaving() > 0) {
            // what is read now is not what stays: built, but not kept
            FDue = true;
            FPassing = build();
            return FPassing;
        }
        if (FDue) {
            FText = build();
            FDue = false;
        }
        return FText;
    }
    // Compared with the text last built: what changed while it was due was
    // seen by nobody. While an item leaves a list (it is still in it, and
    // nothing is told once it is gone), the text is due again and the change
    // is told now.
    template <class Build>
    bool Changed(bool buildNow, Build&& build)
    {
        if (!buildNow || TZelObjectListBase::ItemsLeaving() > 0) {
            FDue = true;
            return buildNow;
        }
        FDue = false;
        QString text = build();
        if (text == FText)
            return false;
        FText = std::move(text);
        return true;
    }

private:
    // A cache of what the item's state gives; reading it builds it.
    mutable QString FText;
    mutable QString FPassing;
    mutable bool FDue = false;
};

// The update bracket shared by tables, views and virtual tables: changes
// inside it are counted and GeneratedSQL is built once when it closes (or,
// closed with BuildNow false, when it is first read).
class TSQLiteTableInfo : public TBaseTableInfo
{
    Q_OBJECT
    Q_PROPERTY(QString PrimaryKeyConflictClause READ PrimaryKeyConflictClause WRITE SetPrimaryKeyConflictClause)
    Q_PROPERTY(TIdentString PrimaryKeyConstraintName READ PrimaryKeyConstraintName WRITE SetPrimaryKeyConstraintName)
    Q_PROPERTY(TZelObjectList<TSQLitePrimaryKeyFieldInfo>* PrimaryKeyColumns READ PrimaryKeyColumns WRITE SetPrimaryKeyColumns)
    Q_PROPERTY(TZelObjectList<TSQLiteUniqueConstraintInfo>* UniqueConstraints READ UniqueConstraints WRITE SetUniqueConstraints)
    Q_PROPERTY(TZelObjectList<TSQLiteCheckConstraintInfo>* CheckConstraints READ CheckConstraints WRITE SetCheckConstraints)
    Q_PROPERTY(TZelObjectList<TSQLiteForeignKeyInfo>* ForeignKeys READ ForeignKeys WRITE SetForeignKeys)
    Q_PROPERTY(QString GeneratedSQL READ GeneratedSQL)
    Q_PROPERTY(QString ChangeScript READ ChangeScript WRITE SetChangeScript)
    Q_PROPERTY(QString LastChangeScript READ LastChangeScript WRITE SetLastChangeScript)
    Q_PROPERTY(bool WithoutRowID READ WithoutRowID WRITE SetWithoutRowID)
    Q_PROPERTY(bool Strict READ Strict WRITE SetStrict)

public:
    explicit TSQLiteTableInfo(QObject* parent = nullptr);
    ~TSQLiteTableInfo() override;

    bool IsShadow() const { return FIsShadow; }
    void SetIsShadow(bool value) { SetPropertyValue(FIsShadow, value, QStringLiteral("IsShadow")); }
    bool PrimaryKeyOnTable() const { return FPrimaryKeyOnTable; }
    void SetPrimaryKeyOnTable(bool value) { FPrimaryKeyOnTable = value; }
    const QString& PrimaryKeyConflictClause() const { return FPrimaryKeyConflictClause; }
    void SetPrimaryKeyConflictClause(const QString& value) { SetPropertyValue(FPrimaryKeyConflictClause, value, QStringLiteral("PrimaryKeyConflictClause")); }
    const TIdentString& PrimaryKeyConstraintName() const { return FPrimaryKeyConstraintName; }
    void SetPrimaryKeyConstraintName(const TIdentString& value) { SetPropertyValue(FPrimaryKeyConstraintName, value, QStringLiteral("PrimaryKeyConstraintName")); }
    TZelObjectList<TSQLitePrimaryKeyFieldInfo>* PrimaryKeyColumns() const { return FPrimaryKeyColumns; }
    void SetPrimaryKeyColumns(const TZelObjectList<TSQLitePrimaryKeyFieldInfo>* value);
    TZelObjectList<TSQLiteUniqueConstraintInfo>* UniqueConstraints() const { return FUniqueConstraints; }
    void SetUniqueConstraints(const TZelObjectList<TSQLiteUniqueConstraintInfo>* value);
    TZelObjectList<TSQLiteCheckConstraintInfo>* CheckConstraints() const { return FCheckConstraints; }
    void SetCheckConstraints(const TZelObjectList<TSQLiteCheckConstraintInfo>* value);
    TZelObjectList<TSQLiteForeignKeyInfo>* ForeignKeys() const { return FForeignKeys; }
    void SetForeignKeys(const TZelObjectList<TSQLiteForeignKeyInfo>* value);
    const QString& GeneratedSQL() const;
    const QString& ChangeScript() const { return FChangeScript; }
    void SetChangeScript(const QString& value) { SetPropertyValue(FChangeScript, value, QStringLiteral("ChangeScript")); }
    const QString& LastChangeScript() const { return FLastChangeScript; }
    void SetLastChangeScript(const QString& value) { SetPropertyValue(FLastChangeScript, value, QStringLiteral("LastChangeScript")); }
    const QString& ChangeWarnings() const { return FChangeWarnings; }
    void SetChangeWarnings(const QString& value) { SetPropertyValue(FChangeWarnings, value, QStringLiteral("ChangeWarnings")); }
    bool WithoutRowID() const { return FWithoutRowID; }
    void SetWithoutRowID(bool value) { SetPropertyValue(FWithoutRowID, value, QStringLiteral("WithoutRowID")); }
    bool Strict() const { return FStrict; }
    void SetStrict(bool value) { SetPropertyValue(FStrict, value, QStringLiteral("Strict")); }
    // The name when last read from the database; plain field.
    const QString& OriginalName() const { return FOriginalName; }
    void SetOriginalName(const QString& value) { FOriginalName = value; }

    using TNotifyPropertyChanged::NotifyPropertyChanged;
    void NotifyPropertyChanged(const QString& PropertyName) override;
    // Then PrimaryKeyOnTable and OriginalName, notifying "PrimaryKeyOnTable".
    void CopyProperties(const QObject* Source) override;
    // The stored statements: the table's, its indexes' and triggers' SQL.
    QString GetDDLText() const override;
    void Clear() override;
    TBaseIndexInfo* CreateIndex() const override;
    TBaseFieldInfo* CreateField() const override;

    void BeginUpdate();
    void EndUpdate(bool BuildNow = true);
    // PrimaryKeyOnTable, several key columns, or one with a collation.
    bool PrimaryKeyIsTableConstraint() const;

protected:
    void FieldRenamed(QObject* Sender, const QString& OldName, const QString& NewName) override;
    void FieldDeleted(const QString& FieldName) override;

private:
    void ListsUpdate(bool Starting);
    void ConstraintsChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void RegenerateSQL(bool BuildNow = true);

    bool FIsShadow = false;
    bool FPrimaryKeyOnTable = false;
    QString FPrimaryKeyConflictClause;
    TIdentString FPrimaryKeyConstraintName;
    TZelObjectList<TSQLitePrimaryKeyFieldInfo>* FPrimaryKeyColumns;
    TZelObjectList<TSQLiteUniqueConstraintInfo>* FUniqueConstraints;
    TZelObjectList<TSQLiteCheckConstraintInfo>* FCheckConstraints;
    TZelObjectList<TSQLiteForeignKeyInfo>* FForeignKeys;
    TGeneratedSQLText FGeneratedSQL;
    QString FChangeScript;
    QString FLastChangeScript;
    QString FChangeWarnings;
    int FLockCount = 0;
    int FUpdateCount = 0;
    bool FWithoutRowID = false;
    bool FStrict = false;
    QString FOriginalName;
};

class TSQLiteViewInfo : public TBaseViewInfo
{
    Q_OBJECT
    Q_PROPERTY(TStringList* Columns READ Columns WRITE SetColumns)
    Q_PROPERTY(QString ColumnsDisplay READ ColumnsDisplay)
    Q_PROPERTY(QString AsClause READ AsClause WRITE SetAsClause)
    Q_PROPERTY(TZelObjectList<TSQLiteTriggerInfo>* Triggers READ Triggers WRITE SetTriggers)
    Q_PROPERTY(QString GeneratedSQL READ GeneratedSQL)
    Q_PROPERTY(QString ChangeScript READ ChangeScript WRITE SetChangeScript)
    Q_PROPERTY(QString LastChangeScript READ LastChangeScript WRITE SetLastChangeScript)
    Q_PROPERTY(TZelObjectList<TBaseFieldInfo>* Fields READ Fields WRITE SetFields)

public:
    explicit TSQLiteViewInfo(QObject* parent = nullptr);
    ~TSQLiteViewInfo() override;

    TStringList* Columns() const { return FColumns; }
    void SetColumns(const TStringList* value) { FColumns->Assign(value); }
    QString ColumnsDisplay() const;
    const QString& AsClause() const { return FAsClause; }
    void SetAsClause(const QString& value) { SetPropertyValue(FAsClause, value, QStringLiteral("AsClause")); }
    TZelObjectList<TSQLiteTriggerInfo>* Triggers() const { return FTriggers; }
    void SetTriggers(const TZelObjectList<TSQLiteTriggerInfo>* value);
    const QString& GeneratedSQL() const;
    const QString& ChangeScript() const { return FChangeScript; }
    void SetChangeScript(const QString& value) { SetPropertyValue(FChangeScript, value, QStringLiteral("ChangeScript")); }
    const QString& LastChangeScript() const { return FLastChangeScript; }
    void SetLastChangeScript(const QString& value) { SetPropertyValue(FLastChangeScript, value, QStringLiteral("LastChangeScript")); }

    using TNotifyPropertyChanged::NotifyPropertyChanged;
    void NotifyPropertyChanged(const QString& PropertyName) override;
    QString GetDDLText() const override;
    // Columns stay.
    void Clear() override;

    void BeginUpdate();
    void EndUpdate(bool BuildNow = true);

private:
    void TriggersChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void RegenerateSQL(bool BuildNow = true);

    TStringList* FColumns;
    QString FAsClause;
    TZelObjectList<TSQLiteTriggerInfo>* FTriggers;
    TGeneratedSQLText FGeneratedSQL;
    QString FChangeScript;
    QString FLastChangeScript;
    int FLockCount = 0;
    int FUpdateCount = 0;
};

// Not a table class: sort order 0, so virtual tables come first among kinds.
class TSQLiteVirtualTableInfo : public TMetadataBaseItem
{
    Q_OBJECT
    Q_PROPERTY(TIdentString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(QString ModuleArguments READ ModuleArguments WRITE SetModuleArguments)
    Q_PROPERTY(TIdentString ModuleName READ ModuleName WRITE SetModuleName)
    Q_PROPERTY(QString GeneratedSQL READ GeneratedSQL)
    Q_PROPERTY(QString ChangeScript READ ChangeScript WRITE SetChangeScript)
    Q_PROPERTY(QString LastChangeScript READ LastChangeScript WRITE SetLastChangeScript)
    Q_PROPERTY(QString OldTableName READ OldTableName WRITE SetOldTableName)
    Q_PROPERTY(QString ChangeScript1 READ ChangeScript1 WRITE SetChangeScript1)
    Q_PROPERTY(QString ChangeScript2 READ ChangeScript2 WRITE SetChangeScript2)

public:
    explicit TSQLiteVirtualTableInfo(QObject* parent = nullptr);
    ~TSQLiteVirtualTableInfo() override;

#define ZEL_ITEM_TEXT(Type, Name)                                                          \
    const Type& Name() const { return F##Name; }                                           \
    void Set##Name(const Type& value) { SetPropertyValue(F##Name, value, QStringLiteral(#Name)); }
    ZEL_ITEM_TEXT(QString, SQL)
    ZEL_ITEM_TEXT(TIdentString, TableName)
    ZEL_ITEM_TEXT(QString, ModuleArguments)
    ZEL_ITEM_TEXT(TIdentString, ModuleName)
    ZEL_ITEM_TEXT(QString, ChangeScript)
    ZEL_ITEM_TEXT(QString, LastChangeScript)
    ZEL_ITEM_TEXT(QString, OldTableName)
    ZEL_ITEM_TEXT(QString, ChangeScript1)
    ZEL_ITEM_TEXT(QString, ChangeScript2)
#undef ZEL_ITEM_TEXT
    TZelObjectList<TBaseFieldInfo>* Fields() const { return FFields; }
    const QString& GeneratedSQL() const;
    QString FullTableName() const { return FTableName; }
    QString NativeFullTableName() const { return FTableName; }

    using TNotifyPropertyChanged::NotifyPropertyChanged;
    void NotifyPropertyChanged(const QString& PropertyName) override;
    QString GetName() const override { return FTableName; }
    QString GetDDLText() const override;
    void Clear() override;

    void BeginUpdate();
    void EndUpdate(bool BuildNow = true);

private:
    void FieldsChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void RegenerateSQL(bool BuildNow = true);

    QString FSQL;
    TIdentString FTableName;
    TZelObjectList<TBaseFieldInfo>* FFields;
    QString FModuleArguments;
    TIdentString FModuleName;
    TGeneratedSQLText FGeneratedSQL;
    QString FChangeScript;
    QString FLastChangeScript;
    int FLockCount = 0;
    int FUpdateCount = 0;
    QString FOldTableName;
    QString FChangeScript1;
    QString FChangeScript2;
};

// --- reading items from the schema ------------------------------------------

// The schema model's column factory (a TSQLiteFieldInfo unless it says otherwise).
using TCreateFieldInfo = std::function<TBaseFieldInfo*()>;

// Fills the table from its SQL (one CREATE TABLE statement): columns, primary
// key, foreign keys, unique and check constraints, identifiers unquoted.
// Raises "Parsing unsuccessful: ...", EInvalidCast for another statement
// kind, and "Could not extract column information" for CREATE TABLE ... AS.
void ParseCreateTable(TSQLiteTableInfo* Table, const TCreateFieldInfo& CreateFieldInfo = {});
// The entry's indexes that have SQL (SQLite's own have none).
void ReadIndexes(TSQLiteTableInfo* Table, const TDDLItem* Entry);
void ReadTriggers(TSQLiteTableInfo* Table, const TDDLItem* Entry);
// As ReadTriggers; temporary when the view itself is in temp.
void ReadViewTriggers(TSQLiteViewInfo* View, const TDDLItem* Entry);
void ParseCreateView(TSQLiteViewInfo* View);
// Columns from the connection's column information of the object Name:
// sizes as decimal text, so a missing size reads "0".
void ReadFieldsFromDatabase(TDLSQLiteDatabase* Database, const QString& Name,
                            TZelObjectList<TBaseFieldInfo>* List, const TCreateFieldInfo& CreateFieldInfo = {});

// Adds "A virtual table name is required." and "A module name is required."
// for a blank name and module; never raises.
void ValidateVirtualTable(const TSQLiteVirtualTableInfo* Item, TStringList* Errors);

// --- the schema model -----------------------------------------------------------

// The object lists of one database or of one of its schemas; the schema
// tree reads either through it. The lists belong to the implementer.
class ISQLiteDB : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{3E26B6F8-8408-40EC-8F46-56E442EA2230}")
    virtual TZelObjectList<TBaseTableInfo>* GetTables() const = 0;
    virtual TZelObjectList<TBaseTableInfo>* GetUserTables() const = 0;
    virtual TSystemTableInfoList* GetSystemTables() const = 0;
    virtual TZelObjectList<TBaseViewInfo>* GetViews() const = 0;
    virtual TZelObjectList<TSQLiteVirtualTableInfo>* GetVirtualTables() const = 0;
    virtual TZelObjectList<TSQLiteTableInfo>* GetShadowTables() const = 0;
};

// One schema of the connection (main, temp or an attached database): the
// model's items of that schema, in the model's order; owns none of them.
class TAttachedDatabase : public TCloneableItem, public ISQLiteDB
{
    Q_OBJECT

public:
    explicit TAttachedDatabase(QObject* parent = nullptr);
    ~TAttachedDatabase() override;

    // As the connection lists it.
    const QString& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const QString& value) { SetPropertyValue(FDatabaseName, value, QStringLiteral("DatabaseName")); }
    TZelObjectList<TBaseTableInfo>* Tables() const { return FTables; }
    TZelObjectList<TBaseTableInfo>* UserTables() const { return FUserTables; }
    TSystemTableInfoList* SystemTables() const { return FSystemTables; }
    TZelObjectList<TBaseViewInfo>* Views() const { return FViews; }
    TZelObjectList<TSQLiteVirtualTableInfo>* VirtualTables() const { return FVirtualTables; }
    TZelObjectList<TSQLiteTableInfo>* ShadowTables() const { return FShadowTables; }

    TZelObjectList<TBaseTableInfo>* GetTables() const override { return FTables; }
    TZelObjectList<TBaseTableInfo>* GetUserTables() const override { return FUserTables; }
    TSystemTableInfoList* GetSystemTables() const override { return FSystemTables; }
    TZelObjectList<TBaseViewInfo>* GetViews() const override { return FViews; }
    TZelObjectList<TSQLiteVirtualTableInfo>* GetVirtualTables() const override { return FVirtualTables; }
    TZelObjectList<TSQLiteTableInfo>* GetShadowTables() const override { return FShadowTables; }

private:
    QString FDatabaseName;
    TZelObjectList<TBaseTableInfo>* FTables;
    TZelObjectList<TBaseTableInfo>* FUserTables;
    TSystemTableInfoList* FSystemTables;
    TZelObjectList<TBaseViewInfo>* FViews;
    TZelObjectList<TSQLiteVirtualTableInfo>* FVirtualTables;
    TZelObjectList<TSQLiteTableInfo>* FShadowTables;
};

class TAttachedDatabases : public TZelObjectList<TAttachedDatabase>
{
    Q_OBJECT

public:
    using TZelObjectList<TAttachedDatabase>::TZelObjectList;
    TZelObjectListBase* NewEmptyList() const override { return new TAttachedDatabases(); }
};

// The schema of one open database: tables (user, system and shadow tables
// apart), views and virtual tables of every schema, one entry per schema,
// the references between objects and the DDL text of the whole database.
// Bound to a connection (Database), it reads the schema when the connection
// connects, empties itself before it disconnects and reads again when the
// connection reports a schema change outside an update bracket. A refresh
// re-reads only the objects whose schema rows were added or changed and
// frees the deleted ones; a modified object keeps its item, the items inside
// it are new. The connection is not owned: a connection that goes first is
// forgotten without being read.
class TDLSQLiteMetadata : public TBaseMetadata, public ISQLiteDB
{
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteDatabase* Database READ Database WRITE SetDatabase)
    Q_PROPERTY(QString AliasName READ AliasName)
    Q_PROPERTY(ZelSQLite3Database::TDatabaseStatus Status READ Status)
    Q_PROPERTY(TZelObjectList<TSQLiteVirtualTableInfo>* VirtualTables READ VirtualTables)
    Q_PROPERTY(TZelObjectList<TSQLiteTableInfo>* ShadowTables READ ShadowTables)
    Q_PROPERTY(QString DDL READ DDL)
    Q_PROPERTY(bool Modified READ Modified)
    Q_PROPERTY(TAttachedDatabases* AttachedDatabases READ AttachedDatabases)

public:
    Q_INVOKABLE explicit TDLSQLiteMetadata(QObject* AOwner = nullptr);
    ~TDLSQLiteMetadata() override;

    TDLSQLiteDatabase* Database() const { return FDatabase; }
    // Another connection (or none) empties the model first; binding reads nothing.
    void SetDatabase(TDLSQLiteDatabase* value);
    // Empty when unbound.
    QString AliasName() const;
    // dsUnavailable when unbound.
    TDatabaseStatus Status() const;
    TZelObjectList<TSQLiteVirtualTableInfo>* VirtualTables() const { return FVirtualTables; }
    TZelObjectList<TSQLiteTableInfo>* ShadowTables() const { return FShadowTables; }
    const QString& DDL() const { return FDDL; }
    // The last refresh found an added, changed or deleted schema row.
    bool Modified() const { return FModified; }
    TAttachedDatabases* AttachedDatabases() const { return FAttachedDatabases; }
    const TDDLCache& DDLCache() const { return *FDDLCache; }

    // Raised with the model as sender; bindable by name.
    TDBNotifyEvent AfterRefresh, BeforeRefresh, OnRenameAlias, OnChange;
    // Raised, when assigned, inside a read that starts from an empty model
    // (the first read of a connection): once the new tables are in Tables,
    // UserTables, SystemTables and ShadowTables with their names and flags,
    // sorted, and before any of them is read. A view may list them then while
    // their columns, keys, indexes and triggers, the views, the references and
    // the DDL text are read; until the read ends nothing reads them but the
    // view's listing. A read ended early (a Stop) takes the tables not read
    // yet out again, so the model ends as a read in one pass leaves it.
    // Unassigned, the tables are made and read one after the other.
    TDBNotifyEvent OnObjectsListed;

    // The refresh with its progress texts, between BeforeRefresh and
    // AfterRefresh (raised also when it fails). Objects that fail are
    // recorded, the rest, the references and the DDL text are refreshed all
    // the same, and one error lists every failure at the end.
    void Refresh() override;
    // Empties the items and the schema-row cache; DDL and Modified stay.
    void Clear() override;
    void BeginUpdate() { ++FLockCount; }
    // The outermost close refreshes when the schema version moved and then
    // raises OnChange; it raises OnChange alone when only the data version or
    // the change count moved.
    void EndUpdate();

    void ClassifyTables() override;
    void RefreshTables(QStringList& Errors) override;
    void RefreshViews(QStringList& Errors) override;
    virtual void RefreshVirtualTables(QStringList& Errors);
    void RefreshObjects(QStringList& Errors) override;
    // Never used here: an assertion failure.
    void ReadTableNames(QStringList& List, bool SystemTables) override;
    void ReadViewNames(QStringList& List) override;
    TBaseTableInfo* CreateTableInfo() override;
    TBaseViewInfo* CreateViewInfo() override;
    TBaseFieldInfo* CreateFieldInfo() override;
    // The stored SQL of the cache's row; empty when there is none.
    QString GetTableDDL(const QString& FullName) override;
    QString GetViewDDL(const QString& FullName) override;
    // These forward to the connection.
    QString GetObjectDDL(const QString& OwnerName, const QString& ObjectName) override;
    QString GetTriggerDDL(const QString& OwnerName, const QString& TriggerName, bool IsTemporary) override;
    void GetTriggerNames(const QString& TableName, QStringList& List) override;
    void GetTemporaryTriggerNames(const QString& TableName, QStringList& List) override;
    bool IsSystemTable(const QString& TableName) override;
    bool IsTemporaryTable(const QString& TableName) override;
    bool IsTemporaryView(const QString& ViewName) override;
    // A table, else a view, else a virtual table of that name.
    bool FindObject(const QString& ObjectName, QObject*& Obj) override;

    // One schema's names, from the schema-row cache.
    void GetTableNames(const QString& DatabaseName, QStringList& TableNames, bool IncludeSystemTables,
                       bool IncludeShadowTables) const;
    void GetViewNames(const QString& DatabaseName, QStringList& ViewNames) const;
    void GetVirtualTableNames(const QString& DatabaseName, QStringList& ViewNames) const;

    // Appends the TableName of every other table with a foreign key into
    // that table (a key refers into its own table's schema), one line per
    // key, restricted to keys whose parent key holds FieldName unless it is
    // empty; Keys, when given, gets the key of each line.
    void GetReferences(const QString& TableName, const QString& FieldName, QStringList& List,
                       QList<TSQLiteForeignKeyInfo*>* Keys = nullptr) const;
    void GetReferences(const TBaseTableInfo* TableInfo, const QString& FieldName, QStringList& List,
                       QList<TSQLiteForeignKeyInfo*>* Keys = nullptr) const;
    int GetReferenceCount(const QString& TableName, const QString& FieldName) const;

    Q_INVOKABLE void DatabaseAfterConnect(QObject* Sender);
    Q_INVOKABLE void DatabaseBeforeDisconnect(QObject* Sender);
    Q_INVOKABLE void DatabaseRenameAlias(QObject* Sender);
    Q_INVOKABLE void DatabaseChange(QObject* Sender);

    // ISQLiteDB
    TZelObjectList<TBaseTableInfo>* GetTables() const override { return Tables(); }
    TZelObjectList<TBaseTableInfo>* GetUserTables() const override { return UserTables(); }
    TSystemTableInfoList* GetSystemTables() const override { return SystemTables(); }
    TZelObjectList<TBaseViewInfo>* GetViews() const override { return Views(); }
    TZelObjectList<TSQLiteVirtualTableInfo>* GetVirtualTables() const override { return FVirtualTables; }
    TZelObjectList<TSQLiteTableInfo>* GetShadowTables() const override { return FShadowTables; }

protected:
    virtual void DoAfterRefresh();
    virtual void DoBeforeRefresh();
    virtual void DoRenameAlias();
    void DoChange();

private:
    void CheckBound() const;
    void CheckForChanges();
    void RecordVersions();
    void Notification();
    // A new item (IsNew) is seen only by its list, inside the list's
    // bracket: its GeneratedSQL is left to be built when first read.
    void RefreshTableInfo(TSQLiteTableInfo* Table, const TDDLItem* Entry, bool IsNew);
    void RefreshViewInfo(TSQLiteViewInfo* View, const TDDLItem* Entry, bool IsNew);
    void RefreshVirtualTableInfo(TSQLiteVirtualTableInfo* VirtualTable, const TDDLItem* Entry, bool IsNew);
    void FillImplicitParentKeys();
    void RefreshAttachedDatabases();
    void RefreshReferences();
    void RefreshDDLText();
    void TablesChangedHere(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void VirtualTablesChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    TCreateFieldInfo FieldFactory();

    TDLSQLiteDatabase* FDatabase = nullptr;
    TZelObjectList<TSQLiteVirtualTableInfo>* FVirtualTables;
    TZelObjectList<TSQLiteTableInfo>* FShadowTables;
    QString FDDL;
    int FLockCount = 0;
    std::unique_ptr<TDDLCache> FDDLCache;
    bool FModified = false;
    // This refresh lists its new tables before it reads them (OnObjectsListed).
    bool FListFirst = false;
    QString FSchemaVersion;
    // What the connection reported at the last refresh outside a bracket or
    // at the last OnChange: the data version does not move for the
    // connection's own writes, the change count does.
    QString FDataVersion;
    qint64 FTotalChanges = -1;
    TAttachedDatabases* FAttachedDatabases;
    QMetaObject::Connection FDestroyedConnection;
};
