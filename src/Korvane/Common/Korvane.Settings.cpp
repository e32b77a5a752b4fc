/*
 * Keeps the program's settings object through the run: Init creates it, loads and repairs it and
 * pushes its values out, and Fini writes it back. The free functions and the object share one
 * state record, reached through Unit(), which also holds the callbacks the widget side installs.
 * Setters store a value and announce it by property name, and some then pass it on to the grids,
 * tooltips or debug level if the object is the registered one. Encryption keys are plain in memory
 * and protected only in the JSON, so each load ends by unprotecting them and each save protects
 * them in the JSON tree. Callbacks must be installed before Init to count for the constructor and
 * the start-up load.
 */
#include "Korvane.Settings.h"

#include "Korvane.Folders.h"
#include "Zel.Binding.Properties.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.DataProtection.h"
#include "Zel.System.DiagnosticsPurge.h"
#include "Zel.System.JSON.Serialization.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Rtti.h"
#include "Zel.UI.Grid.Options.h"
#include "Zel.UI.Themes.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QStringDecoder>

#include <algorithm>
#include <climits>

using namespace Qt::StringLiterals;

namespace {

// Settings stays null until Init stores the finished object. Loading and ApplyingHints are flags
// for the length of one operation and have to be cleared on every way out of it, also when
// something throws.
struct TSettingsUnit
{
    TKorvaneSettings* Settings = nullptr;
    THighlighterContainer* Container = nullptr;
    bool Loading = false;
    bool FileFound = false;
    bool ApplyingHints = false;
    THintPolicyHooks HintHooks;
    std::function<bool(const QString&)> FontInstalled;
    std::function<bool(TFont&)> IconTitleFont;
    std::function<bool(const QString&)> ImportQuestion;
    std::shared_ptr<IDataProtection> Protection;
};

// Built on the first call, so callers do not depend on the order in which static objects of
// different units are constructed.
TSettingsUnit& Unit()
{
    static auto* unit = new TSettingsUnit();   // lives for the whole run
    return *unit;
}

IDataProtection& Protection()
{
    TSettingsUnit& u = Unit();
    // Made when the first key needs it and then kept, so protecting and unprotecting go through
    // the same object and the same key file.
    if (!u.Protection)
        u.Protection = CreateDataProtection(GetUserDataFolder() + u"Settings/Settings.key"_s);
    return *u.Protection;
}

} // namespace

// --- the settings object ------------------------------------------------------

TKorvaneSettings::TKorvaneSettings(QObject* parent)
    : TKorvaneBaseSettings(parent),
      FDataTransferWizardState(new TStringList(this)),
      FPlacements(new TStringList(this)),
      FDbCache(new TDbCache(this)),
      FAutoExtensions(new TExtensionListExt(this)),
      FExtensionProfiles(new TExtensionProfileList(this)),
      FExpandedNodes(new TStringList(this)),
      FSQLFiles(new TStringList(this)),
      FColumnsCache(new TColumnsCache(this)),
      FHiddenToolbars(new TStringList(this)),
      FHighlighters(new TZelSyntaxHighlighterList(this)),
      FApplicationFont(new TFont(this)),
      FMenuFont(new TFont(this)),
      FEditorFont(new TFont(this))
{
    // Taken from the debug switch itself and not from the settings file: SetDiagnosticLevel
    // ignores values while a file is being loaded.
    FDiagnosticLevel = ReadDebugLevel();
    AssignIconTitleFont(FApplicationFont);
    AssignIconTitleFont(FMenuFont);
    // Fonts and these lists can be changed in place, without a setter of this class, so their own
    // notices are turned into property changes here. The string lists are not observed; for them
    // CopyLines sends the notice.
    for (TFont* font : {FApplicationFont, FMenuFont, FEditorFont})
        font->AddObserver(TPropertyChangedEvent::Of<&TKorvaneSettings::FontChanged>(this));
    for (TZelObjectListBase* list : std::initializer_list<TZelObjectListBase*> {FDbCache, FColumnsCache,
                                                                               FAutoExtensions, FExtensionProfiles})
        list->AddObserver(TZelCollectionNotifyEvent::Of<&TKorvaneSettings::ListChanged>(this));
    FShowConstraintNames = true;
    // Unit().Settings does not point to this object yet, so the setters called from here store
    // their values but push no limits, tooltips or thumb tracking. Init pushes the last two once
    // the pointer is set.
    SetDefaults();
}

// The fonts and lists are children, deleted by the QObject base after this destructor has
// finished. Detaching first keeps a late notice from calling into an object whose own part is
// already gone.
TKorvaneSettings::~TKorvaneSettings()
{
    for (TFont* font : {FApplicationFont, FMenuFont, FEditorFont})
        font->RemoveObserver(TPropertyChangedEvent::Of<&TKorvaneSettings::FontChanged>(this));
    for (TZelObjectListBase* list : std::initializer_list<TZelObjectListBase*> {FDbCache, FColumnsCache,
                                                                               FAutoExtensions, FExtensionProfiles})
        list->RemoveObserver(TZelCollectionNotifyEvent::Of<&TKorvaneSettings::ListChanged>(this));
}

// Compares addresses, so an equal copy gives false, and so does the registered object itself while
// it is still being constructed.
bool TKorvaneSettings::IsServiceInstance() const
{
    return Unit().Settings == this;
}

// Only the sender matters: a new size or colour is reported as a change of the whole font
// property.
void TKorvaneSettings::FontChanged(QObject* Sender, const QString&)
{
    if (Sender == FApplicationFont)
        NotifyPropertyChanged(u"ApplicationFont"_s);
    else if (Sender == FMenuFont)
        NotifyPropertyChanged(u"MenuFont"_s);
    else if (Sender == FEditorFont)
        NotifyPropertyChanged(u"EditorFont"_s);
}

void TKorvaneSettings::ListChanged(QObject* Sender, QObject*, TZelCollectionNotification)
{
    // every kind of notice, so one copy into a list notifies several times
    if (Sender == FDbCache)
        NotifyPropertyChanged(u"DbCache"_s);
    else if (Sender == FColumnsCache)
        NotifyPropertyChanged(u"ColumnsCache"_s);
    else if (Sender == FAutoExtensions)
        NotifyPropertyChanged(u"AutoExtensions"_s);
    else if (Sender == FExtensionProfiles)
        NotifyPropertyChanged(u"ExtensionProfiles"_s);
}

// One token gives the method, the field and the announced name: ShowFilter yields SetShowFilter,
// FShowFilter and "ShowFilter". The name has to match the Q_PROPERTY, because listeners and
// bindings go by that text.
#define KORVANE_SETTER(Type, Name)                                                               \
    void TKorvaneSettings::Set##Name(Type Value)                                                 \
    {                                                                                            \
        SetPropertyValue(F##Name, Value, QStringLiteral(#Name));                                 \
    }

KORVANE_SETTER(bool, ShowToolbar)
KORVANE_SETTER(bool, LargeToolbarIcons)
KORVANE_SETTER(bool, ShowFilter)
KORVANE_SETTER(bool, CellSelect)
KORVANE_SETTER(bool, ShowCellHints)
KORVANE_SETTER(bool, CellAutoHeight)
KORVANE_SETTER(bool, ShowImages)
KORVANE_SETTER(bool, ShowJsonbAsText)
KORVANE_SETTER(bool, FormatJsonbText)
KORVANE_SETTER(bool, ShowEditButtons)
KORVANE_SETTER(bool, ShowNullValues)
KORVANE_SETTER(bool, ShowHyperlinks)
KORVANE_SETTER(TShowResults, ShowResults)
KORVANE_SETTER(bool, HighlightSuspiciousValues)
KORVANE_SETTER(bool, DblClickOpensRecordEditor)
KORVANE_SETTER(bool, WordWrap)
KORVANE_SETTER(bool, SmartTabs)
KORVANE_SETTER(bool, SingleInstance)
KORVANE_SETTER(bool, ShowObjectDetails)
KORVANE_SETTER(bool, ShowRecordCounts)
KORVANE_SETTER(bool, AutoSaveFiles)
KORVANE_SETTER(bool, GroupObjectsByType)
KORVANE_SETTER(bool, GroupObjectsByAttached)
KORVANE_SETTER(bool, ShowSystemTables)
KORVANE_SETTER(bool, ShowShadowTables)
KORVANE_SETTER(bool, ShowConstraintNames)
KORVANE_SETTER(TZelHorzAlignment, HorzAlignment)
KORVANE_SETTER(TZelVertAlignment, VertAlignment)
KORVANE_SETTER(const QString&, ScriptLanguage)
KORVANE_SETTER(const QString&, ScriptFile)
KORVANE_SETTER(bool, ImmediateEditor)
#undef KORVANE_SETTER

#define KORVANE_CLAMPED_SETTER(Name, Low, High)                                                  \
    void TKorvaneSettings::Set##Name(int Value)                                                  \
    {                                                                                            \
        SetPropertyValue(F##Name, std::clamp(Value, Low, High), QStringLiteral(#Name));          \
    }

KORVANE_CLAMPED_SETTER(MaxBlobSize, 1000, 1000000)
KORVANE_CLAMPED_SETTER(MaxTextSize, 1, INT_MAX)
KORVANE_CLAMPED_SETTER(TabWidth, 2, INT_MAX)
#undef KORVANE_CLAMPED_SETTER

void TKorvaneSettings::SetMaxTextLength(int Value)
{
    // Clamped before the comparison, so a value outside the range can turn out to be no change:
    // with 128 stored, 50 becomes 128 and the method returns without a push or a notice.
    Value = std::clamp(Value, 128, 100000);
    if (FMaxTextLength == Value)
        return;
    FMaxTextLength = Value;
    // The default goes out before the notice, so a listener that reacts to the change already
    // works with the new limit.
    if (IsServiceInstance())
        SetDefaultMaxDisplayTextLength(Value);
    NotifyPropertyChanged(u"MaxTextLength"_s);
}

void TKorvaneSettings::SetMaxCellLines(int Value)
{
    // Same scheme as SetMaxTextLength: 0 becomes 1 and 5000 becomes 1000 before the comparison.
    Value = std::clamp(Value, 1, 1000);
    if (FMaxCellLines == Value)
        return;
    FMaxCellLines = Value;
    if (IsServiceInstance())
        SetDefaultMaxCellLines(Value);
    NotifyPropertyChanged(u"MaxCellLines"_s);
}

void TKorvaneSettings::SetExplainCommands(bool Value)
{
    if (FExplainCommands != Value) {
        FExplainCommands = Value;
        NotifyPropertyChanged(u"ExplainCommands"_s);
    }
    // Outside the comparison on purpose of effect: setting the same value again still reapplies
    // the tooltip rule, though no notice is sent.
    ApplyHintSettings();
}

void TKorvaneSettings::SetThumbTracking(bool Value)
{
    if (FThumbTracking != Value) {
        FThumbTracking = Value;
        NotifyPropertyChanged(u"ThumbTracking"_s);
    }
    // Also reached with an unchanged value, which brings the grids back in line if their switch
    // differs from the option.
    ApplyThumbTracking();
}

// A mark for RepairSettings rather than an option, so it is stored without a notice. The same
// holds for ConstraintNamesDefaulted.
void TKorvaneSettings::SetAlignmentFixed(bool Value)
{
    FAlignmentFixed = Value;
}

void TKorvaneSettings::SetConstraintNamesDefaulted(bool Value)
{
    FConstraintNamesDefaulted = Value;
}

void TKorvaneSettings::SetDiagnosticLevel(TDiagnosticLevel Value)
{
    // The loading flag belongs to the unit, not to the object: while LoadSettings reads a file, a
    // level stored in it is ignored and the one read by the constructor stands.
    if (IsLoadingSettings() || FDiagnosticLevel == Value)
        return;
    FDiagnosticLevel = Value;
    if (IsServiceInstance())
        WriteDebugLevel(Value);   // takes effect at the next start
    NotifyPropertyChanged(u"DiagnosticLevel"_s);
}

QString TKorvaneSettings::GetDiagnosticFiles() const
{
    return DiagnosticsFolderSummary();
}

void TKorvaneSettings::SetLookAndFeel(const QString& Value)
{
    // Compared in normalized form, so another spelling of the current skin that normalizes to the
    // same name is no change.
    const QString name = NormalizeSkinName(Value);
    if (FLookAndFeel == name)
        return;
    FLookAndFeel = name;
    // Runs before the notice, so a listener that switches to the new skin finds the fixes already
    // applied.
    ApplyOwnSkinFixes(name);
    NotifyPropertyChanged(u"LookAndFeel"_s);
}

void TKorvaneSettings::SetLightTheme(const QString& Value)
{
    const QString name = NormalizeSkinName(Value);
    if (FLightTheme == name)
        return;
    FLightTheme = name;
    NotifyPropertyChanged(u"LightTheme"_s);
    // If the mode currently resolves to the other theme, LookAndFeel comes out as it was and
    // SetLookAndFeel stops at its comparison.
    ApplyTheme();
}

void TKorvaneSettings::SetDarkTheme(const QString& Value)
{
    const QString name = NormalizeSkinName(Value);
    if (FDarkTheme == name)
        return;
    FDarkTheme = name;
    NotifyPropertyChanged(u"DarkTheme"_s);
    ApplyTheme();
}

void TKorvaneSettings::SetThemeMode(const QString& Value)
{
    if (FThemeMode == Value)
        return;
    FThemeMode = Value;
    NotifyPropertyChanged(u"ThemeMode"_s);
    ApplyTheme();
}

// The mode, light and dark setters all end here, so the skin is right whichever of them is set
// last. While the mode is empty, as SetDefaults leaves it, a LookAndFeel read from a file stays
// untouched until ApplyStartupTheme takes it over.
void TKorvaneSettings::ApplyTheme()
{
    if (FThemeMode.isEmpty())
        return;
    SetLookAndFeel(ThemeSkinName(ThemeModeFromName(FThemeMode, 0), FLightTheme, FDarkTheme));
}

void TKorvaneSettings::CopyLines(TStringList* Target, const TStringList* Value, const QString& Name)
{
    // A null, the list itself or a list with equal content changes nothing, so a copy gives one
    // notice at most.
    if (!Value || Value == Target || SameObjects(Value, Target))
        return;
    Target->Assign(Value);
    NotifyPropertyChanged(Name);
}

void TKorvaneSettings::SetDataTransferWizardState(const TStringList* Value)
{
    CopyLines(FDataTransferWizardState, Value, u"DataTransferWizardState"_s);
}

void TKorvaneSettings::SetPlacements(const TStringList* Value)
{
    CopyLines(FPlacements, Value, u"Placements"_s);
}

void TKorvaneSettings::SetExpandedNodes(const TStringList* Value)
{
    CopyLines(FExpandedNodes, Value, u"ExpandedNodes"_s);
}

void TKorvaneSettings::SetSQLFiles(const TStringList* Value)
{
    CopyLines(FSQLFiles, Value, u"SQLFiles"_s);
}

void TKorvaneSettings::SetHiddenToolbars(const TStringList* Value)
{
    CopyLines(FHiddenToolbars, Value, u"HiddenToolbars"_s);
}

TZelSyntaxHighlighterList* TKorvaneSettings::GetHighlighters() const
{
    if (FHighlightersOwed) {
        // Cleared before the build, so a call that comes back to this getter meanwhile does not
        // start a second one.
        FHighlightersOwed = false;
        ResetDefaultHighlighters(FHighlighters);
    }
    // From here on a caller may hold the pointer, so SetDefaults has to refill the list at once
    // instead of leaving it empty and owed.
    FHighlightersSeen = true;
    return FHighlighters;
}

void TKorvaneSettings::SetHighlighters(const TZelSyntaxHighlighterList* Value)
{
    if (!Value || Value == FHighlighters)
        return;
    if (FHighlightersOwed && ObserverCount() == 0) {
        // Nobody could see the owed schemes nor hear the notice: what the
        // list holds after the copy is all that could differ.
        FHighlightersOwed = false;
        FHighlighters->Assign(Value);
        return;
    }
    // Asks the getter, not the field, so that owed schemes are built first. The field would still
    // be empty: an empty Value would then pass as equal, and the default schemes would appear at
    // the next read.
    if (SameObjects(Value, GetHighlighters()))
        return;
    FHighlighters->Assign(Value);
    NotifyPropertyChanged(u"Highlighters"_s);
}

// No notice is sent here or in the three setters below: CopyFrom changes the list, and the list's
// own notices reach ListChanged.
void TKorvaneSettings::SetDbCache(const TDbCache* Value)
{
    if (Value && Value != FDbCache)
        FDbCache->CopyFrom(*Value);
}

void TKorvaneSettings::SetAutoExtensions(const TExtensionListExt* Value)
{
    if (Value && Value != FAutoExtensions)
        FAutoExtensions->CopyFrom(*Value);
}

void TKorvaneSettings::SetExtensionProfiles(const TExtensionProfileList* Value)
{
    if (Value && Value != FExtensionProfiles)
        FExtensionProfiles->CopyFrom(*Value);
}

void TKorvaneSettings::SetColumnsCache(const TColumnsCache* Value)
{
    if (Value && Value != FColumnsCache)
        FColumnsCache->CopyFrom(*Value);
}

void TKorvaneSettings::ApplyHintSettings()
{
    TSettingsUnit& u = Unit();
    // The flag stops a hook that leads back here, for example by setting ExplainCommands, from
    // running the hooks again inside themselves.
    if (!IsServiceInstance() || u.ApplyingHints)
        return;
    u.ApplyingHints = true;
    try {
        if (u.HintHooks.ApplicationHints)
            u.HintHooks.ApplicationHints();
        ::SetExplainCommands(FExplainCommands);
        // Forms come after the option has been handed on above. The leading :: there selects the
        // free function; the bare name would be this class's setter, which calls this method.
        if (u.HintHooks.AllFormHints)
            u.HintHooks.AllFormHints();
    } catch (...) {
        // Without this a throwing hook would leave the flag set, and each later call would return
        // at the guard.
        u.ApplyingHints = false;
        throw;
    }
    u.ApplyingHints = false;
}

void TKorvaneSettings::ApplyThumbTracking()
{
    if (IsServiceInstance() && GridThumbTracking() != FThumbTracking)
        SetGridThumbTracking(FThumbTracking);
}

void TKorvaneSettings::Reset()
{
    SetDefaults();
    SetMaxBlobSize(100000);
    // SetDefaults has just emptied the mode, so a name set here counts as a change and ApplyTheme
    // derives LookAndFeel from the default light and dark skins.
    SetThemeMode(ThemeModeName(2));
}

void TKorvaneSettings::SetDefaults()
{
    TKorvaneBaseSettings::SetDefaults();
    AssignIconTitleFont(FApplicationFont);
    AssignIconTitleFont(FMenuFont);
    FEditorFont->SetName(DefaultEditorFontName());
    // The editor and menu fonts take size and colour from the application font, so that one has to
    // be assigned first.
    FEditorFont->SetSize(FApplicationFont->Size());
    FEditorFont->SetColor(FApplicationFont->Color());
    FMenuFont->SetSize(FApplicationFont->Size());
    FMenuFont->SetColor(FApplicationFont->Color());

    // The four theme values go straight into the fields: the defaults announce no theme change and
    // apply no skin fixes.
    FThemeMode.clear();
    FLightTheme = u"DeepWhite"_s;
    FDarkTheme = u"DeepBlack"_s;
    FLookAndFeel = u"DeepWhite"_s;

    SetShowToolbar(true);
    SetLargeToolbarIcons(false);
    SetExplainCommands(true);
    SetWordWrap(true);
    SetTabWidth(2);
    SetSmartTabs(true);
    SetHighlightSuspiciousValues(true);
    SetAutoSaveFiles(true);
    SetShowObjectDetails(false);
    SetShowEditButtons(true);
    SetShowRecordCounts(false);
    SetShowSystemTables(false);
    SetShowShadowTables(false);
    SetShowConstraintNames(true);
    SetGroupObjectsByType(false);
    SetGroupObjectsByAttached(false);
    SetShowNullValues(true);
    SetShowHyperlinks(false);
    SetCellSelect(false);
    SetShowCellHints(false);
    SetCellAutoHeight(true);
    SetShowFilter(true);
    SetShowRowid(true);
    SetShowImages(true);
    SetShowJsonbAsText(true);
    SetFormatJsonbText(true);
    SetThumbTracking(false);
    SetImmediateEditor(false);
    SetMaxTextSize(1);
    SetShowResults(srGrid);
    SetSingleInstance(false);
    // Passes through the clamping setter: a limit in force of 500 would be stored as 1000.
    SetMaxBlobSize(DefaultMaxBlobSize());
    SetMaxTextLength(1024);
    SetMaxCellLines(16);
    SetDblClickOpensRecordEditor(false);

    FHiddenToolbars->Clear();
    // Building the schemes is put off only while nobody has been given the list. Once it has been
    // read, its holders would see it empty, so it is refilled in place.
    if (!FHighlightersSeen && DefaultHighlightersInstalled()) {
        FHighlighters->Clear();
        FHighlightersOwed = true;
    } else {
        ResetDefaultHighlighters(FHighlighters);
    }
}

ZEL_REGISTER_CLASS(TKorvaneSettings, IResetable, IKorvaneStartupSettings, IKorvaneUISettings,
                   IKorvaneDbCacheSettings, IPlacementSettings, IUISettings)

// --- fonts and hints ------------------------------------------------------------

QString DefaultEditorFontName()
{
    const auto& installed = Unit().FontInstalled;
    return installed && installed(u"Consolas"_s) ? u"Consolas"_s : u"Courier New"_s;
}

// The settings constructor asks both through SetDefaults, so they reach the program's object only
// if installed before Init; a later Reset asks them again.
void SetFontQuestions(std::function<bool(const QString&)> installed, std::function<bool(TFont&)> iconTitleFont)
{
    Unit().FontInstalled = std::move(installed);
    Unit().IconTitleFont = std::move(iconTitleFont);
}

void AssignIconTitleFont(TFont* Font)
{
    const auto& source = Unit().IconTitleFont;
    if (!Font || !source)
        return;
    // Filled apart and assigned only on success, so a source that writes something and then
    // reports failure leaves Font as it was.
    TFont system;
    if (source(system))
        Font->Assign(&system);
}

void SetHintPolicyHooks(THintPolicyHooks hooks)
{
    Unit().HintHooks = std::move(hooks);
}

bool IsApplyingHintSettings()
{
    return Unit().ApplyingHints;
}

// --- the service --------------------------------------------------------------

TKorvaneSettings* SettingsObject()
{
    return Unit().Settings;
}

IInterfacePtr TKorvaneSettingsServiceFactory::CreateService()
{
    TKorvaneSettings* s = Unit().Settings;
    // Handed out without ownership, since Unit() keeps the object for the whole run and releasing
    // the service must not delete it.
    return s ? NonOwningService(static_cast<IKorvaneBaseSettings*>(s)) : nullptr;
}

ZEL_REGISTER_SERVICE_FACTORY(TKorvaneSettingsServiceFactory)

void THighlighterContainer::SetHighlighters(const TZelSyntaxHighlighterList* Value)
{
    // Copies into the existing list, so pointers to the program-wide list stay valid. With no such
    // list nothing happens.
    if (SyntaxHighlighters())
        SyntaxHighlighters()->Assign(Value);
}

ZEL_REGISTER_CLASS(THighlighterContainer)

bool IsLoadingSettings()
{
    return Unit().Loading;
}

bool SettingsFileFound()
{
    return Unit().FileFound;
}

QString UserSettingsFileName()
{
    return GetUserDataFolder() + u"Settings/Settings.json"_s;
}

QString CommonSettingsFileName()
{
    return GetCommonDataFolder() + u"Settings/Settings.json"_s;
}

void SetImportQuestion(std::function<bool(const QString&)> question)
{
    Unit().ImportQuestion = std::move(question);
}

// --- the file -----------------------------------------------------------------

namespace {

const QString ImportQuestionText = u"Import your settings and registered databases from a previous version of Korvane?"_s;

// The stored form of a key: protected, the empty key stays empty.
void ProtectMember(TJSONValue* content, QStringView name)
{
    if (!content)
        return;
    TJSONValue* member = content->Find(name);
    if (member && member->Kind() == TJSONValue::jkString && !member->RawText().isEmpty())
        *member = TJSONValue::String(Protection().Protect(member->RawText()));
}

// A serialized object keeps its members under "Value". Anything else, null included, gives null,
// so callers can pass on the result of a Find unchecked.
TJSONValue* ContentOf(TJSONValue* object)
{
    return object && object->IsObject() ? object->Find(u"Value") : nullptr;
}

// Walks Value, Items and each item's Value, then repeats for the databases attached to it. An
// entry with two attached ones gets three keys protected; the recursion ends where DbItems is
// missing or has no items.
void ProtectItems(TJSONValue* list)
{
    TJSONValue* content = ContentOf(list);
    TJSONValue* items = content ? content->Find(u"Items") : nullptr;
    if (!items || !items->IsArray())
        return;
    for (qsizetype i = 0; i < items->Count(); ++i) {
        TJSONValue* item = ContentOf(&items->At(i));
        ProtectMember(item, u"EncryptionKey");
        if (item)
            ProtectItems(item->Find(u"DbItems"));
    }
}

// Gives the key in plain form: unprotected text comes back unchanged, and text that cannot be
// unprotected becomes an empty key, so the database entry itself stays in the list.
QString PlainKey(const QString& stored)
{
    if (!IsProtectedText(stored))
        return stored;   // a plain key of an older file
    QString plain;
    if (Protection().Unprotect(stored, plain))
        return plain;
    TLogging::Log(u"A stored encryption key could not be unprotected; it was dropped"_s);
    return {};
}

void UnprotectItem(TDbItem* item)
{
    item->SetEncryptionKey(PlainKey(item->EncryptionKey()));
}

// The counterpart of ProtectItems, but on the live object: the default key, each registered
// database and each one attached to it.
void UnprotectKeys(TKorvaneSettings* s)
{
    s->SetDefaultEncryptionKey(PlainKey(s->GetDefaultEncryptionKey()));
    for (TDbCacheItem* item : *s->GetDbCache()) {
        UnprotectItem(item);
        for (TDbItem* attached : *item->DbItems())
            UnprotectItem(attached);
    }
}

// The byte order mark picks the encoding and is cut off, three bytes for UTF-8 and two for UTF-16.
// FF FE 7B 00 thus gives "{", while FE FF 00 7B gives the same in the other byte order.
QString DecodeSettingsText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE).decode(bytes.mid(2));
    // The file is written as ASCII; the locale's charset here is UTF-8.
    return QString::fromUtf8(bytes);
}

void KeepUnreadableFile(const QString& fileName)
{
    const QString bad = fileName + u".bad"_s;
    // QFile::copy does not overwrite, so an older copy has to go first; only the latest unreadable
    // file is kept.
    QFile::remove(bad);
    if (QFile::copy(fileName, bad))
        TLogging::Log(u"The settings file is not readable JSON; it was kept as "_s + bad);
    else
        TLogging::Log(u"The settings file is not readable JSON and could not be kept as "_s + bad);
}

// Runs after each LoadSettings, also when no file was found or reading failed, so later code finds
// type mappings and schemes filled in as far as defaults exist.
void RepairSettings(TKorvaneSettings* s)
{
    TDLTypeMappingsExt* mappings = s->GetTypeMappings();
    const TDLTypeMappings* defaults = DefaultTypeMappings();
    mappings->BeginUpdate();
    if (mappings->IsEmpty() && defaults)
        mappings->Assign(*defaults);
    mappings->EnsureFrom(defaults);
    mappings->EnsureSQLiteTypeMappings();
    mappings->Sort();
    mappings->EndUpdate();

    if (s->GetHighlighters()->IsEmpty())
        ResetDefaultHighlighters(s->GetHighlighters());
    else
        AddMissingDefaultHighlighters(s->GetHighlighters());

    // A one-time step: while the mark is false the alignments are set to their defaults. The mark
    // is saved with the settings, so an alignment the user picks later survives the next load. The
    // block below does the same for ShowConstraintNames.
    if (!s->GetAlignmentFixed()) {
        s->SetHorzAlignment(taDefault);
        s->SetVertAlignment(taVDefault);
        s->SetAlignmentFixed(true);
    }
    if (!s->GetConstraintNamesDefaulted()) {
        s->SetShowConstraintNames(true);
        s->SetConstraintNamesDefaulted(true);
    }
    TStringList* placements = s->GetPlacements();
    // Entries under these three names are dropped at each load, so a placement stored for them
    // does not carry over to the next start.
    for (const QString& name : {u"DDLCompare"_s, u"SchemaCompare"_s, u"DataCompare"_s}) {
        const qsizetype i = placements->IndexOfName(name);
        if (i >= 0)
            placements->Delete(i);
    }
}

} // namespace

bool LoadSettingsFile(TKorvaneSettings* Settings, const QString& FileName)
{
    if (!QFileInfo::exists(FileName))
        return false;
    QFile file(FileName);
    // A file that exists but cannot be opened raises instead of returning false, so LoadSettings
    // does not treat it as missing and turn to the all-users file.
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(LoadResString(u"Cannot open file"_s) + u" \""_s + FileName + u"\". "_s + file.errorString());
    const QString text = DecodeSettingsText(file.readAll());
    file.close();
    // The whole text is parsed once before the object is touched, so broken JSON cannot leave it
    // half filled. An empty file is not kept as a bad one.
    if (!text.isEmpty() && !TJSONValue::Parse(text)) {
        KeepUnreadableFile(FileName);
        // True because a file was there: LoadSettings then stays with the current values and does
        // not read the all-users file.
        return true;
    }
    try {
        JSONStringToObject(text, Settings);
    } catch (...) {
        // Keys read before the failure are still in their stored form. LoadSettings goes on with
        // the object, and the protected text would otherwise be used as the key itself.
        UnprotectKeys(Settings);   // what was read keeps its plain keys
        throw;
    }
    UnprotectKeys(Settings);
    return true;
}

void SaveSettingsFile(TKorvaneSettings* Settings, const QString& FileName)
{
    // Protection is applied to this tree and not to the object, so the running program keeps its
    // plain keys and can save at any time.
    TJSONValue json = ObjectToJSON(Settings);
    TJSONValue* content = ContentOf(&json);
    ProtectMember(content, u"DefaultEncryptionKey");
    if (content)
        ProtectItems(content->Find(u"DbCache"));
    const QString text = json.ToString() + u"\r\n"_s;

    const QString folder = QFileInfo(FileName).absolutePath() + u'/';
    if (!QDir().mkpath(folder))
        throw Exception(LoadResString(u"Failed to create folder: "_s) + folder);
    // A crash while writing leaves the previous file in place.
    QSaveFile file(FileName);
    // The steps stop at the first failure. Without a commit QSaveFile discards its temporary file,
    // and FileName is not touched.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toLatin1()) < 0 || !file.commit())
        throw Exception(LoadResString(u"Cannot create file"_s) + u" \""_s + FileName + u"\". "_s + file.errorString());
}

void SaveSettings()
{
    if (TKorvaneSettings* s = Unit().Settings)
        SaveSettingsFile(s, UserSettingsFileName());
}

void LoadSettings()
{
    TSettingsUnit& u = Unit();
    TKorvaneSettings* s = u.Settings;
    if (!s)
        return;
    // The import comes before the load, so what it copies is already in place when the files are
    // read below.
    const QString previous = GetPreviousVersionSettingsFolder();
    if (!previous.isEmpty() && u.ImportQuestion && u.ImportQuestion(LoadResString(ImportQuestionText))) {
        try {
            ImportPreviousSettings(previous);
        } catch (const std::exception& e) {
            // what was copied stays; the rest of the start goes on
            TLogging::Log(u"Importing the earlier settings failed: "_s + QString::fromLocal8Bit(e.what()));
        }
    }

    u.FileFound = false;
    // Makes SetDiagnosticLevel ignore the level in the file. Both handlers below swallow the
    // exception, so the flag is reset on every path.
    u.Loading = true;
    try {
        u.FileFound = LoadSettingsFile(s, UserSettingsFileName());
        // Tried only when the user has no file; the two files are not merged.
        if (!u.FileFound)
            u.FileFound = LoadSettingsFile(s, CommonSettingsFileName());
    } catch (const std::exception& e) {
        TLogging::Log(u"The settings file was read only in part: "_s + QString::fromUtf8(e.what()));
    } catch (...) {
        TLogging::Log(u"The settings file was read only in part"_s);
    }
    u.Loading = false;
    RepairSettings(s);
}

void ApplyStartupTheme()
{
    TKorvaneSettings* s = Unit().Settings;
    if (!s)
        return;
    // With a mode in the file the theme setters have already settled the skin. The fixes are still
    // run here, because SetLookAndFeel skips them when the name equals the default.
    if (!s->GetThemeMode().isEmpty()) {
        ApplyOwnSkinFixes(s->GetLookAndFeel());
        return;
    }
    // The stored skin has to be taken over before the mode is set. The mode is still empty, so
    // these setters leave LookAndFeel alone; a dark skin becomes DarkTheme, and SetThemeMode then
    // chooses between the two. In the reverse order the stored name would be overwritten first.
    if (SettingsFileFound() && !s->GetLookAndFeel().isEmpty()) {
        if (IsDarkSkinName(s->GetLookAndFeel()))
            s->SetDarkTheme(s->GetLookAndFeel());
        else
            s->SetLightTheme(s->GetLookAndFeel());
    }
    s->SetThemeMode(u"System"_s);
    ApplyOwnSkinFixes(s->GetLookAndFeel());
}

void SystemThemeChanged()
{
    TKorvaneSettings* s = Unit().Settings;
    if (!s || s->GetThemeMode().compare(u"System"_s, Qt::CaseInsensitive) != 0)
        return;
    // The cached answer has to go first, or ApplyTheme could resolve the mode to the old light or
    // dark state.
    ResetSystemThemeCache();
    s->ApplyTheme();
}

// --- unit initialisation ----------------------------------------------------------

namespace {

void Init()
{
    TSettingsUnit& u = Unit();
    // The pointer is stored only after the constructor returns, and LoadSettings does nothing
    // without it.
    u.Settings = new TKorvaneSettings();   // lives for the whole run
    LoadSettings();
    // The constructor could not push its defaults, so both values are applied here, whether or not
    // a file changed them.
    u.Settings->ApplyHintSettings();
    u.Settings->ApplyThumbTracking();
    // copies the schemes into the program-wide list now and on every change
    u.Container = new THighlighterContainer();
    PropertyBinding().Add(u.Settings, u"Highlighters"_s, u.Container, u"Highlighters"_s);
}

// Only saves. The settings object and the container are not deleted, so pointers held by other
// units stay valid, and a failed save is logged without stopping the shutdown.
void Fini()
{
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        TLogging::Log(u"The settings could not be saved: "_s + QString::fromUtf8(e.what()));
    }
}

const TUnitRegistration unitReg("Korvane.Settings", uoSettings, &Init, &Fini);

} // namespace
