#include "Korvane.DataTools.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.Blobs.h"
#include "Zel.Data.FloatField.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.RecordWalk.h"
#include "Zel.Data.Tools.h"
#include "Zel.DataSet.h"
#include "Zel.SQLite3.DataSetData.h"
#include "Zel.SQLite3.Json.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.DataConversion.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QLocale>

#include <algorithm>
#include <memory>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnitName = "Korvane.DataTools";
constexpr int kOneLineWidth = 60;
constexpr int kProgressStep = 314;

bool StartsWith(const QByteArray& bytes, const char* signature, qsizetype length)
{
    return bytes.size() >= length && std::equal(signature, signature + length, bytes.constData());
}

TBlobImageKindHook GImageKindHook;

bool IsNumericType(TFieldType type)
{
    switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD: case ftAutoInc:
    case ftLargeint: case ftFMTBcd:
        return true;
    default:
        return false;
    }
}

std::vector<TField*> VisibleFields(TDataSet* ds)
{
    std::vector<TField*> fields;
    for (int i = 0; i < ds->FieldCount(); ++i)
        if (ds->Fields()[i]->Visible())
            fields.push_back(ds->Fields()[i]);
    return fields;
}

// Appends text padded with blanks to width (on the left for right
// alignment), then the blank between columns.
// A table cell: text padded to its column's width (on the left for a
// number, on the right otherwise) and the blank after it, written at to;
// answers where it ends.
char16_t* PutPadded(char16_t* to, QStringView text, int width, bool right)
{
    const qsizetype fill = std::max<qsizetype>(0, width - text.size());
    if (right)
        to = std::fill_n(to, fill, u' ');
    to = std::copy(text.utf16(), text.utf16() + text.size(), to);
    return std::fill_n(to, (right ? 0 : fill) + 1, u' ');
}

void Report(const TDataToolsProgress& progress, const QString& format, qint64 count)
{
    if (progress)
        progress(LoadResString(format, {QString::number(count)}));
}

QString LimitMessage(std::int64_t limit)
{
    return LoadResString(u"Could not load all records: memory limit of %d bytes reached."_s, {QString::number(limit)});
}

// Leaves the dataset on its first record with its controls on, however the scan ends.
class TScan
{
public:
    explicit TScan(TDataSet* ds) : FDataSet(ds), FControls(ds) { ds->First(); }
    ~TScan()
    {
        try {
            FDataSet->First();
        } catch (...) {
            // an error of the scan itself is the one that propagates
        }
    }

private:
    TDataSet* FDataSet;
    TControlsDisabled FControls;
};

// Fields whose one-line cell text the stored record tells without them.
enum TStoredCell { scField, scLargeint, scWideMemo, scGeneralFloat };

TStoredCell StoredCellKind(TField* field, TDLDataSet* store)
{
    if (field->FieldKind() != fkData)
        return scField;
    if (field->DataType() == ftLargeint && typeid(*field) == typeid(TLargeintField))
        return scLargeint;
    if (field->DataType() == ftWideMemo && typeid(*field) == typeid(TDLWideMemoField))
        return scWideMemo;
    // as the exporters read a REAL: from a column whose declared type made the field
    if (field->DataType() == ftFloat && ShowsGeneralFloatText(field) && store->HasDeclaredType(field))
        return scGeneralFloat;
    return scField;
}

// The cell texts of a table, one after another in blocks of many: one
// allocation for many cells instead of a string each, none of them moved
// once written (a block is never grown), and the lines are composed from
// them without another copy.
class TCellTexts
{
public:
    qsizetype Count() const { return qsizetype(FCells.size()); }
    QStringView Cell(qsizetype index) const
    {
        const TCell& cell = FCells[std::size_t(index)];
        return QStringView(cell.Begin, cell.Length);
    }
    // Room for n units at the end; the caller writes at most that many, then
    // ends the cell where it stopped.
    char16_t* Room(qsizetype n)
    {
        if (FBlockEnd - FEnd < n) {
            const qsizetype size = std::max<qsizetype>(kBlockUnits, n);
            FBlocks.emplace_back(new char16_t[std::size_t(size)]);
            FEnd = FBlocks.back().get();
            FBlockEnd = FEnd + size;
        }
        return FEnd;
    }
    // The length of the cell just ended.
    qsizetype EndCell(char16_t* end)
    {
        const qsizetype length = end - FEnd;
        FCells.push_back({FEnd, length});
        FEnd = end;
        return length;
    }
    qsizetype Add(QStringView text)
    {
        char16_t* to = Room(text.size());
        return EndCell(std::copy(text.utf16(), text.utf16() + text.size(), to));
    }

private:
    static constexpr qsizetype kBlockUnits = 1 << 16;
    struct TCell
    {
        const char16_t* Begin;
        qsizetype Length;
    };
    std::vector<std::unique_ptr<char16_t[]>> FBlocks;
    char16_t* FEnd = nullptr;
    char16_t* FBlockEnd = nullptr;
    std::vector<TCell> FCells;
};

// The record the table's stored cells are read from: the one the walk is
// on, while the store browses and keeps storage classes; nullptr for none.
const TDLSQLiteRecData* CellRecord(const TDLDataSet* store)
{
    if (!store || store->State() != dsBrowse)
        return nullptr;
    return AsSQLiteRecData(store->GetActiveRecData());
}

// DataCellText(field, 0) from the record the fields read, where it is
// known to be, added to cells: a whole number stored in a large-integer
// field is its DisplayText, Int64ToText of the value (digits and a sign,
// nothing to collapse); a wide memo's DisplayText is its record bytes as
// UTF-16, which its blob read hands over unchanged once the value is whole;
// a REAL in a float field of the general form is FloatToStrF's text of it,
// where that is its own digits written out (no blanks, far below the cut).
// False, nothing added, for anything else (NULL, a value held back, another
// storage class, a float text FloatToStrF must work out).
bool AddStoredCellText(const TDLSQLiteRecData* record, TField* field, TStoredCell kind, char16_t point,
    TCellTexts& cells)
{
    if (kind == scField || !record)
        return false;
    const TDLSQLiteRecData::TStoredValue stored = record->StoredValue(field);
    if (stored.State != TDLSQLiteRecData::svWhole)
        return false;
    switch (kind) {
    case scLargeint: {
        if (stored.Storage != scInteger)
            return false;
        char16_t digits[20];
        const char16_t* from = Int64TextChars(BytesToInt64(stored.Bytes()), digits + 20);
        cells.Add(QStringView(from, digits + 20 - from));
        return true;
    }
    case scGeneralFloat: {
        if (stored.Storage != scFloat || stored.Bytes().size() != 8)
            return false;
        const double value = BytesToDouble(stored.Bytes());
        char16_t* to = cells.Room(kGeneralFloatChars);
        char16_t* end = GeneralFloatChars(value, static_cast<const TFloatField*>(field)->Precision(), point, to);
        if (!end)
            return false;
        cells.EndCell(end);
        return true;
    }
    case scWideMemo: {
        if (stored.Storage != scText)
            return false;
        // a whole stored text's blob data is its raw value (GetBlobData)
        const QByteArray& bytes = stored.Bytes();
        const QStringView text(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        if (text.size() <= kOneLineWidth && IsCollapsed(text))
            cells.Add(text);
        else
            cells.Add(CollapseWhitespace(text.toString(), kOneLineWidth));
        return true;
    }
    case scField:
        break;
    }
    return false;
}

void TableToText(TDataSet* ds, QStringList& lines, std::int64_t limit, const TDataToolsProgress& progress)
{
    const std::vector<TField*> fields = VisibleFields(ds);
    const std::size_t columns = fields.size();
    std::vector<int> widths;
    for (TField* f : fields)
        widths.push_back(int(f->DisplayLabel().size()));
    auto* store = qobject_cast<TDLDataSet*>(ds);
    std::vector<TStoredCell> stored;
    for (TField* f : fields)
        stored.push_back(store ? StoredCellKind(f, store) : scField);
    const char16_t point = FloatDecimalPoint(QLocale());
    // The cells of each record read, and which of them each line shows: the
    // record numbers the walk tells place them, a later record of the same
    // number taking the place over and a number passed over leaving a line
    // of empty cells.
    TCellTexts cells;
    std::vector<int> rowOfLine;
    bool truncated = false;
    {
        TScan scan(ds);
        TRecordWalk walk(ds);
        std::int64_t total = 0;
        int row = 0;
        while (!walk.Eof()) {
            const int recNo = walk.RecNo() > 0 ? walk.RecNo() : row + 1;
            const TDLSQLiteRecData* record = CellRecord(store);
            for (std::size_t c = 0; c < columns; ++c) {
                qsizetype size = 0;
                if (AddStoredCellText(record, fields[c], stored[c], point, cells)) {
                    size = cells.Cell(cells.Count() - 1).size();
                } else {
                    size = cells.Add(DataCellText(fields[c], 0));
                    // a field's own read (a value held back, fetched now) may replace the record
                    record = CellRecord(store);
                }
                widths[c] = std::max(widths[c], int(size));
                total += size;
            }
            if (recNo > int(rowOfLine.size()))
                rowOfLine.resize(std::size_t(recNo), -1);
            rowOfLine[std::size_t(recNo - 1)] = row;
            ++row;
            if (recNo % kProgressStep == 0)
                Report(progress, u"Scanning %d records..."_s, recNo);
            if (total > limit) {
                truncated = true;
                break;
            }
            walk.Next();
        }
    }
    std::vector<bool> right;
    for (TField* f : fields)
        right.push_back(IsNumericType(f->DataType()));
    // every cell is padded to its column's width and followed by a blank
    qsizetype lineSize = 0;
    for (std::size_t c = 0; c < columns; ++c)
        lineSize += widths[c] + 1;
    QString header(lineSize, Qt::Uninitialized), rule;
    char16_t* head = reinterpret_cast<char16_t*>(header.data());
    for (std::size_t c = 0; c < columns; ++c) {
        head = PutPadded(head, fields[c]->DisplayLabel(), widths[c], right[c]);
        rule += QString(widths[c], u'-') + u' ';
    }
    lines.reserve(qsizetype(rowOfLine.size()) + 5);
    lines.append(header);
    lines.append(rule);
    for (int r = 0; r < int(rowOfLine.size()); ++r) {
        QString line(lineSize, Qt::Uninitialized);
        char16_t* to = reinterpret_cast<char16_t*>(line.data());
        const int cellRow = rowOfLine[std::size_t(r)];
        for (std::size_t c = 0; c < columns; ++c) {
            const QStringView text = cellRow < 0 ? QStringView() : cells.Cell(qsizetype(cellRow) * qsizetype(columns) + qsizetype(c));
            to = PutPadded(to, text, widths[c], right[c]);
        }
        lines.append(std::move(line));
        if (r % kProgressStep == 0)
            Report(progress, u"Generating %d records..."_s, r);
    }
    if (truncated) {
        lines.append(QString());
        lines.append(QString());
        lines.append(LimitMessage(limit));
    }
    Report(progress, u"Generated %d records..."_s, int(rowOfLine.size()));
}

void RecordsToText(TDataSet* ds, QStringList& lines, std::int64_t limit, const TDataToolsProgress& progress)
{
    const std::vector<TField*> fields = VisibleFields(ds);
    int labelWidth = 0;
    for (TField* f : fields)
        labelWidth = std::max(labelWidth, int(f->DisplayLabel().size()));
    labelWidth += 2;
    const QString indent(labelWidth, u' ');
    bool truncated = false;
    qint64 count = 0;
    {
        TScan scan(ds);
        std::int64_t size = 0;
        const auto add = [&](const QString& line) {
            lines.append(line);
            size += line.size() + 8;
        };
        TRecordWalk walk(ds);
        while (!walk.Eof()) {
            QString head = LoadResString(u"-[ %d ]"_s, {QString::number(walk.RecNo() > 0 ? walk.RecNo() : count + 1)});
            if (head.size() < kOneLineWidth)
                head += QString(kOneLineWidth - head.size(), u'-');
            add(head);
            for (TField* f : fields) {
                const QStringList parts = DataCellText(f, 1).split(u'\n');
                for (qsizetype i = 0; i < parts.size(); ++i) {
                    QString part = parts[i];
                    if (part.endsWith(u'\r'))
                        part.chop(1);
                    const QString prefix = i == 0 ? f->DisplayLabel().leftJustified(labelWidth, u' ') : indent;
                    if (part.isEmpty()) {
                        QString bare = prefix;
                        while (!bare.isEmpty() && bare.back() == u' ')
                            bare.chop(1);
                        add(bare);
                    } else {
                        add(prefix + part);
                    }
                }
            }
            ++count;
            if (size > limit) {
                truncated = true;
                break;
            }
            if (count % kProgressStep == 0)
                Report(progress, u"Generating %d records..."_s, count);
            walk.Next();
        }
    }
    if (truncated) {
        lines.append(QString());
        lines.append(QString());
        lines.append(LimitMessage(limit));
    }
    Report(progress, u"Generated %d records..."_s, count);
}

} // namespace

const QString& TDataSetData::GetValues(int Col, int Row) const
{
    if (Col < 0 || Col >= FFieldCount || Row < 0 || Row >= RowCount())
        throw EAssertionFailed(u"Cell index out of range"_s, kUnitName);
    return FRows[std::size_t(Row)][Col];
}

void TDataSetData::SetValues(int Col, int Row, const QString& Value)
{
    if (Col < 0 || Col >= FFieldCount || Row < 0)
        throw EAssertionFailed(u"Cell index out of range"_s, kUnitName);
    GrowTo(Row);
    FRows[std::size_t(Row)][Col] = Value;
}

void TDataSetData::SetRow(int Row, QStringList Values)
{
    if (Values.size() > FFieldCount || Row < 0)
        throw EAssertionFailed(u"Cell index out of range"_s, kUnitName);
    GrowTo(Row - 1);
    Values.resize(FFieldCount);
    if (Row < RowCount())
        FRows[std::size_t(Row)] = std::move(Values);
    else
        FRows.push_back(std::move(Values));
}

// Rows up to Row, each of FieldCount empty texts.
void TDataSetData::GrowTo(int Row)
{
    while (RowCount() <= Row) {
        QStringList row;
        row.reserve(FFieldCount);
        for (int i = 0; i < FFieldCount; ++i)
            row.append(QString());
        FRows.push_back(std::move(row));
    }
}

void SetBlobImageKindHook(TBlobImageKindHook Hook)
{
    GImageKindHook = std::move(Hook);
}

QString GetBlobKind(const QByteArray& Bytes)
{
    if (Bytes.isEmpty())
        return QString();
    if (GImageKindHook) {
        const QString name = GImageKindHook(Bytes.left(128));
        if (!name.isEmpty())
            return name;
    }
    if (StartsWith(Bytes, "%PDF-", 5))
        return u"PDF"_s;
    if (StartsWith(Bytes, "PK\x03\x04", 4))
        return u"ZIP"_s;
    if (StartsWith(Bytes, "SQLite format 3\0", 16))
        return u"SQLite database"_s;
    if (StartsWith(Bytes, "{\\rt", 4))
        return u"RTF"_s;
    if (StartsWith(Bytes, "ID3", 3))
        return u"MP3"_s;
    if (StartsWith(Bytes, "\x1F\x8B", 2))
        return u"GZIP"_s;
    return QString();
}

QString BlobSummaryText(const QByteArray& Bytes, bool FullData)
{
    if (!FullData)
        return LoadResString(u"(blob)"_s);
    QString kind = GetBlobKind(Bytes);
    if (kind.isEmpty())
        kind = u"blob"_s;
    return LoadResString(u"(%s, %d bytes)"_s, {kind, QString::number(Bytes.size())});
}

QString BlobValueText(TField* Field, bool FormatJson)
{
    const QByteArray bytes = Field->AsBytes();
    auto* dl = qobject_cast<TDLDataSet*>(Field->DataSet());
    const bool full = !dl || dl->HasFullData(Field);
    auto* sql = qobject_cast<TDLSQLDataSet*>(Field->DataSet());
    if (full && sql && sql->Database() && IsJsonbBlob(sql->Database(), bytes)) {
        const QString text = JsonbToText(sql->Database(), bytes);
        return FormatJson ? FormatJsonText(text, 2) : text;
    }
    return BlobSummaryText(bytes, full);
}

QString DataCellText(TField* Field, int Mode)
{
    QString text;
    if (Field->IsNull())
        text = LoadResString(u"(null)"_s);
    else if (!Field->IsBlob() || Field->DataType() == ftMemo || Field->DataType() == ftWideMemo)
        text = Field->DisplayText();
    else
        text = BlobValueText(Field, Mode == 1);
    return Mode == 0 ? CollapseWhitespace(text, kOneLineWidth) : text;
}

bool StoredCellText(TField* Field, QString& Text)
{
    auto* store = qobject_cast<TDLDataSet*>(Field->DataSet());
    TCellTexts cells;
    if (!store
        || !AddStoredCellText(CellRecord(store), Field, StoredCellKind(Field, store), FloatDecimalPoint(QLocale()), cells))
        return false;
    Text = cells.Cell(0).toString();
    return true;
}

void DataSetToText(TDataSet* DataSet, QStringList& Lines, std::int64_t MemoryLimit,
    const TDataToolsProgress& Progress, bool AsRecords)
{
    Lines.clear();
    if (!DataSet || !DataSet->Active())
        return;
    if (AsRecords)
        RecordsToText(DataSet, Lines, MemoryLimit, Progress);
    else
        TableToText(DataSet, Lines, MemoryLimit, Progress);
}
