#pragma once
// Small routines the product's views share: the status caption of a result
// grid (editable or read-only, how it scrolls), the lookup of a form's bar
// manager, two layout measures and a margin setter, and the step that turns
// a grid's column sorting into its SQL dataset's order clause. Stateless;
// main thread.

#include <QtCore/QString>

class QWidget;
class TBarManager;
class TDataSet;
class TZelDBGridDX;

// Caption and hint description of Control from the state of DataSet (may be
// nullptr); the caption is set only when it changed.
void UpdateGridStatus(QWidget* Control, TDataSet* DataSet);
// The caption and description UpdateGridStatus builds.
void BuildGridStatus(TDataSet* DataSet, QString& Caption, QString& Hint);
// The "BarManager" of Control's form (the main form without a control or
// form), nullptr when the form has none; another class of that name raises
// EInvalidCast.
TBarManager* FindFormBarManager(QWidget* Control);
int MaxButtonComboHeight();
int VertMarginsHeight(QWidget* Control);
// Negative values raise ERangeError, the margins before them staying set.
void ApplyControlMargins(QWidget* Control, int Left, int Top, int Right, int Bottom);
// The grid's order clause into its SQL dataset; on an error the sorting and
// the clause are cleared and the error swallowed.
void ApplyGridSorting(TZelDBGridDX* Grid);
