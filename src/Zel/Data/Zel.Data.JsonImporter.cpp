/*
 * Imports rows from JSON text without building a tree of the whole document. Loading resets the
 * state, reads the text, scans it into spans and calls AnalyzeTable, which picks the row spans and
 * then takes the declared columns or derives them from the rows. ImportRecords later walks the
 * same spans and fills one record from each. FRows points into FScanner or FOwnedRows and FScanner
 * views FText, so the text has to stay unchanged while the scanner is in use.
 */
#include "Zel.Data.JsonImporter.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.ImportFromJSON.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QIODevice>

using namespace Qt::StringLiterals;

namespace {

TZelValueKind JsonValueKind(const TJSONValue& Value)
{
    switch (Value.Kind()) {
    case TJSONValue::jkNull:
        return vkNone;
    case TJSONValue::jkBoolean:
        return vkBool;
    // Decided on the number's own text: 42 is an integer, 42.0 and 1e3 are floats, and
    // 9223372036854775808, one past the signed 64-bit range, counts as text so that its digits are
    // not rounded.
    case TJSONValue::jkNumber: {
        const QString& text = Value.RawText();
        if (text.contains(u'.') || text.contains(u'e', Qt::CaseInsensitive))
            return vkFloat;
        bool ok = false;
        text.toLongLong(&ok);
        return ok ? vkInt : vkText;
    }
    default:
        return vkText;
    }
}

} // namespace

void TJsonImporter::Reset()
{
    // Cleared together with the scanner and FOwnedRows, as it would otherwise dangle.
    FRows = nullptr;
    FRowsFromRowsKey = false;
    FTables.clear();
    FSelectedTable.clear();
    FOwnedRows.clear();
    FScanner.reset();
    FText.clear();
    FColumns.clear();
    FDeclared = false;
    FCanceled = false;
}

void TJsonImporter::LoadFromFile(const QString& FileName)
{
    Reset();
    FText = ReadTextFileUtf8OrDetected(FileName);
    Parse();
    AnalyzeTable();
}

void TJsonImporter::LoadFromStream(QIODevice& Stream)
{
    Reset();
    Stream.seek(0);
    FText = ReadTextFromStream(Stream, *TEncoding::UTF8());
    Parse();
    AnalyzeTable();
}

void TJsonImporter::Parse()
{
    // A text that does not parse leaves no scanner, which AnalyzeTable reports as an exception.
    FScanner = std::make_unique<TJsonDocumentScanner>(FText);
    if (!FScanner->Scan())
        FScanner.reset();
}

// Works from the existing scan, so it can run again for another FSelectedTable without reading the
// text anew. Declared columns count only for a "rows" document; if none of them is usable, the
// columns are worked out from the rows.
void TJsonImporter::AnalyzeTable()
{
    if (!FScanner)
        throw Exception(u"The file does not contain JSON"_s);
    FColumns.clear();
    FDeclared = false;
    LocateRows();
    if (!FRows || FRows->empty())
        throw Exception(u"The file contains no rows to import"_s);
    if (FRowsFromRowsKey)
        ReadDeclaredColumns();
    if (FColumns.isEmpty())
        WorkOutColumns();
}

void TJsonImporter::LocateRows()
{
    FRows = nullptr;
    FRowsFromRowsKey = false;
    switch (FScanner->Root()) {
    case TJsonDocumentScanner::jrArray:
        FRows = &FScanner->Elements();
        return;
    case TJsonDocumentScanner::jrObject:
        break;
    default:
        return;
    }
    // An array named exactly "rows" wins over the other members, and no table list is built.
    const TJsonMemberSpans* rows = FScanner->FindMember(u"rows");
    if (rows && rows->IsArray) {
        FRows = &rows->Elements;
        FRowsFromRowsKey = true;
        return;
    }
    // For {"A":[...],"B":[...],"n":1} the tables are A and B; n is no array and is passed over.
    // The table matching FSelectedTable is taken, else the first, A. A lone table empties the list
    // again, as there is nothing to choose.
    FTables.clear();
    const TJsonMemberSpans* chosen = nullptr;
    const TJsonMemberSpans* first = nullptr;
    for (const TJsonMemberSpans& member : FScanner->Members()) {
        if (!member.IsArray)
            continue;
        FTables << member.Name;
        if (!first)
            first = &member;
        if (member.Name.compare(FSelectedTable, Qt::CaseInsensitive) == 0)
            chosen = &member;
    }
    if (!chosen)
        chosen = first;
    if (FTables.size() == 1)
        FTables.clear();
    if (chosen) {
        FRows = &chosen->Elements;
        if (!FTables.isEmpty())
            FSelectedTable = chosen->Name;
        return;
    }
    // An object without arrays is itself the only row.
    FOwnedRows = {FScanner->RootSpan()};
    FRows = &FOwnedRows;
}

void TJsonImporter::ReadDeclaredColumns()
{
    const TJsonMemberSpans* columns = FScanner->FindMember(u"columns");
    if (!columns || !columns->IsArray)
        return;
    for (const TJsonSpan& span : columns->Elements) {
        const std::optional<TJSONValue> column = FScanner->Parse(span);
        if (!column || !column->IsObject())
            continue;
        const TJSONValue* name = column->Find(u"name");
        const TJSONValue* type = column->Find(u"type");
        if (!name || !type)
            continue;
        const TJSONValue* size = column->Find(u"size");
        TZelImportColumn c;
        c.Name = name->Text();
        c.TypeName = type->Text();
        c.Size = size ? JsonColumnSize(*size) : 0;
        // The field is made only to learn the data type and is freed at the end of the iteration;
        // a type name that makes none drops the column.
        const std::unique_ptr<TField> field = CreateFieldByTypeName(c.TypeName, c.Size);
        if (!field)
            continue;
        c.DataType = field->DataType();
        c.Declared = true;
        FColumns.append(std::move(c));
    }
    FDeclared = !FColumns.isEmpty();
}

void TJsonImporter::WorkOutColumns()
{
    TZelNamedColumnKinds columns;
    // Reads every row, so a member that first appears in a late row still gets a column, and its
    // kind is merged over all its values. One row's tree exists at a time.
    for (const TJsonSpan& span : *FRows) {
        const std::optional<TJSONValue> row = FScanner->Parse(span);
        if (!row || !row->IsObject())
            continue;
        for (qsizetype m = 0; m < row->MemberCount(); ++m)
            columns.Merge(row->Member(m).Name, JsonValueKind(row->Member(m).Value));
    }
    columns.AppendTo(FColumns);
}

void TJsonImporter::ImportRecords(TDataSet* DataSet)
{
    FCanceled = false;
    FErrors.clear();
    if (!FRows)
        return;
    const int total = int(FRows->size());
    std::vector<TJSONMemberText> row;
    for (int i = 0; i < total; ++i) {
        // The vector is reused from row to row. A row that is no object is logged by its 1-based
        // number and the import goes on with the next.
        if (!FScanner->Members((*FRows)[std::size_t(i)], row)) {
            FErrors << u"Row %1 is not an object and was skipped"_s.arg(i + 1);
            continue;
        }
        const bool goOn = ImportRow(DataSet, i + 1, total,
            [&] { LoadRecordFromJsonMembers(DataSet, row, FDocumentToBytes, jmExactThenAnyCase); });
        if (!goOn)
            break;
    }
}
