#pragma once
// A result set shown as plain text in a read-only text view: the table or
// the records rendering of Korvane.DataTools. UI thread.

#include "Korvane.DataTools.h"

class QPlainTextEdit;

// Hourglass and no repaint while it renders; the caret ends at the start
// with no selection. The cursor and the view's updates come back also when
// an error escapes.
void ShowDataSetAsText(TDataSet* DataSet, QPlainTextEdit* RichEdit, std::int64_t MemoryLimit,
    const TDataToolsProgress& Progress, bool AsRecords);
