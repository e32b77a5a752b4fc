#pragma once
// The option sets of the grid exports: a base with the target file name and
// the title of what is exported, and one class per format with options
// (Excel and ODS share IncludeBlobs, XML and HTML choose their content).
// Load reads a format's options from the key-value settings, Save writes
// them back (Booleans as "-1"/"0", enumerations as lower-case words); the
// file name and source are the export command's to remember. Main thread.

#include "Zel.System.FileNameTypes.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QString>

namespace KorvaneGridExportOptions {
Q_NAMESPACE
enum TXmlExportContent { xecData, xecFormatted };
Q_ENUM_NS(TXmlExportContent)
enum THtmlExportContent { hecStyled, hecData };
Q_ENUM_NS(THtmlExportContent)
} // namespace KorvaneGridExportOptions
using KorvaneGridExportOptions::TXmlExportContent;
using enum KorvaneGridExportOptions::TXmlExportContent;
using KorvaneGridExportOptions::THtmlExportContent;
using enum KorvaneGridExportOptions::THtmlExportContent;

// A stored text as a Boolean: a number is false when 0 and true otherwise,
// "true" and "false" in any letter case are themselves, anything else
// (empty included) is Default.
bool SettingsTextToBool(const QString& Text, bool Default);
inline QString BoolToSettingsText(bool Value) { return Value ? QStringLiteral("-1") : QStringLiteral("0"); }
// The key-value settings' text under Key (empty without the service).
QString ExportSettingsValue(const QString& Key);
void SetExportSettingsValue(const QString& Key, const QString& Value);

class TExportOptions : public TNotifyPropertyChanged
{
    Q_OBJECT
    // A file name type, so that the page offers the file dialog.
    Q_PROPERTY(TFileName FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString Source READ Source WRITE SetSource)

public:
    Q_INVOKABLE explicit TExportOptions(QObject* parent = nullptr) : TNotifyPropertyChanged(parent) {}

    TFileName FileName() const { return TFileName(FFileName); }
    void SetFileName(const TFileName& Value) { SetPropertyValue(FFileName, QString(Value), QStringLiteral("FileName")); }
    const QString& Source() const { return FSource; }
    void SetSource(const QString& Value) { SetPropertyValue(FSource, Value, QStringLiteral("Source")); }

private:
    QString FFileName;
    QString FSource;
};

class TSpreadsheetExportOptions : public TExportOptions
{
    Q_OBJECT
    Q_PROPERTY(bool IncludeBlobs READ IncludeBlobs WRITE SetIncludeBlobs)

public:
    using TExportOptions::TExportOptions;

    bool IncludeBlobs() const { return FIncludeBlobs; }
    void SetIncludeBlobs(bool Value) { SetPropertyValue(FIncludeBlobs, Value, QStringLiteral("IncludeBlobs")); }
    // The settings key of IncludeBlobs.
    virtual QString GetSettingsKey() const = 0;
    // A missing or unreadable value is false.
    void Load();
    void Save() const;

private:
    bool FIncludeBlobs = false;
};

class TExcelExportOptions : public TSpreadsheetExportOptions
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TExcelExportOptions(QObject* parent = nullptr) : TSpreadsheetExportOptions(parent) {}
    QString GetSettingsKey() const override { return QStringLiteral("ExcelExportIncludeBlobs"); }
};

class TOdsExportOptions : public TSpreadsheetExportOptions
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TOdsExportOptions(QObject* parent = nullptr) : TSpreadsheetExportOptions(parent) {}
    QString GetSettingsKey() const override { return QStringLiteral("ODSExportIncludeBlobs"); }
};

class TXmlExportOptions : public TExportOptions
{
    Q_OBJECT
    Q_PROPERTY(KorvaneGridExportOptions::TXmlExportContent Content READ Content WRITE SetContent)

public:
    Q_INVOKABLE explicit TXmlExportOptions(QObject* parent = nullptr) : TExportOptions(parent) {}

    TXmlExportContent Content() const { return FContent; }
    void SetContent(TXmlExportContent Value) { SetPropertyValue(FContent, Value, QStringLiteral("Content")); }
    // "XMLExportContent": exactly "formatted" is xecFormatted, anything else xecData.
    void Load();
    void Save() const;

private:
    TXmlExportContent FContent = xecData;
};

class THtmlExportOptions : public TExportOptions
{
    Q_OBJECT
    Q_PROPERTY(KorvaneGridExportOptions::THtmlExportContent Content READ Content WRITE SetContent)

public:
    Q_INVOKABLE explicit THtmlExportOptions(QObject* parent = nullptr) : TExportOptions(parent) {}

    THtmlExportContent Content() const { return FContent; }
    void SetContent(THtmlExportContent Value) { SetPropertyValue(FContent, Value, QStringLiteral("Content")); }
    // "HTMLExportContent": exactly "data" is hecData, anything else hecStyled.
    void Load();
    void Save() const;

private:
    THtmlExportContent FContent = hecStyled;
};
