#pragma once
// The driver every dataset writer stands on: it picks the records (record
// numbers, else bookmarks, else all) and their order, fills the default
// column list, runs the writer's hooks (BeginExport, WriteHeader, one
// WriteRecord per record, EndExport, which runs whatever happens) with the
// dataset's controls disabled, and reports progress every 673 records and
// once more with the total. A writer renders only the header, one record and
// the closing part. Also the value rules the writers share. One thread, the
// caller's.

#include "Zel.Data.BaseDataSetExporter.h"
#include "Zel.Data.FieldTypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <vector>

class QIODevice;
class TDataSet;
class TField;

class TDataSetExporter : public TBaseDataSetExporter
{
public:
    static constexpr qint64 kProgressStep = 673;

    // Whether BLOB contents are written (each writer says how).
    bool IncludeBlobs() const { return FIncludeBlobs; }
    void SetIncludeBlobs(bool value) { FIncludeBlobs = value; }

    // An exception of the dataset, the stream or a writer passes on after
    // EndExport ran and the controls are enabled again.
    virtual void Export(QIODevice& Stream);
    // Replaces the file whole through a TFileWriter: on a failure of the
    // export or of the disk the old file stays as it was.
    void Export(const QString& FileName);
    // Exactly the bytes written; empty when nothing was.
    void Export(QByteArray& Bytes);

protected:
    virtual void BeginExport(QIODevice& /*Stream*/) {}
    virtual void WriteHeader(QIODevice& /*Stream*/) {}
    // Renders the dataset's current record; RecordIndex counts from 0.
    virtual void WriteRecord(QIODevice& /*Stream*/, qint64 /*RecordIndex*/) {}
    virtual void EndExport(QIODevice& /*Stream*/) {}

    // Index into RecordNumbers or Bookmarks during an export.
    int FCurrentIndex = 0;
    // Records written so far.
    int FRecordCounter = 0;

private:
    void FillDefaultFieldNames();
    void WriteRecords(QIODevice& Stream);
    void FirstSelected();
    bool EndOfSelection();
    void NextSelected();

    bool FIncludeBlobs = true;
};

// The field types the CSV and HTML writers render; other types write an
// empty value.
TDataTypes ExportableFieldTypes();

// The JSON text of bytes that hold JSONB, for a writer that shows a BLOB as
// text: the installed hook answers (none installed: false). The engine
// layer's hook answers false without asking anything when the bound SQLite
// library knows no JSONB.
using TJsonbTextHook = bool (*)(TField* Field, const QByteArray& Bytes, QString& Text);
void SetExporterJsonbTextHook(TJsonbTextHook Hook);
bool ExporterBytesJsonbText(TField* Field, const QByteArray& Bytes, QString& Text);

// The fields of names in the dataset (nullptr for a name it lacks), for the
// writers that look their columns up once per export.
std::vector<TField*> FindExportFields(TDataSet* DataSet, const QStringList& Names);
// The field of a name, raising the dataset's "Field '%s' not found" when
// FindExportFields did not find it.
TField* ExportField(TDataSet* DataSet, const std::vector<TField*>& Fields, const QStringList& Names, int Index);

class TDLDataSet;
// FieldSuspiciousValueAsBytes, else FieldSuspiciousValueAsText, as a text
// writer asks of every value: true when one answered, IsBytes telling which.
// One of the system's datasets (DLDataSet, the field's dataset or nullptr)
// answers both at once (an SQL dataset looks at its record once).
bool ExporterSuspiciousValue(TField* Field, TDLDataSet* DLDataSet, QByteArray& Bytes, QString& Text,
    bool& IsBytes);
// The whole bytes of a BLOB, graphic or memo field: read straight from the
// active record of the system's datasets (DLDataSet, may be nullptr), a
// value held back fetched first; through the field otherwise.
QByteArray ExportBlobBytes(TField* Field, TDLDataSet* DLDataSet);
// Which of a column's values a writer may render from the stored value
// itself (TDLRecData::StoredValue) instead of asking the field, decided once
// per export over a dataset that keeps storage classes: whole numbers stored
// as integers in a declared integer column (skInteger, the field's text is
// Int64ToText of them), REALs in a declared float column (skFloat, the
// text of AppendFloatText), texts in string fields (skString, the field's
// own text) and memo fields (skMemo, the stored UTF-16 bytes), BLOBs in a
// declared BLOB column (skBlob, the stored bytes). A number field of a
// column without a declared type renders its numbers from the storage class
// (a suspicious value), so only a declared column's numbers qualify; a
// stored text is never suspicious in a text field. A value of another
// storage class, or one held back, still takes the field's route; so do
// whole columns of other field classes, types and kinds (skField), and
// types no writer renders give nothing (skNothing).
enum TStoredColumnKind { skNothing, skField, skInteger, skFloat, skString, skMemo, skBlob };
TStoredColumnKind StoredColumnKind(TDLDataSet* StoredClassDataSet, TField* Field);
// A memo's bytes as its text: UTF-16 code units, as the memo fields read them.
inline QStringView MemoText(const QByteArray& Bytes)
{
    return QStringView(reinterpret_cast<const QChar*>(Bytes.constData()), Bytes.size() / 2);
}
