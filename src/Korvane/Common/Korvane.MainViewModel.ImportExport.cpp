// The main view model's import and export commands: the option exports
// (Excel, ODS, HTML, XML, JSON) edit their option set on its page and then
// write the file, the SQL export asks for its file, the text export and the
// imports leave the work to their dialogs. Each command starts from the
// folder and file remembered for its format and stores back what the user
// chose; a Cancel stores nothing.
#include "Korvane.MainViewModel.h"

#include "Korvane.ExportFileNameProp.h"
#include "Korvane.GridExportOptions.h"
#include "Korvane.ImportExportDialogs.h"
#include "Korvane.JsonExportOptions.h"
#include "Korvane.OpenExportedFile.h"
#include "Zel.Data.ExportToJSON.h"
#include "Zel.ObjectEditor.Base.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.OpenDialog.Intf.h"

#include <QtCore/QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Exports the current grid or dataset and imports files into the current database. Each format has
// a pair of settings keys, which its import shares where there is one, so the file exported last
// is proposed for the next import. Titles, file names and sheet names are derived from the grid's
// caption and dataset. Most writing and all importing goes through dialog hooks that may be unset,
// while JSON is written directly from the dataset. An export remembers the chosen file before it
// is written, an import after its dialog returns.
struct TExportFormatKeys
{
    QString Folder;
    QString File;
};
// These strings are the names the values are stored under; changing one loses the folder or file
// remembered so far.
const TExportFormatKeys kExcelKeys{u"LastExcelFileFolder"_s, u"LastExcelFile"_s};
const TExportFormatKeys kOdsKeys{u"LastODSFileFolder"_s, u"LastODSFile"_s};
const TExportFormatKeys kHtmlKeys{u"LastHTMLFileFolder"_s, u"LastHTMLFile"_s};
const TExportFormatKeys kXmlKeys{u"LastXMLFileFolder"_s, u"LastXMLFile"_s};
const TExportFormatKeys kJsonKeys{u"LastJSONFileFolder"_s, u"LastJSONFile"_s};
const TExportFormatKeys kSqlKeys{u"LastSQLFileFolder"_s, u"LastSQLFile"_s};
const TExportFormatKeys kTextKeys{u"LastTextFileFolder"_s, u"LastTextFile"_s};

void ShowExportWarnings(const QStringList& Warnings)
{
    if (!Warnings.isEmpty())
        MessageDlg(Warnings.join(u'\n'), mtWarning, {mbOK});
}

// The option set's run: loaded, proposed file and source, edited on its
// page; on OK saved with the chosen file remembered. False on Cancel.
template<class TOptions>
bool EditExportOptions(TOptions& Options, const QString& Extension, const TExportFormatKeys& Keys,
                       const QString& BaseName, const QString& Title)
{
    Options.Load();
    // Follows Load, so the proposed name replaces any file name loaded with the options.
    Options.SetFileName(DefaultExportFileName(BaseName, Extension, Keys.Folder, Keys.File));
    Options.SetSource(Title);
    // The editor works on Options itself. On Cancel the changes stay in the caller's local object,
    // and neither the options nor the file is stored.
    if (!ObjectEditor()->EditObject(&Options, CreateExportFileNameContext()))
        return false;
    Options.Save();
    RememberExportFile(Options.FileName(), Keys.Folder, Keys.File);
    return true;
}

// The remembered file, or nothing when it is gone.
QString RememberedImportFile(const QString& FileName)
{
    // The isFile test turns away a folder as well as a file that is gone.
    return !FileName.isEmpty() && QFileInfo(FileName).isFile() ? FileName : QString();
}

} // namespace

QString TKorvaneMainViewModel::CurrentGridCaption() const
{
    const TImportExportDialogs& dialogs = ImportExportDialogs();
    return FCurrentGrid && dialogs.GridGroupBoxCaption ? dialogs.GridGroupBoxCaption(FCurrentGrid) : QString();
}

TDataSet* TKorvaneMainViewModel::CurrentGridDataSet() const
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    return FCurrentGrid && hooks.GridDataSet ? hooks.GridDataSet(FCurrentGrid) : nullptr;
}

// The title, the base name and the sheet name are worked out from the same caption and dataset, so
// the three follow the same grid.
QString TKorvaneMainViewModel::ExportTitle() const
{
    return ExportTitleOf(CurrentGridCaption(), CurrentGridDataSet());
}

QString TKorvaneMainViewModel::ExportBaseName() const
{
    return ExportBaseNameOf(CurrentGridCaption(), CurrentGridDataSet());
}

QString TKorvaneMainViewModel::SheetName() const
{
    return SheetNameOf(CurrentGridCaption(), CurrentGridDataSet());
}

void TKorvaneMainViewModel::acExportToExcelExecute(QObject*)
{
    // Taken before the options page opens, so the grid that gets exported is the one that was
    // current when the command began.
    QObject* grid = FCurrentGrid;
    if (!grid)
        return;
    TExcelExportOptions options;
    if (!EditExportOptions(options, u".xlsx"_s, kExcelKeys, ExportBaseName(), ExportTitle()))
        return;
    const QString file = options.FileName();
    // The chosen suffix sets the format: report.XLS gives xls, while report.xlsx or a name without
    // a suffix gives xlsx.
    const QString format = QFileInfo(file).suffix().compare(u"xls"_s, Qt::CaseInsensitive) == 0 ? u"xls"_s : u"xlsx"_s;
    const TImportExportDialogs& dialogs = ImportExportDialogs();
    // With blobs both formats take the ExportGridToXLS route, the only one here that collects
    // warnings. Without blobs only xls takes it, and xlsx has a route of its own.
    if (options.IncludeBlobs()) {
        QStringList warnings;
        if (dialogs.ExportGridToXLS)
            dialogs.ExportGridToXLS(file, SheetName(), grid, false, format, true, &warnings);
        ShowExportWarnings(warnings);
    } else if (format == u"xlsx"_s) {
        if (dialogs.ExportGridToXLSX)
            dialogs.ExportGridToXLSX(file, SheetName(), grid, true, format, false, nullptr);
    } else if (dialogs.ExportGridToXLS) {
        dialogs.ExportGridToXLS(file, SheetName(), grid, true, format, false, nullptr);
    }
    OpenExportedFile(file);
}

void TKorvaneMainViewModel::acExportToODSExecute(QObject*)
{
    QObject* grid = FCurrentGrid;
    // Unlike the Excel export, this one also needs a dataset behind the grid.
    if (!grid || !CurrentGridDataSet())
        return;
    TOdsExportOptions options;
    if (!EditExportOptions(options, u".ods"_s, kOdsKeys, ExportBaseName(), ExportTitle()))
        return;
    QStringList warnings;
    if (const auto& route = ImportExportDialogs().ExportGridToODS)
        route(options.FileName(), SheetName(), grid, options.IncludeBlobs(), &warnings);
    // The route is given the warnings list in both cases, but it is shown only when blobs were
    // asked for.
    if (options.IncludeBlobs())
        ShowExportWarnings(warnings);
    OpenExportedFile(options.FileName());
}

void TKorvaneMainViewModel::acExportToHTMLExecute(QObject*)
{
    QObject* grid = FCurrentGrid;
    if (!grid)
        return;
    THtmlExportOptions options;
    if (!EditExportOptions(options, u".html"_s, kHtmlKeys, ExportBaseName(), ExportTitle()))
        return;
    if (const auto& route = ImportExportDialogs().ExportGridToHTML)
        route(options.FileName(), grid, options.Content() == hecStyled);
    OpenExportedFile(options.FileName());
}

void TKorvaneMainViewModel::acExportToXMLExecute(QObject*)
{
    QObject* grid = FCurrentGrid;
    if (!grid)
        return;
    TXmlExportOptions options;
    if (!EditExportOptions(options, u".xml"_s, kXmlKeys, ExportBaseName(), ExportTitle()))
        return;
    if (const auto& route = ImportExportDialogs().ExportGridToXML)
        route(options.FileName(), grid, options.Content() == xecFormatted);
    OpenExportedFile(options.FileName());
}

void TKorvaneMainViewModel::acExportToJSONExecute(QObject*)
{
    // Works from the current dataset, not from the grid, so it needs no grid to be current.
    TDataSet* dataSet = FCurrentDataSet;
    if (!dataSet)
        return;
    TJsonExportOptions options;
    if (!EditExportOptions(options, u".json"_s, kJsonKeys, ExportBaseName(), ExportTitle()))
        return;
    ExportDataSetToJSON(dataSet, options.FileName(), options.IncludeBlobs(),
                        options.ValueFormat() ? jvfText : jvfEmbedded, options.Indented());
    OpenExportedFile(options.FileName());
}

void TKorvaneMainViewModel::acExportToSQLExecute(QObject*)
{
    QObject* grid = FCurrentGrid;
    if (!grid)
        return;
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(true);
    dialog->SetTitle(u"%1 - %2"_s.arg(LoadResString(u"Export To SQL"_s), ExportTitle()));
    dialog->SetInitialDir(ExportSettingsValue(kSqlKeys.Folder));
    dialog->SetDefaultExt(u".sql"_s);
    const QString baseName = ExportBaseName();
    // The name derived from the grid comes before the remembered file: a base name of Orders
    // proposes Orders.sql, and only an empty one falls back to the last file.
    dialog->SetFileName(baseName.isEmpty() ? ExportSettingsValue(kSqlKeys.File) : baseName + u".sql"_s);
    dialog->SetFilter(LoadResString(u"SQL files"_s) + u" (*.sql)|*.sql|"_s + LoadResString(u"All files"_s)
                      + u" (*.*)|*.*"_s);
    // Added to the options already set, so the dialog's defaults stay in force.
    dialog->SetOptions(dialog->GetOptions() | ofOverwritePrompt);
    if (!dialog->Execute())
        return;
    const QString file = dialog->GetFileName();
    // Reached only after the dialog was confirmed, so a Cancel keeps the earlier folder and file.
    RememberExportFile(file, kSqlKeys.Folder, kSqlKeys.File);
    QString table = DataSetTableName(CurrentGridDataSet());
    // A query on several tables has no single table name, so the script takes one from the chosen
    // file.
    if (table.isEmpty())
        table = ScriptTableName(file);
    if (const auto& route = ImportExportDialogs().ExportGridToSQL)
        route(file, table, grid);
    OpenExportedFile(file);
}

void TKorvaneMainViewModel::acExportToTextFileExecute(QObject*)
{
    TDataSet* dataSet = FCurrentDataSet;
    if (!dataSet)
        return;
    TTextExportRequest request;
    request.DataSet = dataSet;
    request.TextDataPath = ExportSettingsValue(kTextKeys.Folder);
    request.TextFileName = ExportSettingsValue(kTextKeys.File);
    // The added comma makes sure there is a first character: a stored semicolon gives ;, and so a
    // semicolon, while nothing stored gives a comma.
    request.Delimiter = (ExportSettingsValue(u"LastDelimiter"_s) + u',').at(0);
    request.DataSetName = ExportBaseName();
    request.Source = ExportTitle();
    if (const auto& dialog = ImportExportDialogs().TextExport)
        dialog(request);
    // The dialog answers by changing the request, so whatever the request holds on return is
    // stored.
    SetExportSettingsValue(kTextKeys.Folder, request.TextDataPath);
    SetExportSettingsValue(kTextKeys.File, request.TextFileName);
    // A null delimiter is stored as empty text, so the next export starts from the comma again.
    SetExportSettingsValue(u"LastDelimiter"_s, request.Delimiter.isNull() ? QString() : QString(request.Delimiter));
}

// Common path of the imports: fills a request from the settings, lets the dialog change it and
// stores its folder and file. It needs a current database and a dialog that is set.
void TKorvaneMainViewModel::RunImportDialog(const std::function<void(TImportRequest&)>& Dialog,
                                            const QString& FolderKey, const QString& FileKey)
{
    if (!FCurrentMetadata || !Dialog)
        return;
    TImportRequest request;
    request.Database = FCurrentMetadata->Database();
    request.DataPath = ExportSettingsValue(FolderKey);
    // A remembered file that is gone starts as an empty name, and that empty name is stored below
    // unless the dialog sets another.
    request.FileName = RememberedImportFile(ExportSettingsValue(FileKey));
    Dialog(request);
    SetExportSettingsValue(FolderKey, request.DataPath);
    SetExportSettingsValue(FileKey, request.FileName);
}

void TKorvaneMainViewModel::RunFileImport(int Format, const QString& FolderKey, const QString& FileKey)
{
    const auto& dialog = ImportExportDialogs().FileImport;
    // Checked here because the lambda below is never empty: RunImportDialog would accept it and
    // then call an unset dialog.
    if (!dialog)
        return;
    // The lambda may hold the dialog by reference because RunImportDialog calls it before
    // returning and does not keep it.
    RunImportDialog([&dialog, Format](TImportRequest& request) { dialog(TZelImportFormat(Format), request); }, FolderKey, FileKey);
}

void TKorvaneMainViewModel::acImportTextFileExecute(QObject*)
{
    // Passes the hook itself, so the check in RunImportDialog is enough here.
    RunImportDialog(ImportExportDialogs().TextImport, kTextKeys.Folder, kTextKeys.File);
}

void TKorvaneMainViewModel::acImportJSONFileExecute(QObject*)
{
    RunFileImport(ifJSON, kJsonKeys.Folder, kJsonKeys.File);
}

void TKorvaneMainViewModel::acImportXMLFileExecute(QObject*)
{
    RunFileImport(ifXML, kXmlKeys.Folder, kXmlKeys.File);
}

void TKorvaneMainViewModel::acImportHTMLFileExecute(QObject*)
{
    RunFileImport(ifHTML, kHtmlKeys.Folder, kHtmlKeys.File);
}

void TKorvaneMainViewModel::acImportODSFileExecute(QObject*)
{
    RunFileImport(ifSpreadsheet, kOdsKeys.Folder, kOdsKeys.File);
}
