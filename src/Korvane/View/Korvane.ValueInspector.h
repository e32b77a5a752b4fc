#pragma once
// The value inspector: one grid cell explained in the engine's terms (the
// column's declared type, STRICT type or affinity, the storage classes it
// allows, access; the value's storage class, exact value, length,
// contents, the number read as a date, a note when the stored class does
// not fit the declared type), and that one value rewritten with a chosen
// storage class by an UPDATE of its row after a confirmation. A JSONB
// BLOB shows its JSON too. Main thread; Inspect creates, shows modally and
// frees the window.

#include "Zel.SQLite3.ValueInfo.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>

class QComboBox;
class QSplitter;
class TDLSQLiteDatabase;
class TField;
class TSynJSONSyn;
class TZelButton;
class TZelLabel;
class TZelSynMemo;
class TZelToggleSwitch;

class TfrmValueInspector : public TViewForm
{
    Q_OBJECT

public:
    explicit TfrmValueInspector(QWidget* parent = nullptr);

    // Nothing for a missing field or connection, or the record-number field.
    static void Inspect(TField* Field, TDLSQLiteDatabase* Database);

    // The report's lines, with the closing note when given.
    QString BuildReport(const QString& Note) const;
    // The value memo's text with the loaded value's line breaks; exactly
    // the loaded text while unchanged.
    QString EditedText() const;
    TSQLiteStorageOption SelectedOption() const;
    const QList<TSQLiteStorageOption>& Options() const { return FOptions; }
    bool CanWrite() const { return FCanWrite; }
    const QString& KeyWhere() const { return FKeyWhere; }
    const QString& KeyShown() const { return FKeyShown; }
    const QString& JsonText() const { return FJsonText; }
    // The statement Apply runs.
    QString UpdateStatement() const;
    void ApplyClick();

    TZelSynMemo* ReportMemo() const { return FReportMemo; }
    TZelSynMemo* ValueMemo() const { return FValueMemo; }
    TZelSynMemo* JsonMemo() const { return FJsonMemo; }
    QComboBox* StorageCombo() const { return FStorageCombo; }
    TZelLabel* StorageLabel() const { return FStorageLabel; }
    TZelButton* ApplyButton() const { return FApplyButton; }
    TZelToggleSwitch* WrapCheck() const { return FWrapCheck; }
    QWidget* JsonPanel() const { return FJsonPanel; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool GetRowIdentity(QString& TableName);
    void LoadValue();
    void RefreshStorageOptions();
    void UpdateApplyButton();
    int ReportLimit() const;
    void ApplyReportHeight();
    void ApplyJsonShare();

    QSplitter* FSplitter = nullptr;
    QSplitter* FJsonSplitter = nullptr;
    QWidget* FTopBand = nullptr;
    QWidget* FEditPanel = nullptr;
    TZelSynMemo* FReportMemo = nullptr;
    TZelLabel* FStorageLabel = nullptr;
    QComboBox* FStorageCombo = nullptr;
    TZelLabel* FValueLabel = nullptr;
    TZelToggleSwitch* FWrapCheck = nullptr;
    TZelSynMemo* FValueMemo = nullptr;
    QWidget* FJsonPanel = nullptr;
    TZelLabel* FJsonLabel = nullptr;
    TZelSynMemo* FJsonMemo = nullptr;
    TSynJSONSyn* FJsonHighlighter = nullptr;
    TZelButton* FApplyButton = nullptr;
    TZelButton* FCloseButton = nullptr;
    bool FInitialized = false;
    TField* FField = nullptr;
    TDLSQLiteDatabase* FDatabase = nullptr;
    QString FTableName;
    QString FKeyWhere;
    QString FKeyShown;
    bool FKeyIsRowID = false;
    std::int64_t FRowID = 0;
    bool FCanWrite = false;
    QString FWhyReadOnly;
    bool FStrict = false;
    TSQLiteStorageClass FStorage = scNull;
    QString FOriginalText;
    QString FLineBreak;
    QString FOriginalAsEdited;
    TSQLiteStorageClass FLoadedStored = scNull;
    QList<TSQLiteStorageOption> FOptions;
    int FJsonShare = 50;
    QString FJsonText;
};
