#pragma once
// What the main window's import and export commands need of the window
// layer, as hooks that the view fills at start (tests script them): the
// text export, text import and file import dialogs, the caption of the
// group box around a grid, and the grid-export routes. Unset hooks do
// nothing (and a caption reads empty). Also the names the commands make
// for files, sheets and scripts, and their remembered folders and files.
// Main thread.

#include "Zel.Data.DataImporter.h"

#include <QtCore/QChar>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QObject;
class TDataSet;
class TDLSQLiteDatabase;

// The text export dialog's values, in (the remembered ones and what is
// exported) and out (the folder, file and delimiter to remember).
struct TTextExportRequest
{
    TDataSet* DataSet = nullptr;
    QString TextDataPath;
    QString TextFileName;
    QChar Delimiter = QLatin1Char(',');
    QString DataSetName;
    QString Source;
};

// An import dialog's destination and its remembered folder and file, in and out.
struct TImportRequest
{
    TDLSQLiteDatabase* Database = nullptr;
    QString DataPath;
    QString FileName;
};

struct TImportExportDialogs
{
    std::function<void(TTextExportRequest& Request)> TextExport;
    std::function<void(TImportRequest& Request)> TextImport;
    std::function<void(TZelImportFormat Format, TImportRequest& Request)> FileImport;
    // The trimmed caption of the group box around the grid; empty when none.
    std::function<QString(QObject* Grid)> GridGroupBoxCaption;
    // The grid-export routes (grouping expanded, every row, native format).
    std::function<void(const QString& FileName, const QString& SheetName, QObject* Grid, bool Styled,
                       const QString& Format, bool IncludeBlobs, QStringList* Warnings)> ExportGridToXLS;
    std::function<void(const QString& FileName, const QString& SheetName, QObject* Grid, bool Styled,
                       const QString& Format, bool IncludeBlobs, QStringList* Warnings)> ExportGridToXLSX;
    std::function<void(const QString& FileName, const QString& SheetName, QObject* Grid, bool IncludeBlobs,
                       QStringList* Warnings)> ExportGridToODS;
    std::function<void(const QString& FileName, QObject* Grid, bool Styled)> ExportGridToHTML;
    std::function<void(const QString& FileName, QObject* Grid, bool Styled)> ExportGridToXML;
    std::function<void(const QString& FileName, const QString& TableName, QObject* Grid)> ExportGridToSQL;
};
TImportExportDialogs& ImportExportDialogs();

// The title of an export: the group box caption, else the data set's
// table, else "Query result".
QString ExportTitleOf(const QString& Caption, TDataSet* DataSet);
// The base of a proposed file name: the table name without "*", "/", "?",
// "[", "\" and "]"; else the caption with each of them blanked, runs of
// blanks made one, trimmed.
QString ExportBaseNameOf(const QString& Caption, TDataSet* DataSet);
// The same cut to 31 characters.
QString SheetNameOf(const QString& Caption, TDataSet* DataSet);
// The file name without folder and extension, trimmed; "query_result" when
// it holds no ASCII letter or digit and no character above 127.
QString ScriptTableName(const QString& FileName);
// BaseName + Extension, in the folder remembered under FolderKey when there
// is one; without a BaseName the file remembered under FileKey.
QString DefaultExportFileName(const QString& BaseName, const QString& Extension, const QString& FolderKey,
                              const QString& FileKey);
// The file's folder (with its trailing "/") under FolderKey, the file under FileKey.
void RememberExportFile(const QString& FileName, const QString& FolderKey, const QString& FileKey);
// A folder with its trailing "/" (empty stays empty).
QString WithTrailingDelimiter(const QString& Folder);
