#pragma once
// The .ods sheet writer: content.xml streamed by QXmlStreamWriter straight
// into its zip entry as rows come, pictures kept in a temporary file until
// the content is complete and then stored under Pictures/, the styles (the
// three looks times the number formats) written once up front. One thread,
// the caller's.

#include "Zel.Data.SpreadsheetWriter.h"

#include <QtCore/QList>
#include <QtCore/QTemporaryFile>

#include <memory>

class QXmlStreamWriter;
class TZipWriter;

class TOdsWriter : public TSpreadsheetWriter
{
public:
    explicit TOdsWriter(const QString& FileName);
    ~TOdsWriter() override;

    qint64 MaxRows() const override { return 1048576; }
    int MaxColumns() const override { return 16384; }
    bool HoldsPictures() const override { return true; }

    void BeginSheet(const QString& Name, int Columns) override;
    void WriteRow(qint64 Row, TSheetRowStyle Style, const std::vector<TSheetCell>& Cells) override;
    void Finish() override;

private:
    struct TStoredPicture
    {
        QString Name, MediaType;
        qint64 Offset = 0, Size = 0;
    };
    void WriteStyles();
    void WriteCell(TSheetRowStyle Style, const TSheetCell& Cell);
    void WriteText(QStringView Text);
    void WritePicture(const TSheetPicture& Picture);
    void CheckXml();

    std::unique_ptr<TZipWriter> FZip;
    std::unique_ptr<QXmlStreamWriter> FXml;
    QTemporaryFile FSpool;
    QList<TStoredPicture> FPictures;
};
