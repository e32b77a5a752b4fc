#include "Zel.DataSearch.h"

#include "Zel.Data.Blobs.h"
#include "Zel.Data.BufferedData.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSet.h"
#include "Zel.DataSet.Data.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

TDataSearchDialogHook& DialogHook()
{
    static auto* hook = new TDataSearchDialogHook;
    return *hook;
}

TDataSearchFocusHook& FocusHook()
{
    static auto* hook = new TDataSearchFocusHook;
    return *hook;
}

const QString kBeforeClose = u"BeforeClose"_s;
const QString kDataSetBeforeClose = u"DataSetBeforeClose"_s;

// UTF-16 units at any address: the record store packs values byte by
// byte, so a stored text may start at an odd one, where the library's
// vector code (the expression engine's too) misreads it. Units are read
// one by one here; a text handed to the library is copied when misaligned.
struct TUnits
{
    const char* Data;
    qsizetype Size;

    char16_t operator[](qsizetype i) const
    {
        char16_t c;
        std::memcpy(&c, Data + i * qsizetype(sizeof c), sizeof c);
        return c;
    }
    // The text as a view, through Copy when the units are misaligned.
    QStringView View(QString& Copy) const
    {
        if (reinterpret_cast<quintptr>(Data) % alignof(char16_t) == 0)
            return QStringView(reinterpret_cast<const char16_t*>(Data), Size);
        Copy.resize(Size);
        std::memcpy(Copy.data(), Data, std::size_t(Size) * sizeof(char16_t));
        return Copy;
    }
};

bool TouchesWordChar(const TUnits& Text, qsizetype Start, qsizetype Length)
{
    return (Start > 0 && QChar(Text[Start - 1]).isLetterOrNumber())
        || (Start + Length < Text.Size && QChar(Text[Start + Length]).isLetterOrNumber());
}

bool Contains(const TUnits& Text, char16_t Unit)
{
    for (qsizetype i = 0; i < Text.Size; ++i)
        if (Text[i] == Unit)
            return true;
    return false;
}

// Whether every code unit is ASCII: the plain test then folds letter case
// by itself (no other character folds to an ASCII letter there).
bool IsAscii(const TUnits& Text)
{
    char16_t any = 0;
    for (qsizetype i = 0; i < Text.Size; ++i)
        any |= Text[i];
    return any < 0x80;
}

bool IsAscii(QStringView Text)
{
    return IsAscii(TUnits{reinterpret_cast<const char*>(Text.utf16()), Text.size()});
}

constexpr char16_t FoldAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// The first place from From on where Folded (ASCII, folded) stands in the
// ASCII text regardless of letter case; -1 when none.
qsizetype IndexOfFoldedAscii(const TUnits& Text, QStringView Folded, qsizetype From)
{
    const qsizetype last = Text.Size - Folded.size();
    const char16_t first = Folded[0].unicode();
    for (qsizetype at = From; at <= last; ++at) {
        if (FoldAscii(Text[at]) != first)
            continue;
        qsizetype i = 1;
        while (i < Folded.size() && FoldAscii(Text[at + i]) == Folded[i].unicode())
            ++i;
        if (i == Folded.size())
            return at;
    }
    return -1;
}

// The characters of a number's text (QString::number's, "inf" and "nan"
// included), and of a finite one's.
constexpr QStringView kNumberCharacters = u"0123456789.-+einfa";
constexpr QStringView kFiniteNumberCharacters = u"0123456789.-+e";

// A character every text an expression matches in must hold, found only
// where that is plain: the expression starts with an ASCII letter or digit
// that no quantifier follows, and has no alternative ("|") and no group
// option, verb or look-around ("(?") that could make it optional or change
// how it compares (expressions are case-sensitive). 0 otherwise. Texts
// without it are not handed to the engine, whose per-call cost would be
// paid for every field of every record.
char16_t RequiredCharacter(const QString& Pattern)
{
    if (Pattern.isEmpty() || Pattern[0].unicode() >= 0x80 || !Pattern[0].isLetterOrNumber())
        return 0;
    if (Pattern.size() > 1 && QStringView(u"?*{").contains(Pattern[1]))
        return 0;
    if (Pattern.contains(u'|') || Pattern.contains(u"(?"_s))
        return 0;
    return Pattern[0].unicode();
}

// How a searched field's text is read, decided once per search. A wide
// memo of a record store is read in its record's stored UTF-16, as its
// reading stream would hand it over (a deferred value fetched whole first),
// without the field's blob stream or a string per record.
struct TSearchedField
{
    TField* Field = nullptr;
    TDLDataSet* Store = nullptr;   // set for a wide memo read from the record
    bool Memo = false;             // any other memo: its bytes through the field
    bool Tested = true;
    // a number whose text can match only when it is "inf", "-inf" or "nan":
    // a whole number never is, a float only when it is not finite
    enum { ntAny, ntWhole, ntFloat } NumberText = ntAny;

    bool Skipped() const
    {
        return !Tested || NumberText == ntWhole || (NumberText == ntFloat && std::isfinite(Field->AsFloat()));
    }

    // The field's text as UTF-16 units, lying in Bytes or String. Whole:
    // the record is known to hold a wide memo's whole value.
    TUnits Text(QByteArray& Bytes, QString& String, bool Whole) const
    {
        if (Store) {
            const TDLRecData* record = Store->GetActiveRecData();
            if (record && !Whole && !record->GetFullData(Field)) {
                Store->RequestFullData(Field);
                record = Store->GetActiveRecData();
            }
            Bytes = record ? record->GetBlobData(Field) : QByteArray();
        } else if (Memo) {
            Bytes = Field->AsBytes();
        } else {
            String = Field->AsString();
            return TUnits{reinterpret_cast<const char*>(String.utf16()), String.size()};
        }
        return TUnits{Bytes.constData(), Bytes.size() / 2};
    }
};

// Whether a record holds only part of a tested wide memo's value.
bool HoldsPartOfAValue(const TDLRecData* Record, const std::vector<TSearchedField>& Fields)
{
    for (const TSearchedField& searched : Fields)
        if (searched.Store && searched.Tested && !Record->GetFullData(searched.Field))
            return true;
    return false;
}

// The row of the record at the cursor when the search may read the other
// records where the store keeps them instead of moving the cursor record
// by record: nothing then sees the difference. That needs a record store
// in browse mode without a client filter, no calculation handler nor a
// scroll handler that watches every record, data fields only, searched fields whose texts the store answers
// (no blob or other memo, whose reading would fetch a held-back value into
// the store), and a bookmark to return to. -1 otherwise.
qint64 ReadsRowsInPlace(TDLDataSet* Store, const std::vector<TSearchedField>& Fields, const TBookmark& Bookmark)
{
    if (!Store || Bookmark.isEmpty() || Store->State() != dsBrowse || Store->Filtered() || Store->WatchesEveryScroll()
        || Store->OnCalcFields)
        return -1;
    for (int i = 0; i < Store->FieldCount(); ++i)
        if (Store->Fields()[i]->FieldKind() != fkData)
            return -1;
    for (const TSearchedField& searched : Fields)
        if (!searched.Store && (searched.Memo || dynamic_cast<const TBlobField*>(searched.Field)))
            return -1;
    return Store->CurrentRow();
}

// The searched fields a store's scan of its source may rule rows out by:
// the tested ones, but for whole numbers, which never match.
std::vector<TDLScannedField> ScannedFields(const std::vector<TSearchedField>& Fields)
{
    std::vector<TDLScannedField> scanned;
    for (const TSearchedField& searched : Fields) {
        if (!searched.Tested || searched.NumberText == TSearchedField::ntWhole)
            continue;
        const TDLScannedField::TKind kind = searched.NumberText == TSearchedField::ntFloat ? TDLScannedField::ckFiniteSkipped
            : dynamic_cast<const TNumericField*>(searched.Field) ? TDLScannedField::ckNumber
            : searched.Store                                      ? TDLScannedField::ckWideMemo
                                                                  : TDLScannedField::ckOther;
        scanned.push_back({searched.Field, kind});
    }
    return scanned;
}

// Controls of a dataset switched off for the search and on again however
// the search ends.
struct TControlsOff
{
    TDataSet* DataSet;
    explicit TControlsOff(TDataSet* D) : DataSet(D) { DataSet->DisableControls(); }
    ~TControlsOff() { DataSet->EnableControls(); }
};

// While the search walks, a buffered store hands the records of the windows
// it leaves to the windows it reads next instead of freeing them and making
// new ones: a search visits every row once, so the records of a window it
// has left are not read again (the grid, whose controls are off, and the
// other readers of stored records read them at once, never across a
// scroll). A watched cursor walks record by record and loads every window
// into records, which made and freed one record per row. The store is found
// again at the end: a handler may have closed or reopened the dataset.
struct TRecycledRecords
{
    TDLDataSet* Store;
    bool Was = false;
    explicit TRecycledRecords(TDLDataSet* S) : Store(S)
    {
        if (auto* buffered = Store ? dynamic_cast<TDLBufferedData*>(Store->Recs()) : nullptr) {
            Was = buffered->RecycleRecords();
            buffered->SetRecycleRecords(true);
        }
    }
    ~TRecycledRecords()
    {
        if (auto* buffered = Store && !Was ? dynamic_cast<TDLBufferedData*>(Store->Recs()) : nullptr)
            buffered->SetRecycleRecords(false);
    }
};

} // namespace

struct TDataSearchMatcher::TData
{
    TSearchOptions Options;
    QRegularExpression Expression;
    bool UseExpression = false;
    // a character every text the expression matches in holds; 0: none known
    char16_t Required = 0;
    bool MayMatchNumberText = true;
    bool MayMatchFiniteNumberText = true;
    // the plain text folded, when it is ASCII and letter case does not count
    QString FoldedAscii;
    // where a misaligned text is copied for the library (kept for its capacity)
    QString Copy;
};

TDataSearchMatcher::TDataSearchMatcher(const TSearchOptions& Options) : FData(std::make_unique<TData>())
{
    FData->Options = Options;
    if (Options.gbSearchRegex) {
        FData->Expression.setPattern(Options.gsSearchText);
        // an invalid expression matches nothing; the plain test still runs
        FData->UseExpression = FData->Expression.isValid();
        if (FData->UseExpression)
            FData->Required = RequiredCharacter(Options.gsSearchText);
    }
    if (!Options.gbSearchCaseSensitive && !Options.gsSearchText.isEmpty() && IsAscii(Options.gsSearchText)) {
        FData->FoldedAscii = Options.gsSearchText;
        for (QChar& c : FData->FoldedAscii)
            c = QChar(FoldAscii(c.unicode()));
    }
    // A number field's text is QString::number's: only an expression or a
    // plain text made of those characters can be found in it.
    FData->MayMatchNumberText = MayMatchCharacters(kNumberCharacters);
    FData->MayMatchFiniteNumberText = MayMatchCharacters(kFiniteNumberCharacters);
}

bool TDataSearchMatcher::MayMatchCharacters(QStringView Characters) const
{
    const QString& text = FData->Options.gsSearchText;
    const bool caseSensitive = FData->Options.gbSearchCaseSensitive;
    const bool plain = !text.isEmpty() && std::all_of(text.begin(), text.end(), [&](QChar c) {
        return Characters.contains(caseSensitive ? c : c.toCaseFolded());
    });
    const bool expression = FData->UseExpression && (!FData->Required || Characters.contains(QChar(FData->Required)));
    return plain || expression;
}

bool TDataSearchMatcher::MayMatchNumberText() const
{
    return FData->MayMatchNumberText;
}

bool TDataSearchMatcher::MayMatchFiniteNumberText() const
{
    return FData->MayMatchFiniteNumberText;
}

TDataSearchMatcher::~TDataSearchMatcher() = default;

bool TDataSearchMatcher::Matches(QStringView Text) const
{
    return MatchesUtf16(Text.utf16(), Text.size());
}

bool TDataSearchMatcher::MatchesUtf16(const void* Units, qsizetype Count) const
{
    const TUnits text{static_cast<const char*>(Units), Count};
    QString& copy = FData->Copy;
    if (FData->UseExpression && (!FData->Required || Contains(text, FData->Required))) {
        const QRegularExpressionMatch match = FData->Expression.match(text.View(copy));
        if (match.hasMatch() && match.capturedLength() > 0)
            return true;
    }
    const QString& pattern = FData->Options.gsSearchText;
    if (pattern.isEmpty())
        return false;
    const bool wholeWords = FData->Options.gbSearchWholeWords;
    // ASCII on both sides: the same places as the library's case folding finds
    if (!FData->FoldedAscii.isEmpty() && IsAscii(text)) {
        for (qsizetype at = IndexOfFoldedAscii(text, FData->FoldedAscii, 0); at >= 0;
             at = IndexOfFoldedAscii(text, FData->FoldedAscii, at + 1))
            if (!wholeWords || !TouchesWordChar(text, at, pattern.size()))
                return true;
        return false;
    }
    const Qt::CaseSensitivity cs = FData->Options.gbSearchCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QStringView view = text.View(copy);
    for (qsizetype at = view.indexOf(pattern, 0, cs); at >= 0; at = view.indexOf(pattern, at + 1, cs))
        if (!wholeWords || !TouchesWordChar(text, at, pattern.size()))
            return true;
    return false;
}

void SearchableFields(const TDataSet* DataSet, QStringList& Names, QStringList& DisplayNames)
{
    for (int i = 0; i < DataSet->FieldCount(); ++i) {
        const TField* field = DataSet->Fields()[i];
        if (!field->Visible() || field->FieldName().compare(QStringView(kRecordIndexFieldName), Qt::CaseInsensitive) == 0)
            continue;
        Names << field->FieldName();
        DisplayNames << field->DisplayName();
    }
}

TDataSearch::TDataSearch(QObject* parent) : QObject(parent) {}

TDataSearch::~TDataSearch()
{
    // no dataset's BeforeClose may call a search object that is gone
    ActionBinding().RemoveBindingsForObject(this);
}

void TDataSearch::SetDialogHook(TDataSearchDialogHook Hook)
{
    DialogHook() = std::move(Hook);
}

void TDataSearch::SetFocusHook(TDataSearchFocusHook Hook)
{
    FocusHook() = std::move(Hook);
}

bool TDataSearch::IsSamePlace(TDataSet* DataSet, QObject* Grid, TField* Field) const
{
    return DataSet == FLastDataSet && Grid == FLastGrid && Field && Field == FLastField;
}

void TDataSearch::ShowSearchDialog(TDataSet* DataSet, QObject* Grid, TField* Field)
{
    if (!DialogHook())
        return;
    TDataSearchDialogData data;
    data.Options = SearchOptions;
    data.FromCursor = IsSamePlace(DataSet, Grid, Field);
    SplitIdentifierList(SearchOptions.gsFieldsText, data.SelectedFields, u',');
    SearchableFields(DataSet, data.AvailableFields, data.DisplayNames);
    if (!DialogHook()(data))
        return;
    SearchOptions = data.Options;
    if (!SearchOptions.gsSearchText.isEmpty())
        Search(DataSet, Grid, Field, SearchOptions.gbSearchBackwards, SearchOptions.gbSearchFromCursor);
}

void TDataSearch::SearchNext(TDataSet* DataSet, QObject* Grid, TField* Field)
{
    Search(DataSet, Grid, Field, false, IsSamePlace(DataSet, Grid, Field));
}

void TDataSearch::SearchPrev(TDataSet* DataSet, QObject* Grid, TField* Field)
{
    Search(DataSet, Grid, Field, true, IsSamePlace(DataSet, Grid, Field));
}

void TDataSearch::Search(TDataSet* DataSet, QObject* Grid, TField* Field, bool Backwards, bool FromCursor)
{
    QStringList names;
    SplitIdentifierList(SearchOptions.gsFieldsText, names, u',');
    if (names.isEmpty()) {
        QStringList displayNames;
        SearchableFields(DataSet, names, displayNames);
    }
    if (Backwards)
        std::reverse(names.begin(), names.end());
    FLastDataSet = DataSet;
    FLastGrid = Grid;
    if (!ActionBinding().Has(DataSet, kBeforeClose, this, kDataSetBeforeClose))
        ActionBinding().Add(DataSet, kBeforeClose, this, kDataSetBeforeClose);

    const TDataSearchMatcher matcher(SearchOptions);
    TField* found = nullptr;
    {
        const TControlsOff controlsOff(DataSet);
        const TBookmark bookmark = DataSet->GetBookmark();
        if (!FromCursor)
            Backwards ? DataSet->Last() : DataSet->First();
        // each name looked up once: a record's fields are the same objects
        // on every record; number fields whose text cannot hold the search
        // text are not read
        auto* store = qobject_cast<TDLDataSet*>(DataSet);
        const TRecycledRecords recycled(store);
        std::vector<TSearchedField> fields;
        fields.reserve(names.size());
        for (const QString& name : std::as_const(names)) {
            TSearchedField searched;
            searched.Field = DataSet->FieldByName(name);
            if (dynamic_cast<const TNumericField*>(searched.Field)) {
                searched.Tested = matcher.MayMatchNumberText();
                if (!matcher.MayMatchFiniteNumberText()) {
                    const TFieldType type = searched.Field->DataType();
                    const bool real = type == ftFloat || type == ftCurrency || type == ftSingle || type == ftExtended;
                    searched.NumberText = real ? TSearchedField::ntFloat : TSearchedField::ntWhole;
                }
            }
            if (dynamic_cast<const TDLWideMemoField*>(searched.Field) && store)
                searched.Store = store;
            else
                searched.Memo = dynamic_cast<const TMemoField*>(searched.Field) != nullptr;
            fields.push_back(searched);
        }
        // what the text of the field being tested lies in
        QByteArray memo;
        QString text;
        // resuming after the focused field of the record at the cursor
        bool skipping = FromCursor && Field;
        // the first matching field of the record the fields read now
        const auto testRecord = [&](bool whole) -> TField* {
            for (const TSearchedField& searched : fields) {
                if (skipping) {
                    skipping = searched.Field != Field;
                    continue;
                }
                if (searched.Skipped())
                    continue;
                const TUnits units = searched.Text(memo, text, whole);
                if (matcher.MatchesUtf16(units.Data, units.Size))
                    return searched.Field;
            }
            return nullptr;
        };
        const qint64 start = DataSet->IsEmpty() ? -1 : ReadsRowsInPlace(store, fields, bookmark);
        if (start < 0) {
            while (!found && !DataSet->IsEmpty()) {
                found = testRecord(false);
                skipping = false;
                if (found || DataSet->MoveBy(Backwards ? -1 : 1) == 0)
                    break;
            }
        } else {
            // The record at the cursor is tested as the walk would, the
            // others where they are stored; the cursor then moves once, to
            // the match. A record holding part of a tested memo's value is
            // visited with the cursor, so that its value is fetched whole
            // into the active record as the walk does, not into the store.
            found = testRecord(false);
            skipping = false;
            const std::unique_ptr<TDLRowScan> scan = store->MakeRowScan(ScannedFields(fields), matcher);
            qint64 row = start;
            while (!found) {
                row += Backwards ? -1 : 1;
                if (row < 0 || (!Backwards && store->GetRecordCount() >= 0 && row >= store->GetUnfilteredCount()))
                    break;
                if (scan && scan->Applies(row, Backwards)) {
                    row = scan->NextCandidate(row, Backwards);
                    if (row < 0)
                        break;
                }
                TDLRecData* record = store->RowRecData(row);
                if (!record)
                    break;
                if (HoldsPartOfAValue(record, fields)) {
                    store->SetRecNo(int(row) + 1);
                    found = testRecord(false);
                } else {
                    const TReadRecordScope scope(store, record);
                    found = testRecord(true);
                }
            }
            if (found && row != store->CurrentRow())
                store->SetRecNo(int(row) + 1);
        }
        if (!found && !bookmark.isEmpty())
            DataSet->GotoBookmark(bookmark);
    }
    if (!found) {
        MessageDlg(u"Text not found"_s, mtWarning, {mbOK});
        return;
    }
    FLastField = found;
    if (FocusHook())
        FocusHook()(Grid, found);
}

void TDataSearch::DataSetBeforeClose(TDataSet* DataSet)
{
    ActionBinding().Remove(DataSet, kBeforeClose, this, kDataSetBeforeClose);
    if (DataSet != FLastDataSet)
        return;
    FLastDataSet = nullptr;
    FLastGrid = nullptr;
    FLastField = nullptr;
}

ZEL_REGISTER_EVENTS(TDataSet, ZEL_EVENT(TDataSet, BeforeClose))

namespace {

const TUnitRegistration unitReg("Zel.DataSearch", uoRegistrations, [] {
    RegisterEventHandler<TDataSetNotifyEventSourceInfo, TDataSetNotifyEvent>();
});

} // namespace
