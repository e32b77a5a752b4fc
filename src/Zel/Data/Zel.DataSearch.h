#pragma once
// The data search: finds a text in chosen fields of a dataset's records and
// stops on the first record and field that match, with the options, texts
// and the place of the last match remembered between searches. Headless:
// the widget side fills the hooks that show the dialog and focus the
// grid's column (Zel.DataSearchDialog). A grid is any object the focus hook
// knows. Bindings from a searched dataset's BeforeClose go with the search
// object. Main thread; the main view model owns one for its lifetime.

#include "Zel.Binding.Action.h"
#include "Zel.Data.DB.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>

ZEL_EVENT_TYPE(TDataSetNotifyEvent)

struct TSearchOptions
{
    bool gbSearchBackwards = false;
    bool gbSearchCaseSensitive = false;
    bool gbSearchFromCursor = false;
    bool gbSearchWholeWords = false;
    bool gbSearchRegex = false;
    QString gsSearchText;
    QString gsSearchTextHistory;
    // field names joined by commas, each optionally quoted
    QString gsFieldsText;
    QString gsFieldsTextHistory;
};

// What the dialog is preset with and, on OK, gives back in Options.
struct TDataSearchDialogData
{
    TSearchOptions Options;
    bool FromCursor = false;
    QStringList AvailableFields;
    QStringList DisplayNames;
    QStringList SelectedFields;
};
// Shows the dialog modally; true on OK.
using TDataSearchDialogHook = std::function<bool(TDataSearchDialogData& Data)>;
// Focuses Field's column in Grid.
using TDataSearchFocusHook = std::function<void(QObject* Grid, TField* Field)>;

class TDataSearch : public QObject
{
    Q_OBJECT

public:
    explicit TDataSearch(QObject* parent = nullptr);
    ~TDataSearch() override;

    TSearchOptions SearchOptions;

    void ShowSearchDialog(TDataSet* DataSet, QObject* Grid, TField* Field);
    void SearchNext(TDataSet* DataSet, QObject* Grid, TField* Field);
    void SearchPrev(TDataSet* DataSet, QObject* Grid, TField* Field);
    // Bound to a searched dataset's BeforeClose: unbinds it, and forgets
    // the place when it is the one searched last.
    Q_INVOKABLE void DataSetBeforeClose(TDataSet* DataSet);

    TDataSet* LastDataSet() const { return FLastDataSet; }
    QObject* LastGrid() const { return FLastGrid; }
    const TField* LastField() const { return FLastField; }

    static void SetDialogHook(TDataSearchDialogHook Hook);
    static void SetFocusHook(TDataSearchFocusHook Hook);

private:
    bool IsSamePlace(TDataSet* DataSet, QObject* Grid, TField* Field) const;
    void Search(TDataSet* DataSet, QObject* Grid, TField* Field, bool Backwards, bool FromCursor);

    QPointer<TDataSet> FLastDataSet;
    QPointer<QObject> FLastGrid;
    // compared by identity only, never followed: the field may be gone
    const TField* FLastField = nullptr;
};

// The names and display names of the visible fields other than the
// record-number field, in field order: what the chooser offers and what
// an empty field list searches.
void SearchableFields(const TDataSet* DataSet, QStringList& Names, QStringList& DisplayNames);

// Whether a field's text matches: the regular expression (case-sensitive;
// an empty match does not count; an invalid one matches nothing), else the
// plain text (whole words touch no letter or digit).
class TDataSearchMatcher
{
public:
    explicit TDataSearchMatcher(const TSearchOptions& Options);
    ~TDataSearchMatcher();
    bool Matches(QStringView Text) const;
    // The same for Count UTF-16 units at any address (a record's stored
    // text may start at an odd one). Not reentrant: a misaligned text is
    // copied into the matcher's own buffer.
    bool MatchesUtf16(const void* Units, qsizetype Count) const;
    // Whether the text of a number (digits, ".", "-", "+", "e", "inf",
    // "nan") can match at all: when not, a number field is not converted
    // to text to be tested.
    bool MayMatchNumberText() const;
    // The same for the text of a finite number (digits, ".", "-", "+", "e").
    bool MayMatchFiniteNumberText() const;

private:
    bool MayMatchCharacters(QStringView Characters) const;

    struct TData;
    std::unique_ptr<TData> FData;
};

class TDataSetNotifyEventSourceInfo
    : public TActionSourceInfoOf<TDataSetNotifyEventSourceInfo, TDataSet*>
{
    Q_OBJECT
public:
    using TActionSourceInfoOf::TActionSourceInfoOf;
    Q_INVOKABLE void EventHandler(TDataSet* DataSet) { Deliver(DataSet); }
};
