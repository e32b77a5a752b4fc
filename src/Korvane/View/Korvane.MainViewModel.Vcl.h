#pragma once
// The widget side of the main view model's questions (TMainViewModelHooks):
// the data grid's filter row, data set, field, row deletion and copying, the
// tree list, the schema-object clipboard format, and the code editors'
// clearing and line changes. Installed when the unit initialises; the
// routines are also here for tests. Main thread.

#include <QtCore/QStringList>

#include <functional>

class QObject;

// When Control is the SQL editor (the program's memo): hands the lines from
// the selection's first to its last (the caret's line without a selection)
// to Change and puts the result in their place as one undo step, the range
// selected afterwards; false for any other control.
bool ChangeSQLEditorLines(QObject* Control, const std::function<QStringList(const QStringList&)>& Change);
// Clears a code editor's whole text (one undo step); false for any other control.
bool ClearCodeEditor(QObject* Control);
void InstallMainViewModelHooks();
