/*
 * Declares a settings object whose options can be reached in two ways: by typed getter and setter
 * pairs, and by name through Qt's meta-object. Three macros write the getter, the setter's
 * declaration and the field of an option, while the Q_PROPERTY lines tie the same names to the
 * meta-object. Plain values change through their setters. The lists are handed out as live
 * pointers, so their content can also change without a setter call.
 */
#pragma once
// TKorvaneBaseSettings: the options that do not depend on the user-interface
// platform, as published properties (their order is the order of the
// settings file). The base of TKorvaneSettings; never made alone. Every
// setter compares, stores and notifies once; the owned lists notify through
// their own handlers. Main thread, no lock.

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.FileAssociations.h"
#include "Zel.Binding.PersistedProperties.Intf.h"
#include "Zel.DbCommon.TypeMappingExt.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.System.Classes.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QString>

// The 46 default code templates: "[shortcut | description]" header lines,
// body lines, CR LF line ends, one empty line between entries.
QString DefaultCodeTemplates();

// For options held by value. KORVANE_VALUE(int, CheckUpdateDays) yields GetCheckUpdateDays, a
// declared SetCheckUpdateDays and the field FCheckUpdateDays. The empty braces start the field at
// false, 0 or the enum's zero value, so a read before SetDefaults is still defined. The setter's
// body has to be written separately for each use. A type with a bare comma in it cannot be passed,
// since the preprocessor would split it into two arguments.
#define KORVANE_VALUE(Type, Name)                                                                \
public:                                                                                          \
    Type Get##Name() const { return F##Name; }                                                   \
    void Set##Name(Type Value);                                                                  \
                                                                                                 \
private:                                                                                         \
    Type F##Name {};

// The getter returns a QString by value, which shares its data until one side changes, so the copy
// is cheap and the caller cannot alter the field through it.
#define KORVANE_TEXT(Name)                                                                       \
public:                                                                                          \
    QString Get##Name() const { return F##Name; }                                                \
    void Set##Name(const QString& Value);                                                        \
                                                                                                 \
private:                                                                                         \
    QString F##Name;

// The field has no initialiser, so the constructor must point it at an object before a getter
// hands it out. The getter is const but returns a pointer to non-const, so even a holder of const
// settings can alter the list. The setter takes a pointer to const, which cannot be stored in the
// field without a cast.
#define KORVANE_LIST(Type, Name)                                                                 \
public:                                                                                          \
    Type* Get##Name() const { return F##Name; }                                                  \
    void Set##Name(const Type* Value);                                                           \
                                                                                                 \
private:                                                                                         \
    Type* F##Name;

// TNotifyPropertyChanged stands first because moc requires the QObject base to lead under multiple
// inheritance. No property names a NOTIFY signal, so Qt's property bindings have none to follow;
// listeners depend on NotifyPropertyChanged. A new option needs both a Q_PROPERTY line and a macro
// line with the same name, because the macros register nothing with the meta-object.
class TKorvaneBaseSettings : public TNotifyPropertyChanged,
                             public IKeyValueSettings,
                             public IKorvaneBaseSettings,
                             public IPersistedProperties
{
    Q_OBJECT
    Q_PROPERTY(QString Language READ GetLanguage WRITE SetLanguage)
    Q_PROPERTY(QString GridPageSetup READ GetGridPageSetup WRITE SetGridPageSetup)
    Q_PROPERTY(QString EditorPageSetup READ GetEditorPageSetup WRITE SetEditorPageSetup)
    Q_PROPERTY(TStringList* StoredProperties READ GetStoredProperties WRITE SetStoredProperties)
    Q_PROPERTY(TStringList* StoredValues READ GetStoredValues WRITE SetStoredValues)
    Q_PROPERTY(bool RememberOpenDatabases READ GetRememberOpenDatabases WRITE SetRememberOpenDatabases)
    Q_PROPERTY(bool RememberEncryptionKeys READ GetRememberEncryptionKeys WRITE SetRememberEncryptionKeys)
    Q_PROPERTY(bool SortDatabases READ GetSortDatabases WRITE SetSortDatabases)
    Q_PROPERTY(bool OpenExportedFile READ GetOpenExportedFile WRITE SetOpenExportedFile)
    Q_PROPERTY(bool UseDefaultAlias READ GetUseDefaultAlias WRITE SetUseDefaultAlias)
    Q_PROPERTY(bool OpenDatabasesAsReadOnly READ GetOpenDatabasesAsReadOnly WRITE SetOpenDatabasesAsReadOnly)
    Q_PROPERTY(bool AlwaysShowOpenOptionsDialog READ GetAlwaysShowOpenOptionsDialog WRITE SetAlwaysShowOpenOptionsDialog)
    Q_PROPERTY(KorvaneBaseSettingsIntf::TCapitalization Capitalization READ GetCapitalization WRITE SetCapitalization)
    Q_PROPERTY(KorvaneBaseSettingsIntf::TQuoteChars QuoteChars READ GetQuoteChars WRITE SetQuoteChars)
    Q_PROPERTY(bool RestoreQuotingStyle READ GetRestoreQuotingStyle WRITE SetRestoreQuotingStyle)
    Q_PROPERTY(KorvaneBaseSettingsIntf::TTableRestructureMode TableRestructureMode READ GetTableRestructureMode WRITE SetTableRestructureMode)
    Q_PROPERTY(QString DefaultEncryptionKey READ GetDefaultEncryptionKey WRITE SetDefaultEncryptionKey)
    Q_PROPERTY(QString SQLiteLibrary READ GetSQLiteLibrary WRITE SetSQLiteLibrary)
    Q_PROPERTY(TDLTypeMappingsExt* TypeMappings READ GetTypeMappings WRITE SetTypeMappings)
    Q_PROPERTY(int CheckUpdateDays READ GetCheckUpdateDays WRITE SetCheckUpdateDays)
    Q_PROPERTY(bool ShowRecordNumbers READ GetShowRecordNumbers WRITE SetShowRecordNumbers)
    Q_PROPERTY(bool ShowRowid READ GetShowRowid WRITE SetShowRowid)
    Q_PROPERTY(bool AutoRefreshData READ GetAutoRefreshData WRITE SetAutoRefreshData)
    Q_PROPERTY(TStringList* RecentDatabases READ GetRecentDatabases WRITE SetRecentDatabases)
    Q_PROPERTY(TStringList* RecentSQLScripts READ GetRecentSQLScripts WRITE SetRecentSQLScripts)
    Q_PROPERTY(TStringList* RecentScripts READ GetRecentScripts WRITE SetRecentScripts)
    Q_PROPERTY(TStringList* DefaultDBExtensions READ GetDefaultDBExtensions WRITE SetDefaultDBExtensions)
    Q_PROPERTY(TFileAssociationList* FileAssociations READ GetFileAssociations WRITE SetFileAssociations)
    Q_PROPERTY(bool CodeCompletionEnabled READ GetCodeCompletionEnabled WRITE SetCodeCompletionEnabled)
    Q_PROPERTY(bool CodeCompletionAutoInvoke READ GetCodeCompletionAutoInvoke WRITE SetCodeCompletionAutoInvoke)
    Q_PROPERTY(int CodeCompletionDelay READ GetCodeCompletionDelay WRITE SetCodeCompletionDelay)
    Q_PROPERTY(bool CodeTemplateEnabled READ GetCodeTemplateEnabled WRITE SetCodeTemplateEnabled)
    Q_PROPERTY(QString CodeTemplates READ GetCodeTemplates WRITE SetCodeTemplates)
    Q_PROPERTY(bool AutoInstallGenericCollations READ GetAutoInstallGenericCollations WRITE SetAutoInstallGenericCollations)
    Q_PROPERTY(ZelDataStorageSettings::TTimeType TimeType READ GetTimeType WRITE SetTimeType)
    Q_PROPERTY(ZelDataStorageSettings::TNumTimeType NumTimeType READ GetNumTimeType WRITE SetNumTimeType)
    Q_PROPERTY(ZelDataStorageSettings::TGuidType GuidType READ GetGuidType WRITE SetGuidType)
    Q_PROPERTY(QString BooleanTrueValues READ GetBooleanTrueValues WRITE SetBooleanTrueValues)
    Q_PROPERTY(QString BooleanFalseValues READ GetBooleanFalseValues WRITE SetBooleanFalseValues)

public:
    // Q_INVOKABLE lets QMetaObject::newInstance build the object by this constructor; a descendant
    // to be made that way must mark its own. A call to the virtual SetDefaults from here would run
    // this class's version, since the descendant part does not exist yet.
    Q_INVOKABLE explicit TKorvaneBaseSettings(QObject* parent = nullptr);
    ~TKorvaneBaseSettings() override;

    using TNotifyPropertyChanged::NotifyPropertyChanged;

    // Restores the defaults; the descendant calls this first.
    virtual void SetDefaults();

    // IKeyValueSettings on StoredValues.
    QString GetValues(const QString& Key) const override;
    void SetValues(const QString& Key, const QString& Value) override;

    // IPersistedProperties on StoredProperties.
    TStringList* GetStoredProperties() override { return FStoredProperties; }
    // The interface method above is not const, so a const settings object could not call it; this
    // overload gives it the same list.
    TStringList* GetStoredProperties() const { return FStoredProperties; }
    void SetStoredProperties(const TStringList* Value) override;
    TStringList* GetStoredValues() const { return FStoredValues; }
    void SetStoredValues(const TStringList* Value);

    // Each macro line opens with public and ends in private, so the lines do not depend on one
    // another, but whatever follows them is private until another label. They keep the order of
    // the Q_PROPERTY list, without StoredProperties and StoredValues, which are written by hand
    // above.
    KORVANE_TEXT(Language)
    KORVANE_TEXT(GridPageSetup)
    KORVANE_TEXT(EditorPageSetup)
    KORVANE_VALUE(bool, RememberOpenDatabases)
    KORVANE_VALUE(bool, RememberEncryptionKeys)
    KORVANE_VALUE(bool, SortDatabases)
    KORVANE_VALUE(bool, OpenExportedFile)
    KORVANE_VALUE(bool, UseDefaultAlias)
    KORVANE_VALUE(bool, OpenDatabasesAsReadOnly)
    KORVANE_VALUE(bool, AlwaysShowOpenOptionsDialog)
    KORVANE_VALUE(TCapitalization, Capitalization)
    KORVANE_VALUE(TQuoteChars, QuoteChars)
    KORVANE_VALUE(bool, RestoreQuotingStyle)
    KORVANE_VALUE(TTableRestructureMode, TableRestructureMode)
    KORVANE_TEXT(DefaultEncryptionKey)
    KORVANE_TEXT(SQLiteLibrary)
    KORVANE_LIST(TDLTypeMappingsExt, TypeMappings)
    KORVANE_VALUE(int, CheckUpdateDays)
    KORVANE_VALUE(bool, ShowRecordNumbers)
    KORVANE_VALUE(bool, ShowRowid)
    KORVANE_VALUE(bool, AutoRefreshData)
    KORVANE_LIST(TStringList, RecentDatabases)
    KORVANE_LIST(TStringList, RecentSQLScripts)
    KORVANE_LIST(TStringList, RecentScripts)
    KORVANE_LIST(TStringList, DefaultDBExtensions)
    KORVANE_LIST(TFileAssociationList, FileAssociations)
    KORVANE_VALUE(bool, CodeCompletionEnabled)
    KORVANE_VALUE(bool, CodeCompletionAutoInvoke)
    KORVANE_VALUE(int, CodeCompletionDelay)
    KORVANE_VALUE(bool, CodeTemplateEnabled)
    KORVANE_TEXT(CodeTemplates)
    KORVANE_VALUE(bool, AutoInstallGenericCollations)
    KORVANE_VALUE(TTimeType, TimeType)
    KORVANE_VALUE(TNumTimeType, NumTimeType)
    KORVANE_VALUE(TGuidType, GuidType)
    KORVANE_TEXT(BooleanTrueValues)
    KORVANE_TEXT(BooleanFalseValues)

private:
    // Serves edits made in place through GetTypeMappings, which no setter sees. It is an ordinary
    // method and not a slot, so a connection must use the member pointer or a lambda; the string
    // form of connect would not find it.
    void TypeMappingsChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void FileAssociationsChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void RebuildDBExtensions();

    TStringList* FStoredProperties;
    TStringList* FStoredValues;
};
