#pragma once
// The main window's view: a component on the main form that builds every
// control of the window on it (the bars the main view model's declarative
// menus fill, the header bar with the database, item, file and driver
// labels, the schema tree with its splitter, the document tabs, the status
// bar with three panels), answers the text and data popup-menu services, is
// the process-wide progress sink while it lives, follows the focus to report
// the current grid, field and dataset, and keeps the window's look and its
// saved view state. It never calls the view model: everything arrives
// through its published properties and leaves through them (observed
// through its notifier), its events and its published methods, which the
// main view factory binds by name. Main thread; owned by the main form.

#include "Korvane.ActionHandlers.h"
#include "Korvane.DataPopup.Intf.h"
#include "Korvane.MainDataPopup.Intf.h"
#include "Korvane.TextPopup.Intf.h"
#include "Zel.DBGrid.h"
#include "Zel.Data.DB.h"
#include "Zel.System.Collections.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Progress.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.TextPopup.Intf.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QMenu>

#include <functional>
#include <memory>

class IAsync;
class QComboBox;
class QLabel;
class QMenuBar;
class QTimer;
class QToolBar;
class QTreeWidgetItem;
class QWidget;
class TBarManager;
class TKorvaneSchemaTree;
class TNotifyPropertyChanged;
class TZelDBGridDX;
class TZelPageControl;
class TZelSplitter;
class TZelStatusBar;
class TZelOperationProgress;
class TZelTabSheet;
class TViewForm;

// The text a progress report shows: Text, then " %d of %d, %.2f%%" with a
// maximum, " %d" with only a position, nothing more without either; numbers
// in the C locale.
QString ProgressText(const QString& Text, int Position, int Max);

class TKorvaneMainViewPanel;

// A popup menu of the main window: OnPopup fires before it shows, OnCloseUp
// after it closed.
class TKorvanePopupMenu : public QMenu
{
    Q_OBJECT

public:
    explicit TKorvanePopupMenu(QWidget* parent = nullptr);
    TNotifyEvent OnPopup;
    TNotifyEvent OnCloseUp;
};

// The data popup services. Their interfaces share their operations' names
// with the text popup's, so each menu is served by an object of its own that
// the panel owns; the base shows its menu at the mouse.
class TKorvaneMenuService : public QObject
{
    Q_OBJECT

public:
    TKorvaneMenuService(QObject* Panel, QMenu* Menu) : QObject(Panel), FMenu(Menu) {}
    void ShowMenu();

protected:
    QMenu* FMenu;
};

class TKorvaneDataPopupService : public TKorvaneMenuService, public IKorvaneDataPopup
{
    Q_OBJECT

public:
    using TKorvaneMenuService::TKorvaneMenuService;
    void ShowPopup() override { ShowMenu(); }
    QMenu* GetPopupMenu() override { return FMenu; }
};

class TKorvaneMainDataPopupService : public TKorvaneMenuService, public IKorvaneMainDataPopup
{
    Q_OBJECT

public:
    using TKorvaneMenuService::TKorvaneMenuService;
    void ShowPopup() override { ShowMenu(); }
    QMenu* GetPopupMenu() override { return FMenu; }
};

class TKorvaneMainViewPanel : public QObject,
                              public IProgress,
                              public IZelTextPopup,
                              public IKorvaneTextPopup,
                              public INotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QObject* CurrentItem READ CurrentItem WRITE SetCurrentItem)
    Q_PROPERTY(QString FileDescription READ FileDescription WRITE SetFileDescription)
    Q_PROPERTY(QString QueryStatus READ QueryStatus WRITE SetQueryStatus)
    Q_PROPERTY(QString RecordNumberStatus READ RecordNumberStatus WRITE SetRecordNumberStatus)
    Q_PROPERTY(QString RowsAffectedStatus READ RowsAffectedStatus WRITE SetRowsAffectedStatus)
    Q_PROPERTY(QString DatabaseLabelCaption READ DatabaseLabelCaption WRITE SetDatabaseLabelCaption)
    Q_PROPERTY(QString ItemLabelCaption READ ItemLabelCaption WRITE SetItemLabelCaption)
    Q_PROPERTY(QString DriverLabelCaption READ DriverLabelCaption WRITE SetDriverLabelCaption)
    Q_PROPERTY(QObject* TreeViewAdapter READ TreeViewAdapterObject WRITE SetTreeViewAdapterObject)
    Q_PROPERTY(QString LookAndFeel READ LookAndFeel WRITE SetLookAndFeel)
    Q_PROPERTY(bool ToolbarShown READ ToolbarShown WRITE SetToolbarShown)
    Q_PROPERTY(QWidget* ActiveControl READ ActiveControl WRITE SetActiveControl)
    Q_PROPERTY(QObject* CurrentGrid READ CurrentGridObject WRITE SetCurrentGridObject)
    Q_PROPERTY(TDataSet* CurrentDataSet READ CurrentDataSet WRITE SetCurrentDataSet)
    Q_PROPERTY(TField* CurrentField READ CurrentField WRITE SetCurrentField)
    Q_PROPERTY(TZelObjectListBase* Selection READ Selection)
    Q_PROPERTY(bool CanCloseTabFromTab READ CanCloseTabFromTab WRITE SetCanCloseTabFromTab)
    Q_PROPERTY(bool IsGridEditing READ IsGridEditing WRITE SetIsGridEditing)
    Q_PROPERTY(bool ShowObjectDetails READ ShowObjectDetails WRITE SetShowObjectDetails)
    Q_PROPERTY(bool ShowSystemTables READ ShowSystemTables WRITE SetShowSystemTables)
    Q_PROPERTY(bool ShowShadowTables READ ShowShadowTables WRITE SetShowShadowTables)
    Q_PROPERTY(bool GroupObjectsByType READ GroupObjectsByType WRITE SetGroupObjectsByType)
    Q_PROPERTY(bool GroupObjectsByAttached READ GroupObjectsByAttached WRITE SetGroupObjectsByAttached)
    Q_PROPERTY(bool DisableUI READ DisableUI WRITE SetDisableUI)
    Q_PROPERTY(QWidget* LastPopupTab READ LastPopupTab WRITE SetLastPopupTab)
    // The application font: the main form and every control on it.
    Q_PROPERTY(TFont* Font READ Font WRITE SetFont)

public:
    // Form is the main form; the panel builds its controls on it.
    explicit TKorvaneMainViewPanel(TViewForm* Form);
    ~TKorvaneMainViewPanel() override;

    // The panel of the main window, or nullptr.
    static TKorvaneMainViewPanel* Current();

    QObject* CurrentItem() const;
    void SetCurrentItem(QObject* Value);
    const QString& FileDescription() const { return FFileDescription; }
    void SetFileDescription(const QString& Value);
    QString QueryStatus() const;
    void SetQueryStatus(const QString& Value);
    QString RecordNumberStatus() const;
    void SetRecordNumberStatus(const QString& Value);
    QString RowsAffectedStatus() const;
    void SetRowsAffectedStatus(const QString& Value);
    QString DatabaseLabelCaption() const;
    void SetDatabaseLabelCaption(const QString& Value);
    QString ItemLabelCaption() const;
    // Applied later, in the order the changes came.
    void SetItemLabelCaption(const QString& Value);
    QString DriverLabelCaption() const;
    void SetDriverLabelCaption(const QString& Value);
    QObject* TreeViewAdapterObject() const { return FTreeViewAdapter; }
    void SetTreeViewAdapterObject(QObject* Value);
    const QString& LookAndFeel() const { return FLookAndFeel; }
    void SetLookAndFeel(const QString& Value);
    bool ToolbarShown() const { return FToolbarShown; }
    void SetToolbarShown(bool Value);
    QWidget* ActiveControl() const { return FActiveControl; }
    void SetActiveControl(QWidget* Value);
    TZelDBGrid* CurrentGrid() const;
    QObject* CurrentGridObject() const;
    void SetCurrentGridObject(QObject* Value);
    void SetCurrentGrid(TZelDBGrid* Value);
    TDataSet* CurrentDataSet() const { return FCurrentDataSet; }
    void SetCurrentDataSet(TDataSet* Value);
    TField* CurrentField() const { return FCurrentGrid ? FCurrentField : nullptr; }
    void SetCurrentField(TField* Value);
    TZelObjectListBase* Selection() const;
    bool CanCloseTabFromTab() const { return FCanCloseTabFromTab; }
    void SetCanCloseTabFromTab(bool Value) { FCanCloseTabFromTab = Value; }
    bool IsGridEditing() const { return FIsGridEditing; }
    void SetIsGridEditing(bool Value);
    bool ShowObjectDetails() const;
    void SetShowObjectDetails(bool Value);
    bool ShowSystemTables() const;
    void SetShowSystemTables(bool Value);
    bool ShowShadowTables() const;
    void SetShowShadowTables(bool Value);
    bool GroupObjectsByType() const;
    void SetGroupObjectsByType(bool Value);
    bool GroupObjectsByAttached() const;
    void SetGroupObjectsByAttached(bool Value);
    bool DisableUI() const { return FDisableUI; }
    void SetDisableUI(bool Value);
    QWidget* LastPopupTab() const { return FLastPopupTab; }
    void SetLastPopupTab(QWidget* Value);
    TFont* Font() const { return FFont; }
    void SetFont(const TFont* Value);

    // The controls, for the factory and for tests.
    TViewForm* HostForm() const { return FHostForm; }
    TBarManager* BarManager() const { return FBarManager; }
    QToolBar* HeaderPanel() const { return FHeaderPanel; }
    QLabel* DatabaseLabel() const { return FDatabaseLabel; }
    QLabel* ItemLabel() const { return FItemLabel; }
    QLabel* FileLabel() const { return FFileLabel; }
    QLabel* DriverLabel() const { return FDriverLabel; }
    TKorvaneSchemaTree* TreeView() const { return FTreeView; }
    TZelSplitter* LeftSplitter() const { return FLeftSplitter; }
    TZelPageControl* PageControl() const { return FPageControl; }
    TZelStatusBar* StatusBar() const { return FStatusBar; }
    QComboBox* StylesCombo() const { return FStylesCombo; }
    QMenu* TreePopupMenu() const { return FTreePopupMenu; }
    QMenu* TextPopupMenu() const { return FTextPopupMenu; }
    QMenu* DataPopupMenu() const { return FDataPopupMenu; }
    QMenu* MainDataPopupMenu() const { return FMainDataPopupMenu; }
    QMenu* SQLTabPopupMenu() const { return FSQLTabPopupMenu; }
    QMenu* LogTabPopupMenu() const { return FLogTabPopupMenu; }
    // The text the progress sink shows last, empty when none.
    QString ProgressMessage() const;
    // The Stop strip of an open: shown while a database opens and its schema
    // is read (after the strip's delay), pumping paints and posted calls and
    // letting only its Stop button through. A Stop interrupts the engine's
    // statement, or makes the next counted progress report of the schema
    // read raise once: the database stays open with what was read.
    TZelOperationProgress* OpenProgress() const { return FOpenProgress; }
    int UIUpdateCount() const { return FUIUpdateCount; }
    // The window is shown and the show sequence waits for its first paint.
    bool FirstPaintPending() const { return FFirstPaintPending; }

    // A caption-less tab on the main tabs.
    TZelTabSheet* CreateViewContainer();
    // A caption-less tab on the nested tabs of the main tab titled
    // MainTitle (letter case ignored; the last such wins), which is made with
    // its nested tabs when there is none.
    TZelTabSheet* CreateViewSubContainer(const QString& MainTitle);
    // The toolbars the factory made go into one row, side by side, above
    // the header bar.
    void ArrangeBars();
    // Rebuilds the schema tree from its adapter.
    void RefreshTree();
    // The header labels and the status panels laid out for the form's width.
    void LayoutHeader();
    void LayoutStatusPanels();
    // Look-and-feel state as applied: the native switch, the skin name and
    // the kind of the plain looks ("flat", "standard", "ultraflat", "office").
    bool NativeStyle() const { return FNativeStyle; }
    // The style, palette and root painter of the look, set before the
    // window's widgets are made: each is polished once, by the style it
    // keeps, where a style set afterwards repolishes every widget. The
    // panel's own look applied later then finds them in force. Nothing for
    // an empty look.
    static void ApplyLookAndFeelBeforeBuild(const QString& Value);
    const QString& SkinName() const { return FSkinName; }
    const QString& LookAndFeelKind() const { return FLookAndFeelKind; }
    // The view state written when the form closes, read back when it is
    // first shown.
    void SaveViewState();
    void RestoreViewState();
    // The clock of the progress sink's throttle (milliseconds, modulo 2^32).
    void SetTickSource(std::function<quint32()> Source);
    // The status timer's tick, run by its 100 ms timer.
    void StatusTimerTimer();

    Q_INVOKABLE void ViewModelClose(QObject* Sender);
    // At least 200 pixels of tree, the splitter beside it, the focus in it.
    Q_INVOKABLE void ViewTreePanel(QObject* Sender);
    // Brackets nest; painting of the tree and the tabs waits for the last.
    Q_INVOKABLE void BeginUIUpdate(QObject* Sender);
    Q_INVOKABLE void EndUIUpdate(QObject* Sender);

    // IProgress
    void DoProgress(const QString& Text, int Position, int Max) override;
    // IZelTextPopup and IKorvaneTextPopup: the text popup menu at the mouse.
    void ShowPopup() override;
    TKorvaneDataPopupService* DataPopupService() const { return FDataPopupService; }
    TKorvaneMainDataPopupService* MainDataPopupService() const { return FMainDataPopupService; }

    // INotifyPropertyChanged, handed to the notifier.
    void NotifyPropertyChanged(QObject* Sender, const QString& PropertyName) override;
    void AddObserver(const TPropertyChangedEvent& Handler) override;
    void RemoveObserver(const TPropertyChangedEvent& Handler) override;

    TNotifyEvent AfterInitialization;
    TNotifyEvent AfterLoadSettings;
    TNotifyEvent OnViewClose;
    TFileEvent OnDropFile;
    TFileEvent OnOpenRecentDatabase;
    TFileEvent OnOpenRecentSQLScript;
    TFileEvent OnOpenRecentScript;
    TCopyObjectsEvent OnCopyObjects;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildControls();
    void SetUpPageControl(TZelPageControl* Pages, QMenu* ContextMenu);
    void FormShow();
    // The rest of the show sequence, once the window has been painted (or
    // when it closes before that), once.
    void FormFirstPainted();
    void RunShowSequence();
    void FormClose(QObject* Sender);
    void CreateStylesCombo();
    void ApplyLookAndFeel();
    void ApplyLayoutMetrics();
    void UpdateMinimumClientSize();
    void UpdateStylesComboLinks();
    void PageChanged(TZelPageControl* Pages, int Index);
    void FocusChanged(QWidget* Old, QWidget* Now);
    void TreeNotified(QObject* Sender, const QString& PropertyName);
    void UxGuideChanged(QObject* Sender, const QString& PropertyName);
    void TreeDropFile(QObject* Sender, const QString& FileName);
    void TreeCopyObjects(QObject* Sender, const TObjectArray& Selection, QObject* Source, QObject* Target);
    void ShowProgressText(const QString& Text);
    void OpenOperation(bool On);
    bool OpenContinues();
    void OpenSlice();
    void OpenWaits();
    void Notify(const QString& PropertyName);
    QMenu* MakePopupMenu(const QString& Name);
    QList<QToolBar*> Toolbars() const;
    bool PageAllowed(const QWidget* Page) const;

    TViewForm* FHostForm;
    TZelStatusBar* FStatusBar = nullptr;
    QToolBar* FHeaderPanel = nullptr;
    QLabel* FDatabaseLabel = nullptr;
    QLabel* FItemLabel = nullptr;
    QLabel* FFileLabel = nullptr;
    QLabel* FDriverLabel = nullptr;
    QWidget* FToolbarRow = nullptr;
    QWidget* FBody = nullptr;
    TKorvaneSchemaTree* FTreeView = nullptr;
    TZelSplitter* FLeftSplitter = nullptr;
    QPointer<QObject> FTreeViewAdapter;
    TZelPageControl* FPageControl = nullptr;
    QString FFileDescription;
    TBarManager* FBarManager = nullptr;
    QMenu* FTreePopupMenu = nullptr;
    QPointer<QWidget> FActiveControl;
    TNotifyPropertyChanged* FNotifier;
    TFont* FFont;
    QPointer<TZelDBGrid> FCurrentGrid;
    QPointer<QWidget> FMarkedBox;
    QPointer<TDataSet> FCurrentDataSet;
    TField* FCurrentField = nullptr;   // valid while its grid is current
    QMenu* FTextPopupMenu = nullptr;
    QMenu* FDataPopupMenu = nullptr;
    QMenu* FMainDataPopupMenu = nullptr;
    QMenu* FSQLTabPopupMenu = nullptr;
    QMenu* FLogTabPopupMenu = nullptr;
    TKorvaneDataPopupService* FDataPopupService = nullptr;
    TKorvaneMainDataPopupService* FMainDataPopupService = nullptr;
    bool FCanCloseTabFromTab = false;
    QString FLookAndFeel;
    bool FSkinApplied = false;
    bool FNativeStyle = false;
    QString FSkinName;
    QString FLookAndFeelKind;
    QTimer* FSplashTimer = nullptr;
    QTimer* FStatusTimer = nullptr;
    quint32 FLastProgressUpdate = 0;
    bool FProgressShown = false;
    // When the status bar was last painted at once for a progress text.
    QElapsedTimer FProgressPainted;
    TZelOperationProgress* FOpenProgress = nullptr;
    // The Stop of the running open was raised to the schema read.
    bool FOpenStopRaised = false;
    int FUIUpdateCount = 0;
    bool FDisableUI = false;
    QComboBox* FStylesCombo = nullptr;
    QAction* FStylesComboToolbarLink = nullptr;
    bool FToolbarShown = true;
    std::shared_ptr<IAsync> FAsync;
    bool FIsGridEditing = false;
    QPointer<QWidget> FLastPopupTab;
    bool FShownOnce = false;
    // The show sequence waits for the first exposure of the window.
    bool FFirstPaintPending = false;
    bool FExposedOnce = false;
    // The main tab current when the window was shown.
    QPointer<QWidget> FPageAtShow;
    // The show sequence restores the view state of a window used before
    // its first paint: the tree keeps its focused node.
    bool FRestoringUsedWindow = false;
    std::function<quint32()> FTickSource;
    QHash<const QObject*, int> FLastPageIndex;
};

// The popup services answer the main window's panel (and its two data menu
// objects) while it exists, nothing otherwise.
class TKorvaneTextPopupServiceFactory : public TServiceFactory
{
public:
    static IInterfacePtr CreateService();
    static TClass ClassType() { return &TKorvaneMainViewPanel::staticMetaObject; }
};

class TKorvaneDataPopupServiceFactory : public TServiceFactory
{
public:
    static IInterfacePtr CreateService();
    static TClass ClassType() { return &TKorvaneDataPopupService::staticMetaObject; }
};

class TKorvaneMainDataPopupServiceFactory : public TServiceFactory
{
public:
    static IInterfacePtr CreateService();
    static TClass ClassType() { return &TKorvaneMainDataPopupService::staticMetaObject; }
};
