// Helpers that several of the Korvane.MainViewModel.*.cpp files share: the
// shortcuts, the tab classes by name, and the action table with its index.
// Only those files include it.
#pragma once

#include "Korvane.MainViewModel.h"

#include "Zel.AppFolders.h"
#include "Zel.DbCommon.BaseMetadata.h"
#include "Zel.System.Classes.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QString>

namespace {

using namespace Qt::StringLiterals;

// Packs a key and its modifiers into one int, so the action table can hold a shortcut in a single
// column. The key comes first here, the reverse of QKeyCombination's own order, so that the
// modifiers can default to none: Key(Qt::Key_F5) is the bare key. Calls with two arguments may
// stand directly inside a row of the table, because their parentheses keep the comma from
// splitting the macro argument; a bare comma there would shift the row's columns and break the
// build.
constexpr int Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The modifiers occupy high bits that the key codes leave free, so combining them loses
    // nothing. Ctrl+S is 0x04000000 with 0x53, giving 0x04000053; Shift+F5 is 0x02000000 with
    // 0x01000034, giving 0x03000034. With no modifier the result is the key code itself, which is
    // not 0 for the keys used here, so the 0 in the table's shortcut column cannot be mistaken for
    // one of them.
    return QKeyCombination(modifiers, key).toCombined();
}

const int kDelete = Key(Qt::Key_Delete);
// Carried by three rows: acCopyItem, acCopyText and acCopyRecords. Changing the value here moves
// all three together; giving one of them another key means editing its row instead.
const int kCtrlC = Key(Qt::Key_C, Qt::ControlModifier);
// Follows the copy key: acPasteItem, acPasteText and acPasteRecords share it, so the item, text
// and record variants stay in step.
const int kCtrlV = Key(Qt::Key_V, Qt::ControlModifier);
// Carried by acCutText alone, as the table has no cut action for items or records.
const int kCtrlX = Key(Qt::Key_X, Qt::ControlModifier);
// Belongs to acSaveSQLScript. The similar row acSaveScript carries 0, so the table gives this key
// to SQL scripts and not to the scripting ones.
const int kCtrlS = Key(Qt::Key_S, Qt::ControlModifier);

// Callers pass the English text itself, not a number or a symbolic name, so the wording at the
// call is also what gets looked up. Rewording a caption therefore changes the text that
// LoadResString receives, and the resource side has to follow.
inline QString Res(const QString& text)
{
    // The result is handed on unchecked; what an unknown text gives is decided by LoadResString
    // and not here.
    return LoadResString(text);
}

// True for a null string, an empty one, and one made up of white space alone, including tabs and
// line breaks. Use it where an entry of spaces must count as no entry, since isEmpty by itself
// would accept it as text.
inline bool IsBlank(const QString& text)
{
    // trimmed returns a new string and leaves the argument as it was, so a caller that goes on to
    // use the text still has its outer spaces: "  a " is not blank, yet it keeps all four
    // characters.
    return text.trimmed().isEmpty();
}

// Gives the metadata name of an item held as a plain QObject. This is not QObject::objectName,
// which is a separate property and is not consulted. An empty result has three possible causes: a
// null pointer, an object of another kind, or an item whose own name is empty. A caller that must
// tell them apart has to test the object itself.
inline QString ObjectName(const QObject* object)
{
    // qobject_cast yields null both for a null pointer and for an object that is not a
    // TMetadataBaseItem, so this one test covers the two cases and Name is not called on the wrong
    // type.
    if (auto* item = qobject_cast<const TMetadataBaseItem*>(object))
        return item->Name();
    // Reached for null and for foreign objects alike, which lets callers pass a current selection
    // without checking it first.
    return QString();
}

// These class names are plain strings, so the compiler does not compare them with the classes: if
// a class is renamed, the constant still compiles and has to be changed by hand. Keeping each
// spelling in one place means the including files can compare and look up by constant rather than
// repeat the literal. Within one .cpp they are set up before any static object defined further
// down, so such an object may use them.
const QString kDbPropertiesClass = u"TKorvaneDbPropertiesViewModel"_s;
const QString kExtensionsClass = u"TKorvaneExtensionsViewModel"_s;
const QString kDataClass = u"TKorvaneDataViewModel"_s;
const QString kDDLClass = u"TKorvaneDDLViewModel"_s;
const QString kDesignClass = u"TKorvaneDesignViewModel"_s;
// The wording differs from the interface, where the matching action is acViewSQLBuilderTab with
// the caption "SQL Builder tab". A search for one spelling does not find the other.
const QString kQueryBuilderClass = u"TKorvaneQueryBuilderViewModel"_s;
const QString kScriptingClass = u"TKorvaneScriptingViewModel"_s;

// A library named without a folder lies in the program's folder.
inline QString LibraryPath(const QString& Name)
{
    // A slash anywhere marks the name as a path, which is returned as it stands, even a relative
    // one: "lib/a.so" and "./a.so" stay unchanged. Otherwise the two strings are joined with no
    // separator between them, so the folder text has to end with its own: "/opt/app/" and "a.so"
    // give "/opt/app/a.so". The test knows the forward slash alone, the form Qt uses for paths on
    // all platforms. An empty name gives the folder itself, and nothing here checks that the file
    // exists.
    return Name.contains(u'/') ? Name : GetProgramFolder() + Name;
}

// Takes a name such as the constants above and gives the class for it, so that a tab's class can
// be chosen by string without including the header that declares it.
inline TClass ClassNamed(const QString& name)
{
    // The result is passed on without a check, so a caller using a name that may be unknown has to
    // test it before creating anything from it.
    return GetClass(name);
}

// One row per action in list order: name, caption (a resource text, but for
// the four statement keywords), image, handler (H) or none (NOH), shortcut.
#define KORVANE_MAIN_ACTIONS(X)                                                                          \
    X(acFileNew, "New Database", "pngFileNew", H, 0)                                                   \
    X(acFileNewMemory, "New In-Memory Database", "pngFileNew", H, 0)                                   \
    X(acFileOpen, "Open Database", "pngFileOpen", H, 0)                                                \
    X(acFileOpenDemo, "Open Demo Database", "pngFileOpen", H, 0)                                       \
    X(acFileClose, "Close Database", "pngFileClose", H, 0)                                             \
    X(acFileCloseAll, "Close All Databases", "pngFileCloseAll", H, 0)                                  \
    X(acFileRenameAlias, "Rename Database Alias", "pngRenameDatabase", H, 0)                           \
    X(acFileAttach, "Attach Database", "pngFileAttach", H, 0)                                          \
    X(acFileDetach, "Detach Database", "", H, 0)                                                       \
    X(acFileSetEncryptionKey, "Set/Modify Encryption Key", "pngFileSetEncryptionKey", H, 0)            \
    X(acFileSetDefaultEncryptionKey, "Set Default Encryption Key", "pngFileSetEncryptionKey", H, 0)    \
    X(acFileExit, "Exit", "pngFileExit", H, 0)                                                         \
    X(acViewTreePanel, "Tree panel", "pngTree", H, 0)                                                    \
    X(acViewDatabaseTab, "Database tab", "pngTab", H, 0)                                                 \
    X(acViewExtensionsTab, "Extensions tab", "pngTab", H, 0)                                             \
    X(acViewSchemaTab, "Schema tab", "pngTab", H, 0)                                                     \
    X(acViewDataTab, "Data tab", "pngTab", H, 0)                                                         \
    X(acViewDDLTab, "DDL tab", "pngTab", H, 0)                                                           \
    X(acViewDesignTab, "Design tab", "pngTab", H, 0)                                                     \
    X(acViewSQLBuilderTab, "SQL Builder tab", "pngTab", H, 0)                                            \
    X(acViewSQLTab, "SQL tab", "pngTab", H, 0)                                                           \
    X(acViewScriptingTab, "Scripting tab", "pngTab", H, 0)                                               \
    X(acDatabaseRefresh, "Refresh", "pngDatabaseRefresh", NOH, 0)                                        \
    X(acIntegrityCheck, "Integrity Check", "pngDatabaseCheck", NOH, 0)                                   \
    X(acVacuum, "Vacuum", "pngDatabaseVacuum", NOH, 0)                                                   \
    X(acVacuumInto, "Vacuum Into...", "pngDatabaseVacuum", NOH, 0)                                       \
    X(acReindexAllTables, "Reindex All Tables", "pngReindexAllTables", NOH, 0)                           \
    X(acAnalyze, "Analyze", "pngChart", NOH, 0)                                                          \
    X(acOptimize, "Optimize", "pngChart", NOH, 0)                                                        \
    X(acIncrementalVacuum, "Incremental Vacuum", "pngDatabaseVacuum", NOH, 0)                            \
    X(acCheckpointPassive, "Passive", "", NOH, 0)                                                        \
    X(acCheckpointFull, "Full", "", NOH, 0)                                                              \
    X(acCheckpointRestart, "Restart", "", NOH, 0)                                                        \
    X(acCheckpointTruncate, "Truncate", "", NOH, 0)                                                      \
    X(acRepair, "Repair", "pngDatabaseRepair", NOH, 0)                                                   \
    X(acRecover, "Recover", "pngDatabaseRepair", NOH, 0)                                                 \
    X(acBackup, "Backup", "pngDatabaseBackup", NOH, 0)                                                   \
    X(acApplyDbProperties, "Apply", "pngApply", NOH, 0)                                                  \
    X(acCancelDbProperties, "Cancel", "pngCancel", NOH, 0)                                               \
    X(acLoadExtension, "Load Extension", "pngFileLoadExtension", H, 0)                                 \
    X(acUnloadExtension, "Unload Extension", "pngUnloadExtension", H, 0)                               \
    X(acExtensionForDatabase, "Load With This Database", "", H, 0)                                     \
    X(acBrowseExtensions, "Available Extensions...", "pngBrowseExtensions", H, 0)                      \
    X(acDataTransferWizard, "Data Transfer Wizard", "pngDataTransferWizard", H, 0)                       \
    X(acImportTextFile, "Import Text File (CSV, TSV)", "pngTableImport", H, 0)                           \
    X(acImportJSONFile, "Import JSON File", "pngTableImport", H, 0)                                      \
    X(acImportXMLFile, "Import XML File", "pngTableImport", H, 0)                                        \
    X(acImportHTMLFile, "Import HTML File", "pngTableImport", H, 0)                                      \
    X(acImportODSFile, "Import Spreadsheet (ODS, XLSX, XLS)", "pngTableImport", H, 0)                    \
    X(acExportToHTML, "Export To HTML", "pngTableExport", H, 0)                                          \
    X(acExportToXML, "Export To XML", "pngTableExport", H, 0)                                            \
    X(acExportToJSON, "Export To JSON", "pngTableExport", H, 0)                                          \
    X(acExportToExcel, "Export To Excel (XLS, XLSX)", "pngTableExport", H, 0)                            \
    X(acExportToODS, "Export To Open Document Spreadsheet (ODS)", "pngExportToODS", H, 0)                \
    X(acExportToTextFile, "Export To Text File (CSV, TSV)", "pngTableExport", H, 0)                      \
    X(acExportToSQL, "Export To SQL", "pngExportToSQL", H, 0)                                            \
    X(acNewTable, "New Table", "pngNewTable", H, 0)                                                      \
    X(acNewView, "New View", "pngNewView", H, 0)                                                         \
    X(acNewVirtualTable, "New Virtual Table", "pngNewVirtualTable", H, 0)                                \
    X(acRenameTable, "Rename Table", "pngRenameTable", H, 0)                                           \
    X(acReindexTable, "Reindex Table", "pngReindexTable", H, 0)                                        \
    X(acConvertToStrict, "Convert to STRICT...", "pngConvertToStrict", H, 0)                           \
    X(acEmptyTable, "Empty Table", "pngEmptyTable", H, 0)                                              \
    X(acDeleteItem, "Delete", "pngDeleteItem", H, kDelete)                                             \
    X(acDeleteItem_Menu, "Delete", "pngDeleteItem", H, 0)                                              \
    X(acCopyItem, "Copy", "pngCopy", H, kCtrlC)                                                          \
    X(acPasteItem, "Paste", "pngPaste", H, kCtrlV)                                                     \
    X(acClearText, "Clear", "pngClear", H, 0)                                                            \
    X(acCutText, "Cut", "pngCut", H, kCtrlX)                                                             \
    X(acCopyText, "Copy", "pngCopy", H, kCtrlC)                                                          \
    X(acPasteText, "Paste", "pngPaste", H, kCtrlV)                                                       \
    X(acSelectAllText, "Select All", "pngSelectAll", H, Key(Qt::Key_A, Qt::ControlModifier))             \
    X(acDeleteText, "Delete", "pngDeleteItem", H, kDelete)                                               \
    X(acRecordEditor, "Record Editor", "pngRecordEditor", H, 0)                                        \
    X(acTextEditor, "Text Editor", "pngTextEditor", H, 0)                                              \
    X(acJsonEditor, "JSON Editor", "pngTextEditor", H, 0)                                              \
    X(acNumericEditor, "Numeric Editor", "pngTextEditor", H, 0)                                        \
    X(acValueInspector, "Value Inspector", "pngRecordEditor", H, 0)                                    \
    X(acImageEditor, "Image Editor", "pngImageEditor", H, 0)                                           \
    X(acHexEditor, "Hex Editor", "pngHexEditor", H, 0)                                                 \
    X(acToggleCellSelect, "Switch to Cell Select Mode", "", H, 0)                                      \
    X(acSetCellsToValue, "Set Cells To Value", "pngSetCellsToValue", H, 0)                             \
    X(acSetCellsToNull, "Set Cells To Null", "pngSetCellsToNull", H, 0)                                \
    X(acDeleteSelectedRows, "Delete Selected Rows", "pngDeleteItem", H, 0)                               \
    X(acSelectColumns, "Select Columns", "pngSelectColumns", H, 0)                                     \
    X(acGenerateRandomData, "Generate Random Data", "pngGenerateRandomData", H, 0)                     \
    X(acCopyRecords, "Copy Records", "pngCopy", H, kCtrlC)                                               \
    X(acPasteRecords, "Paste Records", "pngPaste", H, kCtrlV)                                          \
    X(acCloneRecord, "Clone Record", "pngCopy", H, 0)                                                  \
    X(acShowCustomFormatDialog, "Custom Format Cells", "", NOH, 0)                                       \
    X(acPrint, "Print", "pngPrint", H, 0)                                                                \
    X(acPreview, "Preview", "pngPreview", H, 0)                                                          \
    X(acPrintSetup, "Print Setup", "pngPrintSetup", H, 0)                                                \
    X(acPageSetup, "Page Setup", "pngPageSetup", H, 0)                                                   \
    X(acViewSQLResults, "Show results window", "pngTab", H, 0)                                           \
    X(acFormatSQL, "Format SQL", "pngFormatSQL", H, 0)                                                   \
    X(acExecuteSQL, "Execute SQL", "pngExecuteSQL", H, Key(Qt::Key_F5))                                  \
    X(acExecuteCurrentSQLLine, "Execute SQL (current line)", "pngExecuteSQL", H,                         \
      Key(Qt::Key_F5, Qt::ShiftModifier))                                                                \
    X(acExecuteCurrentSQLStatement, "Execute SQL (current statement)", "pngExecuteSQL", H,               \
      Key(Qt::Key_F5, Qt::ControlModifier))                                                              \
    X(acExplainQueryPlan, "Explain Query Plan", "pngExplainQueryPlan", H, Key(Qt::Key_L, Qt::ControlModifier)) \
    X(acBuildSQL, "Build SQL", "pngBuildSQL", H, Key(Qt::Key_F4))                                        \
    X(acBuildAndExecuteSQL, "Build and Execute SQL", "pngBuildAndExecuteSQL", H, Key(Qt::Key_F6))        \
    X(acStopQuery, "Stop Query", "pngStopQuery", H, 0)                                                   \
    X(acNewSQLTab, "New SQL Tab", "pngNewSQLTab", H, 0)                                                  \
    X(acCloseSQLTab, "Close SQL Tab", "pngCloseSQLTab", H, 0)                                            \
    X(acCloseSQLTabFromTab, "Close SQL Tab", "pngCloseSQLTab", H, 0)                                     \
    X(acCloseOtherSQLTabsFromTab, "Close Other SQL Tabs", "pngCloseSQLTab", H, 0)                        \
    X(acOpenSQLScript, "Open SQL Script", "pngLoadSQLScript", H, 0)                                      \
    X(acSaveSQLScript, "Save SQL Script", "pngSaveSQLScript", H, kCtrlS)                                 \
    X(acSaveSQLScriptAs, "Save SQL Script as...", "pngSaveSQLScript", H, 0)                              \
    X(acFind, "Find...", "pngFind", H, Key(Qt::Key_F, Qt::ControlModifier))                              \
    X(acFindNext, "Find next...", "pngFindNext", H, Key(Qt::Key_F3))                                     \
    X(acFindPrev, "Find previous...", "pngFindPrev", H, Key(Qt::Key_F3, Qt::ShiftModifier))              \
    X(acReplace, "Replace...", "pngReplace", H, Key(Qt::Key_H, Qt::ControlModifier))                     \
    X(acCommentText, "Comment/Uncomment Text", "pngCommentText", H, Key(Qt::Key_Slash, Qt::ControlModifier)) \
    X(acLoadIntoSQLBuilder, "Load into SQL builder", "pngLoadSQLScript", H, 0)                           \
    X(acSaveLayout, "Save Layout", "pngSaveLayout", H, 0)                                                \
    X(acLoadLayout, "Load Layout", "pngLoadLayout", H, 0)                                                \
    X(acBeginTransaction, "Begin Transaction", "pngBeginTransaction", H, 0)                              \
    X(acSavepoint, "New Savepoint", "pngSavepoint", H, 0)                                                \
    X(acCommit, "Commit", "pngCommit", H, 0)                                                             \
    X(acReleaseSavepoint, "Release Savepoint", "pngReleaseSavepoint", H, 0)                              \
    X(acRollback, "Rollback", "pngRollback", H, 0)                                                       \
    X(acRollbackToSavepoint, "Rollback To Savepoint", "pngRollbackToSavepoint", H, 0)                    \
    X(acNewScript, "New Script", "pngNewScript", H, 0)                                                   \
    X(acExecuteScript, "Execute Script", "pngExecuteScript", H, 0)                                       \
    X(acOpenScript, "Open Script", "pngLoadScript", H, 0)                                                \
    X(acSaveScript, "Save Script", "pngSaveScript", H, 0)                                                \
    X(acSaveScriptAs, "Save Script as...", "pngSaveScript", H, 0)                                        \
    X(acToolsOptions, "Options", "pngToolsOptions", H, 0)                                                 \
    X(acDatabaseCompare, "Compare...", "pngDatabaseCompare", H, 0)                                       \
    X(acRunAnalyzer, "Run sqlite3_analyzer", "pngChart", H, 0)                                           \
    X(acShowOpenStatements, "Open Statements", "pngChart", H, 0)                                         \
    X(acIncreaseFontSize, "Increase Font Size", "pngIncreaseFontSize", H,                                \
      Key(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier))                                       \
    X(acDecreaseFontSize, "Decrease Font Size", "pngDecreaseFontSize", H,                                \
      Key(Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier))                                      \
    X(acHelpContents, "Contents", "pngHelpContents", H, 0)                                             \
    X(acKorvaneHomepage, "Korvane Homepage", "pngKorvaneHomepage", H, 0)                               \
    X(acSQLiteOnlineHelp, "SQLite Online Help", "pngSQLiteOnlineHelp", H, 0)                           \
    X(acSQLiteHomepage, "SQLite Homepage", "pngSQLiteHomepage", H, 0)                                  \
    X(acSendFeedback, "Send Feedback", "pngSendFeedback", H, 0)                                        \
    X(acCheckForNewVersion, "Check For New Version", "pngCheckForNewVersion", H, 0)                      \
    X(acGenerateSelectStatementToClipboard, "SELECT", "", H, 0)                                        \
    X(acGenerateUpdateStatementToClipboard, "UPDATE", "", H, 0)                                        \
    X(acGenerateInsertStatementToClipboard, "INSERT", "", H, 0)                                        \
    X(acGenerateDeleteStatementToClipboard, "DELETE", "", H, 0)                                        \
    X(acHelpAbout, "About Korvane", "pngHelpAbout", H, 0)  

// The index of each action comes from the same rows that hold its caption, image and shortcut, so
// a table expanded from KORVANE_MAIN_ACTIONS in the same way lines up with these values. Inserting
// or moving a row renumbers those after it, hence the numbers must not be stored or written as
// literals. The enum is unscoped: its names can be used bare and convert to int for indexing, but
// they also occupy the namespace of every including file. Menus name actions by string, so
// renaming a row means changing the menu items too.
enum TMainAction {
// Takes all five columns because the row macro is called with five arguments, but keeps the name
// and adds the comma that separates enumerators. The H and NOH tokens vanish here unexpanded, so
// this use needs no definition for them; another expansion must give them a meaning or drop them
// as well.
#define KORVANE_ACTION_INDEX(name, caption, image, handler, shortcut) name,
    // Numbering starts at 0 with acFileNew and follows the rows: acFileNewMemory is 1, acFileExit,
    // the twelfth row, is 11 and acViewTreePanel is 12. kMainActionCount follows the last row, so
    // it equals the number of rows, is a valid bound for a loop or array size, and is not itself
    // an action. It has to stay last. The helper macro is undefined straight afterwards, so that a
    // later expansion can define its own without a clash.
    KORVANE_MAIN_ACTIONS(KORVANE_ACTION_INDEX)
#undef KORVANE_ACTION_INDEX
    kMainActionCount
};

} // namespace
