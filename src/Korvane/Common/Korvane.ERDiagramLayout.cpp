/*
 * Turns a database schema into a placed and routed diagram, and turns the positions of its boxes
 * into text and back. Rebuild drives the main path: it empties the chart, loads the schema,
 * measures and creates the boxes, arranges them automatically, then lets a stored layout text
 * override the positions. Moves made by the code itself run under FSuspendCapture, so ChartChange
 * treats just the remaining ones as edits to be saved and rerouted. Spreading of overlapping lines
 * is deferred, because it needs the bend points that routing produced. Boxes and entities point at
 * one another, so the chart is cleared before the schema is loaded again.
 */
#include "Korvane.ERDiagramLayout.h"

#include "Korvane.ERLayeredLayout.h"
#include "Zel.SQLite3.Metadata.h"

#include <QtCore/QStringBuilder>

#include <algorithm>
#include <cmath>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// The free space around the content, between packed groups and between rows of boxes, in unscaled
// chart units.
constexpr int kMargin = 40;
// The distance between neighbouring vertical runs that shared one x, and the least distance an
// added final bend keeps from the box edge.
constexpr int kSpread = 7;
const QString kCrLf = u"\r\n"_s;

// The exclusive right edge. QRect::right() is one less: for x 40 and width 120 it gives 159, while
// this gives 160, which is what the spacing sums need.
int RightOf(const QRect& r)
{
    return r.x() + r.width();
}

int BottomOf(const QRect& r)
{
    return r.y() + r.height();
}

// Grows the rectangle on all four sides, so the width and height each gain twice the amount.
QRect Enlarged(const QRect& r, int by)
{
    return r.adjusted(-by, -by, by, by);
}

int ParseInt(const QString& text, bool* ok)
{
    return text.trimmed().toInt(ok);
}

// A name holding a blank, comma or double quote is put in double quotes.
QString HintName(const QString& name)
{
    if (name.contains(u' ') || name.contains(u',') || name.contains(u'"'))
        return u'"' + QString(name).replace(u"\""_s, u"\"\""_s) + u'"';
    return name;
}

QString HintColumns(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << HintName(name);
    return quoted.join(u',');
}

// True when a vertical run would pass through the inside of at least one box. SeparateLines asks
// this before it shifts a run.
bool RunCrossesAny(int x, int y1, int y2, const std::vector<QRect>& obstacles)
{
    for (const QRect& r : obstacles)
        if (VerticalRunCrosses(x, y1, y2, r))
            return true;
    return false;
}

// Holds a flag set for a scope and puts the old value back.
class TFlagScope
{
public:
    // Remembering the old value makes nesting work: an inner scope that ends while an outer one is
    // open leaves the flag set.
    explicit TFlagScope(bool& flag) : FFlag(flag), FOld(flag) { flag = true; }
    ~TFlagScope() { FFlag = FOld; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& FFlag;
    bool FOld;
};

// Closes the update bracket on every way out of a scope, early returns included, so BeginUpdate
// and EndUpdate stay paired.
class TChartUpdate
{
public:
    explicit TChartUpdate(TERChartModel* chart) : FChart(chart) { chart->BeginUpdate(); }
    ~TChartUpdate() { FChart->EndUpdate(); }
    TChartUpdate(const TChartUpdate&) = delete;
    TChartUpdate& operator=(const TChartUpdate&) = delete;

private:
    TERChartModel* FChart;
};

} // namespace

// The order and count returned here fix the row numbers: MeasureEntity derives the height from
// them and ColumnAnchorOffset the line positions, so both must use the same density. The pointers
// belong to the entity and end with it.
std::vector<const TERColumn*> VisibleColumns(const TEREntity& Entity, TERDensity Density)
{
    std::vector<const TERColumn*> shown;
    if (Density == erdEntityOnly)
        return shown;
    for (const auto& column : Entity.Columns())
        if (Density == erdAllColumns || column->IsPrimaryKey || column->IsForeignKey)
            shown.push_back(column.get());
    return shown;
}

QString EntityTag(const TEREntity& Entity)
{
    switch (Entity.Kind) {
    case erkView:
        return u"View"_s;
    case erkVirtualTable:
        return Entity.ModuleName.isEmpty() ? u"Virtual Table"_s : Entity.ModuleName;
    default:
        return {};
    }
}

QString ColumnTypeText(const TERColumn& Column)
{
    // A primary key column gets no question mark even when it isn't declared NOT NULL.
    if (!Column.NotNull && !Column.IsPrimaryKey)
        return Column.DataType + u" ?"_s;
    return Column.DataType;
}

QString ColumnKeyMark(const TERColumn& Column)
{
    // The first match wins, so a column that is both primary and foreign key is marked PK.
    if (Column.IsPrimaryKey)
        return u"PK"_s;
    if (Column.IsForeignKey)
        return u"FK"_s;
    if (Column.IsUnique)
        return u"U"_s;
    return {};
}

// The width is that of the widest text row or the header, held to 120..320, so long names can be
// wider than their box. The height is the header plus one row per shown column, with 4 extra when
// there are rows.
QSize MeasureEntity(const TEREntity& Entity, TERDensity Density, int RelationshipCount, const IERMetrics& Metrics)
{
    const bool italic = Entity.Kind != erkTable;
    int width = Metrics.TextWidth(italic ? ertHeaderItalic : ertHeader, Entity.Name) + 16;
    if (const QString tag = EntityTag(Entity); !tag.isEmpty())
        width += Metrics.TextWidth(ertTag, tag) + 12;
    const std::vector<const TERColumn*> shown = VisibleColumns(Entity, Density);
    for (const TERColumn* column : shown) {
        const int w = Metrics.TextWidth(column->IsPrimaryKey ? ertBodyBold : ertBody, column->Name)
            + Metrics.KeyWidth() + 28 + Metrics.TextWidth(ertType, ColumnTypeText(*column));
        width = std::max(width, w);
    }
    width = std::clamp(width, 120, 320);
    int height = int(shown.size()) * Metrics.RowHeight() + Metrics.HeaderHeight();
    if (!shown.empty())
        height += 4;
    // Lines attach on two sides, so half of them, rounded up, must fit below the header. With 5
    // relationships and a row height of 18, that is 3 * 20 = 60 plus the header, even if no column
    // is shown.
    if (RelationshipCount > 3)
        height = std::max(height, (RelationshipCount + 1) / 2 * (Metrics.RowHeight() + 2) + Metrics.HeaderHeight());
    return {width, height};
}

QString EntityHint(const TEREntity& Entity)
{
    QStringList lines;
    lines << (Entity.ModuleName.isEmpty() ? Entity.Name : Entity.Name + u" ("_s + Entity.ModuleName + u')');
    const auto& columns = Entity.Columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        // At most 20 columns are listed. An entity with 23 gets the 20 and then "... and 3 more".
        if (i == 20) {
            lines << u"... and %1 more"_s.arg(columns.size() - 20);
            break;
        }
        const TERColumn& c = *columns[i];
        QString line = c.Name;
        if (!c.DataType.isEmpty())
            line += u' ' + c.DataType;
        if (c.IsPrimaryKey)
            line += u" PK"_s;
        if (c.IsForeignKey)
            line += u" FK"_s;
        lines << line;
    }
    return lines.join(kCrLf);
}

QString RelationshipHint(const TERRelationship& Relationship)
{
    QStringList lines;
    lines << u"%1 (%2) -> %3 (%4)"_s.arg(Relationship.Child ? Relationship.Child->Name : QString(),
                                          HintColumns(Relationship.ChildColumns),
                                          Relationship.Parent ? Relationship.Parent->Name : QString(),
                                          HintColumns(Relationship.ParentColumns));
    if (!Relationship.OnDeleteAction.isEmpty())
        lines << u"on delete "_s + Relationship.OnDeleteAction.toLower();
    if (!Relationship.OnUpdateAction.isEmpty())
        lines << u"on update "_s + Relationship.OnUpdateAction.toLower();
    return lines.join(kCrLf);
}

// Reads one field per round and leaves i on the TAB or at the end. An empty line yields one empty
// field, so callers that check the field count skip it. A quoted field may hold TABs, and an
// unclosed quote runs to the end of the line.
QStringList SplitLayoutFields(const QString& Line)
{
    QStringList fields;
    qsizetype i = 0;
    const qsizetype n = Line.size();
    while (true) {
        QString field;
        if (i < n && Line[i] == u'"') {
            ++i;
            while (i < n) {
                if (Line[i] == u'"') {
                    // A doubled quote inside a quoted field stands for one quote and doesn't end
                    // the field: "a""b" is read as a"b.
                    if (i + 1 < n && Line[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += Line[i++];
            }
            while (i < n && Line[i] != u'\t')   // what follows the closing quote is dropped
                ++i;
        } else {
            const qsizetype tab = Line.indexOf(u'\t', i);
            field = Line.mid(i, tab < 0 ? -1 : tab - i);
            i = tab < 0 ? n : tab;
        }
        fields << field;
        if (i >= n)
            break;
        ++i;   // the TAB
        // A TAB at the very end opens one more field, which is empty. Without this step "D"
        // followed by a TAB would count as one field instead of two.
        if (i == n) {
            fields << QString();
            break;
        }
    }
    return fields;
}

namespace {

// Accepts CR LF, LF and CR as line ends and drops empty lines, so the text may come from any
// platform.
QStringList LayoutLines(const QString& text)
{
    QString normal = text;
    normal.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    return normal.split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// --- the object ---------------------------------------------------------------

TERDiagramLayout::TERDiagramLayout(IERMetrics* Metrics, QObject* parent)
    : QObject(parent), FMetrics(Metrics), FChart(new TERChartModel(this)), FAsync(CreateAsync())
{
    // The chart is a child object and reports moves through this one callback. It captures this,
    // so the destructor has to take it away again.
    FChart->OnChange = [this](TERChartBox* box) { ChartChange(box); };
}

TERDiagramLayout::~TERDiagramLayout()
{
    // The chart is destroyed later, by the QObject base, when this object's own members are
    // already gone. The callback is therefore removed and the queued steps are stopped first.
    FSuspendCapture = true;
    FChart->OnChange = nullptr;
    FAsync->StopAllTasks();
}

bool TERDiagramLayout::HasBoxes() const
{
    for (const auto& box : FChart->Boxes())
        if (box.get() != FMarginObject)
            return true;
    return false;
}

void TERDiagramLayout::SetCurrentMetadata(TDLSQLiteMetadata* Value)
{
    if (FCurrentMetadata == Value)
        return;
    // The old text describes another schema, so it is dropped. FLayoutRestored goes false with it,
    // which keeps SaveLayoutText from writing until the new schema has been arranged.
    FCurrentMetadata = Value;
    FLayout.clear();
    FLayoutRestored = false;
    Rebuild(true);
}

void TERDiagramLayout::SetDensity(TERDensity Value)
{
    Value = TERDensity(std::clamp(int(Value), 0, 2));
    if (FDensity == Value)
        return;
    FDensity = Value;
    // False keeps the density just chosen. With true, the "D" line of the stored text would set
    // the old one again.
    Rebuild(false);
}

void TERDiagramLayout::SetLayout(const QString& Value)
{
    if (FLayout == Value)
        return;
    FLayout = Value;
    if (FBuilding)
        return;
    // Box sizes depend on the density, so a text with another density needs a full rebuild, while
    // one with the same density just moves the existing boxes. If the text didn't cover all boxes,
    // it is written again later.
    const TERDensity old = FDensity;
    ParseLayoutDensity();
    if (FDensity != old)
        Rebuild(true);
    else if (!ApplyLayoutText())
        SaveLayoutLater();
}

void TERDiagramLayout::MetadataAfterRefresh(QObject* Sender)
{
    // The null check matters when no schema is set: a null sender would otherwise equal the null
    // pointer and start a rebuild.
    if (Sender && Sender == FCurrentMetadata.data())
        Rebuild(true);
}

// Boxes come first because connections are made from the handles stored in the entities. Their
// positions are all (0, 0) until Arrange runs. Lines go from the child to the parent, and a
// relationship lacking either end gets no line.
void TERDiagramLayout::CreateObjects()
{
    for (const auto& entity : FSchema.Entities()) {
        const QSize size = MeasureEntity(*entity, FDensity, FSchema.RelationshipCount(entity.get()), *FMetrics);
        TERChartBox* box = FChart->AddBox(QRect(QPoint(0, 0), size));
        box->Entity = entity.get();
        entity->Handle = box;
    }
    for (const auto& r : FSchema.Relationships()) {
        if (!r->Child || !r->Parent || !r->Child->Handle || !r->Parent->Handle)
            continue;
        TERChartConnection* c = FChart->AddConnection(r->Child->Handle, r->Parent->Handle);
        c->Relationship = r.get();
        c->SourcePoint = 6;
        c->DestPoint = 14;
        c->SourceArrow = r->ChildIsOne ? eraOpenOneDash : eraOpenThreeDash;
        c->DestArrow = eraOpenOneDash;
        // Identifying relationships are drawn solid, the others dashed.
        c->Dashed = !r->IsIdentifying;
    }
}

// UseLayoutDensity says whether the "D" line of the stored text may set the density. FBuilding
// blocks a nested rebuild and saving while the chart is half built.
void TERDiagramLayout::Rebuild(bool UseLayoutDensity)
{
    if (FBuilding)
        return;
    bool restored = false;
    {
        TFlagScope building(FBuilding);
        TFlagScope suspend(FSuspendCapture);
        const QString kept = FLayout;
        if (UseLayoutDensity)
            ParseLayoutDensity();
        {
            TChartUpdate update(FChart);
            // Clear destroys the boxes and connections, so the pointers kept to them in
            // FMarginObject and FRoutes are dropped at once.
            FChart->Clear();
            FMarginObject = nullptr;
            FRoutes.clear();
            // The metrics must be current before CreateObjects measures the boxes. Both heights
            // are kept so that later line positions match the rows those boxes were sized for.
            FMetrics->Update();
            FRowHeight = FMetrics->RowHeight();
            FHeaderHeight = FMetrics->HeaderHeight();
            FSchema.LoadFromMetadata(FCurrentMetadata);
            CreateObjects();
        }
        // With nothing to show, the stored text and FLayoutRestored stay as they are, so a text
        // set before its schema is loaded is kept for later.
        if (FChart->Boxes().empty())
            return;
        {
            // The automatic arrangement runs even when a stored text exists, because boxes may be
            // missing from the text and it may match none at all.
            TChartUpdate update(FChart);
            Arrange();
        }
        FLayout = kept;
    }
    // This runs after FBuilding is released. Without a stored text the automatic arrangement
    // counts as the layout, and saving is allowed from here on.
    if (!FLayout.isEmpty()) {
        restored = ApplyLayoutText();
    } else {
        FLayoutRestored = true;
        restored = false;
    }
    // A restored text that covered every box needs no writing. After a change of density it is
    // written in any case, so that its "D" line follows.
    if (!restored || !UseLayoutDensity)
        SaveLayoutLater();
}

// The order matters: packing needs the groups' shapes from the layered layout, routing needs final
// positions, and the margin box sits beyond the final content.
void TERDiagramLayout::Arrange()
{
    ApplyLayeredLayout();
    PackComponents();
    NormalizeOrigin();
    RouteConnections();
    UpdateMarginObject();
}

void TERDiagramLayout::ArrangeAutomatically()
{
    if (FChart->Boxes().empty())
        return;
    {
        TFlagScope suspend(FSuspendCapture);
        TChartUpdate update(FChart);
        Arrange();
    }
    // The moves above were not captured, so the result is saved explicitly.
    SaveLayoutText();
}

void TERDiagramLayout::SetZoom(int Value)
{
    // Clamping comes before the comparison, so asking for 500 at zoom 400 changes and saves
    // nothing.
    Value = std::clamp(Value, 20, 400);
    if (Value == FChart->Zoom())
        return;
    FChart->SetZoom(Value);
    SaveLayoutLater();
}

void TERDiagramLayout::StepZoom(int Delta)
{
    SetZoom(FChart->Zoom() + Delta);
}

void TERDiagramLayout::ZoomToFit(QSize Client)
{
    if (!HasBoxes() || Client.width() <= 0 || Client.height() <= 0)
        return;
    // Content of 1000 by 500 becomes 1080 by 580 with its margin. In a client area of 540 by 580
    // the scales are 0.5 and 1, and the smaller one gives zoom 50.
    const QRect content = Enlarged(FChart->ContentBounds(FMarginObject), kMargin);
    if (content.width() <= 0 || content.height() <= 0)
        return;
    const double scale = std::min(double(Client.width()) / content.width(), double(Client.height()) / content.height());
    SetZoom(std::min(int(std::lround(scale * 100)), 100));
}

void TERDiagramLayout::ApplyLayeredLayout()
{
    ApplyDotLayout(*FChart, FMarginObject);
}

// Finds the groups of boxes joined by lines and sets them in rows, tallest first. A group moves as
// a whole, so the layered arrangement inside it is kept. The margin box has group -1 and stays
// out.
void TERDiagramLayout::PackComponents()
{
    const auto& boxes = FChart->Boxes();
    if (boxes.empty())
        return;
    std::vector<int> group(boxes.size(), -1);
    for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].get() != FMarginObject)
            group[i] = int(i);
    for (const auto& c : FChart->Connections()) {
        if (!c->Source || !c->Dest)
            continue;
        const int s = FChart->IndexOf(c->Source), d = FChart->IndexOf(c->Dest);
        if (s < 0 || d < 0 || group[size_t(s)] < 0 || group[size_t(d)] < 0)
            continue;
        // Joins two groups by renumbering one of them throughout. After the last connection, boxes
        // linked through any chain of lines share a number, and a box without lines keeps its own.
        const int from = group[size_t(d)], to = group[size_t(s)];
        if (from == to)
            continue;
        for (int& g : group)
            if (g == from)
                g = to;
    }
    struct TGroup
    {
        std::vector<TERChartBox*> Boxes;
        QRect Bounds;
    };
    std::vector<TGroup> groups;
    std::map<int, size_t> byNumber;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (group[i] < 0)
            continue;
        auto [it, added] = byNumber.emplace(group[i], groups.size());
        if (added)
            groups.push_back({});
        TGroup& g = groups[it->second];
        g.Boxes.push_back(boxes[i].get());
        g.Bounds = g.Bounds.isNull() ? boxes[i]->Bounds : g.Bounds.united(boxes[i]->Bounds);
    }
    if (groups.empty())
        return;
    double area = 0;
    int widest = 0;
    for (const TGroup& g : groups) {
        area += double(g.Bounds.width()) * g.Bounds.height();
        widest = std::max(widest, g.Bounds.width());
    }
    // Aims at a sheet wider than tall, but never narrower than the widest group. Groups of 300x200
    // and 200x100 have area 80000, so the row width is 358. The second would end at 340 + 200 =
    // 540, so it starts a new row at y 240.
    const int rowWidth = std::max(int(std::nearbyint(std::sqrt(area * 1.6))), widest);
    std::stable_sort(groups.begin(), groups.end(),
                     [](const TGroup& a, const TGroup& b) { return a.Bounds.height() > b.Bounds.height(); });
    int x = 0, y = 0, rowHeight = 0;
    for (const TGroup& g : groups) {
        if (x > 0 && x + g.Bounds.width() > rowWidth) {
            x = 0;
            y += rowHeight + kMargin;
            rowHeight = 0;
        }
        const QPoint delta = QPoint(x, y) - g.Bounds.topLeft();
        for (TERChartBox* box : g.Boxes)
            FChart->MoveBox(box, box->Bounds.topLeft() + delta);
        x += g.Bounds.width() + kMargin;
        rowHeight = std::max(rowHeight, g.Bounds.height());
    }
}

void TERDiagramLayout::NormalizeOrigin()
{
    const QRect content = FChart->ContentBounds(FMarginObject);
    if (content.isNull())
        return;
    // The rectangle is taken before the boxes move, so they all shift by the same amount. Content
    // starting at (-10, 5) gives (-50, -35) here and ends up starting at (40, 40).
    const QRect r = Enlarged(content, kMargin);
    for (const auto& box : FChart->Boxes())
        if (box.get() != FMarginObject)
            FChart->MoveBox(box.get(), box->Bounds.topLeft() - r.topLeft());
}

// Keeps an invisible 1x1 box beyond the right bottom corner of the content, so that the chart
// extends 40 past it. For content ending at x 540 the box lies at 579 and ends at 580.
void TERDiagramLayout::UpdateMarginObject()
{
    const QRect content = FChart->ContentBounds(FMarginObject);
    if (content.isEmpty())
        return;
    if (!FMarginObject) {
        FMarginObject = FChart->AddBox(QRect(0, 0, 1, 1));
        FMarginObject->Visible = false;
    }
    FChart->MoveBox(FMarginObject, QPoint(RightOf(content) + kMargin - 1, BottomOf(content) + kMargin - 1));
}

// The height at which a line meets the box: the middle of its column's row, or the average for a
// key of several columns. With header 24 and row height 18, rows 0 and 2 give 35 and 71, so 53.
// Columns not shown are left out, and -1 means none is shown.
int TERDiagramLayout::ColumnAnchorOffset(const TEREntity* Entity, const QStringList& Columns) const
{
    if (!Entity || Columns.isEmpty())
        return -1;
    const std::vector<const TERColumn*> shown = VisibleColumns(*Entity, FDensity);
    if (shown.empty())
        return -1;
    int sum = 0, count = 0;
    for (const QString& name : Columns) {
        for (size_t k = 0; k < shown.size(); ++k)
            if (shown[k]->Name.compare(name, Qt::CaseInsensitive) == 0) {
                sum += FHeaderHeight + 2 + int(k) * FRowHeight + FRowHeight / 2;
                ++count;
                break;
            }
    }
    return count > 0 ? sum / count : -1;
}

// Picks the side facing the other box and takes the box's next free attachment point for it. The
// count in FAnchorsUsed carries over between calls, so RouteConnections must reset it first. When
// no key row is shown or the 12 points are used up, the middle of the side serves.
int TERDiagramLayout::ChooseAnchor(TERChartBox* Box, const QRect& OtherBounds, const TEREntity* Entity,
                                   const QStringList& Columns)
{
    const QRect& b = Box->Bounds;
    // Compares the doubled centres, which avoids halves. Equal centres choose the right side, so
    // both ends of a line from a box to itself lie there.
    const bool right = OtherBounds.x() * 2 + OtherBounds.width() >= b.x() * 2 + b.width();
    const int fallback = right ? 6 : 14;
    const int y = ColumnAnchorOffset(Entity, Columns);
    const int index = FChart->IndexOf(Box);
    if (index < 0)
        return fallback;
    if (FAnchorsUsed.size() < FChart->Boxes().size())
        FAnchorsUsed.resize(FChart->Boxes().size(), 0);
    int& used = FAnchorsUsed[size_t(index)];
    if (y < 0 || used >= TERChartBox::AnchorCount)
        return fallback;
    const int slot = TERChartBox::AnchorSlot(used);
    Box->SetAnchor(slot, QPoint(right ? b.width() : 0, y));
    ++used;
    return slot;
}

void TERDiagramLayout::RouteConnections()
{
    // Attachment points and their counts are reset together. A stale count would use up the 12
    // points after a few reroutings.
    for (const auto& box : FChart->Boxes())
        box->ClearAnchors();
    FAnchorsUsed.assign(FChart->Boxes().size(), 0);
    struct TKept
    {
        TERChartConnection* Connection;
        int Source, Dest;
    };
    std::vector<TKept> kept;
    for (const auto& c : FChart->Connections()) {
        if (!c->Source || !c->Dest || !c->Relationship)
            continue;
        const int s = ChooseAnchor(c->Source, c->Dest->Bounds, c->Relationship->Child, c->Relationship->ChildColumns);
        const int d = ChooseAnchor(c->Dest, c->Source->Bounds, c->Relationship->Parent, c->Relationship->ParentColumns);
        kept.push_back({c.get(), s, d});
    }
    FRoutes.clear();
    for (const TKept& k : kept) {
        k.Connection->SourcePoint = k.Source;
        k.Connection->DestPoint = k.Dest;
        FRoutes.push_back({k.Connection, k.Connection->Source, k.Connection->Dest, quint8(k.Source), quint8(k.Dest)});
    }
    // Routing reads the attachment points, so they are all set before it starts.
    FChart->RouteConnections(FMarginObject);
    SeparateLater();
}

// Collects the vertical runs of the routed lines, groups those with the same x and shifts them
// apart, unless the new place would cut through a box. It changes bend points in place and relies
// on RouteConnections having filled FRoutes.
void TERDiagramLayout::SeparateLines()
{
    if (FRoutes.empty() || FSuspendCapture)
        return;
    TFlagScope suspend(FSuspendCapture);
    std::vector<QRect> obstacles;
    for (const auto& box : FChart->Boxes())
        if (box.get() != FMarginObject)
            obstacles.push_back(box->Bounds);
    const auto anchorOf = [](const TERChartBox* box, int point) {
        return box->Entity ? box->ChartAnchor(point) : box->Bounds.center();
    };
    std::vector<TERSegment> segments;
    segments.reserve(8);
    for (const TERRoute& route : FRoutes) {
        if (!route.Connection || !route.Source || !route.Dest)
            continue;
        QList<QPoint> chain;
        chain << anchorOf(route.Source, route.SourcePoint);
        chain << route.Connection->Points;
        const QPoint pn = anchorOf(route.Dest, route.DestPoint);
        const qsizetype n = route.Connection->Points.size();
        for (qsizetype k = 0; k < n; ++k) {
            // A step goes horizontally first and then vertically at the x of its end point. Equal
            // heights mean it has no vertical run to spread.
            if (chain[k].y() == chain[k + 1].y())
                continue;
            if (segments.size() == segments.capacity())
                segments.reserve(segments.capacity() * 2);
            segments.push_back({route.Connection, qint32(k), chain[k + 1].x(), chain[k].y(), chain[k + 1].y(), 0, 0});
        }
        if (chain[n].y() != pn.y()) {
            // The final run lies on the edge of the destination box, so it has to move outward:
            // left from the left edge, right from the right edge. The 1 allows for an anchor on
            // the last pixel inside the right edge.
            const int direction = pn.x() < RightOf(route.Dest->Bounds) - 1 ? -1 : 1;
            segments.push_back({route.Connection, -1, pn.x(), chain[n].y(), pn.y(), direction, 0});
        }
    }
    if (segments.size() >= 2) {
        std::vector<size_t> order(segments.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const TERSegment& s = segments[a];
            const TERSegment& t = segments[b];
            if (s.X != t.X)
                return s.X < t.X;
            return std::min(s.Y1, s.Y2) < std::min(t.Y1, t.Y2);
        });
        for (size_t i = 0; i < order.size();) {
            size_t j = i + 1;
            while (j < order.size() && segments[order[j]].X == segments[order[i]].X)
                ++j;
            const int count = int(j - i);
            if (count >= 2) {
                // Centres the offsets around the shared x: two runs get -3 and 4, three get -7, 0
                // and 7. A run with offset 0 stays where it is.
                const int base = -(kSpread * (count - 1)) / 2;
                for (int m = 0; m < count; ++m)
                    segments[order[i + size_t(m)]].Offset = m * kSpread + base;
            }
            i = j;
        }
        for (const TERSegment& s : segments) {
            if (s.Offset == 0)
                continue;
            if (s.PointIndex >= 0) {
                const int x = s.X + s.Offset;
                // The run is drawn at the x of the point that ends it, so changing this one value
                // shifts the whole run.
                if (!RunCrossesAny(x, s.Y1, s.Y2, obstacles) && s.PointIndex < s.Connection->Points.size())
                    s.Connection->Points[s.PointIndex].setX(x);
            } else {
                const int x = s.X + s.Direction * std::max(std::abs(s.Offset), kSpread);
                // The attachment point itself can't move, so a bend is added outside the box at
                // the final height, and the line enters horizontally. From a left edge at 200, an
                // offset of -3 is raised to 7 and the bend lies at 193. Appending leaves the other
                // point indexes valid.
                if (!RunCrossesAny(x, s.Y1, s.Y2, obstacles))
                    s.Connection->Points << QPoint(x, s.Y2);
            }
        }
    }
    // The bend points were written directly into the connections, so the screen has to be told
    // here.
    emit FChart->Updated();   // repaint the lines
}

void TERDiagramLayout::ParseLayoutDensity()
{
    for (const QString& line : LayoutLines(FLayout)) {
        const QStringList fields = SplitLayoutFields(line);
        if (fields.size() != 2 || fields[0] != u"D"_s)
            continue;
        bool ok = false;
        const int value = ParseInt(fields[1], &ok);
        // The first "D" line with two fields decides. A value that isn't a number leaves the
        // density unchanged, and others are held to 0..2.
        if (ok)
            FDensity = TERDensity(std::clamp(value, 0, 2));
        return;
    }
}

// Moves the boxes named in the text and sets the zoom. The result is true when at least one box
// was placed and no other needed a new place. False tells the callers that the text no longer
// matches the chart and should be saved.
bool TERDiagramLayout::ApplyLayoutText()
{
    if (FLayout.isEmpty() || !HasBoxes())
        return false;
    bool placedAny = false, placedOthers = false;
    {
        TFlagScope suspend(FSuspendCapture);
        TChartUpdate update(FChart);
        for (const auto& box : FChart->Boxes())
            box->Placed = false;
        for (const QString& line : LayoutLines(FLayout)) {
            const QStringList f = SplitLayoutFields(line);
            if (f.size() == 2 && f[0] == u"Z"_s) {
                bool ok = false;
                const int zoom = ParseInt(f[1], &ok);
                FChart->SetZoom(std::clamp(ok ? zoom : 100, 20, 400));
                continue;
            }
            if (f.size() != 5 || f[0] != u"E"_s)
                continue;
            bool ok = false;
            const int density = ParseInt(f[1], &ok);
            // Positions are stored per density, since the boxes differ in size. A line with
            // density 1 is skipped while the chart shows density 2.
            if (!ok || density != int(FDensity))
                continue;
            TEREntity* entity = FSchema.FindEntity(f[4]);
            if (!entity || !entity->Handle)
                continue;
            TERChartBox* box = entity->Handle;
            bool okLeft = false, okTop = false;
            const int left = ParseInt(f[2], &okLeft), top = ParseInt(f[3], &okTop);
            // A coordinate that can't be read keeps the value the box has now.
            FChart->MoveBox(box, QPoint(okLeft ? left : box->Bounds.x(), okTop ? top : box->Bounds.y()));
            box->Placed = true;
            placedAny = true;
        }
        // If no line matched, the boxes haven't moved and their present lines remain valid.
        if (placedAny) {
            placedOthers = PlaceUnplacedObjects();
            RouteConnections();
            UpdateMarginObject();
        }
    }
    FLayoutRestored = true;
    return placedAny && !placedOthers;
}

// Puts the boxes that the text doesn't name in rows below the placed ones, wrapping at the right
// edge of that area. If the area spans x 40..540 and y 40..340, the first goes to (40, 380). A box
// wider than the area gets a row to itself.
bool TERDiagramLayout::PlaceUnplacedObjects()
{
    QRect placed;
    std::vector<TERChartBox*> unplaced;
    for (const auto& box : FChart->Boxes()) {
        if (box.get() == FMarginObject)
            continue;
        if (box->Placed)
            placed = placed.isNull() ? box->Bounds : placed.united(box->Bounds);
        else
            unplaced.push_back(box.get());
    }
    if (unplaced.empty() || placed.isEmpty())
        return false;
    int x = placed.x(), y = BottomOf(placed) + kMargin, rowHeight = 0;
    for (TERChartBox* box : unplaced) {
        if (x > placed.x() && x + box->Bounds.width() > RightOf(placed)) {
            x = placed.x();
            y += rowHeight + kMargin;
            rowHeight = 0;
        }
        FChart->MoveBox(box, QPoint(x, y));
        box->Placed = true;
        x += box->Bounds.width() + kMargin;
        rowHeight = std::max(rowHeight, box->Bounds.height());
    }
    return true;
}

// Writes the zoom, the density and the positions of the current boxes. Refused until a layout has
// been restored or arranged, so that a stored text isn't overwritten before it was applied.
void TERDiagramLayout::SaveLayoutText()
{
    if (FBuilding || !FLayoutRestored)
        return;
    const QString density = QString::number(int(FDensity));
    QString text = u"Z\t"_s + QString::number(FChart->Zoom()) + kCrLf + u"D\t"_s + density + kCrLf;
    // Position lines of the other densities are carried over, so switching back finds them. Those
    // of the current density are dropped here and written anew below.
    for (const QString& line : LayoutLines(FLayout)) {
        const QStringList f = SplitLayoutFields(line);
        if (f.size() != 5 || f[0] != u"E"_s)
            continue;
        bool ok = false;
        const int d = ParseInt(f[1], &ok);
        if ((ok ? d : -1) != int(FDensity))
            text += line + kCrLf;
    }
    for (const auto& entity : FSchema.Entities())
        if (const TERChartBox* box = entity->Handle)
            text += u"E\t"_s % density % u'\t' % QString::number(box->Bounds.x()) % u'\t'
                % QString::number(box->Bounds.y()) % u'\t' % entity->Name % kCrLf;
    // The new text is stored before the event fires, so a handler reads it, and handing the same
    // text back to SetLayout does nothing.
    FLayout = text;
    if (OnLayoutChange)
        OnLayoutChange();
}

// Several changes in a row lead to one save: while the flag is set, further requests return at
// once.
void TERDiagramLayout::SaveLayoutLater()
{
    if (FSavePending)
        return;
    FSavePending = true;
    FAsync->DoLater(TThreadMethod(this, &TERDiagramLayout::DoSaveLayout), toIfNotQueued);
}

void TERDiagramLayout::RerouteLater()
{
    if (FReroutePending)
        return;
    FReroutePending = true;
    FAsync->DoLater(TThreadMethod(this, &TERDiagramLayout::DoReroute), toIfNotQueued);
}

void TERDiagramLayout::SeparateLater()
{
    if (FSeparatePending)
        return;
    FSeparatePending = true;
    FAsync->DoLater(TThreadMethod(this, &TERDiagramLayout::DoSeparate), toIfNotQueued);
}

void TERDiagramLayout::DoSaveLayout()
{
    // The flag is cleared before the work, so a request made during the save can queue another
    // one.
    FSavePending = false;
    SaveLayoutText();
}

// After a moved box, just the bend points are computed again; sides and attachment points stay as
// last chosen. Capture is suspended because moving the margin box would otherwise come back as a
// change to save.
void TERDiagramLayout::DoReroute()
{
    FReroutePending = false;
    if (FChart->Boxes().empty())
        return;
    {
        TFlagScope suspend(FSuspendCapture);
        UpdateMarginObject();
        FChart->RouteConnections(FMarginObject);
    }
    SeparateLater();
}

void TERDiagramLayout::DoSeparate()
{
    FSeparatePending = false;
    SeparateLines();
}

// Reached for changes made outside the suspended scopes, such as a box being moved. The position
// is saved at once, while rerouting is deferred so that a series of moves shares one pass.
void TERDiagramLayout::ChartChange(TERChartBox* Box)
{
    if (FSuspendCapture)
        return;
    SaveLayoutText();
    if (Box && Box != FMarginObject)
        RerouteLater();
}
