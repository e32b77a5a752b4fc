/*
 * Passes rows straight to libxlsxwriter, which writes them to a temporary workbook that Finish
 * closes and commits. The constructor opens the workbook, BeginSheet adds the sheet that WriteRow
 * needs, and WriteRow must get its rows in ascending order, because constant-memory mode cannot go
 * back to an earlier one. Library results go through Check, which turns an error code into a call
 * of Fail. FWorkbook is non-null as long as the workbook still has to be closed, by Finish or else
 * by the destructor.
 */
#include "Zel.Data.SpreadsheetXlsx.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QFile>

#include <xlsxwriter.h>

using namespace Qt::StringLiterals;

TXlsxWriter::TXlsxWriter(const QString& FileName)
    : TSpreadsheetWriter(FileName)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    QByteArray name = QFile::encodeName(FFile.TempName());
    FWorkbook = workbook_new_opt(name.constData(), &options);
    if (!FWorkbook)
        throw Exception(LoadResString(u"Cannot create file \"%s\"."_s, {FileName}));
}

TXlsxWriter::~TXlsxWriter()
{
    // A workbook is only freed by closing it, which writes the file: the
    // temporary one, removed when the replacement is dropped.
    if (FWorkbook)
        workbook_close(FWorkbook);
}

void TXlsxWriter::Check(int Error) const
{
    if (Error != LXW_NO_ERROR)
        Fail(QString::fromUtf8(lxw_strerror(lxw_error(Error))));
}

void TXlsxWriter::BeginSheet(const QString& Name, int /*Columns*/)
{
    FSheet = workbook_add_worksheet(FWorkbook, MendSheetName(Name).toUtf8().constData());
    // The library gives no code with a null sheet, so whatever the cause it is reported as a lack
    // of memory.
    if (!FSheet)
        Check(LXW_ERROR_MEMORY_MALLOC_FAILED);
}

// The key packs the style in bits 0 to 3, the kind in bits 4 to 7 and the decimals above: 2, 3 and
// 2 give 2 + 48 + 512 = 562. The formats belong to the workbook, so the cached pointers are of no
// use after it is closed.
lxw_format* TXlsxWriter::Format(TSheetRowStyle Style, TSheetCellKind Kind, int Decimals)
{
    const int key = int(Style) | int(Kind) << 4 | Decimals << 8;
    if (lxw_format* format = FFormats.value(key))
        return format;
    lxw_format* format = workbook_add_format(FWorkbook);
    if (Style == rsHeader) {
        format_set_bg_color(format, 0x606060);
        format_set_font_color(format, 0xFFFFFF);
    } else {
        format_set_text_wrap(format);
        if (Style == rsGrey)
            format_set_bg_color(format, 0xE0E0E0);
    }
    const QString code = SheetNumberFormat(Kind, Decimals);
    if (!code.isEmpty())
        format_set_num_format(format, code.toUtf8().constData());
    FFormats.insert(key, format);
    return format;
}

void TXlsxWriter::WriteRow(qint64 Row, TSheetRowStyle Style, const std::vector<TSheetCell>& Cells)
{
    const auto row = lxw_row_t(Row);
    bool pictures = false;
    for (const TSheetCell& cell : Cells)
        pictures = pictures || cell.Kind == ckPicture;
    // the height goes before the row's cells, which the constant-memory mode writes at once
    if (pictures)
        Check(worksheet_set_row(FSheet, row, kPictureRowHeight, nullptr));
    for (std::size_t i = 0; i < Cells.size(); ++i) {
        const TSheetCell& cell = Cells[i];
        const auto col = lxw_col_t(i);
        lxw_format* format = Format(Style, cell.Kind == ckPicture ? ckText : cell.Kind, cell.Decimals);
        switch (cell.Kind) {
        case ckEmpty:
            Check(worksheet_write_blank(FSheet, row, col, format));
            break;
        case ckText:
            Check(worksheet_write_string(FSheet, row, col, cell.Text.toUtf8().constData(), format));
            break;
        case ckBoolean:
            Check(worksheet_write_boolean(FSheet, row, col, cell.Value != 0, format));
            break;
        case ckPicture: {
            // The text goes into the cell itself and the picture lies over it. The PNG form is
            // taken when there is one, otherwise the bytes as they came.
            Check(worksheet_write_string(FSheet, row, col, cell.Text.toUtf8().constData(), format));
            const TSheetPicture& picture = *cell.Picture;
            const QByteArray& bytes = picture.PngBytes.isEmpty() ? picture.Bytes : picture.PngBytes;
            QByteArray description = picture.Name.toUtf8();
            // The scale is relative to the picture's own pixels: a width of 150 points is 150 /
            // 0.75 = 200 pixels, so a picture 400 pixels wide gets 0.5. The pixel sizes must not
            // be zero.
            lxw_image_options options{};
            // points to the library's 96-dpi pixels
            options.x_scale = picture.Width / 0.75 / picture.PixelWidth;
            options.y_scale = picture.Height / 0.75 / picture.PixelHeight;
            options.description = description.data();
            options.object_position = LXW_OBJECT_MOVE_DONT_SIZE;
            Check(worksheet_insert_image_buffer_opt(FSheet, row, col,
                reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()), &options));
            break;
        }
        default:
            Check(worksheet_write_number(FSheet, row, col, cell.Value, format));
            break;
        }
    }
}

void TXlsxWriter::Finish()
{
    // workbook_close frees the workbook even when it reports an error. The member is cleared
    // first, so the destructor does not close it a second time if Check throws.
    lxw_workbook* workbook = FWorkbook;
    FWorkbook = nullptr;
    Check(workbook_close(workbook));
    FFile.Commit();
}
