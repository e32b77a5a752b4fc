#pragma once
// The importer for JSON files: an array of objects (each object a row), the
// program's own dataset document (its "rows", with the columns it
// declares), or any other object, whose array members are the tables (an
// object without one is itself the only row). Columns not declared are
// worked out from the members of every row. Keeps the text and the spans of
// the rows, never a tree of every row: each row is parsed when it is
// needed. One thread, the caller's.

#include "Zel.Data.DataImporter.h"
#include "Zel.Data.JsonScanner.h"

#include <memory>
#include <vector>

class TJsonImporter : public TZelDataImporter
{
public:
    int GetCount() const override { return FRows ? int(FRows->size()) : 0; }
    void AnalyzeTable() override;
    void LoadFromFile(const QString& FileName) override;
    void LoadFromStream(QIODevice& Stream) override;

    // The rows are the "rows" member of a dataset document.
    bool RowsFromRowsKey() const { return FRowsFromRowsKey; }

protected:
    void ImportRecords(TDataSet* DataSet) override;

private:
    void Reset();
    void Parse();
    void LocateRows();
    void ReadDeclaredColumns();
    void WorkOutColumns();

    QString FText;
    std::unique_ptr<TJsonDocumentScanner> FScanner;   // none when the text is not JSON
    const std::vector<TJsonSpan>* FRows = nullptr;     // the selected table's rows
    std::vector<TJsonSpan> FOwnedRows;                 // the root object as the only row
    bool FRowsFromRowsKey = false;
};
