/*
 * Turns a finished compare into a report in two steps. ComparisonToJson first copies the
 * comparison, and the row differences if there is a data comparer, into one JSON document;
 * RenderReport then writes that document as HTML, Markdown or JSON. The HTML and Markdown writers
 * read nothing but the document, through small readers that give an empty text, zero, false or
 * null for a missing or wrongly typed member. The names written by the first step are the ones the
 * label functions of the second compare with, so both ends must change together.
 */
#include "Korvane.Compare.Report.h"

#include "Korvane.Compare.Model.h"
#include "Korvane.DataCompare.h"
#include "Zel.AppFolders.h"
#include "Zel.SQLite3.Json.h"
#include "Zel.System.JSON.h"
#include "Zel.System.Version.h"

#include <QtCore/QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Counted in QString units (UTF-16). It is recorded in the document as valueLimitChars, but
// ValueText prints this constant and not the recorded number.
constexpr int kValueLimit = 1000;

// An empty text becomes a default-constructed value instead of an empty string. The writers see no
// difference, since TextOf returns an empty text for both.
TJSONValue StringOrNull(const QString& text)
{
    return text.isEmpty() ? TJSONValue() : TJSONValue::String(text);
}

// KindLabel compares with these exact names, and a name it does not know is shown as Table. The
// switch has no default, so a compiler that checks enum switches can point out a new kind; until
// it is handled, such a kind is written as table.
const char16_t* KindName(TCompareObjectKind kind)
{
    switch (kind) {
    case cokView:
        return u"view";
    case cokVirtualTable:
        return u"virtualTable";
    case cokTrigger:
        return u"trigger";
    case cokTable:
        break;
    }
    return u"table";
}

// The writers test for these names in DifferenceLabel and IsListed; a value other than the two
// one-sided ones is written as both.
const char16_t* PresenceName(TComparePresence presence)
{
    return presence == cpLeftOnly ? u"leftOnly" : presence == cpRightOnly ? u"rightOnly" : u"both";
}

// DifferenceLabel treats notCompared as a name of its own, so it must not be merged with same.
const char16_t* VerdictName(TCompareVerdict verdict)
{
    return verdict == cvSame ? u"same" : verdict == cvDiffers ? u"differs" : u"notCompared";
}

// The direction is that of the migration: added means the right side lacks the item, and
// ChangeLabel therefore shows it as being only on the left.
const char16_t* ChangeName(TDifferenceKind kind)
{
    return kind == dkAdded ? u"added" : kind == dkRemoved ? u"removed" : u"changed";
}

// Counterpart of CategoryLabel, with column as the fallback on both ends.
const char16_t* CategoryName(TDifferenceCategory category)
{
    switch (category) {
    case dcIndex:
        return u"index";
    case dcConstraint:
        return u"constraint";
    case dcTableOption:
        return u"tableOption";
    case dcDefinition:
        return u"definition";
    case dcColumn:
        break;
    }
    return u"column";
}

TJSONValue Str(const char16_t* text)
{
    return TJSONValue::String(QString::fromUtf16(text));
}

TJSONValue SideObject(const TCompareSide& side)
{
    TJSONValue object = TJSONValue::Object();
    object.Add(u"alias"_s, TJSONValue::String(side.Alias));
    object.Add(u"file"_s, TJSONValue::String(side.FileName));
    // Empty when the whole database was chosen; SideLabel puts the words for that in its place.
    object.Add(u"object"_s, StringOrNull(side.ObjectName));
    return object;
}

TJSONValue ValueObject(const QString& text, const QString& kind, qint64 size)
{
    // The members depend on the kind: null has the kind alone, blob adds the byte count but none
    // of its content, and the others carry text. Size is used for blobs only; the length of a cut
    // text is taken from the text itself.
    TJSONValue object = TJSONValue::Object();
    if (kind.compare(u"null"_s, Qt::CaseInsensitive) == 0) {
        object.Add(u"kind"_s, TJSONValue::String(u"null"_s));
        return object;
    }
    if (kind.compare(u"blob"_s, Qt::CaseInsensitive) == 0) {
        object.Add(u"kind"_s, TJSONValue::String(u"blob"_s));
        object.Add(u"bytes"_s, TJSONValue::Number(std::int64_t(size)));
        return object;
    }
    // A kind that was not given counts as text. Kinds are written in lower case because ValueText
    // compares them with lower-case names.
    object.Add(u"kind"_s, TJSONValue::String(kind.isEmpty() ? u"text"_s : kind.toLower()));
    if (text.size() <= kValueLimit) {
        object.Add(u"text"_s, TJSONValue::String(text));
    } else {
        // A text of 2500 characters is stored as its first 1000 with truncated set and length
        // 2500; one of exactly 1000 is stored whole, without the two extra members.
        object.Add(u"text"_s, TJSONValue::String(text.left(kValueLimit)));
        object.Add(u"truncated"_s, TJSONValue::Boolean(true));
        object.Add(u"length"_s, TJSONValue::Number(std::int64_t(text.size())));
    }
    return object;
}

TJSONValue RowDifferences(const TTableComparison& table)
{
    TJSONValue object = TJSONValue::Object();
    object.Add(u"skipped"_s, TJSONValue::Boolean(table.Skipped));
    object.Add(u"skipReason"_s, StringOrNull(table.SkipReason));
    object.Add(u"unreadable"_s, TJSONValue::Boolean(table.Unreadable));
    object.Add(u"hasKey"_s, TJSONValue::Boolean(table.HasKey()));
    object.Add(u"leftOnly"_s, TJSONValue::Number(std::int64_t(table.OnlyInLeft)));
    object.Add(u"rightOnly"_s, TJSONValue::Number(std::int64_t(table.OnlyInRight)));
    object.Add(u"changed"_s, TJSONValue::Number(std::int64_t(table.Different)));
    // The number of rows in the list below, not of rows that differ. The three counts before it
    // are the comparer's own totals and can be higher when ListTruncated is set.
    object.Add(u"listed"_s, TJSONValue::Number(std::int64_t(table.Differences.size())));
    object.Add(u"truncated"_s, TJSONValue::Boolean(table.ListTruncated));
    TJSONValue rows = TJSONValue::Array();
    for (const auto& row : table.Differences) {
        TJSONValue element = TJSONValue::Object();
        element.Add(u"where"_s, Str(row->Kind() == rdOnlyInLeft    ? u"leftOnly"
                                    : row->Kind() == rdOnlyInRight ? u"rightOnly"
                                                                   : u"changed"));
        element.Add(u"key"_s, StringOrNull(row->KeyDisplay()));
        element.Add(u"predicate"_s, StringOrNull(row->KeyPredicate()));
        TJSONValue columns = TJSONValue::Array();
        for (const TRowColumnDifference& column : row->Columns()) {
            TJSONValue c = TJSONValue::Object();
            c.Add(u"name"_s, TJSONValue::String(column.Name));
            // A side without the row gets a default value instead of a ValueObject. That keeps it
            // apart from a stored SQL NULL, which is an object of kind null: the writers show a
            // dash for the first and NULL for the second.
            c.Add(u"left"_s, row->Kind() == rdOnlyInRight ? TJSONValue()
                                                           : ValueObject(column.Left, column.LeftKind, column.LeftSize));
            // For a changed row the right side can also lack just this column; it is then treated
            // like a missing row, not like a NULL.
            c.Add(u"right"_s, row->Kind() == rdOnlyInLeft || column.NotOnTheRight
                                  ? TJSONValue()
                                  : ValueObject(column.Right, column.RightKind, column.RightSize));
            columns.Append(std::move(c));
        }
        element.Add(u"columns"_s, std::move(columns));
        rows.Append(std::move(element));
    }
    object.Add(u"rows"_s, std::move(rows));
    return object;
}

// ---------------------------------------------------------------- reading the document

QString TextOf(const TJSONValue& object, QStringView name)
{
    // The kind is checked before the text is taken, so a number or an object under this name reads
    // as empty.
    const TJSONValue* value = object.Find(name);
    return value && value->Kind() == TJSONValue::jkString ? value->RawText() : QString();
}

qint64 NumberOf(const TJSONValue& object, QStringView name)
{
    // Reads whole numbers only: for a raw text such as 1.5 toLongLong fails and returns 0, the
    // same as for a missing member.
    const TJSONValue* value = object.Find(name);
    return value && value->Kind() == TJSONValue::jkNumber ? value->RawText().toLongLong() : 0;
}

bool BoolOf(const TJSONValue& object, QStringView name)
{
    // A missing flag counts as false, so a document without dataCompared gets the note that the
    // rows were not compared.
    const TJSONValue* value = object.Find(name);
    return value && value->Kind() == TJSONValue::jkBoolean && value->AsBoolean();
}

const TJSONValue* ObjectOf(const TJSONValue& object, QStringView name)
{
    // The result is borrowed from the document, not copied, and is null when the member is missing
    // or no object; callers test it or hand it to a function that accepts null.
    const TJSONValue* value = object.Find(name);
    return value && value->IsObject() ? value : nullptr;
}

const TJSONValue* ArrayOf(const TJSONValue& object, QStringView name)
{
    const TJSONValue* value = object.Find(name);
    return value && value->IsArray() ? value : nullptr;
}

qsizetype CountOf(const TJSONValue* array)
{
    // Accepts the null of ArrayOf, so loops bounded by this count never touch a missing array.
    // Code that dereferences the array directly does so after a count above zero.
    return array ? array->Count() : 0;
}

QString KindLabel(const QString& kind)
{
    // Takes the names made by KindName; whatever is not matched, an empty text included, is shown
    // as a table.
    if (kind == u"view"_s)
        return u"View"_s;
    if (kind == u"virtualTable"_s)
        return u"Virtual table"_s;
    if (kind == u"trigger"_s)
        return u"Trigger"_s;
    return u"Table"_s;
}

QString CategoryLabel(const QString& category)
{
    if (category == u"index"_s)
        return u"Index"_s;
    if (category == u"constraint"_s)
        return u"Constraint"_s;
    if (category == u"tableOption"_s)
        return u"Table option"_s;
    if (category == u"definition"_s)
        return u"Definition"_s;
    return u"Column"_s;
}

QString ChangeLabel(const QString& change)
{
    // The document says what the migration would do, the reader is told where the item is: added
    // is on the left only, removed on the right only.
    if (change == u"added"_s)
        return u"Only on the left"_s;
    if (change == u"removed"_s)
        return u"Only on the right"_s;
    return u"Changed"_s;
}

QString WhereLabel(const QString& where)
{
    // Takes the row names of RowDifferences, not the change names of the structure differences.
    if (where == u"leftOnly"_s)
        return u"Left only"_s;
    if (where == u"rightOnly"_s)
        return u"Right only"_s;
    return u"Changed"_s;
}

QString DifferenceLabel(const TJSONValue& object)
{
    const QString presence = TextOf(object, u"presence");
    const QString structure = TextOf(object, u"structure");
    const QString data = TextOf(object, u"data");
    // The order of the tests decides. Presence comes first, because an object on one side has
    // nothing to be compared with; for the rest the verdicts are combined, so two differs give one
    // joint label.
    if (presence == u"leftOnly"_s)
        return u"Left only"_s;
    if (presence == u"rightOnly"_s)
        return u"Right only"_s;
    if (structure == u"differs"_s && data == u"differs"_s)
        return u"Structure and data"_s;
    if (structure == u"differs"_s)
        return u"Structure"_s;
    if (data == u"differs"_s)
        return u"Data"_s;
    // Must come before the test for Identical: with structure same and unreadable rows, that test
    // would match too and hide the failure.
    if (BoolOf(object, u"rowsUnreadable"))
        return u"Rows not read"_s;
    // One verdict is enough here. Structure same with data notCompared reads as Identical, which
    // is why the writers put a note at the top when no data was compared.
    if (structure != u"notCompared"_s || data != u"notCompared"_s)
        return u"Identical"_s;
    return u"Not compared"_s;
}

QString SideLabel(const TJSONValue* side)
{
    // Keeps the layout of alias, object and file even when the document has no such side.
    if (!side)
        return u" / (whole database)  --  "_s;
    const QString object = TextOf(*side, u"object");
    return TextOf(*side, u"alias") + u" / "_s + (object.isEmpty() ? u"(whole database)"_s : object) + u"  --  "_s
        + TextOf(*side, u"file");
}

QString ValueText(const TJSONValue* value)
{
    // Takes the null that ObjectOf gives for a side without the row or column; the empty result
    // becomes a dash in the table cell.
    if (!value || !value->IsObject())
        return QString();
    const QString kind = TextOf(*value, u"kind");
    if (kind == u"null"_s)
        return u"NULL"_s;
    if (kind == u"blob"_s)
        return u"BLOB, %1 bytes"_s.arg(NumberOf(*value, u"bytes"));
    QString text = TextOf(*value, u"text");
    // The mark is added to the text itself, so both formats show it: a value of 2500 characters
    // ends in [cut after 1000 of 2500 characters].
    if (BoolOf(*value, u"truncated"))
        text += u" ... [cut after %1 of %2 characters]"_s.arg(kValueLimit).arg(NumberOf(*value, u"length"));
    return text;
}

QString KeyText(const TJSONValue& row)
{
    // A row without a key predicate shows no key as long as it has columns to show. If it has none
    // either, the key text is returned after all, since the line would otherwise say nothing about
    // the row.
    if (TextOf(row, u"predicate").isEmpty() && CountOf(ArrayOf(row, u"columns")) > 0)
        return QString();
    return TextOf(row, u"key");
}

bool IsListed(const TJSONValue& object)
{
    // Selects the objects that get a section of their own. It follows TComparedObject::Differs
    // except in one case: an object on both sides with nothing compared differs there but is not
    // selected here, so it appears in the Objects table alone.
    return TextOf(object, u"presence") != u"both"_s || TextOf(object, u"structure") == u"differs"_s
        || TextOf(object, u"data") == u"differs"_s || BoolOf(object, u"rowsUnreadable");
}

const QString kTitle = u"Comparison report"_s;
const QString kNotComparedNote =
    u"The rows were not compared -- Compare data was not ticked. Nothing here says the rows agree."_s;
const QString kCancelledNote = u"The comparison was cancelled before it finished."_s;
const QString kSummary = u"%1 object(s) differ, %2 identical."_s;
const QString kRowCounts = u"%1 row(s) left only, %2 right only, %3 changed"_s;
// The number filled in is the document's rowLimitPerTable, not the count of rows listed.
const QString kMoreRows =
    u"More rows differ than are listed here; the listing stops at %1 per table. The counts above are exact."_s;

QString SummaryText(const TJSONValue& document)
{
    // Without a summary both numbers are 0. Objects not compared or with unreadable rows are not
    // mentioned, so the two numbers can add up to less than the number of objects.
    const TJSONValue* summary = ObjectOf(document, u"summary");
    return kSummary.arg(summary ? NumberOf(*summary, u"differing") : 0).arg(summary ? NumberOf(*summary, u"identical") : 0);
}

QString RowCountText(const TJSONValue& rows)
{
    return kRowCounts.arg(NumberOf(rows, u"leftOnly")).arg(NumberOf(rows, u"rightOnly")).arg(NumberOf(rows, u"changed"));
}

// ---------------------------------------------------------------- HTML

QString Esc(const QString& text)
{
    // The ampersand has to be replaced first. Done last, it would also hit the entities made by
    // the other steps, and a less-than sign would end up as &amp;lt; and show as &lt; on the page.
    QString result = text;
    result.replace(u'&', u"&amp;"_s);
    result.replace(u'<', u"&lt;"_s);
    result.replace(u'>', u"&gt;"_s);
    result.replace(u'"', u"&quot;"_s);
    return result;
}

QString ValueCell(const QString& text)
{
    // Takes raw text and escapes it here; text escaped by the caller would be escaped twice. The
    // class v keeps white space and line breaks of the value visible.
    return text.isEmpty() ? u"<td class=\"v q\">&mdash;</td>"_s : u"<td class=\"v\">"_s + Esc(text) + u"</td>"_s;
}

QString HeaderRow(const QStringList& labels)
{
    // Opens the table and leaves it open: the caller appends the rows and the closing tag. The
    // labels are escaped one by one, so that the tags put between them by the join stay tags.
    QStringList escaped;
    for (const QString& label : labels)
        escaped.append(Esc(label));
    return u"<table><tr><th>"_s + escaped.join(u"</th><th>"_s) + u"</th></tr>"_s;
}

// ---------------------------------------------------------------- Markdown

QString Cell(const QString& text)
{
    // A visible mark, so that an empty value is not taken for a broken row.
    if (text.isEmpty())
        return u"-"_s;
    QString result = text;
    // A bare pipe would end the cell and a line break the whole row, so neither may remain in the
    // text.
    result.replace(u'|', u"\\|"_s);
    // The pair goes before its single characters, otherwise each Windows line end would give two
    // breaks instead of one.
    result.replace(u"\r\n"_s, u"<br>"_s);
    result.replace(u'\n', u"<br>"_s);
    result.replace(u'\r', u"<br>"_s);
    return result;
}

QString MarkdownRow(const QStringList& cells)
{
    // Passes each cell through Cell, so callers hand over raw text; a cell prepared beforehand
    // would have its pipes escaped twice.
    QStringList made;
    for (const QString& cell : cells)
        made.append(Cell(cell));
    return u"| "_s + made.join(u" | "_s) + u" |"_s;
}

QString MarkdownHeader(const QStringList& labels)
{
    // Joins the labels as they are, without Cell, so they must hold no pipe. The caller adds the
    // separator line, which needs as many columns as there are labels.
    return u"| "_s + labels.join(u" | "_s) + u" |"_s;
}

QString JoinLines(const QStringList& lines)
{
    // The last line gets its line end too, and an empty entry becomes a blank line, which the
    // Markdown writer relies on.
    QString text;
    for (const QString& line : lines)
        text += line + u"\r\n"_s;
    return text;
}

} // namespace

// ---------------------------------------------------------------- building

std::unique_ptr<TJSONValue> ComparisonToJson(const TComparison& Comparison, const TDataComparer* DataComparer,
                                             const QDateTime& Generated, const QString& Tool, int RowLimitPerTable)
{
    auto document = std::make_unique<TJSONValue>(TJSONValue::Object());
    document->Add(u"report"_s, TJSONValue::String(u"korvaneCompare"_s));
    document->Add(u"schema"_s, TJSONValue::Number(std::int64_t(1)));
    document->Add(u"tool"_s, TJSONValue::String(Tool));
    // The time is stored as finished text, so each format shows the same one.
    document->Add(u"generated"_s, TJSONValue::String(CompareReportTimestamp(Generated)));
    document->Add(u"left"_s, SideObject(Comparison.Left()));
    document->Add(u"right"_s, SideObject(Comparison.Right()));
    // Says whether a data comparer was given, not whether it found or read anything; the note at
    // the top of the report hangs on it.
    document->Add(u"dataCompared"_s, TJSONValue::Boolean(DataComparer != nullptr));
    // Only recorded. Nothing is cut here, the comparer's list is copied as it stands, so the
    // caller must pass the limit that list was made with or the note about further rows names a
    // wrong number.
    document->Add(u"rowLimitPerTable"_s, TJSONValue::Number(std::int64_t(RowLimitPerTable)));
    document->Add(u"valueLimitChars"_s, TJSONValue::Number(std::int64_t(kValueLimit)));
    document->Add(u"cancelled"_s, TJSONValue::Boolean(Comparison.Cancelled()));
    TJSONValue summary = TJSONValue::Object();
    // Each count is a separate walk over the entries, and the entry list below is read afterwards,
    // so the comparison must not change during the call.
    summary.Add(u"objects"_s, TJSONValue::Number(std::int64_t(Comparison.TotalCount())));
    summary.Add(u"differing"_s, TJSONValue::Number(std::int64_t(Comparison.DifferingCount())));
    summary.Add(u"identical"_s, TJSONValue::Number(std::int64_t(Comparison.IdenticalCount())));
    summary.Add(u"notCompared"_s, TJSONValue::Number(std::int64_t(Comparison.NotComparedCount())));
    summary.Add(u"unreadable"_s, TJSONValue::Number(std::int64_t(Comparison.UnreadableCount())));
    document->Add(u"summary"_s, std::move(summary));
    TJSONValue objects = TJSONValue::Array();
    for (const auto& entry : Comparison.Objects()) {
        TJSONValue object = TJSONValue::Object();
        object.Add(u"name"_s, TJSONValue::String(entry->DisplayName()));
        object.Add(u"leftName"_s, TJSONValue::String(entry->LeftName()));
        object.Add(u"rightName"_s, TJSONValue::String(entry->RightName()));
        object.Add(u"kind"_s, Str(KindName(entry->Kind())));
        object.Add(u"presence"_s, Str(PresenceName(entry->Presence())));
        object.Add(u"structure"_s, Str(VerdictName(entry->Structure())));
        object.Add(u"data"_s, Str(VerdictName(entry->Data())));
        // Kept apart from the data verdict, which has no value for a failed read; DifferenceLabel
        // and IsListed look at both.
        object.Add(u"rowsUnreadable"_s, TJSONValue::Boolean(entry->RowsUnreadable()));
        object.Add(u"note"_s, StringOrNull(entry->Note()));
        TJSONValue differences = TJSONValue::Array();
        for (const auto& difference : entry->Differences()) {
            TJSONValue d = TJSONValue::Object();
            d.Add(u"change"_s, Str(ChangeName(difference->Kind())));
            d.Add(u"category"_s, Str(CategoryName(difference->Category())));
            d.Add(u"name"_s, TJSONValue::String(difference->Name()));
            d.Add(u"left"_s, StringOrNull(difference->LeftText()));
            d.Add(u"right"_s, StringOrNull(difference->RightText()));
            differences.Append(std::move(d));
        }
        object.Add(u"structureDifferences"_s, std::move(differences));
        // Rows are matched to an object by its left name, so right-only objects get none. The
        // member is added just when a table is found, and its absence makes the writers leave out
        // the row section. Letter case is ignored, as SQLite does for table names, and the first
        // match wins.
        if (DataComparer && !entry->LeftName().isEmpty())
            for (const auto& table : DataComparer->Tables())
                if (table->TableName().compare(entry->LeftName(), Qt::CaseInsensitive) == 0) {
                    object.Add(u"rowDifferences"_s, RowDifferences(*table));
                    break;
                }
        objects.Append(std::move(object));
    }
    document->Add(u"objects"_s, std::move(objects));
    return document;
}

// ---------------------------------------------------------------- rendering

QString WriteHtmlReport(const TJSONValue& Document)
{
    QStringList lines;
    lines << u"<!DOCTYPE html>"_s << u"<html><head><meta charset=\"utf-8\">"_s
          << u"<title>"_s + Esc(kTitle) + u"</title>"_s;
    // The rules are written into the page itself, so the report is one file that needs no other to
    // display.
    static const char16_t* const kStyle[] = {
        u"body{font:14px/1.5 -apple-system,Segoe UI,Roboto,Helvetica,Arial,sans-serif;color:#1a1a1a;background:#fff;margin:0 auto;padding:32px;max-width:70em}",
        u"h1{font-size:1.6em;margin:0 0 .2em}",
        u"h2{font-size:1.2em;margin:2em 0 .4em;border-bottom:1px solid #ddd;padding-bottom:.2em}",
        u"h3{font-size:1.05em;margin:1.4em 0 .3em}",
        u".sub{color:#666;margin:0 0 1.5em}",
        u"table{border-collapse:collapse;width:100%;margin:.5em 0 1.5em;font-size:.92em}",
        u"th,td{border:1px solid #ddd;padding:.35em .6em;text-align:left;vertical-align:top}",
        u"th{background:#f4f4f4;font-weight:600}",
        u"td.v{font-family:Consolas,Menlo,monospace;white-space:pre-wrap;word-break:break-word}",
        u"td.k{font-family:Consolas,Menlo,monospace;white-space:pre-wrap}",
        u"tr.grp td{background:#fafafa;font-weight:600}",
        u".note{background:#fffbe6;border-left:3px solid #e0c040;padding:.5em .8em;margin:.5em 0}",
        u".dl{margin:0 0 1.5em}.dl div{margin:.15em 0}.dl b{display:inline-block;min-width:7em}",
        u".q{color:#666}",
    };
    QStringList style;
    // The rules are UTF-16 literals and become QStrings here, to be joined with the same line ends
    // that JoinLines uses.
    for (const char16_t* rule : kStyle)
        style.append(QString::fromUtf16(rule));
    lines << u"<style>\r\n"_s + style.join(u"\r\n"_s) + u"\r\n</style>"_s;
    lines << u"</head><body>"_s << u"<h1>"_s + Esc(kTitle) + u"</h1>"_s;
    lines << u"<p class=\"sub\">"_s + Esc(TextOf(Document, u"tool")) + u" &middot; "_s + Esc(u"written"_s) + u' '
            + Esc(TextOf(Document, u"generated")) + u"</p>"_s;
    // From here on every text taken from the document goes through Esc or ValueCell before it is
    // put between tags.
    lines << u"<div class=\"dl\">"_s;
    lines << u"<div><b>"_s + Esc(u"Left"_s) + u"</b>"_s + Esc(SideLabel(ObjectOf(Document, u"left"))) + u"</div>"_s;
    lines << u"<div><b>"_s + Esc(u"Right"_s) + u"</b>"_s + Esc(SideLabel(ObjectOf(Document, u"right"))) + u"</div>"_s;
    lines << u"<div><b>"_s + Esc(u"Summary"_s) + u"</b>"_s + Esc(SummaryText(Document)) + u"</div>"_s;
    lines << u"</div>"_s;
    if (!BoolOf(Document, u"dataCompared"))
        lines << u"<p class=\"note\">"_s + Esc(kNotComparedNote) + u"</p>"_s;
    if (BoolOf(Document, u"cancelled"))
        lines << u"<p class=\"note\">"_s + Esc(kCancelledNote) + u"</p>"_s;
    lines << u"<h2>"_s + Esc(u"Objects"_s) + u"</h2>"_s;
    lines << HeaderRow({u"Object"_s, u"Type"_s, u"Difference"_s, u"Note"_s});
    const TJSONValue* objects = ArrayOf(Document, u"objects");
    for (qsizetype i = 0; i < CountOf(objects); ++i) {
        const TJSONValue& o = objects->At(i);
        // Each cell is escaped before the join; escaping the joined line would turn the cell tags
        // into visible text.
        lines << u"<tr><td>"_s
                + QStringList {Esc(TextOf(o, u"name")), Esc(KindLabel(TextOf(o, u"kind"))), Esc(DifferenceLabel(o)),
                               Esc(TextOf(o, u"note"))}
                      .join(u"</td><td>"_s)
                + u"</td></tr>"_s;
    }
    lines << u"</table>"_s;
    // Remembers whether a section was written, for the closing sentence; the Objects table above
    // has a row for every object and tells nothing about that.
    bool listed = false;
    const qint64 rowLimit = NumberOf(Document, u"rowLimitPerTable");
    for (qsizetype i = 0; i < CountOf(objects); ++i) {
        const TJSONValue& o = objects->At(i);
        if (!IsListed(o))
            continue;
        listed = true;
        lines << u"<h2>"_s + Esc(TextOf(o, u"name")) + u" <span class=\"q\">"_s + Esc(KindLabel(TextOf(o, u"kind")))
                + u"</span></h2>"_s;
        if (!TextOf(o, u"note").isEmpty())
            lines << u"<p class=\"note\">"_s + Esc(TextOf(o, u"note")) + u"</p>"_s;
        const TJSONValue* differences = ArrayOf(o, u"structureDifferences");
        if (CountOf(differences) > 0) {
            lines << u"<h3>"_s + Esc(u"Structure differences"_s) + u"</h3>"_s;
            lines << HeaderRow({u"Change"_s, u"Part"_s, u"Name"_s, u"Left"_s, u"Right"_s});
            // The array is not null here, because CountOf gives 0 for a null one.
            for (qsizetype j = 0; j < differences->Count(); ++j) {
                const TJSONValue& d = differences->At(j);
                // The first three cells share one join and are closed before the two values, since
                // ValueCell brings its own cell tags.
                lines << u"<tr><td>"_s
                        + QStringList {Esc(ChangeLabel(TextOf(d, u"change"))), Esc(CategoryLabel(TextOf(d, u"category"))),
                                       Esc(TextOf(d, u"name"))}
                              .join(u"</td><td>"_s)
                        + u"</td>"_s + ValueCell(TextOf(d, u"left")) + ValueCell(TextOf(d, u"right")) + u"</tr>"_s;
            }
            lines << u"</table>"_s;
        }
        // Missing for an object whose table the data comparer did not have, or when there was no
        // comparer; the whole section is then left out.
        if (const TJSONValue* rows = ObjectOf(o, u"rowDifferences")) {
            lines << u"<h3>"_s + Esc(u"Row differences"_s) + u"</h3>"_s;
            lines << u"<p>"_s + Esc(RowCountText(*rows)) + u"</p>"_s;
            if (!TextOf(*rows, u"skipReason").isEmpty())
                lines << u"<p class=\"note\">"_s + Esc(TextOf(*rows, u"skipReason")) + u"</p>"_s;
            if (BoolOf(*rows, u"truncated"))
                lines << u"<p class=\"note\">"_s + Esc(kMoreRows.arg(rowLimit)) + u"</p>"_s;
            const TJSONValue* list = ArrayOf(*rows, u"rows");
            // A table that was skipped or has no row differences gets the counts and notes but no
            // empty table.
            if (CountOf(list) > 0) {
                lines << HeaderRow({u"Where"_s, u"Key"_s, u"Column"_s, u"Left"_s, u"Right"_s});
                for (qsizetype j = 0; j < list->Count(); ++j) {
                    const TJSONValue& row = list->At(j);
                    const QString where = Esc(WhereLabel(TextOf(row, u"where")));
                    const QString key = Esc(KeyText(row));
                    const TJSONValue* columns = ArrayOf(row, u"columns");
                    const qsizetype n = CountOf(columns);
                    // The dash spans Column, Left and Right, so that the row still fills the five
                    // columns of the header.
                    if (n == 0) {
                        lines << u"<tr><td>"_s + where + u"</td><td class=\"k\">"_s + key
                                + u"</td><td colspan=\"3\" class=\"q\">&mdash;</td></tr>"_s;
                        continue;
                    }
                    for (qsizetype c = 0; c < n; ++c) {
                        const TJSONValue& column = columns->At(c);
                        QString line = u"<tr>"_s;
                        // Where and Key are written once and span all column lines of the row:
                        // with 3 differing columns the first line has five cells and the next two
                        // have three each. The numbers are filled into the literals before where
                        // and key are appended, so a %1 inside a key stays as it is.
                        if (c == 0)
                            line += u"<td rowspan=\"%1\">"_s.arg(n) + where + u"</td><td rowspan=\"%1\" class=\"k\">"_s.arg(n)
                                + key + u"</td>"_s;
                        line += u"<td>"_s + Esc(TextOf(column, u"name")) + u"</td>"_s
                            + ValueCell(ValueText(ObjectOf(column, u"left"))) + ValueCell(ValueText(ObjectOf(column, u"right")))
                            + u"</tr>"_s;
                        lines << line;
                    }
                }
                lines << u"</table>"_s;
            }
        }
    }
    // Also reached when the document has no objects at all.
    if (!listed)
        lines << u"<p>"_s + Esc(u"No differences."_s) + u"</p>"_s;
    lines << u"</body></html>"_s;
    return JoinLines(lines);
}

QString WriteMarkdownReport(const TJSONValue& Document)
{
    // Goes through the same sections in the same order as the HTML writer, so a change to one
    // usually belongs in the other. The empty strings put blank lines between blocks; without them
    // Markdown would run a note or table into what follows.
    QStringList lines;
    lines << u"# "_s + kTitle << QString();
    lines << TextOf(Document, u"tool") + u" - written "_s + TextOf(Document, u"generated") << QString();
    // The three items follow each other without a blank line and so form one list; the blank line
    // after the summary ends it.
    lines << u"- **Left** "_s + SideLabel(ObjectOf(Document, u"left"));
    lines << u"- **Right** "_s + SideLabel(ObjectOf(Document, u"right"));
    lines << u"- **Summary** "_s + SummaryText(Document) << QString();
    if (!BoolOf(Document, u"dataCompared"))
        lines << u"> "_s + kNotComparedNote << QString();
    if (BoolOf(Document, u"cancelled"))
        lines << u"> "_s + kCancelledNote << QString();
    lines << u"## Objects"_s << QString();
    lines << MarkdownHeader({u"Object"_s, u"Type"_s, u"Difference"_s, u"Note"_s}) << u"| --- | --- | --- | --- |"_s;
    const TJSONValue* objects = ArrayOf(Document, u"objects");
    for (qsizetype i = 0; i < CountOf(objects); ++i) {
        const TJSONValue& o = objects->At(i);
        lines << MarkdownRow({TextOf(o, u"name"), KindLabel(TextOf(o, u"kind")), DifferenceLabel(o), TextOf(o, u"note")});
    }
    // Ends the Objects table, which has no closing mark of its own in Markdown.
    lines << QString();
    bool listed = false;
    const qint64 rowLimit = NumberOf(Document, u"rowLimitPerTable");
    for (qsizetype i = 0; i < CountOf(objects); ++i) {
        const TJSONValue& o = objects->At(i);
        // The same choice as in HTML, so both formats have sections for the same objects.
        if (!IsListed(o))
            continue;
        listed = true;
        lines << u"## "_s + TextOf(o, u"name") + u" ("_s + KindLabel(TextOf(o, u"kind")) + u')' << QString();
        if (!TextOf(o, u"note").isEmpty())
            lines << u"> "_s + TextOf(o, u"note") << QString();
        const TJSONValue* differences = ArrayOf(o, u"structureDifferences");
        if (CountOf(differences) > 0) {
            lines << u"### Structure differences"_s << QString();
            lines << MarkdownHeader({u"Change"_s, u"Part"_s, u"Name"_s, u"Left"_s, u"Right"_s})
                  << u"| --- | --- | --- | --- | --- |"_s;
            for (qsizetype j = 0; j < differences->Count(); ++j) {
                const TJSONValue& d = differences->At(j);
                // Raw texts go in: MarkdownRow turns the line breaks of a definition into break
                // tags, which keeps a long CREATE statement in one table row.
                lines << MarkdownRow({ChangeLabel(TextOf(d, u"change")), CategoryLabel(TextOf(d, u"category")),
                                      TextOf(d, u"name"), TextOf(d, u"left"), TextOf(d, u"right")});
            }
            lines << QString();
        }
        if (const TJSONValue* rows = ObjectOf(o, u"rowDifferences")) {
            lines << u"### Row differences"_s << QString() << RowCountText(*rows) << QString();
            if (!TextOf(*rows, u"skipReason").isEmpty())
                lines << u"> "_s + TextOf(*rows, u"skipReason") << QString();
            if (BoolOf(*rows, u"truncated"))
                lines << u"> "_s + kMoreRows.arg(rowLimit) << QString();
            const TJSONValue* list = ArrayOf(*rows, u"rows");
            if (CountOf(list) > 0) {
                lines << MarkdownHeader({u"Where"_s, u"Key"_s, u"Column"_s, u"Left"_s, u"Right"_s})
                      << u"| --- | --- | --- | --- | --- |"_s;
                for (qsizetype j = 0; j < list->Count(); ++j) {
                    const TJSONValue& row = list->At(j);
                    const QString where = WhereLabel(TextOf(row, u"where"));
                    const QString key = KeyText(row);
                    const TJSONValue* columns = ArrayOf(row, u"columns");
                    // Markdown tables cannot span cells, so the three remaining columns get a dash
                    // each.
                    if (CountOf(columns) == 0) {
                        lines << u"| "_s + Cell(where) + u" | "_s + Cell(key) + u" | - | - | - |"_s;
                        continue;
                    }
                    // Where and key are repeated for the same reason: a row with 3 differing
                    // columns gives three full lines with the same key.
                    for (qsizetype c = 0; c < columns->Count(); ++c) {
                        const TJSONValue& column = columns->At(c);
                        lines << MarkdownRow({where, key, TextOf(column, u"name"), ValueText(ObjectOf(column, u"left")),
                                              ValueText(ObjectOf(column, u"right"))});
                    }
                }
                lines << QString();
            }
        }
    }
    if (!listed)
        lines << u"No differences."_s;
    return JoinLines(lines);
}

QString RenderReport(const TJSONValue* Document, TCompareReportFormat Format)
{
    // A null document gives an empty text, not an empty report page.
    if (!Document)
        return QString();
    switch (Format) {
    case crfMarkdown:
        return WriteMarkdownReport(*Document);
    case crfJson:
        // Writes the document itself, so this format also has what the other two leave out, such
        // as the key predicates and the differing rows' listed count.
        return FormatJsonText(Document->ToString(), 2);
    // HTML leaves the switch and is written below, so a format value outside the enum gives HTML
    // as well.
    case crfHtml:
        break;
    }
    return WriteHtmlReport(*Document);
}

TCompareReportFormat ReportFormatOfFile(const QString& FileName)
{
    // The suffix is what follows the last dot, in any letter case: report.v2.MD gives Markdown. A
    // name without a suffix, or with one not known here, gives HTML.
    const QString suffix = QFileInfo(FileName).suffix().toLower();
    if (suffix == u"json"_s)
        return crfJson;
    if (suffix == u"md"_s || suffix == u"markdown"_s)
        return crfMarkdown;
    return crfHtml;
}

QString ReportFileExtension(TCompareReportFormat Format)
{
    // ReportFormatOfFile maps each of these endings back to the same format, so a name built with
    // one is read again as that format. Markdown has two accepted endings there but only the short
    // one is produced.
    switch (Format) {
    case crfMarkdown:
        return u".md"_s;
    case crfJson:
        return u".json"_s;
    case crfHtml:
        break;
    }
    return u".html"_s;
}

QString CompareReportTool()
{
    // Both parts come from the version information of the running program, joined by one blank.
    const TVersion& version = GetFileVersionInfo(GetProgramPath());
    return version.FileDescription() + u' ' + version.FileVersion();
}

QString CompareReportTimestamp(const QDateTime& Generated)
{
    // A time given in UTC is converted to local time first, and the text carries no zone or
    // offset, so it cannot be turned back into an exact moment elsewhere. The quotes make the T a
    // literal: 2 March 2031, five past two in the afternoon, is written 2031-03-02T14:05:00. An
    // invalid time gives an empty text.
    return Generated.toLocalTime().toString(u"yyyy-MM-dd'T'HH:mm:ss"_s);
}
