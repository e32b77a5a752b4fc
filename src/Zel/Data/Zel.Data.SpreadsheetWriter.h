#pragma once
// One worksheet written row by row, whatever the workbook format: the
// writers of .xlsx, .ods and .xls take the same rows of typed cells (text,
// numbers with their decimals, currency, booleans, dates and times, pictures)
// in the same three looks (the dark header, plain and light grey data rows,
// data cells wrapping). A writer writes a temporary file beside the target
// and Finish renames it over the target: a failure leaves the earlier file.
// One thread, the caller's.

#include "Zel.System.FileReplacement.h"
#include "Zel.UI.ImageFormat.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>
#include <vector>

class TSpreadsheetWriter;

// The workbook's look: header cells on 0x606060 in white, data cells wrap,
// grey data rows on 0xE0E0E0.
enum TSheetRowStyle { rsHeader, rsPlain, rsGrey };

enum TSheetCellKind { ckEmpty, ckText, ckNumber, ckCurrency, ckBoolean, ckDate, ckTime, ckDateTime, ckPicture };

struct TSheetPicture
{
    QByteArray Bytes;      // the image file as stored
    QByteArray PngBytes;   // the same picture as PNG, for a format a writer cannot embed (TIFF, ICO)
    TImageFormat Format = ifUnknown;
    QString Name;          // "image_0.JPG"
    int PixelWidth = 0, PixelHeight = 0;
    double Width = 0, Height = 0;   // shown size in points
};

struct TSheetCell
{
    TSheetCellKind Kind = ckEmpty;
    QString Text;          // ckText; ckPicture: the text under the picture
    double Value = 0;      // numbers, currency, booleans (0 or 1); dates and times as days since 30 December 1899
    int Decimals = 0;      // ckNumber
    std::shared_ptr<const TSheetPicture> Picture;
};

class TSpreadsheetWriter
{
public:
    // What every format's cell holds at most.
    static constexpr int kMaxTextLength = 32767;
    // Rows shorter than this for a picture are made this high (points).
    static constexpr double kPictureRowHeight = 18;

    virtual ~TSpreadsheetWriter() = default;
    TSpreadsheetWriter(const TSpreadsheetWriter&) = delete;
    TSpreadsheetWriter& operator=(const TSpreadsheetWriter&) = delete;

    // Rows and columns the format holds, the header row included.
    virtual qint64 MaxRows() const = 0;
    virtual int MaxColumns() const = 0;
    // Whether pictures are embedded (else the caller writes a text).
    virtual bool HoldsPictures() const = 0;

    // Starts the one sheet; the name is mended first (MendSheetName).
    virtual void BeginSheet(const QString& Name, int Columns) = 0;
    // Rows come in order from 0; a row has at most Columns cells.
    virtual void WriteRow(qint64 Row, TSheetRowStyle Style, const std::vector<TSheetCell>& Cells) = 0;
    // Completes the file and puts it in the target's place.
    virtual void Finish() = 0;

protected:
    explicit TSpreadsheetWriter(const QString& FileName) : FFileName(FileName), FFile(FileName) {}
    // "Cannot write file \"<target>\". <reason>"
    [[noreturn]] void Fail(const QString& Reason) const;

    QString FFileName;
    // what the library writes, renamed over the target by Finish
    TFileReplacement FFile;
};

// "xlsx", "ods", "xls" (any letter case), writing FileName; another
// extension raises "Unknown spreadsheet format: %s".
std::unique_ptr<TSpreadsheetWriter> CreateSpreadsheetWriter(const QString& Extension, const QString& FileName);

// "Sheet1" for a name the formats refuse: empty, longer than 31
// characters, holding one of [ ] : * ? / \ or beginning or ending with an
// apostrophe.
QString MendSheetName(const QString& Name);

// The number format code of a cell kind ("0", "0.00", "#,##0.00",
// "yyyy-mm-dd", "hh:mm:ss", "yyyy-mm-dd hh:mm:ss"); empty for the general one.
QString SheetNumberFormat(TSheetCellKind Kind, int Decimals);
