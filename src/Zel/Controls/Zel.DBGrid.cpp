#include "Zel.DBGrid.h"

#include "Zel.System.Initialization.h"
#include "Zel.UI.Grid.Options.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>

TZelDBGrid::TZelDBGrid(QWidget* parent) : QTableView(parent) {}

void TZelDBGrid::SetReadOnly(bool Value)
{
    setEditTriggers(Value ? NoEditTriggers : QAbstractItemView::EditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed));
}

void TZelDBGrid::Relayout()
{
    ++FRelayouts;
    doItemsLayout();
    viewport()->update();
}

void TZelDBGrid::RelayoutAll()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* grid = qobject_cast<TZelDBGrid*>(w))
            grid->Relayout();
}

namespace {

void Init()
{
    SetGridRelayout(&TZelDBGrid::RelayoutAll);
}

const TUnitRegistration unitReg("Zel.DBGrid", uoRegistrations, &Init);

} // namespace
