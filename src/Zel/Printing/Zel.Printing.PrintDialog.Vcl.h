#pragma once
// The "Print" dialog: printer, pages, copies and collation, print mode with
// its sheet, odd or even pages, order, duplex and printing into a file. The
// choice goes into the report's print options on OK; Cancel puts the
// engine's previous printer back. A page-numbers text outside the form
// "1,3,5-12" keeps the dialog open with that description as the message.
// Main thread.

#include "Zel.Printing.Report.Vcl.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <memory>

class QLabel;
class TImageList;
class TZelButton;
class TZelComboBox;
class TZelEdit;
class TZelGroupBox;
class TZelImageComboBox;
class TZelLabel;
class TZelRadioButton;
class TZelSpinEdit;
class TZelToggleSwitch;

class TfrxPrintDialog : public TViewForm
{
    Q_OBJECT

public:
    explicit TfrxPrintDialog(QWidget* parent = nullptr);
    ~TfrxPrintDialog() override;

    TfrxReport* AReport = nullptr;
    TfrxDuplexMode ADuplexMode = dmNone;

    // The collated (74 x 52 units) or uncollated (92 x 40) picture at Scale.
    static QImage CollatePicture(bool Collated, double Scale, const QColor& Background);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void PrinterSelected();
    void PropertiesClick();
    void PrintModeChanged();
    void ShowCollatePicture();
    void OKClick();
    void CancelClick();
    void FillSheets(int KeepCode);
    int SheetCode() const;

public:
    TZelButton* FOKButton = nullptr;
    TZelButton* FCancelButton = nullptr;
    TZelGroupBox* FPrinterGroupBox = nullptr;
    TZelLabel* FWhereDescLabel = nullptr;
    TZelLabel* FWhereLabel = nullptr;
    TZelLabel* FNameLabel = nullptr;
    TZelImageComboBox* FPrintersComboBox = nullptr;
    TZelButton* FPropertiesButton = nullptr;
    TZelToggleSwitch* FFileCheckBox = nullptr;
    TZelGroupBox* FPagesGroupBox = nullptr;
    TZelLabel* FDescriptionLabel = nullptr;
    TZelRadioButton* FAllRadioButton = nullptr;
    TZelRadioButton* FCurrentPageRadioButton = nullptr;
    TZelRadioButton* FPageNumbersRadioButton = nullptr;
    TZelEdit* FPageNumbersEdit = nullptr;
    TZelGroupBox* FCopiesGroupBox = nullptr;
    TZelLabel* FCopiesLabel = nullptr;
    QLabel* FCollateImage = nullptr;
    QLabel* FNonCollateImage = nullptr;
    TZelSpinEdit* FCopiesEdit = nullptr;
    TZelToggleSwitch* FCollateCheckBox = nullptr;
    TZelGroupBox* FScaleGroupBox = nullptr;
    TZelLabel* FPageSizeLabel = nullptr;
    TZelComboBox* FPageSizeComboBox = nullptr;
    TZelComboBox* FPrintModeComboBox = nullptr;
    TZelGroupBox* FOtherGroupBox = nullptr;
    TZelLabel* FPrintLabel = nullptr;
    TZelLabel* FDuplexLabel = nullptr;
    TZelLabel* FOrderLabel = nullptr;
    TZelComboBox* FPrintPagesComboBox = nullptr;
    TZelComboBox* FDuplexComboBox = nullptr;
    TZelComboBox* FOrderComboBox = nullptr;

private:
    std::unique_ptr<TImageList> FPrinterImageList;
    int OldIndex = -1;
    bool FDone = false;
};
