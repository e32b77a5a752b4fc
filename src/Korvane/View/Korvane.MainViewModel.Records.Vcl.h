#pragma once
// The widget side of the main view model's schema object, grid and record
// commands: the clipboard's objects and text, the prompts, the cell and
// record editors, set cells, pasting rows, the column chooser, the grid's
// filter and the random-data dialog, each a TMainViewModelHooks entry.
// Installed when the unit initialises; main thread.

#include <QtCore/QByteArray>

class QObject;

void InstallRecordCommandHooks();
// The grid's filter texts by column name, and put back into the columns of
// those names (a name the grid no longer shows raises); tests use them too.
QByteArray SaveGridFilter(QObject* Grid);
void LoadGridFilter(QObject* Grid, const QByteArray& Filter);
