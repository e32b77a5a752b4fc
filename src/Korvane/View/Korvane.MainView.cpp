/*
 * Assembles the main window's contents on a form and keeps them in step with focus, tabs, tree,
 * settings and a running database open. The constructor builds the controls and then hooks the
 * form; the first show lays the window out, and the rest of the start waits for the first paint or
 * a timeout. Focus and page changes lead to the current grid, its field and its dataset, which one
 * notifier announces. Progress goes to the status bar and, during an open, to a strip whose Stop
 * ends the read by an exception. The popup service factories find the live panel through a
 * file-level pointer.
 */
#include "Korvane.MainView.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.CrashReport.h"
#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.FileLabel.Vcl.h"
#include "Korvane.GridTools.Vcl.h"
#include "Korvane.SchemaTree.h"
#include "Korvane.Skins.Vcl.h"
#include "Korvane.Settings.h"
#include "Korvane.Startup.h"
#include "Korvane.TreeViewAdapter.SQLiteMetadata.h"
#include "Korvane.UISettings.Intf.h"
#include "Zel.Binding.Events.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Controls.h"
#include "Zel.DBGrid.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.OperationProgress.h"
#include "Zel.PageControl.h"
#include "Zel.Splitter.h"
#include "Zel.StatusBar.h"
#include "Zel.System.Application.h"
#include "Zel.System.Async.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Logging.h"
#include "Zel.System.NotifyProperty.h"
#include "Zel.System.QueueGuard.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.CompositedOpening.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.SkinPainters.h"
#include "Zel.UI.Themes.h"
#include "Zel.UI.TreeViewAdapter.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.ViewForm.Vcl.h"
#include "Zel.UI.ViewPanel.Vcl.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// How long the show sequence waits for the window's first exposure, in ms.
constexpr int kFirstPaintWait = 1000;
// The shortest time between two immediate paints of a progress text, in ms.
constexpr qint64 kProgressPaintInterval = 16;
// Milliseconds between two rounds of event serving during an open; a lower value answers the user
// sooner at the cost of a slower read.
constexpr int kOpenPumpMs = 40;

// The panel the popup service factories serve; not owned. The constructor sets it, and the
// destructor clears it only while it still names that panel, so an older panel going away does not
// hide a newer one.
TKorvaneMainViewPanel* currentPanel = nullptr;

// Milliseconds since the first call, unaffected by changes of the system time. The 32 bits wrap
// after about 49.7 days, so times are compared by unsigned subtraction: now = 5 and last =
// 4294967290 still give a difference of 11.
quint32 SteadyTicks()
{
    static QElapsedTimer* const clock = [] {
        auto* c = new QElapsedTimer;   // lives for the whole run
        c->start();
        return c;
    }();
    return quint32(clock->elapsed());
}

// The settings service as the QObject that bindings need, or null when there is no service or it
// is not a QObject; callers test for that. The pointer is not owned, and the reference found here
// is dropped on return.
QObject* SettingsQObject()
{
    return dynamic_cast<QObject*>(FindService<IUISettings>().get());
}

// The first data grid, depth-first, among the children of Control.
TZelDBGrid* FirstGrid(QWidget* Control)
{
    // A child is tested before its own children are searched, and a whole branch before the next
    // sibling: a panel holding grid A followed by a sibling grid B gives A.
    for (QObject* child : Control->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w)
            continue;
        if (auto* grid = qobject_cast<TZelDBGrid*>(w))
            return grid;
        if (TZelDBGrid* grid = FirstGrid(w))
            return grid;
    }
    return nullptr;
}

// The view on a page is taken to be its first child widget, so whatever fills a page must come
// before any other widget on it. A null or empty page gives null.
QWidget* FirstControl(QWidget* Page)
{
    if (!Page)
        return nullptr;
    for (QObject* child : Page->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            return w;
    return nullptr;
}

// The width a text needs in the label, with the side margins and 5 spare pixels: a text 80 wide
// with margins of 6 gives 80 + 6 + 6 + 5 = 97. The text the label shows now plays no part.
int LabelWidth(const QLabel* Label, const QString& Text)
{
    const QMargins m = Label->contentsMargins();
    return Label->fontMetrics().horizontalAdvance(Text) + m.left() + m.right() + 5;
}

QLabel* AddHeaderLabel(QToolBar* Bar, const QString& Name)
{
    auto* label = new QLabel(Bar);
    label->setObjectName(Name);
    // File and object names may hold characters such as < and &, which a label could otherwise
    // take for rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setContentsMargins(6, 0, 6, 0);
    Bar->addWidget(label);
    return label;
}

void SetLabelText(QLabel* Label, const QString& Value)
{
    Label->setText(Value);
    Label->updateGeometry();
}

// The toolbars side by side, left to right in the bar manager's order; one
// that no longer fits starts the next row. The last toolbar takes the rest
// of its row, so the theme box at its end sits at the right edge.
class TToolbarRowLayout : public QLayout
{
public:
    explicit TToolbarRowLayout(QWidget* Parent) : QLayout(Parent)
    {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(0);
    }
    // A QLayout subclass must delete its own items. Only the items go here; the toolbars belong to
    // their parent widget and stay.
    ~TToolbarRowLayout() override
    {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* Item) override { FItems.append(Item); }
    int count() const override { return int(FItems.size()); }
    // Qt asks for rising indexes until it gets null, so an index past the end must give null,
    // which value() does.
    QLayoutItem* itemAt(int Index) const override { return FItems.value(Index); }
    QLayoutItem* takeAt(int Index) override
    {
        return Index >= 0 && Index < FItems.size() ? FItems.takeAt(Index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the same placing that setGeometry applies, so the height asked for matches the
    // rows made later.
    int heightForWidth(int Width) const override { return Arrange(QRect(0, 0, Width, 0), false); }
    QSize sizeHint() const override
    {
        QSize size;
        // All items in one row: the widths add up and the tallest sets the height. Bars of 300 x
        // 28 and 200 x 32 give 500 x 32.
        for (QLayoutItem* item : FItems)
            if (!item->isEmpty())
                size = QSize(size.width() + item->sizeHint().width(), std::max(size.height(), item->sizeHint().height()));
        return size;
    }
    // The widest and the tallest single item, since the rows can wrap down to one toolbar each.
    QSize minimumSize() const override
    {
        QSize size;
        for (QLayoutItem* item : FItems)
            if (!item->isEmpty())
                size = size.expandedTo(item->minimumSize());
        return size;
    }
    void setGeometry(const QRect& Rect) override
    {
        QLayout::setGeometry(Rect);
        Arrange(Rect, true);
    }

private:
    // Places the items row by row and returns the total height; without Apply it only measures. In
    // a width of 500, bars of 300, 150 and 200 make two rows: the first two end at 450, the third
    // would end at 650 and wraps. With all of them 30 high the result is 60.
    int Arrange(const QRect& Rect, bool Apply) const
    {
        int x = Rect.x(), y = Rect.y(), lineHeight = 0;
        QList<std::pair<QLayoutItem*, QRect>> placed;
        for (QLayoutItem* item : FItems) {
            if (item->isEmpty())
                continue;
            const QSize size = item->sizeHint();
            // An item at the start of a row stays there even when it is wider than the row, as the
            // next row would give it no more room.
            if (x > Rect.x() && x + size.width() > Rect.x() + Rect.width()) {
                x = Rect.x();
                y += lineHeight;
                lineHeight = 0;
            }
            placed.append({item, QRect(QPoint(x, y), size)});
            x += size.width();
            lineHeight = std::max(lineHeight, size.height());
        }
        if (Apply) {
            // The right edge of a QRect is inclusive, hence the - 1: a row 500 wide from x = 0
            // ends at 499.
            if (!placed.isEmpty())
                placed.last().second.setRight(Rect.x() + Rect.width() - 1);
            // Each item gets the height of its row, so a shorter toolbar leaves no gap beneath it.
            for (const auto& [item, geometry] : placed)
                item->setGeometry(QRect(geometry.topLeft(), QSize(geometry.width(), lineHeightOf(placed, geometry.y()))));
        }
        return y + lineHeight - Rect.y();
    }
    // Rows are not recorded anywhere; items with the same top belong to the same row, and the
    // tallest of them sets its height.
    static int lineHeightOf(const QList<std::pair<QLayoutItem*, QRect>>& Placed, int Y)
    {
        int height = 0;
        for (const auto& entry : Placed)
            if (entry.second.y() == Y)
                height = std::max(height, entry.second.height());
        return height;
    }

    QList<QLayoutItem*> FItems;
};

} // namespace

// The text reads as " %d of %d, %.2f%%" would through QString::asprintf,
// made without its format parser: an open reports once per schema row and
// once per object, and the formatting alone was a twentieth of the open.
QString ProgressText(const QString& Text, int Position, int Max)
{
    // With no count there is nothing to add. Position 12 alone gives "Text 12", and with Max 48 it
    // gives "Text 12 of 48, 25.00%".
    if (Max == 0 && Position == 0)
        return Text;
    // Two numbers of at most 11 characters, a percentage of at most 16 (-214748364800.00) and 8
    // fixed characters make 46 at the most, so the single writes below need no bounds test.
    char buffer[80];
    char* out = buffer;
    char* const end = buffer + sizeof buffer;
    *out++ = ' ';
    out = std::to_chars(out, end, Position).ptr;
    if (Max != 0) {
        for (const char c : std::string_view(" of "))
            *out++ = c;
        out = std::to_chars(out, end, Max).ptr;
        *out++ = ',';
        *out++ = ' ';
        double percent = double(Position) * 100.0 / double(Max);
        if (percent == 0)
            percent = 0;   // Qt writes a negative zero without its sign
        // An odd whole number of eighths marks the halfway case. 1 of 800 is 0.125 percent:
        // eighths is 1, hundredths becomes 12.5 + 0.5 = 13, and the text shows 0.13%, where the
        // other branch would give 0.12%.
        const double eighths = std::fabs(percent) * 8.0;
        if (eighths == std::floor(eighths) && std::fmod(eighths, 2.0) == 1.0) {
            // Exactly halfway between two hundredths (the value ends in
            // .125, .375, .625 or .875): Qt rounds away from zero, the C
            // library to even.
            const auto hundredths = qint64(std::fabs(percent) * 100.0 + 0.5);
            if (percent < 0)
                *out++ = '-';
            out = std::to_chars(out, end, hundredths / 100).ptr;
            *out++ = '.';
            *out++ = char('0' + hundredths % 100 / 10);
            *out++ = char('0' + hundredths % 10);
        } else {
            out = std::to_chars(out, end, percent, std::chars_format::fixed, 2).ptr;
        }
        *out++ = '%';
    }
    return Text + QLatin1StringView(buffer, out - buffer);
}

// --- popup services --------------------------------------------------------------------------

void TKorvaneMenuService::ShowMenu()
{
    FMenu->popup(QCursor::pos());
}

// The panel belongs to its form, so the service reference does not own it. While there is no panel
// the answer is null, as for a service that does not exist.
IInterfacePtr TKorvaneTextPopupServiceFactory::CreateService()
{
    return currentPanel ? NonOwningService<IKorvaneTextPopup>(currentPanel) : nullptr;
}

IInterfacePtr TKorvaneDataPopupServiceFactory::CreateService()
{
    return currentPanel ? NonOwningService<IKorvaneDataPopup>(currentPanel->DataPopupService()) : nullptr;
}

IInterfacePtr TKorvaneMainDataPopupServiceFactory::CreateService()
{
    return currentPanel ? NonOwningService<IKorvaneMainDataPopup>(currentPanel->MainDataPopupService()) : nullptr;
}

// --- construction ----------------------------------------------------------------------------

TKorvaneMainViewPanel::TKorvaneMainViewPanel(TViewForm* Form)
    : QObject(Form), FHostForm(Form), FNotifier(new TNotifyPropertyChanged(this)), FFont(new TFont(this)),
      FTickSource(&SteadyTicks)
{
    FAsync = CreateAsync();
    SetApplicationExceptionHook(&ReportUnhandledException);
    if (const auto guide = UxGuide())
        guide->SetMainForm(Form);
    currentPanel = this;
    connect(qApp, &QApplication::focusChanged, this, &TKorvaneMainViewPanel::FocusChanged);
    if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
        notify->AddObserver(TPropertyChangedEvent::Of<&TKorvaneMainViewPanel::UxGuideChanged>(this));
    BuildControls();
    // Installed only after BuildControls, because the filter answers a resize by laying out the
    // header labels and the status panels, which must exist by then.
    Form->installEventFilter(this);
    Form->OnClose = TNotifyEvent::Of<&TKorvaneMainViewPanel::FormClose>(this);
    if (const auto guide = UxGuide())
        guide->CheckModified();
    ApplyLayoutMetrics();
    if (QObject* settings = SettingsQObject()) {
        PropertyBinding().Add(settings, u"ApplicationFont"_s, this, u"Font"_s);
        // Two bindings carry the icon size both ways: the setting drives the bar manager, and a
        // change made there goes back to the setting when OnLargeIconsChange fires.
        PropertyBinding().Add(settings, u"LargeToolbarIcons"_s, FBarManager, u"LargeIcons"_s);
        PropertyBinding().Add(FBarManager, u"LargeIcons"_s, settings, u"LargeToolbarIcons"_s, u"OnLargeIconsChange"_s);
    }
    // This shared pointer has an empty owner: it points to the panel but counts and deletes
    // nothing, as the form owns the panel. The destructor must therefore clear it, or later
    // progress reports would reach a deleted object.
    SetProgress(std::shared_ptr<IProgress>(std::shared_ptr<void>(), static_cast<IProgress*>(this)));
    // The five hooks hold this without a guard, so the destructor clears each of them; a hook
    // added here needs its line there.
    DatabaseDialogs().OpenOperation = [this](bool on) { OpenOperation(on); };
    DatabaseDialogs().OpenContinues = [this] { return OpenContinues(); };
    DatabaseDialogs().OpenSlice = [this] { OpenSlice(); };
    DatabaseDialogs().OpenWaits = [this] { OpenWaits(); };
    DatabaseDialogs().OpenServes = [this] { FOpenProgress->Serve(); };
}

TKorvaneMainViewPanel::~TKorvaneMainViewPanel()
{
    FAsync.reset();
    SetApplicationExceptionHook({});
    SetProgress(nullptr);
    DatabaseDialogs().OpenOperation = nullptr;
    DatabaseDialogs().OpenContinues = nullptr;
    DatabaseDialogs().OpenSlice = nullptr;
    DatabaseDialogs().OpenWaits = nullptr;
    DatabaseDialogs().OpenServes = nullptr;
    if (QObject* settings = SettingsQObject())
        PropertyBinding().RemoveBindingsForObject(settings);
    if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
        notify->RemoveObserver(TPropertyChangedEvent::Of<&TKorvaneMainViewPanel::UxGuideChanged>(this));
    // Cleared only while it still names this panel, so a close handler set later by someone else
    // stays.
    if (FHostForm && FHostForm->OnClose == TNotifyEvent::Of<&TKorvaneMainViewPanel::FormClose>(this))
        FHostForm->OnClose = {};
    if (currentPanel == this)
        currentPanel = nullptr;
}

TKorvaneMainViewPanel* TKorvaneMainViewPanel::Current()
{
    return currentPanel;
}

TKorvanePopupMenu::TKorvanePopupMenu(QWidget* parent) : QMenu(parent)
{
    // The handler is read when the signal comes, so it may be set or cleared at any time. It runs
    // before the menu is on screen and can still change the entries.
    connect(this, &QMenu::aboutToShow, this, [this] {
        if (OnPopup)
            OnPopup(this);
    });
    connect(this, &QMenu::aboutToHide, this, [this] {
        if (OnCloseUp)
            OnCloseUp(this);
    });
}

QMenu* TKorvaneMainViewPanel::MakePopupMenu(const QString& Name)
{
    auto* menu = new TKorvanePopupMenu(FHostForm);
    menu->setObjectName(Name);
    menu->setToolTipsVisible(true);
    return menu;
}

// Makes the window from top to bottom: the order of the addWidget calls on the form's layout is
// the order on screen, toolbars, header, body and status bar. Most other methods use these
// controls without a test, so this runs once, from the constructor, before any event is filtered.
void TKorvaneMainViewPanel::BuildControls()
{
    auto* layout = new QVBoxLayout(FHostForm);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FBarManager = GetOrCreateBarManager(FHostForm);

    FToolbarRow = new QWidget(FHostForm);
    FToolbarRow->setObjectName(u"ToolbarRow"_s);
    // The QLayout constructor installs the layout on the row widget, which owns it from then on;
    // ArrangeBars reaches it through layout().
    new TToolbarRowLayout(FToolbarRow);
    layout->addWidget(FToolbarRow);

    FHeaderPanel = new QToolBar(LoadResString(u"Header panel"_s), FHostForm);
    FHeaderPanel->setObjectName(u"HeaderPanel"_s);
    FHeaderPanel->setMovable(false);
    FHeaderPanel->setFloatable(false);
    // The action that hides the header is disabled, so the list of toolbars cannot take it away;
    // RestoreViewState shows it in any case.
    FHeaderPanel->toggleViewAction()->setEnabled(false);
    FDatabaseLabel = AddHeaderLabel(FHeaderPanel, u"DatabaseLabel"_s);
    FItemLabel = AddHeaderLabel(FHeaderPanel, u"ItemLabel"_s);
    FFileLabel = AddHeaderLabel(FHeaderPanel, u"FileLabel"_s);
    // Takes the free width, which keeps the driver label at the right edge and the other labels at
    // the left.
    auto* spacer = new QWidget(FHeaderPanel);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    FHeaderPanel->addWidget(spacer);
    FDriverLabel = AddHeaderLabel(FHeaderPanel, u"DriverLabel"_s);
    layout->addWidget(FHeaderPanel);

    FTreePopupMenu = MakePopupMenu(u"TreePopupMenu"_s);

    FBody = new QWidget(FHostForm);
    FBody->setObjectName(u"MainBody"_s);
    layout->addWidget(FBody, 1);
    FTreeView = new TKorvaneSchemaTree(FBody);
    FTreeView->setObjectName(u"TreeView"_s);
    FTreeView->resize(250, FTreeView->height());
    SetControlAlign(FTreeView, alLeft);
    FTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FTreeView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { FTreePopupMenu->popup(FTreeView->viewport()->mapToGlobal(at)); });
    FTreeView->AddObserver(TPropertyChangedEvent::Of<&TKorvaneMainViewPanel::TreeNotified>(this));
    FTreeView->OnDropFile = TFileEvent::Of<&TKorvaneMainViewPanel::TreeDropFile>(this);
    FTreeView->OnCopyObjects = TCopyObjectsEvent::Of<&TKorvaneMainViewPanel::TreeCopyObjects>(this);
    // This hook is static and can outlive the panel, so it holds a guarded pointer and answers
    // false once the form is gone.
    TTreeViewAdapterSQLiteMetadata::MainWindowMinimized = [form = QPointer<QWidget>(FHostForm)] {
        return form && form->isMinimized();
    };

    FLeftSplitter = new TZelSplitter(FBody);
    FLeftSplitter->setObjectName(u"LeftSplitter"_s);
    // Moved to the tree's right edge before it is aligned left, as ViewTreePanel does before it
    // realigns, so the splitter comes after the tree and not before it.
    FLeftSplitter->move(FTreeView->width(), 0);
    FLeftSplitter->SetAlign(alLeft);
    FLeftSplitter->SetResizeStyle(rsNone);
    // The filter sees the button release that ends a drag and then works out the form's minimum
    // width from the new tree width.
    FLeftSplitter->installEventFilter(this);

    FLogTabPopupMenu = MakePopupMenu(u"LogTabPopupMenu"_s);
    FPageControl = new TZelPageControl(FBody);
    FPageControl->setObjectName(u"PageControl"_s);
    SetControlAlign(FPageControl, alClient);
    SetUpPageControl(FPageControl, FLogTabPopupMenu);

    FTextPopupMenu = MakePopupMenu(u"TextPopupMenu"_s);
    FMainDataPopupMenu = MakePopupMenu(u"MainDataPopupMenu"_s);
    FDataPopupMenu = MakePopupMenu(u"DataPopupMenu"_s);
    FSQLTabPopupMenu = MakePopupMenu(u"SQLTabPopupMenu"_s);
    FDataPopupService = new TKorvaneDataPopupService(this, FDataPopupMenu);
    FMainDataPopupService = new TKorvaneMainDataPopupService(this, FMainDataPopupMenu);

    FStatusBar = new TZelStatusBar(FHostForm);
    FStatusBar->setObjectName(u"StatusBar"_s);
    // The status properties use the panels by number: 0 for the query, 1 for the record number, 2
    // for the rows affected.
    for (int i = 0; i < 3; ++i)
        FStatusBar->AddPanel();
    FOpenProgress = new TZelOperationProgress(FStatusBar);
    FOpenProgress->setObjectName(u"OpenProgress"_s);
    // First, so the panels' texts never push its Stop button out of sight;
    // opaque, so a status message under it does not show through.
    FOpenProgress->setAutoFillBackground(true);
    // An open serves the window's events at every safe point of its read
    // that comes this long after the last: timers, posted calls and paints
    // wait no longer than a frame or two.
    FOpenProgress->SetPumpInterval(kOpenPumpMs);
    FStatusBar->insertPermanentWidget(0, FOpenProgress);
    FOpenProgress->setVisible(false);
    layout->addWidget(FStatusBar);

    // Started at the end of the show sequence, so the splash screen goes a second after the window
    // is ready.
    FSplashTimer = new QTimer(this);
    FSplashTimer->setInterval(1000);
    FSplashTimer->setSingleShot(true);
    connect(FSplashTimer, &QTimer::timeout, this, [] { CloseSplashScreen(); });
    // Runs only while progress texts come; DoProgress starts it, and StatusTimerTimer stops it
    // once the texts have been quiet for a second.
    FStatusTimer = new QTimer(this);
    FStatusTimer->setInterval(100);
    connect(FStatusTimer, &QTimer::timeout, this, &TKorvaneMainViewPanel::StatusTimerTimer);
}

// Serves the main tabs and each nested set alike. The menu is kept as a property because the event
// filter sees only a tab bar and must find the menu of its own set. A last index of -1 means that
// no page was accepted yet, so PageChanged has nowhere to go back to.
void TKorvaneMainViewPanel::SetUpPageControl(TZelPageControl* Pages, QMenu* ContextMenu)
{
    Pages->setMovable(true);
    Pages->setUsesScrollButtons(true);
    Pages->setDocumentMode(false);
    Pages->setProperty("ContextMenu", QVariant::fromValue<QObject*>(ContextMenu));
    Pages->tabBar()->installEventFilter(this);
    FLastPageIndex.insert(Pages, -1);
    connect(Pages, &QTabWidget::currentChanged, this, [this, Pages](int index) { PageChanged(Pages, index); });
}

// --- bars --------------------------------------------------------------------------------------

QList<QToolBar*> TKorvaneMainViewPanel::Toolbars() const
{
    QList<QToolBar*> bars;
    // The header is in the bar manager's list too but has its own place below the toolbars, so it
    // is left out. A bar deleted meanwhile reads as null and is skipped.
    for (const QPointer<QToolBar>& bar : FBarManager->Bars())
        if (bar && bar->objectName().compare(u"HeaderPanel"_s, Qt::CaseInsensitive) != 0)
            bars.append(bar);
    return bars;
}

void TKorvaneMainViewPanel::ArrangeBars()
{
    // Toolbars side by side in one row, in the bar manager's order.
    const QList<QToolBar*> bars = Toolbars();
    for (QToolBar* bar : bars) {
        // A bar still held by the form's layout is taken out first, since two layouts must not
        // manage one widget.
        if (FHostForm->layout())
            FHostForm->layout()->removeWidget(bar);
        FToolbarRow->layout()->addWidget(bar);
    }
}

void TKorvaneMainViewPanel::CreateStylesCombo()
{
    // Made once, at the first show, because the last toolbar, which is to carry the box, must be
    // there by then.
    if (FStylesCombo)
        return;
    FStylesCombo = new QComboBox(FHostForm);
    FStylesCombo->setObjectName(u"StylesCombo"_s);
    FStylesCombo->setToolTip(LoadResString(u"Theme"_s));
    // The entries stand in the order of the mode numbers, so an index is also a mode. The caption
    // is translated; the item's data keeps the name as the settings know it.
    for (int i = 0; i < 3; ++i)
        FStylesCombo->addItem(LoadResString(ThemeModeName(i)), ThemeModeName(i));
    FStylesCombo->setEditable(false);
    FStylesCombo->setMaxVisibleItems(16);
    const auto kui = FindService<IKorvaneUISettings>();
    // Set before the signal is connected, so showing the stored mode does not write it back to the
    // settings.
    FStylesCombo->setCurrentIndex(kui ? ThemeModeFromName(kui->GetThemeMode(), 0) : 0);
    connect(FStylesCombo, &QComboBox::currentIndexChanged, this, [](int index) {
        if (const auto kui = FindService<IKorvaneUISettings>())
            kui->SetThemeMode(ThemeModeName(index));
    });
    const QList<QToolBar*> bars = Toolbars();
    if (!bars.isEmpty()) {
        // The last toolbar reaches to the end of its row, and this spacer takes the free part of
        // it, which puts the box at the right edge.
        auto* spacer = new QWidget(bars.last());
        spacer->setObjectName(u"StylesComboSpacer"_s);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        bars.last()->addWidget(spacer);
        FStylesComboToolbarLink = bars.last()->addWidget(FStylesCombo);
    }
    if (QObject* settings = SettingsQObject())
        PropertyBinding().Add(settings, u"ShowToolbar"_s, this, u"ToolbarShown"_s);
    // SetToolbarShown returns early when the bound value equals the current one, so the first
    // placing needs a call of its own.
    UpdateStylesComboLinks();
}

void TKorvaneMainViewPanel::UpdateStylesComboLinks()
{
    if (!FStylesCombo)
        return;
    // On the last toolbar while toolbars show, else at the right end of the menu bar.
    QMenuBar* menu = FBarManager->MainMenuBar();
    // Without any toolbar there is no link, and the box goes to the menu bar even while toolbars
    // are to be shown. With no menu bar either, it stays where it is.
    const bool onToolbar = FToolbarShown && FStylesComboToolbarLink;
    if (onToolbar) {
        if (menu && menu->cornerWidget() == FStylesCombo)
            menu->setCornerWidget(nullptr);
        auto* bar = qobject_cast<QToolBar*>(FStylesComboToolbarLink->parent());
        // A stay in the corner made the menu bar the parent of the box, so the old link no longer
        // holds it; the box is added again and the link replaced.
        if (bar && FStylesCombo->parentWidget() != bar) {
            bar->removeAction(FStylesComboToolbarLink);
            FStylesComboToolbarLink = bar->addWidget(FStylesCombo);
        }
        FStylesComboToolbarLink->setVisible(true);
    } else if (menu) {
        if (FStylesComboToolbarLink)
            FStylesComboToolbarLink->setVisible(false);
        menu->setCornerWidget(FStylesCombo);
        FStylesCombo->show();
    }
}

void TKorvaneMainViewPanel::SetToolbarShown(bool Value)
{
    if (FToolbarShown == Value)
        return;
    FToolbarShown = Value;
    UpdateStylesComboLinks();
}

// --- show, close, view state -------------------------------------------------------------------

void TKorvaneMainViewPanel::FormShow()
{
    AddCompositedStyle(FHostForm);
    CreateStylesCombo();
    if (QObject* base = dynamic_cast<QObject*>(FindService<IKorvaneBaseSettings>().get())) {
        // Only where the menus hold such an entry.
        const auto attach = [&](QObject* container, QWidget* owner, const QString& suffix, TFileNameProc proc,
                                const QString& property) {
            bool found = false;
            for (const QAction* a : owner->findChildren<QAction*>())
                found = found || a->objectName().endsWith(suffix, Qt::CaseInsensitive);
            if (found)
                AddRecentFilesList(container, suffix, std::move(proc), base, property);
        };
        // The three procedures read their events when an entry is chosen, so the handlers may be
        // assigned after the lists are attached.
        const TFileNameProc database = [this](const QString& f) {
            if (OnOpenRecentDatabase)
                OnOpenRecentDatabase(this, f);
        };
        const TFileNameProc sqlScript = [this](const QString& f) {
            if (OnOpenRecentSQLScript)
                OnOpenRecentSQLScript(this, f);
        };
        const TFileNameProc script = [this](const QString& f) {
            if (OnOpenRecentScript)
                OnOpenRecentScript(this, f);
        };
        attach(FBarManager, FHostForm, u"_miFileReopen"_s, database, u"RecentDatabases"_s);
        attach(FTreePopupMenu, FTreePopupMenu, u"_miFileReopen"_s, database, u"RecentDatabases"_s);
        attach(FBarManager, FHostForm, u"_miOpenRecentSQLScript"_s, sqlScript, u"RecentSQLScripts"_s);
        attach(FSQLTabPopupMenu, FSQLTabPopupMenu, u"_miOpenRecentSQLScript"_s, sqlScript, u"RecentSQLScripts"_s);
        attach(FBarManager, FHostForm, u"_miOpenRecentScript"_s, script, u"RecentScripts"_s);
    }
    // The databases of the last run and of the command line open from the
    // rest of the sequence, so the window is painted before a large schema is
    // read: the exposure of the window paints it, and what comes after it in
    // the queue runs after that paint. A window that is never exposed (a
    // minimised start) goes on after a second.
    FFirstPaintPending = true;
    // RunShowSequence compares this with the page shown then; a difference means that a tab was
    // chosen in the meantime.
    FPageAtShow = FPageControl->currentWidget();
    // The first paint shows the window laid out as it will stay.
    LayoutHeader();
    LayoutStatusPanels();
    ApplyLayoutMetrics();
    // The exposure is sent to the QWindow and not to the form widget, so the window needs the
    // filter as well. If there is no window handle, the timer below still carries the start on.
    if (QWindow* window = FHostForm->windowHandle())
        window->installEventFilter(this);
    // The timer and the exposure both lead to FormFirstPainted; FFirstPaintPending lets only the
    // first of them run the sequence.
    QTimer::singleShot(kFirstPaintWait, this, [this] { FormFirstPainted(); });
}

void TKorvaneMainViewPanel::FormFirstPainted()
{
    // A window hidden again before it was painted goes on when it is closed.
    if (FHostForm->isVisible())
        RunShowSequence();
}

void TKorvaneMainViewPanel::RunShowSequence()
{
    // The flag is cleared before the work begins, so a second call that arrives while a handler
    // below is running returns at once. It also makes the call in FormClose harmless after a
    // normal start.
    if (!std::exchange(FFirstPaintPending, false))
        return;
    // If the wait ran out before the exposure, the filter stays on the window, and eventFilter
    // takes it off when the exposure comes.
    if (QWindow* window = FHostForm->windowHandle(); window && FExposedOnce)
        window->removeEventFilter(this);
    // A tab chosen between the show and the first paint (a file handed over,
    // a command) stays: the stored one is for a window not used yet.
    // So does a node focused in the tree meanwhile.
    const QPointer<QWidget> chosen = FPageControl->currentWidget() != FPageAtShow ? FPageControl->currentWidget() : nullptr;
    // RestoreViewState hands the opposite of this to the tree refresh. It holds only for that one
    // call and is reset right after it.
    FRestoringUsedWindow = chosen || FTreeView->currentItem();
    if (AfterInitialization)
        AfterInitialization(this);
    RestoreViewState();
    FRestoringUsedWindow = false;
    // RestoreViewState has just set the stored tab, so the chosen page is put back after it. The
    // guarded pointer is null if a handler has deleted that page meanwhile.
    if (chosen)
        FPageControl->setCurrentWidget(chosen);
    if (AfterLoadSettings)
        AfterLoadSettings(this);
    FSplashTimer->start();
    // Captions, toolbars and the tree width may all have changed since the layout made before the
    // first paint.
    LayoutHeader();
    LayoutStatusPanels();
    ApplyLayoutMetrics();
}

void TKorvaneMainViewPanel::FormClose(QObject*)
{
    // Closed before its first paint: the sequence runs first, as it always
    // did before a close, so the remembered set is reopened and saved again
    // rather than written empty.
    RunShowSequence();
    // Saved before the handler runs, so tabs and nodes that the handler closes are still in the
    // saved state.
    SaveViewState();
    if (OnViewClose)
        OnViewClose(this);
}

void TKorvaneMainViewPanel::SaveViewState()
{
    const auto kui = FindService<IKorvaneUISettings>();
    const auto values = FindService<IKeyValueSettings>();
    if (kui && kui->GetExpandedNodes()) {
        TStringList* expanded = kui->GetExpandedNodes();
        expanded->Clear();
        // Children are visited below a collapsed node too, so their own state is remembered, and
        // the path of a parent comes before those of its children.
        std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* node) {
            if (node->isExpanded())
                expanded->Add(FTreeView->NodePath(node));
            for (int i = 0; i < node->childCount(); ++i)
                visit(node->child(i));
        };
        for (int i = 0; i < FTreeView->topLevelItemCount(); ++i)
            visit(FTreeView->topLevelItem(i));
    }
    if (values) {
        QTreeWidgetItem* focused = FTreeView->currentItem();
        // With no focused node an empty path is written, so the node of an earlier run does not
        // come back.
        values->SetValues(u"SelectedNode"_s, focused ? FTreeView->NodePath(focused) : QString());
        values->SetValues(u"TreeWidth"_s, QString::number(FTreeView->width()));
        values->SetValues(u"SelectedTab"_s, QString::number(FPageControl->currentIndex()));
    }
    if (kui && kui->GetHiddenToolbars()) {
        TStringList* hidden = kui->GetHiddenToolbars();
        hidden->Clear();
        // isHidden asks about the bar itself; isVisible would also be false for each bar while the
        // whole window is hidden, and would put them all on the list.
        for (const QPointer<QToolBar>& bar : FBarManager->Bars())
            if (bar && bar->isHidden())
                hidden->Add(bar->objectName());
    }
}

void TKorvaneMainViewPanel::RestoreViewState()
{
    if (FTreeView->topLevelItemCount() > 0)
        FTreeView->scrollToItem(FTreeView->topLevelItem(0), QAbstractItemView::PositionAtTop);
    // The tree restores the expanded nodes and the focused node itself when it is rebuilt.
    FTreeView->RefreshTree(!FRestoringUsedWindow);
    const auto values = FindService<IKeyValueSettings>();
    if (values) {
        bool ok = false;
        const int width = values->GetValues(u"TreeWidth"_s).toInt(&ok);
        if (ok) {
            FTreeView->resize(width, FTreeView->height());
            // The splitter and the tabs follow the new tree width only after a realign.
            RealignControls(FBody);
        }
        const int tab = values->GetValues(u"SelectedTab"_s).toInt(&ok);
        // A missing or unreadable number counts as 0, and an index beyond the open tabs goes to
        // the last one: 7 stored with 3 tabs open gives 2.
        if (FPageControl->count() > 0)
            FPageControl->setCurrentIndex(std::clamp(ok ? tab : 0, 0, FPageControl->count() - 1));
    }
    const auto kui = FindService<IKorvaneUISettings>();
    const TStringList* hidden = kui ? kui->GetHiddenToolbars() : nullptr;
    for (const QPointer<QToolBar>& bar : FBarManager->Bars()) {
        if (!bar)
            continue;
        const QString name = bar->objectName();
        // These two are shown even when the stored list names them, as the window would be hard to
        // use without its menu and header.
        const bool keep = name == u"bar_MainMenu"_s || name == u"HeaderPanel"_s;
        bar->setHidden(!keep && hidden && hidden->IndexOf(name) >= 0);
    }
    FHeaderPanel->show();
    if (QMenuBar* menu = FBarManager->MainMenuBar())
        menu->show();
}

// --- header and status -------------------------------------------------------------------------

void TKorvaneMainViewPanel::LayoutHeader()
{
    // The file label gets what the other three leave, so each change of a caption, the font or the
    // form's width must come through here. A form 1000 wide with 400 taken and margins of 6 leaves
    // 1000 - 400 - 6 - 32 - 6 - 5 = 551 for the path.
    const int others = LabelWidth(FDatabaseLabel, FDatabaseLabel->text()) + LabelWidth(FItemLabel, FItemLabel->text())
        + LabelWidth(FDriverLabel, FDriverLabel->text());
    const QMargins m = FFileLabel->contentsMargins();
    const int width = FHostForm->width() - others - m.left() - 32 - m.right() - 5;
    // On a narrow form the rest can be negative, which counts as 0. The label shows the shortened
    // name and the tooltip the full one.
    SetLabelText(FFileLabel, ShortenFileName(FFileDescription, std::max(0, width), FHostForm, FHostForm->font()));
    FFileLabel->setToolTip(FFileDescription);
}

void TKorvaneMainViewPanel::LayoutStatusPanels()
{
    const int n = FStatusBar->PanelCount();
    if (n == 0)
        return;
    // Equal shares by whole division: 1000 pixels for 3 panels give 333 each, and one pixel stays
    // over. Fixed widths keep a long text in one panel from moving the others.
    const int width = FStatusBar->width() / n;
    for (int i = 0; i < n; ++i)
        FStatusBar->Panel(i)->setFixedWidth(width);
}

QString TKorvaneMainViewPanel::QueryStatus() const
{
    return FStatusBar->Panel(0)->text();
}

void TKorvaneMainViewPanel::SetQueryStatus(const QString& Value)
{
    FStatusBar->Panel(0)->setText(Value);
}

QString TKorvaneMainViewPanel::RecordNumberStatus() const
{
    return FStatusBar->Panel(1)->text();
}

void TKorvaneMainViewPanel::SetRecordNumberStatus(const QString& Value)
{
    FStatusBar->Panel(1)->setText(Value);
}

QString TKorvaneMainViewPanel::RowsAffectedStatus() const
{
    return FStatusBar->Panel(2)->text();
}

void TKorvaneMainViewPanel::SetRowsAffectedStatus(const QString& Value)
{
    FStatusBar->Panel(2)->setText(Value);
}

void TKorvaneMainViewPanel::SetFileDescription(const QString& Value)
{
    if (FFileDescription == Value)
        return;
    FFileDescription = Value;
    LayoutHeader();
}

QString TKorvaneMainViewPanel::DatabaseLabelCaption() const
{
    return FDatabaseLabel->text();
}

void TKorvaneMainViewPanel::SetDatabaseLabelCaption(const QString& Value)
{
    if (FDatabaseLabel->text() == Value)
        return;
    SetLabelText(FDatabaseLabel, Value);
    LayoutHeader();
}

QString TKorvaneMainViewPanel::ItemLabelCaption() const
{
    return FItemLabel->text();
}

void TKorvaneMainViewPanel::SetItemLabelCaption(const QString& Value)
{
    if (FItemLabel->text() == Value)
        return;
    // The label changes later than the call, so ItemLabelCaption gives the old text until then.
    // The panel may be gone when the queued call runs, hence the guarded pointer.
    FAsync->DoLater([self = QPointer(this), Value] {
        if (!self)
            return;
        SetLabelText(self->FItemLabel, Value);
        self->LayoutHeader();
    });
}

QString TKorvaneMainViewPanel::DriverLabelCaption() const
{
    return FDriverLabel->text();
}

void TKorvaneMainViewPanel::SetDriverLabelCaption(const QString& Value)
{
    if (FDriverLabel->text() == Value)
        return;
    SetLabelText(FDriverLabel, Value);
    LayoutHeader();
}

// --- progress ----------------------------------------------------------------------------------

void TKorvaneMainViewPanel::SetTickSource(std::function<quint32()> Source)
{
    // An empty source brings the steady clock back, so FTickSource can be called without a test.
    FTickSource = Source ? std::move(Source) : std::function<quint32()>(&SteadyTicks);
}

void TKorvaneMainViewPanel::DoProgress(const QString& Text, int Position, int Max)
{
    const quint32 now = FTickSource();
    // A counted report within 100 ms of the last shown text is dropped: after one shown at 1000,
    // the next is skipped at 1080 and shown at 1101. Reports without a maximum pass, as does the
    // first one after the status bar was cleared.
    if (!(Max != 0 && FProgressShown && now - FLastProgressUpdate <= 100)) {
        ShowProgressText(ProgressText(Text, Position, Max));
        FLastProgressUpdate = now;
    }
    if (!FStatusTimer->isActive())
        FStatusTimer->start();
    // Only the counted reports of an open's schema read (one per object, in
    // loops that record a failure and go on) pump and may stop it: the
    // reports without a count also come from the tree and the views while
    // they rebuild, where neither a posted call nor an exception belongs.
    if (Max != 0 && FOpenProgress->Active() && !FOpenStopRaised) {
        // Report may serve the window's events, so a click on Stop can already be seen in the test
        // after it. The strip gets its text even when the status bar dropped the report above.
        FOpenProgress->Report(ProgressText(Text, Position, Max));
        if (FOpenProgress->Cancelled()) {
            // Set before the throw, so the reports that follow in the same open do not throw again
            // while the reader goes on with what it has.
            FOpenStopRaised = true;
            throw Exception(LoadResString(u"The schema read was stopped; what was read so far is shown."_s));
        }
    }
}

void TKorvaneMainViewPanel::OpenOperation(bool On)
{
    if (On) {
        // If an operation is already active, this one lies inside it and the flag stays as it is:
        // a Stop raised once must not be raised a second time by an inner open.
        if (!FOpenProgress->Active())
            FOpenStopRaised = false;
        FOpenProgress->BeginOperation();
        FOpenProgress->Report(LoadResString(u"Opening database..."_s));
    } else {
        FOpenProgress->EndOperation();
    }
}

bool TKorvaneMainViewPanel::OpenContinues()
{
    // Asked every 100 engine steps, inside a step: no event is served here
    // (a posted call or a timer may run a statement on the connection, which
    // the engine forbids from its progress handler). The Stop reaches the
    // strip at the read's safe points.
    if (!FOpenProgress->Active() || FOpenStopRaised)
        return true;   // no open, or its Stop went to the reading of the objects
    return !FOpenProgress->Cancelled();
}

// Changes the text but never throws for a Stop; that is left to the next OpenSlice or counted
// report.
void TKorvaneMainViewPanel::OpenWaits()
{
    if (FOpenProgress->Active())
        FOpenProgress->Report(LoadResString(u"Reading database schema..."_s));
}

// The stopping point for parts of the read that have no count. It throws at most once in an open,
// sharing its flag with DoProgress, and after that returns without a report.
void TKorvaneMainViewPanel::OpenSlice()
{
    if (!FOpenProgress->Active() || FOpenStopRaised)
        return;
    FOpenProgress->Report(LoadResString(u"Reading metadata..."_s));
    if (FOpenProgress->Cancelled()) {
        FOpenStopRaised = true;
        throw Exception(LoadResString(u"The schema read was stopped; what was read so far is shown."_s));
    }
}

void TKorvaneMainViewPanel::ShowProgressText(const QString& Text)
{
    // The message covers the three panels while it shows; the bound texts
    // come back when it is cleared.
    FProgressShown = true;
    FStatusBar->showMessage(Text);
    // Painted at once, so the text moves while the UI thread works, but not
    // more often than a screen shows frames: reports without a maximum come
    // once per schema row, and 30,000 synchronous paints (each a round trip
    // to the display server) cost more than the read they report on. The
    // text is always the last one; a paint skipped here follows with the
    // next paint or the next event loop pass.
    if (!FProgressPainted.isValid() || FProgressPainted.elapsed() >= kProgressPaintInterval) {
        FStatusBar->repaint();
        FProgressPainted.start();
    } else {
        FStatusBar->update();
    }
}

void TKorvaneMainViewPanel::StatusTimerTimer()
{
    // The time runs from the last text shown. With a tick every 100 ms the text goes roughly 1.0
    // to 1.1 seconds after it.
    if (FTickSource() - FLastProgressUpdate <= 1000)
        return;
    FStatusTimer->stop();
    // With this cleared, the first counted report of the next operation is shown without the 100
    // ms test.
    FProgressShown = false;
    // The message removes itself after a second, and the three panels can be seen again.
    FStatusBar->showMessage(LoadResString(u"Ready!"_s), 1000);
    FStatusBar->repaint();
}

QString TKorvaneMainViewPanel::ProgressMessage() const
{
    return FStatusBar->currentMessage();
}

// --- tabs ----------------------------------------------------------------------------------

TZelTabSheet* TKorvaneMainViewPanel::CreateViewContainer()
{
    return FPageControl->AddTab(QString());
}

TZelTabSheet* TKorvaneMainViewPanel::CreateViewSubContainer(const QString& MainTitle)
{
    // The main tab is found by its title without regard to case. The loop runs to the end, so of
    // several tabs with that title the last one is taken.
    QWidget* found = nullptr;
    for (int i = 0; i < FPageControl->count(); ++i)
        if (FPageControl->tabText(i).compare(MainTitle, Qt::CaseInsensitive) == 0)
            found = FPageControl->widget(i);
    // A tab of that title that does not hold nested pages as its first control is left alone, and
    // a new main tab with the same title is added.
    TZelPageControl* nested = found ? qobject_cast<TZelPageControl*>(FirstControl(found)) : nullptr;
    if (!nested) {
        TZelTabSheet* sheet = FPageControl->AddTab(MainTitle);
        sheet->setObjectName(MainTitle + u"MainTab"_s);
        nested = new TZelPageControl(sheet);
        nested->setObjectName(MainTitle + u"PageControl"_s);
        SetControlAlign(nested, alClient);
        SetUpPageControl(nested, FSQLTabPopupMenu);
    }
    return nested->AddTab(QString());
}

// While the UI is disabled only pages whose Tag property is 1 may show; a page without the
// property reads as 0 and is refused. A null page, as after the last tab is closed, passes, so
// that PageChanged can clear the current grid.
bool TKorvaneMainViewPanel::PageAllowed(const QWidget* Page) const
{
    return !FDisableUI || !Page || Page->property("Tag").toInt() == 1;
}

// Runs after the tab has changed, so a page that is not allowed is undone rather than prevented.
// An accepted page becomes the one to go back to, and the innermost page decides which view is
// selected and which grid is current.
void TKorvaneMainViewPanel::PageChanged(TZelPageControl* Pages, int Index)
{
    QWidget* page = Pages->widget(Index);
    if (!PageAllowed(page)) {
        // A design with unsaved changes keeps the user on the pages marked 1.
        const int back = FLastPageIndex.value(Pages, -1);
        // The remembered index can be -1 or lie past the end once tabs were closed; there is then
        // no page to return to.
        if (back >= 0 && back < Pages->count() && back != Index) {
            // Without the blocker the step back would arrive here as another page change.
            QSignalBlocker block(Pages);
            Pages->setCurrentIndex(back);
        }
        return;
    }
    FLastPageIndex.insert(Pages, Index);
    QWidget* first = FirstControl(page);
    if (auto* nested = qobject_cast<TZelPageControl*>(first)) {
        // A page with nested tabs hands over to their current page, which goes through the same
        // test and has its own last index.
        PageChanged(nested, nested->currentIndex());
        return;
    }
    if (auto* view = qobject_cast<TViewPanel*>(first))
        view->SetSelected(true);
    // A page without a grid clears the current grid, and with it the field and the dataset, so
    // commands do not act on a page that is out of sight.
    SetCurrentGrid(first ? FirstGrid(first) : nullptr);
}

void TKorvaneMainViewPanel::SetDisableUI(bool Value)
{
    if (FDisableUI == Value)
        return;
    // The page shown now stays even if it is not among the allowed ones; the limit works from the
    // next change or click on.
    FDisableUI = Value;
    FTreeView->SetDisableUI(Value);
}

void TKorvaneMainViewPanel::SetLastPopupTab(QWidget* Value)
{
    if (FLastPopupTab == Value)
        return;
    FLastPopupTab = Value;
    Notify(u"LastPopupTab"_s);
}

// --- focus tracking --------------------------------------------------------------------------

void TKorvaneMainViewPanel::FocusChanged(QWidget*, QWidget* Now)
{
    // Now is null when the focus leaves the application. That is ignored, so the active control
    // and the current grid are still known afterwards.
    if (Now)
        SetActiveControl(Now);
}

void TKorvaneMainViewPanel::SetActiveControl(QWidget* Value)
{
    if (FActiveControl == Value)
        return;
    FActiveControl = Value;
    Notify(u"ActiveControl"_s);
    TZelDBGrid* grid = nullptr;
    // The walk starts at the control itself and climbs its parents, so focus in an in-place editor
    // finds the grid round it. Focus outside any grid leaves the current grid as it is, and a
    // toolbar command can still work on it; only the editing flag falls.
    for (QWidget* w = Value; w && !grid; w = w->parentWidget())
        grid = qobject_cast<TZelDBGrid*>(w);
    if (grid) {
        SetCurrentGrid(grid);
        // The grid's site is its table view (and the view's viewport); any
        // other focused control inside the grid edits in place.
        QAbstractScrollArea* site = static_cast<TZelDBGridDX*>(grid)->View();
        const bool onSite = Value == grid || Value == site || (site && Value == site->viewport());
        SetIsGridEditing(!onSite);
    } else {
        SetIsGridEditing(false);
    }
}

TZelDBGrid* TKorvaneMainViewPanel::CurrentGrid() const
{
    return FCurrentGrid;
}

QObject* TKorvaneMainViewPanel::CurrentGridObject() const
{
    return FCurrentGrid.data();
}

void TKorvaneMainViewPanel::SetCurrentGridObject(QObject* Value)
{
    SetCurrentGrid(qobject_cast<TZelDBGrid*>(Value));
}

void TKorvaneMainViewPanel::SetCurrentGrid(TZelDBGrid* Value)
{
    if (FCurrentGrid == Value)
        return;
    FCurrentGrid = Value;
    if (Value) {
        auto* dx = static_cast<TZelDBGridDX*>(Value);
        // The grid's field change reaches the panel while it is the current grid.
        auto previous = dx->OnSelectedFieldChange;
        // The earlier handler runs first, so a view's own handler keeps working. The link does
        // nothing while another grid is current, and the guarded pointer covers a grid that
        // outlives the panel.
        dx->OnSelectedFieldChange = [previous, self = QPointer(this)](TZelDBGridDX* grid) {
            if (previous)
                previous(grid);
            if (self && static_cast<TZelDBGridDX*>(self->FCurrentGrid.data()) == grid)
                self->SetCurrentField(grid->SelectedField());
        };
        SetCurrentField(dx->SelectedField());
        SetCurrentDataSet(dx->DataSource() ? dx->DataSource()->DataSet() : nullptr);
        // A grid that answers its own context menu (a document tab's grid asks the main data popup
        // service) has one; putting the data popup on its view would hide the editing commands.
        if (!Value->property("PopupMenu").isValid() && Value->contextMenuPolicy() != Qt::CustomContextMenu) {
            // The property also marks the grid as served: when it becomes current again, the test
            // above keeps the menu from being connected a second time.
            Value->setProperty("PopupMenu", QVariant::fromValue<QObject*>(FDataPopupMenu));
            QWidget* site = dx->View();
            site->setContextMenuPolicy(Qt::CustomContextMenu);
            // With the menu as the receiver, the connection ends by itself when the menu is
            // deleted.
            connect(site, &QWidget::customContextMenuRequested, FDataPopupMenu,
                    [menu = FDataPopupMenu](const QPoint&) { menu->popup(QCursor::pos()); });
        }
        // With several grids on a view, the group box of the current one is marked.
        QWidget* box = ViewHasSeveralGrids(dx) ? FindParentGroupBox(dx) : nullptr;
        // An empty palette takes the mark away, and the box has its parent's colours again. A box
        // that also holds the new grid is not reset.
        if (FMarkedBox && FMarkedBox != box)
            FMarkedBox->setPalette(QPalette());
        FMarkedBox = box;
        if (box) {
            QPalette palette = box->palette();
            palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
            box->setPalette(palette);
        }
    } else {
        SetCurrentField(nullptr);
        SetCurrentDataSet(nullptr);
    }
    // Announced last, when the field and the dataset already belong to the new grid, so an
    // observer of the grid reads values that match.
    Notify(u"CurrentGrid"_s);
}

void TKorvaneMainViewPanel::SetCurrentDataSet(TDataSet* Value)
{
    if (FCurrentDataSet == Value)
        return;
    FCurrentDataSet = Value;
    Notify(u"CurrentDataSet"_s);
}

void TKorvaneMainViewPanel::SetCurrentField(TField* Value)
{
    if (FCurrentField == Value)
        return;
    FCurrentField = Value;
    Notify(u"CurrentField"_s);
}

void TKorvaneMainViewPanel::SetIsGridEditing(bool Value)
{
    if (FIsGridEditing == Value)
        return;
    FIsGridEditing = Value;
    Notify(u"IsGridEditing"_s);
}

// --- tree --------------------------------------------------------------------------------------

QObject* TKorvaneMainViewPanel::CurrentItem() const
{
    return FTreeView->CurrentItem();
}

void TKorvaneMainViewPanel::SetCurrentItem(QObject* Value)
{
    FTreeView->SetCurrentItem(Value);
}

TZelObjectListBase* TKorvaneMainViewPanel::Selection() const
{
    return FTreeView->Selection();
}

void TKorvaneMainViewPanel::SetTreeViewAdapterObject(QObject* Value)
{
    if (FTreeViewAdapter == Value)
        return;
    FTreeViewAdapter = Value;
    // The cast gives null for a null object and for one that is no adapter; the tree is then left
    // without an adapter.
    FTreeView->SetTreeViewAdapter(dynamic_cast<ITreeViewAdapter*>(Value));
}

void TKorvaneMainViewPanel::RefreshTree()
{
    FTreeView->RefreshTree();
}

void TKorvaneMainViewPanel::TreeNotified(QObject*, const QString& PropertyName)
{
    // The tree's notices go on under the same names with the panel as the sender, so properties
    // that only forward to the tree, such as CurrentItem, need no notice of their own.
    Notify(PropertyName);
}

void TKorvaneMainViewPanel::TreeDropFile(QObject*, const QString& FileName)
{
    if (OnDropFile)
        OnDropFile(this, FileName);
}

void TKorvaneMainViewPanel::TreeCopyObjects(QObject*, const TObjectArray& Items, QObject* Source, QObject* Target)
{
    if (OnCopyObjects)
        OnCopyObjects(this, Items, Source, Target);
}

// These settings are kept in the tree alone; the panel passes them through so that they can be
// bound on it.
bool TKorvaneMainViewPanel::ShowObjectDetails() const { return FTreeView->ShowObjectDetails(); }
void TKorvaneMainViewPanel::SetShowObjectDetails(bool Value) { FTreeView->SetShowObjectDetails(Value); }
bool TKorvaneMainViewPanel::ShowSystemTables() const { return FTreeView->ShowSystemTables(); }
void TKorvaneMainViewPanel::SetShowSystemTables(bool Value) { FTreeView->SetShowSystemTables(Value); }
bool TKorvaneMainViewPanel::ShowShadowTables() const { return FTreeView->ShowShadowTables(); }
void TKorvaneMainViewPanel::SetShowShadowTables(bool Value) { FTreeView->SetShowShadowTables(Value); }
bool TKorvaneMainViewPanel::GroupObjectsByType() const { return FTreeView->GroupObjectsByType(); }
void TKorvaneMainViewPanel::SetGroupObjectsByType(bool Value) { FTreeView->SetGroupObjectsByType(Value); }
bool TKorvaneMainViewPanel::GroupObjectsByAttached() const { return FTreeView->GroupObjectsByAttached(); }
void TKorvaneMainViewPanel::SetGroupObjectsByAttached(bool Value) { FTreeView->SetGroupObjectsByAttached(Value); }

// --- methods bound by name --------------------------------------------------------------------

void TKorvaneMainViewPanel::ViewModelClose(QObject*)
{
    // Goes through the form's own close, so FormClose still saves the view state.
    FHostForm->close();
}

void TKorvaneMainViewPanel::ViewTreePanel(QObject*)
{
    // A tree dragged almost shut gets a usable width again, while a wider one keeps its own: 120
    // becomes 200 and 350 stays.
    if (FTreeView->width() <= 200)
        FTreeView->resize(200, FTreeView->height());
    FTreeView->show();
    FLeftSplitter->move(FTreeView->x() + FTreeView->width(), FLeftSplitter->y());
    RealignControls(FBody);
    FTreeView->setFocus(Qt::OtherFocusReason);
}

void TKorvaneMainViewPanel::BeginUIUpdate(QObject*)
{
    // Calls may nest, and only the outermost pair switches painting. Each call needs its
    // EndUIUpdate, also on failure, or the tabs and the tree stay frozen.
    if (FUIUpdateCount++ == 0) {
        FPageControl->setUpdatesEnabled(false);
        FTreeView->setUpdatesEnabled(false);
    }
}

void TKorvaneMainViewPanel::EndUIUpdate(QObject*)
{
    // An end without a begin is ignored; a count below zero would keep the next begin from
    // switching painting off.
    if (FUIUpdateCount == 0)
        return;
    if (--FUIUpdateCount == 0) {
        FPageControl->setUpdatesEnabled(true);
        FTreeView->setUpdatesEnabled(true);
        // Changes made while painting was off have not been drawn, so both areas are asked to
        // paint themselves anew.
        FPageControl->update();
        FTreeView->viewport()->update();
    }
}

void TKorvaneMainViewPanel::SetFont(const TFont* Value)
{
    if (!Value)
        return;
    FFont->Assign(Value);
    // The header, the tree, the tabs and the status bar take the form's font.
    FHostForm->setFont(FontToQFont(*FFont));
    // Another font means other text widths, so the file name is shortened again and the sizes
    // taken from font metrics are worked out anew.
    LayoutHeader();
    ApplyLayoutMetrics();
}

void TKorvaneMainViewPanel::ShowPopup()
{
    FTextPopupMenu->popup(QCursor::pos());
}

// --- look and layout metrics -------------------------------------------------------------------

void TKorvaneMainViewPanel::SetLookAndFeel(const QString& Value)
{
    FLookAndFeel = Value;
    // The first look is applied at once, so the window does not appear in another style first.
    // Later ones are queued, and the queued call reads FLookAndFeel when it runs, so the last
    // value set wins.
    if (!FSkinApplied) {
        FSkinApplied = true;
        ApplyLookAndFeel();
        return;
    }
    FAsync->DoLater(TThreadMethod(this, &TKorvaneMainViewPanel::ApplyLookAndFeel), toIfNotQueued);
}

namespace {

// The built-in looks: a kind, no skin.
const QHash<QString, QString>& LookAndFeelKinds()
{
    static const QHash<QString, QString> kinds = {
        {u"Flat"_s, u"flat"_s}, {u"Standard"_s, u"standard"_s},
        {u"Ultra Flat"_s, u"ultraflat"_s}, {u"Office"_s, u"office"_s}};
    return kinds;
}

// The skin a look names: empty for the native look and the built-in ones.
QString SkinOfLookAndFeel(const QString& Value)
{
    return Value == u"Native"_s || LookAndFeelKinds().contains(Value) ? QString() : Value;
}

// The root painter, the palette and the style a look brings. An own skin
// brings its palette and rounded style to every window; the other looks
// take plain Fusion with its own colours.
void ApplyLookAndFeelStyle(const QString& Value)
{
    const QString skin = SkinOfLookAndFeel(Value);
    // The native look leaves the root painter as it is, a built-in look clears it, and a skin's
    // name is used to find its painter.
    if (Value != u"Native"_s)
        SetRootSkinPainter(skin.isEmpty() ? nullptr : FindSkinPainter(skin));
    ApplySkinStyle(skin);
}

} // namespace

// Uses no member of the panel, so the style can be in place before a control is made. An empty
// name leaves everything as it is.
void TKorvaneMainViewPanel::ApplyLookAndFeelBeforeBuild(const QString& Value)
{
    if (!Value.isEmpty())
        ApplyLookAndFeelStyle(Value);
}

void TKorvaneMainViewPanel::ApplyLookAndFeel()
{
    if (FLookAndFeel.isEmpty())
        return;
    FNativeStyle = FLookAndFeel == u"Native"_s;
    // A built-in look clears the skin name and sets the kind, while a skin sets its name and
    // leaves the kind. The native look changes neither, so FNativeStyle has to be read before
    // them.
    if (!FNativeStyle) {
        if (LookAndFeelKinds().contains(FLookAndFeel)) {
            FSkinName.clear();
            FLookAndFeelKind = LookAndFeelKinds().value(FLookAndFeel);
        } else {
            FSkinName = FLookAndFeel;
        }
    }
    ApplyLookAndFeelStyle(FLookAndFeel);
    if (FStylesCombo) {
        const auto kui = FindService<IKorvaneUISettings>();
        // Blocked, since a change of the index would otherwise be written to the settings as if
        // the user had chosen it.
        QSignalBlocker block(FStylesCombo);
        FStylesCombo->setCurrentIndex(kui ? ThemeModeFromName(kui->GetThemeMode(), 0) : 0);
    }
    AddCompositedStyle(FHostForm);
    FStatusBar->ApplyTextColor();
}

void TKorvaneMainViewPanel::ApplyLayoutMetrics()
{
    const std::shared_ptr<IUxGuide> guide = UxGuide();
    if (!guide)
        return;
    FStatusBar->setMinimumHeight(guide->GetTextLabelHeight() + 2 * guide->GetSpacingSmallestSpaceBetweenControlsVert());
    // At least one pixel, so the splitter can still be grabbed if the guide gives 0.
    FLeftSplitter->setFixedWidth(std::max(1, guide->GetDefaultSplitterWidth()));
    // Wide enough for the longest entry, four Ms of room and the arrow, whose width is taken from
    // a scroll bar: 60 + 48 + 16 = 124.
    if (FStylesCombo) {
        const QFontMetrics fm(FHostForm->font());
        int widest = 0;
        for (int i = 0; i < FStylesCombo->count(); ++i)
            widest = std::max(widest, fm.horizontalAdvance(FStylesCombo->itemText(i)));
        FStylesCombo->setFixedWidth(widest + fm.horizontalAdvance(u"MMMM"_s)
                                    + QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    }
    // Realigned first, because the minimum size is worked out from the widths the tree and the
    // splitter have then.
    RealignControls(FBody);
    UpdateMinimumClientSize();
}

// The form must be wide enough for the whole menu and for the tree, the splitter and 68 base units
// of tabs, whichever is more. A tree of 250, a splitter of 6 and a base unit of 8 need 250 + 6 +
// 544 = 800. The height is passed as 0.
void TKorvaneMainViewPanel::UpdateMinimumClientSize()
{
    int menuWidth = 0;
    if (QMenuBar* menu = FBarManager->MainMenuBar()) {
        const QFontMetrics fm(FHostForm->font());
        // The & that marks a shortcut letter takes no room on screen, so it is removed before the
        // text is measured; two Ms stand for the padding of each entry.
        for (QAction* link : menu->actions())
            if (link->isVisible() && !link->isSeparator())
                menuWidth += fm.horizontalAdvance(QString(link->text()).remove(u'&')) + fm.horizontalAdvance(u"MM"_s);
    }
    const std::shared_ptr<IUxGuide> guide = UxGuide();
    const int base = guide ? guide->GetHorzBaseUnits() : 8;
    FHostForm->SetMinimumClientSize(
        QSize(std::max(menuWidth, FTreeView->width() + FLeftSplitter->width() + 68 * base), 0));
}

void TKorvaneMainViewPanel::UxGuideChanged(QObject*, const QString&)
{
    ApplyLayoutMetrics();
}

// --- events ------------------------------------------------------------------------------------

bool TKorvaneMainViewPanel::eventFilter(QObject* Watched, QEvent* Event)
{
    // An Expose event is also sent when the window gets covered, hence the question to isExposed.
    // FExposedOnce limits this branch to the first real exposure.
    if (!FExposedOnce && Event->type() == QEvent::Expose && Watched == FHostForm->windowHandle()
        && FHostForm->windowHandle()->isExposed()) {
        FExposedOnce = true;
        // The sequence has then already run after the timeout and left the filter in place, so it
        // is removed here. Otherwise RunShowSequence removes it.
        if (!FFirstPaintPending)
            Watched->removeEventFilter(this);
        // The exposure paints the window before it returns; this call runs
        // after that paint (also when the wait for it ran out first).
        QTimer::singleShot(0, this, [this] {
            if (FHostForm->isVisible() && !qEnvironmentVariableIsEmpty("KORVANE_LOG_FIRST_PAINT"))
                TLogging::Log(u"main window painted"_s);
            FormFirstPainted();
        });
        // False lets the window handle the exposure itself; true would swallow the event and the
        // paint with it.
        return false;
    }
    if (Watched == FHostForm) {
        switch (Event->type()) {
        case QEvent::Show:
            // A window that is hidden and shown again gets further Show events; the start belongs
            // to the first one alone.
            if (!FShownOnce) {
                FShownOnce = true;
                FormShow();
            }
            break;
        case QEvent::Resize:
            LayoutHeader();
            LayoutStatusPanels();
            break;
        // The answer is queued, so styles and palettes do not change while Qt is still sending
        // this event round.
        case QEvent::ThemeChange:
        case QEvent::ApplicationPaletteChange:
            // The desktop switched between light and dark.
            FAsync->DoLater(WrapQueuedProc([] { SystemThemeChanged(); }), toAlways);
            break;
        default:
            break;
        }
        return false;
    }
    if (Watched == FLeftSplitter && Event->type() == QEvent::MouseButtonRelease) {
        UpdateMinimumClientSize();
        return false;
    }
    if (auto* bar = qobject_cast<QTabBar*>(Watched)) {
        auto* pages = qobject_cast<TZelPageControl*>(bar->parentWidget());
        if (!pages)
            return false;
        if (Event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(Event);
            const int index = bar->tabAt(e->position().toPoint());
            // Any button counts, so the tab under a right click is known before its menu opens. A
            // click beside the tabs gives index -1 and clears the tab.
            SetLastPopupTab(index >= 0 ? pages->widget(index) : nullptr);
            // Pages a modified design does not allow are not even pressed.
            if (e->button() == Qt::LeftButton && index >= 0 && !PageAllowed(pages->widget(index)))
                return true;
        } else if (Event->type() == QEvent::ContextMenu) {
            auto* menu = qobject_cast<QMenu*>(pages->property("ContextMenu").value<QObject*>());
            // Nested tabs offer their menu at any time, the main tabs only while
            // FCanCloseTabFromTab is set. The event is used up in either case, so no other menu
            // opens in its place.
            const bool offered = pages != FPageControl || FCanCloseTabFromTab;
            if (menu && offered && !menu->isEmpty())
                menu->popup(static_cast<QContextMenuEvent*>(Event)->globalPos());
            return true;
        }
    }
    return false;
}

// --- notifier ----------------------------------------------------------------------------------

void TKorvaneMainViewPanel::Notify(const QString& PropertyName)
{
    FNotifier->NotifyPropertyChanged(this, PropertyName);
}

void TKorvaneMainViewPanel::NotifyPropertyChanged(QObject* Sender, const QString& PropertyName)
{
    // Unlike Notify, this keeps the sender it is given, so a change can be announced for another
    // object.
    FNotifier->NotifyPropertyChanged(Sender, PropertyName);
}

void TKorvaneMainViewPanel::AddObserver(const TPropertyChangedEvent& Handler)
{
    FNotifier->AddObserver(Handler);
}

void TKorvaneMainViewPanel::RemoveObserver(const TPropertyChangedEvent& Handler)
{
    FNotifier->RemoveObserver(Handler);
}

ZEL_REGISTER_CLASS(TKorvaneMainViewPanel, IProgress, IZelTextPopup, IKorvaneTextPopup, INotifyPropertyChanged)
ZEL_REGISTER_CLASS(TKorvaneDataPopupService, IKorvaneDataPopup)
ZEL_REGISTER_CLASS(TKorvaneMainDataPopupService, IKorvaneMainDataPopup)
ZEL_REGISTER_SERVICE_FACTORY(TKorvaneTextPopupServiceFactory)
ZEL_REGISTER_SERVICE_FACTORY(TKorvaneDataPopupServiceFactory)
ZEL_REGISTER_SERVICE_FACTORY(TKorvaneMainDataPopupServiceFactory)
ZEL_REGISTER_EVENTS(TKorvanePopupMenu, ZEL_EVENT(TKorvanePopupMenu, OnPopup), ZEL_EVENT(TKorvanePopupMenu, OnCloseUp))
ZEL_REGISTER_EVENTS(TKorvaneMainViewPanel, ZEL_EVENT(TKorvaneMainViewPanel, AfterInitialization),
                    ZEL_EVENT(TKorvaneMainViewPanel, AfterLoadSettings), ZEL_EVENT(TKorvaneMainViewPanel, OnViewClose),
                    ZEL_EVENT(TKorvaneMainViewPanel, OnDropFile), ZEL_EVENT(TKorvaneMainViewPanel, OnOpenRecentDatabase),
                    ZEL_EVENT(TKorvaneMainViewPanel, OnOpenRecentSQLScript),
                    ZEL_EVENT(TKorvaneMainViewPanel, OnOpenRecentScript),
                    ZEL_EVENT(TKorvaneMainViewPanel, OnCopyObjects))
