/*
 * Holds the program's one set of dialog hooks and works out the titles, file names and sheet names
 * of exports. Titles prefer the caption over the table name, file and sheet names the other way
 * round. DefaultExportFileName reads the settings that RememberExportFile writes, so both need the
 * same keys.
 */
#include "Korvane.ImportExportDialogs.h"

#include "Korvane.GridExportOptions.h"
#include "Korvane.MainViewModel.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

TImportExportDialogs& ImportExportDialogs()
{
    static TImportExportDialogs dialogs;
    return dialogs;
}

QString ExportTitleOf(const QString& Caption, TDataSet* DataSet)
{
    if (!Caption.trimmed().isEmpty())
        return Caption.trimmed();
    const QString table = DataSetTableName(DataSet);
    return table.isEmpty() ? u"Query result"_s : table;
}

QString ExportBaseNameOf(const QString& Caption, TDataSet* DataSet)
{
    const QString name = PrintTitle(DataSet);   // the table name without the six characters
    if (!name.isEmpty())
        return name;
    QString text = Caption;
    // "Sales [2024]/EU" first becomes "Sales  2024  EU", then "Sales 2024 EU". A caption made only
    // of these characters ends up empty.
    for (const QChar ch : {u'*', u'/', u'?', u'[', u'\\', u']'})
        text.replace(ch, u' ');
    static const QRegularExpression blanks(u" {2,}"_s);
    return text.replace(blanks, u" "_s).trimmed();
}

QString SheetNameOf(const QString& Caption, TDataSet* DataSet)
{
    return ExportBaseNameOf(Caption, DataSet).left(31);
}

QString ScriptTableName(const QString& FileName)
{
    const QString name = QFileInfo(FileName).completeBaseName().trimmed();
    // One usable character is enough to keep the whole name: "-1-.sql" gives "-1-", "--.sql" gives
    // "query_result".
    for (const QChar ch : name)
        if ((ch.unicode() < 128 && (ch.isLetterOrNumber())) || ch.unicode() > 127)
            return name;
    return u"query_result"_s;
}

QString WithTrailingDelimiter(const QString& Folder)
{
    return Folder.isEmpty() || Folder.endsWith(u'/') ? Folder : Folder + u'/';
}

QString DefaultExportFileName(const QString& BaseName, const QString& Extension, const QString& FolderKey,
                              const QString& FileKey)
{
    if (BaseName.isEmpty())
        return ExportSettingsValue(FileKey);
    return WithTrailingDelimiter(ExportSettingsValue(FolderKey)) + BaseName + Extension;
}

void RememberExportFile(const QString& FileName, const QString& FolderKey, const QString& FileKey)
{
    // The folder is stored as an absolute path, the file name below just as it was passed.
    SetExportSettingsValue(FolderKey, WithTrailingDelimiter(QFileInfo(FileName).absolutePath()));
    SetExportSettingsValue(FileKey, FileName);
}
