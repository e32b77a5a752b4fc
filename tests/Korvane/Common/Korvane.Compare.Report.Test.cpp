// Compare reports: the JSON document built from a comparison and the rows of
// a data comparer over real files, and the Markdown and HTML texts rendered
// from it, checked whole for a fixture with an entry of every kind; then the
// value cut, the labels, the formats of file names.
#include "Korvane.Compare.Report.h"

#include "Korvane.Compare.Fixture.h"
#include "Korvane.Compare.Model.h"
#include "Korvane.DataCompare.h"
#include "Zel.System.JSON.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>

using namespace Qt::StringLiterals;
using KorvaneTest::TCompareTest;

namespace {

// The expected documents are written with LF line ends here.
QString Crlf(const QString& text)
{
    // The replacement works in place, hence the copy. The input must hold bare LF: a CRLF already
    // in it would come out as CR CR LF.
    QString result = text;
    return result.replace(u"\n"_s, u"\r\n"_s);
}

// Two sources feed the reports: a data comparer that has really compared two small files, and a
// comparison filled by hand. They meet in table t, whose row differences come from the comparer
// while its verdicts and structure differences are set here. The other entries each bring one more
// state: identical, left only, right only and rows not read.
class CompareReportTest : public TCompareTest
{
protected:
    void SetUp() override
    {
        TCompareTest::SetUp();
        // Row 1 is on both sides with x against y, so it is changed; row 2 is left only and holds
        // a NULL; row 3 is right only and holds a blob of two bytes. That gives the 1, 1 and 1 of
        // the expected row summary.
        const QString left = MakeFile(u"a.db"_s, u"create table t(id integer primary key, a); insert into t values (1, 'x'), (2, null)"_s);
        const QString right = MakeFile(u"b.db"_s, u"create table t(id integer primary key, a); insert into t values (1, 'y'), (3, x'0102')"_s);
        FComparer = std::make_unique<TDataComparer>(left, right, QByteArray(), QByteArray());
        // The comparison has to run before Document hands the comparer over, since the row
        // differences are taken from its results.
        FComparer->Compare();

        // The aliases and paths are fixed texts, not the places of the files made above, so the
        // expected documents can be written out whole.
        FComparison.Left().Alias = u"shop"_s;
        FComparison.Left().FileName = u"/data/a.db"_s;
        FComparison.Right().Alias = u"copy"_s;
        FComparison.Right().FileName = u"/data/b.db"_s;
        TComparedObject* t = FComparison.Add(cokTable, u"t"_s, u"t"_s);
        t->SetStructure(cvDiffers);
        // These differences are not found in the two files, which declare t alike. Adding them by
        // hand covers a part that one side lacks and a part that changed.
        t->AddDifference(dkAdded, dcColumn, u"c"_s, u"TEXT"_s, QString());
        t->AddDifference(dkChanged, dcTableOption, u"Table options"_s, u"STRICT"_s, u"WITHOUT ROWID"_s);
        t->SetData(cvDiffers);
        FComparison.Add(cokView, u"v"_s, u"v"_s)->SetStructure(cvSame);
        FComparison.Add(cokVirtualTable, u"ft"_s, QString())->SetPresence(cpLeftOnly);
        // The name holds characters that HTML must escape, and the note holds a pipe and a line
        // break, either of which would break a Markdown table row if written as it stands.
        TComparedObject* tr = FComparison.Add(cokTrigger, QString(), u"tr<&\"x"_s);
        tr->SetPresence(cpRightOnly);
        tr->SetNote(u"a|b\r\nc"_s);
        TComparedObject* u = FComparison.Add(cokTable, u"u"_s, u"u"_s);
        u->SetStructure(cvSame);
        // With equal structure but unread rows, u is neither differing nor identical. The summary
        // therefore says 3 differ (t, ft and tr) and 1 identical (v), although there are five
        // entries.
        u->SetRowsUnreadable(true);
        FComparison.SetCompared(true);
    }
    // Without rows both the comparer and the row limit are left out, as null and 0. The fixed date
    // and tool name keep the generated texts the same on each run.
    std::unique_ptr<TJSONValue> Document(bool withRows)
    {
        return ComparisonToJson(FComparison, withRows ? FComparer.get() : nullptr,
                                QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), u"Korvane 1.2.3"_s, withRows ? 1000 : 0);
    }

    // The comparer is held by pointer because its constructor takes the file names, which are not
    // known before SetUp has made the files.
    std::unique_ptr<TDataComparer> FComparer;
    TComparison FComparison;
};

} // namespace

// The whole text is compared, so blank lines and their number count too. The identical view stands
// in the object table but gets no section of its own. The note of the trigger appears in two
// forms: in the table cell the pipe is escaped and the break becomes <br>, while the quote below
// keeps both as they are.
TEST_F(CompareReportTest, MarkdownReportOfAnEntryOfEveryKind)
{
    const auto document = Document(true);
    EXPECT_EQ(RenderReport(document.get(), crfMarkdown), Crlf(uR"(# Comparison report

Korvane 1.2.3 - written 2026-03-04T05:06:07

- **Left** shop / (whole database)  --  /data/a.db
- **Right** copy / (whole database)  --  /data/b.db
- **Summary** 3 object(s) differ, 1 identical.

## Objects

| Object | Type | Difference | Note |
| --- | --- | --- | --- |
| t | Table | Structure and data | - |
| v | View | Identical | - |
| ft | Virtual table | Left only | - |
| tr<&"x | Trigger | Right only | a\|b<br>c |
| u | Table | Rows not read | - |

## t (Table)

### Structure differences

| Change | Part | Name | Left | Right |
| --- | --- | --- | --- | --- |
| Only on the left | Column | c | TEXT | - |
| Changed | Table option | Table options | STRICT | WITHOUT ROWID |

### Row differences

1 row(s) left only, 1 right only, 1 changed

| Where | Key | Column | Left | Right |
| --- | --- | --- | --- | --- |
| Left only | 2 | id | 2 | - |
| Left only | 2 | a | NULL | - |
| Right only | 3 | id | - | 3 |
| Right only | 3 | a | - | BLOB, 2 bytes |
| Changed | 1 | a | x | y |

## ft (Virtual table)

## tr<&"x (Trigger)

> a|b
c

## u (Table)

)"_s));
}

// The Where and Key cells span the lines of one row. Row 2 is left only and lists both its
// columns, so they span 2; row 1 is changed and lists just the column that differs, so they span
// 1. A value that is NULL is written as NULL, while a side without the row gets a dash, so the two
// stay distinguishable.
TEST_F(CompareReportTest, HtmlReportOfAnEntryOfEveryKind)
{
    const auto document = Document(true);
    EXPECT_EQ(RenderReport(document.get(), crfHtml), Crlf(uR"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<title>Comparison report</title>
<style>
body{font:14px/1.5 -apple-system,Segoe UI,Roboto,Helvetica,Arial,sans-serif;color:#1a1a1a;background:#fff;margin:0 auto;padding:32px;max-width:70em}
h1{font-size:1.6em;margin:0 0 .2em}
h2{font-size:1.2em;margin:2em 0 .4em;border-bottom:1px solid #ddd;padding-bottom:.2em}
h3{font-size:1.05em;margin:1.4em 0 .3em}
.sub{color:#666;margin:0 0 1.5em}
table{border-collapse:collapse;width:100%;margin:.5em 0 1.5em;font-size:.92em}
th,td{border:1px solid #ddd;padding:.35em .6em;text-align:left;vertical-align:top}
th{background:#f4f4f4;font-weight:600}
td.v{font-family:Consolas,Menlo,monospace;white-space:pre-wrap;word-break:break-word}
td.k{font-family:Consolas,Menlo,monospace;white-space:pre-wrap}
tr.grp td{background:#fafafa;font-weight:600}
.note{background:#fffbe6;border-left:3px solid #e0c040;padding:.5em .8em;margin:.5em 0}
.dl{margin:0 0 1.5em}.dl div{margin:.15em 0}.dl b{display:inline-block;min-width:7em}
.q{color:#666}
</style>
</head><body>
<h1>Comparison report</h1>
<p class="sub">Korvane 1.2.3 &middot; written 2026-03-04T05:06:07</p>
<div class="dl">
<div><b>Left</b>shop / (whole database)  --  /data/a.db</div>
<div><b>Right</b>copy / (whole database)  --  /data/b.db</div>
<div><b>Summary</b>3 object(s) differ, 1 identical.</div>
</div>
<h2>Objects</h2>
<table><tr><th>Object</th><th>Type</th><th>Difference</th><th>Note</th></tr>
<tr><td>t</td><td>Table</td><td>Structure and data</td><td></td></tr>
<tr><td>v</td><td>View</td><td>Identical</td><td></td></tr>
<tr><td>ft</td><td>Virtual table</td><td>Left only</td><td></td></tr>
<tr><td>tr&lt;&amp;&quot;x</td><td>Trigger</td><td>Right only</td><td>a|b
c</td></tr>
<tr><td>u</td><td>Table</td><td>Rows not read</td><td></td></tr>
</table>
<h2>t <span class="q">Table</span></h2>
<h3>Structure differences</h3>
<table><tr><th>Change</th><th>Part</th><th>Name</th><th>Left</th><th>Right</th></tr>
<tr><td>Only on the left</td><td>Column</td><td>c</td><td class="v">TEXT</td><td class="v q">&mdash;</td></tr>
<tr><td>Changed</td><td>Table option</td><td>Table options</td><td class="v">STRICT</td><td class="v">WITHOUT ROWID</td></tr>
</table>
<h3>Row differences</h3>
<p>1 row(s) left only, 1 right only, 1 changed</p>
<table><tr><th>Where</th><th>Key</th><th>Column</th><th>Left</th><th>Right</th></tr>
<tr><td rowspan="2">Left only</td><td rowspan="2" class="k">2</td><td>id</td><td class="v">2</td><td class="v q">&mdash;</td></tr>
<tr><td>a</td><td class="v">NULL</td><td class="v q">&mdash;</td></tr>
<tr><td rowspan="2">Right only</td><td rowspan="2" class="k">3</td><td>id</td><td class="v q">&mdash;</td><td class="v">3</td></tr>
<tr><td>a</td><td class="v q">&mdash;</td><td class="v">BLOB, 2 bytes</td></tr>
<tr><td rowspan="1">Changed</td><td rowspan="1" class="k">1</td><td>a</td><td class="v">x</td><td class="v">y</td></tr>
</table>
<h2>ft <span class="q">Virtual table</span></h2>
<h2>tr&lt;&amp;&quot;x <span class="q">Trigger</span></h2>
<p class="note">a|b
c</p>
<h2>u <span class="q">Table</span></h2>
</body></html>
)"_s));
}

// The start of the text is checked literally, for indentation and line ends. The rest is parsed
// again and checked by member names, since a reader of the file may rely on both.
TEST_F(CompareReportTest, JsonMembersComeInTheirOrder)
{
    const auto document = Document(true);
    const QString text = RenderReport(document.get(), crfJson);
    EXPECT_TRUE(text.startsWith(u"{\r\n  \"report\": \"korvaneCompare\",\r\n  \"schema\": 1,\r\n  \"tool\": \"Korvane 1.2.3\",\r\n"
                                u"  \"generated\": \"2026-03-04T05:06:07\",\r\n  \"left\": {\r\n    \"alias\": \"shop\","_s))
        << text.left(300).toStdString();
    const std::optional<TJSONValue> parsed = TJSONValue::Parse(text);
    // This must stop the test on failure, because parsed is dereferenced from here on.
    ASSERT_TRUE(parsed);
    // Joining the names in stored order lets one comparison catch a missing, an extra and a
    // misplaced member.
    auto names = [](const TJSONValue& object) {
        QStringList list;
        for (qsizetype i = 0; i < object.MemberCount(); ++i)
            list << object.Member(i).Name;
        return list.join(u',');
    };
    EXPECT_EQ(names(*parsed), u"report,schema,tool,generated,left,right,dataCompared,rowLimitPerTable,valueLimitChars,"
                              u"cancelled,summary,objects"_s);
    EXPECT_EQ(names(*parsed->Find(u"summary")), u"objects,differing,identical,notCompared,unreadable"_s);
    const TJSONValue& objects = *parsed->Find(u"objects");
    // The objects keep the order in which SetUp added them: t, v, ft, tr, u. The indexes below
    // depend on it, and the assertion guards them.
    ASSERT_EQ(objects.Count(), 5);
    EXPECT_EQ(names(objects.At(0)), u"name,leftName,rightName,kind,presence,structure,data,rowsUnreadable,note,"
                                    u"structureDifferences,rowDifferences"_s);
    // Only the table the comparer compared has row differences.
    EXPECT_EQ(names(objects.At(4)), u"name,leftName,rightName,kind,presence,structure,data,rowsUnreadable,note,"
                                    u"structureDifferences"_s);
    const TJSONValue& rows = *objects.At(0).Find(u"rowDifferences");
    EXPECT_EQ(names(rows), u"skipped,skipReason,unreadable,hasKey,leftOnly,rightOnly,changed,listed,truncated,rows"_s);
    EXPECT_EQ(names(rows.Find(u"rows")->At(0)), u"where,key,predicate,columns"_s);
    // A missing name on one side is still written as a string, unlike an empty note or an empty
    // object name, which are written as null further down.
    EXPECT_EQ(objects.At(3).Find(u"leftName")->Kind(), TJSONValue::jkString);
    // The pipe and the CRLF come back unchanged, so the escapes of the JSON text are undone by
    // parsing.
    EXPECT_EQ(objects.At(3).Find(u"note")->RawText(), u"a|b\r\nc"_s);
    EXPECT_TRUE(objects.At(1).Find(u"note")->IsNull());
    EXPECT_TRUE(parsed->Find(u"left")->Find(u"object")->IsNull());
}

TEST_F(CompareReportTest, WithoutRowsTheReportSaysTheRowsWereNotCompared)
{
    // Both changes have to come before Document is called: RenderReport is given the document
    // alone and cannot see later changes to the comparison.
    FComparison.Right().ObjectName = u"t2"_s;
    FComparison.SetCancelled(true);
    const auto document = Document(false);
    EXPECT_FALSE(document->Find(u"dataCompared")->AsBoolean());
    EXPECT_EQ(document->Find(u"rowLimitPerTable")->RawText(), u"0"_s);
    // The member is absent, not null: Find returns a null pointer here.
    EXPECT_FALSE(document->Find(u"objects")->At(0).Find(u"rowDifferences"));
    EXPECT_EQ(document->Find(u"right")->Find(u"object")->RawText(), u"t2"_s);
    const QString markdown = RenderReport(document.get(), crfMarkdown);
    EXPECT_TRUE(markdown.contains(u"- **Right** copy / t2  --  /data/b.db\r\n"_s));
    // One text covers both notes, so it also fixes their order, the rows first and the cancelling
    // second, and the blank line between them.
    EXPECT_TRUE(markdown.contains(u"\r\n> The rows were not compared -- Compare data was not ticked. Nothing here says "
                                  u"the rows agree.\r\n\r\n> The comparison was cancelled before it finished.\r\n\r\n"_s));
    const QString html = RenderReport(document.get(), crfHtml);
    // In HTML the notes are paragraphs of class note, placed directly before the object table's
    // heading.
    EXPECT_TRUE(html.contains(u"\r\n<p class=\"note\">The rows were not compared -- Compare data was not ticked. Nothing "
                              u"here says the rows agree.</p>\r\n<p class=\"note\">The comparison was cancelled before it "
                              u"finished.</p>\r\n<h2>Objects</h2>\r\n"_s));
}

// The closing sentence appears when no entry gets a section of its own, as with a single identical
// view.
TEST_F(CompareReportTest, NoListedObjectGivesNoDifferences)
{
    TComparison same;
    same.Add(cokView, u"v"_s, u"v"_s)->SetStructure(cvSame);
    // The current time does no harm here because just the ends of the texts are checked.
    const auto document = ComparisonToJson(same, nullptr, QDateTime::currentDateTime(), u"K"_s, 0);
    const QString markdown = RenderReport(document.get(), crfMarkdown);
    EXPECT_TRUE(markdown.endsWith(u"| v | View | Identical | - |\r\n\r\nNo differences.\r\n"_s)) << markdown.toStdString();
    const QString html = RenderReport(document.get(), crfHtml);
    EXPECT_TRUE(html.endsWith(u"</table>\r\n<p>No differences.</p>\r\n</body></html>\r\n"_s)) << html.toStdString();
    // A null document gives an empty text instead of a report.
    EXPECT_EQ(RenderReport(nullptr, crfHtml), QString());
}

// Texts are cut after 1000 characters, so the two long values lie on either side of that limit:
// 1000 stays whole, 1001 is cut.
TEST_F(CompareReportTest, LongValuesAreCutAndKeylessRowsShowNoKey)
{
    // With a precision, SQLite's printf repeats the character of %c, which makes texts of exactly
    // 1000 and 1001 characters. The table declares no primary key, so its row has no key to show.
    const QString left = MakeFile(u"long.db"_s, u"create table k(a, b, c); insert into k values"
                                                u" (printf('%.1000c', 'x'), printf('%.1001c', 'y'), 7)"_s);
    // The same table without rows on the right makes the one row left only.
    const QString right = MakeFile(u"short.db"_s, u"create table k(a, b, c)"_s);
    TDataComparer comparer(left, right, {}, {});
    comparer.Compare();
    TComparison comparison;
    // The entry is called K while the table is k, so the comparer's rows have to be found whatever
    // the letter case.
    comparison.Add(cokTable, u"K"_s, u"K"_s)->SetData(cvDiffers);
    // The 1000 passed here limits the rows per table; that it equals the length at which values
    // are cut is a coincidence.
    const auto document = ComparisonToJson(comparison, &comparer, QDateTime::currentDateTime(), u"K"_s, 1000);
    const TJSONValue& row = document->Find(u"objects")->At(0).Find(u"rowDifferences")->Find(u"rows")->At(0);
    // Without a key there is no condition that would pick out the row, so the predicate is null.
    EXPECT_TRUE(row.Find(u"predicate")->IsNull());
    const TJSONValue& columns = *row.Find(u"columns");
    ASSERT_EQ(columns.Count(), 3);
    const TJSONValue& whole = *columns.At(0).Find(u"left");
    // A value that fits gets two members, without the mark and the length that a cut one carries.
    EXPECT_EQ(whole.MemberCount(), 2);
    EXPECT_EQ(whole.Find(u"text")->RawText().size(), 1000);
    const TJSONValue& cut = *columns.At(1).Find(u"left");
    EXPECT_EQ(cut.Find(u"text")->RawText(), QString(1000, u'y'));
    EXPECT_TRUE(cut.Find(u"truncated")->AsBoolean());
    // The length is that of the value before the cut, which lets the report say "1000 of 1001".
    EXPECT_EQ(cut.Find(u"length")->RawText(), u"1001"_s);
    EXPECT_EQ(columns.At(2).Find(u"left")->Find(u"kind")->RawText(), u"integer"_s);
    const QString markdown = RenderReport(document.get(), crfMarkdown);
    // The key cell is empty on each of the three lines, and the cut value says so.
    EXPECT_TRUE(markdown.contains(u"| Left only | - | a | "_s + QString(1000, u'x') + u" | - |\r\n"_s));
    EXPECT_TRUE(markdown.contains(u"| Left only | - | b | "_s + QString(1000, u'y')
                                  + u" ... [cut after 1000 of 1001 characters] | - |\r\n"_s));
    EXPECT_TRUE(markdown.contains(u"| Left only | - | c | 7 | - |\r\n"_s));
    const QString html = RenderReport(document.get(), crfHtml);
    // The three columns of the row share one key cell, left empty here where Markdown writes a
    // dash.
    EXPECT_TRUE(html.contains(u"<tr><td rowspan=\"3\">Left only</td><td rowspan=\"3\" class=\"k\"></td><td>a</td>"_s));
}

// The extension is read without regard to letter case, and a name without one falls back to HTML.
// In "/a.b/report" the dot belongs to the directory and must not be taken for an extension.
TEST(CompareReportFiles, FormatsByExtension)
{
    const struct { QString name; TCompareReportFormat format; } cases[] = {
        {u"r.JSON"_s, crfJson}, {u"r.Markdown"_s, crfMarkdown}, {u"r.md"_s, crfMarkdown}, {u"r.htm"_s, crfHtml},
        {u"report"_s, crfHtml}, {u"/a.b/report"_s, crfHtml},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportFormatOfFile(c.name), c.format) << c.name.toStdString();
    // The way back gives one extension per format: .md although .Markdown is read too, and .html
    // although .htm is.
    EXPECT_EQ(ReportFileExtension(crfMarkdown), u".md"_s);
    EXPECT_EQ(ReportFileExtension(crfJson), u".json"_s);
    EXPECT_EQ(ReportFileExtension(crfHtml), u".html"_s);
}

TEST(CompareReportFiles, TheTimestampUsesColonsWhateverTheLocale)
{
    // Month, day, hour, minute and second all have different values, so two swapped parts would
    // show.
    EXPECT_EQ(CompareReportTimestamp(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58))), u"2026-12-31T23:59:58"_s);
}
