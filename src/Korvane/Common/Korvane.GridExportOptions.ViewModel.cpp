/*
 * Describes the option pages of four export formats. Registration makes the page classes known,
 * and each constructor fills its page through InitExportOptionsPage and then adds the one property
 * special to its format. The property names passed as text are those declared in the option
 * classes, so a rename has to be made in both places.
 */
#include "Korvane.GridExportOptions.ViewModel.h"

#include "Korvane.ExportFileNameProp.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

namespace {

// A new page class needs its own line here besides its declaration.
const TUnitRegistration gUnit("Korvane.GridExportOptions.ViewModel", uoRegistrations + 70, [] {
    RegisterObjectViewModelClass<TXmlExportOptionsViewModel>();
    RegisterObjectViewModelClass<THtmlExportOptionsViewModel>();
    RegisterObjectViewModelClass<TExcelExportOptionsViewModel>();
    RegisterObjectViewModelClass<TOdsExportOptionsViewModel>();
});

// The closing pair of every filter, so it has no bar at its end; the pairs before it each end in
// one, as in "XML files (*.xml)|*.xml|All files (*.*)|*.*".
QString AllFiles()
{
    return LoadResString(u"All files"_s) + u" (*.*)|*.*"_s;
}

} // namespace

TXmlExportOptionsViewModel::TXmlExportOptionsViewModel()
{
    InitExportOptionsPage(this, LoadResString(u"XML export options"_s), LoadResString(u"Export To XML"_s), u".xml"_s,
                          LoadResString(u"XML files"_s) + u" (*.xml)|*.xml|"_s + AllFiles(), u"LastXMLFileFolder"_s);
    // The texts follow the order of TXmlExportContent: xecData, then xecFormatted.
    AddExportChoiceProperty(this, &TXmlExportOptions::staticMetaObject, u"Content"_s, LoadResString(u"XML file"_s),
                            {LoadResString(u"Data (every column, with its type)"_s),
                             LoadResString(u"Formatted, as shown in the grid (adds a .xsl file)"_s)});
}

THtmlExportOptionsViewModel::THtmlExportOptionsViewModel()
{
    InitExportOptionsPage(this, LoadResString(u"HTML export options"_s), LoadResString(u"Export To HTML"_s),
                          u".html"_s,
                          LoadResString(u"HTML files"_s) + u" (*.html, *.htm)|*.html;*.htm|"_s + AllFiles(),
                          u"LastHTMLFileFolder"_s);
    // Here the styled choice comes first, as hecStyled does in THtmlExportContent; the order is
    // the reverse of the XML page's.
    AddExportChoiceProperty(this, &THtmlExportOptions::staticMetaObject, u"Content"_s, LoadResString(u"HTML file"_s),
                            {LoadResString(u"Styled, as shown in the grid"_s),
                             LoadResString(u"Data only (every column)"_s)});
}

TExcelExportOptionsViewModel::TExcelExportOptionsViewModel()
{
    // Both Excel pairs have the same label and differ in their pattern; .xlsx comes first, like
    // the extension passed above.
    InitExportOptionsPage(this, LoadResString(u"Excel export options"_s),
                          LoadResString(u"Export To Excel (XLS, XLSX)"_s), u".xlsx"_s,
                          LoadResString(u"Excel files"_s) + u" (*.xlsx)|*.xlsx|"_s + LoadResString(u"Excel files"_s)
                              + u" (*.xls)|*.xls|"_s + AllFiles(),
                          u"LastExcelFileFolder"_s);
    Add<TProperty>(u"IncludeBlobs"_s, u"Label="_s + LoadResString(u"Include BLOB data"_s));
}

TOdsExportOptionsViewModel::TOdsExportOptionsViewModel()
{
    InitExportOptionsPage(this, LoadResString(u"Open Document Spreadsheet export options"_s),
                          LoadResString(u"Export To Open Document Spreadsheet (ODS)"_s), u".ods"_s,
                          LoadResString(u"Open Document Spreadsheet files"_s) + u" (*.ods)|*.ods|"_s + AllFiles(),
                          u"LastODSFileFolder"_s);
    // The same inherited property as on the Excel page, but saved under a separate key.
    Add<TProperty>(u"IncludeBlobs"_s, u"Label="_s + LoadResString(u"Include BLOB data"_s));
}
