#pragma once
// Fills the database lifecycle's questions with the program's dialogs at
// start: the key prompt, the alias and key dialog, the database and
// extension file dialogs, the busy cursor and the Shift key's state. The
// extension options and the catalogue wait for their own dialogs: until
// then an extension is chosen as a file (its entry point left to the
// engine, loaded for the current database only) and the catalogue offers
// nothing. Main thread.

// Puts the widget answers in place (also what the unit's start does).
void InstallDatabaseDialogs();
