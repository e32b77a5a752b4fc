/*
 * Shows the rows of one dataset either in a grid or as rendered text, and keeps a state label and
 * a progress strip up to date with them. A private data link turns state and active changes of the
 * data source into DataStateChanged, which renders the text again and refreshes the label, while
 * the grid is attached to the same source directly. Load callbacks hooked onto a dataset drive the
 * strip and a count of running reads. Most grid options pass straight through to the grid; the
 * result mode, text limit and editor font are held here. The destructor undoes hooks, bindings and
 * link while the controls still exist.
 */
#include "Korvane.GridTabView.h"

#include "Korvane.DBGrid.h"
#include "Korvane.DataTools.Vcl.h"
#include "Korvane.MainDataPopup.Intf.h"
#include "Korvane.TextPopup.Intf.h"
#include "Korvane.ViewTools.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.DBGrid.h"
#include "Zel.Labels.h"
#include "Zel.OperationProgress.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Fonts.Vcl.h"

#include <QtWidgets/QHBoxLayout>
#include <QtCore/QLocale>
#include <QtWidgets/QMenu>

using namespace Qt::StringLiterals;

ZEL_REGISTER_EVENTS(TKorvaneGridTabView, ZEL_EVENT(TKorvaneGridTabView, OnGridDblClick))

QString ReadingRowsText(qint64 RowsRead)
{
    if (RowsRead < 0)
        return LoadResString(u"Scanning..."_s);
    QLocale locale;
    // Clears the omit flag so that grouping appears even if the default locale was set to leave it
    // out: 1234567 reads "1,234,567" in an English locale.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return LoadResString(u"Reading rows... %1"_s).arg(locale.toString(RowsRead));
}

// The data source's state changes, seen as the controls see them.
class TKorvaneGridTabView::TStateLink : public TDataLink
{
public:
    explicit TStateLink(TKorvaneGridTabView* owner) : FOwner(owner) {}

protected:
    void DataEvent(TDataEvent Event, const TDataEventInfo&) override
    {
        // Other events pass without effect, so the text, which is rendered whole, is not rebuilt
        // for them.
        if (Event == deUpdateState)
            FOwner->DataStateChanged();
    }
    void ActiveChanged() override { FOwner->DataStateChanged(); }

private:
    TKorvaneGridTabView* FOwner;
};

TKorvaneGridTabView::TKorvaneGridTabView(QWidget* parent)
    : TViewPanel(parent), FDataSource(new TDataSource(this)), FEditorFont(new TFont(this))
{
    FTextResults = new TZelMemo(this);
    FTextResults->setObjectName(u"TextResults"_s);
    FTextResults->setReadOnly(true);
    FTextResults->SetWordWrap(false);
    FTextResults->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FTextResults->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FTextResults->setContextMenuPolicy(Qt::CustomContextMenu);
    // The service is looked up at each request, so it may be registered after the view is made;
    // without one, the right click does nothing.
    connect(FTextResults, &QWidget::customContextMenuRequested, this, [] {
        if (const auto popup = FindService<IKorvaneTextPopup>())
            popup->ShowPopup();
    });

    FGrid = new TSQLiteDBGrid(this);
    FGrid->setObjectName(u"Grid"_s);
    FGrid->SetDataSource(FDataSource);
    FGrid->SetShowFilter(true);
    FGrid->SetSorting(true);
    FGrid->OnSortingChanged = [](TZelDBGridDX* grid) { ApplyGridSorting(grid); };
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (const auto popup = FindService<IKorvaneMainDataPopup>())
            if (QMenu* menu = popup->GetPopupMenu())
                menu->popup(FGrid->mapToGlobal(at));
    });
    // The handler is read at the time of the click, so it can be set or replaced after
    // construction.
    connect(FGrid->View(), &QAbstractItemView::doubleClicked, this, [this] {
        if (OnGridDblClick)
            OnGridDblClick(FGrid->View());
    });

    FProgress = new TZelOperationProgress(this);
    FStateLabel = new TZelLabel(this);
    FStateLabel->setObjectName(u"StateLabel"_s);
    FStateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FStateLink = std::make_unique<TStateLink>(this);   // once the controls it updates exist
    FStateLink->SetDataSource(FDataSource);
}

TKorvaneGridTabView::~TKorvaneGridTabView()
{
    // The handlers capture this view, so a dataset that outlives it must not keep them. The
    // guarded pointer is null if the dataset went first.
    if (FProgressDataSet) {
        FProgressDataSet->OnLoadBegin = nullptr;
        FProgressDataSet->OnLoadEnd = nullptr;
        FProgressDataSet->OnLoadProgress = nullptr;
    }
    RemoveBindings({FGrid, FDataSource});
    // A state event raised from here runs this class's DataStateChanged, not a descendant's
    // override, because the descendant part is already destroyed.
    FStateLink->SetDataSource(nullptr);
}

void TKorvaneGridTabView::RemoveBindings(std::initializer_list<QObject*> Parts)
{
    PropertyBinding().RemoveBindingsForObject(this);
    ActionBinding().RemoveBindingsForObject(this);
    for (QObject* part : Parts) {
        PropertyBinding().RemoveBindingsForObject(part);
        ActionBinding().RemoveBindingsForObject(part);
    }
}

bool TKorvaneGridTabView::ShowEditButtons() const
{
    return FGrid->ShowEditButtons();
}

void TKorvaneGridTabView::SetShowEditButtons(bool Value)
{
    FGrid->SetShowEditButtons(Value);
}

ZelUIGridOptions::TZelHorzAlignment TKorvaneGridTabView::HorzAlignment() const
{
    return FGrid->HorzAlignment();
}

void TKorvaneGridTabView::SetHorzAlignment(ZelUIGridOptions::TZelHorzAlignment Value)
{
    FGrid->SetHorzAlignment(Value);
}

ZelUIGridOptions::TZelVertAlignment TKorvaneGridTabView::VertAlignment() const
{
    return FGrid->VertAlignment();
}

void TKorvaneGridTabView::SetVertAlignment(ZelUIGridOptions::TZelVertAlignment Value)
{
    FGrid->SetVertAlignment(Value);
}

TMetadataList* TKorvaneGridTabView::MetadataList() const
{
    return FGrid->MetadataList();
}

void TKorvaneGridTabView::SetMetadataList(TMetadataList* Value)
{
    FGrid->SetMetadataList(Value);
}

void TKorvaneGridTabView::SetDataSet(TDataSet* Value)
{
    FDataSource->SetDataSet(Value);
}

// The constructor does not call this, and SetShowResults returns early for the initial srGrid, so
// a view left in grid mode gets its visibility set only when something else calls it.
void TKorvaneGridTabView::ApplyShowResults()
{
    const bool grid = FShowResults == srGrid;
    FTextResults->setVisible(!grid);
    FGrid->setVisible(grid);
    RenderText();
}

void TKorvaneGridTabView::RenderText()
{
    // The hidden text may go stale in grid mode; switching to a text mode comes back through
    // ApplyShowResults and renders it afresh.
    if (FShowResults == srGrid)
        return;
    // The limit is widened before it is multiplied: 16 gives 16777216, while 2048 would give
    // 2147483648, one more than a 32-bit int holds.
    ShowDataSetAsText(FDataSource->DataSet(), FTextResults, std::int64_t(FMaxTextSize) * 1048576, {},
                      FShowResults == srTextRecords);
}

void TKorvaneGridTabView::DataStateChanged()
{
    RenderText();
    UpdateGridStatus(FStateLabel, FDataSource->DataSet());
}

void TKorvaneGridTabView::SetShowResults(TShowResults Value)
{
    if (FShowResults == Value)
        return;
    FShowResults = Value;
    ApplyShowResults();
}

void TKorvaneGridTabView::SetMaxTextSize(int Value)
{
    if (FMaxTextSize == Value)
        return;
    FMaxTextSize = Value;
    ApplyShowResults();
}

void TKorvaneGridTabView::SetEditorFont(TFont* Value)
{
    if (!Value)
        return;
    // Assigns into the view's own font object, so the pointer that EditorFont returns stays the
    // same; null is ignored and leaves the font as it was.
    FEditorFont->Assign(Value);
    FTextResults->setFont(FontToQFont(*FEditorFont));
}

bool TKorvaneGridTabView::ShowFilter() const { return FGrid->ShowFilter(); }
void TKorvaneGridTabView::SetShowFilter(bool Value) { FGrid->SetShowFilter(Value); }
bool TKorvaneGridTabView::CellSelect() const { return FGrid->CellSelect(); }
void TKorvaneGridTabView::SetCellSelect(bool Value) { FGrid->SetCellSelect(Value); }
bool TKorvaneGridTabView::ShowCellHints() const { return FGrid->ShowCellHints; }
void TKorvaneGridTabView::SetShowCellHints(bool Value) { FGrid->ShowCellHints = Value; }
bool TKorvaneGridTabView::CellAutoHeight() const { return FGrid->CellAutoHeight(); }
void TKorvaneGridTabView::SetCellAutoHeight(bool Value) { FGrid->SetCellAutoHeight(Value); }
bool TKorvaneGridTabView::ShowImages() const { return FGrid->ShowImages(); }
void TKorvaneGridTabView::SetShowImages(bool Value) { FGrid->SetShowImages(Value); }
bool TKorvaneGridTabView::ShowNullValues() const { return FGrid->ShowNullValues(); }
void TKorvaneGridTabView::SetShowNullValues(bool Value) { FGrid->SetShowNullValues(Value); }
bool TKorvaneGridTabView::ShowHyperlinks() const { return FGrid->ShowHyperlinks(); }
void TKorvaneGridTabView::SetShowHyperlinks(bool Value) { FGrid->SetShowHyperlinks(Value); }
bool TKorvaneGridTabView::HighlightSuspiciousValues() const { return FGrid->HighlightSuspiciousValues(); }
void TKorvaneGridTabView::SetHighlightSuspiciousValues(bool Value) { FGrid->SetHighlightSuspiciousValues(Value); }

void TKorvaneGridTabView::SetImmediateEditor(bool Value)
{
    // Unlike the options above, this one is also kept here, and the getter reports this copy, so a
    // change made directly on the grid would not show in it.
    FImmediateEditor = Value;
    FGrid->SetImmediateEditor(Value);
}

void TKorvaneGridTabView::ShowProgressFor(TDLSQLDataSet* DataSet)
{
    if (!DataSet)
        return;
    FProgressDataSet = DataSet;
    // Assigning replaces whatever handlers the dataset had in these three slots.
    DataSet->OnLoadBegin = [this](QObject*) {
        // A count rather than a flag, since loads may overlap: after two begins and one end it is
        // still 1.
        ++FReadsRunning;
        FProgress->BeginOperation();
    };
    DataSet->OnLoadEnd = [this](QObject*) {
        // An end whose begin was not seen, such as that of a load already running when the
        // handlers were set, must neither take the count below zero nor end an operation that was
        // not begun. The label and LoadEnded below still run for it.
        if (FReadsRunning > 0) {
            --FReadsRunning;
            FProgress->EndOperation();
        }
        UpdateGridStatus(FStateLabel, FDataSource->DataSet());
        LoadEnded();
    };
    DataSet->OnLoadProgress = [this](QObject*, qint64 rows, bool& cancel) {
        FProgress->Report(ReadingRowsText(rows));
        // Cancelling works only through this report, so a stop takes effect at the load's next
        // progress call.
        cancel = FProgress->Cancelled();
    };
}

void TKorvaneGridTabView::FitStateLabel(QWidget* Panel, std::initializer_list<QWidget*> Before)
{
    // The cast is unchecked: Panel must already have a layout, and it must be a QHBoxLayout.
    const auto* row = static_cast<QHBoxLayout*>(Panel->layout());
    const int spacing = row->spacing();
    int used = row->contentsMargins().left() + row->contentsMargins().right();
    for (QWidget* w : Before)
        if (!w->isHidden())
            used += w->sizeHint().width() + spacing;
    const int needed = FStateLabel->sizeHint().width() + spacing;
    // Worked through with margins of 6 and 6, spacing 8 and controls 80 and 60 wide: used is 12 +
    // 88 + 68 = 168, a label of 100 needs 108, and it shows from a panel width of 276. Size hints
    // are used, not current widths, so a hidden label can be measured and come back when the panel
    // grows.
    FStateLabel->setVisible(Panel->width() - used >= needed);
}
