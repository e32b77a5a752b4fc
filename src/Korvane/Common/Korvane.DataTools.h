#pragma once
// Results as plain text: the text of one cell (NULL, text, JSONB and BLOB
// values, the file format a BLOB holds), a snapshot of cell texts, and the
// two renderings of a dataset, a table with one line per record and one
// block per record with a line per field. The renderers move the dataset's
// cursor and leave it on its first record, with its controls on again,
// also after an error. UI thread.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class TDataSet;
class TField;

// Reports "Scanning %d records...", "Generating %d records..." and
// "Generated %d records..."; may be empty.
using TDataToolsProgress = std::function<void(const QString& text)>;

// A grid of cell texts, one row of FieldCount texts per record. Reading out
// of range, or writing to a bad column or a negative row, is an assertion
// naming this unit; writing past the last row appends empty rows first.
class TDataSetData
{
public:
    explicit TDataSetData(int FieldCount) : FFieldCount(FieldCount) {}

    int FieldCount() const { return FFieldCount; }
    int RowCount() const { return int(FRows.size()); }
    const QString& GetValues(int Col, int Row) const;
    void SetValues(int Col, int Row, const QString& Value);
    // Every cell of a row at once, as SetValues of each would leave it
    // (Values holds FieldCount texts at most; the rest stay empty).
    void SetRow(int Row, QStringList Values);

private:
    void GrowTo(int Row);

    int FFieldCount;
    std::vector<QStringList> FRows;
};

// Mode 0: one line of at most 60 characters (the table); mode 1: the full
// text (the records).
QString DataCellText(TField* Field, int Mode);
// DataCellText(Field, 0) read straight from the stored value where the
// record tells it (the table text's cells); false where the field must.
bool StoredCellText(TField* Field, QString& Text);
QString BlobValueText(TField* Field, bool FormatJson);
// "(blob)" for a value not read whole, else "(%s, %d bytes)" with the kind.
QString BlobSummaryText(const QByteArray& Bytes, bool FullData);
// The image format's name ("JPG", "PNG", "GIF", "TIFF", "BMP", "ICO") of
// the first 128 bytes of a BLOB, empty for none. The image tools live with
// the widgets: their layer installs it; until then no image is told.
using TBlobImageKindHook = std::function<QString(const QByteArray& head)>;
void SetBlobImageKindHook(TBlobImageKindHook Hook);
// The image format by the hook,
// "PDF", "ZIP", "SQLite database", "RTF", "MP3", "GZIP", or empty.
QString GetBlobKind(const QByteArray& Bytes);

// Clears Lines; a missing or closed dataset gives no lines. Reaching the
// memory limit (bytes) is no error: what was rendered stays, followed by
// two empty lines and the limit message.
void DataSetToText(TDataSet* DataSet, QStringList& Lines, std::int64_t MemoryLimit,
    const TDataToolsProgress& Progress, bool AsRecords);
