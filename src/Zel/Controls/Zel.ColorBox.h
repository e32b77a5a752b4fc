#pragma once
// The colour box: a fixed-list combo box of colour swatches with readable
// names: the standard colours, the extended ones, the system colours, "None"
// (1FFFFFFF), "Default" (20000000) and a "Custom..." entry that asks the
// colour dialog for any colour (which then joins the list as a custom
// colour). Selected is the chosen colour; OnChange follows every choice.
// Main thread; owned by its parent.

#include "Zel.ComboBox.h"
#include "Zel.UI.ColorTools.h"

class TZelColorBox : public TZelCustomComboBox
{
    Q_OBJECT
    Q_PROPERTY(int Selected READ Selected WRITE SetSelected)

public:
    explicit TZelColorBox(QWidget* parent = nullptr);

    TColor Selected() const;
    // A colour the list lacks is added as a custom colour.
    void SetSelected(TColor Value);
    // The item of a colour, -1 when it is not listed.
    int IndexOfColor(TColor Value) const;
    // The item of the custom entry.
    int CustomIndex() const { return count() - 1; }
    // Asks the colour dialog (QColorDialog) for a colour, starting at
    // Selected; true when one was chosen.
    bool PickCustomColor();

    // The name shown for a colour: its list name, else "$00BBGGRR".
    static QString ColorName(TColor Value);

private:
    void AddColor(TColor Value, const QString& Name);
    void IndexChanged(int Index);

    TColor FSelected = clBlack;
};
