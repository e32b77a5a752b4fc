#pragma once
// The layered layout of the ER diagram: Graphviz's dot places the boxes in
// ranks, children before the parents they refer to, left to right. Boxes
// keep their sizes (one chart unit is one point for dot); only positions are
// read back, lines are not routed by dot. Iteration limits keep a deep,
// cyclic schema from taking minutes. Graphviz is not re-entrant: main thread.

#include <QtCore/QByteArray>

class TERChartBox;
class TERChartModel;

// Moves every visible box but Except; positions start at (0, 0).
void ApplyDotLayout(TERChartModel& Chart, const TERChartBox* Except = nullptr);
// The same graph with the same sizes and attributes as DOT text.
QByteArray DotLayoutSource(const TERChartModel& Chart, const TERChartBox* Except = nullptr);
