#pragma once
// The Scripting tab's view: the language chooser, Execute, the progress
// strip and the file-name label above the script editor; below a splitter
// the pages "Messages" (a double click moves the caret to the message's
// position), "Output" (printed text, appended while the script runs) and
// "Data" (the displayed rows as grid or text, with navigator and state
// label). It knows neither its view model nor the main view model: the
// factory (Korvane.ScriptingViewFactory) binds it by published names. It
// reaches the script engines only for their languages, highlighters and
// message positions. Main thread; owned by the tab's container.

#include "Korvane.ActionHandlers.h"
#include "Korvane.GridTabView.h"
#include "Zel.Scripting.Intf.h"

#include <QtCore/QPointer>

class QMenu;
class QSplitter;
class TDLSQLiteDatabase;
class TSynCustomHighlighter;
class TZelButton;
class TZelComboBox;
class TZelDBNavigator;
class TZelListBox;
class TZelPageControl;
class TZelSynMemo;
class TZelTabSheet;

class TKorvaneScriptingView : public TKorvaneGridTabView
{
    Q_OBJECT
    Q_PROPERTY(QString Script READ Script WRITE SetScript)
    Q_PROPERTY(QString ScriptLanguage READ ScriptLanguage WRITE SetScriptLanguage)
    Q_PROPERTY(QString Messages READ Messages WRITE SetMessages)
    Q_PROPERTY(QString Output READ Output WRITE SetOutput)
    Q_PROPERTY(QString FileNameCaption READ FileNameCaption WRITE SetFileNameCaption)
    Q_PROPERTY(QString FileNameHint READ FileNameHint WRITE SetFileNameHint)
    Q_PROPERTY(int ActivePageIndex READ ActivePageIndex WRITE SetActivePageIndex)
    Q_PROPERTY(bool Running READ Running WRITE SetRunning)
    Q_PROPERTY(int PageControlHeight READ PageControlHeight WRITE SetPageControlHeight)
    Q_PROPERTY(TFont* MenuFont READ MenuFont WRITE SetMenuFont)

public:
    explicit TKorvaneScriptingView(QWidget* parent = nullptr);
    ~TKorvaneScriptingView() override;

    QString Script() const;
    // A text that differs replaces the editor's.
    void SetScript(const QString& Value);
    QString ScriptLanguage() const;
    // Selects the item of that text; none when no item has it.
    void SetScriptLanguage(const QString& Value);
    const QString& Messages() const { return FMessages; }
    void SetMessages(const QString& Value);
    // Always empty: every value written is appended to the output page.
    QString Output() const { return QString(); }
    void SetOutput(const QString& Value);
    const QString& FileNameCaption() const { return FFileNameCaption; }
    void SetFileNameCaption(const QString& Value);
    const QString& FileNameHint() const { return FFileNameHint; }
    void SetFileNameHint(const QString& Value);
    int ActivePageIndex() const;
    void SetActivePageIndex(int Value);
    // While a script runs the language chooser is disabled.
    bool Running() const { return FRunning; }
    void SetRunning(bool Value);
    int PageControlHeight() const;
    void SetPageControlHeight(int Value);
    void SetEditorFont(TFont* Value) override;
    // The font of the two popup menus.
    TFont* MenuFont() const { return FMenuFont; }
    void SetMenuFont(TFont* Value);

    // OnPageControlResize: the user dragged the splitter above the pages.
    TNotifyEvent OnChange, OnStopScript, OnPageChange, OnPageControlResize;
    TFileEvent OnDropFile, OnOpenRecentScript;

    Q_INVOKABLE void ExecuteBegin(QObject* Sender);
    Q_INVOKABLE void ExecuteEnd(QObject* Sender);
    Q_INVOKABLE void CopyBegin(QObject* Sender);
    Q_INVOKABLE void CopyEnd(QObject* Sender);
    void CopyProgress(TDataSet* Sender, qint64 Copied, bool& Cancel);
    // A connection made by the script reports to the strip; a data set's loads too.
    void ScriptObjectCreated(QObject* Sender, QObject* Object);
    Q_INVOKABLE void ClearOutput(QObject* Sender);
    Q_INVOKABLE void ProgressCancelled(QObject* Sender);
    Q_INVOKABLE void HighlightersChange(QObject* Sender);
    void AfterBinding();
    // Moves the caret to the position the selected message names.
    void GoToMessagePosition();

    QWidget* GetFocusControl() const override;

    TZelSynMemo* SynMemo() const { return FSynMemo; }
    TZelSynMemo* OutputSynMemo() const { return FOutputSynMemo; }
    TZelListBox* MessagesListBox() const { return FMessagesListBox; }
    TZelComboBox* LanguageComboBox() const { return FLanguageComboBox; }
    TZelButton* ExecuteButton() const { return FExecuteButton; }
    TZelPageControl* PageControl() const { return FPages; }
    TZelDBNavigator* Navigator() const { return FNavigator; }
    TZelLabel* FileNameLabel() const { return FFileNameLabel; }
    QMenu* ScriptingPopupMenu() const { return FScriptingPopupMenu; }
    QMenu* ScriptingOutputPopupMenu() const { return FScriptingOutputPopupMenu; }
    TSynCustomHighlighter* Highlighter() const { return FHighlighter; }
    IScriptEnginePtr FindEngine() const;

protected:
    // A new palette or style gives the messages list the editor theme's colours again.
    void changeEvent(QEvent* Event) override;

private:
    void BuildControls();
    void LayoutControls();
    void FillLanguages();
    void UpdateHighlighter();
    void ApplyMessageColors();
    void DatabaseProgress(bool& Continue);
    void KeepResponsive();
    void RestoreConnections();
    void UxGuideChanged(QObject* Sender, const QString& PropertyName);
    void NavigatorClick(QObject* Sender, int Index, bool& Handled);

    QSplitter* FSplitter = nullptr;
    QWidget* FButtonPanel = nullptr;
    QWidget* FNavigatorPanel = nullptr;
    TZelLabel* FLanguageLabel = nullptr;
    TZelComboBox* FLanguageComboBox = nullptr;
    TZelButton* FExecuteButton = nullptr;
    TZelLabel* FFileNameLabel = nullptr;
    TZelSynMemo* FSynMemo = nullptr;
    TZelPageControl* FPages = nullptr;
    TZelTabSheet* FMessagesTab = nullptr;
    TZelTabSheet* FOutputTab = nullptr;
    TZelTabSheet* FDataTab = nullptr;
    TZelListBox* FMessagesListBox = nullptr;
    TZelSynMemo* FOutputSynMemo = nullptr;
    TZelDBNavigator* FNavigator = nullptr;
    QMenu* FScriptingPopupMenu = nullptr;
    QMenu* FScriptingOutputPopupMenu = nullptr;
    TSynCustomHighlighter* FHighlighter = nullptr;
    TFont* FMenuFont = nullptr;
    QString FMessages, FFileNameCaption, FFileNameHint;
    bool FRunning = false;
    bool FStopSent = false;   // OnStopScript fired during this run
    int FOperations = 0;
    struct TWatched
    {
        QPointer<TDLSQLiteDatabase> Connection;
        std::function<void(QObject*, bool&)> Saved;
    };
    QList<TWatched> FWatched;
    IScriptEnginePtr FRunEngine;
};
