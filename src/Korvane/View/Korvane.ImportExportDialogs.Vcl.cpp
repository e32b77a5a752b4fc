/*
 * Connects the import and export command hooks to real dialogs and grid writers, so that the code
 * behind the commands needs no widgets. A command fills a request, and the Show function behind
 * the hook copies it into a new dialog, runs that modally and copies the user's last entries back
 * into the same request. The grid hooks take a plain QObject and narrow it to the grid class here.
 * A registration object runs the installer at start.
 */
#include "Korvane.ImportExportDialogs.Vcl.h"

#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.GridExportOptions.h"
#include "Korvane.GridTools.Vcl.h"
#include "Korvane.ImportExportDialogs.h"
#include "Korvane.JsonImport.h"
#include "Korvane.TextExport.h"
#include "Korvane.TextImport.h"
#include "Zel.DBGrid.DX.h"
#include "Zel.DBGrid.Export.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.Settings.Intf.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Without a settings object, or when it holds no font, the form keeps the font it was built with.
void ApplyApplicationFont(QWidget* Form)
{
    if (const auto settings = UISettings(); settings && settings->GetApplicationFont())
        Form->setFont(FontToQFont(*settings->GetApplicationFont()));
}

// Null as well as an object of another class gives null, since qobject_cast checks the real type.
TZelDBGridDX* Grid(QObject* Object)
{
    return qobject_cast<TZelDBGridDX*>(Object);
}

void ShowTextExport(TTextExportRequest& Request)
{
    QPointer<TfrmTextExport> dialog = new TfrmTextExport(QApplication::activeWindow());
    // The dialog has to outlive its closing, because its fields are read after ShowModal returns;
    // the delete at the end frees it instead.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->SetDataSet(Request.DataSet);
    dialog->SetTextDataPath(Request.TextDataPath);
    dialog->SetTextFileName(Request.TextFileName);
    dialog->SetDelimiter(Request.Delimiter);
    dialog->SetDataSetName(Request.DataSetName);
    dialog->SetSource(Request.Source);
    dialog->ShowModal();
    // The dialog is a child of the active window and can be destroyed with it while the modal loop
    // runs. The QPointer is then null, there is nothing left to read or free, and the request
    // keeps its old values.
    if (!dialog)
        return;
    // The result of ShowModal is not looked at, so the entries come back whichever way the dialog
    // was closed.
    Request.TextDataPath = dialog->TextDataPath();
    Request.TextFileName = dialog->TextFileName();
    Request.Delimiter = dialog->Delimiter();
    delete dialog;
}

void ShowTextImport(TImportRequest& Request)
{
    QPointer<TfrmTextImport> dialog = new TfrmTextImport(QApplication::activeWindow());
    ApplyApplicationFont(dialog);
    dialog->SetDatabase(Request.Database);
    dialog->SetTextDataPath(Request.DataPath);
    // Setting the name may throw. The dialog then opens with an empty name instead of not opening
    // at all, and the user can pick another file.
    try {
        dialog->SetTextFileName(Request.FileName);
    } catch (...) {
        dialog->SetTextFileName(QString());
    }
    dialog->ShowModal();
    if (!dialog)
        return;
    Request.DataPath = dialog->TextDataPath();
    Request.FileName = dialog->TextFileName();
    delete dialog;
}

// Takes the same course as ShowTextImport, with one dialog class for the formats that Format
// selects; the format is set before the file name.
void ShowFileImport(TZelImportFormat Format, TImportRequest& Request)
{
    QPointer<TfrmJsonImport> dialog = new TfrmJsonImport(QApplication::activeWindow());
    ApplyApplicationFont(dialog);
    dialog->SetImportFormat(Format);
    dialog->SetDatabase(Request.Database);
    dialog->SetDataPath(Request.DataPath);
    try {
        dialog->SetFileName(Request.FileName);
    } catch (...) {
        dialog->SetFileName(QString());
    }
    dialog->ShowModal();
    if (!dialog)
        return;
    Request.DataPath = dialog->DataPath();
    Request.FileName = dialog->FileName();
    delete dialog;
}

void ImportDroppedTextFile(TDLSQLiteMetadata* Metadata, const QString& FileName)
{
    if (!Metadata)
        return;
    TImportRequest request;
    request.Database = Metadata->Database();
    // The folder is made absolute, so "/data/in/a.csv" gives "/data/in"; the file name is passed
    // on as it came.
    request.DataPath = QFileInfo(FileName).absolutePath();
    request.FileName = FileName;
    ShowTextImport(request);
    // Stored after the dialog has closed, so the settings get the file the user ended with, which
    // may differ from the dropped one.
    SetExportSettingsValue(u"LastTextFileFolder"_s, request.DataPath);
    SetExportSettingsValue(u"LastTextFile"_s, request.FileName);
}

} // namespace

void InstallImportExportDialogs()
{
    // The reference leads to the shared table, so these assignments take effect for its other
    // users; a second call just sets the same entries again.
    TImportExportDialogs& dialogs = ImportExportDialogs();
    dialogs.TextExport = &ShowTextExport;
    dialogs.TextImport = &ShowTextImport;
    dialogs.FileImport = &ShowFileImport;
    dialogs.GridGroupBoxCaption = [](QObject* grid) {
        auto* widget = qobject_cast<QWidget*>(grid);
        return widget ? GetParentGroupBoxCaption(widget) : QString();
    };
    // The three true arguments are fixed here, so callers of the hook decide only on style, format
    // and blobs.
    dialogs.ExportGridToXLS = [](const QString& file, const QString& sheet, QObject* grid, bool styled,
                                 const QString& format, bool blobs, QStringList* warnings) {
        ExportDBGridToXLS(file, sheet, Grid(grid), styled, true, true, true, format, blobs, warnings);
    };
    dialogs.ExportGridToXLSX = [](const QString& file, const QString& sheet, QObject* grid, bool styled,
                                  const QString& format, bool blobs, QStringList* warnings) {
        ExportDBGridToXLSX(file, sheet, Grid(grid), styled, true, true, true, format, blobs, warnings);
    };
    // This hook has no style or format parameter; the format is always "ods".
    dialogs.ExportGridToODS = [](const QString& file, const QString& sheet, QObject* grid, bool blobs,
                                 QStringList* warnings) {
        ExportDBGridToODS(file, sheet, Grid(grid), true, true, true, u"ods"_s, blobs, warnings);
    };
    dialogs.ExportGridToHTML = [](const QString& file, QObject* grid, bool styled) {
        ExportDBGridToHTML(file, Grid(grid), styled, true, true, u"html"_s);
    };
    dialogs.ExportGridToXML = [](const QString& file, QObject* grid, bool styled) {
        ExportDBGridToXML(file, Grid(grid), styled, true, true, u"xml"_s);
    };
    dialogs.ExportGridToSQL = [](const QString& file, const QString& table, QObject* grid) {
        ExportDBGridToSQL(file, table, Grid(grid));
    };
    DatabaseDialogs().ImportTextFile = &ImportDroppedTextFile;
}

namespace {
// After the database dialogs' own start, whose table this unit adds to.
const TUnitRegistration unitReg("Korvane.ImportExportDialogs.Vcl", uoRegistrations + 1, &InstallImportExportDialogs);
} // namespace
