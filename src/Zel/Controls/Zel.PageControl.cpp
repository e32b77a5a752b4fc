#include "Zel.PageControl.h"

#include "Zel.Binding.Events.h"

#include "Zel.Controls.h"
#include "Zel.System.Types.h"
#include "Zel.UI.Scaling.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyleOptionTab>
#include <QtWidgets/QStylePainter>

int TabCornerRadius = 0;
std::function<bool(const TZelPageControl*)> TabPainterHook;

namespace {

// Paints each tab clipped to its rounded region while the rounded painter serves.
class TZelTabBar : public QTabBar
{
public:
    explicit TZelTabBar(TZelPageControl* owner) : QTabBar(owner), FOwner(owner) {}

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!FOwner->RoundedTabs()) {
            QTabBar::paintEvent(event);
            return;
        }
        QStylePainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Each tab paints only inside its path: a tab whose path misses the
        // region to paint (scrolled out of the bar, or beside a repainted
        // part) would change no pixel, and clipping to a rounded path costs.
        const QRect dirty = event->rect();
        for (int i = 0; i < count(); ++i) {
            QStyleOptionTab option;
            initStyleOption(&option, i);
            const QPainterPath clip =
                RoundedTabPath(option.rect, FOwner->tabPosition(), TabCornerRadius, DpiScalePercent(), 100);
            if (!clip.boundingRect().toAlignedRect().intersects(dirty))
                continue;
            p.save();
            p.setClipPath(clip);
            p.drawControl(QStyle::CE_TabBarTab, option);
            p.restore();
        }
    }

private:
    TZelPageControl* FOwner;
};

} // namespace

QPainterPath RoundedTabPath(const QRect& TabRect, QTabWidget::TabPosition Position, int Radius, int Numerator,
                            int Denominator)
{
    const int r = Denominator > 0 ? MulDiv(Radius, Numerator, Denominator) : Radius;
    const int d = 2 * r;
    QPainterPath path;
    if (d <= 0 || TabRect.isEmpty()) {
        path.addRect(TabRect);
        return path;
    }
    QRect rect = TabRect;
    switch (Position) {
    case QTabWidget::North: rect.setBottom(rect.bottom() + d); break;
    case QTabWidget::South: rect.setTop(rect.top() - d); break;
    case QTabWidget::West: rect.setRight(rect.right() + d); break;
    case QTabWidget::East: rect.setLeft(rect.left() - d); break;
    }
    path.addRoundedRect(rect, r, r);
    return path;
}

TZelTabSheet::TZelTabSheet(QWidget* parent) : QWidget(parent)
{
    SetControlPadding(this, QMargins());
}

void TZelTabSheet::SetCaption(const QString& Value)
{
    setWindowTitle(Value);
    if (TZelPageControl* pages = PageControl())
        if (const int i = pages->indexOf(this); i >= 0)
            pages->setTabText(i, Value);
}

TZelPageControl* TZelTabSheet::PageControl() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* pages = qobject_cast<TZelPageControl*>(w))
            return pages;
    return nullptr;
}

TZelPageControl::TZelPageControl(QWidget* parent) : QTabWidget(parent)
{
    auto* bar = new TZelTabBar(this);
    // Connected before the tab widget's own handler, which shows the page.
    connect(bar, &QTabBar::currentChanged, this, &TZelPageControl::PageAboutToShow);
    setTabBar(bar);
    connect(this, &QTabWidget::currentChanged, this, [this] {
        if (OnChange)
            OnChange(this);
    });
}

TZelTabSheet* TZelPageControl::AddTab(const QString& Caption)
{
    auto* page = new TZelTabSheet(this);
    page->setWindowTitle(Caption);
    addTab(page, Caption);
    return page;
}

QList<TZelTabSheet*> TZelPageControl::AddTabs(const QStringList& Captions)
{
    // Every insertion lays all tabs out again, measuring each caption, to
    // find the tab under the mouse; tabs inserted without their captions
    // measure nothing, and the captions set afterwards leave the layout to
    // the next look at the bar.
    QList<TZelTabSheet*> pages;
    pages.reserve(Captions.size());
    const int first = count();
    for (const QString& caption : Captions) {
        auto* page = new TZelTabSheet(this);
        page->setWindowTitle(caption);
        addTab(page, QString());
        pages.append(page);
    }
    for (qsizetype i = 0; i < Captions.size(); ++i)
        setTabText(first + int(i), Captions.at(i));
    return pages;
}

QRect TZelPageControl::PageRect() const
{
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
}

bool TZelPageControl::RoundedTabs() const
{
    return TabPainterHook && TabPainterHook(this) && TabCornerRadius > 0;
}

ZEL_REGISTER_EVENTS(TZelPageControl, ZEL_EVENT(TZelPageControl, OnChange))
