/*
 * Puts widget code behind the main view model's hook table, so the view model passes plain QObject
 * pointers and the casts to grids, tree lists and editors happen here. The registration object at
 * the end hands over InstallMainViewModelHooks, which fills the shared table returned by
 * MainViewModelHooks(). Grid and editor hooks test the type with qobject_cast, so a null or
 * foreign control gives false, a null pointer or no action; PrintGrid alone still goes on to
 * print. The settings form also gets a child object that passes on changes of the layout metrics.
 */
#include "Korvane.MainViewModel.Vcl.h"

#include "Korvane.Analyzer.h"
#include "Korvane.CompareViewFactory.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.OpenStatements.h"
#include "Zel.ObjectEditor.Base.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.ClipTools.h"
#include "Zel.DBGrid.h"
#include "Zel.Printing.DataSet.Vcl.h"
#include "Zel.Printing.FastReports.Vcl.h"
#include "Zel.Printing.SynEdit.Vcl.h"
#include "Zel.SynMemo.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.NotifyProperty.h"
#include "Zel.TreeList.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtPrintSupport/QPrinterInfo>

namespace {

// Null for a null pointer or another class, so callers test the result instead of the argument.
TZelDBGrid* Grid(QObject* grid)
{
    return qobject_cast<TZelDBGrid*>(grid);
}

// The line without its line break.
QString LineText(const QsciScintilla& editor, int line)
{
    QString text = editor.text(line);
    // QsciScintilla returns a line with its end-of-line characters: "SELECT 1\r\n" loses two here.
    // Left on, they would be doubled by the later join and would put the selection's end past the
    // visible text.
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

// Hears the layout metrics for as long as the settings form lives (it is the
// form's child).
class TSettingsMetricsWatch : public QObject
{
public:
    TSettingsMetricsWatch(QObject* Form, std::function<void()> Changed) : QObject(Form), FChanged(std::move(Changed))
    {
        // A guide that does not implement INotifyPropertyChanged sends nothing; the watch then
        // just sits idle under the form.
        if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
            notify->AddObserver(TPropertyChangedEvent::Of<&TSettingsMetricsWatch::Notified>(this));
    }
    ~TSettingsMetricsWatch() override
    {
        // The observer holds a pointer to this object, so it has to be withdrawn before the object
        // goes, or the next metrics change would call into freed memory.
        if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
            notify->RemoveObserver(TPropertyChangedEvent::Of<&TSettingsMetricsWatch::Notified>(this));
    }
    void Notified(QObject*, const QString&)
    {
        // Calling an empty std::function throws, so a form created without a callback is let
        // through here.
        if (FChanged)
            FChanged();
    }

private:
    std::function<void()> FChanged;
};

QObject* CreateSettingsForm(std::function<void()> MetricsChanged)
{
    QObject* container = ObjectEditor()->CreateFormContainer(QStringLiteral("Settings_Editor"));
    // CustomizeWindowHint drops the default decorations, leaving the ones listed: title, system
    // menu, maximize and close, but no minimize button. Set before the form is shown, since
    // changing the flags of a visible window hides it.
    if (auto* form = qobject_cast<QWidget*>(container))
        form->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                             | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // Not leaked: the container is its parent and deletes it.
    new TSettingsMetricsWatch(container, std::move(MetricsChanged));
    return container;
}

} // namespace

bool ChangeSQLEditorLines(QObject* Control, const std::function<QStringList(const QStringList&)>& Change)
{
    auto* editor = qobject_cast<TZelSynMemo*>(Control);
    if (!editor || editor->isReadOnly())
        return false;
    int first = 0, firstIndex = 0, last = 0, lastIndex = 0;
    editor->getSelection(&first, &firstIndex, &last, &lastIndex);
    // getSelection reports -1 when nothing is selected; the caret's line then stands for the
    // range.
    if (first < 0) {
        int index = 0;
        editor->getCursorPosition(&first, &index);
        last = first;
    }
    QStringList lines;
    for (int line = first; line <= last; ++line)
        lines.append(LineText(*editor, line));
    const QStringList changed = Change(lines);
    // Still true, because the control was the right one; leaving early keeps an empty step out of
    // the undo list.
    if (changed == lines)
        return true;
    QString lineBreak;
    // Inserted text keeps the breaks it comes with, so the lines are joined with the editor's own
    // kind; otherwise the text would end up with mixed line ends.
    switch (editor->eolMode()) {
    case QsciScintilla::EolWindows: lineBreak = QStringLiteral("\r\n"); break;
    case QsciScintilla::EolMac: lineBreak = QStringLiteral("\r"); break;
    default: lineBreak = QStringLiteral("\n"); break;
    }
    editor->beginUndoAction();
    // Ends before the last line's break, which therefore stays in the text; the join puts breaks
    // only between the new lines.
    editor->setSelection(first, 0, last, int(lines.last().size()));
    editor->replaceSelectedText(changed.join(lineBreak));
    editor->endUndoAction();
    editor->setSelection(first, 0, last, int(changed.last().size()));
    return true;
}

// Takes any QsciScintilla, where ChangeSQLEditorLines insists on the program's TZelSynMemo.
bool ClearCodeEditor(QObject* Control)
{
    auto* editor = qobject_cast<QsciScintilla*>(Control);
    if (!editor)
        return false;
    editor->beginUndoAction();
    editor->selectAll();
    editor->removeSelectedText();
    editor->endUndoAction();
    return true;
}

void InstallMainViewModelHooks()
{
    TMainViewModelHooks& hooks = MainViewModelHooks();
    hooks.FilterRowFocused = [](QObject* grid) {
        auto* dx = qobject_cast<TZelDBGridDX*>(grid);
        return dx && dx->IsFilterRowFocused();
    };
    hooks.IsTreeList = [](QObject* control) { return qobject_cast<TZelTreeList*>(control) != nullptr; };
    hooks.ControlInGrid = [](QObject* grid, QObject* control) {
        auto* dx = qobject_cast<TZelDBGridDX*>(grid);
        auto* widget = qobject_cast<QWidget*>(control);
        // isAncestorOf does not count a widget as its own ancestor, so the grid itself is compared
        // separately. Widgets nested at any depth inside it count as well.
        return dx && widget && (widget == dx || dx->isAncestorOf(widget));
    };
    hooks.GridDataSet = [](QObject* grid) -> TDataSet* {
        auto* dx = qobject_cast<TZelDBGridDX*>(grid);
        return dx ? dx->DataSet() : nullptr;
    };
    hooks.GridSelectedField = [](QObject* grid) -> TField* {
        auto* dx = qobject_cast<TZelDBGridDX*>(grid);
        return dx ? dx->SelectedField() : nullptr;
    };
    hooks.GridHasActiveView = [](QObject* grid) { return Grid(grid) != nullptr; };
    hooks.PromptDeleteSelectedRows = [](QObject* grid) {
        if (TZelDBGrid* g = Grid(grid))
            g->PromptDeleteSelectedRows();
    };
    hooks.CopySelection = [](QObject* grid) {
        if (TZelDBGrid* g = Grid(grid))
            g->CopySelection();
    };
    hooks.ClearCodeEditor = &ClearCodeEditor;
    hooks.ChangeSelectedLines = &ChangeSQLEditorLines;
    hooks.ShowAnalyzer = &ShowAnalyzer;
    hooks.ShowOpenStatements = [](TMetadataList* list) { ShowOpenStatements(list); };
    hooks.ShowCompare = &ShowCompareWindow;
    hooks.CreateSettingsForm = &CreateSettingsForm;
    // QPrinterInfo asks the print service each time, so a queue added meanwhile counts.
    hooks.PrintersAvailable = [] { return !QPrinterInfo::availablePrinterNames().isEmpty(); };
    hooks.PrintGrid = [](QObject* grid, TDataSet* dataSet, const QString& title, bool preview,
                         const TDataSetPrintSettings& settings) {
        // The callback may outlive the grid, so it holds a QPointer and returns an empty text once
        // the grid is gone. The data set is held as a plain pointer and must live until printing
        // is done. Its current row is asked for at each call, so the text follows the data set as
        // it moves.
        QPointer<TZelDBGridDX> dx = qobject_cast<TZelDBGridDX*>(grid);
        PrintDataSet(dataSet, title, preview ? poPreview : poPrint, settings, [dx, dataSet](TField* field) {
            return dx ? dx->CellDisplayText(dataSet->CurrentRow(), field) : QString();
        });
    };
    hooks.PageSetupGrid = [](TDataSetPrintSettings& settings) { PageSetupDataSet(settings); };
    hooks.PrinterSetup = [] { ExecutePrinterSetup(); };
    hooks.PrintCodeEditor = [](QObject* control, const QString& title, bool preview,
                               const TEditorPrintSettings& settings) {
        auto* editor = qobject_cast<QsciScintilla*>(control);
        if (!editor)
            return false;
        PrintEditor(editor, title, preview ? poPreview : poPrint, settings);
        return true;
    };
    hooks.PageSetupCodeEditor = [](QObject* control, TEditorPrintSettings& settings) {
        // The control is only checked for its type; the dialog works on the settings, which the
        // caller gets back through the reference.
        if (!qobject_cast<QsciScintilla*>(control))
            return false;
        PageSetupEditor(settings);
        return true;
    };
    hooks.ClipboardHasObjects = [] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        // Looks for the format alone without reading the data; mimeData may be null.
        return data && data->hasFormat(QString::fromLatin1(kKorvaneObjectsMimeType));
    };
    hooks.PutObjectsOnClipboard = [](const QByteArray& objects, const QString& text) {
        // Lives to the end of the lambda and so spans both writes: the objects under the format
        // that ClipboardHasObjects looks for, and UTF-8 text for other programs.
        TClipboardSession session;
        SetClipboardBytes(QString::fromLatin1(kKorvaneObjectsMimeType), objects);
        SetClipboardBytes(CF_TEXT, text.toUtf8());
    };
}

namespace {

// Built during static initialization, which is how the install routine gets registered without a
// call from elsewhere in this unit.
const TUnitRegistration unitReg("Korvane.MainViewModel.Vcl", uoRegistrations, &InstallMainViewModelHooks);

} // namespace
