/*
 * Checks the services of a list-based dataset: client filtering, locating and lookup, returning to
 * a record after a refresh or post, copying of records and field definitions, and raw field
 * access. Most tests run on a dataset that holds its source rows in a vector and turns them into
 * store records at each opening, so a reopening drops whatever was posted or deleted and numbers
 * the passing records afresh. Its opening counter and switches let a test see when a reopening
 * happened and who evaluated the filter. Further subclasses keep the store sorted, count bulk-copy
 * calls or refuse to load data, each to force one path. Expected failures are compared by message
 * text.
 */
#include "Zel.DataSet.h"

#include "Zel.DataSet.ListStore.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDate>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Turns an expected failure into a comparable value. Only Exception and its descendants are
// caught; anything else leaves the helper and fails the test. When f returns normally, the fixed
// text at the end can't equal an expected message, so the comparison fails and shows why.
template <class F>
QString ErrorText(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(nothing raised)"_s;
}

struct TRow
{
    int Id;
    QString Name;
    double Price;
    QString Code;   // an 8-bit string column
};

// Reads its rows afresh at every opening, as a query dataset would, so that
// reopening and refreshing keep the data.
class TRowsDataSet : public TDLListDataSet
{
public:
    // Six columns are defined although TRow has four members: Day and Big are computed from Id
    // while the dataset opens. Rows may also be put into FRows later, as long as that happens
    // before the opening that is to read them.
    explicit TRowsDataSet(std::vector<TRow> rows = {}) : FRows(std::move(rows))
    {
        FieldDefs().Add(u"Id"_s, ftInteger);
        FieldDefs().Add(u"Name"_s, ftWideString, 20);
        FieldDefs().Add(u"Price"_s, ftFloat);
        FieldDefs().Add(u"Code"_s, ftString, 10);
        FieldDefs().Add(u"Day"_s, ftDate);
        FieldDefs().Add(u"Big"_s, ftLargeint);
    }

    std::vector<TRow> FRows;
    // Counts the runs of InternalOpen, so a test can tell a reopening from a change that left the
    // open data alone.
    int Opens = 0;
    // The answer given by GetServerFilter. With true, the filter text is left to the descendant
    // and only OnFilterRecord still filters on the client.
    bool Server = false;
    std::vector<std::pair<QVariant, QVariant>> LikeCalls;
    bool OwnLike = false;
    bool SilentLike = false;   // an evaluation that supplies no result

    bool GetServerFilter() const override { return Server; }
    void DoCustomLike(const QVariant& Source, const QVariant& Pattern, bool& Result) override
    {
        // Returns without touching Result and takes precedence over OwnLike, so the caller's
        // initial value decides the outcome.
        if (SilentLike)
            return;
        if (!OwnLike) {
            TDLListDataSet::DoCustomLike(Source, Pattern, Result);
            return;
        }
        // The own evaluation is a plain, case-sensitive comparison without wildcards. It differs
        // from the inherited matcher on purpose, and the recorded pairs show that it was really
        // asked.
        LikeCalls.emplace_back(Source, Pattern);
        Result = Source.toString() == Pattern.toString();
    }

    // Walks the dataset as a user would, so only records that pass the filter are collected. The
    // cursor ends up at the end of the data; a test that needs a particular record has to move
    // there afterwards.
    std::vector<int> VisibleIds()
    {
        std::vector<int> ids;
        First();
        while (!Eof()) {
            ids.push_back(FieldByName(u"Id"_s)->AsInteger());
            Next();
        }
        return ids;
    }
    int Id() { return FieldByName(u"Id"_s)->AsInteger(); }
    // Reads the store directly, past the filter and without moving the cursor. A passing record
    // shows its number counted from 1, a rejected one shows -1.
    std::vector<qint64> StoreIndexes()
    {
        std::vector<qint64> r;
        for (int i = 0; i < Recs()->Count(); ++i)
            r.push_back(Recs()->GetItems(i)->Index());
        return r;
    }

protected:
    // The inherited opening has to come first, because the loop creates records and looks up
    // fields of the open dataset. FRows is only read here, so posts and deletes never reach it and
    // the next opening brings the original rows back.
    void InternalOpen() override
    {
        TDLListDataSet::InternalOpen();
        ++Opens;
        for (const TRow& row : FRows) {
            std::unique_ptr<TDLRecData> rec = NewRecData();
            const std::int32_t id = row.Id;
            rec->SetField(FieldByName(u"Id"_s), &id);
            // SetField receives an address and no length, so the text is copied into a buffer that
            // ends with its own zero.
            std::u16string name(reinterpret_cast<const char16_t*>(row.Name.utf16()), std::size_t(row.Name.size()));
            name.push_back(0);
            rec->SetField(FieldByName(u"Name"_s), name.data());
            rec->SetField(FieldByName(u"Price"_s), &row.Price);
            // The byte array is a named variable so that its buffer is still alive when constData
            // is used in the next statement.
            QByteArray code = row.Code.toUtf8();
            rec->SetField(FieldByName(u"Code"_s), code.constData());
            // A TDateTime counts days from 1899-12-30. 2024-01-01 is day 45292, so Id 1 falls on
            // 2024-01-02 and Id 3 on 2024-01-04, the date the filter tests look for.
            const TDateTime day = double(QDate(1899, 12, 30).daysTo(QDate(2024, 1, 1))) + row.Id;
            rec->SetField(FieldByName(u"Day"_s), &day);
            // Id is widened before the multiplication, so the product is computed in 64 bits. Id 4
            // gives 4000, which still fits the 16-bit key used in the locate test.
            const qint64 big = qint64(row.Id) * 1000;
            rec->SetField(FieldByName(u"Big"_s), &big);
            AddRecData(rec, true);
        }
    }
};

// The values are chosen to overlap. Prices above 10 belong to Ids 2, 3 and 5, which are not
// adjacent; Code abc occurs at Ids 1 and 4, and Id 5 differs from it only in letter case; the
// prefix ab fits Ids 1, 2 and 4.
std::vector<TRow> FiveRows()
{
    return {
        {1, u"Anna"_s, 5, u"abc"_s},
        {2, u"Bob"_s, 15, u"abd"_s},
        {3, u"Cleo"_s, 25, u"xyz"_s},
        {4, u"Dan"_s, 8, u"abc"_s},
        {5, u"Eve"_s, 30, u"ABC"_s},
    };
}

} // namespace

// ---------------------------------------------------------------------------
// Client-side filtering

TEST(DataSetFilter, NumbersThePassingRecordsAtOpening)
{
    // With Price > 2 the prices 5, 1 and 7 give pass, reject, pass. The numbering skips the
    // rejected record, so the third one gets number 2 and not 3.
    TRowsDataSet ds({{1, u"a"_s, 5, {}}, {2, u"b"_s, 1, {}}, {3, u"c"_s, 7, {}}});
    ds.SetFilter(u"Price > 2"_s);
    ds.SetFiltered(true);
    ds.Open();
    EXPECT_EQ(ds.StoreIndexes(), (std::vector<qint64>{1, -1, 2}));
    EXPECT_EQ(ds.FilteredCount(), 2);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.UnfilteredCount(), 3);
    EXPECT_EQ(ds.VisibleIds(), (std::vector<int>{1, 3}));
    ds.Last();
    EXPECT_EQ(ds.Id(), 3);
    EXPECT_EQ(ds.FilteredRecNo(), 2);
    // Going back from Id 3 has to step over the hidden Id 2, and the record number drops by one
    // although the store position drops by two.
    ds.Prior();
    EXPECT_EQ(ds.Id(), 1);
    EXPECT_EQ(ds.RecNo(), 1);
}

TEST(DataSetFilter, LastReachesTheLastPassingRecordBeyondTheFilteredCount)
{
    TRowsDataSet ds(FiveRows());
    // Ids 1, 2 and 5 pass, so the count is 3 while the last passing record stands at the fifth
    // place of the store. A Last that stopped at the count would never reach it.
    ds.SetFilter(u"(Id < 3) OR (Id = 5)"_s);
    ds.SetFiltered(true);
    ds.Open();
    EXPECT_EQ(ds.FilteredCount(), 3);
    ds.Last();
    EXPECT_EQ(ds.Id(), 5);
    EXPECT_EQ(ds.RecNo(), 3);
}

TEST(DataSetFilter, WhenTheClientFilters)
{
    // Each case gives the ids that stay visible. RecordCount has to agree with them, while
    // UnfilteredCount stays at 5 whatever the filter does.
    const struct
    {
        QString Text;
        bool Event;
        bool Server;
        std::vector<int> Ids;
    } cases[] = {
        {u""_s, false, false, {1, 2, 3, 4, 5}},                // nothing to filter with
        {u"Price > 10"_s, false, false, {2, 3, 5}},
        {u"Price > 10"_s, false, true, {1, 2, 3, 4, 5}},       // the descendant applies the text
        {u"Price > 10"_s, true, true, {2, 4}},                 // only the event, even ids
        {u"Price > 10"_s, true, false, {2}},                   // both must pass
        {u"Bogus = 1"_s, false, false, {}},                    // an unknown field hides all, raises nothing
        {u"Name LIKE 'c%'"_s, false, false, {3}},              // the built-in matcher ignores letter case
        {u"Name = "_s, false, false, {}},                      // a syntax error: Name stands, no text is true
        {u"(Price > 10) AND (Name > 'C')"_s, false, false, {3, 5}},
        {u"Price > 10 AND Name > 'C'"_s, false, false, {}},    // (Price > 10) AND Name: a text, no Boolean
        {u"[Name] = 'Bob'"_s, false, false, {2}},
        {u"\"Name\" = 'Bob'"_s, false, false, {2}},
        {u"Day = '2024-01-04'"_s, false, false, {3}},
        {u"Id IN 1, 4"_s, false, false, {1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString() + (c.Event ? " +event" : "") + (c.Server ? " +server" : ""));
        TRowsDataSet ds(FiveRows());
        ds.Server = c.Server;
        // The event receives the verdict of the text in accept and combines it with its own test.
        // For Price > 10 the text passes 2, 3 and 5, and the even-id rule leaves 2. When the
        // server applies the text, the event sees all five records and leaves 2 and 4.
        if (c.Event)
            ds.OnFilterRecord = [](TDataSet* d, bool& accept) {
                accept = accept && d->FieldByName(u"Id"_s)->AsInteger() % 2 == 0;
            };
        ds.SetFilter(c.Text);
        ds.SetFiltered(true);
        // A text that can't be evaluated must hide records and not raise, so even the cases with
        // an unknown field or a syntax error have to open normally.
        ASSERT_NO_THROW(ds.Open());
        EXPECT_EQ(ds.VisibleIds(), c.Ids);
        EXPECT_EQ(ds.RecordCount(), int(c.Ids.size()));
        EXPECT_EQ(ds.UnfilteredCount(), 5);
    }
}

TEST(DataSetFilter, TheEventCanLetThroughWhatTheTextRejected)
{
    TRowsDataSet ds(FiveRows());
    // Only Id 1 is overruled; for the other records accept keeps the verdict of the text. Price >
    // 20 passes Ids 3 and 5, and Id 1 joins them despite its price of 5.
    ds.OnFilterRecord = [](TDataSet* d, bool& accept) {
        if (d->FieldByName(u"Id"_s)->AsInteger() == 1)
            accept = true;
    };
    ds.SetFilter(u"Price > 20"_s);
    ds.SetFiltered(true);
    ds.Open();
    EXPECT_EQ(ds.VisibleIds(), (std::vector<int>{1, 3, 5}));
}

TEST(DataSetFilter, ChangingTheFilterReopensOnlyAnOpenFilteredDataset)
{
    TRowsDataSet ds(FiveRows());
    ds.SetFilter(u"Id > 3"_s);   // closed: opens nothing
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.Opens, 0);
    // The first opening. From here on the counter rises by one for each change that really affects
    // the shown records: filtering on (2), a new text (3), filtering off (4). Setting the same
    // text, or a text while filtering is off, leaves it alone.
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 5);   // not filtered yet
    ds.SetFiltered(true);
    EXPECT_EQ(ds.Opens, 2);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.Id(), 4);   // on the first passing record
    ds.SetFilter(u"Id > 3"_s);   // the same text
    EXPECT_EQ(ds.Opens, 2);
    ds.SetFilter(u"Id > 1"_s);
    EXPECT_EQ(ds.Opens, 3);
    EXPECT_EQ(ds.RecordCount(), 4);
    ds.SetFiltered(false);
    EXPECT_EQ(ds.Opens, 4);
    ds.SetFilter(u"Id > 4"_s);   // not filtered: no reopening
    EXPECT_EQ(ds.Opens, 4);
    EXPECT_EQ(ds.RecordCount(), 5);
}

TEST(DataSetFilter, PostsAndDeletesKeepTheCountUntilTheNextOpening)
{
    TRowsDataSet ds(FiveRows());
    ds.SetFilter(u"Price > 10"_s);
    ds.SetFiltered(true);
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 3);
    // The new record has a price of 99 and would pass the filter, yet it isn't counted, because
    // numbers and counts are assigned only while the dataset opens.
    ds.Append();
    ds.FieldByName(u"Id"_s)->SetAsInteger(6);
    ds.FieldByName(u"Price"_s)->SetAsFloat(99);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.Id(), 6);
    EXPECT_EQ(ds.RecNo(), -1);   // not numbered until the next opening
    // First lands on Id 2, the first passing record. Deleting it doesn't lower the count either.
    ds.First();
    ds.Delete();
    EXPECT_EQ(ds.RecordCount(), 3);
    // The refresh reads FRows again, which neither the post nor the delete changed. Id 6 is gone
    // and Id 2 is back, so 3 is now an exact count again.
    ds.Refresh();
    EXPECT_EQ(ds.RecordCount(), 3);   // the rows are read again
    EXPECT_EQ(ds.Opens, 2);
}

TEST(DataSetFilter, DeletingAShownRecordShowsTheNextOneAsWithoutAFilter)
{
    // Ids 3, 4 and 5 pass: they stand at store positions 2 to 4, beyond the
    // filtered count, so a cursor rule on that count would step back.
    TRowsDataSet ds(FiveRows());
    ds.SetFilter(u"Id >= 3"_s);
    ds.SetFiltered(true);
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 3);
    // Record numbers count passing records only: number 2 is Id 4, which stands at store position
    // 3.
    ds.SetRecNo(2);
    ASSERT_EQ(ds.Id(), 4);
    ds.Delete();
    EXPECT_EQ(ds.Id(), 5);
    ds.Delete();   // the last one: the one before it is shown
    EXPECT_EQ(ds.Id(), 3);
}

TEST(DataSetFilter, AFilterChangeThatCannotPostTheEditKeepsTheDatasetAsItWas)
{
    TRowsDataSet ds(FiveRows());
    ds.SetFilter(u"Id > 3"_s);
    ds.Open();
    ds.Edit();
    ds.FieldByName(u"Name"_s)->SetAsString(u"Ann"_s);
    // Switching the filter on has to post the pending edit before it can reopen. The raising
    // handler stops that post, so the error must reach the caller with the edit still open and
    // Filtered still false.
    ds.BeforePost = [](TDataSet*) { throw ECustomException(u"constraint failed"_s); };
    EXPECT_EQ(ErrorText([&] { ds.SetFiltered(true); }), u"constraint failed"_s);
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_FALSE(ds.Filtered());
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 5);

    // Trying again once the edit is gone applies the filter.
    ds.BeforePost = nullptr;
    ds.SetFiltered(true);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.VisibleIds(), (std::vector<int>{4, 5}));

    // The same for a new filter text of a filtered dataset.
    ds.First();
    ds.Edit();
    ds.FieldByName(u"Name"_s)->SetAsString(u"Don"_s);
    ds.BeforePost = [](TDataSet*) { throw ECustomException(u"constraint failed"_s); };
    // The new text must not be kept when the post fails. Otherwise Filter would name a condition
    // that the shown records were never tested against.
    EXPECT_EQ(ErrorText([&] { ds.SetFilter(u"Id > 4"_s); }), u"constraint failed"_s);
    EXPECT_EQ(ds.Filter(), u"Id > 3"_s);
    ds.Cancel();
    ds.BeforePost = nullptr;
    ds.SetFilter(u"Id > 4"_s);
    EXPECT_EQ(ds.VisibleIds(), (std::vector<int>{5}));
}

namespace {
// Reads the record count whenever the dataset tells it something, as a view sizing its rows does.
class TCountingLink : public TDataLink
{
public:
    // -1 means that no open dataset was there at the last notification, which keeps that case
    // apart from an open dataset with 0 records.
    int LastCount = -1;

protected:
    void ActiveChanged() override { Read(); }
    void DataEvent(TDataEvent, const TDataEventInfo&) override { Read(); }

private:
    // The dataset pointer is tested before Active and RecordCount are asked, so a notification to
    // a link without a dataset yields -1.
    void Read() { LastCount = DataSet() && DataSet()->Active() ? DataSet()->RecordCount() : -1; }
};
} // namespace

TEST(DataSetFilter, LinksLearnTheFilteredCountOfAnOpening)
{
    TRowsDataSet ds(FiveRows());
    ds.SetFilter(u"Id > 3"_s);
    TCountingLink link;
    link.SetDataSet(&ds);
    ds.SetFiltered(true);
    // Ids 4 and 5 pass. The link keeps the count of its latest notification, so 2 shows that it
    // was told something after the records had been numbered and wasn't left with an earlier
    // count.
    ds.Open();
    EXPECT_EQ(link.LastCount, 2);
    ds.SetFilter(u"Id > 1"_s);   // reopens with the controls disabled
    EXPECT_EQ(link.LastCount, 4);
    link.SetDataSet(nullptr);
}

TEST(DataSetFilter, LikeGoesThroughTheDatasetsOwnEvaluation)
{
    TRowsDataSet ds(FiveRows());
    ds.OwnLike = true;
    ds.SetFilter(u"Name LIKE 'Bob'"_s);
    ds.SetFiltered(true);
    ds.Open();
    EXPECT_EQ(ds.VisibleIds(), (std::vector<int>{2}));
    // Stops the test when the own evaluation was never called, since front on an empty vector is
    // undefined. The pattern arrives without the quotes of the filter text.
    ASSERT_FALSE(ds.LikeCalls.empty());
    EXPECT_EQ(ds.LikeCalls.front().second, QVariant(u"Bob"_s));

    // An evaluation that leaves the result alone answers false, never a stale value.
    TRowsDataSet silent(FiveRows());
    silent.SilentLike = true;
    silent.SetFilter(u"Name LIKE '%'"_s);
    silent.SetFiltered(true);
    silent.Open();
    EXPECT_EQ(silent.RecordCount(), 0);
    // The untouched result counts as false and NOT turns it into true, so all five records pass.
    // Setting the text reopens the dataset by itself, because it is open and filtered.
    silent.SetFilter(u"Name NOT LIKE 'x%'"_s);
    EXPECT_EQ(silent.RecordCount(), 5);
}

TEST(DataSetFilter, OptionsAndDateFormatReachTheExpression)
{
    TRowsDataSet ds;
    EXPECT_EQ(ds.FilterDateFormat(), u"yyyy-mm-dd"_s);
    EXPECT_FALSE(ds.FilterExpression().CaseInsensitive());
    ds.SetFilterOptions(foCaseInsensitive);
    EXPECT_TRUE(ds.FilterExpression().CaseInsensitive());
    // The options are replaced as a whole and not added to, so the case-insensitive option set
    // before is gone again.
    ds.SetFilterOptions(foNoPartialCompare);
    EXPECT_FALSE(ds.FilterExpression().CaseInsensitive());
    ds.SetFilterDateFormat(u"dd.mm.yyyy"_s);
    EXPECT_EQ(ds.FilterExpression().DateSeparator(), u'.');

    // The dataset is still closed, so these rows are picked up by the opening below. 04.01.2024 in
    // the new format is the same day as 2024-01-04 in the default one, hence Id 3.
    ds.FRows = FiveRows();
    ds.SetFilter(u"Day = '04.01.2024'"_s);
    ds.SetFiltered(true);
    ds.Open();
    EXPECT_EQ(ds.VisibleIds(), (std::vector<int>{3}));
}

// ---------------------------------------------------------------------------
// Locate and lookup

TEST(DataSetLocate, MatchesKeysByTheFieldsRules)
{
    const struct
    {
        QString Fields;
        QVariant Values;
        TLocateOptions Options;
        int FoundId;   // 0: not found
    } cases[] = {
        {u"Id"_s, 3, {}, 3},
        {u"Id;Name"_s, QVariantList{4, u"Dan"_s}, {}, 4},
        {u"Id;Name"_s, QVariantList{4, u"Bob"_s}, {}, 0},
        {u"Id;Name"_s, 4, {}, 0},                        // two fields, one value
        {u"Code"_s, u"xyz  "_s, {}, 3},                  // trailing blanks ignored
        {u"Code"_s, u"ab"_s, loPartialKey, 2},           // the current record comes first
        {u"Code"_s, u"xy"_s, loPartialKey, 3},
        {u"Code"_s, u"ABD"_s, {}, 0},
        {u"Code"_s, u"abd"_s, loCaseInsensitive, 2},
        {u"Code"_s, u"XY"_s, TLocateOptions(loCaseInsensitive | loPartialKey), 3},
        {u"Code"_s, u"XY"_s, loPartialKey, 0},
        {u"Name"_s, u"CLEO"_s, loCaseInsensitive, 0},     // no effect on wide strings
        {u"Name"_s, u"Cl"_s, loPartialKey, 0},
        {u"Big"_s, QVariant::fromValue<short>(4000), {}, 4},   // a 16-bit key finds a 64-bit value
        {u"Price"_s, 25.0, {}, 3},
        {u"Price"_s, u"abc"_s, {}, 0},                   // no conversion: no match
        {u"Name"_s, QVariant(), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fields.toStdString() + " " + c.Values.toString().toStdString());
        TRowsDataSet ds(FiveRows());
        ds.Open();
        // Starting on Id 2 makes the search order visible: the prefix ab also fits Id 1, but the
        // current record is tested first and wins.
        ds.Next();   // on Id 2
        const bool found = ds.Locate(c.Fields, c.Values, c.Options);
        EXPECT_EQ(found, c.FoundId != 0);
        // A failed search has to leave the cursor where it was, here on Id 2.
        EXPECT_EQ(ds.Id(), c.FoundId != 0 ? c.FoundId : 2);
    }
}

TEST(DataSetLocate, TheCurrentRecordComesFirstThenFromTheStart)
{
    TRowsDataSet ds(FiveRows());
    ds.Open();
    ds.MoveBy(3);   // Id 4, Code abc like Id 1
    ASSERT_EQ(ds.Id(), 4);
    EXPECT_TRUE(ds.Locate(u"Code"_s, u"abc"_s, {}));
    EXPECT_EQ(ds.Id(), 4);
    // Now on Id 5, whose Code ABC doesn't match without the case option. The search therefore goes
    // back to the first record and finds Id 1, not the nearer Id 4.
    ds.Next();
    EXPECT_TRUE(ds.Locate(u"Code"_s, u"abc"_s, {}));
    EXPECT_EQ(ds.Id(), 1);

    // MaxRows 1: the current record and the first record only.
    ds.MoveBy(2);
    // From Id 3 with a limit of 1, Id 3 and then Id 1 are tested. Id 2 is out of reach and the
    // cursor stays put.
    EXPECT_FALSE(ds.LocateWithin(u"Id"_s, 2, {}, 1));
    EXPECT_EQ(ds.Id(), 3);
    EXPECT_TRUE(ds.LocateWithin(u"Id"_s, 1, {}, 1));
    // The call above moved to Id 1. A limit of 2 covers the first two records, which is just
    // enough to reach Id 2.
    EXPECT_TRUE(ds.LocateWithin(u"Id"_s, 2, {}, 2));

    // Only records that pass the client filter are seen.
    ds.SetFilter(u"Id <> 2"_s);
    ds.SetFiltered(true);
    EXPECT_FALSE(ds.Locate(u"Id"_s, 2, {}));
    EXPECT_TRUE(ds.Locate(u"Id"_s, 5, {}));
}

TEST(DataSetLocate, UnknownKeyFieldsRaise)
{
    TRowsDataSet ds(FiveRows());
    ds.Open();
    EXPECT_EQ(ErrorText([&] { ds.Locate(u"Bogus"_s, 1, {}); }), u"Field 'Bogus' not found"_s);
    EXPECT_EQ(ErrorText([&] { ds.Lookup(u"Id;Bogus"_s, QVariantList{1, 2}, u"Name"_s); }),
              u"Field 'Bogus' not found"_s);
    // Neither failed call may leave the controls disabled, or attached views would no longer be
    // updated.
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST(DataSetLocate, LookupReadsTheResultFieldsOfTheFoundRecord)
{
    TRowsDataSet ds(FiveRows());
    ds.Open();
    // One result field gives its bare value, several give a list in the order of the names. A
    // successful lookup also moves the cursor to the found record and doesn't restore the old
    // position.
    EXPECT_EQ(ds.Lookup(u"Id"_s, 3, u"Name"_s), QVariant(u"Cleo"_s));
    EXPECT_EQ(ds.Id(), 3);
    EXPECT_EQ(ds.Lookup(u"Id"_s, 5, u"Name;Price"_s), QVariant(QVariantList{u"Eve"_s, 30.0}));
    // Nothing is found, so the result is null and the cursor remains on Id 5 from the lookup
    // before.
    EXPECT_TRUE(ds.Lookup(u"Id"_s, 9, u"Name"_s).isNull());
    EXPECT_EQ(ds.Id(), 5);
    // Without result fields the value is null even though the record was found. Only the cursor,
    // now on Id 1, tells this apart from a failed search.
    EXPECT_TRUE(ds.Lookup(u"Id"_s, 1, QString()).isNull());
    EXPECT_EQ(ds.Id(), 1);
}

// ---------------------------------------------------------------------------
// Relocation after a refresh and after a post

TEST(DataSetRelocate, RefreshReturnsToTheKeyValues)
{
    TRowsDataSet ds(FiveRows());
    ds.SetKeyFieldNames(u"Id"_s);
    ds.Open();
    ds.MoveBy(2);   // Id 3, record number 3
    // The source order becomes 3, 4, 5, 1, 2. Going back by record number 3 would show Id 5; going
    // back by key shows Id 3 at number 1.
    std::rotate(ds.FRows.begin(), ds.FRows.begin() + 2, ds.FRows.end());   // Id 3 comes first now
    ds.Refresh();
    EXPECT_EQ(ds.Id(), 3);
    EXPECT_EQ(ds.RecNo(), 1);

    // An unknown key field is dropped: the record number stands.
    ds.SetKeyFieldNames(u"Bogus"_s);
    ds.MoveBy(3);   // record number 4
    ds.Refresh();
    EXPECT_EQ(ds.RecNo(), 4);

    // A key that is gone: the record number stands.
    ds.SetKeyFieldNames(u"Id;Bogus"_s);
    ds.FRows.erase(ds.FRows.begin() + 4);
    ds.First();
    ds.Next();   // record 2
    ds.Refresh();
    EXPECT_EQ(ds.RecNo(), 2);
}

TEST(DataSetRelocate, ARefreshSearchesTheFirst5000RecordsOnly)
{
    // A few rows more than the bound of 5000, so that a record can be moved to either side of it.
    std::vector<TRow> rows;
    for (int i = 1; i <= 5003; ++i)
        rows.push_back({i, u"n"_s, 1, {}});
    const struct
    {
        int From;        // record number before the refresh
        int MovedTo;     // where that record is after the rows changed
        int RecNoAfter;
    } cases[] = {
        {3, 4999, 4999},   // found within the bound
        {3, 5002, 3},      // beyond it: the record number stands
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.MovedTo);
        TRowsDataSet ds(rows);
        ds.SetKeyFieldNames(u"Id"_s);
        ds.Open();
        // Only the source rows are swapped. The open dataset keeps the records it has loaded, so
        // the move below still reaches the old record, and the new order shows up with the
        // refresh.
        std::swap(ds.FRows[std::size_t(c.From - 1)], ds.FRows[std::size_t(c.MovedTo - 1)]);
        ds.MoveBy(c.From - 1);
        ASSERT_EQ(ds.Id(), c.From);
        ds.Refresh();
        EXPECT_EQ(ds.RecNo(), c.RecNoAfter);
    }
}

namespace {

// A store that keeps its records ordered by Id, so a posted record moves.
class TSortedDataSet : public TRowsDataSet
{
public:
    using TRowsDataSet::TRowsDataSet;

protected:
    class TSortedStore : public TDLListDataSetData
    {
    public:
        using TDLListDataSetData::TDLListDataSetData;
        // Scans from the end for the first neighbours in the wrong order and moves the right one
        // of them. One move per call is enough when a single appended record is out of place: with
        // 1, 2, 3, 4, 5, 0 the pair 5 and 0 is found and 0 goes to the front.
        void RecordUpdated() override
        {
            // Move the record whose place is wrong (the newest post) to its place.
            TField* id = DataSet()->FieldByName(u"Id"_s);
            for (int i = Count() - 1; i > 0; --i) {
                std::int32_t a = 0, b = 0;
                GetItems(i - 1)->GetField(id, &a);
                GetItems(i)->GetField(id, &b);
                if (a > b) {
                    // The copy has to be taken before Delete removes the record. Deleting before
                    // the search for the new place means that the position found is valid for the
                    // shortened list.
                    auto moved = NewCopy(i);
                    Delete(i);
                    int at = 0;
                    std::int32_t v = 0;
                    // The bound is tested before the record is read, and the comma operator fills
                    // v before it is compared. The loop stops at the first id that isn't less than
                    // b, or at the end of the list.
                    while (at < Count() && (GetItems(at)->GetField(id, &v), v < b))
                        ++at;
                    Insert(at, moved);
                    return;
                }
            }
        }

    private:
        std::unique_ptr<TDLRecData> NewCopy(int i)
        {
            auto copy = CreateRecData(&MakeRecData<TDLRecData>);
            copy->Assign(GetItems(i));
            return copy;
        }
    };
    // Makes the dataset work on the sorting store, so that every post goes through its
    // RecordUpdated.
    std::unique_ptr<TDLDataSetData> CreateDataSetData() override
    {
        return std::make_unique<TSortedStore>(this);
    }
};

} // namespace

TEST(DataSetRelocate, APostedRecordIsFoundAgainByItsKey)
{
    TSortedDataSet ds(FiveRows());
    ds.Open();
    ds.Append();
    ds.FieldByName(u"Id"_s)->SetAsInteger(0);
    ds.FieldByName(u"Name"_s)->SetAsString(u"Zero"_s);
    ds.Post();
    // Without key fields the dataset stays where the post left it.
    EXPECT_NE(ds.FieldByName(u"Name"_s)->AsString(), u"Zero"_s);

    ds.SetKeyFieldNames(u"Id"_s);
    std::vector<QVariant> seenInAfterPost;
    // By the time this event runs, the dataset must already stand on the moved record, and the key
    // values remembered for finding it must have been cleared.
    ds.AfterPost = [&](TDataSet* d) {
        seenInAfterPost.push_back(d->FieldByName(u"Id"_s)->AsVariant());
        EXPECT_TRUE(static_cast<TDLDataSet*>(d)->PostedKeyValues().empty());
    };
    // Id -1 sorts before every other id and ends up at the front of the store. The key search has
    // to follow it there, hence record number 1.
    ds.Append();
    ds.FieldByName(u"Id"_s)->SetAsInteger(-1);
    ds.Post();
    EXPECT_EQ(ds.Id(), -1);
    EXPECT_EQ(ds.RecNo(), 1);
    ASSERT_EQ(seenInAfterPost.size(), 1u);
    EXPECT_EQ(seenInAfterPost[0], QVariant(-1));

    // An unknown key field makes the post fail before anything is stored.
    ds.SetKeyFieldNames(u"Bogus"_s);
    // Taken before the append. The key fields are resolved before the record goes into the store,
    // so the count is unchanged after the failure and the dataset is still inserting; the edit has
    // to be cancelled by the caller.
    const int count = ds.Recs()->Count();
    ds.Append();
    ds.FieldByName(u"Id"_s)->SetAsInteger(42);
    EXPECT_EQ(ErrorText([&] { ds.Post(); }), u"Field 'Bogus' not found"_s);
    EXPECT_EQ(ds.Recs()->Count(), count);
    EXPECT_EQ(ds.State(), dsInsert);
    ds.Cancel();
}

// ---------------------------------------------------------------------------
// Copying records and fields

namespace {

class TBulkDataSet : public TDLListDataSet
{
public:
    using TDLListDataSet::TDLListDataSet;
    // The two counters show that a copy is bracketed by exactly one begin and one end, also when
    // it is cancelled.
    int Begins = 0;
    int Ends = 0;
    void BeginBulkCopy() override { ++Begins; }
    void EndBulkCopy() override { ++Ends; }
};

// Needs an open dataset with the fields id and name. Each record is posted on its own, and the
// cursor is left away from the start, so callers go back to the first record themselves.
void AddIds(TDLListDataSet& ds, int count)
{
    for (int i = 1; i <= count; ++i) {
        ds.Append();
        ds.FieldByName(u"id"_s)->SetAsInteger(i);
        ds.FieldByName(u"name"_s)->SetAsString(u"n"_s + QString::number(i));
        ds.Post();
    }
}

} // namespace

TEST(DataSetCopy, CopyRecsReportsProgressEvery500AndCanCancel)
{
    // Progress is reported at full multiples of 500. 499 records give no call, 500 give one, and
    // with 1200 the last 200 are copied without a call. Cancelling at 500 keeps the 500 records
    // copied so far.
    const struct
    {
        int Records;
        int CancelAt;   // 0: never
        std::vector<qint64> Calls;
        int Copied;
    } cases[] = {
        {499, 0, {}, 499},
        {500, 0, {500}, 500},
        {1200, 0, {500, 1000}, 1200},
        {1200, 500, {500}, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Records);
        TDLListDataSet source;
        source.FieldDefs().Add(u"id"_s, ftInteger);
        source.FieldDefs().Add(u"name"_s, ftWideString, 10);
        source.Open();
        AddIds(source, c.Records);
        source.First();
        // Puts the source on Id 4. The copy must still begin with the first record and return here
        // at the end, as the checks on n1 and on id 4 show.
        source.MoveBy(3);
        TBulkDataSet target;
        target.FieldDefs().Add(u"ID"_s, ftInteger);   // names differ only in letter case
        target.FieldDefs().Add(u"Name"_s, ftWideString, 10);
        std::vector<qint64> calls;
        target.CopyRecs(&source, [&](TDataSet* sender, qint64 copied, bool& cancel) {
            EXPECT_EQ(sender, &target);
            calls.push_back(copied);
            // Calls come only at multiples of 500, so a CancelAt of 0 never matches and the copy
            // runs to its end.
            cancel = copied == c.CancelAt;
        });
        EXPECT_EQ(calls, c.Calls);
        EXPECT_EQ(target.RecordCount(), c.Copied);
        EXPECT_EQ(target.Begins, 1);
        EXPECT_EQ(target.Ends, 1);
        EXPECT_EQ(target.RecNo(), 1);
        EXPECT_EQ(target.FieldByName(u"ID"_s)->AsInteger(), 1);
        EXPECT_EQ(target.FieldByName(u"Name"_s)->AsString(), u"n1"_s);
        EXPECT_EQ(source.FieldByName(u"id"_s)->AsInteger(), 4);   // back on its record
        EXPECT_FALSE(source.ControlsDisabled());
    }
}

TEST(DataSetCopy, CopyRecordNeedsAnOpenSourceAndLoadedData)
{
    TDLListDataSet source;
    source.FieldDefs().Add(u"id"_s, ftInteger);
    source.FieldDefs().Add(u"name"_s, ftWideString, 10);
    TBulkDataSet target;
    target.FieldDefs().Add(u"id"_s, ftInteger);
    target.Open();
    EXPECT_EQ(ErrorText([&] { target.CopyRecord(&source); }), u"Source dataset closed"_s);
    EXPECT_EQ(ErrorText([&] { target.CopyRecs(&source, {}); }), u"Source dataset closed"_s);
    // The closed source is refused before the bulk copy begins, so there is no begin without an
    // end.
    EXPECT_EQ(target.Begins, 0);

    // Refuses to load the full data of any field, which makes the copy fail after the target has
    // already appended its record.
    class TNoFullData : public TDLListDataSet
    {
    public:
        using TDLListDataSet::TDLListDataSet;
        bool RequestFullData(TField*) override { return false; }
    } partial;
    partial.FieldDefs().Add(u"id"_s, ftInteger);
    partial.Open();
    partial.Append();
    partial.FieldByName(u"id"_s)->SetAsInteger(1);
    partial.Post();
    EXPECT_EQ(ErrorText([&] { target.CopyRecord(&partial); }), u"Could not load data for field [id]"_s);
    EXPECT_EQ(target.State(), dsInsert);   // the appended record is left as it is
    target.Cancel();
}

TEST(DataSetCopy, AssignFieldsTakesTheVisibleFieldsInSupportedTypes)
{
    class TWideDataSet : public TDLListDataSet
    {
    public:
        using TDLListDataSet::TDLListDataSet;
        TDataTypes Supported = TDLDataSetData::SupportedTypes();
    };
    TDLListDataSet source;
    source.FieldDefs().Add(u"i"_s, ftInteger);
    source.FieldDefs().Add(u"hidden"_s, ftInteger);
    source.FieldDefs().Add(u"s"_s, ftWideString, 33);
    source.FieldDefs().Add(u"f"_s, ftFloat);
    source.Open();
    // GetFieldList still returns the hidden field when it is named, hence four fields; leaving it
    // out is the work of AssignFields.
    source.FieldByName(u"hidden"_s)->SetVisible(false);
    std::vector<TField*> fields;
    source.GetFieldList(&fields, u"i;hidden;s;f"_s);
    ASSERT_EQ(fields.size(), 4u);

    TWideDataSet target;
    target.FieldDefs().Add(u"old"_s, ftInteger);
    target.Open();
    // Closes the target and replaces its definitions, so the field old is gone. The size is
    // carried over for the text field (33) and is 0 for the integer.
    target.AssignFields(fields);
    EXPECT_FALSE(target.Active());
    ASSERT_EQ(target.FieldDefs().Count(), 3);
    EXPECT_EQ(target.FieldDefs()[0].Name, u"i"_s);
    EXPECT_EQ(target.FieldDefs()[0].DataType, ftInteger);
    EXPECT_EQ(target.FieldDefs()[0].Size, 0);
    EXPECT_EQ(target.FieldDefs()[1].Name, u"s"_s);
    EXPECT_EQ(target.FieldDefs()[1].Size, 33);
    EXPECT_EQ(target.FieldDefs()[2].DataType, ftFloat);
    EXPECT_EQ(target.DataTypeToSupportedDataType(ftSmallint), ftLargeint);

    EXPECT_EQ(ErrorText([&] { source.GetFieldList(&fields, u"i;nope"_s); }), u"Field 'nope' not found"_s);
    source.GetFieldList(nullptr, u"nope"_s);   // nothing without a list
}

// ---------------------------------------------------------------------------
// Field data access and the routines for any field

TEST(DataSetServices, RawDataAndFullDataNeedAnActiveRecord)
{
    TRowsDataSet ds;
    ds.Open();   // empty: no active record
    TField* name = ds.FieldByName(u"Name"_s);
    // Filled beforehand to show that a failed read leaves the caller's buffer as it is.
    QByteArray data("untouched");
    EXPECT_FALSE(ds.GetRawFieldData(name, data));
    EXPECT_EQ(data, QByteArray("untouched"));
    EXPECT_FALSE(ds.HasFullData(name));
    ds.Close();

    ds.FRows = FiveRows();
    ds.Open();
    name = ds.FieldByName(u"Name"_s);   // default fields are made anew at every opening
    EXPECT_TRUE(ds.GetRawFieldData(name, data));
    // Four UTF-16 units make 8 bytes; the closing zero isn't part of the raw data.
    EXPECT_EQ(data, QByteArray(reinterpret_cast<const char*>(u"Anna"), 8));
    EXPECT_TRUE(ds.HasFullData(name));
    ds.Edit();
    ds.SetRawFieldData(name, QByteArray(reinterpret_cast<const char*>(u"Al"), 4), true);
    EXPECT_EQ(name->AsString(), u"Al"_s);
    // Empty data sets the field to null. The Cancel that follows drops this change and the one to
    // Al.
    ds.SetNativeFieldData(name, QByteArray(), false);
    EXPECT_TRUE(name->IsNull());
    ds.Cancel();
    // Discarding goes by data type: the wide-string field loses its full data, while the integer
    // Id keeps its own.
    ds.DiscardData(TDataTypes{ftWideString});
    EXPECT_FALSE(ds.HasFullData(name));
    EXPECT_TRUE(ds.HasFullData(ds.FieldByName(u"Id"_s)));
}

TEST(DataSetServices, GuidTextAndSuspiciousValuesForAnyField)
{
    TRowsDataSet ds({{1, u"O'Neil"_s, 1, {}}});
    ds.Open();
    TField* name = ds.FieldByName(u"Name"_s);
    // With quoting, the text is wrapped in single quotes and the one inside it is doubled; without
    // quoting it comes back unchanged.
    EXPECT_EQ(GUIDFieldAsString(name, true), u"'O''Neil'"_s);
    EXPECT_EQ(GUIDFieldAsString(name, false), u"O'Neil"_s);
    // The text, the variant and the bytes all start out filled, to show that a false answer also
    // clears the output. The bytes variant gives the same answer for a null field.
    QString text = u"x"_s;
    EXPECT_FALSE(FieldSuspiciousValueAsText(name, text));
    EXPECT_TRUE(text.isEmpty());
    QVariant value = 1;
    EXPECT_FALSE(FieldSuspiciousValueAsVariant(name, value));
    EXPECT_TRUE(value.isNull());
    QByteArray bytes("x");
    EXPECT_FALSE(FieldSuspiciousValueAsBytes(nullptr, bytes));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_FALSE(ds.Sortable());

    ds.Initialize();
    ds.SetKeyFieldNames(u"Id"_s);
    ds.EnsureInitialized();   // already initialised: the keys stay
    EXPECT_EQ(ds.KeyFieldNames(), u"Id"_s);
    // Ends the initialised state, so the next EnsureInitialized takes effect again and the key
    // fields are empty afterwards.
    ds.Uninitialize();
    ds.EnsureInitialized();
    EXPECT_TRUE(ds.KeyFieldNames().isEmpty());
}

TEST(DataSetServices, GetFieldValuesReadsNamesWithSemicolonsInBrackets)
{
    TDLListDataSet ds;
    ds.FieldDefs().Add(u"a;b"_s, ftInteger);
    ds.FieldDefs().Add(u"c"_s, ftInteger);
    ds.Open();
    ds.Append();
    // FieldByName takes the name as it is. Only the lists given to GetFieldValues are split at
    // semicolons, and there brackets or double quotes keep a;b in one piece.
    ds.FieldByName(u"a;b"_s)->SetAsInteger(7);
    ds.FieldByName(u"c"_s)->SetAsInteger(8);
    ds.Post();
    EXPECT_EQ(GetFieldValues(&ds, u"[a;b]"_s), TVariantDynArray{QVariant(7)});
    // The values follow the order of the list and not that of the fields, and the blank after the
    // separator is skipped.
    EXPECT_EQ(GetFieldValues(&ds, u"c; \"a;b\""_s), (TVariantDynArray{QVariant(8), QVariant(7)}));
    EXPECT_EQ(ErrorText([&] { GetFieldValues(&ds, u"a"_s); }), u"Field 'a' not found"_s);
}

TEST(DataSetFilter, RecordNumbersAndRowsCountOnlyThePassingRecords)
{
    // Ids divisible by 3 have price 0 and are hidden, 13 of the 40, which leaves 27. Passing
    // number n belongs to Id n + (n - 1) / 2 in whole numbers: number 5 is Id 7 and number 14 is
    // Id 20.
    std::vector<TRow> rows;
    for (int i = 1; i <= 40; ++i)
        rows.push_back({i, u"n"_s, double(i % 3), {}});   // every third record has price 0
    TRowsDataSet ds(rows);
    ds.SetFilter(u"Price > 0"_s);
    ds.SetFiltered(true);
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 27);
    const struct
    {
        // The numbers jump forwards and backwards and touch both ends, so the search for a record
        // is tried from different starting points.
        int RecNo;
        int Id;
    } cases[] = {{5, 7}, {1, 1}, {27, 40}, {26, 38}, {2, 2}, {14, 20}};
    // Fetched once after the opening; nothing below reopens the dataset, so the pointer stays
    // usable.
    TField* id = ds.FieldByName(u"Id"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.RecNo);
        ds.SetRecNo(c.RecNo);
        EXPECT_EQ(ds.Id(), c.Id);
        EXPECT_EQ(ds.RecNo(), c.RecNo);
        // Rows count from 0 and record numbers from 1, so number 5 is row 4. With 27 passing
        // records the last row is 26, and row 27 gives null.
        const TDLRecData* r = ds.RowRecData(c.RecNo - 1);
        ASSERT_NE(r, nullptr);
        std::int32_t v = 0;
        r->GetField(id, &v);
        EXPECT_EQ(v, c.Id);
    }
    EXPECT_EQ(ds.RowRecData(27), nullptr);
    ds.SetRecNo(28);   // beyond the count: nothing happens
    EXPECT_EQ(ds.RecNo(), 14);

    // A record posted since the numbering has no number and no row.
    ds.SetRecNo(1);
    // The record goes in before Id 1 and would pass the filter. Row 0 must still be Id 1, and
    // number 27 must still lead to Id 40 although the store positions have shifted by one.
    ds.Insert();
    ds.FieldByName(u"Id"_s)->SetAsInteger(100);
    ds.FieldByName(u"Price"_s)->SetAsFloat(1);
    ds.Post();
    EXPECT_EQ(ds.RecNo(), -1);
    const TDLRecData* first = ds.RowRecData(0);
    ASSERT_NE(first, nullptr);
    std::int32_t v = 0;
    first->GetField(id, &v);
    EXPECT_EQ(v, 1);
    ds.SetRecNo(27);
    EXPECT_EQ(ds.Id(), 40);
}
