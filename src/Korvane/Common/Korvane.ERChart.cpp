/*
 * Keeps the boxes and connections of a chart and lays each connection as horizontal and vertical
 * runs around the visible boxes. RouteConnections gathers the obstacles, and RouteConnection tries
 * candidate paths and stores only the bends of the chosen one; Polyline adds the corners again
 * when the line is needed. Changes made through the model's methods end in Changed, which emits
 * Updated at once or, between BeginUpdate and EndUpdate, once at the end.
 */
#include "Korvane.ERChart.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Edges as the chart counts them: right = left + width.
int RightOf(const QRect& r)
{
    return r.x() + r.width();
}

int BottomOf(const QRect& r)
{
    return r.y() + r.height();
}

// Maps a running anchor index to one of the 16 slots of FAnchors; index 5 gives slot 7. Slots 0,
// 6, 8 and 14 are not reachable this way.
constexpr int kSlots[TERChartBox::AnchorCount] = {1, 2, 3, 4, 5, 7, 9, 10, 11, 12, 13, 15};
// How far a line leaves a box before it turns.
constexpr int kStub = 20;

// A point exactly in the middle counts as left: in a box at x 0 with width 100, 50 is left and 51
// is right.
bool IsRightSide(const TERChartBox* box, QPoint p)
{
    return p.x() > box->Bounds.x() + box->Bounds.width() / 2;
}

struct TPath
{
    QList<QPoint> Bends;
    int Length = 0;
    bool Clear = false;
};

// Expects a chain without slanted runs, as WithCorners makes it: a run whose ends differ in y is
// tested as vertical at the x of its first point.
bool PathClear(const QList<QPoint>& chain, const std::vector<QRect>& obstacles)
{
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
        const QPoint a = chain[i], b = chain[i + 1];
        for (const QRect& r : obstacles) {
            if (a.y() == b.y()) {
                if (HorizontalRunCrosses(a.y(), a.x(), b.x(), r))
                    return false;
            } else if (VerticalRunCrosses(a.x(), a.y(), b.y(), r)) {
                return false;
            }
        }
    }
    return true;
}

// Joins the points by going sideways first, then up or down: from (0,0) to (50,30) it adds the
// corner (50,0). A single bend (x, end y) therefore describes a whole path with one vertical run
// at x. Repeated points are dropped.
QList<QPoint> WithCorners(QPoint from, const QList<QPoint>& bends, QPoint to)
{
    QList<QPoint> line{from};
    const auto step = [&line](QPoint next) {
        const QPoint last = line.back();
        if (last.x() != next.x() && last.y() != next.y())
            line << QPoint(next.x(), last.y());
        if (line.back() != next)
            line << next;
    };
    for (const QPoint& p : bends)
        step(p);
    step(to);
    return line;
}

int LengthOf(const QList<QPoint>& line)
{
    int length = 0;
    for (qsizetype i = 0; i + 1 < line.size(); ++i)
        length += std::abs(line[i + 1].x() - line[i].x()) + std::abs(line[i + 1].y() - line[i].y());
    return length;
}

} // namespace

int TERChartBox::AnchorSlot(int Index)
{
    if (Index < 0 || Index >= AnchorCount)
        throw std::out_of_range("Range check error");
    return kSlots[Index];
}

// An x of -1 marks a slot as unset; HasAnchor takes any negative x offset that way.
std::array<QPoint, 16> TERChartBox::Unset()
{
    std::array<QPoint, 16> anchors;
    anchors.fill(QPoint(-1, 0));
    return anchors;
}

void TERChartBox::ClearAnchors()
{
    FAnchors = Unset();
}

void TERChartBox::SetAnchor(int Index, QPoint Offset)
{
    if (Index >= 0 && Index <= 15)
        FAnchors[size_t(Index)] = Offset;
}

bool TERChartBox::HasAnchor(int Index) const
{
    return Index >= 0 && Index <= 15 && FAnchors[size_t(Index)].x() >= 0;
}

QPoint TERChartBox::ChartAnchor(int Index) const
{
    if (HasAnchor(Index))
        return Bounds.topLeft() + FAnchors[size_t(Index)];
    // An unset slot falls back to the middle of the left edge, slot 6 to the middle of the right
    // edge.
    const int y = Bounds.y() + Bounds.height() / 2;
    return Index == 6 ? QPoint(RightOf(Bounds), y) : QPoint(Bounds.x(), y);
}

QPoint TERChartConnection::SourceAnchor() const
{
    return Source ? Source->ChartAnchor(SourcePoint) : QPoint();
}

QPoint TERChartConnection::DestAnchor() const
{
    return Dest ? Dest->ChartAnchor(DestPoint) : QPoint();
}

QList<QPoint> TERChartConnection::Polyline() const
{
    return WithCorners(SourceAnchor(), Points, DestAnchor());
}

TERChartModel::TERChartModel(QObject* parent) : QObject(parent) {}

TERChartModel::~TERChartModel()
{
    OnChange = nullptr;
}

TERChartBox* TERChartModel::AddBox(const QRect& Bounds)
{
    // Each box is allocated on its own, so the returned pointer stays valid while the list grows,
    // until Clear.
    FBoxes.push_back(std::make_unique<TERChartBox>());
    FBoxes.back()->Bounds = Bounds;
    Changed();
    return FBoxes.back().get();
}

TERChartConnection* TERChartModel::AddConnection(TERChartBox* Source, TERChartBox* Dest)
{
    FConnections.push_back(std::make_unique<TERChartConnection>());
    TERChartConnection* c = FConnections.back().get();
    c->Source = Source;
    c->Dest = Dest;
    Changed();
    return c;
}

void TERChartModel::Clear()
{
    if (FBoxes.empty() && FConnections.empty())
        return;
    // Sent while the boxes and connections still exist, so that receivers can let go of their
    // pointers. It does not wait for EndUpdate, as Updated does.
    emit Cleared();
    FConnections.clear();
    FBoxes.clear();
    Changed();
}

int TERChartModel::IndexOf(const TERChartBox* Box) const
{
    for (size_t i = 0; i < FBoxes.size(); ++i)
        if (FBoxes[i].get() == Box)
            return int(i);
    return -1;
}

void TERChartModel::BeginUpdate()
{
    ++FUpdateCount;
}

void TERChartModel::EndUpdate()
{
    // Brackets may nest; only the outermost EndUpdate emits, and only if something changed in
    // between.
    if (--FUpdateCount == 0 && FDirty) {
        FDirty = false;
        emit Updated();
    }
}

void TERChartModel::Changed()
{
    if (FUpdateCount > 0) {
        FDirty = true;
        return;
    }
    FDirty = false;
    emit Updated();
}

void TERChartModel::MoveBox(TERChartBox* Box, QPoint TopLeft)
{
    if (!Box || Box->Bounds.topLeft() == TopLeft)
        return;
    Box->Bounds.moveTopLeft(TopLeft);
    Changed();
    // Called at once even inside an update bracket, where Updated is held back.
    if (OnChange)
        OnChange(Box);
}

void TERChartModel::SetZoom(int Value)
{
    if (FZoom == Value)
        return;
    FZoom = Value;
    Changed();
}

QRect TERChartModel::ContentBounds(const TERChartBox* Except) const
{
    QRect r;
    for (const auto& box : FBoxes)
        if (box.get() != Except && box->Visible)
            r = r.isNull() ? box->Bounds : r.united(box->Bounds);
    return r;
}

TERChartBox* TERChartModel::BoxAt(QPoint Point, const TERChartBox* Except) const
{
    // Searches from the last box added, so the later of two overlapping boxes is found. The right
    // and bottom edges lie outside the box.
    for (auto it = FBoxes.rbegin(); it != FBoxes.rend(); ++it) {
        const QRect& b = (*it)->Bounds;
        if (it->get() != Except && (*it)->Visible && Point.x() >= b.x() && Point.x() < RightOf(b)
            && Point.y() >= b.y() && Point.y() < BottomOf(b))
            return it->get();
    }
    return nullptr;
}

void TERChartModel::RouteConnections(const TERChartBox* Except)
{
    // The box in Except is no obstacle, but its connections are still routed. The two boxes a
    // connection joins remain obstacles to it.
    std::vector<QRect> obstacles;
    obstacles.reserve(FBoxes.size());
    for (const auto& box : FBoxes)
        if (box.get() != Except && box->Visible)
            obstacles.push_back(box->Bounds);
    for (const auto& c : FConnections)
        if (c->Source && c->Dest)
            RouteConnection(c.get(), obstacles);
    Changed();
}

void TERChartModel::RouteConnection(TERChartConnection* Connection, const std::vector<QRect>& Obstacles) const
{
    const QPoint p0 = Connection->SourceAnchor();
    const QPoint pn = Connection->DestAnchor();
    const bool srcRight = IsRightSide(Connection->Source, p0);
    const bool dstRight = IsRightSide(Connection->Dest, pn);
    const int exitX = p0.x() + (srcRight ? kStub : -kStub);
    const int entryX = pn.x() + (dstRight ? kStub : -kStub);
    const QRect& sb = Connection->Source->Bounds;
    const QRect& db = Connection->Dest->Bounds;

    std::vector<TPath> paths;
    // Records blocked paths too, since the final choice falls back on them when no path is clear.
    const auto consider = [&](const QList<QPoint>& bends) {
        TPath path;
        path.Bends = bends;
        const QList<QPoint> line = WithCorners(p0, bends, pn);
        path.Length = LengthOf(line);
        path.Clear = PathClear(line, Obstacles);
        paths.push_back(path);
        return path.Clear;
    };

    // facing sides with room between: one vertical run in the gap
    const bool facing = (srcRight && !dstRight && exitX <= entryX) || (!srcRight && dstRight && exitX >= entryX);
    // Example: a right-hand exit at x 100 and a left-hand entry at x 200 give exitX 120 and entryX
    // 180, so the vertical run may stand anywhere from 120 to 180 and is tried at 150 first.
    if (facing) {
        if (p0.y() == pn.y() && consider({}))
            return void(Connection->Points = {});
        const int lo = std::min(exitX, entryX), hi = std::max(exitX, entryX);
        std::vector<int> xs{(lo + hi) / 2};
        // beside every box standing in the gap, between the two ends' heights
        const int y1 = std::min(p0.y(), pn.y()), y2 = std::max(p0.y(), pn.y());
        for (const QRect& r : Obstacles) {
            if (BottomOf(r) < y1 || r.y() > y2)
                continue;
            // A lane 10 to each side of the box, if still in the gap. With the gap 120 to 180, a
            // box from 140 to 160 adds 130 and 170, and the order of trial becomes 150, 130, 170,
            // 120, 180.
            for (const int x : {r.x() - kStub / 2, RightOf(r) + kStub / 2})
                if (x >= lo && x <= hi)
                    xs.push_back(x);
        }
        xs.push_back(lo);
        xs.push_back(hi);
        const int mid = xs.front();
        std::stable_sort(xs.begin() + 1, xs.end(),
                         [mid](int a, int b) { return std::abs(a - mid) < std::abs(b - mid); });
        for (const int x : xs)
            if (consider({QPoint(x, pn.y())}))
                return void(Connection->Points = paths.back().Bends);
    } else if (srcRight == dstRight) {
        // both ends on the same side (a box referring to itself): around the outside
        const int x = srcRight ? std::max(exitX, entryX) : std::min(exitX, entryX);
        if (consider({QPoint(x, pn.y())}))
            return void(Connection->Points = paths.back().Bends);
    }

    // out of the side, along a corridor above, below or between the boxes, in
    std::vector<int> ys;
    const int top = std::min(sb.y(), db.y()), bottom = std::max(BottomOf(sb), BottomOf(db));
    // A corridor between the two boxes exists only when one lies wholly above the other: a bottom
    // at 100 and a top at 160 give y 130.
    if (BottomOf(sb) <= db.y())
        ys.push_back((BottomOf(sb) + db.y()) / 2);
    if (BottomOf(db) <= sb.y())
        ys.push_back((BottomOf(db) + sb.y()) / 2);
    ys.push_back(top - kStub);
    ys.push_back(bottom + kStub);
    const auto tryCorridors = [&] {
        bool any = false;
        for (const int y : ys)
            any = consider({QPoint(exitX, y), QPoint(entryX, pn.y())}) || any;
        ys.clear();
        return any;
    };
    if (!tryCorridors()) {
        // just above or below a box in the way, nearest first
        const int xl = std::min(exitX, entryX), xr = std::max(exitX, entryX);
        for (const QRect& r : Obstacles)
            if (RightOf(r) > xl && r.x() < xr) {
                ys.push_back(r.y() - kStub / 2);
                ys.push_back(BottomOf(r) + kStub / 2);
            }
        const int mid = (p0.y() + pn.y()) / 2;
        std::sort(ys.begin(), ys.end(), [mid](int a, int b) { return std::abs(a - mid) < std::abs(b - mid); });
        // Keeps the 24 heights nearest the middle of the two ends, which bounds the work in a
        // crowded chart.
        if (ys.size() > 24)
            ys.resize(24);
        tryCorridors();
    }
    // the shortest clear path, else the shortest of all
    const TPath* best = nullptr;
    // Any clear path beats any blocked one, and length decides among equals; on a tie the earlier
    // candidate stays. The blocked paths from the gap or the outside run compete here too.
    for (const TPath& path : paths)
        if (!best || (path.Clear && !best->Clear) || (path.Clear == best->Clear && path.Length < best->Length))
            best = &path;
    Connection->Points = best ? best->Bends : QList<QPoint>{};
}

// All comparisons are strict, so a run along an edge or ending on it does not cross: for a box
// from x 10 to 30, X 10 and 30 are free and 11 to 29 are not. Without this, a line leaving its own
// box's edge would count as blocked.
bool VerticalRunCrosses(int X, int Y1, int Y2, const QRect& R)
{
    return R.x() < X && X < RightOf(R) && R.y() < std::max(Y1, Y2) && std::min(Y1, Y2) < BottomOf(R);
}

bool HorizontalRunCrosses(int Y, int X1, int X2, const QRect& R)
{
    return R.y() < Y && Y < BottomOf(R) && R.x() < std::max(X1, X2) && std::min(X1, X2) < RightOf(R);
}
