#pragma once
// The .xlsx sheet writer over libxlsxwriter in its constant-memory mode:
// each row goes to the library's temporary file as it is written, so a
// million rows take no more memory than a hundred thousand. Pictures are
// embedded in their cell (TIFF and ICO as their PNG form). One thread, the
// caller's.

#include "Zel.Data.SpreadsheetWriter.h"

#include <QtCore/QHash>

struct lxw_format;
struct lxw_workbook;
struct lxw_worksheet;

class TXlsxWriter : public TSpreadsheetWriter
{
public:
    explicit TXlsxWriter(const QString& FileName);
    ~TXlsxWriter() override;

    qint64 MaxRows() const override { return 1048576; }
    int MaxColumns() const override { return 16384; }
    bool HoldsPictures() const override { return true; }

    void BeginSheet(const QString& Name, int Columns) override;
    void WriteRow(qint64 Row, TSheetRowStyle Style, const std::vector<TSheetCell>& Cells) override;
    void Finish() override;

private:
    lxw_format* Format(TSheetRowStyle Style, TSheetCellKind Kind, int Decimals);
    void Check(int Error) const;

    lxw_workbook* FWorkbook = nullptr;
    lxw_worksheet* FSheet = nullptr;
    QHash<int, lxw_format*> FFormats;
};
