#pragma once
// SQL code completion without the pop-up: the shared TCompletionProposal
// holds the options and name providers and, asked for one caret, builds the
// list of entries (a kind label and a name shown, a text inserted) from the
// kinds that fit there (Korvane.CompletionContext), its fixed item table and
// the providers. The pop-up over the editors is the view side's
// (Korvane.CompletionProposal.Vcl); it hands in lines, caret and the word
// being typed and shows ItemList. Main thread.

#include "Korvane.CompletionContext.h"
#include "Zel.Binding.Events.h"
#include "Zel.System.Classes.h"
#include "Zel.UI.ColorTools.h"
#include "Zel.UI.Fonts.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>


// A provider appends names to the list it is given.
using TStringsEvent = TEvent<QObject*, QStringList&>;
using TGetFieldNamesEvent = TEvent<QObject*, const QString&, QStringList&>;
ZEL_EVENT_TYPE(TStringsEvent)
ZEL_EVENT_TYPE(TGetFieldNamesEvent)

// The pop-up's colours, read at every build.
struct TCompletionColors
{
    TColor SelectedText;
    TColor Selection;
    TColor TitleBackground;
    TColor Background;
    TColor Border;
};

class TCompletionProposal : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool AutoInvoke READ AutoInvoke WRITE SetAutoInvoke)
    Q_PROPERTY(int TimerInterval READ TimerInterval WRITE SetTimerInterval)
    Q_PROPERTY(TFont* Font READ Font WRITE SetFont)

public:
    explicit TCompletionProposal(QObject* parent = nullptr);

    // Off: nothing is built and the list is emptied at once, so the pop-up
    // stays closed.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    // The "." trigger with its timer; Ctrl+Space works either way.
    bool AutoInvoke() const { return FAutoInvoke; }
    void SetAutoInvoke(bool value) { FAutoInvoke = value; }
    int TimerInterval() const { return FTimerInterval; }
    void SetTimerInterval(int value) { FTimerInterval = value; }
    TFont* Font() const { return FFont; }
    void SetFont(const TFont* value);

    // Fixed settings of the pop-up.
    static constexpr int Width = 520;
    static constexpr int NbLinesInWindow = 12;
    static QString EndOfTokenChr() { return QStringLiteral("()[]. "); }
    static QString TriggerChars() { return QStringLiteral("."); }
    // The widths of the two columns are those of these texts.
    static QStringList ColumnWidthTexts() { return {QStringLiteral("entry point "), QStringLiteral("CREATE VIRTUAL TABLE")}; }
    // Ctrl+Space, as a Qt key combination.
    static int ShortCut();

    // Builds the list for the caret (line and position 1-based) and the word
    // being typed: the execute step. False, and an empty list, when disabled
    // or when the build failed (a failing provider empties the list
    // silently); true otherwise, even when nothing fits.
    Q_INVOKABLE bool CompletionProposalExecute(const QStringList& Lines, int CaretLine, int CaretPos,
                                               const QString& CurrentInput);
    // The kinds that fit the caret; stores the statement's texts and tokens.
    TSQLTokenTypes GetContextKinds(const QStringList& Lines, int CaretLine, int CaretPos);

    // Shown texts: label, a tab-free "\column{}" marker and the name in bold
    // markup; the insert texts in the same order.
    const QStringList& ItemList() const { return FItemList; }
    const QStringList& InsertList() const { return FInsertList; }
    // The label and the name of an entry of ItemList.
    static void SplitDisplayText(const QString& Display, QString& Label, QString& Name);
    void ClearList();

    const TCompletionColors& Colors() const { return FColors; }

    // What the last build read.
    const QString& SQLBefore() const { return FSQLBefore; }
    const QString& SQLAfter() const { return FSQLAfter; }
    const TSQLTokenItemArray& TokensBefore() const { return FTokensBefore; }
    const QString& CurrentInput() const { return FCurrentInput; }

    TStringsEvent OnGetDatabases;
    TStringsEvent OnGetSavepoints;
    TStringsEvent OnGetCollations;
    TStringsEvent OnGetFunctions;
    TStringsEvent OnGetPragmas;
    TStringsEvent OnGetTableNames;
    TStringsEvent OnGetViewNames;
    TGetFieldNamesEvent OnGetFieldNames;
    TStringsEvent OnGetIndexNames;
    TStringsEvent OnGetTriggerNames;

private:
    void ApplyColors();
    void BuildEntries(const TSQLTokenTypes& kinds, QStringList& entries);
    void AddNameEntries(TinyParser::TSQLTokenType kind, QStringList& entries);
    void AddColumnEntries(QStringList& entries);
    const QStringList& ProvidedNames(const TStringsEvent& provider);

    QString FSQLBefore;
    QString FSQLAfter;
    TSQLTokenItemArray FTokensBefore;
    QString FCurrentInput;
    bool FEnabled = true;
    bool FAutoInvoke = true;
    int FTimerInterval = 1000;
    TFont* FFont;
    QStringList FItemList;
    QStringList FInsertList;
    TCompletionColors FColors {};
    // Each provider is asked once per build.
    QList<QPair<const TStringsEvent*, QStringList>> FProvided;
};

// The shared instance, made on first use; it lives until the process ends.
TCompletionProposal* CompletionProposal();

// The entry text before sorting: group digit, label, markup, name, the
// character 1 and the insert text (the name when empty).
QString CompletionEntryText(int Group, const QString& Label, const QString& Name, const QString& Insert = {});

