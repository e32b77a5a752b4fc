// Helpers that several of the Zel.DBGrid.DX.*.cpp files share. Only those
// files include it.
#pragma once

#include "Zel.DBGrid.DX.h"

#include "Zel.Data.FieldTypes.h"

#include <QtCore/QScopedValueRollback>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

namespace {

using namespace Qt::StringLiterals;

inline bool IsBlobType(TFieldType t) { return t == ftBytes || t == ftVarBytes || t == ftBlob || t == ftGraphic; }

// The number types the grid aligns right and filters with bare numbers.
inline bool IsNumberType(TFieldType t)
{
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftFloat: case ftCurrency:
    case ftBCD: case ftFMTBcd: case ftAutoInc:
        return true;
    default:
        return false;
    }
}

// The column header: measures what a section takes beyond its label, and
// tells a section the user resizes (a drag or double click on a divider)
// from one the grid sizes.
class TGridHeader : public QHeaderView
{
public:
    TGridHeader(TZelDBGridDX* grid, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), FGrid(grid) {}
    bool UserResizing() const { return FMouseDown; }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        const QScopedValueRollback down(FMouseDown, true);
        QHeaderView::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QScopedValueRollback down(FMouseDown, bool(event->buttons() & Qt::LeftButton));
        QHeaderView::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const QScopedValueRollback down(FMouseDown, true);
        QHeaderView::mouseReleaseEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        const QScopedValueRollback down(FMouseDown, true);
        QHeaderView::mouseDoubleClickEvent(event);
    }

    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        if (!rect.isValid())
            return;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        initStyleOptionForIndex(&opt, logicalIndex);
        opt.rect = rect;
        FGrid->NoteOverhead(TZelDBGridDX::okHeaderText,
                            rect.width() - style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this).width());
    }

private:
    TZelDBGridDX* FGrid;
    bool FMouseDown = false;
};

} // namespace
