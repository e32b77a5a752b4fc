#pragma once
// What the document tabs that show a dataset share: the data source and its
// grid, the text rendering of the same rows (ShowResults, MaxTextSize), the
// state label, the progress strip that row loads report to (Stop cancels
// them), and the grid options the settings bind by name. A descendant
// places the controls in its own layout. Main thread; owned by the tab's
// container.

#include "Korvane.MetadataList.h"
#include "Zel.Data.DB.h"
#include "Zel.Memo.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.Grid.Options.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.ViewPanel.Vcl.h"

#include <QtCore/QPointer>

#include <memory>

class TDLSQLDataSet;
class TSQLiteDBGrid;
class TZelLabel;
class TZelOperationProgress;

// "Scanning..." while the count is unknown (negative), else "Reading rows... "
// with the count grouped in thousands.
QString ReadingRowsText(qint64 RowsRead);

class TKorvaneGridTabView : public TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource)
    // The data source's dataset: the binding target of the shown rows.
    Q_PROPERTY(TDataSet* DataSet READ DataSet WRITE SetDataSet)
    Q_PROPERTY(bool ShowFilter READ ShowFilter WRITE SetShowFilter)
    Q_PROPERTY(bool CellSelect READ CellSelect WRITE SetCellSelect)
    Q_PROPERTY(bool ShowCellHints READ ShowCellHints WRITE SetShowCellHints)
    Q_PROPERTY(bool CellAutoHeight READ CellAutoHeight WRITE SetCellAutoHeight)
    Q_PROPERTY(bool ImmediateEditor READ ImmediateEditor WRITE SetImmediateEditor)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(bool ShowEditButtons READ ShowEditButtons WRITE SetShowEditButtons)
    Q_PROPERTY(bool ShowNullValues READ ShowNullValues WRITE SetShowNullValues)
    Q_PROPERTY(bool ShowHyperlinks READ ShowHyperlinks WRITE SetShowHyperlinks)
    Q_PROPERTY(ZelUISettingsIntf::TShowResults ShowResults READ ShowResults WRITE SetShowResults)
    Q_PROPERTY(int MaxTextSize READ MaxTextSize WRITE SetMaxTextSize)
    Q_PROPERTY(TFont* EditorFont READ EditorFont WRITE SetEditorFont)
    Q_PROPERTY(bool HighlightSuspiciousValues READ HighlightSuspiciousValues WRITE SetHighlightSuspiciousValues)
    Q_PROPERTY(ZelUIGridOptions::TZelHorzAlignment HorzAlignment READ HorzAlignment WRITE SetHorzAlignment)
    Q_PROPERTY(ZelUIGridOptions::TZelVertAlignment VertAlignment READ VertAlignment WRITE SetVertAlignment)
    Q_PROPERTY(TMetadataList* MetadataList READ MetadataList WRITE SetMetadataList)

public:
    explicit TKorvaneGridTabView(QWidget* parent = nullptr);
    ~TKorvaneGridTabView() override;

    TDataSource* DataSource() const { return FDataSource; }
    TDataSet* DataSet() const { return FDataSource->DataSet(); }
    void SetDataSet(TDataSet* Value);
    bool ShowFilter() const;
    void SetShowFilter(bool Value);
    bool CellSelect() const;
    void SetCellSelect(bool Value);
    bool ShowCellHints() const;
    void SetShowCellHints(bool Value);
    bool CellAutoHeight() const;
    void SetCellAutoHeight(bool Value);
    bool ImmediateEditor() const { return FImmediateEditor; }
    void SetImmediateEditor(bool Value);
    bool ShowImages() const;
    void SetShowImages(bool Value);
    // The product grid's cell-editor buttons, alignment and foreign keys.
    bool ShowEditButtons() const;
    void SetShowEditButtons(bool Value);
    bool ShowNullValues() const;
    void SetShowNullValues(bool Value);
    bool ShowHyperlinks() const;
    void SetShowHyperlinks(bool Value);
    TShowResults ShowResults() const { return FShowResults; }
    void SetShowResults(TShowResults Value);
    int MaxTextSize() const { return FMaxTextSize; }
    void SetMaxTextSize(int Value);
    TFont* EditorFont() const { return FEditorFont; }
    virtual void SetEditorFont(TFont* Value);
    bool HighlightSuspiciousValues() const;
    void SetHighlightSuspiciousValues(bool Value);
    ZelUIGridOptions::TZelHorzAlignment HorzAlignment() const;
    void SetHorzAlignment(ZelUIGridOptions::TZelHorzAlignment Value);
    ZelUIGridOptions::TZelVertAlignment VertAlignment() const;
    void SetVertAlignment(ZelUIGridOptions::TZelVertAlignment Value);
    TMetadataList* MetadataList() const;
    void SetMetadataList(TMetadataList* Value);

    // Row loads of the dataset report to the strip; Stop cancels them.
    void ShowProgressFor(TDLSQLDataSet* DataSet);

    TSQLiteDBGrid* Grid() const { return FGrid; }
    TZelMemo* TextResults() const { return FTextResults; }
    TZelOperationProgress* Progress() const { return FProgress; }
    TZelLabel* StateLabel() const { return FStateLabel; }
    int ReadsRunning() const { return FReadsRunning; }

    // A grid cell was double-clicked; the sender is the grid's table view.
    TNotifyEvent OnGridDblClick;

protected:
    // Grid or text by ShowResults; a descendant adds what goes with them.
    virtual void ApplyShowResults();
    void RenderText();
    // The data source's state changed: the text again, the state label.
    virtual void DataStateChanged();
    virtual void LoadEnded() {}
    // Shows the state label only when it fits beside the controls before it
    // in the row Panel lays out, so it never covers a button.
    void FitStateLabel(QWidget* Panel, std::initializer_list<QWidget*> Before);
    // Drops the bindings of the view and of the parts listed.
    void RemoveBindings(std::initializer_list<QObject*> Parts);

    TSQLiteDBGrid* FGrid = nullptr;
    TZelMemo* FTextResults = nullptr;
    TZelOperationProgress* FProgress = nullptr;
    TZelLabel* FStateLabel = nullptr;

private:
    class TStateLink;

    TDataSource* FDataSource;
    std::unique_ptr<TStateLink> FStateLink;
    TShowResults FShowResults = srGrid;
    int FMaxTextSize = 16;
    TFont* FEditorFont;
    bool FImmediateEditor = false;
    QPointer<TDLSQLDataSet> FProgressDataSet;
    int FReadsRunning = 0;
};
