#pragma once
// The record editor: the current record of a dataset as a form, one
// labelled data-aware editor per visible data field stacked in a group box
// that scrolls, with a navigator and OK (posts a pending edit) and Cancel
// (cancels it). It edits through the dataset and holds no values. The
// caller creates it without owner, sets DataSet, calls Execute and frees
// it. Main thread.

#include "Zel.Data.DB.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QList>

class TZelButton;
class TZelDBNavigator;
class TZelGroupBox;
class TZelLabel;
class TZelScrollBar;

class TfrmRecordEditor : public TViewForm
{
    Q_OBJECT
    Q_PROPERTY(TDataSet* DataSet READ DataSet WRITE SetDataSet)

public:
    explicit TfrmRecordEditor(QWidget* parent = nullptr);
    ~TfrmRecordEditor() override;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* Value) { FDataSet = Value; }
    // Set before Execute by a read-only view: a record viewer whose editors
    // show the values and refuse changes, whose navigator only moves, and
    // whose BLOB editors open read-only, whatever the dataset allows.
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }

    // Builds the editors and shows the window modally; a visible data field
    // of a type without an editor raises "Unsupported field type" first.
    void Execute();
    // What Execute does before the modal loop (tests show the window
    // themselves).
    void BuildEditors();

    // The editors in field order, and the label above each.
    const QList<QWidget*>& Editors() const { return FEditors; }
    const QList<TZelLabel*>& Labels() const { return FLabels; }
    TZelGroupBox* GroupBox() const { return FRecordGroupBox; }
    QWidget* TopPanel() const { return FTopPanel; }
    TZelScrollBar* ScrollBar() const { return FScrollBar; }
    TZelDBNavigator* Navigator() const { return FNavigator; }
    // The scroll bar as the arithmetic sees it: position 0 to
    // Maximum - PageSize + 1.
    int ScrollMaximum() const { return FMax; }
    int ScrollPageSize() const { return FPage; }
    int LargeChange() const { return FLargeChange; }

    // The BLOB buttons' choice for "Auto": the image, text or hex editor.
    enum TBlobEditor { beImage, beText, beHex };
    static TBlobEditor AutoBlobEditor(TField* Field);
    void EditBlob(TField* Field, TBlobEditor Editor);

    void ScrollTo(int Position);
    void Wheel(bool Down);
    // Brings the editor and its label into view.
    void ScrollIntoView(QWidget* Editor);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayoutWidths();
    void FitGroupBox();
    void SyncPosition();
    void DataChanged();
    QWidget* CreateEditor(TField* Field);

    QWidget* FBottomPanel = nullptr;
    TZelButton* FCancelButton = nullptr;
    TZelButton* FOKButton = nullptr;
    QWidget* FMainPanel = nullptr;
    QWidget* FTopPanel = nullptr;
    TZelGroupBox* FRecordGroupBox = nullptr;
    TZelScrollBar* FScrollBar = nullptr;
    TDataSource* FDataSource = nullptr;
    TZelDBNavigator* FNavigator = nullptr;
    TDataSet* FDataSet = nullptr;
    bool FReadOnly = false;
    QList<QWidget*> FEditors;
    QList<TZelLabel*> FLabels;
    int FGroupHeight = 0;
    int FMax = 1000;
    int FPage = 0;
    int FSmallChange = 30;
    int FLargeChange = 100;
    class TChangeLink;
    TChangeLink* FChangeLink = nullptr;
};
