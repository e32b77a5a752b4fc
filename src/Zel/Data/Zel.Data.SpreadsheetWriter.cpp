/*
 * Picks the writer for a workbook format and holds what the formats share: the write error, the
 * check of sheet names and the number format codes. A caller gets its writer from
 * CreateSpreadsheetWriter and from then on uses only the base class.
 */
#include "Zel.Data.SpreadsheetWriter.h"

#include "Zel.Data.SpreadsheetOds.h"
#include "Zel.Data.SpreadsheetXls.h"
#include "Zel.Data.SpreadsheetXlsx.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

std::unique_ptr<TSpreadsheetWriter> CreateSpreadsheetWriter(const QString& Extension, const QString& FileName)
{
    // One leading dot is dropped, so ".ods" and "ods" both work; the error below still quotes the
    // extension as given.
    const QString extension = Extension.startsWith(u'.') ? Extension.mid(1) : Extension;
    if (extension.compare(u"xlsx"_s, Qt::CaseInsensitive) == 0)
        return std::make_unique<TXlsxWriter>(FileName);
    if (extension.compare(u"ods"_s, Qt::CaseInsensitive) == 0)
        return std::make_unique<TOdsWriter>(FileName);
    if (extension.compare(u"xls"_s, Qt::CaseInsensitive) == 0)
        return std::make_unique<TXlsWriter>(FileName);
    throw Exception(LoadResString(u"Unknown spreadsheet format: %s"_s, {Extension}));
}

void TSpreadsheetWriter::Fail(const QString& Reason) const
{
    throw Exception(LoadResString(u"Cannot write file \"%s\". %s"_s, {FFileName, Reason}));
}

QString MendSheetName(const QString& Name)
{
    // A refused name is replaced whole, not shortened or cleaned: "Q1/Q2" becomes Sheet1.
    const bool refused = Name.isEmpty() || Name.size() > 31 || Name.startsWith(u'\'') || Name.endsWith(u'\'')
        || Name.contains(u'[') || Name.contains(u']') || Name.contains(u':') || Name.contains(u'*')
        || Name.contains(u'?') || Name.contains(u'/') || Name.contains(u'\\');
    return refused ? u"Sheet1"_s : Name;
}

QString SheetNumberFormat(TSheetCellKind Kind, int Decimals)
{
    switch (Kind) {
    // One zero per decimal follows the point, so 3 decimals give 0.000; with 0 decimals the point
    // goes too.
    case ckNumber: return Decimals == 0 ? u"0"_s : u"0."_s + QString(Decimals, u'0');
    case ckCurrency: return u"#,##0.00"_s;
    case ckDate: return u"yyyy-mm-dd"_s;
    case ckTime: return u"hh:mm:ss"_s;
    case ckDateTime: return u"yyyy-mm-dd hh:mm:ss"_s;
    default: return {};
    }
}
