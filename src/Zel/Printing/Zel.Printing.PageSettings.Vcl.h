#pragma once
// The "Page Settings" dialog: paper size, orientation and margins of one
// report page, shown in the designer's unit (cm, or inches), and whether the
// result goes to the current page or to all pages. Every number is read
// before anything is written: one that does not read keeps the dialog open
// at its edit, and the page stays as it was. Main thread.

#include "Zel.Printing.Report.Vcl.h"
#include "Zel.UI.ViewForm.Vcl.h"

class QLabel;
class TZelButton;
class TZelComboBox;
class TZelEdit;
class TZelGroupBox;
class TZelLabel;
class TZelRadioButton;

enum TfrxDesignerUnits { duCM, duInches, duPixels, duChars };

class TfrxPageSettingsForm : public TViewForm
{
    Q_OBJECT

public:
    explicit TfrxPageSettingsForm(QWidget* parent = nullptr);

    TfrxReportPage* Page() const { return FPage; }
    void SetPage(TfrxReportPage* Value) { FPage = Value; }
    TfrxReport* Report() const { return FReport; }
    void SetReport(TfrxReport* Value) { FReport = Value; }
    bool NeedRebuild() const;
    void HideOther();
    TfrxDesignerUnits Units() const { return FUnits; }

    // Reads a length as typed: "," and "." both count as the decimal separator, blanks are dropped.
    static bool ReadNumber(const QString& Text, double& Value);
    // A whole value plainly, any other with two decimals in the user's locale.
    static QString ShowNumber(double Value);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillFields();
    void SizeOrOrientationChanged();
    void ShowPicture();
    void OKClick();
    double Factor() const;

public:
    TZelButton* FOKButton = nullptr;
    TZelButton* FCancelButton = nullptr;
    TZelGroupBox* FSizeGroupBox = nullptr;
    TZelLabel* FWidthLabel = nullptr;
    TZelLabel* FHeightLabel = nullptr;
    TZelLabel* FWidthUnitLabel = nullptr;
    TZelLabel* FHeightUnitLabel = nullptr;
    TZelEdit* FWidthEdit = nullptr;
    TZelEdit* FHeightEdit = nullptr;
    TZelComboBox* FSizeComboBox = nullptr;
    TZelGroupBox* FOrientationGroupBox = nullptr;
    QLabel* FPortraitImage = nullptr;
    QLabel* FLandscapeImage = nullptr;
    TZelRadioButton* FPortraitRadioButton = nullptr;
    TZelRadioButton* FLandscapeRadioButton = nullptr;
    TZelGroupBox* FMarginsGroupBox = nullptr;
    TZelLabel* FLeftLabel = nullptr;
    TZelLabel* FTopLabel = nullptr;
    TZelLabel* FRightLabel = nullptr;
    TZelLabel* FBottomLabel = nullptr;
    TZelLabel* FLeftUnitLabel = nullptr;
    TZelLabel* FTopUnitLabel = nullptr;
    TZelLabel* FRightUnitLabel = nullptr;
    TZelLabel* FBottomUnitLabel = nullptr;
    TZelEdit* FMarginLeftEdit = nullptr;
    TZelEdit* FMarginTopEdit = nullptr;
    TZelEdit* FMarginRightEdit = nullptr;
    TZelEdit* FMarginBottomEdit = nullptr;
    TZelGroupBox* FOtherGroupBox = nullptr;
    TZelRadioButton* FApplyToCurrentRadioButton = nullptr;
    TZelRadioButton* FApplyToAllRadioButton = nullptr;

private:
    TfrxReportPage* FPage = nullptr;
    TfrxReport* FReport = nullptr;
    TfrxDesignerUnits FUnits = duCM;
    bool FUpdating = false;
};

// The orientation picture of Size pixels, drawn in code: a page with its fold and lines of text.
QImage OrientationPicture(bool Landscape, int Size);
