#pragma once
// The layout-metrics service: base units measured against the main form's
// font, rechecked every 100 ms; a change of either unit is announced once
// as "BaseUnits" with the guide as sender. One instance for the process,
// made at the first request of the service (its timer needs the
// application's event loop). Main thread.

#include "Zel.System.NotifyProperty.h"
#include "Zel.System.Services.h"
#include "Zel.System.Types.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QPointer>

#include <functional>

class TThreadTimer;

// Measures a font: the width of the 52 letters A-Z a-z and the text height.
// May raise; the guide then falls back to the system dialog units.
using TUxGuideMeasurer = std::function<void(const QFont& Font, int& Extent52, int& TextHeight)>;
// nullptr restores the QFontMetrics measurer.
void SetUxGuideMeasurer(TUxGuideMeasurer Measurer);

// H from the 52-letter extent: (extent / 26 + 1) / 2, halves to even.
int HorzBaseUnitsFromExtent(int Extent52);

class TUxGuide : public TNotifyPropertyChanged, public IUxGuide
{
    Q_OBJECT

public:
    explicit TUxGuide(QObject* parent = nullptr);
    ~TUxGuide() override;

    using TNotifyPropertyChanged::NotifyPropertyChanged;

    int GetCommandButtonWidth() override;
    int GetCommandButtonHeight() override;
    int GetCheckBoxHeight() override;
    int GetToggleSwitchHeight() override;
    int GetToggleSwitchWidth() override;
    int GetComboBoxHeight() override;
    int GetOptionButtonHeight() override;
    int GetTextBoxHeight() override;
    int GetTextLabelHeight() override;
    int GetScreenTextHeight() override;
    int GetProgressBarHeight() override;
    int GetRadioButtonHeight() override;
    int GetSliderHeight() override;
    int GetSpacingDialogBoxMarginVert() override;
    int GetSpacingDialogBoxMarginHorz() override;
    int GetSpacingTextParagraphVert() override;
    int GetSpacingTextLabelVert() override;
    int GetSpacingTextLabelHorz() override;
    int GetSpacingRelatedControlsHorz() override;
    int GetSpacingRelatedControlsVert() override;
    int GetSpacingUnrelatedControlsHorz() override;
    int GetSpacingUnrelatedControlsVert() override;
    int GetSpacingFirstControlInGroupBoxVert() override;
    int GetSpacingBetweenControlsInGroupBoxVert() override;
    int GetSpacingLastControlInGroupBoxVert() override;
    int GetSpacingBetweenButtonsVert() override;
    int GetSpacingBetweenButtonsHorz() override;
    int GetSpacingFromLeftEdgeOfGroupBoxHorz() override;
    int GetSpacingSmallestSpaceBetweenControlsHorz() override;
    int GetSpacingSmallestSpaceBetweenControlsVert() override;
    int GetSpacingTextLabelBesideControlVert() override;
    int GetSpacingCheckBoxBesideButtonVert() override;
    int GetDefaultMemoHeight() override;
    int GetDefaultGridHeight() override;
    int GetDefaultSplitterWidth() override;
    int GetDefaultSplitterHeight() override;
    int GetHorzBaseUnits() override;
    int GetVertBaseUnits() override;
    QFont GetMainFont() override;
    QWidget* GetMainForm() override { return FMainForm; }
    void SetMainForm(QWidget* Value) override { FMainForm = Value; }
    void CheckModified() override;

private:
    void Tick(QObject* Sender);
    int Horz(int Units) { return MulDiv(Units, GetHorzBaseUnits(), 4); }
    int Vert(int Units) { return MulDiv(Units, GetVertBaseUnits(), 8); }

    int FVertBaseUnits = 0;
    int FHorzBaseUnits = 0;
    TThreadTimer* FTimer;
    bool FMainFormCreated = false;
    QPointer<QWidget> FMainForm;
};

class TUxGuideServiceFactory : public TServiceFactory
{
public:
    static IInterfacePtr CreateService();
    static TClass ClassType() { return &TUxGuide::staticMetaObject; }
};
