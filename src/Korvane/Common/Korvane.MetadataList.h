#pragma once
// The databases the user has open: one schema model per entry, with a
// parallel owning list of their connections (in the order of opening). The
// list opens and closes databases, finds them by alias or file, keeps the
// schema tree's selection (the node, the object behind it, its database)
// across refreshes and designer changes, passes the connections' and
// models' events on, and is the process's layout cache. One instance,
// owned by the main view model; main thread.

#include "Korvane.LayoutCache.Intf.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Collections.h"
#include "Zel.System.NotifyProperty.h"
#include "Zel.System.Services.h"

#include <QtCore/QHash>
#include <QtCore/QString>

class TStringList;

class TMetadataList : public TZelObjectList<TDLSQLiteMetadata>, public ILayoutCache, public INotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QObject* CurrentItem READ CurrentItem WRITE SetCurrentItem)
    Q_PROPERTY(QObject* CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(TDLSQLiteMetadata* CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)

public:
    explicit TMetadataList(QObject* parent = nullptr);
    ~TMetadataList() override;

    // The one instance, null while there is none.
    static TMetadataList* Instance();

    QObject* CurrentItem() const { return FCurrentItem; }
    void SetCurrentItem(QObject* value);
    QObject* CurrentObject() const { return FCurrentObject; }
    void SetCurrentObject(QObject* value);
    TDLSQLiteMetadata* CurrentMetadata() const { return FCurrentMetadata; }
    void SetCurrentMetadata(TDLSQLiteMetadata* value);
    // True while a designer applies its changes.
    bool ApplyingChanges() const { return FApplyingChanges; }

    TSQLEvent AfterExecute;
    TDBNotifyEvent AfterRefresh, OnChange, OnBeginUIUpdate, OnEndUIUpdate;
    // A schema model's OnObjectsListed passed on (Sender = the model): its
    // tables are listed, their details are still being read.
    TDBNotifyEvent OnObjectsListed;

    // Opens the file, or makes it current when it is open already (alias,
    // read-only flag and key then unused). Extensions of the file's profile
    // that fail add one line each to Failures.
    void OpenDatabase(const QString& FileName, const QString& Alias, bool OpenReadOnly,
        const QByteArray& EncryptionKey, TStringList* Failures);
    void CloseCurrentDatabase();
    void CloseAllDatabases();
    // The connection of an entry (the lists run in parallel).
    TDLSQLiteDatabaseExt* DatabaseOf(const TDLSQLiteMetadata* Metadata) const;
    // By file identity; never an in-memory or unnamed database.
    TDLSQLiteMetadata* GetMetadata(const QString& FileName) const;
    Q_INVOKABLE TDLSQLiteMetadata* FindAlias(const QString& Alias) const;
    Q_INVOKABLE TDLSQLiteMetadata* FindAliasByFileName(const QString& FileName) const;
    // By alias (A to Z without letter case) when the setting asks for it.
    void AlphaSort();
    Q_INVOKABLE void SelectItem(const QString& AliasName, const QString& ItemName);
    Q_INVOKABLE void GetCurrentItemName(QString& AliasName, QString& ItemName) const;

    // ILayoutCache
    QString GetLayout(const QString& Key) override;
    void SetLayout(const QString& Key, const QString& Value) override;

    // INotifyPropertyChanged, handed to the notifier.
    void NotifyPropertyChanged(QObject* Sender, const QString& PropertyName) override;
    void AddObserver(const TPropertyChangedEvent& Handler) override;
    void RemoveObserver(const TPropertyChangedEvent& Handler) override;

    Q_INVOKABLE void DatabaseAfterExecute(QObject* Sender, const QString& SQL);
    Q_INVOKABLE void DatabaseChange(QObject* Sender);
    Q_INVOKABLE void MetadataBeforeRefresh(QObject* Sender);
    Q_INVOKABLE void MetadataAfterRefresh(QObject* Sender);
    Q_INVOKABLE void MetadataObjectsListed(QObject* Sender);
    Q_INVOKABLE void MetadataRenameAlias(QObject* Sender);
    Q_INVOKABLE void EditorBeforeApplyChanges(QObject* Sender, QObject* Source, QObject* Target);
    Q_INVOKABLE void EditorAfterApplyChanges(QObject* Sender, QObject* Source, QObject* Target);

    // The object a schema-tree node stands for, and the database it belongs to.
    QObject* FindItemObject(QObject* Item) const;
    TDLSQLiteMetadata* FindItemMetadata(QObject* Item) const;

protected:
    void CollectionChanged(QObject* Item, TZelCollectionNotification Action) override;

private:
    void ObjectDestroyed(QObject* Sender);
    void Report(const QString& PropertyName);
    // The item is a schema model or one of the lists that stand for it.
    bool StandsForModel(QObject* Item) const;
    // After a refresh of Model: whether the current item differs from before it.
    bool CurrentItemChanged(TDLSQLiteMetadata* Model) const;

    TZelObjectList<TDLSQLiteDatabase>* FDatabases;
    TDLSQLiteMetadata* FCurrentMetadata = nullptr;
    QObject* FCurrentItem = nullptr;
    QObject* FCurrentObject = nullptr;
    QString FSavedItemName;
    QString FCurrentItemJson;
    TNotifyPropertyChanged* FNotifier;
    bool FDestroying = false;
    QHash<QString, QString> FLayouts;
    bool FApplyingChanges = false;
};

class TLayoutCacheServiceFactory : public TServiceFactory
{
public:
    static IInterfacePtr CreateService();
    static TClass ClassType() { return &TMetadataList::staticMetaObject; }
};
