#pragma once
// The process-wide display options of the data grids that the settings push
// out: the longest text shown in a cell, the most lines per cell, and the
// scroll bars' thumb tracking; and the cell alignment enumerations. The grid
// unit installs the re-layout of open grids through SetGridRelayout.
// Main thread.

#include <QtCore/QObject>

#include <functional>

namespace ZelUIGridOptions {
Q_NAMESPACE
enum TZelHorzAlignment { taLeftJustify, taRightJustify, taCenter, taDefault };
Q_ENUM_NS(TZelHorzAlignment)
enum TZelVertAlignment { taTopJustify, taBottomJustify, taVCenter, taVDefault };
Q_ENUM_NS(TZelVertAlignment)
} // namespace ZelUIGridOptions
using ZelUIGridOptions::TZelHorzAlignment;
using ZelUIGridOptions::TZelVertAlignment;
using enum ZelUIGridOptions::TZelHorzAlignment;
using enum ZelUIGridOptions::TZelVertAlignment;

// 1024 characters until set.
int DefaultMaxDisplayTextLength();
// When Value differs: stores it and lays out every open grid again.
void SetDefaultMaxDisplayTextLength(int Value);
// 16 lines until set.
int DefaultMaxCellLines();
void SetDefaultMaxCellLines(int Value);
void SetGridRelayout(std::function<void()> relayout);

bool GridThumbTracking();
void SetGridThumbTracking(bool Value);
