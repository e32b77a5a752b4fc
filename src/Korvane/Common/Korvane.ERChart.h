#pragma once
// The diagram's chart as data: boxes with their bounds and 16 attachment
// points, connections between two attachment points with their bend points,
// and the zoom. Boxes move and never resize; nothing is deleted one by one.
// A connection is drawn from its source point through its bend points to
// its destination point, each step horizontal first, then vertical
// (`Polyline`). `RouteConnections` finds the bend points: out of the side,
// a vertical run in the gap, in; around a box in the way. The screen mirrors
// the chart (Korvane.ERDiagramView); coordinates are unscaled. Main thread.

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QRect>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TEREntity;
class TERRelationship;

class TERChartBox
{
public:
    // The attachment points the program may move, and which they are.
    static constexpr int AnchorCount = 12;
    // 1, 2, 3, 4, 5, 7, 9, 10, 11, 12, 13, 15; std::out_of_range outside 0..11.
    static int AnchorSlot(int Index);

    void ClearAnchors();
    // An offset from the left-top corner; other indexes than 0..15 are ignored.
    void SetAnchor(int Index, QPoint Offset);
    bool HasAnchor(int Index) const;
    // The point in chart coordinates: the set anchor, else the middle of the
    // right edge for 6 and of the left edge for every other index.
    QPoint ChartAnchor(int Index) const;

    QRect Bounds;
    // nullptr for the margin object.
    TEREntity* Entity = nullptr;
    bool Visible = true;
    // Used while a layout text is applied.
    bool Placed = false;

private:
    std::array<QPoint, 16> FAnchors = Unset();
    static std::array<QPoint, 16> Unset();
};

// The line ends: one dash across, or three dashes (a crow's foot, "many").
enum TERArrowKind { eraOpenOneDash, eraOpenThreeDash };

class TERChartConnection
{
public:
    // Source point, bend points, destination point, with the corners each
    // horizontal-first step makes; consecutive equal points dropped.
    QList<QPoint> Polyline() const;
    QPoint SourceAnchor() const;
    QPoint DestAnchor() const;

    TERChartBox* Source = nullptr;
    TERChartBox* Dest = nullptr;
    int SourcePoint = 6;
    int DestPoint = 14;
    QList<QPoint> Points;
    TERRelationship* Relationship = nullptr;
    TERArrowKind SourceArrow = eraOpenThreeDash;
    TERArrowKind DestArrow = eraOpenOneDash;
    bool Dashed = false;
};

class TERChartModel : public QObject
{
    Q_OBJECT

public:
    explicit TERChartModel(QObject* parent = nullptr);
    ~TERChartModel() override;

    const std::vector<std::unique_ptr<TERChartBox>>& Boxes() const { return FBoxes; }
    const std::vector<std::unique_ptr<TERChartConnection>>& Connections() const { return FConnections; }
    TERChartBox* AddBox(const QRect& Bounds);
    TERChartConnection* AddConnection(TERChartBox* Source, TERChartBox* Dest);
    void Clear();
    int IndexOf(const TERChartBox* Box) const;

    // Changes inside a bracket reach the screen once, when it closes.
    void BeginUpdate();
    void EndUpdate();
    // Keeps the size; the change event fires with the box.
    void MoveBox(TERChartBox* Box, QPoint TopLeft);
    int Zoom() const { return FZoom; }
    void SetZoom(int Value);

    // The union of the visible boxes' bounds, without Except.
    QRect ContentBounds(const TERChartBox* Except = nullptr) const;
    // The bend points of every connection with both boxes.
    void RouteConnections(const TERChartBox* Except = nullptr);
    void RouteConnection(TERChartConnection* Connection, const std::vector<QRect>& Obstacles) const;
    // The box whose bounds hold the point (the topmost, i.e. last), else nullptr.
    TERChartBox* BoxAt(QPoint Point, const TERChartBox* Except = nullptr) const;

    // The chart's change event: a box moved (the box) or something else changed (nullptr).
    std::function<void(TERChartBox*)> OnChange;

signals:
    // What the screen shows changed: boxes added or moved, lines, zoom.
    void Updated();
    // Boxes and connections were removed: the screen drops its items.
    void Cleared();

private:
    void Changed();

    std::vector<std::unique_ptr<TERChartBox>> FBoxes;
    std::vector<std::unique_ptr<TERChartConnection>> FConnections;
    int FZoom = 100;
    int FUpdateCount = 0;
    bool FDirty = false;
};

// A run at X from Y1 to Y2 (or at Y from X1 to X2) crosses the rectangle's
// inside; touching an edge does not count.
bool VerticalRunCrosses(int X, int Y1, int Y2, const QRect& R);
bool HorizontalRunCrosses(int Y, int X1, int X2, const QRect& R);
