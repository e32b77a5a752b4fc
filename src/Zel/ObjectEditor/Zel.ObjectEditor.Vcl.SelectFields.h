#pragma once
// The field chooser: available fields on the left, the chosen ones in their
// order on the right, buttons between them to move fields across and to
// reorder. Callers work with names; the dialog shows display names.
// SelectFields is the entry point. Main thread; one dialog per call, its
// placement saved as "TfrmSelectFields".

#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QStringList>

class TZelButton;
class TZelLabel;
class TZelListBox;
class TZelPanel;

class TfrmSelectFields : public TViewForm
{
    Q_OBJECT

public:
    explicit TfrmSelectFields(QWidget* AOwner = nullptr);

    // Display names of every field, in the caller's order, and of the
    // chosen ones in chosen order (both compare without letter case).
    QStringList& AvailableFieldNames() { return FAvailableFieldNames; }
    QStringList& SelectedFieldNames() { return FSelectedFieldNames; }

    void RefreshLists();
    void UpdateButtons();
    void ArrangeControls();
    QSize GetMinimumClientSize() const override;

    void Add();
    void AddAll();
    void Remove();
    void RemoveAll();
    void MoveUp();
    void MoveDown();

    TZelListBox* AvailableList() const { return lbAvailableFields; }
    TZelListBox* SelectedList() const { return lbSelectedFields; }
    TZelButton* AddButton() const { return btnAdd; }
    TZelButton* AddAllButton() const { return btnAddAll; }
    TZelButton* RemoveButton() const { return btnRemove; }
    TZelButton* RemoveAllButton() const { return btnRemoveAll; }
    TZelButton* MoveUpButton() const { return btnMoveUp; }
    TZelButton* MoveDownButton() const { return btnMoveDown; }
    TZelButton* OKButton() const { return btnOK; }
    TZelButton* CancelButton() const { return btnCancel; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Exchanges the current chosen item with its neighbour Step away.
    void MoveSelected(int Step);

    TZelPanel* pnlTop;
    TZelPanel* pnlLeft;
    TZelLabel* lblAvailableFields;
    TZelListBox* lbAvailableFields;
    TZelPanel* pnlCenter;
    TZelButton* btnAdd;
    TZelButton* btnAddAll;
    TZelButton* btnRemove;
    TZelButton* btnRemoveAll;
    TZelButton* btnMoveUp;
    TZelButton* btnMoveDown;
    TZelPanel* pnlRight;
    TZelLabel* lblSelectedFields;
    TZelListBox* lbSelectedFields;
    TZelPanel* pnlBottom;
    TZelButton* btnOK;
    TZelButton* btnCancel;
    QStringList FAvailableFieldNames;
    QStringList FSelectedFieldNames;
    bool FInitialized = false;
};

// Shows the chooser with Names (shown by DisplayNames where given) and
// Selected; on OK Selected becomes the chosen names in chosen order, and a
// name Selected held that Names lacks is lost; on Cancel Selected stays.
// True on OK.
bool SelectFields(const QStringList& Names, const QStringList& DisplayNames, QStringList& Selected,
                  const QString& Caption);
