#pragma once
// Compare reports: the result of a comparison, with the listed rows of a
// data comparer when rows were compared, as a JSON document built in memory
// first, and the Markdown and HTML texts rendered from that document alone
// (by member name; the comparison objects are not read again). Plain
// functions without shared state; the report operation calls them on its
// worker while nothing else uses the comparison.

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <memory>

class TComparison;
class TDataComparer;
class TJSONValue;

enum TCompareReportFormat { crfHtml, crfMarkdown, crfJson };

// The top-level object: "report" "korvaneCompare", "schema" 1, then the
// sides, the summary and one element per compared object.
std::unique_ptr<TJSONValue> ComparisonToJson(const TComparison& Comparison, const TDataComparer* DataComparer,
                                             const QDateTime& Generated, const QString& Tool, int RowLimitPerTable);
// Empty without a document; JSON pretty-printed two blanks a level.
QString RenderReport(const TJSONValue* Document, TCompareReportFormat Format);
// Every line ends with CR LF.
QString WriteMarkdownReport(const TJSONValue& Document);
QString WriteHtmlReport(const TJSONValue& Document);
// ".json" JSON, ".md" or ".markdown" Markdown, anything else HTML.
TCompareReportFormat ReportFormatOfFile(const QString& FileName);
QString ReportFileExtension(TCompareReportFormat Format);
// The program file's description and version, joined by a blank.
QString CompareReportTool();
// yyyy-MM-ddTHH:mm:ss, local time without a zone, colons between the
// time's parts whatever the locale (ISO 8601 readers expect them).
QString CompareReportTimestamp(const QDateTime& Generated);
