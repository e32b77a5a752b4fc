// The main view model's actions: the action list built from the action
// table, and the rules that enable, show and caption them from the current
// state.
#include "Korvane.MainViewModel.h"

#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.EditTarget.h"
#include "Korvane.FindTarget.h"
#include "Korvane.GridTools.h"
#include "Korvane.MainViewModel.Internal.h"
#include "Korvane.StrictWizard.Intf.h"
#include "Korvane.SQLViewModel.h"
#include "Korvane.SchemaViewModel.h"
#include "Korvane.Settings.h"
#include "Zel.Binding.Events.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSearch.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Logging.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

// The schema objects the tree selection counts: tables (T), tables neither
// shadow nor STRICT (S), virtual tables (V) and views (W), in one pass.
struct TSelectionCounts
{
    int Tables = 0;
    // A subset of Tables, so it must stay out of any sum of selected objects.
    int PlainTables = 0;
    int VirtualTables = 0;
    int Views = 0;
    // Stays true for an empty selection or a null list; it turns false once two owners resolve to
    // different metadata.
    bool OneOwner = true;
    // Counts items of every class, so a Total above Tables + VirtualTables + Views means that
    // something other than a schema object is selected.
    int Total = 0;
};

namespace {

// Walks the selection once and keeps the last class and last owner seen, which makes long runs of
// similar items cheap. Two tables, one of them a shadow table, and a view give Tables 2,
// PlainTables 1, Views 1 and Total 3. A null selection gives zero counts.
TSelectionCounts CountSelection(const TZelObjectListBase* selection, const TMetadataList* list)
{
    TSelectionCounts c;
    if (!selection)
        return c;
    c.Total = int(selection->Count());
    const TDLSQLiteMetadata* owner = nullptr;
    // Items with one owner share their database: one look-up per owner.
    const QObject* lastParent = nullptr;
    // Tells "no owner looked up yet" apart from a null owner. lastParent starts as null, so
    // without this flag a first item without an owner would pass for one already checked.
    bool looked = false;
    // Items of one class share their kind: one class walk per class.
    enum { kOther, kTable, kVirtualTable, kView } kind = kOther;
    const QMetaObject* lastClass = nullptr;
    for (QObject* item : *selection) {
        if (const QMetaObject* cls = item->metaObject(); cls != lastClass) {
            lastClass = cls;
            // Tests inheritance rather than equality, so classes derived from these three are
            // counted as well. The result also justifies the static_casts in the switch.
            kind = cls->inherits(&TSQLiteTableInfo::staticMetaObject)          ? kTable
                   : cls->inherits(&TSQLiteVirtualTableInfo::staticMetaObject) ? kVirtualTable
                   : cls->inherits(&TSQLiteViewInfo::staticMetaObject)         ? kView
                                                                               : kOther;
        }
        const TCloneableItem* schemaItem = nullptr;
        switch (kind) {
        case kTable: {
            const auto* table = static_cast<const TSQLiteTableInfo*>(item);
            ++c.Tables;
            if (!table->IsShadow() && !table->Strict())
                ++c.PlainTables;
            schemaItem = table;
            break;
        }
        case kVirtualTable:
            ++c.VirtualTables;
            schemaItem = static_cast<const TSQLiteVirtualTableInfo*>(item);
            break;
        case kView:
            ++c.Views;
            schemaItem = static_cast<const TSQLiteViewInfo*>(item);
            break;
        case kOther:
            break;
        }
        // Once OneOwner is false it cannot become true again, so further look-ups are skipped
        // while the counting goes on.
        if (!schemaItem || !c.OneOwner || !list)
            continue;
        const QObject* parent = schemaItem->Owner();
        if (looked && parent == lastParent)
            continue;
        looked = true;
        lastParent = parent;
        // The first metadata found becomes the reference that later owners are compared with.
        const TDLSQLiteMetadata* itemOwner = list->FindItemMetadata(item);
        if (!owner)
            owner = itemOwner;
        else if (itemOwner != owner)
            c.OneOwner = false;
    }
    return c;
}

// qobject_cast returns null for a null pointer, so a missing current object is simply false here
// and in IsSchemaObject.
bool IsTableOrVirtual(const QObject* object)
{
    return qobject_cast<const TSQLiteTableInfo*>(object) || qobject_cast<const TSQLiteVirtualTableInfo*>(object);
}

bool IsSchemaObject(const QObject* object)
{
    return IsTableOrVirtual(object) || qobject_cast<const TSQLiteViewInfo*>(object);
}

} // namespace

// ---------------------------------------------------------------- action table

void TKorvaneMainViewModel::BuildActions()
{
    const TListUpdateScope update(*FActions);
    // The list and its index are emptied together, so that a rebuild does not append a second set
    // of pointers behind the old ones.
    FActions->Clear();
    FActionByIndex.clear();
    const auto statementKeyword = [](const QString& caption) {
        // These four captions are SQL keywords and bypass Res, so they appear exactly as written.
        return caption == u"SELECT"_s || caption == u"UPDATE"_s || caption == u"INSERT"_s || caption == u"DELETE"_s;
    };
    const auto add = [&](const QString& name, const QString& caption, const QString& image,
                         const TNotifyEvent& handler, int shortcut) {
        const QString text = statementKeyword(caption) ? caption : Res(caption);
        // Appends in table order. The rest of the code reads this vector with TMainAction values
        // as positions, so the rows and the enum must keep the same order. An empty handler
        // selects the Add overload that takes none.
        FActionByIndex.push_back(handler ? FActions->Add(name, text, image, handler, shortcut)
                                         : FActions->Add(name, text, image, shortcut));
    };
// A table row names H or NOH as its handler column. H pastes "Execute" onto the row's name, so a
// row acVacuum with H binds acVacuumExecute; NOH yields an empty event.
#define H(name) TNotifyEvent::Of<&TKorvaneMainViewModel::name##Execute>(this)
#define NOH(name) TNotifyEvent()
#define KORVANE_ACTION_ROW(name, caption, image, handler, shortcut) \
    add(QStringLiteral(#name), QStringLiteral(caption), QStringLiteral(image), handler(name), shortcut);
    KORVANE_MAIN_ACTIONS(KORVANE_ACTION_ROW)
#undef KORVANE_ACTION_ROW
#undef NOH
#undef H

    const std::pair<const char16_t*, const char16_t*> descriptions[] = {
        {u"acIntegrityCheck", u"Look for damage: pages, indexes, orphaned foreign keys,\r\nand views and triggers naming things that are gone."},
        {u"acVacuum", u"Rebuild the whole file, reclaiming free pages and\r\nstoring the data in order."},
        {u"acVacuumInto", u"Write a compacted copy to another file, leaving this one\r\nas it is. The only way to compact a read-only database."},
        {u"acReindexAllTables", u"Rebuild every index from the table data. The repair for\r\nan index out of step with its table."},
        {u"acAnalyze", u"Record what the query planner needs to choose between\r\na table's indexes."},
        {u"acOptimize", u"Analyze, but only the tables that would gain by it.\r\nThe one to run habitually."},
        {u"acIncrementalVacuum", u"Release the free pages without rewriting the file.\r\nOnly on a database created with auto_vacuum = incremental."},
        {u"acRepair", u"Copy what can still be read into a new database, through\r\nSQL. For a file whose schema still parses."},
        {u"acRecover", u"Read the file page by page rather than through SQL,\r\nreaching rows no query can. Rebuilds the schema."},
        {u"acBackup", u"Copy the database to another file while it stays in use."},
        {u"acFormatSQL", u"Lay the statement out again: keywords, indentation\r\nand line breaks."},
        {u"acExecuteSQL", u"Run every statement in order, showing the results of\r\nthe last one that returns rows."},
        {u"acExecuteCurrentSQLLine", u"Run the line the cursor is on and nothing else."},
        {u"acExecuteCurrentSQLStatement", u"Run the statement the cursor is in, however many\r\nlines it covers."},
        {u"acExplainQueryPlan", u"Show which indexes SQLite would use and which tables it\r\nwould scan, without running the statement."},
        {u"acBuildSQL", u"Open the statement in the visual query builder."},
        {u"acBuildAndExecuteSQL", u"Build a statement visually and run it."},
        {u"acStopQuery", u"Interrupt the running statement. What it has written\r\nso far is rolled back."},
        {u"acNewSQLTab", u"Another editor, with its own results and its own file."},
        {u"acBeginTransaction", u"Open a transaction. Nothing reaches the file until\r\nit is committed."},
        {u"acCommit", u"Write everything done since the transaction began."},
        {u"acRollback", u"Undo everything done since the transaction began."},
    };
    // The look-up result is used unchecked, so each name above must match a row of the action
    // table, and this loop has to run after the rows are added.
    for (const auto& [name, text] : descriptions)
        FActions->GetItemByName(QString::fromUtf16(name))->SetDescription(Res(QString::fromUtf16(text)));
}

// ---------------------------------------------------------------- enabling rules

TDLSQLiteDatabase* TKorvaneMainViewModel::CurrentDatabase() const
{
    // Null both without current metadata and when the metadata has lost its database, so callers
    // need a single test.
    return FCurrentMetadata ? FCurrentMetadata->Database() : nullptr;
}

// UpdateActionStates calls this before reading any state, so that its conditions are not computed
// from a model whose database is gone.
void TKorvaneMainViewModel::EnsureValidMetadata()
{
    if (!FCurrentMetadata)
        return;
    TDLSQLiteDatabase* db = FCurrentMetadata->Database();
    // The connection is no liveness-tested object (its address may hold a
    // released one's identity), so only a model that lost it is dropped; the
    // model itself is watched by its guarded pointer.
    if (!db)
        SetCurrentMetadata(nullptr);
}

void TKorvaneMainViewModel::UpdateEncryptionSupport()
{
    const TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    // The capability functions are asked only of a loaded driver; the && below skips them
    // otherwise and both properties become false.
    const bool loaded = driver->DriverLoaded();
    // Either scheme is enough here, while the V2 property needs the second one. A driver with only
    // v2 sets both properties; one with only the first sets just this one.
    SetSupportsEncryption(loaded && (driver->sqlite3drv_supports_encryption() || driver->sqlite3drv_supports_encryption_v2()));
    SetSupportsEncryptionV2(loaded && driver->sqlite3drv_supports_encryption_v2());
}

// Counts the schemas beyond SQLite's built-in main and temp. The names main, temp and sales give
// 1; a null database gives 0.
int TKorvaneMainViewModel::AttachedDatabaseCount(TDLSQLiteDatabase* Database)
{
    if (!Database)
        return 0;
    QStringList names;
    Database->GetDatabaseNames(names);
    int count = 0;
    for (const QString& name : std::as_const(names))
        if (name.compare(u"main"_s, Qt::CaseInsensitive) != 0 && name.compare(u"temp"_s, Qt::CaseInsensitive) != 0)
            ++count;
    return count;
}

// Drops the schema qualifier from the first table the parser finds, so main.Orders comes back as
// Orders.
QString TKorvaneMainViewModel::FirstTableName(const QString& SQL)
{
    const QString first = TSQLiteParser::GetParser(SQL)->GetFirstTableName();
    QString schema, name;
    SplitQualifiedName(first, schema, name);
    return name;
}

// Null when no tab is selected or the selected one is of another kind.
TKorvaneSQLViewModel* TKorvaneMainViewModel::SelectedSQLTab() const
{
    return qobject_cast<TKorvaneSQLViewModel*>(FSelectedViewModel.data());
}

// Lets an action forward to a method of the selected SQL tab; with no such tab selected the call
// does nothing.
void TKorvaneMainViewModel::ForSelectedSQLTab(void (TKorvaneSQLViewModel::*Method)())
{
    if (TKorvaneSQLViewModel* tab = SelectedSQLTab())
        (tab->*Method)();
}

// Moves Ctrl+S to the save action that suits the selected tab: acSaveSQLScript on a SQL tab,
// acSaveScript on a scripting tab, neither elsewhere. Two enabled actions sharing the key would
// block each other.
void TKorvaneMainViewModel::UpdateSaveShortcuts()
{
    // Before BuildActions has run there is nothing to index.
    if (FActionByIndex.empty())
        return;
    FActionByIndex[acSaveSQLScript]->SetShortcut(SelectedSQLTab() ? kCtrlS : 0);
    // The scripting view model's class is found by name at run time. If the look-up yields
    // nothing, acSaveScript gets no shortcut.
    const TClass scripting = ClassNamed(kScriptingClass);
    const bool scriptingTab = scripting && FSelectedViewModel && FSelectedViewModel->metaObject()->inherits(scripting);
    FActionByIndex[acSaveScript]->SetShortcut(scriptingTab ? kCtrlS : 0);
}

namespace {

// What the commands depend on, computed once per update.
struct TActionConditions
{
    // Copied from FDesignModified. While it is set, commands that need notD are disabled.
    bool D = false;
    bool FilterRow = false;
    bool GridKeys = false;
    bool GridFocused = false;
    bool TextTarget = false;
    bool TreeFocused = false;
    bool HasDatabases = false;
    bool HasDatabase = false;
    bool Connected = false;
    bool IsMemory = false;
    bool InTransaction = false;
    // Not merely the opposite of InTransaction: without a database both are false, which keeps
    // begin, commit and rollback all disabled.
    bool NotInTransaction = false;
    bool HasSavepoints = false;
    bool HasAttached = false;
    // Filled only when there is a current database, so the commands that run SQL need no separate
    // database test.
    bool HasSQL = false;
    bool HasSQLLine = false;
    bool SQLTab = false;
    TSelectionCounts Counts;
    bool CurrentTableOrVirtual = false;
    bool CurrentSchemaObject = false;
    bool Active = false;
    bool HasRecords = false;
    bool CanModify = false;
    bool RecordsModifiable = false;
    // Also true for an empty dataset in insert or edit state, so the record editor is available
    // while the first row is being entered.
    bool RowsOrEditing = false;
    bool HasExtension = false;
    bool ImageField = false;
    bool JsonField = false;
    bool RecordNumberField = false;
    bool NumericField = false;
    bool ScriptReady = false;
    bool CopyObjects = false;
    bool PasteObjects = false;
    // The shared pointer keeps the find target alive while its abilities are queried further down.
    std::shared_ptr<IFindTarget> Find;
};

} // namespace

// Gathers all conditions first, then sets captions, enabled states, visibility and finally
// shortcuts. The shortcuts come last because their distribution reads which actions have just been
// enabled.
void TKorvaneMainViewModel::UpdateActionStates()
{
    EnsureValidMetadata();
    // Cleared ahead of the early return, so the flag does not stay set when the action list is not
    // complete.
    FAsyncEnableActionsPending = false;
    // Guards all the indexing below: with an empty or half-built action list the update does
    // nothing.
    if (FActionByIndex.size() != kMainActionCount)
        return;
    ++FActionUpdateCount;
    // Each hook is tested before it is called, and a hook that is not installed reads as false.
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    QObject* control = FActiveControl;
    QObject* grid = FCurrentGrid;

    TActionConditions c;
    c.D = FDesignModified;
    c.FilterRow = grid && hooks.FilterRowFocused && hooks.FilterRowFocused(grid);
    c.GridKeys = grid && hooks.GridOwnsClipboardKeys && hooks.GridOwnsClipboardKeys(grid, control);
    c.GridFocused = grid && control && hooks.ControlInGrid && hooks.ControlInGrid(grid, control);
    c.TextTarget = GetEditTarget(control) != nullptr;
    c.TreeFocused = control && hooks.IsTreeList && hooks.IsTreeList(control);
    c.HasDatabases = FMetadataList && FMetadataList->Count() > 0;
    TDLSQLiteDatabase* db = CurrentDatabase();
    c.HasDatabase = db != nullptr;
    // Without a database this whole group keeps its false defaults.
    if (db) {
        c.Connected = db->Connected();
        // An in-memory database has no file behind it, which rules out repair, backup, recovery
        // and the analyzer below.
        c.IsMemory = db->FileName().compare(u":memory:"_s, Qt::CaseInsensitive) == 0;
        c.InTransaction = db->InTransaction();
        c.NotInTransaction = !c.InTransaction;
        c.HasSavepoints = db->SavepointCount() > 0;
        // The attached names are queried only over an open connection.
        c.HasAttached = c.Connected && AttachedDatabaseCount(db) > 0;
        c.HasSQL = !IsBlank(FSelectedSQL);
        c.HasSQLLine = !IsBlank(FCurrentSQLLine);
    }
    c.SQLTab = SelectedSQLTab() != nullptr;
    c.Counts = CountSelection(FSelection, FMetadataList);
    c.CurrentTableOrVirtual = IsTableOrVirtual(FCurrentObject);
    c.CurrentSchemaObject = IsSchemaObject(FCurrentObject);
    if (TDataSet* ds = FCurrentDataSet) {
        c.Active = ds->Active();
        // Active is tested first, so the record count of a closed dataset is not read.
        c.HasRecords = c.Active && ds->RecordCount() > 0;
        c.CanModify = c.Active && ds->CanModify();
        c.RecordsModifiable = c.HasRecords && c.CanModify;
        c.RowsOrEditing = c.HasRecords || (c.Active && (ds->State() == dsEdit || ds->State() == dsInsert));
    }
    c.HasExtension = FCurrentExtension != nullptr;
    if (TField* field = FCurrentField) {
        const TFieldType type = field->DataType();
        c.ImageField = type == ftBlob || type == ftGraphic;
        // Binary types count as possible JSON too. An ftBlob field therefore qualifies for both
        // the image and the JSON editor, an ftWideString field only for the JSON editor.
        c.JsonField = type == ftString || type == ftBytes || type == ftVarBytes || type == ftBlob || type == ftMemo
                      || type == ftGraphic || type == ftWideString || type == ftWideMemo;
        c.RecordNumberField = field->FieldName() == RecordNumberFieldName();
        c.NumericField = hooks.IsNumericEditorField && hooks.IsNumericEditorField(field);
    }
    // A script needs text and a language, and a running script cannot be started a second time.
    c.ScriptReady = !IsBlank(FScript) && !IsBlank(FScriptLanguage) && !FScriptRunning;

    // Must precede the next statement and the visibility rules at the end, which read the
    // FSupportsEncryption value refreshed here.
    UpdateEncryptionSupport();
    SetCanSetEncryptionKey(FSupportsEncryption && c.HasDatabase);
    const TSelectionCounts& n = c.Counts;
    // PlainTables is left out because those tables are already in Tables. Two tables plus one item
    // of another class give objects 2 against Total 3, and the comparison below then refuses to
    // copy the mixed selection.
    const int objects = n.Tables + n.VirtualTables + n.Views;
    // Copying and pasting objects belong to the tree, not to a focused text or grid.
    c.CopyObjects = FSelection && n.Total > 0 && objects == n.Total && !c.D && n.OneOwner && !c.TextTarget
                    && !c.GridFocused;
    c.PasteObjects = hooks.ClipboardHasObjects && hooks.ClipboardHasObjects() && !c.D && !c.TextTarget
                     && !c.GridFocused;
    c.Find = GetFindTarget(control);

    // Hands over the counts already taken, which saves a second pass over the selection.
    UpdateActionCaptions(c.Counts);

    const auto enable = [this](TMainAction action, bool value) { FActionByIndex[action]->SetEnabled(value); };
    const auto visible = [this](TMainAction action, bool value) { FActionByIndex[action]->SetVisible(value); };
    const bool notD = !c.D;
    for (TMainAction a : {acIntegrityCheck, acVacuum, acVacuumInto, acReindexAllTables, acDatabaseRefresh,
                          acFileRenameAlias, acFileAttach, acDatabaseCompare, acDataTransferWizard, acImportTextFile,
                          acImportJSONFile, acImportXMLFile, acImportHTMLFile, acImportODSFile, acNewTable, acNewView,
                          acNewVirtualTable, acSavepoint})
        enable(a, c.HasDatabase && notD);
    enable(acRepair, c.HasDatabase && notD && !c.IsMemory);
    enable(acBackup, c.HasDatabase && notD && !c.IsMemory);
    const TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    // As with encryption, the driver must be loaded before it is asked whether it supports
    // recovery.
    enable(acRecover, c.HasDatabase && notD && !c.IsMemory && driver->DriverLoaded()
                          && driver->sqlite3drv_supports_recover());
    // Unlike the maintenance commands above, this one stays available while the design is
    // modified.
    enable(acRunAnalyzer, c.HasDatabase && !c.IsMemory);
    enable(acCopyItem, c.CopyObjects);
    enable(acPasteItem, c.PasteObjects);
    for (TMainAction a : {acFileOpen, acFileNew, acFileOpenDemo, acLoadExtension, acBrowseExtensions, acNewSQLTab,
                          acOpenSQLScript, acSaveSQLScript, acSaveSQLScriptAs, acBuildSQL, acBuildAndExecuteSQL,
                          acNewScript, acOpenScript, acCloseSQLTabFromTab})
        enable(a, notD);
    // Closing depends on the list holding a database, not on one being current.
    enable(acFileClose, c.HasDatabases && notD);
    enable(acFileCloseAll, c.HasDatabases && notD);
    enable(acFileDetach, c.HasAttached && notD);
    enable(acRenameTable, c.CurrentTableOrVirtual && notD);
    // Needs an ordinary table in the selection. Emptying below also accepts virtual tables, so a
    // selection of one virtual table enables acEmptyTable but not acReindexTable.
    enable(acReindexTable, n.Tables > 0 && notD);
    // The conversion is the STRICT wizard's; without one the command does nothing.
    enable(acConvertToStrict, n.PlainTables > 0 && notD && StrictWizardRegistered());
    enable(acEmptyTable, n.Tables + n.VirtualTables > 0 && notD);
    // This action can hold the Delete key, so it also requires the tree to be focused or its popup
    // to be open. Its _Menu twin, set next, has no shortcut assigned here and needs no focus test.
    enable(acDeleteItem, c.CurrentSchemaObject && objects > 0 && notD && (c.TreeFocused || FTreePopupMenuVisible));
    enable(acDeleteItem_Menu, c.CurrentSchemaObject && objects > 0 && notD);
    for (TMainAction a : {acCutText, acCopyText, acPasteText, acSelectAllText, acDeleteText})
        enable(a, c.TextTarget);
    // Cut also serves a focused grid: its selected rows are copied, then deleted.
    if (c.GridFocused && !c.TextTarget)
        enable(acCutText, c.RecordsModifiable && notD && !c.FilterRow && !FIsGridEditing);
    // The grid can be searched when it has rows and its filter row is not focused. This backs up
    // the find target: either one is enough to enable the find commands.
    const bool gridSearch = c.HasRecords && notD && !c.FilterRow;
    // Find next and previous in the grid need a search text from an earlier search.
    const bool searchText = gridSearch && !FDataSearch->SearchOptions.gsSearchText.isEmpty();
    enable(acFind, (c.Find && c.Find->CanFind()) || gridSearch);
    enable(acFindNext, (c.Find && c.Find->CanFindNext()) || searchText);
    enable(acFindPrev, (c.Find && c.Find->CanFindPrev()) || searchText);
    enable(acReplace, c.Find && c.Find->CanReplace());
    for (TMainAction a : {acFormatSQL, acExecuteSQL, acExecuteCurrentSQLStatement, acExplainQueryPlan,
                          acLoadIntoSQLBuilder})
        enable(a, c.HasSQL && notD);
    enable(acExecuteCurrentSQLLine, c.HasSQLLine && notD);
    // Rows are not required: an empty but modifiable dataset is enough.
    for (TMainAction a : {acGenerateSelectStatementToClipboard, acGenerateInsertStatementToClipboard,
                          acGenerateUpdateStatementToClipboard, acGenerateDeleteStatementToClipboard,
                          acGenerateRandomData})
        enable(a, c.CanModify && notD);
    enable(acExecuteScript, c.ScriptReady && notD);
    const TClass scripting = ClassNamed(kScriptingClass);
    const bool scriptingTab = scripting && FSelectedViewModel && FSelectedViewModel->metaObject()->inherits(scripting);
    enable(acSaveScript, notD && scriptingTab);
    enable(acSaveScriptAs, notD && scriptingTab);
    // Common base of the cell editors, which then add their own conditions on the current field.
    const bool editorBase = c.RowsOrEditing && notD && !c.FilterRow;
    enable(acRecordEditor, editorBase);
    // The record number column is excluded from the value editors, although the record editor
    // still opens from it.
    const bool fieldEditor = editorBase && !c.RecordNumberField;
    enable(acTextEditor, fieldEditor);
    enable(acValueInspector, fieldEditor);
    enable(acHexEditor, fieldEditor);
    enable(acJsonEditor, fieldEditor && c.JsonField);
    enable(acImageEditor, fieldEditor && c.ImageField);
    // Starts from editorBase rather than fieldEditor; the hook alone decides whether the field
    // suits the numeric editor.
    enable(acNumericEditor, editorBase && c.NumericField);
    for (TMainAction a : {acSetCellsToValue, acSetCellsToNull, acDeleteSelectedRows, acCloneRecord})
        enable(a, c.RecordsModifiable && notD && !c.FilterRow);
    enable(acSelectColumns, c.Active && notD);
    enable(acShowCustomFormatDialog, c.Active && notD && !c.FilterRow);
    // Copying needs rows, whereas pasting needs only a modifiable dataset, so records can be
    // pasted into an empty table. Both are off while a cell is being edited.
    enable(acCopyRecords, c.HasRecords && notD && !c.FilterRow && !FIsGridEditing);
    enable(acPasteRecords, c.CanModify && notD && !c.FilterRow && !FIsGridEditing);
    // Exporting only needs rows, so it stays available while the design is modified.
    for (TMainAction a : {acExportToHTML, acExportToXML, acExportToJSON, acExportToExcel, acExportToODS,
                          acExportToTextFile, acExportToSQL})
        enable(a, c.HasRecords && !c.FilterRow);
    enable(acFileSetEncryptionKey, FCanSetEncryptionKey && notD);
    enable(acUnloadExtension, c.HasExtension && notD);
    enable(acBeginTransaction, c.NotInTransaction && notD);
    enable(acCommit, c.InTransaction && notD);
    enable(acRollback, c.InTransaction && notD);
    enable(acReleaseSavepoint, c.HasSavepoints && notD);
    enable(acRollbackToSavepoint, c.HasSavepoints && notD);
    enable(acCloseSQLTab, c.SQLTab && notD);
    // Requires both a tab under the popup menu and at least one other SQL tab to close.
    enable(acCloseOtherSQLTabsFromTab, PopupSQLTab() && HasOtherSQLTabs() && notD);
    bool extensionForDatabase = false;
    bool extensionRemembered = false;
    // HasDatabase guarantees that db is not null inside this block.
    if (c.HasExtension && c.HasDatabase) {
        const QString file = db->FileName();
        // The association is stored by database file, so a database without a file name or in
        // memory cannot have one. Extensions marked Auto are left out as well.
        extensionForDatabase = !FCurrentExtension->Auto() && !file.isEmpty()
                               && file.compare(u":memory:"_s, Qt::CaseInsensitive) != 0 && notD;
        // The entry is identified by database file, extension file and entry point together.
        // Without a settings object the extension counts as not remembered.
        if (TKorvaneSettings* settings = SettingsObject())
            extensionRemembered = settings->GetExtensionProfiles()->Contains(file, FCurrentExtension->FileName(),
                                                                              FCurrentExtension->EntryPoint());
    }
    enable(acExtensionForDatabase, extensionForDatabase);
    FActionByIndex[acExtensionForDatabase]->SetCaption(
        Res(extensionRemembered ? u"Do Not Load With This Database"_s : u"Load With This Database"_s));

    // Without encryption support in the driver these commands are hidden, not just disabled.
    visible(acFileSetEncryptionKey, FSupportsEncryption && notD);
    visible(acFileSetDefaultEncryptionKey, FSupportsEncryption && notD);
    for (TMainAction a : {acRecordEditor, acTextEditor, acJsonEditor, acNumericEditor, acValueInspector,
                          acImageEditor, acHexEditor, acSetCellsToValue, acSetCellsToNull, acDeleteSelectedRows,
                          acGenerateRandomData, acPasteRecords, acCopyRecords, acCloneRecord})
        visible(a, !c.FilterRow);
    // The grid has no conditional-formatting dialog.
    visible(acShowCustomFormatDialog, false);

    // The focused editor or filter row gets these keys when it needs them.
    // Qt runs neither of two enabled actions of a window that share a key,
    // so a shared key stays on one holder: the one of the focused control
    // (tree, text, grid: the columns of the table below), else the first
    // enabled holder in table order.
    const bool giveKeys = !c.FilterRow && !FIsGridEditing && !c.GridKeys;
    // The value is a column of the holders table. The grid is tested first, so a text editor
    // focused inside the grid yields 2 and not 1; -1 means none of the three has the focus.
    const int focused = c.GridFocused ? 2 : c.TextTarget ? 1 : c.TreeFocused ? 0 : -1;
    const std::pair<int, std::array<TMainAction, 3>> holders[] = {
        {kDelete, {acDeleteItem, acDeleteText, acDeleteSelectedRows}},
        {kCtrlC, {acCopyItem, acCopyText, acCopyRecords}},
        {kCtrlV, {acPasteItem, acPasteText, acPasteRecords}},
    };
    for (const auto& [key, actions] : holders) {
        bool taken = false;
        for (int i = 0; i < int(actions.size()); ++i) {
            TZelAction* action = FActionByIndex[actions[std::size_t(i)]];
            // With a focused text (1), Ctrl+C goes to acCopyText alone. With no focus (-1) each
            // action gets the key until an enabled one has taken it: if only acCopyRecords is
            // enabled, the two disabled actions before it hold the key too, which does not clash
            // because they cannot fire. Without giveKeys all three lose it.
            const bool holds = giveKeys && (focused >= 0 ? i == focused : !taken);
            taken = taken || (holds && action->Enabled());
            action->SetShortcut(holds ? key : 0);
        }
    }
    // Cut has a single action for text and grid, so there is no holder to choose.
    FActionByIndex[acCutText]->SetShortcut(giveKeys ? kCtrlX : 0);
}

// For callers that have no selection counts at hand; it takes them afresh.
void TKorvaneMainViewModel::UpdateActionCaptions()
{
    UpdateActionCaptions(CountSelection(FSelection, FMetadataList));
}

void TKorvaneMainViewModel::UpdateActionCaptions(const TSelectionCounts& n)
{
    // Everything below indexes the built actions, so calling this before BuildActions raises an
    // exception instead of reading past the vector.
    if (!FActions || FActions->Count() == 0)
        throw EAssertionFailed(u"The action list is empty"_s, "Korvane.MainViewModel");
    const QObject* current = FCurrentObject;
    const bool currentTable = IsTableOrVirtual(current);
    const QString name = ObjectName(current);
    // Appends the object's name only when the current object is a table or virtual table, as in
    // "Rename Table Orders"; otherwise the bare caption is used.
    const auto withName = [&](const QString& text) { return currentTable ? Res(text) + u' ' + name : Res(text); };

    FActionByIndex[acRenameTable]->SetCaption(withName(u"Rename Table"_s));
    // Chooses by the number of selected ordinary tables: none gives the bare caption, one gives
    // the caption with the current table's name, two or more give the plural.
    const auto tableCaption = [&](TMainAction action, const QString& one, const QString& several) {
        if (n.Tables == 0)
            FActionByIndex[action]->SetCaption(Res(one));
        else if (n.Tables >= 2)
            FActionByIndex[action]->SetCaption(Res(several));
        else
            FActionByIndex[action]->SetCaption(withName(one));
    };
    tableCaption(acReindexTable, u"Reindex Table"_s, u"Reindex Selected Tables"_s);
    tableCaption(acEmptyTable, u"Empty Table"_s, u"Empty Selected Tables"_s);
    // Goes by the tables that can be converted. Three selected tables of which two are already
    // STRICT leave PlainTables at 1 and keep the singular.
    FActionByIndex[acConvertToStrict]->SetCaption(
        Res(n.PlainTables < 2 ? u"Convert to STRICT..."_s : u"Convert Selected Tables to STRICT..."_s));

    // The count comes from the selection but the name from the current object. One selected table
    // that is also current gives "Delete Table Orders"; one selected object with neither a table
    // nor a view current falls back to plain "Delete".
    const int objects = n.Tables + n.VirtualTables + n.Views;
    QString deleteCaption;
    if (objects == 0)
        deleteCaption = Res(u"Delete"_s);
    else if (objects >= 2)
        deleteCaption = Res(u"Delete Selected Objects"_s);
    else if (currentTable)
        deleteCaption = Res(u"Delete Table"_s) + u' ' + name;
    else if (qobject_cast<const TSQLiteViewInfo*>(current))
        deleteCaption = Res(u"Delete View"_s) + u' ' + name;
    else
        deleteCaption = Res(u"Delete"_s);
    FActionByIndex[acDeleteItem]->SetCaption(deleteCaption);
    FActionByIndex[acDeleteItem_Menu]->SetCaption(deleteCaption);

    TDLSQLiteDatabase* db = CurrentDatabase();
    // Changing the key is offered only over an open connection; otherwise the caption asks for the
    // key to be entered.
    const bool keyCaption = FActionByIndex[acFileSetEncryptionKey]->Enabled() && db && db->Connected();
    FActionByIndex[acFileSetEncryptionKey]->SetCaption(
        Res(keyCaption ? u"Set/Modify Encryption Key"_s : u"Enter Encryption Key"_s));
    const auto base = KorvaneBaseSettings();
    // Missing base settings count as having no default key, so the caption then offers to set one.
    const bool defaultKey = base && !base->GetDefaultEncryptionKey().isEmpty();
    FActionByIndex[acFileSetDefaultEncryptionKey]->SetCaption(
        Res(defaultKey ? u"Modify Default Encryption Key"_s : u"Set Default Encryption Key"_s));
}
