#pragma once
// "Export To Text File (CSV, TSV)": writes the rows of an open data set to a
// delimited text file with a chosen encoding, preamble, delimiter and (for
// comma-style files) quoting, through the CSV and TSV writers; progress and
// notes go to its log, and the written file is handed to the desktop when
// the settings ask for it. An export runs inside "Start" with the form
// disabled and cannot be cancelled. The caller sets the data set, the
// remembered folder, file and delimiter, the base name and the source, shows
// it modally and stores folder, file and delimiter back. Main thread.

#include "Korvane.ImportExportForm.h"

#include <QtCore/QChar>

class TDataSet;
class TZelRadioButton;
class TZelToggleSwitch;
class TZelGroupBox;
enum class TTextEncodingChoice;

class TfrmTextExport : public TImportExportForm
{
    Q_OBJECT

public:
    explicit TfrmTextExport(QWidget* parent = nullptr);

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* Value) { FDataSet = Value; }
    const QString& DataSetName() const { return FDataSetName; }
    void SetDataSetName(const QString& Value) { FDataSetName = Value; }
    const QString& TextDataPath() const { return FTextDataPath; }
    void SetTextDataPath(const QString& Value) { FTextDataPath = Value; }
    QString TextFileName() const;
    void SetTextFileName(const QString& Value);
    const QString& Source() const { return FSource; }
    // The caption "%s - %s" with the plain caption and the value.
    void SetSource(const QString& Value);
    // ",", ";", TAB, else the custom delimiter's first character (#0 when empty).
    QChar Delimiter() const;
    void SetDelimiter(QChar Value);

    void UpdateControlStates() override;
    // The "Start" run.
    void Export();

    TZelRadioButton* EncodingButton(TTextEncodingChoice Choice) const;
    TZelRadioButton* CommaButton() const { return FComma; }
    TZelRadioButton* SemicolonButton() const { return FSemicolon; }
    TZelRadioButton* TabButton() const { return FTab; }
    TZelRadioButton* OtherButton() const { return FOther; }
    TZelEdit* CustomDelimiterEdit() const { return FCustomDelimiter; }
    TZelToggleSwitch* WritePreambleSwitch() const { return FWritePreamble; }
    TZelToggleSwitch* AlwaysQuoteSwitch() const { return FAlwaysQuote; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    TTextEncodingChoice SelectedEncoding() const;
    void DelimiterClicked();
    void BrowseClicked();
    QString Extension() const;

    TDataSet* FDataSet = nullptr;
    QString FDataSetName;
    QString FTextDataPath;
    QString FSource;
    TZelRadioButton* FEncodings[5] = {};
    TZelToggleSwitch* FWritePreamble = nullptr;
    TZelRadioButton* FComma = nullptr;
    TZelRadioButton* FSemicolon = nullptr;
    TZelRadioButton* FTab = nullptr;
    TZelRadioButton* FOther = nullptr;
    TZelEdit* FCustomDelimiter = nullptr;
    TZelToggleSwitch* FAlwaysQuote = nullptr;
};
