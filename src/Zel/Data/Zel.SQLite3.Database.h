#pragma once
// Process-wide values of the SQLite connection layer that other units read:
// the default declared-type mappings every connection and the settings start
// from, and the largest BLOB the datasets load into a grid. Main thread.

#include "Zel.DbCommon.TypeMapping.h"

// The 50 default SQLite mappings, filled when the unit initialises (before
// the settings unit).
TDLTypeMappings* DefaultTypeMappings();

// In bytes; 100000 until the main view model copies the setting into it.
int DefaultMaxBlobSize();
void SetDefaultMaxBlobSize(int Value);
