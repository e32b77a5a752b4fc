#pragma once
// What the settings remember of databases: the databases open at exit (with
// their attached databases and extensions) and the column lists per alias
// and table for code completion. Plain published data that the serializer
// saves; the engine layer reads and fills it. Main thread.

#include "Zel.SQLite3.Extensions.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Collections.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QString>

class TDbItem : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString AliasName READ AliasName WRITE SetAliasName)
    Q_PROPERTY(QString EncryptionKey READ EncryptionKey WRITE SetEncryptionKey)

public:
    explicit TDbItem(QObject* parent = nullptr);

    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& value);
    const QString& AliasName() const { return FAliasName; }
    void SetAliasName(const QString& value);
    // The plain key in memory; the settings file holds it protected.
    const QString& EncryptionKey() const { return FEncryptionKey; }
    void SetEncryptionKey(const QString& value);

private:
    QString FFileName;
    QString FAliasName;
    QString FEncryptionKey;
};

class TDbItemList : public TZelObjectList<TDbItem>
{
    Q_OBJECT

public:
    explicit TDbItemList(QObject* parent = nullptr);
};

class TDbCacheItem : public TDbItem
{
    Q_OBJECT
    Q_PROPERTY(bool OpenReadOnly READ OpenReadOnly WRITE SetOpenReadOnly)
    Q_PROPERTY(TDbItemList* DbItems READ DbItems WRITE SetDbItems)
    Q_PROPERTY(TExtensionList* Extensions READ Extensions WRITE SetExtensions)
    Q_PROPERTY(QString Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(QString DiagramLayout READ DiagramLayout WRITE SetDiagramLayout)

public:
    explicit TDbCacheItem(QObject* parent = nullptr);

    bool OpenReadOnly() const { return FOpenReadOnly; }
    void SetOpenReadOnly(bool value);
    // The attached databases.
    TDbItemList* DbItems() const { return FDbItems; }
    void SetDbItems(TDbItemList* value);
    TExtensionList* Extensions() const { return FExtensions; }
    void SetExtensions(TExtensionList* value);
    const QString& Layout() const { return FLayout; }
    void SetLayout(const QString& value);
    const QString& DiagramLayout() const { return FDiagramLayout; }
    void SetDiagramLayout(const QString& value);

private:
    bool FOpenReadOnly = false;
    TDbItemList* FDbItems;
    TExtensionList* FExtensions;
    QString FLayout;
    QString FDiagramLayout;
};

class TDbCache : public TZelObjectList<TDbCacheItem>
{
    Q_OBJECT

public:
    explicit TDbCache(QObject* parent = nullptr);
};

class TColumnsCacheItem : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString AliasName READ AliasName WRITE SetAliasName)
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(TStringList* Columns READ Columns WRITE SetColumns)

public:
    explicit TColumnsCacheItem(QObject* parent = nullptr);

    const QString& AliasName() const { return FAliasName; }
    void SetAliasName(const QString& value);
    const QString& TableName() const { return FTableName; }
    void SetTableName(const QString& value);
    TStringList* Columns() const { return FColumns; }
    void SetColumns(TStringList* value);

private:
    QString FAliasName;
    QString FTableName;
    TStringList* FColumns;
};

// At most one item per alias and table (both compared exactly), none with no columns.
class TColumnsCache : public TZelObjectList<TColumnsCacheItem>
{
    Q_OBJECT

public:
    explicit TColumnsCache(QObject* parent = nullptr);

    TColumnsCacheItem* Find(const QString& AliasName, const QString& TableName) const;
    // Stores the table's columns; an empty list forgets the table.
    void SetColumns(const QString& AliasName, const QString& TableName, const QStringList& Columns);
    void ClearAlias(const QString& AliasName);
    void RenameAlias(const QString& OldAliasName, const QString& NewAliasName);
    // Renames the item Find gives, if any (a second item of the new name may result).
    void RenameTable(const QString& AliasName, const QString& OldTableName, const QString& NewTableName);
};
