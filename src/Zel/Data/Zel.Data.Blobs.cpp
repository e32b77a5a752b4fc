/*
 * Binds blob, memo and graphic field types to the field classes defined here and implements the
 * stream that carries their values. A stream takes a copy of the active record's bytes when it is
 * made, lets QBuffer work on that copy, and stores it back from its destructor. An edit therefore
 * reaches the record only once the stream is released. The field classes share helpers for null
 * tests, raw bytes and clearing.
 */
#include "Zel.Data.Blobs.h"

#include "Zel.DataSet.h"
#include "Zel.System.Application.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

#include <new>

using namespace Qt::StringLiterals;

namespace {

void RegisterFieldClasses()
{
    for (TFieldType type : {ftBlob, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftOraBlob})
        SetDefaultFieldClass(type, &MakeField<TDLBlobField>);
    SetDefaultFieldClass(ftGraphic, &MakeField<TDLGraphicField>);
    SetDefaultFieldClass(ftMemo, &MakeField<TDLMemoField>);
    SetDefaultFieldClass(ftWideMemo, &MakeField<TDLWideMemoField>);
    SetDefaultFieldClass(ftOraClob, &MakeField<TDLWideMemoField>);
}

const TUnitRegistration unitReg("Zel.Data.Blobs", uoRegistrations, &RegisterFieldClasses);

TDLDataSet* DLDataSetOf(const TField* field)
{
    return qobject_cast<TDLDataSet*>(field->DataSet());
}

// Takes the bytes as UTF-16 units in memory order. Halving the size drops an odd last byte, so 5
// bytes give 2 characters.
QString BytesAsWideText(const QByteArray& bytes)
{
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

// Clearing writes an empty value (the stream's write mode); data and
// internal-calc fields then become null in the record.
void ClearToNull(TBlobField* field)
{
    // The qualified call bypasses the overriding Clear, which would otherwise call back into this
    // function without end. Nulling must come second, because releasing a writing stream sets the
    // has-data flag again.
    field->TBlobField::Clear();
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc)
        field->SetData(nullptr);
}

} // namespace

bool DLFieldIsNull(const TField* field)
{
    if (TDLDataSet* ds = DLDataSetOf(field))
        return ds->FieldIsNull(const_cast<TField*>(field));
    return !field->GetData(nullptr);
}

QByteArray DLFieldBytes(const TBlobField* field)
{
    // the dataset hands over the record's bytes without a stream
    return field->TBlobField::AsBytes();
}

// ---------------------------------------------------------------------------
// TDLBlobStream

TDLBlobStream::TDLBlobStream(TField* field, TBlobStreamMode mode)
    : FField(field), FMode(mode),
      FSystemAlloc(field->DataType() != ftMemo && field->DataType() != ftWideMemo)
{
    FDataSet = qobject_cast<TDLDataSet*>(field->DataSet());
    if (!FDataSet)
        throw EInvalidCast();
    // QBuffer keeps a pointer to FData, so the value assigned further down is what the opened
    // stream reads.
    setBuffer(&FData);
    if (TDLRecData* record = FDataSet->GetActiveRecData()) {
        if (mode == bmWrite || mode == bmReadWrite) {
            if (field->ReadOnly())
                throw Exception(LoadResString(u"Field is ReadOnly "_s) + field->DisplayName());
            if (FDataSet->State() != dsEdit && FDataSet->State() != dsInsert)
                throw Exception(LoadResString(u"Not editing"_s) + u' ');
        }
        FBuffer = TRecordHandle(record);
        if (mode == bmRead || mode == bmReadWrite)
            FData = record->GetBlobData(field);
        open(QIODevice::ReadWrite);
        seek(0);
        // The record is emptied at once, and the modified flag makes the release store an empty
        // value even if nothing is written.
        if (mode == bmWrite) {
            FModified = true;
            record->SetBlobData(field, QByteArray());
            record->SetHasData(field, true);
        }
    } else {
        // With no active record the stream still opens, but FBuffer stays empty and whatever is
        // written is dropped on release.
        open(QIODevice::ReadWrite);
    }
}

TDLBlobStream::~TDLBlobStream()
{
    if (FModified && !FBuffer.IsEmpty())
        WriteBack();
    // Closes while FData still exists, since members are destroyed before the QBuffer base.
    close();
}

void TDLBlobStream::WriteBack()
{
    try {
        // The record may have gone with its dataset since the stream was made.
        TDLRecData* record = FBuffer.Checked();
        FField->SetModified(true);
        record->SetBlobData(FField, FData);
        record->SetHasData(FField, true);
        record->SetModified(FField, true);
        // Row -1 is reported when the dataset has since moved to another record.
        const qint64 row = record == FDataSet->GetActiveRecData() ? FDataSet->CurrentRow() : -1;
        FDataSet->DataEvent(deFieldChange, {FField, row});
    } catch (...) {
        // This runs inside the destructor, where an escaping exception would end the program.
        HandleApplicationException();
    }
}

void TDLBlobStream::Truncate()
{
    FData.truncate(pos());
    FModified = true;
}

qint64 TDLBlobStream::writeData(const char* data, qint64 length)
{
    if (!FSystemAlloc) {
        const qint64 needed = pos() + length;
        if (needed > FData.capacity()) {
            try {
                // Rounds up to a multiple of 64: 100 needed bytes reserve 128, and 128 stay 128.
                FData.reserve(qsizetype((needed + 63) / 64 * 64));
            } catch (const std::bad_alloc&) {
                throw Exception(LoadResString(u"Out of memory while expanding internal memory stream"_s));
            }
        }
    }
    const qint64 written = QBuffer::writeData(data, length);
    FModified = true;
    return written;
}

// ---------------------------------------------------------------------------
// Fields

QVariant TDLBlobField::AsVariant() const
{
    // A null field gives an invalid variant, which keeps it distinct from an empty blob.
    return IsNull() ? QVariant() : QVariant(AsBytes());
}

QString TDLBlobField::AsWideString() const
{
    return BytesAsWideText(AsBytes());
}

void TDLBlobField::Clear()
{
    ClearToNull(this);
}

TDLGraphicField::TDLGraphicField()
{
    SetDataType(ftGraphic);
}

QVariant TDLMemoField::AsVariant() const
{
    return IsNull() ? QVariant() : QVariant(AsString());
}

void TDLMemoField::Clear()
{
    ClearToNull(this);
}

QVariant TDLWideMemoField::AsVariant() const
{
    return IsNull() ? QVariant() : QVariant(AsString());
}

QString TDLWideMemoField::AsWideString() const
{
    return BytesAsWideText(AsBytes());
}

void TDLWideMemoField::Clear()
{
    ClearToNull(this);
}
