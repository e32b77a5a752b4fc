/*
 * Gives a QTreeWidget rounded corners and rounded selection bars, both governed by one radius that
 * CornerRadius asks of the hook on each call. The delegate uses it for every cell it paints, while
 * UpdateRegion turns it into a window mask on resize, show and style or palette changes. With
 * radius 0 the mask is cleared and cells get the standard painting.
 */
#include "Zel.TreeList.h"

#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.SkinPainters.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRegion>
#include <QtWidgets/QStyledItemDelegate>

std::function<int(const TZelTreeList*)> TreeListCornerRadiusHook;

namespace {

// Selected and focused cells become rounded bars in the selection colour
// over the content colour; the text is drawn on top as usual.
class TRoundedSelectionDelegate : public QStyledItemDelegate
{
public:
    explicit TRoundedSelectionDelegate(TZelTreeList* owner) : QStyledItemDelegate(owner), FOwner(owner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int r = FOwner->CornerRadius();
        const bool marked = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
        // Focus alone is enough for a bar, so a current cell that is not selected is drawn like a
        // selected one.
        if (r <= 0 || !marked || option.rect.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const ISkinPainterRef skin = RootSkinPainter();
        const QColor content = skin ? ColorToQColor(skin->DefaultContentColor()) : option.palette.color(QPalette::Base);
        const QColor selection = option.palette.color(QPalette::Highlight);
        painter->save();
        // The bar leaves the cell's corners uncovered, so they get the content colour first.
        painter->fillRect(option.rect, content);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(selection, 1));
        painter->setBrush(selection);
        // The half-pixel inset keeps the 1-pixel outline, which is centred on its path, inside the
        // cell.
        painter->drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        painter->restore();
        QStyleOptionViewItem text = option;
        // With these states left on, the base painting would lay its own square highlight over the
        // bar. Without them it takes the Text colour, so that role is given the highlighted one.
        text.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        text.palette.setColor(QPalette::Text, option.palette.color(QPalette::HighlightedText));
        text.backgroundBrush = Qt::NoBrush;
        QStyledItemDelegate::paint(painter, text, index);
    }

private:
    TZelTreeList* FOwner;
};

} // namespace

TZelTreeList::TZelTreeList(QWidget* parent) : QTreeWidget(parent)
{
    // A view does not take ownership of its delegate; the delegate is freed as a child of the
    // list.
    setItemDelegate(new TRoundedSelectionDelegate(this));
}

int TZelTreeList::ItemIndex() const
{
    const QTreeWidgetItem* item = currentItem();
    if (!item)
        return -1;
    // The index counts among siblings only: the third child of any node gives 2, yet writing 2
    // back selects the third top-level node.
    return item->parent() ? item->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(item))
                          : indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
}

void TZelTreeList::SetItemIndex(int Value)
{
    if (Value < 0 || Value >= topLevelItemCount())
        setCurrentItem(nullptr);
    else
        setCurrentItem(topLevelItem(Value));
}

int TZelTreeList::CornerRadius() const
{
    return TreeListCornerRadiusHook ? TreeListCornerRadiusHook(this) : 0;
}

void TZelTreeList::UpdateRegion()
{
    const int r = CornerRadius();
    // Opposite corners must not meet: a radius of 8 needs at least 17 pixels each way.
    if (r > 0 && 2 * r < width() && 2 * r < height()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), r, r);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else {
        // Drops a mask set earlier, which would otherwise keep clipping to the old shape.
        clearMask();
    }
}

void TZelTreeList::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    UpdateRegion();
}

void TZelTreeList::showEvent(QShowEvent* event)
{
    QTreeWidget::showEvent(event);
    // The radius may have changed since the last resize, so the mask is rebuilt on showing.
    UpdateRegion();
}

void TZelTreeList::changeEvent(QEvent* event)
{
    QTreeWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        UpdateRegion();
}
