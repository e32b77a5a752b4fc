/*
 * Turns the tables of an HTML page into records. A load takes the page text, finds the closed
 * table elements, picks one and splits it into headings and rows, from which column names and
 * types are derived. Table boundaries are kept as 1-based positions into the page text, so both
 * have to be replaced together. Analysis can run again after another table is selected and then
 * reuses the boundaries already found. The import copies the rows held in memory to the dataset
 * and no longer needs the page text.
 */
#include "Zel.Data.HtmlImporter.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.HtmlScanner.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"

#include <QtCore/QIODevice>
#include <QtCore/QStringDecoder>

#include <algorithm>

using namespace Qt::StringLiterals;

void THtmlImporter::Reset()
{
    FText.clear();
    FStarts.clear();
    FEnds.clear();
    FCollected = false;
    FRows.clear();
    FHeadings.clear();
    FColumns.clear();
    FDeclared = false;
    FCanceled = false;
    FTables.clear();
    FSelectedTable.clear();
}

void THtmlImporter::LoadFromFile(const QString& FileName)
{
    Reset();
    FText = ReadTextFileUtf8OrDetected(FileName);
    AnalyzeTable();
}

void THtmlImporter::LoadFromStream(QIODevice& Stream)
{
    Reset();
    Stream.seek(0);
    // The decoder keeps its state between blocks, so a UTF-8 character split at a block boundary
    // is still put together correctly.
    QStringDecoder decoder(QStringDecoder::Utf8);
    constexpr qint64 Block = 1 << 20;
    for (;;) {
        // A read of a fixed size allocates that size first: a short file asks
        // for what is left, so a 30-byte page does not cost two 1 MiB buffers.
        const qint64 left = Stream.isSequential() ? Block : std::min(Block, Stream.size() - Stream.pos());
        if (left <= 0)
            break;
        const QByteArray block = Stream.read(left);
        if (block.isEmpty())
            break;
        FText += decoder.decode(block);
    }
    AnalyzeTable();
}

void THtmlImporter::CollectTables()
{
    FCollected = true;
    // A stack of start positions: a closing tag pairs with the innermost open table. A closing tag
    // with nothing open is ignored, and a table that is not closed is not recorded.
    QList<int> open;
    QList<std::pair<int, int>> tables;
    int pos = 1;
    TZelHtmlTag tag;
    while (NextHtmlTag(FText, pos, tag)) {
        if (tag.Name != u"table")
            continue;
        if (!tag.Closing)
            open << tag.Start;
        else if (!open.isEmpty())
            tables.append({open.takeLast(), tag.Next});
    }
    // Recorded as they closed, inner tables first.
    std::sort(tables.begin(), tables.end());
    for (const auto& [start, end] : tables) {
        FStarts << start;
        FEnds << end;
    }
    int best = -1;
    int bestRows = -1;
    for (int i = 0; i < FStarts.size(); ++i) {
        QString name = TableName(i);
        // A repeated name gets its table's number: a third table captioned Prices after another
        // Prices becomes "Prices (3)".
        if (FTables.contains(name, Qt::CaseInsensitive))
            name = u"%1 (%2)"_s.arg(name).arg(i + 1);
        FTables << name;
        const int rows = CountOwnRows(i);
        // Strictly greater, so the first of several tables with equally many rows wins; starting
        // from -1 lets a table without rows be chosen too.
        if (rows > bestRows) {
            bestRows = rows;
            best = i;
        }
    }
    if (best >= 0)
        FSelectedTable = FTables[best];
    // A single table leaves nothing to choose from; AnalyzeTable then finds no name to match and
    // stays at index 0.
    if (FTables.size() == 1)
        FTables.clear();
}

QString THtmlImporter::TableName(int Index) const
{
    const QString html = FText.mid(FStarts[Index] - 1, FEnds[Index] - FStarts[Index]);
    int pos = 1;
    TZelHtmlTag tag;
    TZelHtmlTag own;
    bool first = true;
    int captionFrom = 0;
    while (NextHtmlTag(html, pos, tag)) {
        if (first) {
            own = tag;
            first = false;
            continue;
        }
        // A nested table's caption must not name the outer one, so the search ends at the first
        // inner table and falls back to the id.
        if (tag.Name == u"table" && !tag.Closing)
            break;
        if (tag.Name == u"caption") {
            if (!tag.Closing) {
                captionFrom = tag.Next;
            } else if (captionFrom > 0) {
                const QString caption = HtmlToText(html.mid(captionFrom - 1, tag.Start - captionFrom));
                if (!caption.isEmpty())
                    return caption;
                break;
            }
        }
    }
    const QString id = GetHtmlAttribute(own.Attributes, u"id"_s);
    if (!id.isEmpty())
        return id;
    return u"Table%1"_s.arg(Index + 1);
}

int THtmlImporter::CountOwnRows(int Index) const
{
    int depth = 0;
    int rows = 0;
    int pos = FStarts[Index];
    TZelHtmlTag tag;
    while (NextHtmlTag(FText, pos, tag) && tag.Start < FEnds[Index]) {
        // The scan starts at the table's own tag, which brings depth to 1; rows of nested tables
        // lie at 2 or deeper and are not counted.
        if (tag.Name == u"table")
            depth += tag.Closing ? -1 : 1;
        else if (tag.Name == u"tr" && !tag.Closing && depth == 1)
            ++rows;
    }
    return rows;
}

void THtmlImporter::ReadRows(int Index)
{
    FRows.clear();
    FHeadings.clear();
    int depth = 0;
    bool inHead = false;
    bool rowOpen = false;
    bool headingRow = false;
    TZelHtmlRow row;
    int cellFrom = 0;   // 0: no open cell
    const auto endCell = [&](int at) {
        if (cellFrom > 0) {
            row << HtmlToText(FText.mid(cellFrom - 1, at - cellFrom));
            cellFrom = 0;
        }
    };
    const auto endRow = [&] {
        if (!rowOpen)
            return;
        rowOpen = false;
        if (row.isEmpty())
            return;
        // Only the first non-empty row can become the headings; a later heading row is kept as
        // data.
        if (headingRow && FHeadings.isEmpty() && FRows.isEmpty())
            FHeadings = row;
        else
            FRows << row;
        row.clear();
    };
    const auto openRow = [&] {
        rowOpen = true;
        headingRow = inHead;
        row.clear();
    };
    const int end = FEnds[Index];
    int pos = FStarts[Index];
    TZelHtmlTag tag;
    while (NextHtmlTag(FText, pos, tag) && tag.Start < end) {
        if (tag.Name == u"table") {
            depth += tag.Closing ? -1 : 1;
            continue;
        }
        // Tags of nested tables are passed over, so their text stays inside the surrounding cell,
        // from which endCell later cuts it as plain text.
        if (depth > 1)
            continue;
        if (tag.Name == u"thead") {
            inHead = !tag.Closing;
        } else if (tag.Name == u"tr") {
            // A new tr, td or th also ends what is still open, so pages that omit closing tags
            // work: tr, td a, td b, tr, td c gives one row with a and b and one with c.
            endCell(tag.Start);
            endRow();
            if (!tag.Closing)
                openRow();
        } else if (tag.Name == u"td" || tag.Name == u"th") {
            endCell(tag.Start);
            if (tag.Closing)
                continue;
            if (!rowOpen)
                openRow();
            cellFrom = tag.Next;
            if (tag.Name == u"th")
                headingRow = true;
        }
    }
    endCell(end);
    endRow();
}

void THtmlImporter::AnalyzeTable()
{
    FColumns.clear();
    FDeclared = false;
    if (!FCollected)
        CollectTables();
    if (FStarts.isEmpty())
        throw Exception(u"The file contains no tables to import"_s);
    int index = 0;
    for (int i = 0; i < FTables.size(); ++i)
        if (FTables[i].compare(FSelectedTable, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    ReadRows(index);
    qsizetype count = FHeadings.size();
    // The widest row sets the column count, so the indexes into kinds below stay in range.
    for (const TZelHtmlRow& r : std::as_const(FRows))
        count = qMax(count, r.size());
    QList<TZelValueKind> kinds(count, vkNone);
    for (const TZelHtmlRow& r : std::as_const(FRows))
        for (qsizetype j = 0; j < r.size(); ++j)
            kinds[j] = MergeValueKinds(kinds[j], DetectValueKind(r[j]));
    QStringList names;
    for (qsizetype j = 0; j < count; ++j) {
        QString name = j < FHeadings.size() ? FHeadings[j] : QString();
        // With the headings Id, ID and an empty one, the names are Id, Column2 and Column3.
        if (name.isEmpty() || names.contains(name, Qt::CaseInsensitive))
            name = u"Column%1"_s.arg(j + 1);
        names << name;
        FColumns.append({name, ValueKindFieldType(kinds[j]), ValueKindName(kinds[j]), 0, false});
    }
}

void THtmlImporter::ImportRecords(TDataSet* DataSet)
{
    FCanceled = false;
    const int total = int(FRows.size());
    for (int i = 0; i < total; ++i) {
        const TZelHtmlRow& row = FRows[i];
        const bool goOn = ImportRow(DataSet, i + 1, total, [&] {
            for (qsizetype j = 0; j < FColumns.size(); ++j) {
                TField* field = ImportField(DataSet, FColumns[j].Name);
                if (!field)
                    continue;
                // A row shorter than the column list clears the fields it has no cell for.
                if (j >= row.size())
                    field->Clear();
                else
                    SetFieldFromCellText(field, row[j]);
            }
        });
        if (!goOn)
            break;
    }
}
