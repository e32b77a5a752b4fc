// The main view model's menus: the main menu, the toolbar menu and every
// popup menu, each written as data, one line per item.
#include "Korvane.MainViewModel.h"

#include "Korvane.MainViewModel.Internal.h"

using namespace Qt::StringLiterals;

namespace {

// The menus are data: one line per item, the action "ac" + the item's name
// after "mi" unless another is given.
class TMenuBuilder
{
public:
    // The menu is dereferenced at once, so it must already exist; the builder keeps a plain
    // pointer and does not delete it. FScope is opened before Clear and closed when the builder
    // leaves its block, so the clearing and all the additions of one Build method fall within a
    // single update scope. Clearing first also means a Build method can run again without adding
    // its items twice.
    explicit TMenuBuilder(TZelMenu* menu) : FMenu(menu), FScope(*menu) { FMenu->Clear(); }

    // Name, parent, action, caption and image are all strings, so arguments in the wrong order
    // still compile. An empty parent puts the item at the top level. Pass {} for the action to
    // keep the derived one while giving a caption.
    void Item(const QString& name, const QString& parent = {}, const QString& action = {},
              const QString& caption = {}, const QString& image = {})
    {
        // mid(2) drops the two letters "mi": "miFileNew" becomes "FileNew" and then "acFileNew".
        // The derived text has to match a name in the action table, and no check is made here.
        // Without a caption a null string goes to the menu, so Res is not asked to look up an
        // empty text.
        FMenu->Add(name, parent, action.isEmpty() ? u"ac"_s + name.mid(2) : action,
                   caption.isEmpty() ? QString() : Res(caption), image);
    }
    // An item whose caption is the plain SQL keyword.
    void Keyword(const QString& name, const QString& parent, const QString& keyword)
    {
        // The caption skips Res, because a SQL keyword must read the same in every language. There
        // is no action parameter, so the name has to follow the "mi" and "ac" pattern.
        FMenu->Add(name, parent, u"ac"_s + name.mid(2), keyword);
    }
    // No action, a caption and children: shown as a submenu because it has children.
    void Group(const QString& name, const QString& caption, const QString& parent = {})
    {
        // The empty action goes straight to Add, past the derivation in Item, which would
        // otherwise make up an action such as "acFile" that the table does not have.
        FMenu->Add(name, parent, QString(), Res(caption));
    }
    // Goes through AddSubItem, so unlike Group it does not depend on children to be a submenu:
    // entries such as miFileReopen get none from the builder. It can also carry an image. Mind the
    // order of arguments: the parent comes before the caption here and after it in Group, and a
    // swap compiles.
    void Sub(const QString& name, const QString& parent, const QString& caption, const QString& image = {})
    {
        FMenu->AddSubItem(name, parent, Res(caption), image);
    }
    // A separator belongs to one parent, so within a group the parent has to be named again; left
    // out, the line lands at the top level.
    void Separator(const QString& parent = {}) { FMenu->AddSeparator(parent); }
    // Suits items that need nothing but their name, as it has no room for an action, caption or
    // image. One that does need them has to leave the list and be added by Item, which is why
    // several runs below are split.
    void Items(const QString& parent, std::initializer_list<const char16_t*> names)
    {
        // The names are zero-terminated UTF-16 literals, written without the _s suffix, and
        // fromUtf16 reads up to the terminator. Items are added in the order of the list.
        for (const char16_t* name : names)
            Item(QString::fromUtf16(name), parent);
    }

private:
    // Not owned: it points to one of the view model's menus, which has to outlive the builder.
    TZelMenu* FMenu;
    // Declared after FMenu and released before it. It is not used by name; its lifetime is its
    // purpose, so the builder must stay a named local variable until the last item is added.
    TListUpdateScope FScope;
};

void AddPrinting(TMenuBuilder& b)
{
    // The submenu is always placed at the top level, so this helper fits popup menus and not a
    // group of the main menu. The parent is added before its children, an order that all the menus
    // here keep.
    b.Sub(u"miPrinting"_s, {}, u"Printing"_s, u"pngPrint"_s);
    b.Items(u"miPrinting"_s, {u"miPrint", u"miPreview", u"miPrintSetup", u"miPageSetup"});
}

void AddFindItems(TMenuBuilder& b, bool replace)
{
    b.Items({}, {u"miFind", u"miFindNext", u"miFindPrev"});
    // Replace goes last, directly after the find items, so a caller needs no separator of its own
    // between them. The two data menus pass false, as the grid offers searching alone.
    if (replace)
        b.Item(u"miReplace"_s);
}

void AddExportSubMenu(TMenuBuilder& b)
{
    // The captions below are shortened because this one already says "Export to": acExportToHTML
    // shows as "HTML" and not as the table's "Export To HTML". The main menu lists the same
    // actions without this submenu and so gives no captions of its own.
    b.Sub(u"miExport"_s, {}, u"Export to"_s, u"pngTableExport"_s);
    b.Item(u"miExportToHTML"_s, u"miExport"_s, {}, u"HTML"_s);
    b.Item(u"miExportToXML"_s, u"miExport"_s, {}, u"XML"_s);
    b.Item(u"miExportToJSON"_s, u"miExport"_s, {}, u"JSON"_s);
    b.Item(u"miExportToExcel"_s, u"miExport"_s, {}, u"Excel"_s);
    b.Item(u"miExportToODS"_s, u"miExport"_s, {}, u"Open Document Spreadsheet (ODS)"_s);
    b.Item(u"miExportToTextFile"_s, u"miExport"_s, {}, u"Text File (CSV, TSV)"_s);
    b.Item(u"miExportToSQL"_s, u"miExport"_s, {}, u"SQL"_s);
}

void AddImportItems(TMenuBuilder& b, const QString& parent)
{
    // The caller must have added the parent under exactly this name. The main and toolbar menus do
    // so with Group, the tree popup with Sub.
    b.Items(parent, {u"miDataTransferWizard", u"miImportTextFile", u"miImportJSONFile", u"miImportXMLFile",
                     u"miImportHTMLFile", u"miImportODSFile"});
}

} // namespace

// ---------------------------------------------------------------- menus

void TKorvaneMainViewModel::BuildMainMenu()
{
    TMenuBuilder b(FMainMenu);
    b.Group(u"miFile"_s, u"File"_s);
    b.Items(u"miFile"_s, {u"miFileNew", u"miFileNewMemory", u"miFileOpen"});
    // Nothing in this method is added below this entry, which is why it uses Sub. The run of File
    // items is split around it to keep it directly under Open Database.
    b.Sub(u"miFileReopen"_s, u"miFile"_s, u"Open Recent Database"_s, u"pngFileOpen"_s);
    b.Items(u"miFile"_s, {u"miFileOpenDemo", u"miFileClose", u"miFileCloseAll", u"miFileRenameAlias"});
    b.Separator(u"miFile"_s);
    b.Item(u"miFileAttach"_s, u"miFile"_s);
    // The caption equals the one in the action table, so a new wording has to be entered in both
    // places, and in the tree popup, which repeats it as well.
    b.Item(u"miFileDetach"_s, u"miFile"_s, {}, u"Detach Database"_s);
    b.Separator(u"miFile"_s);
    b.Items(u"miFile"_s, {u"miFileSetEncryptionKey", u"miFileSetDefaultEncryptionKey"});
    b.Separator(u"miFile"_s);
    b.Item(u"miFileExit"_s, u"miFile"_s);

    b.Group(u"miView"_s, u"View"_s);
    b.Items(u"miView"_s, {u"miViewTreePanel", u"miViewDatabaseTab", u"miViewExtensionsTab", u"miViewSchemaTab",
                          u"miViewDataTab", u"miViewDDLTab", u"miViewDesignTab", u"miViewSQLBuilderTab",
                          u"miViewSQLTab"});
    // Stands apart from the list because it replaces the table's caption "Show results window".
    // Its place right after the SQL tab item shows which tab it belongs to; the SQL popup uses the
    // same action without a caption of its own.
    b.Item(u"miViewSQLResults"_s, u"miView"_s, {}, u"SQL tab results"_s);
    b.Item(u"miViewScriptingTab"_s, u"miView"_s);

    b.Group(u"miDatabase"_s, u"Database"_s);
    b.Items(u"miDatabase"_s, {u"miDatabaseRefresh", u"miIntegrityCheck", u"miVacuum", u"miVacuumInto",
                              u"miReindexAllTables", u"miAnalyze", u"miOptimize", u"miIncrementalVacuum"});
    // A group inside a group: miDatabase is passed last, as the parent. The Database items are
    // added in two runs so that this submenu falls between Incremental Vacuum and Repair. The
    // action captions are bare words such as "Passive" and "Full", which make sense under this
    // heading alone.
    b.Group(u"miCheckpointWAL"_s, u"Checkpoint WAL"_s, u"miDatabase"_s);
    b.Items(u"miCheckpointWAL"_s,
            {u"miCheckpointPassive", u"miCheckpointFull", u"miCheckpointRestart", u"miCheckpointTruncate"});
    b.Items(u"miDatabase"_s, {u"miRepair", u"miRecover", u"miBackup"});

    b.Group(u"miImportExport"_s, u"Import/Export"_s);
    AddImportItems(b, u"miImportExport"_s);
    b.Items(u"miImportExport"_s, {u"miExportToHTML", u"miExportToXML", u"miExportToJSON", u"miExportToExcel",
                                  u"miExportToODS", u"miExportToTextFile", u"miExportToSQL"});

    b.Group(u"miObject"_s, u"Object"_s);
    b.Items(u"miObject"_s, {u"miNewTable", u"miNewView", u"miNewVirtualTable", u"miRenameTable", u"miReindexTable",
                            u"miConvertToStrict", u"miEmptyTable"});
    // The derived action would be acDeleteItem, whose shortcut is the Delete key. The _Menu
    // variant has the same caption and image but no shortcut, so the main menu does not tie that
    // key to deleting a database object while, for example, text is being edited.
    b.Item(u"miDeleteItem"_s, u"miObject"_s, u"acDeleteItem_Menu"_s);

    b.Group(u"miSQL"_s, u"SQL"_s);
    b.Items(u"miSQL"_s, {u"miExecuteSQL", u"miExecuteCurrentSQLLine", u"miExecuteCurrentSQLStatement",
                         u"miExplainQueryPlan"});
    b.Separator(u"miSQL"_s);
    b.Item(u"miFormatSQL"_s, u"miSQL"_s);
    b.Separator(u"miSQL"_s);
    b.Items(u"miSQL"_s, {u"miBuildSQL", u"miBuildAndExecuteSQL"});
    b.Separator(u"miSQL"_s);
    b.Item(u"miLoadIntoSQLBuilder"_s, u"miSQL"_s);
    b.Separator(u"miSQL"_s);
    b.Items(u"miSQL"_s, {u"miLoadLayout", u"miSaveLayout"});
    b.Separator(u"miSQL"_s);
    b.Items(u"miSQL"_s, {u"miNewSQLTab", u"miCloseSQLTab"});
    b.Separator(u"miSQL"_s);
    b.Item(u"miOpenSQLScript"_s, u"miSQL"_s);
    // Splits the script items so that the recent list follows Open and precedes the two Save
    // items; like the recent databases, it gets no children here.
    b.Sub(u"miOpenRecentSQLScript"_s, u"miSQL"_s, u"Open Recent SQL Script"_s, u"pngLoadSQLScript"_s);
    b.Items(u"miSQL"_s, {u"miSaveSQLScript", u"miSaveSQLScriptAs"});

    b.Group(u"miTransaction"_s, u"Transaction"_s);
    b.Items(u"miTransaction"_s, {u"miBeginTransaction", u"miSavepoint", u"miCommit", u"miReleaseSavepoint",
                                 u"miRollback", u"miRollbackToSavepoint"});

    b.Group(u"miScripting"_s, u"Scripting"_s);
    b.Items(u"miScripting"_s, {u"miNewScript", u"miExecuteScript", u"miOpenScript"});
    b.Sub(u"miOpenRecentScript"_s, u"miScripting"_s, u"Open Recent Script"_s, u"pngLoadScript"_s);
    b.Items(u"miScripting"_s, {u"miSaveScript", u"miSaveScriptAs"});

    b.Group(u"miTools"_s, u"Tools"_s);
    b.Item(u"miToolsOptions"_s, u"miTools"_s);
    b.Separator(u"miTools"_s);
    b.Items(u"miTools"_s, {u"miDatabaseCompare", u"miRunAnalyzer", u"miShowOpenStatements"});
    b.Separator(u"miTools"_s);
    b.Items(u"miTools"_s, {u"miIncreaseFontSize", u"miDecreaseFontSize"});

    b.Group(u"miHelp"_s, u"Help"_s);
    b.Items(u"miHelp"_s, {u"miHelpContents", u"miKorvaneHomepage", u"miSQLiteOnlineHelp", u"miSQLiteHomepage",
                          u"miSendFeedback", u"miCheckForNewVersion"});
    b.Separator(u"miHelp"_s);
    b.Item(u"miHelpAbout"_s, u"miHelp"_s);
}

void TKorvaneMainViewModel::BuildToolbarMenu()
{
    // Several names, such as miFile and miSQL, also occur in the main menu. They do not collide,
    // because each builder works on its own TZelMenu and parents are given by name within it.
    TMenuBuilder b(FToolbarMenu);
    b.Group(u"miFile"_s, u"File"_s);
    b.Items(u"miFile"_s, {u"miFileNew", u"miFileNewMemory", u"miFileOpen", u"miFileClose", u"miFileRenameAlias",
                          u"miFileAttach"});
    // Without the explicit action the name would yield "acFileLoadExtension", which has no row in
    // the table. The same holds for the unload item below, while miBrowseExtensions fits the
    // pattern and needs none.
    b.Item(u"miFileLoadExtension"_s, u"miFile"_s, u"acLoadExtension"_s);
    b.Item(u"miFileUnloadExtension"_s, u"miFile"_s, u"acUnloadExtension"_s);
    b.Item(u"miBrowseExtensions"_s, u"miFile"_s);
    b.Item(u"miFileExit"_s, u"miFile"_s);
    b.Group(u"miDatabase"_s, u"Database"_s);
    b.Items(u"miDatabase"_s, {u"miDatabaseRefresh", u"miIntegrityCheck", u"miVacuum", u"miAnalyze", u"miOptimize",
                              u"miIncrementalVacuum", u"miVacuumInto", u"miReindexAllTables", u"miRepair",
                              u"miRecover", u"miBackup"});
    b.Group(u"miImportExport"_s, u"Import/Export"_s);
    AddImportItems(b, u"miImportExport"_s);
    // The heading differs from the main menu's Object group, though its three items are the same
    // actions, so both places need a look when such an item changes.
    b.Group(u"miTable"_s, u"Table"_s);
    b.Items(u"miTable"_s, {u"miNewTable", u"miReindexTable", u"miNewView"});
    b.Group(u"miSQL"_s, u"SQL"_s);
    b.Items(u"miSQL"_s, {u"miExecuteSQL", u"miExplainQueryPlan", u"miBuildSQL", u"miBuildAndExecuteSQL"});
    b.Group(u"miTransaction"_s, u"Transaction"_s);
    b.Items(u"miTransaction"_s, {u"miBeginTransaction", u"miCommit", u"miRollback"});
    b.Group(u"miScripting"_s, u"Scripting"_s);
    b.Items(u"miScripting"_s, {u"miNewScript", u"miExecuteScript", u"miOpenScript", u"miSaveScript",
                               u"miSaveScriptAs"});
    b.Group(u"miTools"_s, u"Tools"_s);
    b.Items(u"miTools"_s, {u"miToolsOptions", u"miDatabaseCompare", u"miRunAnalyzer", u"miIncreaseFontSize",
                           u"miDecreaseFontSize"});
    b.Group(u"miHelp"_s, u"Help"_s);
    b.Items(u"miHelp"_s, {u"miHelpContents", u"miCheckForNewVersion", u"miHelpAbout"});
}

void TKorvaneMainViewModel::BuildTreePopupMenu()
{
    TMenuBuilder b(FTreePopupMenu);
    // The items hang at the top level: the {} given as parent becomes an empty string.
    b.Items({}, {u"miFileNew", u"miFileNewMemory", u"miFileOpen"});
    b.Sub(u"miFileReopen"_s, {}, u"Open Recent Database"_s, u"pngDatabaseReopen"_s);
    b.Items({}, {u"miFileOpenDemo", u"miFileClose", u"miFileCloseAll", u"miFileRenameAlias", u"miDatabaseRefresh"});
    b.Separator();
    b.Item(u"miFileAttach"_s);
    b.Item(u"miFileDetach"_s, {}, {}, u"Detach Database"_s);
    b.Separator();
    b.Sub(u"miExtensions"_s, {}, u"Extensions"_s, u"pngFileLoadExtension"_s);
    // These two keep their "miFile" names from the toolbar and therefore name their actions
    // outright, whereas the extension popup uses names that lead to the same actions by
    // themselves.
    b.Item(u"miFileLoadExtension"_s, u"miExtensions"_s, u"acLoadExtension"_s);
    b.Item(u"miFileUnloadExtension"_s, u"miExtensions"_s, u"acUnloadExtension"_s, u"Unload Extension"_s);
    b.Item(u"miBrowseExtensions"_s, u"miExtensions"_s);
    b.Separator();
    b.Items({}, {u"miFileSetEncryptionKey", u"miFileSetDefaultEncryptionKey"});
    b.Separator();
    // miDeleteItem keeps the derived action here, acDeleteItem, and with it the Delete key, in
    // contrast to the main menu.
    b.Items({}, {u"miNewTable", u"miNewVirtualTable", u"miRenameTable", u"miReindexTable", u"miConvertToStrict",
                 u"miEmptyTable", u"miDeleteItem"});
    b.Separator();
    b.Item(u"miNewView"_s);
    b.Separator();
    b.Items({}, {u"miCopyItem", u"miPasteItem"});
    b.Separator();
    // Sub is used in place of the Group of the main menu because an image is wanted, which Group
    // cannot take. The name stays the same, so AddImportItems works unchanged.
    b.Sub(u"miImportExport"_s, {}, u"Import/Export"_s, u"pngTableImport"_s);
    AddImportItems(b, u"miImportExport"_s);
}

void TKorvaneMainViewModel::BuildMainDataPopupMenu()
{
    TMenuBuilder b(FMainDataPopupMenu);
    b.Items({}, {u"miRecordEditor", u"miTextEditor", u"miJsonEditor", u"miNumericEditor", u"miImageEditor",
                 u"miHexEditor"});
    b.Separator();
    b.Item(u"miValueInspector"_s);
    b.Separator();
    b.Items({}, {u"miSetCellsToValue", u"miSetCellsToNull"});
    b.Separator();
    b.Items({}, {u"miDeleteSelectedRows", u"miGenerateRandomData"});
    // The name has no counterpart in the action table and needs none, as Sub takes no action. The
    // four keyword items name it as their parent, so a change of this name must be repeated in
    // each of them.
    b.Sub(u"miGenerateStatementToClipboard"_s, {}, u"Generate statement to Clipboard"_s, u"pngGenerateStatement"_s);
    b.Keyword(u"miGenerateSelectStatementToClipboard"_s, u"miGenerateStatementToClipboard"_s, u"SELECT"_s);
    b.Keyword(u"miGenerateUpdateStatementToClipboard"_s, u"miGenerateStatementToClipboard"_s, u"UPDATE"_s);
    b.Keyword(u"miGenerateInsertStatementToClipboard"_s, u"miGenerateStatementToClipboard"_s, u"INSERT"_s);
    b.Keyword(u"miGenerateDeleteStatementToClipboard"_s, u"miGenerateStatementToClipboard"_s, u"DELETE"_s);
    b.Separator();
    // acShowCustomFormatDialog is marked NOH in the table, unlike the other two, so it is the one
    // in this run that has no handler there.
    b.Items({}, {u"miToggleCellSelect", u"miSelectColumns", u"miShowCustomFormatDialog"});
    b.Separator();
    b.Items({}, {u"miCopyRecords", u"miPasteRecords", u"miCloneRecord"});
    b.Separator();
    AddFindItems(b, false);
    b.Separator();
    AddPrinting(b);
    b.Separator();
    // Comes last; since the helper adds the submenu and its items at the current end of the menu,
    // the order of these calls is the order on screen.
    AddExportSubMenu(b);
}

void TKorvaneMainViewModel::BuildDataPopupMenu()
{
    TMenuBuilder b(FDataPopupMenu);
    // All items of this menu also occur in the main data popup; those that edit cells or rows are
    // left out, as are the paste and clone items.
    b.Item(u"miCopyRecords"_s);
    b.Separator();
    AddFindItems(b, false);
    b.Separator();
    AddPrinting(b);
    b.Separator();
    AddExportSubMenu(b);
}

void TKorvaneMainViewModel::BuildSQLPopupMenu()
{
    TMenuBuilder b(FSQLPopupMenu);
    b.Item(u"miViewSQLResults"_s);
    b.Separator();
    b.Items({}, {u"miExecuteSQL", u"miExecuteCurrentSQLLine", u"miExecuteCurrentSQLStatement", u"miExplainQueryPlan"});
    b.Separator();
    // acCommentText is offered here and not in the main menu's SQL group, so this popup is where
    // its Ctrl+/ shortcut can be seen.
    b.Items({}, {u"miFormatSQL", u"miCommentText"});
    b.Separator();
    b.Item(u"miLoadIntoSQLBuilder"_s);
    b.Separator();
    b.Items({}, {u"miNewSQLTab", u"miCloseSQLTab"});
    b.Separator();
    b.Item(u"miOpenSQLScript"_s);
    b.Sub(u"miOpenRecentSQLScript"_s, {}, u"Open Recent SQL Script"_s, u"pngLoadSQLScript"_s);
    b.Items({}, {u"miSaveSQLScript", u"miSaveSQLScriptAs"});
    b.Separator();
    AddFindItems(b, true);
    b.Separator();
    // The editing items sit in a submenu to keep this long popup short; the scripting popup lists
    // the same five at its top level.
    b.Sub(u"miEdit"_s, {}, u"Edit"_s);
    b.Items(u"miEdit"_s, {u"miCutText", u"miCopyText", u"miPasteText", u"miSelectAllText", u"miDeleteText"});
    b.Separator();
    AddPrinting(b);
}

void TKorvaneMainViewModel::BuildSQLTabPopupMenu()
{
    TMenuBuilder b(FSQLTabPopupMenu);
    b.Item(u"miNewSQLTab"_s);
    // Uses an action of its own, apart from the acCloseSQLTab of the main menu and the SQL popup.
    // Both rows have the same caption and image, so the difference shows in the action name alone;
    // dropping the argument would silently switch to the other one.
    b.Item(u"miCloseSQLTab"_s, {}, u"acCloseSQLTabFromTab"_s);
    // The table's name ends in "FromTab", which the item's name lacks, so the derived
    // "acCloseOtherSQLTabs" would match no row.
    b.Item(u"miCloseOtherSQLTabs"_s, {}, u"acCloseOtherSQLTabsFromTab"_s);
    b.Item(u"miOpenSQLScript"_s);
    b.Sub(u"miOpenRecentSQLScript"_s, {}, u"Open Recent SQL Script"_s, u"pngLoadSQLScript"_s);
}

void TKorvaneMainViewModel::BuildLogTabPopupMenu()
{
    TMenuBuilder b(FLogTabPopupMenu);
}

void TKorvaneMainViewModel::BuildScriptingPopupMenu()
{
    TMenuBuilder b(FScriptingPopupMenu);
    b.Item(u"miExecuteScript"_s);
    b.Separator();
    b.Item(u"miOpenScript"_s);
    b.Sub(u"miOpenRecentScript"_s, {}, u"Open Recent Script"_s, u"pngLoadScript"_s);
    b.Items({}, {u"miSaveScript", u"miSaveScriptAs"});
    b.Separator();
    AddFindItems(b, true);
    b.Separator();
    // The shortcuts of these items, such as Ctrl+C and Delete, are shared with the item actions of
    // the tree popup, so the text variants must be used here and not miCopyItem or miDeleteItem.
    b.Items({}, {u"miCutText", u"miCopyText", u"miPasteText", u"miSelectAllText", u"miDeleteText"});
    b.Separator();
    AddPrinting(b);
}

void TKorvaneMainViewModel::BuildScriptingOutputPopupMenu()
{
    TMenuBuilder b(FScriptingOutputPopupMenu);
    // Here too the action is given because "acClear" is not in the table.
    b.Item(u"miClear"_s, {}, u"acClearText"_s);
    b.Separator();
    // Cut, paste and delete are left out, so of the five text editing items just the two that
    // leave the text unchanged remain.
    b.Items({}, {u"miCopyText", u"miSelectAllText"});
    b.Separator();
    AddFindItems(b, true);
    b.Separator();
    AddPrinting(b);
}

void TKorvaneMainViewModel::BuildTextPopupMenu()
{
    TMenuBuilder b(FTextPopupMenu);
    // The same opening pair as in the output popup, but without Clear, so this menu has no item
    // that empties the whole text.
    b.Items({}, {u"miCopyText", u"miSelectAllText"});
    b.Separator();
    AddFindItems(b, true);
    b.Separator();
    AddPrinting(b);
}

void TKorvaneMainViewModel::BuildExtensionPopupMenu()
{
    TMenuBuilder b(FExtensionPopupMenu);
    // These names lack the "File" part used in the toolbar and tree menus, so the derived actions
    // acLoadExtension and acUnloadExtension are already right.
    b.Items({}, {u"miLoadExtension", u"miUnloadExtension"});
    b.Separator();
    b.Item(u"miExtensionForDatabase"_s);
}
