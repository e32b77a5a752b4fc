#pragma once
// The table change-script editor's process-wide switches, written by the
// main view model from the user's options and read by the editor at every
// script: whether the quoting of a renamed name is restored in the stored
// CREATE texts, and whether tables are always rebuilt instead of altered in
// place. Written on the main thread, read from any thread.

// Default false.
bool RestoreQuotingStyle();
void SetRestoreQuotingStyle(bool Value);
// Default false.
bool AlwaysRebuildTables();
void SetAlwaysRebuildTables(bool Value);
