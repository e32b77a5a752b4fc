#pragma once
// Fills the database lifecycle's questions with the program's dialogs at
// start: the key prompt, the alias and key dialog, the database file
// dialog, the extension options, the extension catalogue's window, the busy
// cursor and the Shift key's state. Main thread.

// Puts the widget answers in place (also what the unit's start does).
void InstallDatabaseDialogs();
