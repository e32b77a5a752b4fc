#pragma once
// The schema tree's model over the open databases: which children each node
// has and in which order, the texts, names and icon names of the nodes, the
// record counts delivered for objects, the busy icon of a database while
// its connection works, and the open-database list's changes relayed to the
// view. Nodes are the schema model's own objects (a node is known by its
// object); the root is the TMetadataList and is not shown. Icon names are
// base names ("pngTable"); the view turns them into images. Owned by the
// main view model; main thread.

#include "Zel.UI.TreeViewAdapter.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>
#include <memory>

class IAsync;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TMetadataBaseItem;
class TMetadataList;
class TRecordCounter;

class TTreeViewAdapterSQLiteMetadata : public TTreeViewAdapter
{
    Q_OBJECT
    Q_PROPERTY(TMetadataList* MetadataList READ MetadataList WRITE SetMetadataList)
    Q_PROPERTY(bool ShowObjectDetails READ ShowObjectDetails WRITE SetShowObjectDetails)
    Q_PROPERTY(bool GroupObjectsByType READ GroupObjectsByType WRITE SetGroupObjectsByType)
    Q_PROPERTY(bool GroupObjectsByAttached READ GroupObjectsByAttached WRITE SetGroupObjectsByAttached)
    Q_PROPERTY(bool ShowRecordCounts READ ShowRecordCounts WRITE SetShowRecordCounts)
    Q_PROPERTY(bool ShowSystemTables READ ShowSystemTables WRITE SetShowSystemTables)
    Q_PROPERTY(bool ShowShadowTables READ ShowShadowTables WRITE SetShowShadowTables)

public:
    Q_INVOKABLE explicit TTreeViewAdapterSQLiteMetadata(QObject* parent = nullptr);
    ~TTreeViewAdapterSQLiteMetadata() override;

    QObject* GetRoot() const override;
    // Stores another list and notifies "Root"; observers and counts stay
    // wired to the old one (SetMetadataList re-wires).
    void SetRoot(QObject* Value) override;
    QString GetText(QObject* Item) const override;
    QString GetName(QObject* Item) const override;
    QString GetIconName(QObject* Item) const override;
    QObject* GetItem(QObject* Parent, int Index) const override;
    int GetItemCount(QObject* Parent) const override;

    TMetadataList* MetadataList() const { return FMetadataList; }
    void SetMetadataList(TMetadataList* value);
    bool ShowObjectDetails() const { return FShowObjectDetails; }
    void SetShowObjectDetails(bool value) { SetOption(FShowObjectDetails, value, QStringLiteral("ShowObjectDetails")); }
    bool GroupObjectsByType() const { return FGroupObjectsByType; }
    void SetGroupObjectsByType(bool value) { SetOption(FGroupObjectsByType, value, QStringLiteral("GroupObjectsByType")); }
    bool GroupObjectsByAttached() const { return FGroupObjectsByAttached; }
    void SetGroupObjectsByAttached(bool value)
    {
        SetOption(FGroupObjectsByAttached, value, QStringLiteral("GroupObjectsByAttached"));
    }
    bool ShowRecordCounts() const { return FShowRecordCounts; }
    // Off: every count leaves the cache and the tree at once.
    void SetShowRecordCounts(bool value);
    bool ShowSystemTables() const { return FShowSystemTables; }
    void SetShowSystemTables(bool value) { SetOption(FShowSystemTables, value, QStringLiteral("ShowSystemTables")); }
    bool ShowShadowTables() const { return FShowShadowTables; }
    void SetShowShadowTables(bool value) { SetOption(FShowShadowTables, value, QStringLiteral("ShowShadowTables")); }

    // A count delivered for an object of the database with that alias: kept
    // under the count key, and the object's node redrawn. Dropped while
    // counts are off, so switching them off leaves none behind.
    Q_INVOKABLE void RecordCountReceived(QObject* Sender, const QString& AliasName, const QString& ObjectName,
                                         qint64 RecordCount);
    // Alias, the character of code 0, object name.
    static QString CountKey(const QString& AliasName, const QString& ObjectName);
    bool HasRecordCount(const QString& AliasName, const QString& ObjectName) const;

    // A database's tables are listed ahead of their details (the list's
    // OnObjectsListed): passed on to the view as its children listed.
    Q_INVOKABLE void MetadataObjectsListed(QObject* Sender);

    // Runs every 500 ms; public so that a test need not wait for it.
    void CheckBusyStates();
    // The hold-begin hook: paints the busy icon before the work blocks.
    void DatabaseHoldBegan(TDLSQLiteDatabase* Database);

    // Set by the main window: the busy check pauses while it answers true.
    static std::function<bool()> MainWindowMinimized;

    TRecordCounter* RecordCounter() const { return FRecordCounter; }

private:
    void SetOption(bool& field, bool value, const QString& name);
    void MetadataListChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void ClearRecordCounts();
    void PruneCountCache();
    void PruneBusyShown();
    QString ObjectText(const TMetadataBaseItem* Item) const;
    // The text of a node, or with AsName its name.
    QString NodeText(QObject* Item, bool AsName) const;
    // The children of a database or one schema of it.
    int ObjectSetCount(QObject* Db) const;
    QObject* ObjectSetItem(QObject* Db, int Index) const;
    // Every table, view and virtual table of every open database.
    void ForEachCountedObject(const std::function<void(TDLSQLiteMetadata*, TMetadataBaseItem*)>& Proc) const;

    TMetadataList* FMetadataList = nullptr;
    bool FShowObjectDetails = false;
    bool FGroupObjectsByType = false;
    bool FGroupObjectsByAttached = false;
    TRecordCounter* FRecordCounter;
    QHash<QString, qint64> FCountCache;
    bool FShowRecordCounts = false;
    bool FShowSystemTables = false;
    bool FShowShadowTables = false;
    std::shared_ptr<IAsync> FAsync;
    QHash<const QObject*, bool> FBusyShown;
};
