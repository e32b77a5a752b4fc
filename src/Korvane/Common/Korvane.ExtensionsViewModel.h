#pragma once
// The Extensions tab's view model: the automatic extensions and those of the
// current database's connection, and the functions and collations the
// selected one registers, as three read-only datasets. Connecting,
// disconnecting, loading an extension and changes of the automatic
// extensions queue one refresh for a burst; every refresh probes each
// library again. It also hands the SQL highlighters the current database's
// function and collation names. Main thread.

#include "Korvane.SQLite3.Extensions.h"
#include "Zel.ObjectDataSet.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QPointer>

#include <memory>

class IAsync;
class TSQLite3DriverHackExtensionDetail;

// The names the highlighters get without a database: the engine's built-in
// functions, then its three collations, comma-separated.
const QString& DefaultFunctionNames();

class TKorvaneExtensionsViewModel : public TViewModel
{
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata* Metadata READ Metadata WRITE SetMetadata)
    Q_PROPERTY(TBaseObjectDataSet* ExtensionsDataSet READ ExtensionsDataSet)
    Q_PROPERTY(TBaseObjectDataSet* FunctionsDataSet READ FunctionsDataSet)
    Q_PROPERTY(TBaseObjectDataSet* CollationsDataSet READ CollationsDataSet)
    Q_PROPERTY(TSQLiteExtensionInfo* CurrentExtension READ CurrentExtension)

public:
    Q_INVOKABLE explicit TKorvaneExtensionsViewModel(QObject* parent = nullptr);
    ~TKorvaneExtensionsViewModel() override;

    TDLSQLiteMetadata* Metadata() const { return FMetadata; }
    void SetMetadata(TDLSQLiteMetadata* Value);
    TBaseObjectDataSet* ExtensionsDataSet() const { return FExtensionsDataSet.get(); }
    TBaseObjectDataSet* FunctionsDataSet() const { return FFunctionsDataSet.get(); }
    TBaseObjectDataSet* CollationsDataSet() const { return FCollationsDataSet.get(); }
    TSQLiteExtensionInfo* CurrentExtension() const { return FCurrentExtension; }
    const KorvaneExtensions::TExtensionList& Extensions() const { return *FExtensions; }

    Q_INVOKABLE void DatabaseAfterConnect(QObject* Sender);
    Q_INVOKABLE void DatabaseAfterDisconnect(QObject* Sender);
    Q_INVOKABLE void AutoExtensionsChanged(QObject* Sender);
    // After the current database's extension profile changed: at once.
    Q_INVOKABLE void RefreshProfiles();

private:
    TDLSQLiteDatabaseExt* Connection() const;
    void QueueRefresh();
    void RefreshExtensions();
    void UpdateLoadWithDatabase(TDLSQLiteDatabaseExt* Database);
    void SelectCurrentRow();
    void SetCurrentExtension(TSQLiteExtensionInfo* Value);
    void Show(TBaseObjectDataSet* DataSet, TZelObjectListBase* Items);
    void PublishFunctionNames(TDLSQLiteDatabaseExt* Database);
    void BindConnection(TDLSQLiteDatabase* Database, bool On);

    QPointer<TDLSQLiteMetadata> FMetadata;
    QPointer<TDLSQLiteDatabase> FBoundDatabase;
    std::unique_ptr<KorvaneExtensions::TExtensionList> FExtensions;
    std::unique_ptr<TSQLiteExtensionInfo> FDummyExtension;
    std::unique_ptr<TBaseObjectDataSet> FExtensionsDataSet;
    std::unique_ptr<TBaseObjectDataSet> FFunctionsDataSet;
    std::unique_ptr<TBaseObjectDataSet> FCollationsDataSet;
    TSQLiteExtensionInfo* FCurrentExtension = nullptr;
    TSQLite3DriverHackExtensionDetail* FDriver = nullptr;
    std::shared_ptr<IAsync> FAsync;
    bool FDestroying = false;
};
