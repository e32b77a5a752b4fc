/*
 * Declares the contract through which other units read and write the program's options without
 * knowing the class that holds them. Callers fetch the object with KorvaneBaseSettings() and use
 * paired getters and setters; simple options travel as plain values, lists and mappings as
 * pointers. The enums the options use are declared in a namespace and then brought into the global
 * scope.
 */
#pragma once
// The platform-independent options of the program: languages and printing
// texts, opening and remembering databases, SQL generation, the SQLite
// library and type mappings, recent files, code completion and templates,
// and the storage conventions.

#include "Zel.Data.StorageSettings.h"
#include "Zel.System.Interfaces.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

class TStringList;
class TDLTypeMappingsExt;
class TFileAssociationList;

namespace KorvaneBaseSettingsIntf {
// Gives the namespace a meta-object, which Q_ENUM_NS needs to make the enumerator names available
// at run time. The using lines below also make enumerators such as qcBrackets global, so a new one
// must not clash with a global name in a unit that includes this header.
Q_NAMESPACE
enum TCapitalization { cpUpperCase, cpLowerCase };
Q_ENUM_NS(TCapitalization)
enum TQuoteChars { qcDoubleQuotes, qcBrackets };
Q_ENUM_NS(TQuoteChars)
enum TTableRestructureMode { trmAlterTable, trmRebuild };
Q_ENUM_NS(TTableRestructureMode)
} // namespace KorvaneBaseSettingsIntf
using KorvaneBaseSettingsIntf::TCapitalization;
using KorvaneBaseSettingsIntf::TQuoteChars;
using KorvaneBaseSettingsIntf::TTableRestructureMode;
using enum KorvaneBaseSettingsIntf::TCapitalization;
using enum KorvaneBaseSettingsIntf::TQuoteChars;
using enum KorvaneBaseSettingsIntf::TTableRestructureMode;

// IInterface is a virtual base, so a class implementing several interfaces that inherit it this
// way holds a single IInterface part.
class IKorvaneBaseSettings : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{F12F5DB3-460E-4E29-8FBC-4C17940CA85E}")
    virtual bool GetAutoRefreshData() const = 0;
    virtual void SetAutoRefreshData(bool Value) = 0;
    virtual QString GetLanguage() const = 0;
    virtual void SetLanguage(const QString& Value) = 0;
    virtual QString GetGridPageSetup() const = 0;
    virtual void SetGridPageSetup(const QString& Value) = 0;
    virtual QString GetEditorPageSetup() const = 0;
    virtual void SetEditorPageSetup(const QString& Value) = 0;
    virtual bool GetRememberOpenDatabases() const = 0;
    virtual void SetRememberOpenDatabases(bool Value) = 0;
    virtual bool GetRememberEncryptionKeys() const = 0;
    virtual void SetRememberEncryptionKeys(bool Value) = 0;
    virtual bool GetSortDatabases() const = 0;
    virtual void SetSortDatabases(bool Value) = 0;
    virtual bool GetOpenExportedFile() const = 0;
    virtual void SetOpenExportedFile(bool Value) = 0;
    virtual bool GetUseDefaultAlias() const = 0;
    virtual void SetUseDefaultAlias(bool Value) = 0;
    virtual bool GetOpenDatabasesAsReadOnly() const = 0;
    virtual void SetOpenDatabasesAsReadOnly(bool Value) = 0;
    virtual bool GetAlwaysShowOpenOptionsDialog() const = 0;
    virtual void SetAlwaysShowOpenOptionsDialog(bool Value) = 0;
    virtual TCapitalization GetCapitalization() const = 0;
    virtual void SetCapitalization(TCapitalization Value) = 0;
    virtual TQuoteChars GetQuoteChars() const = 0;
    virtual void SetQuoteChars(TQuoteChars Value) = 0;
    virtual bool GetRestoreQuotingStyle() const = 0;
    virtual void SetRestoreQuotingStyle(bool Value) = 0;
    virtual TTableRestructureMode GetTableRestructureMode() const = 0;
    virtual void SetTableRestructureMode(TTableRestructureMode Value) = 0;
    virtual QString GetDefaultEncryptionKey() const = 0;
    virtual void SetDefaultEncryptionKey(const QString& Value) = 0;
    virtual QString GetSQLiteLibrary() const = 0;
    virtual void SetSQLiteLibrary(const QString& Value) = 0;
    virtual TDLTypeMappingsExt* GetTypeMappings() const = 0;
    // TKorvaneBaseSettings copies from the pointer, so the caller keeps its own object. Null, or
    // mappings with equal content, change nothing.
    virtual void SetTypeMappings(const TDLTypeMappingsExt* Value) = 0;
    virtual int GetCheckUpdateDays() const = 0;
    // TKorvaneBaseSettings stores a negative count as 0.
    virtual void SetCheckUpdateDays(int Value) = 0;
    virtual bool GetShowRecordNumbers() const = 0;
    virtual void SetShowRecordNumbers(bool Value) = 0;
    virtual bool GetShowRowid() const = 0;
    virtual void SetShowRowid(bool Value) = 0;
    virtual TStringList* GetRecentDatabases() const = 0;
    // The list setters copy the lines as well; passing the settings their own list back does
    // nothing.
    virtual void SetRecentDatabases(const TStringList* Value) = 0;
    virtual TStringList* GetRecentSQLScripts() const = 0;
    virtual void SetRecentSQLScripts(const TStringList* Value) = 0;
    virtual TStringList* GetRecentScripts() const = 0;
    virtual void SetRecentScripts(const TStringList* Value) = 0;
    // Tied to the file associations: when those change, TKorvaneBaseSettings refills this list
    // from its built-in extensions and the associations' ones, so an entry added here by hand
    // lasts only until then.
    virtual TStringList* GetDefaultDBExtensions() const = 0;
    virtual void SetDefaultDBExtensions(const TStringList* Value) = 0;
    virtual TFileAssociationList* GetFileAssociations() const = 0;
    // Null leaves the associations alone but is still notified as a change.
    virtual void SetFileAssociations(const TFileAssociationList* Value) = 0;
    virtual bool GetCodeCompletionEnabled() const = 0;
    virtual void SetCodeCompletionEnabled(bool Value) = 0;
    virtual bool GetCodeCompletionAutoInvoke() const = 0;
    virtual void SetCodeCompletionAutoInvoke(bool Value) = 0;
    virtual int GetCodeCompletionDelay() const = 0;
    virtual void SetCodeCompletionDelay(int Value) = 0;
    virtual bool GetCodeTemplateEnabled() const = 0;
    virtual void SetCodeTemplateEnabled(bool Value) = 0;
    // One text in the form ParseCodeTemplates reads: a heading in square brackets, then its body
    // lines.
    virtual QString GetCodeTemplates() const = 0;
    virtual void SetCodeTemplates(const QString& Value) = 0;
    virtual bool GetAutoInstallGenericCollations() const = 0;
    virtual void SetAutoInstallGenericCollations(bool Value) = 0;
    virtual TNumTimeType GetNumTimeType() const = 0;
    virtual TTimeType GetTimeType() const = 0;
    virtual void SetNumTimeType(TNumTimeType Value) = 0;
    virtual void SetTimeType(TTimeType Value) = 0;
    virtual TGuidType GetGuidType() const = 0;
    virtual void SetGuidType(TGuidType Value) = 0;
    // Several spellings in one string, parted by semicolons: SetDefaults writes 1;true;t here and
    // 0;false;f for the false values.
    virtual QString GetBooleanTrueValues() const = 0;
    virtual void SetBooleanTrueValues(const QString& Value) = 0;
    virtual QString GetBooleanFalseValues() const = 0;
    virtual void SetBooleanFalseValues(const QString& Value) = 0;
};

std::shared_ptr<IKorvaneBaseSettings> KorvaneBaseSettings();
