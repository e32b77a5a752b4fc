/*
 * Turns a grid's selection into bookmarks and field names, writes one value through the data set
 * into the selected cells, and searches widget trees for grids or for the containers around one.
 * The writer takes both lists from the selection helpers first and then edits record by record
 * inside a savepoint. The grid searches share one recursive walk, which their callbacks end by
 * answering false.
 */
#include "Korvane.GridTools.Vcl.h"

#include "Korvane.GridTools.h"
#include "Zel.DBGrid.h"
#include "Zel.DataSet.h"
#include "Zel.ObjectEditor.Vcl.AutoSize.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.ViewPanel.Vcl.h"

#include <QtWidgets/QApplication>

#include <QtWidgets/QGroupBox>

using namespace Qt::StringLiterals;

void GetSelectedFieldNames(TZelDBGridDX* Grid, QStringList& Names)
{
    Names = Grid->SelectedColumnFields();
    if (Names.isEmpty())
        if (TField* field = Grid->SelectedField())
            Names << field->FieldName();
}

std::vector<TBookmark> GetSelectedBookmarks(TZelDBGridDX* Grid)
{
    std::vector<TBookmark> result = Grid->SelectedBookmarks();
    TDLDataSet* ds = Grid->DLDataSet();
    // A closed or empty data set has no current record to fall back on, so the result may stay
    // empty; callers must accept that.
    if (result.empty() && ds && ds->Active() && !ds->IsEmpty())
        result.push_back(ds->GetBookmark());
    return result;
}

void SetSelectedCellsValue(TZelDBGridDX* Grid, TDLSQLiteDatabase* Connection, const QVariant& Value)
{
    TDLDataSet* ds = Grid ? Grid->DLDataSet() : nullptr;
    if (!ds || !Connection || !ds->Active())
        return;
    // Both lists are taken before the loop moves the data set: their fallbacks for an empty
    // selection depend on the current record and the focused column.
    const std::vector<TBookmark> rows = GetSelectedBookmarks(Grid);
    QStringList names;
    GetSelectedFieldNames(Grid, names);
    RunInSavepoint(Connection, u"korvane_set_cells"_s, [&] {
        TControlsDisabled disabled(ds);
        for (const TBookmark& b : rows) {
            // A record that can't be reached any more is skipped, and the rest are still written.
            if (!ds->TryGotoBookmark(b))
                continue;
            ds->Edit();
            try {
                for (const QString& name : names)
                    ds->FieldByName(name)->SetAsVariant(Value);
                ds->Post();
            } catch (...) {
                // The half-edited record is dropped first; the rethrow then tells RunInSavepoint
                // that the work failed, so that it rolls back.
                ds->Cancel();
                throw;
            }
        }
    });
}

QWidget* FindHostContainer(QWidget* Control)
{
    QWidget* w = Control;
    // A Control that is itself a view panel is returned at once, and a null Control gives null.
    while (w && !qobject_cast<TViewPanel*>(w) && w->parentWidget())
        w = w->parentWidget();
    return w;
}

QGroupBox* FindParentGroupBox(QWidget* Control)
{
    // The search ends at the view panel, so a group box that surrounds the whole panel is not
    // found.
    for (QWidget* w = Control ? Control->parentWidget() : nullptr; w && !qobject_cast<TViewPanel*>(w);
         w = w->parentWidget())
        if (auto* box = qobject_cast<QGroupBox*>(w))
            return box;
    return nullptr;
}

QString GetParentGroupBoxCaption(QWidget* Control)
{
    QGroupBox* box = FindParentGroupBox(Control);
    return box ? box->title().trimmed() : QString();
}

namespace {

// Depth first in child order; stops when visit answers false.
// Visits the grids under container; a grid an object editor makes when its
// page first shows goes to unbuilt until then.
template <class F, class U>
bool WalkGrids(QWidget* container, F&& visit, U&& unbuilt)
{
    if (const QMetaObject* cls = UnbuiltControlClass(container);
        cls && cls->inherits(&TZelDBGrid::staticMetaObject) && !unbuilt())
        return false;
    for (QObject* child : container->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w)
            continue;
        if (auto* grid = qobject_cast<TZelDBGrid*>(w)) {
            if (!visit(grid))
                return false;
            // A grid's own children are not searched, so a grid nested in another is not reported.
            continue;
        }
        // The callbacks go down as plain references because the next siblings need them again; a
        // false answer ends every level.
        if (!WalkGrids(w, visit, unbuilt))
            return false;
    }
    return true;
}

} // namespace

int CountGrids(QWidget* Container, int Limit)
{
    int count = 0;
    // One still to be built counts: a view's grids are counted the same
    // whichever of its pages have shown.
    if (Container) {
        // With Limit 2 the first grid gives 1 < 2 and the walk goes on; the second gives 2 < 2,
        // false, and ends it.
        const auto counted = [&] { return ++count < Limit; };
        WalkGrids(Container, [&](TZelDBGrid*) { return counted(); }, counted);
    }
    return count;
}

bool ViewHasSeveralGrids(TZelDBGridDX* Grid)
{
    return CountGrids(FindHostContainer(Grid), 2) >= 2;
}

TZelDBGrid* FindFirstGrid(QWidget* Container)
{
    TZelDBGrid* found = nullptr;
    if (Container)
        WalkGrids(
            Container,
            [&](TZelDBGrid* g) {
                found = g;
                return false;
            },
            [] { return true; });
    return found;
}

void FocusFirstGrid(QWidget* Container)
{
    // Only the first grid is tried: when it is disabled or hidden, the focus stays where it was.
    if (TZelDBGrid* grid = FindFirstGrid(Container); grid && grid->isEnabled() && grid->isVisible())
        grid->View()->setFocus();
}

namespace {

void Init()
{
    // The statement runner holds back re-reads while the user types into a cell.
    SetGridInplaceEditorFocusedHook([] { return TZelGridDBTableView::IsInplaceEditor(QApplication::focusWidget()); });
}

const TUnitRegistration unitReg("Korvane.GridTools.Vcl", uoRegistrations, &Init);

} // namespace

void SetUpResultListGrid(TZelDBGrid* Grid)
{
    Grid->SetReadOnly(true);
    Grid->SetSorting(true);
    Grid->SetShowFilter(false);
    Grid->SetShowImages(false);
    Grid->SetShowHyperlinks(false);
    Grid->SetHighlightSuspiciousValues(false);
}
