#pragma once
// "Import Text File (CSV, TSV)": loads a delimited text file into a new
// table (its columns worked out from the file) or an existing one. A chosen
// file sets the encoding, delimiter, header row and decimal separator and
// proposes the destination from its name; the import (TTextImportRun) runs
// on the UI thread in one transaction with progress, a confirmed Cancel and
// a log, and closing is refused while it runs. Main thread.

#include "Korvane.ImportExportForm.h"

#include <QtCore/QChar>
#include <QtCore/QStringList>

class TDLSQLiteDatabase;
class TZelComboBox;
class TZelGroupBox;
class TZelToggleSwitch;
enum class TTextEncodingChoice;

class TfrmTextImport : public TImportExportForm
{
    Q_OBJECT

public:
    explicit TfrmTextImport(QWidget* parent = nullptr);
    ~TfrmTextImport() override;

    // Setting it runs the detection when it names an existing file.
    QString TextFileName() const;
    void SetTextFileName(const QString& Value);
    const QString& TextDataPath() const { return FTextDataPath; }
    void SetTextDataPath(const QString& Value) { FTextDataPath = Value; }
    TDLSQLiteDatabase* Database() const { return FDatabase; }
    void SetDatabase(TDLSQLiteDatabase* Value) { FDatabase = Value; }
    const QString& ImportedTable() const { return FImportedTable; }
    bool Busy() const override { return FImporting; }
    bool Importing() const { return FImporting; }

    void UpdateControlStates() override;
    // The detection steps on the file-name edit's file.
    void Detect();
    // The destination from the file name, replacing the user's choice.
    void ProposeDestination();
    void ReloadTableList();
    // "Start": asks to cancel while importing, else runs the import.
    void StartClicked();

    TZelRadioButton* EncodingButton(TTextEncodingChoice Choice) const;
    TZelRadioButton* CommaButton() const { return FComma; }
    TZelRadioButton* SemicolonButton() const { return FSemicolon; }
    TZelRadioButton* TabButton() const { return FTab; }
    TZelRadioButton* OtherButton() const { return FOther; }
    TZelEdit* CustomDelimiterEdit() const { return FCustomDelimiter; }
    TZelRadioButton* NewTableButton() const { return FNewTable; }
    TZelRadioButton* ExistingTableButton() const { return FExistingTable; }
    TZelEdit* TableNameEdit() const { return FTableNameEdit; }
    TZelComboBox* TablesComboBox() const { return FTablesCombo; }
    TZelToggleSwitch* DeleteExistingDataSwitch() const { return FDeleteExisting; }
    TZelToggleSwitch* FieldNamesOnFirstRowSwitch() const { return FFieldNames; }
    TZelToggleSwitch* AutoDetectSwitch() const { return FAutoDetect; }
    QChar DecimalSeparator() const { return FDecimalSeparator; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TTextEncodingChoice SelectedEncoding() const;
    QChar Delimiter() const;
    void FileNameChanged();
    void BrowseClicked();
    void RunImport();
    void SetDestination(bool NewTable);

    QString FTextDataPath;
    TDLSQLiteDatabase* FDatabase = nullptr;
    QString FImportedTable;
    bool FImporting = false;
    bool FCanceled = false;
    QChar FDecimalSeparator;
    int FDetectedCodePage = -1;
    QStringList FTableNames;
    TZelRadioButton* FEncodings[5] = {};
    TZelRadioButton* FComma = nullptr;
    TZelRadioButton* FSemicolon = nullptr;
    TZelRadioButton* FTab = nullptr;
    TZelRadioButton* FOther = nullptr;
    TZelEdit* FCustomDelimiter = nullptr;
    TZelRadioButton* FNewTable = nullptr;
    TZelEdit* FTableNameEdit = nullptr;
    TZelRadioButton* FExistingTable = nullptr;
    TZelComboBox* FTablesCombo = nullptr;
    TZelToggleSwitch* FDeleteExisting = nullptr;
    TZelToggleSwitch* FFieldNames = nullptr;
    TZelToggleSwitch* FAutoDetect = nullptr;
};

// Unchecks a radio button of an exclusive group (Qt keeps one checked otherwise).
void UncheckRadio(TZelRadioButton* Button);
// A toggle switch with its caption at the metrics' height.
TZelToggleSwitch* MakeSwitch(QWidget* Parent, const QString& Caption, const QString& Name);
