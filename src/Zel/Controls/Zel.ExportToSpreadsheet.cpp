/*
 * Writes a dataset row by row through a TSpreadsheetWriter. DoExport creates the writer, checks
 * the limits, writes the header and then sends each field of a record through Cell, which picks a
 * typed cell, a text or, for bytes, a picture or one of the text forms. Whatever had to be cut or
 * replaced sets a flag on the way, and WriteLog turns the flags into messages once the file is
 * finished. The writer and the Shown function are borrowed for one DoExport call, so the cell
 * methods work only inside it. WithRecordKept wraps the whole run, because the export moves the
 * cursor.
 */
#include "Zel.ExportToSpreadsheet.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.DataSetExporter.h"
#include "Zel.Data.RecordWalk.h"
#include "Zel.DataSet.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.ImageFormat.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Integers a double holds exactly; beyond them a number cell would show another value.
constexpr qint64 kExactIntegers = qint64(1) << 53;

// The header's rows included.
[[noreturn]] void TooMany(const QString& what, qint64 count, qint64 most)
{
    throw Exception(LoadResString(u"Too many "_s + what + u" for this spreadsheet format: %d (at most %d)"_s,
        {QString::number(count), QString::number(most)}));
}

// Asks the reader for the size first, which spares decoding; where that gives none, the buffer is
// rewound and the picture decoded in full. The table is indexed by TImageFormat, so its entries
// must stay in the order of that enum.
QSize PictureSize(const QByteArray& bytes, TImageFormat format)
{
    static const char* const readerFormats[] = {nullptr, "jpeg", "png", "gif", "tiff", "bmp", "ico"};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, readerFormats[format]);
    QSize size = reader.size();
    if (!size.isValid()) {
        buffer.seek(0);
        QImageReader decoder(&buffer, readerFormats[format]);
        size = decoder.read().size();
    }
    return size;
}

bool IsBlobField(TFieldType type)
{
    return type == ftBytes || type == ftVarBytes || type == ftBlob || type == ftGraphic || type == ftTypedBinary;
}

void RestoreRecord(TDataSet* dataSet, const TBookmark& mark)
{
    if (!mark.isEmpty() && dataSet->Active() && dataSet->BookmarkValid(mark))
        dataSet->GotoBookmark(mark);
}

} // namespace

TExportToSpreadsheet::TExportToSpreadsheet(bool IncludeBlobs, QStringList* ErrorLog)
    : FIncludeBlobs(IncludeBlobs), FErrorLog(ErrorLog)
{
}

void TExportToSpreadsheet::DoExport(TDataSet* DataSet, const QString& SheetName, const QString& FileName,
    const QString& Extension)
{
    std::vector<TColumn> columns;
    const TFields& fields = DataSet->Fields();
    for (int i = 0; i < fields.Count(); ++i)
        if (fields[i]->FieldKind() == fkData && fields[i]->Visible())
            columns.push_back({fields[i], fields[i]->DisplayName()});
    DoExport(DataSet, columns, SheetName, FileName, Extension);
}

void TExportToSpreadsheet::DoExport(TDataSet* DataSet, const std::vector<TColumn>& Columns,
    const QString& SheetName, const QString& FileName, const QString& Extension, const TShownText& Shown,
    bool ShownAsText)
{
    // Counter and flags start afresh, so a second run of the same object logs only its own losses.
    FImageCounter = 0;
    FOversizeBlobs = FBlobCaptions = FTextsCut = false;
    const std::unique_ptr<TSpreadsheetWriter> writer = CreateSpreadsheetWriter(Extension, FileName);
    FWriter = writer.get();
    FDLDataSet = dynamic_cast<TDLDataSet*>(DataSet);
    FSQLDataSet = dynamic_cast<TDLSQLDataSet*>(DataSet);
    FShown = Shown ? &Shown : nullptr;
    FShownAsText = FShown && ShownAsText;
    if (qint64(Columns.size()) > writer->MaxColumns())
        TooMany(u"columns"_s, qint64(Columns.size()), writer->MaxColumns());
    // Where the count is known, too many records are refused before the sheet is begun. The 1 is
    // the header row: with room for 100 rows, 99 records pass and 100 are reported as 101 rows.
    if (FDLDataSet && FDLDataSet->ValidRecordCount() && qint64(FDLDataSet->RecordCount()) + 1 > writer->MaxRows())
        TooMany(u"rows"_s, qint64(FDLDataSet->RecordCount()) + 1, writer->MaxRows());

    writer->BeginSheet(SheetName, int(Columns.size()));
    std::vector<TSheetCell> cells(Columns.size());
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        cells[i].Kind = ckText;
        Text(cells[i], Columns[i].Caption);
    }
    writer->WriteRow(0, rsHeader, cells);

    qint64 row = 1;
    const auto writeRecord = [&] {
        // Catches the datasets whose count was not known up front. Rows count from 0, so row 100
        // under a limit of 100 is reported as 101.
        if (row >= writer->MaxRows())
            TooMany(u"rows"_s, row + 1, writer->MaxRows());
        for (std::size_t i = 0; i < Columns.size(); ++i) {
            // The cells are reused from row to row; without the reset a null field would show the
            // previous record's value.
            cells[i] = TSheetCell();
            Cell(Columns[i].Field, cells[i]);
        }
        writer->WriteRow(row, row % 2 == 0 ? rsGrey : rsPlain, cells);
        ++row;
    };
    DataSet->First();
    if (FShown) {
        // the grid reads the cursor's record
        for (; !DataSet->Eof(); DataSet->Next())
            writeRecord();
    } else {
        for (TRecordWalk walk(DataSet); !walk.Eof(); walk.Next())
            writeRecord();
    }
    // The log comes after Finish, so an export that fails adds no messages.
    writer->Finish();
    FWriter = nullptr;
    WriteLog();
}

void TExportToSpreadsheet::WriteLog()
{
    if (!FErrorLog)
        return;
    if (FBlobCaptions)
        FErrorLog->append(LoadResString(u"Columns containing BLOB data have been saved as %s"_s, {u"(blob)"_s}));
    // The limit itself is already too long, so the message names 16382 bytes as the largest size
    // that fits.
    if (FOversizeBlobs)
        FErrorLog->append(LoadResString(
            u"BLOB values larger than %d bytes do not fit in a spreadsheet cell and have been saved as %s"_s,
            {QString::number(kMaxBlobLiteralBytes - 1), u"(blob)"_s}));
    if (FTextsCut)
        FErrorLog->append(LoadResString(
            u"Texts longer than %d characters do not fit in a spreadsheet cell and have been cut"_s,
            {QString::number(TSpreadsheetWriter::kMaxTextLength)}));
}

// A text of exactly the maximum length stays whole; a longer one is cut and noted for the log.
void TExportToSpreadsheet::Text(TSheetCell& Cell, const QString& Text)
{
    Cell.Kind = ckText;
    if (Text.size() > TSpreadsheetWriter::kMaxTextLength) {
        qsizetype length = TSpreadsheetWriter::kMaxTextLength;
        // a character is not cut in half
        if (Text[length - 1].isHighSurrogate())
            --length;
        Cell.Text = Text.left(length);
        FTextsCut = true;
    } else {
        Cell.Text = Text;
    }
}

// The order of the tests matters: a null leaves the cell empty, then come the values
// ExporterSuspiciousValue singles out, then BLOBs, then the grid's text, and only what is left
// gets a cell by its field type.
void TExportToSpreadsheet::Cell(TField* Field, TSheetCell& Cell)
{
    const TFieldType type = Field->DataType();
    if (IsBlobField(type) || type == ftMemo || type == ftWideMemo)
        ExportBlobBytes(Field, FDLDataSet);   // the whole value, before anything asks
    if (Field->IsNull())
        return;
    QByteArray bytes;
    QString text;
    bool isBytes = false;
    if (ExporterSuspiciousValue(Field, FSQLDataSet, bytes, text, isBytes)) {
        if (isBytes)
            BlobTextCell(Field, bytes, Cell);
        else
            Text(Cell, text);   // text in a number column is no number
        return;
    }
    if (IsBlobField(type)) {
        BlobCell(Field, ExportBlobBytes(Field, FDLDataSet), Cell);
        return;
    }
    if (FShown) {
        bool picture = false;
        const QString shown = (*FShown)(Field, picture);
        if (FShownAsText || type == ftString || type == ftWideString || type == ftMemo || type == ftWideMemo) {
            Text(Cell, shown);
            return;
        }
    }
    switch (type) {
    case ftString:
    case ftWideString:
        Text(Cell, Field->DisplayText());
        break;
    case ftMemo:
    case ftWideMemo:
        Text(Cell, MemoText(ExportBlobBytes(Field, FDLDataSet)).toString());
        break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftShortint:
    case ftByte:
    case ftLargeint: {
        const qint64 value = Field->AsLargeInt();
        // 9007199254740992 is still a number cell, 9007199254740993 becomes a text.
        if (value > kExactIntegers || value < -kExactIntegers) {
            Text(Cell, Field->AsString());
            break;
        }
        Cell.Kind = ckNumber;
        Cell.Value = double(value);
        Cell.Decimals = 0;
        break;
    }
    case ftBoolean:
        Cell.Kind = ckBoolean;
        Cell.Value = Field->AsBoolean() ? 1 : 0;
        break;
    case ftFloat:
        Cell.Kind = ckNumber;
        Cell.Value = Field->AsFloat();
        Cell.Decimals = 2;
        break;
    case ftCurrency:
        Cell.Kind = ckCurrency;
        Cell.Value = Field->AsFloat();
        break;
    case ftDate:
    case ftTime:
    case ftDateTime:
        Cell.Kind = type == ftDate ? ckDate : type == ftTime ? ckTime : ckDateTime;
        Cell.Value = Field->AsDateTime();
        break;
    default:
        Text(Cell, Field->DisplayText());
        break;
    }
}

// With Shown the grid's answer decides, and a picture that can't be placed falls back to the
// grid's text. Without it, IncludeBlobs rules pictures out and the bytes go to BlobTextCell.
void TExportToSpreadsheet::BlobCell(TField* Field, const QByteArray& Bytes, TSheetCell& Cell)
{
    if (FShown) {
        bool picture = false;
        const QString shown = (*FShown)(Field, picture);
        if (!(picture && FWriter->HoldsPictures() && PictureCell(Bytes, Cell)))
            Text(Cell, shown);
        return;
    }
    if (!FIncludeBlobs && FWriter->HoldsPictures() && PictureCell(Bytes, Cell))
        return;
    BlobTextCell(Field, Bytes, Cell);
}

// Touches Cell only once the picture is complete, so after false the caller can still write a text
// into it.
bool TExportToSpreadsheet::PictureCell(const QByteArray& Bytes, TSheetCell& Cell)
{
    TImageFormat format = ifUnknown;
    int offset = 0;
    DetectImageFormat(Bytes, format, offset);
    if (format == ifUnknown)
        return false;
    auto picture = std::make_shared<TSheetPicture>();
    // The picture may start after other bytes, which are dropped here.
    picture->Bytes = Bytes.sliced(offset);
    picture->Format = format;
    const QSize size = PictureSize(picture->Bytes, format);
    // A QSize with a zero side still counts as valid, and a zero height would divide by zero
    // below.
    if (!size.isValid() || qint64(size.width()) * size.height() == 0)
        return false;
    // These two formats also get a PNG copy; Bytes keeps the original.
    if (format == ifTIFF || format == ifICO) {
        QBuffer buffer(&picture->PngBytes);
        buffer.open(QIODevice::WriteOnly);
        QImage image = QImage::fromData(picture->Bytes, format == ifTIFF ? "tiff" : "ico");
        if (image.isNull() || !image.save(&buffer, "png"))
            return false;
    }
    picture->PixelWidth = size.width();
    picture->PixelHeight = size.height();
    picture->Height = TSpreadsheetWriter::kPictureRowHeight;
    // Scales the width to a height of 18 with the proportions kept and fractions dropped: 100 x 70
    // pixels give 1800 / 70 = 25.
    picture->Width = double(qint64(size.width()) * 18 / size.height());
    picture->Name = u"image_"_s + QString::number(FImageCounter) + u'.' + ImageFormatExtension(format).toUpper();
    ++FImageCounter;
    Cell.Kind = ckPicture;
    Cell.Text = u" "_s;
    Cell.Picture = std::move(picture);
    return true;
}

// With IncludeBlobs a value of up to 16382 bytes becomes a literal. Without it, bytes that
// ExporterBytesJsonbText can turn into JSON are written as that text and the rest as the caption.
// Each "(blob)" is noted for the log.
void TExportToSpreadsheet::BlobTextCell(TField* Field, const QByteArray& Bytes, TSheetCell& Cell)
{
    if (FIncludeBlobs) {
        if (Bytes.size() < kMaxBlobLiteralBytes) {
            Text(Cell, BytesToBlobLiteral(Bytes));
            return;
        }
        FOversizeBlobs = true;
        Text(Cell, u"(blob)"_s);
        return;
    }
    QString json;
    if (ExporterBytesJsonbText(Field, Bytes, json)) {
        Text(Cell, json);
        return;
    }
    FBlobCaptions = true;
    Text(Cell, u"(blob)"_s);
}

void WithRecordKept(TDataSet* DataSet, const std::function<void()>& Body)
{
    // Declared first, so it is destroyed last and the record is restored while the controls are
    // still disabled.
    TControlsDisabled disabled(DataSet);
    const TBookmark mark = DataSet->GetBookmark();
    try {
        Body();
    } catch (...) {
        try {
            RestoreRecord(DataSet, mark);
        } catch (...) {
            // the export's own error is the one to report
        }
        throw;
    }
    RestoreRecord(DataSet, mark);
}

void ExportDataSetToSpreadsheet(TDataSet* DataSet, const QString& SheetName, const QString& FileName,
    const QString& Extension, bool IncludeBlobs, QStringList* ErrorLog)
{
    TExportToSpreadsheet writer(IncludeBlobs, ErrorLog);
    WithRecordKept(DataSet, [&] { writer.DoExport(DataSet, SheetName, FileName, Extension); });
}
