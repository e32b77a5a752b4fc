#pragma once
// The layout metrics of every window built in code: control sizes and
// spacings in dialog units of the main form's font, turned into pixels.
// H is the horizontal base unit, V the vertical one; a horizontal value is
// MulDiv(units, H, 4), a vertical one MulDiv(units, V, 8). Observers of the
// service (INotifyPropertyChanged) hear "BaseUnits" when H or V changed.
// Main thread.

#include "Zel.System.Interfaces.h"

#include <QtGui/QFont>

#include <memory>

class QWidget;

class IUxGuide : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{C066A258-30C6-4D25-93F7-FDF19DA35D73}")
    // control sizes
    virtual int GetCommandButtonWidth() = 0;
    virtual int GetCommandButtonHeight() = 0;
    virtual int GetCheckBoxHeight() = 0;
    virtual int GetToggleSwitchHeight() = 0;
    virtual int GetToggleSwitchWidth() = 0;
    virtual int GetComboBoxHeight() = 0;
    virtual int GetOptionButtonHeight() = 0;
    virtual int GetTextBoxHeight() = 0;
    virtual int GetTextLabelHeight() = 0;
    virtual int GetScreenTextHeight() = 0;
    virtual int GetProgressBarHeight() = 0;
    virtual int GetRadioButtonHeight() = 0;
    virtual int GetSliderHeight() = 0;
    // spacings
    virtual int GetSpacingDialogBoxMarginVert() = 0;
    virtual int GetSpacingDialogBoxMarginHorz() = 0;
    virtual int GetSpacingTextParagraphVert() = 0;
    virtual int GetSpacingTextLabelVert() = 0;
    virtual int GetSpacingTextLabelHorz() = 0;
    virtual int GetSpacingRelatedControlsHorz() = 0;
    virtual int GetSpacingRelatedControlsVert() = 0;
    virtual int GetSpacingUnrelatedControlsHorz() = 0;
    virtual int GetSpacingUnrelatedControlsVert() = 0;
    virtual int GetSpacingFirstControlInGroupBoxVert() = 0;
    virtual int GetSpacingBetweenControlsInGroupBoxVert() = 0;
    virtual int GetSpacingLastControlInGroupBoxVert() = 0;
    virtual int GetSpacingBetweenButtonsVert() = 0;
    virtual int GetSpacingBetweenButtonsHorz() = 0;
    virtual int GetSpacingFromLeftEdgeOfGroupBoxHorz() = 0;
    virtual int GetSpacingSmallestSpaceBetweenControlsHorz() = 0;
    virtual int GetSpacingSmallestSpaceBetweenControlsVert() = 0;
    virtual int GetSpacingTextLabelBesideControlVert() = 0;
    virtual int GetSpacingCheckBoxBesideButtonVert() = 0;
    // default sizes, base units and state
    virtual int GetDefaultMemoHeight() = 0;
    virtual int GetDefaultGridHeight() = 0;
    virtual int GetDefaultSplitterWidth() = 0;
    virtual int GetDefaultSplitterHeight() = 0;
    virtual int GetHorzBaseUnits() = 0;
    virtual int GetVertBaseUnits() = 0;
    virtual QFont GetMainFont() = 0;
    virtual QWidget* GetMainForm() = 0;
    virtual void SetMainForm(QWidget* Value) = 0;
    virtual void CheckModified() = 0;
};

// The service; raises "Service factory not found for {C066A258-...}" when
// the metrics unit is not linked.
std::shared_ptr<IUxGuide> UxGuide();
