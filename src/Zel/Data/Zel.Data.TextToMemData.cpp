/*
 * Turns delimited text into a filled memory dataset in two passes over one stream: the first
 * derives the fields, the table is created from them, and the second appends the records.
 */
#include "Zel.Data.TextToMemData.h"

#include "Zel.Data.DataImporter.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.Data.TextImporter.h"

void LoadMemDataFromText(TDLMemDataSet* DataSet, QIODevice* Stream, const TEncoding* Encoding, QChar Delimiter,
    QChar DecimalSeparator)
{
    try {
        DataSet->Close();
        TTextImporter importer;
        importer.SetIgnoreErrors(false);
        DataSet->FieldDefs().Clear();
        DataSet->ClearFields();
        importer.DetectFields(DataSet, Stream, true, Delimiter, DecimalSeparator, Encoding, true);
        CallCreateTable(DataSet);
        DataSet->Open();
        importer.LoadDataSet(DataSet, Stream, Delimiter, DecimalSeparator, Encoding, true);
        DataSet->First();
    } catch (...) {
        // Drops the half-filled append before the error travels on.
        if (DataSet->Active())
            DataSet->Cancel();
        throw;
    }
}
