// The main view model's text, grid and search commands: cut, copy and
// paste in the focused control, printing the focused grid, rows deleted and
// copied, find and replace, and the font size.
#include "Korvane.MainViewModel.h"

#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.EditTarget.h"
#include "Korvane.FindTarget.h"
#include "Korvane.GridTools.h"
#include "Korvane.MainViewModel.Internal.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSearch.h"
#include "Zel.Printing.FastReports.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.Settings.Intf.h"

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- text, grid and search commands

namespace {

// Runs the text, print, row, search and font commands against whatever is focused or current. Text
// commands ask for an edit target of the active control; printing a grid and cutting its rows need
// the focus inside the current grid, while copying and deleting rows need only the current grid.
// Grid and editor work goes through hooks that may be unset, so they are checked before use.
// Searching chooses between the focused find target and a search of the data, and the font
// commands read and write the shared UI settings.
template<class F>
void WithEditTarget(QObject* control, F&& f)
{
    if (const std::shared_ptr<IEditTarget> target = GetEditTarget(control))
        f(*target);
}

} // namespace

void TKorvaneMainViewModel::acCutTextExecute(QObject*)
{
    // The edit target comes before the grid, so a cut in a control that edits text takes the text
    // and leaves the rows alone.
    if (GetEditTarget(FActiveControl)) {
        WithEditTarget(FActiveControl, [](IEditTarget& t) { t.CutToClipboard(); });
    } else if (FocusedGrid()) {
        // What the rows held stays on the clipboard whether or not the
        // deletion is confirmed.
        acCopyRecordsExecute(nullptr);
        acDeleteSelectedRowsExecute(nullptr);
    }
}

void TKorvaneMainViewModel::acCopyTextExecute(QObject*)
{
    WithEditTarget(FActiveControl, [](IEditTarget& t) { t.CopyToClipboard(); });
}

void TKorvaneMainViewModel::acPasteTextExecute(QObject*)
{
    WithEditTarget(FActiveControl, [](IEditTarget& t) { t.PasteFromClipboard(); });
}

void TKorvaneMainViewModel::acSelectAllTextExecute(QObject*)
{
    WithEditTarget(FActiveControl, [](IEditTarget& t) { t.SelectAll(); });
}

void TKorvaneMainViewModel::acDeleteTextExecute(QObject*)
{
    WithEditTarget(FActiveControl, [](IEditTarget& t) { t.ClearSelection(); });
}

void TKorvaneMainViewModel::acClearTextExecute(QObject*)
{
    if (const auto& clear = MainViewModelHooks().ClearCodeEditor; clear && FActiveControl)
        clear(FActiveControl);
}

// ---------------------------------------------------------------- printing

QString DataSetTableName(TDataSet* DataSet)
{
    // A table dataset knows its name; only a query has to be parsed for one.
    if (const auto* table = qobject_cast<TDLTable*>(DataSet))
        return UnquoteIdentifier(table->TableName());
    const auto* query = qobject_cast<TDLQuery*>(DataSet);
    if (!query)
        return {};
    const ISQLiteParserRef parser = TSQLiteParser::GetParser(query->SQLText());
    QStringList names;
    // Without a parser the list stays empty, and the count test below returns an empty name.
    if (parser)
        parser->GetTableNames(names);
    names.removeDuplicates();
    // A table listed twice counts once after the duplicates are removed. No table, or two
    // different ones, gives an empty name, since no single table stands for the result.
    if (names.size() != 1)
        return {};
    QString name = names.first();
    // the table without its schema: the part after the last dot outside quotes
    QChar quote;
    // With no dot found this stays -1, and mid(0) below returns the whole name.
    int dot = -1;
    // Tracks the quote that is open, so that dots inside it are passed over. For "my.db".[a.b] the
    // dot at index 3 is quoted, the one at 7 counts and the one in the brackets does not; mid(8)
    // leaves [a.b], which is then unquoted. A doubled quote closes and reopens at once, so it does
    // no harm.
    for (int i = 0; i < name.size(); ++i) {
        const QChar ch = name[i];
        if (!quote.isNull())
            quote = ch == quote ? QChar() : quote;
        else if (ch == u'"' || ch == u'`' || ch == u'[')
            quote = ch == u'[' ? u']' : ch;
        else if (ch == u'.')
            dot = i;
    }
    return UnquoteIdentifier(name.mid(dot + 1));
}

QString PrintTitle(TDataSet* DataSet)
{
    QString title = DataSetTableName(DataSet);
    // These characters are dropped, not replaced: a table named a/b is titled ab.
    for (const QChar ch : {u'*', u'/', u'?', u'[', u'\\', u']'})
        title.remove(ch);
    return title;
}

// The current grid counts as focused only while the active control lies in it, which the hook
// decides. A missing grid, control or hook gives null, and callers then turn to the editor or do
// nothing.
QObject* TKorvaneMainViewModel::FocusedGrid() const
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    QObject* grid = FCurrentGrid;
    return grid && FActiveControl && hooks.ControlInGrid && hooks.ControlInGrid(grid, FActiveControl) ? grid : nullptr;
}

// Wraps the print commands so that a missing printer or an Exception thrown on the way ends in a
// message. Preview and page setup pass false for NeedsPrinter and so also work where no printer is
// set up.
void TKorvaneMainViewModel::RunPrintCommand(const std::function<void()>& Command, bool NeedsPrinter)
{
    const auto& available = MainViewModelHooks().PrintersAvailable;
    const QString spooler = LoadResString(
        u"The list of printers could not be read -- the printing service (CUPS) is probably not running, or no "
        u"printer is set up.\r\n\r\nStart the service or add a printer, then try again."_s);
    // An unset hook counts as no printer.
    if (NeedsPrinter && (!available || !available())) {
        MessageDlg(spooler, mtError, {mbOK});
        return;
    }
    try {
        Command();
    } catch (const Exception& e) {
        // The general advice comes first and the exception's own message follows as details, since
        // the cause need not be the printing service.
        MessageDlg(spooler + u"\r\n\r\n"_s + FormatText(LoadResString(u"Details: %s"_s), {e.Message()}), mtError,
                   {mbOK});
    }
}

void TKorvaneMainViewModel::ProcessPrint(bool Preview)
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    if (QObject* grid = FocusedGrid()) {
        TDataSet* dataSet = hooks.GridDataSet ? hooks.GridDataSet(grid) : nullptr;
        // A focused grid that cannot be printed ends the command here; it does not fall through to
        // the code editor.
        if (!dataSet || !dataSet->Active() || !hooks.PrintGrid)
            return;
        const auto settings = KorvaneBaseSettings();
        hooks.PrintGrid(grid, dataSet, PrintTitle(dataSet), Preview,
                        ParseDataSetPrintSettings(settings ? settings->GetGridPageSetup() : QString()));
        return;
    }
    if (FActiveControl && hooks.PrintCodeEditor) {
        const auto settings = KorvaneBaseSettings();
        hooks.PrintCodeEditor(FActiveControl, LoadResString(u"Report Title"_s), Preview,
                              ParseEditorPrintSettings(settings ? settings->GetEditorPageSetup() : QString()));
    }
}

void TKorvaneMainViewModel::PageSetupFocused()
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    if (QObject* grid = FocusedGrid()) {
        const auto settings = KorvaneBaseSettings();
        if (!hooks.GridDataSet || !hooks.GridDataSet(grid) || !hooks.PageSetupGrid || !settings)
            return;
        TDataSetPrintSettings record = ParseDataSetPrintSettings(settings->GetGridPageSetup());
        hooks.PageSetupGrid(record);
        // The grid hook returns no result, so the record is written back after every call, changed
        // or not.
        settings->SetGridPageSetup(FormatDataSetPrintSettings(record));
        return;
    }
    const auto settings = KorvaneBaseSettings();
    if (!FActiveControl || !hooks.PageSetupCodeEditor || !settings)
        return;
    // stored again whether the user confirmed or not
    TEditorPrintSettings record = ParseEditorPrintSettings(settings->GetEditorPageSetup());
    // Here the hook's result decides: only true writes the record back, otherwise the stored setup
    // stays.
    if (hooks.PageSetupCodeEditor(FActiveControl, record))
        settings->SetEditorPageSetup(FormatEditorPrintSettings(record));
}

void TKorvaneMainViewModel::acPrintExecute(QObject*)
{
    RunPrintCommand([this] { ProcessPrint(false); });
}

void TKorvaneMainViewModel::acPreviewExecute(QObject*)
{
    RunPrintCommand([this] { ProcessPrint(true); }, false);
}

void TKorvaneMainViewModel::acPrintSetupExecute(QObject*)
{
    RunPrintCommand([] {
        if (const auto& setup = MainViewModelHooks().PrinterSetup)
            setup();
    });
}

void TKorvaneMainViewModel::acPageSetupExecute(QObject*)
{
    RunPrintCommand([this] { PageSetupFocused(); }, false);
}

void TKorvaneMainViewModel::acDeleteSelectedRowsExecute(QObject*)
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    // The hook asks the user and does the deletion. It is reached only when the grid has an active
    // view.
    if (FCurrentGrid && hooks.GridHasActiveView && hooks.GridHasActiveView(FCurrentGrid)
        && hooks.PromptDeleteSelectedRows)
        hooks.PromptDeleteSelectedRows(FCurrentGrid);
}

void TKorvaneMainViewModel::acCopyRecordsExecute(QObject*)
{
    if (const auto& copy = MainViewModelHooks().CopySelection; copy && FCurrentGrid)
        copy(FCurrentGrid);
}

bool TKorvaneMainViewModel::DataSearchPossible() const
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    TDataSet* ds = FCurrentDataSet;
    // The grid has to show the current dataset itself; otherwise the search would run through
    // other records than those on screen.
    return ds && ds->Active() && ds->RecordCount() > 0 && FCurrentGrid && hooks.GridDataSet
           && hooks.GridDataSet(FCurrentGrid) == ds;
}

namespace {

// The find order: a target that searches before data, then the data search,
// then (unless FallBack is off) any target.
template<class TargetCall, class DataCall>
void RunFind(const std::shared_ptr<IFindTarget>& target, bool dataSearch, DataCall&& search, bool FallBack,
             TargetCall&& call)
{
    // At most one of the calls runs. A target that does not search before data gives way to a
    // possible data search, so with such a target focused and a filled grid current, the grid's
    // data is searched.
    if (target && target->SearchesBeforeData())
        call(*target);
    else if (dataSearch)
        search();
    else if (target && FallBack)
        call(*target);
}

} // namespace

TField* TKorvaneMainViewModel::CurrentGridField() const
{
    const TMainViewModelHooks& hooks = MainViewModelHooks();
    // Null when there is no grid or no hook; the search commands pass it on as it is.
    return hooks.GridSelectedField && FCurrentGrid ? hooks.GridSelectedField(FCurrentGrid) : nullptr;
}

void TKorvaneMainViewModel::acFindExecute(QObject*)
{
    RunFind(GetFindTarget(FActiveControl), DataSearchPossible(),
            [this] { FDataSearch->ShowSearchDialog(FCurrentDataSet, FCurrentGrid, CurrentGridField()); }, true,
            [](IFindTarget& t) { t.ShowFind(); });
}

void TKorvaneMainViewModel::acFindNextExecute(QObject*)
{
    // the data search continues only with a remembered text
    RunFind(GetFindTarget(FActiveControl), DataSearchPossible() && !FDataSearch->SearchOptions.gsSearchText.isEmpty(),
            [this] { FDataSearch->SearchNext(FCurrentDataSet, FCurrentGrid, CurrentGridField()); }, true,
            [](IFindTarget& t) { t.FindNext(); });
}

void TKorvaneMainViewModel::acFindPrevExecute(QObject*)
{
    // no target but one that searches before data finds backwards
    RunFind(GetFindTarget(FActiveControl), DataSearchPossible() && !FDataSearch->SearchOptions.gsSearchText.isEmpty(),
            [this] { FDataSearch->SearchPrev(FCurrentDataSet, FCurrentGrid, CurrentGridField()); }, false,
            [](IFindTarget& t) { t.FindPrev(); });
}

void TKorvaneMainViewModel::acReplaceExecute(QObject*)
{
    // Replacing has no counterpart in the data search, so only a focused target that can replace
    // is served.
    if (const std::shared_ptr<IFindTarget> target = GetFindTarget(FActiveControl); target && target->CanReplace())
        target->ShowReplace();
}

namespace {

// Each of the three fonts whose size passes the test changes by step.
void ChangeFontSizes(int step, bool (*allowed)(int size))
{
    const auto ui = UISettings();
    if (!ui)
        return;
    // Pairs each font's getter with its setter, so one loop serves all three.
    const struct {
        TFont* (IUISettings::*get)() const;
        void (IUISettings::*set)(const TFont*);
    } fonts[] = {
        {&IUISettings::GetApplicationFont, &IUISettings::SetApplicationFont},
        {&IUISettings::GetMenuFont, &IUISettings::SetMenuFont},
        {&IUISettings::GetEditorFont, &IUISettings::SetEditorFont},
    };
    for (const auto& f : fonts) {
        TFont copy;
        // The getter gives a const font, so the size is changed on a local copy and handed back
        // through the setter.
        copy.Assign(((*ui).*f.get)());
        // Each font is tested on its own, so one at the limit stays while the others move:
        // stepping up from 30, 12 and 10 gives 30, 13 and 11.
        if (!allowed(copy.Size()))
            continue;
        copy.SetSize(copy.Size() + step);
        ((*ui).*f.set)(&copy);
    }
}

} // namespace

void TKorvaneMainViewModel::acIncreaseFontSizeExecute(QObject*)
{
    // The test sees the size before the step: 29 still becomes 30, and 30 stays.
    ChangeFontSizes(1, [](int size) { return size < 30; });
}

void TKorvaneMainViewModel::acDecreaseFontSizeExecute(QObject*)
{
    // In the same way 5 still becomes 4, and 4 stays.
    ChangeFontSizes(-1, [](int size) { return size > 4; });
}
