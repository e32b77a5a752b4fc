#pragma once
// The multi-format copy of dataset rows: one clipboard opening puts, over the
// same records and columns, the TSV text (text/plain, UTF-8), "CSV" (UTF-16
// with its mark, BLOBs as "(BLOB)"), "CSV BINARY" (BLOBs as x'..'), "CSV
// BINARY QUOTED" (every text value and header name quoted), the caller's
// marker format (one zero byte) and "JSON DATASET" (compact, values as
// stored, BLOBs as Base64). UI thread only.

#include "Zel.Data.DbTypes.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class TDataSet;

// No bookmarks: every record; no field names: the visible data fields.
// ExtraFormat empty: no marker. A writer's error passes on after the
// clipboard got the formats put so far and the controls are enabled again.
void CopyRowsToClipboard(TDataSet* DataSet, const TBookmarkArray& Bookmarks, const QStringList& FieldNames,
    const QString& ExtraFormat = QString());
