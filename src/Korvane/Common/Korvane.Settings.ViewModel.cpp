/*
 * Builds the options dialog's model from a table of rows, each naming a settings property, its
 * page, group and label, and the kind of editor row it needs. The constructor turns each row into
 * a comma-separated description string and adds a property for it, then looks up the pick lists
 * and the command row again by name to give them their items and handlers. The SQLite library list
 * is filled by a method that also serves as its refresh handler, so opening the dialog and
 * refreshing give the list by the same steps. The unit registration at the end registers the model
 * class with the object editor.
 */
#include "Korvane.Settings.ViewModel.h"

#include "Korvane.Settings.h"
#include "Zel.ObjectEditor.Base.h"
#include "Zel.ObjectEditor.CommandProp.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.ObjectEditor.StringProp.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Classes.h"
#include "Zel.System.DiagnosticsPurge.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.Themes.h"

using namespace Qt::StringLiterals;

namespace {

// The editor of the two theme rows lives with the widgets; it is found by the
// name it registers under, so this model needs none of its code.
TPropertyEditorClass ThemeEditorClass()
{
    // A linear search over the registered editors that stops at the first match. Entries without a
    // class are skipped before className is called on them. The name is compared as text, so
    // renaming the widget class without changing this literal makes the search end in nullptr.
    for (TPropertyEditorClass editor : TObjectEditor::PropertyEditors())
        if (editor->Class && QLatin1StringView(editor->Class->className()) == "TVclThemePropertyEditor"_L1)
            return editor;
    // No match is a valid result: the caller then leaves the theme rows with the editor they
    // already have.
    return nullptr;
}

// One line of the settings table. It holds only pointers to literals, which live as long as the
// program, so the table can be static and needs no cleanup.
struct TRow
{
    // Page and Group are source texts that are translated when the row string is built. A row
    // names its page by this text, so rows of one page need not stand together: General appears
    // both before and after the Tree panel rows.
    const char16_t* Page;
    const char16_t* Group;
    // The key the row is added under and later looked up by. It is never translated, and the
    // special cases in the constructor compare against it, so a rename has to be made there too.
    const char16_t* Property;
    const char16_t* Label;   // nullptr: no label
    enum TKind { Plain, PickList, Text, Command } Kind;
    // Appended to the row string exactly as written, so it must begin with a comma, as in
    // ",Min=1,Max=1000".
    const char16_t* Extra;   // entries after the label, translated pieces marked below
};

QString Tr(const char16_t* Text)
{
    return LoadResString(QString::fromUtf16(Text));
}

} // namespace

// The order inside matters: the table loop must add every row before the code below it fetches
// rows by name and casts them.
TKorvaneSettingsViewModel::TKorvaneSettingsViewModel()
{
    SetTitle(LoadResString(u"Options"_s));
    SetShowApplyButton(false);
    SetShowResetButton(true);
    // Seventeen pages, most of them left closed in a visit.
    SetBindPagesOnFirstShow(true);

    // Entries of a row string are separated by commas, so this one starts with a comma and the
    // hint texts below contain none. They use semicolons and dashes instead; a new hint or label
    // should do the same.
    const QString hint = u",Hint="_s;
    const QString explainHint = hint + LoadResString(
        u"The sentence under a command name that says what the command does. The name itself is always shown."_s);
    const QString levelHint = hint + LoadResString(
        u"Diagnostic logging records what the program is doing -- the database it opened; a refresh; an error -- "
        "and costs nothing worth measuring. Deep adds memory checking that catches an object used after it was "
        "released; it makes the program slower to start and hungrier so turn it on while reproducing a fault and "
        "off again afterwards. Everything goes to the Diagnostics folder beside your settings. Takes effect when "
        "Korvane is restarted."_s);
    const QString filesHint = hint + LoadResString(
        u"What the diagnostics have written so far. They are kept within a size limit on their own -- the oldest "
        "goes first -- so there is no need to clear them; the button is for starting a test from nothing."_s);

    using K = TRow::TKind;
    // Extra entries that hold a translated text are added after the table.
    static const TRow rows[] = {
        {u"General", u"Tooltips", u"ExplainCommands", u"Explain commands in tooltips", K::Plain, nullptr},
        {u"General", u"Toolbar", u"ShowToolbar", u"Show Toolbar", K::Plain, nullptr},
        {u"General", u"Toolbar", u"LargeToolbarIcons", u"Use large icons", K::Plain, nullptr},
        {u"Tree panel", u"Tree panel", u"GroupObjectsByType", u"Group objects by type", K::Plain, nullptr},
        {u"Tree panel", u"Tree panel", u"GroupObjectsByAttached", u"Group objects by attached databases", K::Plain, nullptr},
        {u"Tree panel", u"Tree panel", u"ShowObjectDetails", u"Show object details", K::Plain, nullptr},
        {u"Tree panel", u"Tree panel", u"ShowRecordCounts", u"Show record counts", K::Plain, nullptr},
        {u"Tree panel", u"Tree panel", u"ShowSystemTables", u"Show system tables", K::Plain, nullptr},
        {u"Tree panel", u"Tree panel", u"ShowShadowTables", u"Show shadow tables", K::Plain, nullptr},
        {u"Tree panel", u"Tree panel", u"SortDatabases", u"Sort databases", K::Plain, nullptr},
        {u"General", u"Startup", u"SingleInstance", u"Application is single instance", K::Plain, nullptr},
        {u"General", u"Startup", u"RememberOpenDatabases", u"Remember open databases", K::Plain, nullptr},
        {u"General", u"Startup", u"RememberEncryptionKeys", u"Remember encryption keys", K::Plain, nullptr},
        {u"Editors", u"Editors", u"AutoSaveFiles", u"Auto-save files", K::Plain, nullptr},
        {u"Editors", u"Editors", u"WordWrap", u"Word wrap", K::Plain, nullptr},
        {u"Editors", u"Editors", u"TabWidth", u"Tab width", K::Plain, nullptr},
        {u"Editors", u"Editors", u"SmartTabs", u"Smart tabs", K::Plain, nullptr},
        {u"Designer", u"Table Designer", u"ShowConstraintNames", u"Show constraint names", K::Plain, nullptr},
        {u"Fonts", u"Application Font", u"ApplicationFont", nullptr, K::Plain, nullptr},
        {u"Fonts", u"Menu Font", u"MenuFont", nullptr, K::Plain, nullptr},
        {u"Fonts", u"Editor Font", u"EditorFont", nullptr, K::Plain, nullptr},
        {u"Data", u"General", u"UseDefaultAlias", u"Use default alias", K::Plain, nullptr},
        {u"Data", u"General", u"AutoInstallGenericCollations", u"Auto install generic collations", K::Plain, nullptr},
        {u"Data", u"Import/Export", u"OpenExportedFile", u"Open the file after exporting", K::Plain, nullptr},
        {u"Data", u"Results", u"ShowResults", u"Display results", K::PickList, nullptr},
        {u"Data", u"Results", u"MaxTextSize", u"Max text size (MB):", K::Plain, nullptr},
        {u"Values", u"Date/Time", u"TimeType", u"Store DateTime values as", K::PickList, nullptr},
        {u"Values", u"Date/Time", u"NumTimeType", u"Numeric DateTime values are", K::PickList, nullptr},
        {u"Values", u"Boolean", u"BooleanTrueValues", u"Text values meaning TRUE (separated by \";\")", K::Plain, nullptr},
        {u"Values", u"Boolean", u"BooleanFalseValues", u"Text values meaning FALSE (separated by \";\")", K::Plain, nullptr},
        {u"Values", u"GUID", u"GuidType", u"Store GUID values as", K::PickList, nullptr},
        {u"Grids", u"Grids", u"AutoRefreshData", u"Auto refresh data", K::Plain, nullptr},
        {u"Grids", u"Grids", u"ShowFilter", u"Show Filter", K::Plain, nullptr},
        {u"Grids", u"Grids", u"CellSelect", u"Cell Select Mode", K::Plain, nullptr},
        {u"Grids", u"Grids", u"ImmediateEditor", u"Immediate editor", K::Plain, nullptr},
        {u"Grids", u"Grids", u"DblClickOpensRecordEditor", u"Dbl-click opens record editor", K::Plain, nullptr},
        {u"Grids", u"Grids", u"ThumbTracking", u"Thumb Tracking", K::Plain, nullptr},
        {u"Grids", u"Grids", u"CellAutoHeight", u"Cell Auto Height", K::Plain, nullptr},
        {u"Grids", u"Grids", u"HorzAlignment", u"Horizontal Alignment", K::PickList, nullptr},
        {u"Grids", u"Grids", u"VertAlignment", u"Vertical Alignment", K::PickList, nullptr},
        {u"Grid contents", u"Grid contents", u"ShowRecordNumbers", u"Show record numbers", K::Plain, nullptr},
        {u"Grid contents", u"Grid contents", u"ShowRowid", u"Show \"rowid\" on Data tab", K::Plain, nullptr},
        {u"Grid contents", u"Grid contents", u"ShowNullValues", u"Show Null Values", K::Plain, nullptr},
        {u"Grid contents", u"Grid contents", u"ShowImages", u"Show Images", K::Plain, nullptr},
        {u"Grid contents", u"Grid contents", u"ShowJsonbAsText", u"Show JSONB as readable JSON in the grid (slower)", K::Plain, nullptr},
        {u"Grid contents", u"Grid contents", u"FormatJsonbText", u"Indent the JSON shown for JSONB values", K::Plain, nullptr},
        {u"Grid contents", u"Grid contents", u"ShowHyperlinks", u"Show hyperlinks (slower)", K::Plain, nullptr},
        {u"Grid contents", u"Grid contents", u"ShowEditButtons", u"Show edit buttons", K::Plain, nullptr},
        {u"Grid contents", u"Grid contents", u"ShowCellHints", u"Show Cell Hints", K::Plain, nullptr},
        {u"Grid contents", u"Grid contents", u"HighlightSuspiciousValues", u"Highlight values having possibly incorrect storage classes", K::Plain, nullptr},
        {u"Grid contents", u"Grid contents", u"MaxBlobSize", u"Max BLOB size to load in grids (bytes)", K::Plain, nullptr},
        {u"Grid contents", u"Grid contents", u"MaxTextLength", u"Max TEXT size to show in grids (characters)", K::Plain, u",Min=128,Max=100000"},
        {u"Grid contents", u"Grid contents", u"MaxCellLines", u"Max cell height in grids (lines)", K::Plain, u",Min=1,Max=1000"},
        {u"Code generation", u"Compatibility", u"TableRestructureMode", nullptr, K::PickList, nullptr},
        {u"Code generation", u"Capitalization", u"Capitalization", nullptr, K::PickList, nullptr},
        {u"Code generation", u"Quote identifiers", u"QuoteChars", nullptr, K::PickList, nullptr},
        {u"Code generation", u"Quote identifiers", u"RestoreQuotingStyle", u"Restore quoting style in DDL rewritten by SQLite", K::Plain, nullptr},
        {u"Code completion", u"Code completion", u"CodeCompletionEnabled", u"Enabled", K::Plain, nullptr},
        {u"Code completion", u"Code completion", u"CodeCompletionAutoInvoke", u"Auto invoke", K::Plain, nullptr},
        {u"Code completion", u"Code completion", u"CodeCompletionDelay", u"Delay (ms)", K::Plain, u",Min=0,Max=10000"},
        {u"Code completion", u"Code templates", u"CodeTemplateEnabled", u"Enabled", K::Plain, nullptr},
        {u"Code completion", u"Code templates", u"CodeTemplates", u"Code templates", K::Text, u",MultiLine=True,Syntax=SQL,AlignToClient=True"},
        {u"SQLite library", u"SQLite library", u"SQLiteLibrary", nullptr, K::PickList, nullptr},
        {u"Type mappings", u"Type mappings", u"TypeMappings", nullptr, K::Plain, u",AlignToClient=True,AllowReset=True"},
        {u"File associations", u"File associations", u"FileAssociations", nullptr, K::Plain, u",AlignToClient=True"},
        {u"Themes", u"Themes", u"ThemeMode", u"Theme", K::PickList, nullptr},
        {u"Themes", u"Themes", u"LightTheme", u"Default light theme", K::PickList, nullptr},
        {u"Themes", u"Themes", u"DarkTheme", u"Default dark theme", K::PickList, nullptr},
        {u"Diagnostics", u"Logging", u"DiagnosticLevel", u"Record", K::PickList, nullptr},
        {u"Diagnostics", u"Files", u"DiagnosticFiles", u"Diagnostic files", K::Command, nullptr},
        {u"Updates", u"Check for updates", u"CheckUpdateDays", u"Days to check for updates (0 = never)", K::Plain, nullptr},
    };

    // With untranslated texts the MaxCellLines row becomes "Page=Grid contents,Group=Grid
    // contents,Label=Max cell height in grids (lines),Min=1,Max=1000". The table itself is built
    // once and keeps the source texts; translation happens here, each time a model is constructed.
    for (const TRow& row : rows) {
        const QString name = QString::fromUtf16(row.Property);
        QString text = u"Page="_s + Tr(row.Page) + u",Group="_s + Tr(row.Group);
        // A null label leaves the Label entry out altogether rather than adding an empty one, as
        // for the three font rows.
        if (row.Label)
            text += u",Label="_s + Tr(row.Label);
        // These four rows need translated text in their extra entries, which a static table of
        // literals cannot hold, so they are picked out by property name.
        if (name == u"ExplainCommands"_s)
            text += explainHint;
        else if (name == u"DiagnosticLevel"_s)
            text += levelHint;
        else if (name == u"DiagnosticFiles"_s)
            text += u",ButtonCaption="_s + LoadResString(u"Clear"_s) + filesHint;
        else if (name == u"SQLiteLibrary"_s)
            text += u",RefreshCaption="_s + LoadResString(u"Refresh"_s);
        if (row.Extra)
            text += QString::fromUtf16(row.Extra);
        // Kind fixes the concrete class of the property, and the static_casts further down depend
        // on it without a check. Each row handed to fill, the two theme rows and SQLiteLibrary
        // must stay PickList, and DiagnosticFiles must stay Command.
        switch (row.Kind) {
        case K::Plain: Add<TProperty>(name, text); break;
        case K::PickList: Add<TPickListProperty>(name, text); break;
        case K::Text: Add<TStringProperty>(name, text); break;
        case K::Command: Add<TCommandProperty>(name, text); break;
        }
    }

    // Enumerated rows: item i stands for ordinal i.
    const auto fill = [this](const QString& name, TPickListEditorType type, const QStringList& items) {
        // The name must be one of the PickList rows added above; neither a missing row nor another
        // kind is checked for.
        auto* prop = static_cast<TPickListProperty*>(GetPropertyByName(name));
        // Starting from an empty list makes the position in the given items the final item index,
        // on which the match with the ordinals rests.
        prop->Items()->Clear();
        prop->SetEditorType(type);
        for (const QString& item : items)
            prop->Items()->Add(item);
    };
    // Translates a whole list in the given order, so the positions stay those of the source texts.
    const auto tr = [](std::initializer_list<const char16_t*> texts) {
        QStringList result;
        for (const char16_t* t : texts)
            result.append(Tr(t));
        return result;
    };
    // Here "In grid" is 0, "As text" is 1 and "As text, one field per line" is 2. In every list
    // filled this way, inserting or reordering an item shifts the meaning of the ones after it, so
    // the enumeration must change with it.
    fill(u"ShowResults"_s, plDropDownList, tr({u"In grid", u"As text", u"As text, one field per line"}));
    fill(u"TimeType"_s, plDropDownList,
         tr({u"ISO 8601 Text (YYYY-MM-DDTHH:MM:SS.SSS)", u"Text (YYYY-MM-DD HH:MM:SS.SSS)", u"Numeric"}));
    // Six items for ordinals 0 to 5; Unix time in milliseconds, for example, is 2.
    fill(u"NumTimeType"_s, plDropDownList,
         tr({u"Julian Day", u"Unix Time (seconds)", u"Unix Time (milliseconds)", u"Unix Time (microseconds)",
             u"Borland TDateTime", u"Microsoft Ticks"}));
    fill(u"GuidType"_s, plDropDownList,
         tr({u"16 bytes BLOB", u"Text (no braces) 123E4567-E89B-12D3-A456-426655440000",
             u"Text (with braces) {123E4567-E89B-12D3-A456-426655440000}"}));
    // Right is 1 and Center is 2, and Default comes last as 3. The items follow the ordinals and
    // not the visual order, so they must not be rearranged to look tidier.
    fill(u"HorzAlignment"_s, plDropDownList, tr({u"Left", u"Right", u"Center", u"Default"}));
    fill(u"VertAlignment"_s, plDropDownList, tr({u"Top", u"Bottom", u"Center", u"Default"}));
    fill(u"TableRestructureMode"_s, plRadioGroup,
         tr({u"Use ALTER TABLE when supported (recommended, faster)", u"Always rebuild the table (legacy, slower)"}));
    fill(u"Capitalization"_s, plRadioGroup, tr({u"Upper case", u"Lower case"}));
    // Only the words go through translation. The sample characters are appended afterwards, so the
    // first item always ends in ("") and the second in ([]), whatever the language.
    fill(u"QuoteChars"_s, plRadioGroup,
         {LoadResString(u"Double quotes"_s) + u" (\"\")"_s, LoadResString(u"Square brackets"_s) + u" ([])"_s});
    fill(u"DiagnosticLevel"_s, plRadioGroup,
         tr({u"Nothing", u"Diagnostic logging", u"Diagnostic logging and memory checking (slower)"}));
    // The theme-mode names are stored as they are, so they are not translated.
    fill(u"ThemeMode"_s, plDropDownList, {ThemeModeName(0), ThemeModeName(1), ThemeModeName(2)});

    // Looked up once and used for both theme rows.
    const TPropertyEditorClass themeEditor = ThemeEditorClass();
    // The number beside each name is the mode passed to FillSkinNames: 0 for the light theme row,
    // 1 for the dark one. Each row thus gets its own list of names.
    for (const auto& [name, mode] : {std::pair{u"LightTheme"_s, 0}, std::pair{u"DarkTheme"_s, 1}}) {
        auto* prop = static_cast<TPickListProperty*>(GetPropertyByName(name));
        prop->SetEditorType(plDropDownList);
        QStringList skins;
        FillSkinNames(mode, skins);
        // The items are the skin names themselves, unlike the enumerated rows above, where the
        // position carries the meaning.
        prop->Items()->SetLines(skins);
        if (themeEditor)
            prop->SetEditorClass(themeEditor);
    }

    auto* library = static_cast<TPickListProperty*>(GetPropertyByName(u"SQLiteLibrary"_s));
    library->SetEditorType(plRadioGroup);
    // Called directly so that the list is filled from the start; the handler set next repeats the
    // same work when a refresh is requested.
    FillSQLiteLibraries(library);
    library->OnRefreshItems = TRefreshItemsEvent::Of<&TKorvaneSettingsViewModel::FillSQLiteLibraries>(this);

    // The command row has no value list to fill; it only needs the handler that its Clear button
    // runs.
    static_cast<TCommandProperty*>(GetPropertyByName(u"DiagnosticFiles"_s))->OnExecute =
        TNotifyEvent::Of<&TKorvaneSettingsViewModel::ClearDiagnosticFiles>(this);
}

TClass TKorvaneSettingsViewModel::SourceClassType()
{
    return &TKorvaneSettings::staticMetaObject;
}

// Builds two parallel lists, the library names as the row's values and the descriptions as the
// texts shown for them. It takes the row as a plain TProperty because the refresh event calls it
// too, and casts it unchecked, so it may only be attached to a pick-list row.
void TKorvaneSettingsViewModel::FillSQLiteLibraries(TProperty* Property)
{
    auto* prop = static_cast<TPickListProperty*>(Property);
    QStringList names, descriptions;
    ScanSQLiteLibraries(QString(), names, &descriptions);
    // The library in use is offered even when it is not beside the program
    // (the system's own), under the empty name: the setting that loads it at
    // start. Its own name would not load from the program's folder next time.
    TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    // A zero handle means no library is loaded, and then nothing is added to the scan result. If
    // the loaded library was already found by the scan, it is not listed a second time.
    if (driver->DLLHandle() != 0 && !names.contains(driver->DLLFileName())) {
        // Both lists get their new first entry together; adding to only one would shift every
        // description by one against its name. With two libraries found and a third in use, each
        // list ends up with three entries, the one in use first.
        names.prepend(QString());
        descriptions.prepend(driver->GetDescription());
    }
    // Line i of DisplayValues describes line i of Items, so the two lists must be set from the
    // same scan.
    prop->Items()->SetLines(names);
    prop->DisplayValues()->SetLines(descriptions);
}

// The unnamed sender parameter is there only to fit the notify event. The work is left to
// ClearDiagnosticsFolder, and no result is reported back to the row.
void TKorvaneSettingsViewModel::ClearDiagnosticFiles(QObject*)
{
    ClearDiagnosticsFolder();
}

namespace {

// A static object, so its constructor runs during static initialization and hands over the lambda
// that registers the class.
const TUnitRegistration unitReg("Korvane.Settings.ViewModel", uoRegistrations + 70,
                                [] { RegisterObjectViewModelClass<TKorvaneSettingsViewModel>(); });

} // namespace
