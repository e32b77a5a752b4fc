#pragma once
// The Diagram tab's view: the current database's tables, views and virtual
// tables as boxes (header colour, name, tag, key columns or all columns at
// the chosen density) and their foreign keys as lines from child to parent,
// on a graphics view that mirrors the layout's chart. Boxes move and never
// resize; a move, zoom, density change or arrangement writes a new layout
// text (OnLayoutChange). Zoom 20..400 % is the view's transform: keys 0, +
// and -, Ctrl with the wheel. The context menu arranges, zooms, sets the
// density, saves a PNG picture, exports PDF and prints; hints describe the
// box or line under the mouse. A double click on a box activates its schema
// item (OnActivatedObjectChange, then OnEntityActivated a moment later).
// Main thread; owned by its tab.

#include "Korvane.ERDiagramLayout.h"
#include "Zel.System.Classes.h"
#include "Zel.UI.ColorTools.h"
#include "Zel.UI.ViewPanel.Vcl.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QGraphicsItem>
#include <QtWidgets/QGraphicsView>

#include <functional>
#include <memory>
#include <unordered_map>

class QAction;
class QMenu;
class TDLSQLiteMetadata;
class TFont;
class TKorvaneERDiagramView;

// One box on screen; it draws its entity through the view.
class TEREntityObject : public QGraphicsItem
{
public:
    TEREntityObject(TKorvaneERDiagramView* View, TERChartBox* Box);
    QRectF boundingRect() const override;
    void paint(QPainter* Painter, const QStyleOptionGraphicsItem* Option, QWidget* Widget) override;
    TERChartBox* Box() const { return FBox; }
    // Follows the box without telling the chart.
    void Follow();

protected:
    QVariant itemChange(GraphicsItemChange Change, const QVariant& Value) override;

private:
    TKorvaneERDiagramView* FView;
    TERChartBox* FBox;
    bool FFollowing = false;
};

// One line on screen.
class TERConnectionObject : public QGraphicsItem
{
public:
    TERConnectionObject(TKorvaneERDiagramView* View, TERChartConnection* Connection);
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* Painter, const QStyleOptionGraphicsItem* Option, QWidget* Widget) override;
    TERChartConnection* Connection() const { return FConnection; }
    void Follow();

private:
    TKorvaneERDiagramView* FView;
    TERChartConnection* FConnection;
    QList<QPoint> FLine;
};

// The chart on screen: a graphics view over a scene mirroring the chart.
class TERFlowChart : public QGraphicsView
{
    Q_OBJECT

public:
    TERFlowChart(TKorvaneERDiagramView* View, QWidget* parent);
    // The content from the chart origin, at the chart's zoom.
    void RenderTo(QImage& Bitmap);
    TEREntityObject* EntityObjectAt(QPoint ViewportPos) const;
    TERConnectionObject* ConnectionObjectAt(QPoint ViewportPos) const;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    TKorvaneERDiagramView* FView;
};

class TKorvaneERDiagramView : public TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata* CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(KorvaneER::TERDensity Density READ Density WRITE SetDensity)
    Q_PROPERTY(QString Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(QObject* ActivatedObject READ ActivatedObject)
    // The font the boxes are drawn in (the settings' ApplicationFont).
    Q_PROPERTY(TFont* Font READ Font WRITE SetFont)

public:
    explicit TKorvaneERDiagramView(QWidget* parent = nullptr);
    ~TKorvaneERDiagramView() override;

    TDLSQLiteMetadata* CurrentMetadata() const;
    void SetCurrentMetadata(TDLSQLiteMetadata* Value);
    TERDensity Density() const;
    void SetDensity(TERDensity Value);
    QString Layout() const;
    void SetLayout(const QString& Value);
    QObject* ActivatedObject() const { return FActivatedObject; }
    TFont* Font() const { return FFont; }
    // Copies the font; with boxes on screen a different font builds and
    // arranges the diagram again.
    void SetFont(const TFont* Value);

    TERFlowChart* Chart() const { return FChart; }
    TERDiagramLayout* DiagramLayout() const { return FLayout.get(); }
    QMenu* PopupMenu() const { return FPopupMenu; }
    // The hint on screen now (empty for none).
    const QString& Hint() const { return FHint; }
    QWidget* GetFocusControl() const override;

    Q_INVOKABLE void MetadataAfterRefresh(QObject* Sender);
    void ArrangeAutomatically();
    void ZoomToFit();
    void StepZoom(int Delta);
    void SetZoom(int Value);
    int Zoom() const;
    // The PNG of the content (plus 40 around) at the zoom, in paper colours;
    // "The picture would be %d x %d pixels, too large to save. Zoom out and
    // try again." when no bitmap of that size can be made.
    void SaveToPicture(const QString& FileName);
    void BeginPaperColors();
    void EndPaperColors();
    bool PaperColors() const { return FPaperColors; }

    // The menu's commands (each nothing on an empty chart).
    void SavePictureCommand();
    void ExportPDFCommand(bool SinglePage);
    void PrintCommand();
    void PreviewCommand();
    void PageSetupCommand();

    // Handled keys (0, +, - without Alt or Ctrl; Shift with the moving keys).
    bool HandleKey(int Key, Qt::KeyboardModifiers Modifiers);
    void HandleWheel(int Delta);
    void ShowHintAt(QPoint ViewportPos, QPoint GlobalPos);
    void ActivateAt(QPoint ViewportPos);
    void ShowPopupMenu(QPoint GlobalPos);

    // What a box is drawn with.
    struct TColors
    {
        QColor Content, ContentText, Header, HeaderText, Mark, Tag, Line, Border;
    };
    const TColors& Colors() const { return FColors; }
    void DrawEntity(QPainter* Painter, const TERChartBox* Box, const QRectF& Rect, int Zoom) const;
    QFont TextFont(TERTextFont Kind) const;
    int RowHeight() const { return FRowHeight; }
    int HeaderHeight() const { return FHeaderHeight; }
    int KeyWidth() const { return FKeyWidth; }
    void UpdateColors();

    TNotifyEvent OnLayoutChange;
    TNotifyEvent OnActivatedObjectChange;
    TNotifyEvent OnEntityActivated;

protected:
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    class TMetrics;
    friend class TEREntityObject;

    void BuildPopupMenu();
    void SyncScene();
    void DropItems();
    void UpdateMetrics();
    void BoxMovedOnScreen(TERChartBox* Box, QPoint TopLeft);
    void FireEntityActivated();
    void FocusChart();
    // The database and the refresh that came while the diagram was hidden.
    void ApplyWhileHidden();
    QRect PictureRect() const;
    // Paper colours while Step runs, put back also when it fails.
    void InPaperColors(const std::function<void()>& Step);

    std::unique_ptr<TMetrics> FMetrics;
    std::unique_ptr<TERDiagramLayout> FLayout;
    TERFlowChart* FChart;
    QGraphicsScene* FScene;
    std::unordered_map<const TERChartBox*, TEREntityObject*> FBoxItems;
    std::unordered_map<const TERChartConnection*, TERConnectionObject*> FLineItems;
    TFont* FFont;
    QFont FViewFont;
    TColors FColors;
    int FRowHeight = 17;
    int FHeaderHeight = 22;
    int FKeyWidth = 24;
    bool FPaperColors = false;
    bool FFontAssigned = false;
    bool FSyncing = false;
    QMenu* FPopupMenu = nullptr;
    QAction* FDensityActions[3] = {};
    QPointer<QObject> FActivatedObject;
    QString FHint;
    std::shared_ptr<IAsync> FAsync;
    // A hidden diagram is laid out when it is shown: a schema of thousands of
    // tables takes seconds to arrange, every open and refresh would pay it,
    // and the user may never look at the diagram.
    QPointer<TDLSQLiteMetadata> FHiddenMetadata;
    QString FHiddenLayout;   // the layout text for it, which comes right after it
    bool FMetadataWhileHidden = false;
    bool FRefreshWhileHidden = false;
};
