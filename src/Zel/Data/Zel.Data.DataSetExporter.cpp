/*
 * Walks a dataset, hands its chosen records to a derived writer's hooks, and holds helpers that
 * decide how a value is read. The stream form of Export does the work; the file and byte-array
 * forms wrap it. WriteRecords takes one of two paths: a TRecordWalk when no selection is set, or
 * FirstSelected, EndOfSelection and NextSelected, which share FCurrentIndex and move the dataset's
 * own cursor. The free functions keep nothing between calls except the installed JSONB hook and a
 * constant set of types.
 */
#include "Zel.Data.DataSetExporter.h"

#include "Zel.Data.Blobs.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.FloatField.h"
#include "Zel.Data.RecordWalk.h"
#include "Zel.DataSet.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>

#include <atomic>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace {

// Atomic, so it can be replaced while another thread loads it; null means that no hook is
// installed.
std::atomic<TJsonbTextHook> GJsonbTextHook{nullptr};

} // namespace

void TDataSetExporter::Export(QIODevice& Stream)
{
    if (!DataSet())
        return;
    // A list that already has names is kept. The default is filled in before BeginExport, so the
    // hooks see the final columns.
    if (FFieldNames.isEmpty())
        FillDefaultFieldNames();
    // Stands outside the try, so EndExport does not run when BeginExport itself throws.
    BeginExport(Stream);
    try {
        WriteHeader(Stream);
        WriteRecords(Stream);
    } catch (...) {
        EndExport(Stream);
        throw;
    }
    EndExport(Stream);
}

void TDataSetExporter::Export(const QString& FileName)
{
    TFileWriter file(FileName);
    Export(file.Stream());
    file.Commit();
}

void TDataSetExporter::Export(QByteArray& Bytes)
{
    // Cleared before the export, so the result is empty and not stale when there is no dataset.
    Bytes.clear();
    QBuffer buffer(&Bytes);
    buffer.open(QIODevice::WriteOnly);
    Export(static_cast<QIODevice&>(buffer));
}

void TDataSetExporter::FillDefaultFieldNames()
{
    const TFields& fields = DataSet()->Fields();
    for (int i = 0; i < fields.Count(); ++i)
        if (fields[i]->FieldKind() == fkData && fields[i]->Visible())
            FFieldNames.append(fields[i]->FieldName());
}

void TDataSetExporter::WriteRecords(QIODevice& Stream)
{
    qint64 count = 0;
    {
        // The inner block ends this guard's life before the final progress call, so that call no
        // longer runs under it.
        TControlsDisabled disabled(DataSet());
        FirstSelected();
        FRecordCounter = 0;
        // Called after the step to the next record, so it counts finished records. With 1400
        // records it reports 673 and 1346, and the last call below reports 1400.
        const auto written = [&] {
            ++count;
            if (count % kProgressStep == 0 && OnProgress)
                OnProgress(this, count);
        };
        if (RecordNumbers().isEmpty() && Bookmarks().isEmpty()) {
            // every record in order: the walk may read them where they are stored
            TRecordWalk walk(DataSet());
            while (!walk.Eof()) {
                WriteRecord(Stream, FRecordCounter);
                ++FRecordCounter;
                walk.Next();
                written();
            }
        } else {
            while (!EndOfSelection()) {
                WriteRecord(Stream, FRecordCounter);
                // NextSelected raises FRecordCounter itself, which the walk above has to do by
                // hand.
                NextSelected();
                written();
            }
        }
    }
    if (OnProgress)
        OnProgress(this, count);
}

void TDataSetExporter::FirstSelected()
{
    // Record numbers win over bookmarks. A number is reached by a relative move: from record 5 to
    // number 2 the distance is -3.
    TDataSet* ds = DataSet();
    FCurrentIndex = 0;
    if (!RecordNumbers().isEmpty())
        ds->MoveBy(RecordNumbers().first() - ds->RecNo());
    else if (!Bookmarks().isEmpty())
        ds->GotoBookmark(Bookmarks().first());
    else
        ds->First();
}

bool TDataSetExporter::EndOfSelection()
{
    if (!RecordNumbers().isEmpty())
        return FCurrentIndex >= RecordNumbers().size();
    if (!Bookmarks().isEmpty())
        return FCurrentIndex >= Bookmarks().size();
    return DataSet()->Eof();
}

void TDataSetExporter::NextSelected()
{
    TDataSet* ds = DataSet();
    ++FRecordCounter;
    if (!RecordNumbers().isEmpty()) {
        // The index may reach the list's size; the cursor then stays where it is and
        // EndOfSelection ends the loop.
        ++FCurrentIndex;
        if (FCurrentIndex < RecordNumbers().size()) {
            // Numbers 3, 4, 9 give one Next and then MoveBy(5); a descending list gives negative
            // distances.
            const int distance = RecordNumbers()[FCurrentIndex] - ds->RecNo();
            if (distance == 1)
                ds->Next();
            else
                ds->MoveBy(distance);
        }
    } else if (!Bookmarks().isEmpty()) {
        ++FCurrentIndex;
        if (FCurrentIndex < Bookmarks().size())
            ds->GotoBookmark(Bookmarks()[FCurrentIndex]);
    } else {
        ds->Next();
    }
}

std::vector<TField*> FindExportFields(TDataSet* DataSet, const QStringList& Names)
{
    std::vector<TField*> fields;
    fields.reserve(std::size_t(Names.size()));
    // A missing name still takes its slot as a null pointer, so positions in the result match
    // those in Names.
    for (const QString& name : Names)
        fields.push_back(DataSet->FindField(name));
    return fields;
}

TField* ExportField(TDataSet* DataSet, const std::vector<TField*>& Fields, const QStringList& Names, int Index)
{
    TField* field = Fields[std::size_t(Index)];
    return field ? field : DataSet->FieldByName(Names[Index]);
}

TDataTypes ExportableFieldTypes()
{
    return {ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftDate, ftTime, ftDateTime,
        ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFixedChar, ftWideString, ftLargeint, ftGuid, ftTimeStamp,
        ftFixedWideChar, ftWideMemo};
}

void SetExporterJsonbTextHook(TJsonbTextHook Hook)
{
    GJsonbTextHook.store(Hook);
}

bool ExporterBytesJsonbText(TField* Field, const QByteArray& Bytes, QString& Text)
{
    // Loaded once, so the null test and the call use the same pointer.
    const TJsonbTextHook hook = GJsonbTextHook.load();
    return hook && hook(Field, Bytes, Text);
}

bool ExporterSuspiciousValue(TField* Field, TDLDataSet* DLDataSet, QByteArray& Bytes, QString& Text,
    bool& IsBytes)
{
    if (DLDataSet) {
        const auto form = DLDataSet->SuspiciousValueAsBytesOrText(Field, Bytes, Text);
        // Set in the no-answer case too, where it is false.
        IsBytes = form == TDLDataSet::sfBytes;
        return form != TDLDataSet::sfNone;
    }
    IsBytes = FieldSuspiciousValueAsBytes(Field, Bytes);
    return IsBytes || FieldSuspiciousValueAsText(Field, Text);
}

TStoredColumnKind StoredColumnKind(TDLDataSet* StoredClassDataSet, TField* Field)
{
    static const TDataTypes exportable = ExportableFieldTypes();
    const TFieldType type = Field->DataType();
    if (!exportable.Contains(type))
        return skNothing;
    if (!StoredClassDataSet || Field->FieldKind() != fkData)
        return skField;
    // typeid compares the exact class, so a field class derived from TLargeintField ends up as
    // skField: it may override how its value is read or shown.
    if (type == ftLargeint && typeid(*Field) == typeid(TLargeintField) && StoredClassDataSet->HasDeclaredType(Field))
        return skInteger;
    if (type == ftFloat && typeid(*Field) == typeid(TDLFloatField) && StoredClassDataSet->HasDeclaredType(Field))
        return skFloat;
    if (type == ftString || type == ftWideString)
        return skString;
    if ((type == ftMemo && typeid(*Field) == typeid(TDLMemoField))
        || (type == ftWideMemo && typeid(*Field) == typeid(TDLWideMemoField)))
        return skMemo;
    if (StoredClassDataSet->HasDeclaredType(Field)
        && ((type == ftBlob && typeid(*Field) == typeid(TDLBlobField))
            || (type == ftGraphic && typeid(*Field) == typeid(TDLGraphicField))))
        return skBlob;
    return skField;
}

// A blob stream per value costs an object and a copy; the record holds the
// same bytes the stream would read once a value held back (larger than the
// largest value a record loads, kept as a preview) is fetched whole.
QByteArray ExportBlobBytes(TField* Field, TDLDataSet* DLDataSet)
{
    if (DLDataSet) {
        if (DLDataSet->Active())
            DLDataSet->RequestFullData(Field);
        if (const TDLRecData* record = DLDataSet->GetActiveRecData())
            return record->GetBlobData(Field);
    }
    // Also reached with a DLDataSet that has no active record.
    return Field->AsBytes();
}
