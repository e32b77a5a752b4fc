#pragma once
// The product's grid tools: setting one value into many cells inside the
// savepoint "korvane_set_cells", the grid's selection as bookmarks and field
// names, and the lookup of grids and their captions in a window. Main thread.

#include "Zel.Data.DB.h"

#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <vector>

class QGroupBox;
class QWidget;
class TDLSQLiteDatabase;
class TZelDBGrid;
class TZelDBGridDX;

// Sets every selected field of every selected record to Value (NULL as an
// invalid QVariant), one post per record, inside a savepoint: released on
// success; on an error rolled back to when a transaction was open before,
// else the whole transaction is rolled back, and the error raised again.
void SetSelectedCellsValue(TZelDBGridDX* Grid, TDLSQLiteDatabase* Connection, const QVariant& Value);
// The selected columns' field names; none selected: the focused column's field.
void GetSelectedFieldNames(TZelDBGridDX* Grid, QStringList& Names);
// The selected records in selection order; none selected: the current one.
std::vector<TBookmark> GetSelectedBookmarks(TZelDBGridDX* Grid);

// A read-only list of results: the user sorts by its headers; no filter row,
// pictures, links or marks for suspicious values.
void SetUpResultListGrid(TZelDBGrid* Grid);

// The nearest view panel among the parents, else the outermost parent.
QWidget* FindHostContainer(QWidget* Control);
QGroupBox* FindParentGroupBox(QWidget* Control);
QString GetParentGroupBoxCaption(QWidget* Control);
int CountGrids(QWidget* Container, int Limit);
bool ViewHasSeveralGrids(TZelDBGridDX* Grid);
TZelDBGrid* FindFirstGrid(QWidget* Container);
void FocusFirstGrid(QWidget* Container);
