#pragma once
// The Data tab's view model: the rows of the table or view selected in the
// schema tree, read through a keyset-paged table dataset it owns. It keeps
// them current: a schema change or a display setting that changes the
// fields builds them again (the cursor restored), a data change refreshes
// and finds the current record again within 5000 rows. A 100 ms check
// looks for changes while the main window is active; refreshes are queued,
// and one that meets a row load, a running refresh or another active form
// waits 50 ms. Errors of a refresh close the dataset silently. Main thread.

#include "Zel.Data.StorageSettings.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QPointer>

#include <functional>
#include <memory>

class IAsync;

class TKorvaneDataViewModel : public TViewModel
{
    Q_OBJECT
    Q_PROPERTY(TDLTable* DataSet READ DataSet)
    Q_PROPERTY(QObject* CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(int MaxBlobSize READ MaxBlobSize WRITE SetMaxBlobSize)
    Q_PROPERTY(bool ShowRecordNumbers READ ShowRecordNumbers WRITE SetShowRecordNumbers)
    Q_PROPERTY(bool ShowRecordCount READ ShowRecordCount WRITE SetShowRecordCount)
    Q_PROPERTY(ZelDataStorageSettings::TNumTimeType NumTimeType READ NumTimeType WRITE SetNumTimeType)
    Q_PROPERTY(QString BooleanValues READ BooleanValues WRITE SetBooleanValues)

public:
    Q_INVOKABLE explicit TKorvaneDataViewModel(QObject* parent = nullptr);
    ~TKorvaneDataViewModel() override;

    TDLTable* DataSet() const { return FDataSet.get(); }
    QObject* CurrentObject() const { return FCurrentObject; }
    // A schema item opens its rows (its quoted name, filter cleared); none
    // closes them; any other object keeps what is shown.
    void SetCurrentObject(QObject* Value);
    bool ShowImages() const { return FShowImages; }
    void SetShowImages(bool Value);
    int MaxBlobSize() const { return FMaxBlobSize; }
    void SetMaxBlobSize(int Value);
    bool ShowRecordNumbers() const { return FShowRecordNumbers; }
    void SetShowRecordNumbers(bool Value);
    bool ShowRecordCount() const { return FDataSet->RecordCounting(); }
    void SetShowRecordCount(bool Value) { FDataSet->SetRecordCounting(Value); }
    // Change triggers only: the conventions themselves are process-wide.
    TNumTimeType NumTimeType() const { return FNumTimeType; }
    void SetNumTimeType(TNumTimeType Value);
    const QString& BooleanValues() const { return FBooleanValues; }
    void SetBooleanValues(const QString& Value);

    // The view's bracket around every refresh (bound by the factory).
    TNotifyEvent OnBeforeRefresh, OnAfterRefresh;

    Q_INVOKABLE void Refresh(QObject* Sender);
    Q_INVOKABLE void MetadataChange(QObject* Sender);
    Q_INVOKABLE void TypeMappingsChanged(QObject* Sender);

    // The periodic check's body.
    void CheckForChanges();
    void DoRefresh();
    bool RefreshPending() const { return FRefreshPending; }
    bool Refreshing() const { return FRefreshing; }
    // Refreshes run so far (a figure for tests and benchmarks).
    int RefreshCount() const { return FRefreshCount; }

private:
    bool OpenInBrowse() const;
    void ScheduleRefresh();
    void ScheduleRefreshLater();
    void ScheduleRefreshIfBrowsing();
    void PrepareFields(const QString& KeyFields);
    void RememberVersions();

    std::unique_ptr<TDLTable> FDataSet;
    QPointer<QObject> FCurrentObject;
    bool FShowImages = false;
    bool FRefreshPending = false;
    bool FRefreshing = false;
    bool FShowRecordNumbers = false;
    QString FSchemaVersion, FDataVersion;
    qint64 FTotalChanges = 0;
    int FMaxBlobSize = 0;
    TNumTimeType FNumTimeType = ntJulianDay;
    QString FBooleanValues;
    bool FTypeMappingsChanged = false;
    std::shared_ptr<IAsync> FAsync;
    bool FRecordNumbersChanged = false;
    int FRefreshCount = 0;
};
