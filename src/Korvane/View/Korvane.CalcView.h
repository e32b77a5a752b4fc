#pragma once
// The number cell editor: a small fixed-size window with one numeric edit
// box whose calculator drops down at once. The calculator computes in double
// precision, so integer values a double cannot hold exactly (2^53 and
// beyond) are refused with a message instead of being rounded. Main thread;
// EditNumber creates, shows modally and frees the window.

#include "Korvane.CellEditorForm.h"

class TField;
class TZelButton;
class TZelCalcEdit;

class TfrmCalcView : public TCellEditorForm
{
    Q_OBJECT

public:
    explicit TfrmCalcView(QWidget* parent = nullptr);

    // Given, of a numeric type and not read-only itself.
    static bool IsNumericField(TField* field);
    static bool IsIntegerField(TField* field);
    // False for no field and for an integer value of magnitude 2^53 or more.
    static bool CanEdit(TField* field);
    // ReadOnly: a read-only view opened it; the value is shown, never written.
    static void EditNumber(TField* field, bool ReadOnly = false);

    TZelCalcEdit* Edit() const { return FEdit; }
    TZelButton* OKButton() const { return FOKButton; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Layout() override;

    QWidget* FEditPanel = nullptr;
    TZelCalcEdit* FEdit = nullptr;
    TZelButton* FOKButton = nullptr;
    TZelButton* FCancelButton = nullptr;
    bool FInitialized = false;
    bool FReadOnly = false;
};
