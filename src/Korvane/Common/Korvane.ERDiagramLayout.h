#pragma once
// The layout side of the ER diagram: it loads the schema into the diagram's
// model, makes one chart box per entity and one connection per
// relationship, places the boxes (the layered layout, then groups of
// connected boxes packed in rows), attaches the lines at their key rows,
// routes and spreads lines that would run on top of each other, and keeps
// the user's positions as a layout text ("Z", "D" and "E" lines, fields
// separated by TAB) that it reads back. Text sizes come from the view
// through IERMetrics, so everything here runs without a display. Deferred
// steps run later on the main thread through the object's async handle,
// each queued at most once. Main thread.

#include "Korvane.ERChart.h"
#include "Korvane.ERModel.h"
#include "Zel.System.Async.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

class TDLSQLiteMetadata;

namespace KorvaneER {
Q_NAMESPACE
// How many columns a box shows: none, the key columns, all.
enum TERDensity { erdEntityOnly = 0, erdKeysOnly = 1, erdAllColumns = 2 };
Q_ENUM_NS(TERDensity)
} // namespace KorvaneER
using KorvaneER::TERDensity;
using enum KorvaneER::TERDensity;

// The fonts a box is drawn with.
enum TERTextFont { ertHeader, ertHeaderItalic, ertBody, ertBodyBold, ertType, ertTag };

// Text measures of the view's fonts, unscaled pixels.
class IERMetrics
{
public:
    virtual ~IERMetrics() = default;
    // Recomputes from the current fonts (at every rebuild).
    virtual void Update() {}
    virtual int RowHeight() const = 0;
    virtual int HeaderHeight() const = 0;
    virtual int KeyWidth() const = 0;
    virtual int TextWidth(TERTextFont Font, const QString& Text) const = 0;
};

// The columns a box shows at that density, in model order.
std::vector<const TERColumn*> VisibleColumns(const TEREntity& Entity, TERDensity Density);
// "View", the module name or "Virtual Table"; empty for a table.
QString EntityTag(const TEREntity& Entity);
// The type, with " ?" when the column may hold NULL.
QString ColumnTypeText(const TERColumn& Column);
// The key mark: "PK", "FK", "U" or nothing.
QString ColumnKeyMark(const TERColumn& Column);
// The box size: widths of the texts, 120..320 wide; room for the lines of
// an entity with more than 3 relationships.
QSize MeasureEntity(const TEREntity& Entity, TERDensity Density, int RelationshipCount, const IERMetrics& Metrics);
// The hints: lines joined by CR LF.
QString EntityHint(const TEREntity& Entity);
QString RelationshipHint(const TERRelationship& Relationship);
// A layout line's fields: TAB-separated, a field that begins with a double
// quote read as a quoted string.
QStringList SplitLayoutFields(const QString& Line);

struct TERRoute
{
    TERChartConnection* Connection = nullptr;
    TERChartBox* Source = nullptr;
    TERChartBox* Dest = nullptr;
    quint8 SourcePoint = 6;
    quint8 DestPoint = 14;
};

struct TERSegment
{
    TERChartConnection* Connection = nullptr;
    // The connection point that ends the run; -1 for the final run into the box.
    qint32 PointIndex = 0;
    int X = 0;
    int Y1 = 0;
    int Y2 = 0;
    // 0 for inner runs; -1 (enters at the left edge) or +1 for final runs.
    int Direction = 0;
    int Offset = 0;
};

class TERDiagramLayout : public QObject
{
    Q_OBJECT

public:
    // Metrics is not owned and must outlive the object.
    explicit TERDiagramLayout(IERMetrics* Metrics, QObject* parent = nullptr);
    ~TERDiagramLayout() override;

    TERSchema& Schema() { return FSchema; }
    TERChartModel* Chart() const { return FChart; }
    const std::vector<TERRoute>& Routes() const { return FRoutes; }
    TERChartBox* MarginObject() const { return FMarginObject; }
    bool Building() const { return FBuilding; }
    // True while the chart has boxes other than the margin object.
    bool HasBoxes() const;

    TDLSQLiteMetadata* CurrentMetadata() const { return FCurrentMetadata; }
    // Another schema: the layout text is forgotten, then Rebuild(true).
    void SetCurrentMetadata(TDLSQLiteMetadata* Value);
    TERDensity Density() const { return FDensity; }
    void SetDensity(TERDensity Value);
    const QString& Layout() const { return FLayout; }
    void SetLayout(const QString& Value);
    // Rebuild(true) when Sender is the current schema.
    void MetadataAfterRefresh(QObject* Sender);

    void Rebuild(bool UseLayoutDensity);
    void ArrangeAutomatically();
    // Clamped to 20..400; a change saves the layout later.
    void SetZoom(int Value);
    void StepZoom(int Delta);
    // The zoom that shows the content (plus 40 around) in Client, never above 100.
    void ZoomToFit(QSize Client);

    // The steps, in the order a rebuild runs them.
    void ApplyLayeredLayout();
    void PackComponents();
    void NormalizeOrigin();
    void UpdateMarginObject();
    void RouteConnections();
    int ChooseAnchor(TERChartBox* Box, const QRect& OtherBounds, const TEREntity* Entity, const QStringList& Columns);
    int ColumnAnchorOffset(const TEREntity* Entity, const QStringList& Columns) const;
    void SeparateLines();
    void ParseLayoutDensity();
    bool ApplyLayoutText();
    bool PlaceUnplacedObjects();
    void SaveLayoutText();
    void SaveLayoutLater();
    void RerouteLater();
    void SeparateLater();

    // Fired after the layout text was written again.
    std::function<void()> OnLayoutChange;

private:
    void CreateObjects();
    void ChartChange(TERChartBox* Box);
    void DoSaveLayout();
    void DoReroute();
    void DoSeparate();
    // The layered layout and what follows it.
    void Arrange();

    IERMetrics* FMetrics;
    TERChartModel* FChart;
    TERSchema FSchema;
    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    TERDensity FDensity = erdKeysOnly;
    QString FLayout;
    bool FLayoutRestored = false;
    bool FBuilding = false;
    bool FSuspendCapture = false;
    bool FReroutePending = false;
    bool FSeparatePending = false;
    bool FSavePending = false;
    TERChartBox* FMarginObject = nullptr;
    std::vector<TERRoute> FRoutes;
    std::vector<int> FAnchorsUsed;
    int FRowHeight = 0;
    int FHeaderHeight = 0;
    std::shared_ptr<IAsync> FAsync;
};
