/*
 * Checks what the object editor shows for the settings, a type mapping and a file association:
 * title, buttons, pages, groups, labels, limits and pick lists. Each test asks the shared editor
 * for a view model by meta-object alone, then looks up rows by property name and compares their
 * attributes as text. Lists and texts are compared in full in most places, so a changed caption or
 * a moved item has to be changed here as well. The library test also needs a loaded SQLite driver
 * before its view model is made.
 */
#include "Korvane.Settings.ViewModel.h"

#include "Korvane.FileAssociations.ViewModel.h"
#include "Korvane.FileAssociations.h"
#include "Korvane.Settings.h"
#include "Korvane.TypeMappings.ViewModel.h"
#include "Zel.DbCommon.TypeMappingExt.h"
#include "Zel.ObjectEditor.Base.h"
#include "Zel.ObjectEditor.CommandProp.h"
#include "Zel.ObjectEditor.PickListProp.h"
#include "Zel.ObjectEditor.StringProp.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Classes.h"
#include "Zel.Test.Support.h"

#include <QtCore/QMetaProperty>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The meta-object alone selects the view model, which is why callers cast the result to see which
// class was found. The caller owns the result, so keep it in a variable for as long as its rows
// are read.
std::unique_ptr<TObjectViewModel> ViewModelFor(TClass SourceClass)
{
    return ObjectEditor()->CreateViewModel(SourceClass, nullptr);
}

// A missing row and a row of another kind both give the single item "<no list>", because
// qobject_cast passes null through. A failed comparison then prints that text instead of crashing
// or looking like an empty list.
QStringList ItemsOf(const TObjectViewModel& vm, const QString& name)
{
    auto* list = qobject_cast<TBaseListProperty*>(vm.GetPropertyByName(name));
    return list ? list->Items()->Lines() : QStringList{u"<no list>"_s};
}

} // namespace

TEST(SettingsViewModel, TheEditorFindsItForTheSettingsWithOkCancelAndResetButNoApply)
{
    const auto vm = ViewModelFor(&TKorvaneSettings::staticMetaObject);
    // Has to stop the test on failure, since the lines below dereference the model. A generic view
    // model would also be non-null, hence the cast.
    ASSERT_NE(qobject_cast<TKorvaneSettingsViewModel*>(vm.get()), nullptr);
    EXPECT_EQ(vm->Title(), u"Options"_s);
    EXPECT_TRUE(vm->ShowOkButton());
    EXPECT_TRUE(vm->ShowCancelButton());
    EXPECT_TRUE(vm->ShowResetButton());
    EXPECT_FALSE(vm->ShowApplyButton());
    // Pins the number of rows, so adding or removing a setting in the editor means changing this
    // figure too.
    EXPECT_EQ(vm->Properties().Count(), 71);
    // every row names a published property of the settings
    for (const TProperty* p : vm->Properties()) {
        SCOPED_TRACE(p->Name().toStdString());
        // indexOfProperty gives -1 for an unknown name, while 0 is a valid index, so the bound is
        // 0 and not 1.
        EXPECT_GE(TKorvaneSettings::staticMetaObject.indexOfProperty(p->Name().toLatin1().constData()), 0);
    }
}

TEST(SettingsViewModel, PagesAndGroupsComeInTheOrderOfFirstUse)
{
    const auto vm = ViewModelFor(&TKorvaneSettings::staticMetaObject);
    QStringList pages;
    TObjectEditor::GetPages(vm.get(), pages);
    EXPECT_EQ(pages, (QStringList{u"General"_s, u"Tree panel"_s, u"Editors"_s, u"Designer"_s, u"Fonts"_s, u"Data"_s,
                                  u"Values"_s, u"Grids"_s, u"Grid contents"_s, u"Code generation"_s,
                                  u"Code completion"_s, u"SQLite library"_s, u"Type mappings"_s,
                                  u"File associations"_s, u"Themes"_s, u"Diagnostics"_s, u"Updates"_s}));
    // Groups are asked for one page at a time. Their order counts, as QStringList compares item by
    // item.
    QStringList groups;
    TObjectEditor::GetGroups(vm.get(), u"General"_s, groups);
    EXPECT_EQ(groups, (QStringList{u"Tooltips"_s, u"Toolbar"_s, u"Startup"_s}));
    // The same list is passed in again without being cleared. The comparison below therefore also
    // requires GetGroups to replace the names of the General page rather than append to them.
    TObjectEditor::GetGroups(vm.get(), u"Code generation"_s, groups);
    EXPECT_EQ(groups, (QStringList{u"Compatibility"_s, u"Capitalization"_s, u"Quote identifiers"_s}));
}

TEST(SettingsViewModel, RowsCarryTheirPageGroupLabelKindAndLimits)
{
    const auto vm = ViewModelFor(&TKorvaneSettings::staticMetaObject);
    // An empty field means that the attribute must read as empty text, and is not a field left
    // unchecked. EditorFont, for example, must have no label, and TabWidth must have no limits,
    // while MaxTextLength must carry 128 and 100000. Limits are compared as text, so "0" for
    // CodeCompletionDelay differs from no limit at all.
    const struct { QString name, page, group, label, min, max; const QMetaObject* kind; } cases[] = {
        {u"ExplainCommands"_s, u"General"_s, u"Tooltips"_s, u"Explain commands in tooltips"_s, {}, {}, &TProperty::staticMetaObject},
        {u"SortDatabases"_s, u"Tree panel"_s, u"Tree panel"_s, u"Sort databases"_s, {}, {}, &TProperty::staticMetaObject},
        {u"TabWidth"_s, u"Editors"_s, u"Editors"_s, u"Tab width"_s, {}, {}, &TProperty::staticMetaObject},
        {u"EditorFont"_s, u"Fonts"_s, u"Editor Font"_s, {}, {}, {}, &TProperty::staticMetaObject},
        {u"ShowResults"_s, u"Data"_s, u"Results"_s, u"Display results"_s, {}, {}, &TPickListProperty::staticMetaObject},
        {u"BooleanTrueValues"_s, u"Values"_s, u"Boolean"_s, u"Text values meaning TRUE (separated by \";\")"_s, {}, {}, &TProperty::staticMetaObject},
        {u"MaxBlobSize"_s, u"Grid contents"_s, u"Grid contents"_s, u"Max BLOB size to load in grids (bytes)"_s, {}, {}, &TProperty::staticMetaObject},
        {u"MaxTextLength"_s, u"Grid contents"_s, u"Grid contents"_s, u"Max TEXT size to show in grids (characters)"_s, u"128"_s, u"100000"_s, &TProperty::staticMetaObject},
        {u"MaxCellLines"_s, u"Grid contents"_s, u"Grid contents"_s, u"Max cell height in grids (lines)"_s, u"1"_s, u"1000"_s, &TProperty::staticMetaObject},
        {u"CodeCompletionDelay"_s, u"Code completion"_s, u"Code completion"_s, u"Delay (ms)"_s, u"0"_s, u"10000"_s, &TProperty::staticMetaObject},
        {u"MaxTextSize"_s, u"Data"_s, u"Results"_s, u"Max text size (MB):"_s, {}, {}, &TProperty::staticMetaObject},
        {u"CheckUpdateDays"_s, u"Updates"_s, u"Check for updates"_s, u"Days to check for updates (0 = never)"_s, {}, {}, &TProperty::staticMetaObject},
        {u"CodeTemplates"_s, u"Code completion"_s, u"Code templates"_s, u"Code templates"_s, {}, {}, &TStringProperty::staticMetaObject},
        {u"QuoteChars"_s, u"Code generation"_s, u"Quote identifiers"_s, {}, {}, {}, &TPickListProperty::staticMetaObject},
        {u"SQLiteLibrary"_s, u"SQLite library"_s, u"SQLite library"_s, {}, {}, {}, &TPickListProperty::staticMetaObject},
        {u"TypeMappings"_s, u"Type mappings"_s, u"Type mappings"_s, {}, {}, {}, &TProperty::staticMetaObject},
        {u"DarkTheme"_s, u"Themes"_s, u"Themes"_s, u"Default dark theme"_s, {}, {}, &TPickListProperty::staticMetaObject},
        {u"DiagnosticLevel"_s, u"Diagnostics"_s, u"Logging"_s, u"Record"_s, {}, {}, &TPickListProperty::staticMetaObject},
        {u"DiagnosticFiles"_s, u"Diagnostics"_s, u"Files"_s, u"Diagnostic files"_s, {}, {}, &TCommandProperty::staticMetaObject},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const TProperty* p = vm->GetPropertyByName(c.name);
        // Ends the whole test, not just this pass of the loop, because the row is dereferenced
        // right after it.
        ASSERT_NE(p, nullptr);
        // Compares the exact class, not the ancestry: a row expected to be a plain TProperty fails
        // if it becomes a pick list, even though that is a kind of property too.
        EXPECT_EQ(p->metaObject(), c.kind);
        EXPECT_EQ(p->GetValue(u"Page"_s), c.page);
        EXPECT_EQ(p->GetValue(u"Group"_s), c.group);
        EXPECT_EQ(p->GetValue(u"Label"_s), c.label);
        EXPECT_EQ(p->GetValue(u"Min"_s), c.min);
        EXPECT_EQ(p->GetValue(u"Max"_s), c.max);
    }
    const TProperty* templates = vm->GetPropertyByName(u"CodeTemplates"_s);
    EXPECT_TRUE(templates->IsTrue(u"MultiLine"_s));
    EXPECT_EQ(templates->GetValue(u"Syntax"_s), u"SQL"_s);
    EXPECT_TRUE(vm->GetPropertyByName(u"TypeMappings"_s)->IsTrue(u"AllowReset"_s));
    EXPECT_TRUE(vm->GetPropertyByName(u"FileAssociations"_s)->IsTrue(u"AlignToClient"_s));
    EXPECT_EQ(vm->GetPropertyByName(u"DiagnosticFiles"_s)->GetValue(u"ButtonCaption"_s), u"Clear"_s);
    EXPECT_EQ(vm->GetPropertyByName(u"SQLiteLibrary"_s)->GetValue(u"RefreshCaption"_s), u"Refresh"_s);
    // Only the start or the end of a hint is fixed, which leaves the rest of its wording free to
    // change.
    EXPECT_TRUE(vm->GetPropertyByName(u"ExplainCommands"_s)->GetValue(u"Hint"_s).startsWith(u"The sentence under"_s));
    EXPECT_TRUE(vm->GetPropertyByName(u"DiagnosticLevel"_s)->GetValue(u"Hint"_s).endsWith(u"restarted."_s));
    // no attribute text holds a stray entry: each entry has a known key
    const QStringList keys = {u"Page"_s, u"Group"_s, u"Label"_s, u"Hint"_s, u"Min"_s, u"Max"_s, u"MultiLine"_s,
                              u"Syntax"_s, u"AlignToClient"_s, u"AllowReset"_s, u"ButtonCaption"_s,
                              u"RefreshCaption"_s};
    // Entries have the form key=value, and section takes the text before the first "=", so
    // "Min=128" yields "Min". An entry without "=" yields itself whole. If a label or hint were
    // split at one of its own characters, the leftover piece would show up here as an unknown key.
    // A new attribute has to be added to the list above.
    for (const TProperty* p : vm->Properties())
        for (const QString& entry : p->Properties()) {
            SCOPED_TRACE((p->Name() + u": "_s + entry).toStdString());
            EXPECT_TRUE(keys.contains(entry.section(u'=', 0, 0)));
        }
}

TEST(SettingsViewModel, EnumeratedListsFollowTheEnumerationSoTheBracketsItemStoresQcBrackets)
{
    const auto vm = ViewModelFor(&TKorvaneSettings::staticMetaObject);
    EXPECT_EQ(ItemsOf(*vm, u"QuoteChars"_s), (QStringList{u"Double quotes (\"\")"_s, u"Square brackets ([])"_s}));
    // The position in the list is what gets stored, so it must equal the enumeration's value: the
    // brackets item is second, at index 1, and qcBrackets must be 1. Reordering the captions alone
    // would change the meaning of stored settings.
    EXPECT_EQ(ItemsOf(*vm, u"QuoteChars"_s).indexOf(u"Square brackets ([])"_s), int(qcBrackets));
    EXPECT_EQ(ItemsOf(*vm, u"HorzAlignment"_s), (QStringList{u"Left"_s, u"Right"_s, u"Center"_s, u"Default"_s}));
    EXPECT_EQ(ItemsOf(*vm, u"ThemeMode"_s), (QStringList{u"Light"_s, u"Dark"_s, u"System"_s}));
    // Only the length is checked here. The "<no list>" fallback has one item, so a missing row
    // fails as well.
    EXPECT_EQ(ItemsOf(*vm, u"NumTimeType"_s).size(), 6);
    const struct { QString name; TPickListEditorType type; } cases[] = {
        {u"ShowResults"_s, plDropDownList}, {u"TimeType"_s, plDropDownList}, {u"GuidType"_s, plDropDownList},
        {u"TableRestructureMode"_s, plRadioGroup}, {u"Capitalization"_s, plRadioGroup},
        {u"QuoteChars"_s, plRadioGroup}, {u"DiagnosticLevel"_s, plRadioGroup}, {u"SQLiteLibrary"_s, plRadioGroup},
        {u"ThemeMode"_s, plDropDownList}, {u"LightTheme"_s, plDropDownList}, {u"DarkTheme"_s, plDropDownList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The cast is unchecked, so a name added to the table must belong to a pick-list row.
        EXPECT_EQ(static_cast<TPickListProperty*>(vm->GetPropertyByName(c.name))->EditorType(), c.type);
    }
}

TEST(SettingsViewModel, TheLoadedLibraryIsOfferedWithItsOwnDescriptionAndRefreshRescans)
{
    // The system's library is not beside the program: it is offered under the
    // empty setting, which loads it again at the next start.
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    // Made after the library is loaded, because the list is expected to describe the library that
    // is in use at this point.
    const auto vm = ViewModelFor(&TKorvaneSettings::staticMetaObject);
    auto* row = static_cast<TPickListProperty*>(vm->GetPropertyByName(u"SQLiteLibrary"_s));
    TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    // Searches for an empty item, not for a missing one. indexOf would give -1 if there were none,
    // so the check for 0 must pass before the index is used for the display text.
    const qsizetype at = row->Items()->Lines().indexOf(QString());
    ASSERT_EQ(at, 0);
    // The stored value and the shown text differ on this row: the item is empty, its display text
    // is the driver's description, and the file name must not turn up as a second item for the
    // same library.
    EXPECT_FALSE(row->Items()->Lines().contains(driver->DLLFileName()));
    EXPECT_EQ(row->GetDisplayValue(at), driver->GetDescription());
    EXPECT_TRUE(row->GetDisplayValue(at).contains(u"3."_s));
    ASSERT_TRUE(row->OnRefreshItems);
    // Emptied first so that the item found afterwards can only come from the refresh. Without
    // this, a handler that does nothing would pass.
    row->Items()->Clear();
    row->OnRefreshItems(row);
    EXPECT_EQ(row->Items()->Lines().value(0, u"<none>"_s), QString());
}

TEST(TypeMappingViewModel, OffersOnlyTheStorableTypesAlphabeticallyAsADropDown)
{
    const auto vm = ViewModelFor(&TDLTypeMappingExt::staticMetaObject);
    ASSERT_NE(qobject_cast<TTypeMappingViewModel*>(vm.get()), nullptr);
    EXPECT_EQ(vm->Title(), u"Type mapping"_s);
    EXPECT_FALSE(vm->ShowApplyButton());
    // Must hold before the rows are read by index below.
    ASSERT_EQ(vm->Properties().Count(), 2);
    EXPECT_EQ(vm->Properties()[0]->GetValue(u"ColumnTitle"_s), u"Declared type"_s);
    EXPECT_EQ(vm->Properties()[0]->GetValue(u"Label"_s), u"Declared type"_s);
    EXPECT_EQ(vm->Properties()[1]->GetValue(u"ColumnTitle"_s), u"Data type"_s);
    // The complete list in its shown order, so a further type has to be entered at its
    // alphabetical place, not at the end.
    EXPECT_EQ(ItemsOf(*vm, u"DisplayType"_s),
              (QStringList{u"Blob"_s, u"Boolean"_s, u"Currency"_s, u"Date"_s, u"DateTime"_s, u"Float"_s,
                           u"Graphic"_s, u"Guid"_s, u"Largeint"_s, u"Memo"_s, u"String"_s, u"Time"_s,
                           u"WideMemo"_s, u"WideString"_s}));
    EXPECT_EQ(static_cast<TPickListProperty*>(vm->GetPropertyByName(u"DisplayType"_s))->EditorType(), plDropDownList);
    // each offered text turns into the mapping's data type
    TDLTypeMappingExt mapping;
    // One mapping serves all names in turn. If SetDisplayType ignored a name, the previous one
    // would still be there and the comparison would fail.
    for (const QString& name : ItemsOf(*vm, u"DisplayType"_s)) {
        mapping.SetDisplayType(name);
        EXPECT_EQ(mapping.DisplayType(), name);
    }
}

TEST(FileAssociationViewModel, ShowsSelectedAndExtensionWithoutApply)
{
    const auto vm = ViewModelFor(&TFileAssociation::staticMetaObject);
    ASSERT_NE(qobject_cast<TFileAssociationViewModel*>(vm.get()), nullptr);
    EXPECT_EQ(vm->Title(), u"File associations"_s);
    EXPECT_FALSE(vm->ShowApplyButton());
    // Guards the two index reads below, which also fix the order: Selected comes before Extension.
    ASSERT_EQ(vm->Properties().Count(), 2);
    EXPECT_EQ(vm->Properties()[0]->Name(), u"Selected"_s);
    EXPECT_EQ(vm->Properties()[0]->GetValue(u"ColumnTitle"_s), u"Selected"_s);
    EXPECT_EQ(vm->Properties()[1]->Name(), u"Extension"_s);
    EXPECT_EQ(vm->Properties()[1]->GetValue(u"Label"_s), u"Extension"_s);
}
