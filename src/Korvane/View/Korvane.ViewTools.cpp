/*
 * Turns a dataset's state into the status text of a grid and carries the grid's sorting into its
 * SQL dataset, beside a few lookup and layout helpers. For the status, the caption and hint are
 * first composed from whether the data can be modified and how it scrolls, then written to the
 * control. Nothing is remembered between calls, so a status stays as it was until a caller asks
 * for it again.
 */
#include "Korvane.ViewTools.h"

#include "Zel.Controls.h"
#include "Zel.DBGrid.DX.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Exceptions.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtWidgets/QWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Caption parts are joined by a middle dot and hint parts by a blank line, so "read-only" followed
// by "fast scrolling" gives "read-only · fast scrolling". An empty partHint extends the caption
// alone and leaves no stray blank line in the hint.
void AddPart(QString& caption, QString& hint, const QString& part, const QString& partHint)
{
    if (!caption.isEmpty())
        caption += u" \u00B7 "_s;
    caption += part;
    if (partHint.isEmpty())
        return;
    if (!hint.isEmpty())
        hint += u"\r\n\r\n"_s;
    hint += partHint;
}

} // namespace

void BuildGridStatus(TDataSet* DataSet, QString& Caption, QString& Hint)
{
    Caption.clear();
    Hint.clear();
    if (!DataSet || !DataSet->Active())
        return;
    // A dataset of another class gives nullptr here; it still gets the editable or read-only part,
    // but no reason and no scrolling part.
    auto* sql = qobject_cast<TDLSQLDataSet*>(DataSet);
    if (DataSet->CanModify())
        AddPart(Caption, Hint, u"editable"_s,
                u"The rows in this result can be changed, and the changes are written back to the table."_s);
    else
        AddPart(Caption, Hint, u"read-only"_s, sql ? sql->CannotModifyReason() : QString());
    if (!sql)
        return;
    switch (sql->ScrollStrategy()) {
    case ssSequential:
        AddPart(Caption, Hint, u"sequential scrolling"_s,
                u"This result has no ordering key the grid can seek on, so reaching a distant row means reading "
                "the rows before it. On a large table that takes a while.\r\n"_s
                    + sql->ScrollStrategyDescription());
        break;
    case ssKeyset:
        AddPart(Caption, Hint, u"fast scrolling"_s,
                u"This result has an ordering key, so dragging the scrollbar seeks straight to a row.\r\n"_s
                    + sql->ScrollStrategyDescription());
        break;
    case ssUnknown:
        break;
    }
}

void UpdateGridStatus(QWidget* Control, TDataSet* DataSet)
{
    if (!Control)
        return;
    QString caption, hint;
    BuildGridStatus(DataSet, caption, hint);
    if (GetControlCaption(Control) != caption)
        Control->setProperty("text", caption);
    SetHintParts(Control, QString(), hint);
}

TBarManager* FindFormBarManager(QWidget* Control)
{
    QWidget* form = Control ? Control->window() : nullptr;
    if (!form)
        form = ApplicationMainForm();
    if (!form)
        return nullptr;
    QObject* found = form->findChild<QObject*>(u"BarManager"_s);
    if (!found)
        return nullptr;
    auto* manager = qobject_cast<TBarManager*>(found);
    if (!manager)
        throw EInvalidCast();
    return manager;
}

int MaxButtonComboHeight()
{
    const auto guide = UxGuide();
    return std::max(guide->GetCommandButtonHeight(), guide->GetComboBoxHeight());
}

int VertMarginsHeight(QWidget* Control)
{
    // A control that is not aligned with margins counts as 0, whatever margins it holds.
    if (!Control || !AlignWithMargins(Control))
        return 0;
    const QMargins m = ControlMargins(Control);
    return m.top() + m.bottom();
}

void ApplyControlMargins(QWidget* Control, int Left, int Top, int Right, int Bottom)
{
    SetControlMargins(Control, Left, Top, Right, Bottom);
}

void ApplyGridSorting(TZelDBGridDX* Grid)
{
    auto* sql = Grid ? qobject_cast<TDLSQLDataSet*>(Grid->DataSet()) : nullptr;
    if (!sql)
        return;
    try {
        sql->SetOrderClause(Grid->OrderClause());
        // Reached only when the dataset took the new clause; a raise skips it and goes to the
        // handler.
        Grid->ClearSelection();
    } catch (const Exception&) {
        // The grid drops its sorting along with the dataset's clause, so the two do not disagree
        // after a failed sort.
        Grid->ClearSorting();
        try {
            sql->SetOrderClause(QString());
        } catch (const Exception&) {
            // the clause is cleared even when the re-read fails again
        }
    }
}
