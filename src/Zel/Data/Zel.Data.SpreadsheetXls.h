#pragma once
// The .xls sheet writer: BIFF8 records of our own (the workbook globals with
// FONT, FORMAT, XF and PALETTE records for the header, the greys, wrapping
// and the number formats, shared strings split over CONTINUE records; the
// sheet's cells) in the "Workbook" stream of an OLE2 compound file written
// by libgsf. The shared strings come before the sheet, so the sheet's cell
// records are kept until Finish; the format holds 65,536 rows. No drawing
// layer: pictures are the caller's texts. One thread, the caller's.

#include "Zel.Data.SpreadsheetWriter.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QStringList>

class TXlsWriter : public TSpreadsheetWriter
{
public:
    explicit TXlsWriter(const QString& FileName);

    qint64 MaxRows() const override { return 65536; }
    int MaxColumns() const override { return 256; }
    bool HoldsPictures() const override { return false; }

    void BeginSheet(const QString& Name, int Columns) override;
    void WriteRow(qint64 Row, TSheetRowStyle Style, const std::vector<TSheetCell>& Cells) override;
    void Finish() override;

private:
    quint32 StringIndex(const QString& Text);
    QByteArray Globals(quint32 SheetOffset) const;

    QString FSheetName;
    int FColumns = 0;
    qint64 FRows = 0;
    QByteArray FCells;
    QHash<QString, quint32> FStringIndexes;
    QStringList FStrings;
    quint32 FStringUses = 0;
};

// The BIFF8 records of a shared-string table: an SST record followed by as
// many CONTINUE records as its strings need (at most 8,224 bytes of data a
// record, a string's characters continued with their flag byte).
QByteArray BiffSharedStrings(const QStringList& Strings, quint32 Uses);
