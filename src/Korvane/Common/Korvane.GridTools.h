#pragma once
// Grid result fields: before rows are shown, the tab that owns an SQL
// dataset rebuilds its fields in the user's column order, hides what the
// user hid, keeps the key fields editing needs and optionally adds the
// record-number field. And the test with which tabs hold back an automatic
// re-read while the user types into a grid cell. UI thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class TDataSet;
class TField;

// "{57B7525E-9944-428E-A7B5-2C932F2035E7}", shown as "RecNo".
QString RecordNumberFieldName();
// A calculated, read-only large-integer field owned by the dataset (closed).
TField* CreateRecordNumberField(TDataSet* DataSet);

// DataSet must be an SQL dataset. A field order list that names a column
// the dataset lacks is ignored; extra names (";"-separated key fields) the
// list lacks are created hidden. Opening with the created fields falls back
// once to the dataset's own fields; an error of that reaches the caller.
// The dataset is open on its first record afterwards, its controls on.
void PrepareGridFields(TDataSet* DataSet, const QStringList* FieldOrder, const QString& ExtraFieldNames,
    bool ShowRecordNumbers);

// Whether an in-place cell editor of a grid has the keyboard focus. The
// grid's layer answers through the hook; none installed: false.
bool IsGridInplaceEditorFocused();
void SetGridInplaceEditorFocusedHook(std::function<bool()> Hook);
