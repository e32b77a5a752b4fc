/*
 * Builds a Graphviz graph from the visible boxes and their connections, lets dot place it, and
 * moves the boxes to the positions found. The DOT text is written from the same box list,
 * numbering and attribute table, so node n3 is the same box in both.
 */
#include "Korvane.ERLayeredLayout.h"

#include "Korvane.ERChart.h"
#include "Zel.System.Exceptions.h"

#include <gvc.h>

#include <cmath>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One unit is one point; dot takes inches.
QByteArray Inches(int units)
{
    // A box 100 units wide gives "1.3889". QByteArray::number ignores the locale, so the decimal
    // separator is a point, as DOT requires.
    return QByteArray::number(double(units) / 72.0, 'f', 4);
}

struct TAttribute
{
    int Kind;
    const char* Name;
    const char* Value;
};

// Iteration limits: with dot's defaults a deep, cyclic 500-table schema
// took close to two minutes; these keep it to seconds with little change
// to ordinary schemas.
constexpr TAttribute kAttributes[] = {
    {AGRAPH, "rankdir", "LR"},   {AGRAPH, "splines", "none"}, {AGRAPH, "nodesep", "0.4"},
    {AGRAPH, "ranksep", "1.2"},  {AGRAPH, "mclimit", "0.5"},  {AGRAPH, "nslimit", "2"},
    {AGRAPH, "nslimit1", "2"},   {AGRAPH, "searchsize", "30"},
    {AGNODE, "shape", "box"},    {AGNODE, "fixedsize", "true"}, {AGNODE, "label", ""},
    {AGNODE, "width", "1"},      {AGNODE, "height", "1"},
};

std::vector<const TERChartBox*> LaidOut(const TERChartModel& chart, const TERChartBox* except)
{
    std::vector<const TERChartBox*> boxes;
    for (const auto& box : chart.Boxes())
        if (box.get() != except && box->Visible)
            boxes.push_back(box.get());
    return boxes;
}

GVC_t* Context()
{
    // Loading the plugins costs more than a small layout; the context lives
    // as long as the process.
    static GVC_t* context = [] {
        // Leaves only errors reported; Graphviz warnings are dropped.
        agseterr(AGERR);
        return gvContext();
    }();
    return context;
}

} // namespace

void ApplyDotLayout(TERChartModel& Chart, const TERChartBox* Except)
{
    const std::vector<const TERChartBox*> boxes = LaidOut(Chart, Except);
    if (boxes.empty())
        return;
    GVC_t* gvc = Context();
    Agraph_t* graph = agopen(const_cast<char*>("er"), Agdirected, nullptr);
    for (const TAttribute& a : kAttributes)
        agattr(graph, a.Kind, const_cast<char*>(a.Name), const_cast<char*>(a.Value));
    std::unordered_map<const TERChartBox*, Agnode_t*> nodes;
    for (size_t i = 0; i < boxes.size(); ++i) {
        QByteArray name = "n" + QByteArray::number(qulonglong(i));
        Agnode_t* node = agnode(graph, name.data(), 1);
        QByteArray w = Inches(boxes[i]->Bounds.width()), h = Inches(boxes[i]->Bounds.height());
        agset(node, const_cast<char*>("width"), w.data());
        agset(node, const_cast<char*>("height"), h.data());
        nodes.emplace(boxes[i], node);
    }
    // A connection with an end that is hidden or excepted has no node there and is skipped, so it
    // does not influence the ranks.
    for (const auto& c : Chart.Connections()) {
        const auto s = nodes.find(c->Source), d = nodes.find(c->Dest);
        if (s != nodes.end() && d != nodes.end())
            agedge(graph, s->second, d->second, nullptr, 1);
    }
    // A failure leaves the boxes where they were, since moving starts only after success; the
    // graph is closed before the exception leaves.
    if (gvLayout(gvc, graph, "dot") != 0) {
        agclose(graph);
        throw ECustomException(u"The layered layout of the diagram failed."_s);
    }
    // Graphviz measures y upwards and gives centres, the chart measures downwards and wants top
    // left corners. With top 200, a centre at y 150 and a height of 60, the box goes to y 200 -
    // 150 - 30 = 20.
    const double top = GD_bb(graph).UR.y;
    Chart.BeginUpdate();
    for (const auto& [box, node] : nodes) {
        const pointf centre = ND_coord(node);
        const QRect& b = box->Bounds;
        const int left = int(std::lround(centre.x - b.width() / 2.0));
        const int y = int(std::lround(top - centre.y - b.height() / 2.0));
        Chart.MoveBox(const_cast<TERChartBox*>(box), QPoint(left, y));
    }
    Chart.EndUpdate();
    // The layout data hangs on the graph, so it is freed before the graph is closed.
    gvFreeLayout(gvc, graph);
    agclose(graph);
}

QByteArray DotLayoutSource(const TERChartModel& Chart, const TERChartBox* Except)
{
    const std::vector<const TERChartBox*> boxes = LaidOut(Chart, Except);
    QByteArray text = "digraph er {\n";
    const char* kinds[] = {"graph", "node"};
    for (const int kind : {AGRAPH, AGNODE}) {
        text += "  " + QByteArray(kinds[kind == AGRAPH ? 0 : 1]) + " [";
        bool first = true;
        for (const TAttribute& a : kAttributes)
            if (a.Kind == kind) {
                // The separator goes before each attribute except the first, giving for example
                // node [shape="box", fixedsize="true", ...].
                text += (first ? "" : ", ") + QByteArray(a.Name) + "=\"" + a.Value + '"';
                first = false;
            }
        text += "];\n";
    }
    std::unordered_map<const TERChartBox*, size_t> index;
    for (size_t i = 0; i < boxes.size(); ++i) {
        index.emplace(boxes[i], i);
        text += "  n" + QByteArray::number(qulonglong(i)) + " [width=" + Inches(boxes[i]->Bounds.width())
            + ", height=" + Inches(boxes[i]->Bounds.height()) + "];\n";
    }
    for (const auto& c : Chart.Connections()) {
        const auto s = index.find(c->Source), d = index.find(c->Dest);
        if (s != index.end() && d != index.end())
            text += "  n" + QByteArray::number(qulonglong(s->second)) + " -> n"
                + QByteArray::number(qulonglong(d->second)) + ";\n";
    }
    return text + "}\n";
}
