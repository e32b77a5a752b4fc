#include "Zel.DBGrid.h"

#include "Zel.DataSet.h"
#include "Zel.UI.Dialogs.Intf.h"

using namespace Qt::StringLiterals;

TZelDBGrid::TZelDBGrid(QWidget* parent) : TZelDBGridDX(parent) {}

void TZelDBGrid::DeleteSelectedRows()
{
    TDLDataSet* ds = DLDataSet();
    if (!ds || !ds->Active() || !ds->CanModify())
        return;
    const std::vector<TBookmark> rows = SelectedBookmarks();
    {
        TControlsDisabled disabled(ds);
        if (rows.empty()) {
            if (!ds->IsEmpty())
                ds->Delete();
        } else {
            for (const TBookmark& b : rows)
                if (ds->BookmarkValid(b) && ds->TryGotoBookmark(b))
                    ds->Delete();
        }
    }
    ClearSelection();
}

void TZelDBGrid::PromptDeleteSelectedRows()
{
    TDLDataSet* ds = DLDataSet();
    if (!ds || !ds->Active() || !ds->CanModify() || ds->IsEmpty())
        return;
    const int n = int(SelectedBookmarks().size());
    const QString question = n > 1 ? u"Delete the %1 selected records?"_s.arg(n) : u"Delete record?"_s;
    if (MessageDlg(question, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes)
        DeleteSelectedRows();
}
