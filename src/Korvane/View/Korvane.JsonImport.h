#pragma once
// The file import dialog for JSON, XML, HTML and spreadsheet files: the
// reader follows the chosen file's extension (the command's format only sets
// the caption, filter and default extension); what it found shows in the
// "Detected" box, with a source-table choice for files of several tables;
// the rows go to a new or an existing table in one transaction
// (TFileImportRun), with counts on "Start" while it runs and a Cancel that
// asks nothing. The log is never cleared. Main thread.

#include "Korvane.ImportExportForm.h"

#include "Zel.Data.DataImporter.h"

#include <QtCore/QStringList>

#include <memory>

class TDLSQLiteDatabase;
class TZelComboBox;
class TZelToggleSwitch;
class TZelLabel;

class TfrmJsonImport : public TImportExportForm
{
    Q_OBJECT

public:
    explicit TfrmJsonImport(QWidget* parent = nullptr);
    ~TfrmJsonImport() override;

    TZelImportFormat ImportFormat() const { return FFormat; }
    // Sets the caption too.
    void SetImportFormat(TZelImportFormat Value);
    // Setting it runs the detection.
    QString FileName() const;
    void SetFileName(const QString& Value);
    const QString& DataPath() const { return FDataPath; }
    void SetDataPath(const QString& Value) { FDataPath = Value; }
    TDLSQLiteDatabase* Database() const { return FDatabase; }
    void SetDatabase(TDLSQLiteDatabase* Value) { FDatabase = Value; }
    const QString& ImportedTable() const { return FImportedTable; }
    bool Busy() const override { return FImporting; }
    bool Detected() const { return FDetected; }
    TZelDataImporter* Importer() const { return FImporter.get(); }

    void UpdateControlStates() override;
    // Loads the file unless the detection already belongs to it.
    void Detect();
    void ProposeDestination();
    void ReloadTableList();
    void StartClicked();

    QWidget* TablePanel() const { return FTablePanel; }
    TZelComboBox* TableComboBox() const { return FTableCombo; }
    TZelMemo* DetectedMemo() const { return FDetectedMemo; }
    TZelRadioButton* NewTableButton() const { return FNewTable; }
    TZelRadioButton* ExistingTableButton() const { return FExistingTable; }
    TZelEdit* TableNameEdit() const { return FTableNameEdit; }
    TZelComboBox* TablesComboBox() const { return FTablesCombo; }
    TZelToggleSwitch* DeleteExistingDataSwitch() const { return FDeleteExisting; }
    // The caption, default extension and filter of a format.
    static QString FormatCaption(TZelImportFormat Format);
    static QString FormatExtension(TZelImportFormat Format);
    static QString FormatFilter(TZelImportFormat Format);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowDetected();
    void SourceTableChanged();
    void BrowseClicked();
    void RunImport();

    QString FDataPath;
    TDLSQLiteDatabase* FDatabase = nullptr;
    QString FImportedTable;
    bool FImporting = false;
    bool FCanceled = false;
    TZelImportFormat FFormat = ifJSON;
    bool FDetected = false;
    QString FDetectedFor;
    std::unique_ptr<TZelDataImporter> FImporter;
    QStringList FTableNames;
    QWidget* FTablePanel = nullptr;
    TZelComboBox* FTableCombo = nullptr;
    TZelMemo* FDetectedMemo = nullptr;
    TZelRadioButton* FNewTable = nullptr;
    TZelEdit* FTableNameEdit = nullptr;
    TZelRadioButton* FExistingTable = nullptr;
    TZelComboBox* FTablesCombo = nullptr;
    TZelToggleSwitch* FDeleteExisting = nullptr;
};
