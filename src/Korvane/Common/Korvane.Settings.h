#pragma once
// TKorvaneSettings: the class of the program's one settings object, and the
// life of that object: made when the unit initialises, offered through the
// services registry under every settings interface, loaded from
// "Settings/Settings.json" (the user's file, else the all-users file),
// repaired, and saved atomically. Only the object the service hands out
// pushes values into other units (grid limits, thumb tracking, tooltips,
// the debug level); copies edited by the options dialog push nothing.
// Fonts and colours are plain data here; the widget side reads them.
// Main thread, no lock.

#include "Korvane.BaseSettings.h"
#include "Korvane.DbCacheSettings.Intf.h"
#include "Korvane.StartupSettings.Intf.h"
#include "Korvane.UISettings.Intf.h"
#include "Zel.ObjectEditor.Resetable.h"
#include "Zel.SQLite3.DbCache.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.System.DebugSwitches.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.FormPlacement.Intf.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.SyntaxHighlighters.h"

#include <functional>

class TKorvaneSettings : public TKorvaneBaseSettings,
                         public IResetable,
                         public IKorvaneStartupSettings,
                         public IKorvaneUISettings,
                         public IKorvaneDbCacheSettings,
                         public IPlacementSettings,
                         public IUISettings
{
    Q_OBJECT
    Q_PROPERTY(TFont* ApplicationFont READ GetApplicationFont WRITE SetApplicationFont)
    Q_PROPERTY(TFont* MenuFont READ GetMenuFont WRITE SetMenuFont)
    Q_PROPERTY(TFont* EditorFont READ GetEditorFont WRITE SetEditorFont)
    Q_PROPERTY(bool ShowToolbar READ GetShowToolbar WRITE SetShowToolbar)
    Q_PROPERTY(bool ExplainCommands READ GetExplainCommands WRITE SetExplainCommands)
    Q_PROPERTY(bool LargeToolbarIcons READ GetLargeToolbarIcons WRITE SetLargeToolbarIcons)
    Q_PROPERTY(ZelSystemDebugSwitches::TDiagnosticLevel DiagnosticLevel READ GetDiagnosticLevel WRITE SetDiagnosticLevel)
    Q_PROPERTY(QString DiagnosticFiles READ GetDiagnosticFiles WRITE SetDiagnosticFiles)
    Q_PROPERTY(QString LookAndFeel READ GetLookAndFeel WRITE SetLookAndFeel)
    Q_PROPERTY(QString ThemeMode READ GetThemeMode WRITE SetThemeMode)
    Q_PROPERTY(QString LightTheme READ GetLightTheme WRITE SetLightTheme)
    Q_PROPERTY(QString DarkTheme READ GetDarkTheme WRITE SetDarkTheme)
    Q_PROPERTY(bool ShowFilter READ GetShowFilter WRITE SetShowFilter)
    Q_PROPERTY(bool CellSelect READ GetCellSelect WRITE SetCellSelect)
    Q_PROPERTY(bool ShowCellHints READ GetShowCellHints WRITE SetShowCellHints)
    Q_PROPERTY(bool CellAutoHeight READ GetCellAutoHeight WRITE SetCellAutoHeight)
    Q_PROPERTY(bool ShowImages READ GetShowImages WRITE SetShowImages)
    Q_PROPERTY(bool ShowJsonbAsText READ GetShowJsonbAsText WRITE SetShowJsonbAsText)
    Q_PROPERTY(bool FormatJsonbText READ GetFormatJsonbText WRITE SetFormatJsonbText)
    Q_PROPERTY(int MaxBlobSize READ GetMaxBlobSize WRITE SetMaxBlobSize)
    Q_PROPERTY(int MaxTextLength READ GetMaxTextLength WRITE SetMaxTextLength)
    Q_PROPERTY(int MaxCellLines READ GetMaxCellLines WRITE SetMaxCellLines)
    Q_PROPERTY(bool ShowEditButtons READ GetShowEditButtons WRITE SetShowEditButtons)
    Q_PROPERTY(bool ShowNullValues READ GetShowNullValues WRITE SetShowNullValues)
    Q_PROPERTY(bool ShowHyperlinks READ GetShowHyperlinks WRITE SetShowHyperlinks)
    Q_PROPERTY(ZelUISettingsIntf::TShowResults ShowResults READ GetShowResults WRITE SetShowResults)
    Q_PROPERTY(bool ThumbTracking READ GetThumbTracking WRITE SetThumbTracking)
    Q_PROPERTY(int MaxTextSize READ GetMaxTextSize WRITE SetMaxTextSize)
    Q_PROPERTY(bool HighlightSuspiciousValues READ GetHighlightSuspiciousValues WRITE SetHighlightSuspiciousValues)
    Q_PROPERTY(bool DblClickOpensRecordEditor READ GetDblClickOpensRecordEditor WRITE SetDblClickOpensRecordEditor)
    Q_PROPERTY(bool WordWrap READ GetWordWrap WRITE SetWordWrap)
    Q_PROPERTY(int TabWidth READ GetTabWidth WRITE SetTabWidth)
    Q_PROPERTY(bool SmartTabs READ GetSmartTabs WRITE SetSmartTabs)
    Q_PROPERTY(bool SingleInstance READ GetSingleInstance WRITE SetSingleInstance)
    Q_PROPERTY(bool ShowObjectDetails READ GetShowObjectDetails WRITE SetShowObjectDetails)
    Q_PROPERTY(bool ShowRecordCounts READ GetShowRecordCounts WRITE SetShowRecordCounts)
    Q_PROPERTY(bool AutoSaveFiles READ GetAutoSaveFiles WRITE SetAutoSaveFiles)
    Q_PROPERTY(bool GroupObjectsByType READ GetGroupObjectsByType WRITE SetGroupObjectsByType)
    Q_PROPERTY(bool GroupObjectsByAttached READ GetGroupObjectsByAttached WRITE SetGroupObjectsByAttached)
    Q_PROPERTY(bool ShowSystemTables READ GetShowSystemTables WRITE SetShowSystemTables)
    Q_PROPERTY(bool ShowShadowTables READ GetShowShadowTables WRITE SetShowShadowTables)
    Q_PROPERTY(bool ShowConstraintNames READ GetShowConstraintNames WRITE SetShowConstraintNames)
    Q_PROPERTY(TStringList* DataTransferWizardState READ GetDataTransferWizardState WRITE SetDataTransferWizardState)
    Q_PROPERTY(ZelUIGridOptions::TZelHorzAlignment HorzAlignment READ GetHorzAlignment WRITE SetHorzAlignment)
    Q_PROPERTY(ZelUIGridOptions::TZelVertAlignment VertAlignment READ GetVertAlignment WRITE SetVertAlignment)
    Q_PROPERTY(TStringList* Placements READ GetPlacements WRITE SetPlacements)
    Q_PROPERTY(TDbCache* DbCache READ GetDbCache WRITE SetDbCache)
    Q_PROPERTY(TExtensionListExt* AutoExtensions READ GetAutoExtensions WRITE SetAutoExtensions)
    Q_PROPERTY(TExtensionProfileList* ExtensionProfiles READ GetExtensionProfiles WRITE SetExtensionProfiles)
    Q_PROPERTY(TStringList* ExpandedNodes READ GetExpandedNodes WRITE SetExpandedNodes)
    Q_PROPERTY(TStringList* SQLFiles READ GetSQLFiles WRITE SetSQLFiles)
    Q_PROPERTY(TColumnsCache* ColumnsCache READ GetColumnsCache WRITE SetColumnsCache)
    Q_PROPERTY(QString ScriptLanguage READ GetScriptLanguage WRITE SetScriptLanguage)
    Q_PROPERTY(QString ScriptFile READ GetScriptFile WRITE SetScriptFile)
    Q_PROPERTY(TStringList* HiddenToolbars READ GetHiddenToolbars WRITE SetHiddenToolbars)
    Q_PROPERTY(TZelSyntaxHighlighterList* Highlighters READ GetHighlighters WRITE SetHighlighters)
    Q_PROPERTY(bool ImmediateEditor READ GetImmediateEditor WRITE SetImmediateEditor)
    Q_PROPERTY(bool AlignmentFixed READ GetAlignmentFixed WRITE SetAlignmentFixed)
    Q_PROPERTY(bool ConstraintNamesDefaulted READ GetConstraintNamesDefaulted WRITE SetConstraintNamesDefaulted)

public:
    Q_INVOKABLE explicit TKorvaneSettings(QObject* parent = nullptr);
    ~TKorvaneSettings() override;

    void SetDefaults() override;
    // The defaults, with the two values the start-up gives them: the BLOB
    // limit the data layer starts with (the defaults take the one in force,
    // which this very setting moves) and the mode an empty one becomes.
    void Reset() override;

    // LookAndFeel := the skin of ThemeMode; nothing while ThemeMode is empty.
    void ApplyTheme();
    // Only for the object the service hands out; a nested call does nothing.
    void ApplyHintSettings();
    void ApplyThumbTracking();
    // Whether this is the object the service hands out.
    bool IsServiceInstance() const;

    TFont* GetApplicationFont() const override { return FApplicationFont; }
    TFont* GetMenuFont() const override { return FMenuFont; }
    TFont* GetEditorFont() const override { return FEditorFont; }
    void SetApplicationFont(const TFont* Value) override { FApplicationFont->Assign(Value); }
    void SetMenuFont(const TFont* Value) override { FMenuFont->Assign(Value); }
    void SetEditorFont(const TFont* Value) override { FEditorFont->Assign(Value); }

    KORVANE_VALUE(bool, ShowToolbar)
    KORVANE_VALUE(bool, ExplainCommands)
    KORVANE_VALUE(bool, LargeToolbarIcons)
    KORVANE_VALUE(TDiagnosticLevel, DiagnosticLevel)
public:
    // What the diagnostics folder holds, read at each call; setting it does nothing.
    QString GetDiagnosticFiles() const;
    void SetDiagnosticFiles(const QString&) {}
    KORVANE_TEXT(LookAndFeel)
    KORVANE_TEXT(ThemeMode)
    KORVANE_TEXT(LightTheme)
    KORVANE_TEXT(DarkTheme)
    KORVANE_VALUE(bool, ShowFilter)
    KORVANE_VALUE(bool, CellSelect)
    KORVANE_VALUE(bool, ShowCellHints)
    KORVANE_VALUE(bool, CellAutoHeight)
    KORVANE_VALUE(bool, ShowImages)
    KORVANE_VALUE(bool, ShowJsonbAsText)
    KORVANE_VALUE(bool, FormatJsonbText)
    KORVANE_VALUE(int, MaxBlobSize)
    KORVANE_VALUE(int, MaxTextLength)
    KORVANE_VALUE(int, MaxCellLines)
    KORVANE_VALUE(bool, ShowEditButtons)
    KORVANE_VALUE(bool, ShowNullValues)
    KORVANE_VALUE(bool, ShowHyperlinks)
    KORVANE_VALUE(TShowResults, ShowResults)
    KORVANE_VALUE(bool, ThumbTracking)
    KORVANE_VALUE(int, MaxTextSize)
    KORVANE_VALUE(bool, HighlightSuspiciousValues)
    KORVANE_VALUE(bool, DblClickOpensRecordEditor)
    KORVANE_VALUE(bool, WordWrap)
    KORVANE_VALUE(int, TabWidth)
    KORVANE_VALUE(bool, SmartTabs)
    KORVANE_VALUE(bool, SingleInstance)
    KORVANE_VALUE(bool, ShowObjectDetails)
    KORVANE_VALUE(bool, ShowRecordCounts)
    KORVANE_VALUE(bool, AutoSaveFiles)
    KORVANE_VALUE(bool, GroupObjectsByType)
    KORVANE_VALUE(bool, GroupObjectsByAttached)
    KORVANE_VALUE(bool, ShowSystemTables)
    KORVANE_VALUE(bool, ShowShadowTables)
    KORVANE_VALUE(bool, ShowConstraintNames)
    KORVANE_LIST(TStringList, DataTransferWizardState)
    KORVANE_VALUE(TZelHorzAlignment, HorzAlignment)
    KORVANE_VALUE(TZelVertAlignment, VertAlignment)
    KORVANE_LIST(TStringList, Placements)
    KORVANE_LIST(TDbCache, DbCache)
    KORVANE_LIST(TExtensionListExt, AutoExtensions)
    KORVANE_LIST(TExtensionProfileList, ExtensionProfiles)
    KORVANE_LIST(TStringList, ExpandedNodes)
    KORVANE_LIST(TStringList, SQLFiles)
    KORVANE_LIST(TColumnsCache, ColumnsCache)
    KORVANE_TEXT(ScriptLanguage)
    KORVANE_TEXT(ScriptFile)
    KORVANE_LIST(TStringList, HiddenToolbars)
public:
    // The first read builds the default schemes a SetDefaults left owing.
    TZelSyntaxHighlighterList* GetHighlighters() const override;
    void SetHighlighters(const TZelSyntaxHighlighterList* Value) override;
    KORVANE_VALUE(bool, ImmediateEditor)
    KORVANE_VALUE(bool, AlignmentFixed)
    KORVANE_VALUE(bool, ConstraintNamesDefaulted)

private:
    void FontChanged(QObject* Sender, const QString& PropertyName);
    void ListChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void CopyLines(TStringList* Target, const TStringList* Value, const QString& Name);

    TZelSyntaxHighlighterList* FHighlighters;
    // The default schemes are built on the first read of the list rather than
    // by SetDefaults, while nothing outside has seen the list: a copy of the
    // settings (the options dialog makes two) replaces them at once.
    // Mutable: a read settles what a SetDefaults left owing.
    mutable bool FHighlightersOwed = false;
    mutable bool FHighlightersSeen = false;

    TFont* FApplicationFont;
    TFont* FMenuFont;
    TFont* FEditorFont;
};

// The editor font's name: "Consolas" when installed, else "Courier New"
// (whether installed or not).
QString DefaultEditorFontName();
// The widget side answers whether a font family is installed, and fills a
// font with the platform's icon-title font (false: the font stays as it is).
// Without them no font counts as installed and fonts keep their defaults.
void SetFontQuestions(std::function<bool(const QString& family)> installed,
                      std::function<bool(TFont& font)> iconTitleFont);
void AssignIconTitleFont(TFont* Font);

// The widget side of the tooltip rule: switch the application's tooltips on
// (hide pause 10000 ms) and enable the hints of every form.
struct THintPolicyHooks
{
    std::function<void()> ApplicationHints;
    std::function<void()> AllFormHints;
};
void SetHintPolicyHooks(THintPolicyHooks hooks);
// True while ApplyHintSettings runs (form activations then do nothing).
bool IsApplyingHintSettings();

// The object of the settings service: nullptr before the unit initialises.
TKorvaneSettings* SettingsObject();

class TKorvaneSettingsServiceFactory : public TServiceFactory
{
public:
    static IInterfacePtr CreateService();
    static TClass ClassType() { return &TKorvaneSettings::staticMetaObject; }
};

// The target of the binding of the settings' schemes to the program-wide
// highlighter list.
class THighlighterContainer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TZelSyntaxHighlighterList* Highlighters READ GetHighlighters WRITE SetHighlighters)

public:
    Q_INVOKABLE explicit THighlighterContainer(QObject* parent = nullptr) : QObject(parent) {}
    TZelSyntaxHighlighterList* GetHighlighters() const { return SyntaxHighlighters(); }
    void SetHighlighters(const TZelSyntaxHighlighterList* Value);
};

// True while the settings file is read.
bool IsLoadingSettings();
// Whether the last LoadSettings found a settings file.
bool SettingsFileFound();

// "<user data folder>Settings/Settings.json" and the all-users one.
QString UserSettingsFileName();
QString CommonSettingsFileName();

// The question asked before loading when an earlier version's settings
// exist; true means Yes. The dialog side installs its message box; without
// it the answer is No.
void SetImportQuestion(std::function<bool(const QString& text)> question);

// The start-up load: the import question, the user's file else the
// all-users file (errors swallowed, with a log line), then the repairs.
void LoadSettings();
// False when there is no file. Text that is not JSON changes nothing and is
// kept as FileName + ".bad". Protected keys are unprotected; plain keys of
// older files are taken as they are.
bool LoadSettingsFile(TKorvaneSettings* Settings, const QString& FileName);
// One line of ASCII JSON and CR LF, written to a temporary file and renamed
// over FileName; keys are written protected. Raises "Failed to create
// folder: " + folder, or the file error.
void SaveSettingsFile(TKorvaneSettings* Settings, const QString& FileName);
// SaveSettingsFile of the service's object to the user's file.
void SaveSettings();
// Before the first window: a file without a theme mode gets "System", its
// skin taken over as the light or dark skin.
void ApplyStartupTheme();
// The platform's light or dark setting changed.
void SystemThemeChanged();
