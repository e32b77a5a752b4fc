#pragma once
// The page control and its pages: AddTab makes a TZelTabSheet, TabIndex is
// the active page. Under the program's own skins the tabs get rounded outer
// corners: the skins install TabPainterHook (answering whether the rounded
// painter serves a page control) and set TabCornerRadius (pixels at 100 %);
// both stay empty until then. OnChange tells of a new active page,
// PageAboutToShow of one about to show. Main
// thread; owned by its parent.

#include "Zel.System.Classes.h"

#include <QtGui/QPainterPath>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>

#include <functional>

class TZelPageControl;

// 0 until the skins set it.
extern int TabCornerRadius;
// Whether the rounded tab painter serves the page control; none until set.
extern std::function<bool(const TZelPageControl*)> TabPainterHook;

// The region of a rounded tab: the rectangle extended by d = 2r (r the
// radius scaled by Numerator / Denominator) on the side facing the page, with
// corner ellipses d x d; the plain rectangle when d <= 0 or it is empty.
QPainterPath RoundedTabPath(const QRect& TabRect, QTabWidget::TabPosition Position, int Radius,
                            int Numerator = 1, int Denominator = 1);

class TZelTabSheet : public QWidget
{
    Q_OBJECT
    // The page's tab text (also its window title, which a page not yet in a
    // page control keeps until it is added).
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    // The page's mark, read as property("Tag") like any control's: 1 keeps
    // the page reachable while a design has unsaved changes.
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)

public:
    explicit TZelTabSheet(QWidget* parent = nullptr);
    // The page control holding this page, or nullptr.
    TZelPageControl* PageControl() const;
    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& Value);
    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }

private:
    int FTag = 0;
};

class TZelPageControl : public QTabWidget
{
    Q_OBJECT
    Q_PROPERTY(int TabIndex READ currentIndex WRITE setCurrentIndex)

public:
    explicit TZelPageControl(QWidget* parent = nullptr);
    TZelTabSheet* AddTab(const QString& Caption);
    // One page for each caption, as AddTab makes them one by one; the
    // captions are measured once, not again at every later insertion.
    QList<TZelTabSheet*> AddTabs(const QStringList& Captions);
    TZelTabSheet* ActivePage() const { return qobject_cast<TZelTabSheet*>(currentWidget()); }
    void SetActivePage(TZelTabSheet* Page) { setCurrentWidget(Page); }
    bool RoundedTabs() const;
    // The pages' area as the style places it, also before the control was
    // first shown (Qt lays the pages out only once it is visible).
    QRect PageRect() const;

    TNotifyEvent OnChange;

signals:
    // A new active page, told before the page shows (and before the focus
    // moves into it when it was inside the old one); currentChanged follows.
    void PageAboutToShow(int Index);
};
