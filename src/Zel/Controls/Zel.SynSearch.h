#pragma once
// Find and replace in the code editor. The editor's search-and-replace
// operation (SynSearchReplace) runs over a QsciScintilla's text with the
// search engine assigned to the editor (a plain or a regular-expression
// engine) and the editor's replace-text event, which answers for each
// occurrence of a prompting replace run. TSynSearch is the one editor
// search of the process: it shows the search or replace dialog, remembers
// options and texts for the run and asks before each replacement through
// the confirmation dialog. Scintilla positions are UTF-8 byte offsets; the
// engines work on the text as QString and the operation maps between the
// two. Main thread.

#include <QtCore/QFlags>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QObject;
class QRegularExpression;
class QsciScintilla;

enum TSynSearchOption : unsigned {
    ssoMatchCase = 1u << 0, ssoWholeWord = 1u << 1, ssoBackwards = 1u << 2, ssoEntireScope = 1u << 3,
    ssoSelectedOnly = 1u << 4, ssoReplace = 1u << 5, ssoReplaceAll = 1u << 6, ssoPrompt = 1u << 7,
};
Q_DECLARE_FLAGS(TSynSearchOptions, TSynSearchOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSynSearchOptions)

enum TSynReplaceAction { raCancel, raSkip, raReplace, raReplaceAll };

// A search engine: prepared with a pattern and the options, it finds the
// next occurrence in a text from a position. Raises when the pattern does
// not compile.
class TSynEditSearchCustom
{
public:
    virtual ~TSynEditSearchCustom() = default;
    virtual void Prepare(const QString& Pattern, TSynSearchOptions Options) = 0;
    // The first occurrence starting at or after From and ending by To;
    // false when none.
    virtual bool FindNext(const QString& Text, qsizetype From, qsizetype To, qsizetype& Start, qsizetype& Length) = 0;
};

// Plain text, with or without letter case; whole words touch no letter,
// digit or underscore.
class TSynEditSearch : public TSynEditSearchCustom
{
public:
    void Prepare(const QString& Pattern, TSynSearchOptions Options) override;
    bool FindNext(const QString& Text, qsizetype From, qsizetype To, qsizetype& Start, qsizetype& Length) override;

private:
    QString FPattern;
    TSynSearchOptions FOptions;
};

// A regular expression (PCRE2 through QRegularExpression), lines as units
// for ^ and $; an empty match is no occurrence.
class TSynEditRegexSearch : public TSynEditSearchCustom
{
public:
    TSynEditRegexSearch();
    ~TSynEditRegexSearch() override;
    void Prepare(const QString& Pattern, TSynSearchOptions Options) override;
    bool FindNext(const QString& Text, qsizetype From, qsizetype To, qsizetype& Start, qsizetype& Length) override;

private:
    std::unique_ptr<QRegularExpression> FExpression;
    TSynSearchOptions FOptions;
};

// The engine an editor searches with (not owned); nullptr for none.
TSynEditSearchCustom* EditorSearchEngine(const QsciScintilla* Editor);
void SetEditorSearchEngine(QsciScintilla* Editor, TSynEditSearchCustom* Engine);

// The editor's replace-text event: called before each replacement of a
// prompting run with the occurrence's line and column (1-based, in
// characters); Action comes in as raReplace.
using TReplaceTextEvent = std::function<void(QObject* Sender, const QString& ASearch, const QString& AReplace,
                                             int Line, int Column, TSynReplaceAction& Action)>;
TReplaceTextEvent EditorReplaceTextEvent(const QsciScintilla* Editor);
void SetEditorReplaceTextEvent(QsciScintilla* Editor, TReplaceTextEvent Handler);

// The editor's search-and-replace: selects the occurrence found (the caret
// at its end, at its start backwards) and answers the number of occurrences
// found; in a replace run a skipped one does not count and a cancel returns
// at once with the cancelled one counted. From the caret unless
// ssoEntireScope; within the selection with ssoSelectedOnly (when there is
// one). Replacing every further occurrence rewrites the rest of the scope
// in one edit, so a run stays linear in the text's length.
int SynSearchReplace(QsciScintilla* Editor, const QString& ASearch, const QString& AReplace, TSynSearchOptions Options);

struct TEditorSearchOptions
{
    bool gbSearchBackwards = false;
    bool gbSearchCaseSensitive = false;
    bool gbSearchFromCaret = false;
    bool gbSearchSelectionOnly = false;
    bool gbSearchWholeWords = false;
    bool gbSearchRegex = false;
    QString gsSearchText;
    QString gsSearchTextHistory;
    QString gsReplaceText;
    QString gsReplaceTextHistory;
};

class TSynSearch
{
public:
    TEditorSearchOptions SearchOptions;

    // The search (or replace) dialog for the editor, then the search on OK.
    void ShowSearchReplaceDialog(QsciScintilla* SynEditor, bool AReplace);
    // One search or replace run with the remembered options; the direction
    // is ABackwards alone.
    void DoSearchReplaceText(QsciScintilla* SynEditor, bool AReplace, bool ABackwards);
    // The confirmation asked before one replacement.
    void SynEditorReplaceText(QObject* Sender, const QString& ASearch, const QString& AReplace, int Line, int Column,
                              TSynReplaceAction& Action);
    // Binds the editor's replace-text event to SynEditorReplaceText.
    void BindReplaceText(QsciScintilla* SynEditor);
};

// The confirmation dialog of the replace run in progress, nullptr when none.
class TConfirmReplaceDialog;
TConfirmReplaceDialog* ConfirmReplaceDialog();
