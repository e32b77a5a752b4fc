#pragma once
// Fills the import and export commands' hooks with the program's dialogs
// and the grid-export routes at start, and lets a .csv or .tsv file dropped
// on the main window open the text import dialog. Main thread.

// Puts the widget answers in place (also what the unit's start does).
void InstallImportExportDialogs();
