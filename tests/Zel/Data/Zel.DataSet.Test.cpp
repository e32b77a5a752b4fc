/*
 * Tests a dataset that keeps its records in an in-memory list, from field creation and navigation
 * through editing, bookmarks and data events to destruction. The fixture opens a five-field probe
 * dataset and fills it with ids counting up from 1, so after one fill of an empty dataset a
 * record's id equals its record number. Two views are compared throughout: the record shown, read
 * through the fields, and the store's own order, read past the cursor. Recording links and a
 * recording logger collect what the dataset sends out, so tests can check both the result and the
 * notifications.
 */
#include "Zel.DataSet.h"

#include "Zel.Data.Blobs.h"
#include "Zel.Data.DateTime.h"
#include "Zel.Data.WideStringField.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.System.DataConversion.h"
#include "Zel.System.Logging.h"
#include "Zel.Test.Support.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Turns a raised Exception into its message so that tests can compare the text. When nothing is
// raised the marker text comes back, which makes the comparison fail with a readable reason.
// Exceptions of unrelated types pass through to the test framework.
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

// Exposes the fetch step and the cursor for the cursor rules.
class TProbeDataSet : public TDLListDataSet
{
public:
    using TDLListDataSet::TDLListDataSet;
    using TDLDataSet::FetchRecord;
    // Writes the cursor without fetching, so the active buffer keeps its earlier record. Tests use
    // it to reach positions such as -1 directly.
    void SetCursor(int value) { FCurRec = value; }
    int ExtraCount = 0;   // the store reports this many records more than it holds

protected:
    // Raises only the reported count; the held records stay as they are. With two records and an
    // extra of 2 it reports 4, so indexes 2 and 3 are counted but have nothing behind them.
    class TShortStore : public TDLListDataSetData
    {
    public:
        // Keeps a pointer to the extra count instead of its value, so a test can change the number
        // after the store was created. The number must live as long as the store uses it.
        TShortStore(TDataSet* ds, const int* extra) : TDLListDataSetData(ds), FExtra(extra) {}
        int GetCount() const override { return TDLListDataSetData::GetCount() + *FExtra; }

    private:
        const int* FExtra;
    };
    // Replaces the list store with the one above, bound to this dataset's own ExtraCount. With the
    // default of 0 it counts like the plain list store.
    std::unique_ptr<TDLDataSetData> CreateDataSetData() override
    {
        return std::make_unique<TShortStore>(this, &ExtraCount);
    }
};

// Keeps a copy of each event it receives, in order of arrival. The field is kept by name and not
// by pointer, so a recorded event stays readable after the field is gone.
class TRecordingLink : public TDataLink
{
public:
    struct Event { TDataEvent kind; QString field; qint64 row; };
    std::vector<Event> Events;
    int ActiveChanges = 0;
    // Filters by kind and keeps the order, so element 0 is the earliest event of that kind. The
    // result is a copy and does not change when Events is cleared later.
    std::vector<Event> Of(TDataEvent kind) const
    {
        std::vector<Event> r;
        for (const Event& e : Events)
            if (e.kind == kind)
                r.push_back(e);
        return r;
    }

protected:
    void DataEvent(TDataEvent event, const TDataEventInfo& info) override
    {
        // Events that concern no particular field carry a null Field, recorded here as an empty
        // name.
        Events.push_back({event, info.Field ? info.Field->FieldName() : QString(), info.Row});
    }
    void ActiveChanged() override { ++ActiveChanges; }
};

class DataSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The definitions come before Open because the default fields are built from them on
        // opening.
        ds.FieldDefs().Add(u"id"_s, ftInteger);
        ds.FieldDefs().Add(u"name"_s, ftWideString, 10);
        ds.FieldDefs().Add(u"g"_s, ftGuid, 38);
        ds.FieldDefs().Add(u"flag"_s, ftBoolean);
        ds.FieldDefs().Add(u"when"_s, ftDateTime);
        ds.Open();
    }
    // Numbering starts at 1 on each call, so a second call adds duplicate ids: with id 1 already
    // stored, AddRows(3) gives 1, 1, 2, 3. The last record added is the current one afterwards.
    void AddRows(int count)
    {
        for (int i = 1; i <= count; ++i) {
            ds.Append();
            ds.FieldByName(u"id"_s)->SetAsInteger(i);
            ds.Post();
        }
    }
    // Reads the record shown, which during an edit includes values not yet posted; StoreIds reads
    // what the store holds.
    int Id() { return ds.FieldByName(u"id"_s)->AsInteger(); }
    // The ids in store order.
    QList<int> StoreIds()
    {
        QList<int> ids;
        TField* f = ds.FieldByName(u"id"_s);
        for (int i = 0; i < ds.Recs()->Count(); ++i) {
            // Reset for each record so that a value from the previous one cannot carry over.
            std::int32_t v = 0;
            ds.Recs()->GetItems(i)->GetField(f, &v);
            ids << v;
        }
        return ids;
    }

    TProbeDataSet ds;
};

} // namespace

TEST_F(DataSetTest, DefaultFieldsAreTheSystemsClasses)
{
    EXPECT_TRUE(ds.DefaultFields());
    EXPECT_NE(dynamic_cast<TDLWideStringField*>(ds.FieldByName(u"name"_s)), nullptr);
    EXPECT_NE(dynamic_cast<TDLDateTimeField*>(ds.FieldByName(u"when"_s)), nullptr);
    EXPECT_EQ(ds.FieldByName(u"g"_s)->DataType(), ftGuid);
    EXPECT_EQ(ErrorText([&] { ds.FieldByName(u"missing"_s); }), u"Field 'missing' not found"_s);
    ds.Close();
    EXPECT_EQ(ds.FieldCount(), 0);   // default fields go with the opening
}

TEST(DataSetFields, EachStorableTypeGetsItsClassAndOthersAreUnknown)
{
    const struct { TFieldType type; bool known; } cases[] = {
        {ftString, true}, {ftMemo, true}, {ftWideMemo, true}, {ftBlob, true}, {ftGraphic, true},
        {ftDate, true}, {ftTime, true}, {ftLargeint, true}, {ftCurrency, true}, {ftFloat, true},
        {ftBytes, false}, {ftSmallint, false}, {ftFixedChar, false}, {ftVariant, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FieldTypeName(c.type).toStdString());
        // A fresh dataset for each case keeps a failed opening from affecting the next type.
        TDLListDataSet ds;
        ds.FieldDefs().Add(u"f"_s, c.type, 5);
        if (c.known) {
            EXPECT_NO_THROW(ds.Open());
            EXPECT_EQ(ds.Fields()[0]->DataType(), c.type);
        } else {
            EXPECT_EQ(ErrorText([&] { ds.Open(); }), u"Field 'f' is of an unknown type"_s);
            // A refused field type must leave the dataset closed, not half open.
            EXPECT_FALSE(ds.Active());
        }
    }
}

TEST_F(DataSetTest, AppendToAnEmptyDatasetLandsOnRecordZero)
{
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Bof() && ds.Eof());
    ds.Append();
    ds.FieldByName(u"id"_s)->SetAsInteger(5);
    ds.Post();
    // CurRec counts from 0 and RecNo from 1, so the first record is 0 in one and 1 in the other.
    EXPECT_EQ(ds.CurRec(), 0);
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(Id(), 5);
    EXPECT_FALSE(ds.IsEmpty());
}

TEST_F(DataSetTest, InsertGoesBeforeTheCurrentRecordOrFirstInAnEmptyDataset)
{
    ds.Insert();   // cursor at -1
    ds.FieldByName(u"id"_s)->SetAsInteger(1);
    ds.Post();
    EXPECT_EQ(StoreIds(), (QList<int>{1}));
    AddRows(3);   // 1, 1, 2, 3
    // Record 3 is the one at index 2, with id 2. The insert takes that index and pushes id 2 to
    // index 3, so the new record is number 3 itself.
    ds.SetRecNo(3);
    ds.Insert();
    ds.FieldByName(u"id"_s)->SetAsInteger(9);
    ds.Post();
    EXPECT_EQ(StoreIds(), (QList<int>{1, 1, 9, 2, 3}));
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(Id(), 9);
}

TEST_F(DataSetTest, NavigationMovesOverTheRecords)
{
    AddRows(5);
    struct Step { const char* name; std::function<void()> move; int id; bool bof, eof; };
    // The steps form one chain: each starts where the previous one stopped, so reordering them
    // changes the expected ids. MoveBy returns the signed distance really covered: from record 4 a
    // request for 5 moves 1, and from record 4 a request for -9 moves -3.
    const Step steps[] = {
        {"First", [&] { ds.First(); }, 1, true, false},
        {"Next", [&] { ds.Next(); }, 2, false, false},
        {"MoveBy 2", [&] { EXPECT_EQ(ds.MoveBy(2), 2); }, 4, false, false},
        {"MoveBy 5 stops at the end", [&] { EXPECT_EQ(ds.MoveBy(5), 1); }, 5, false, true},
        {"Next at the end", [&] { ds.Next(); }, 5, false, true},
        {"Prior", [&] { ds.Prior(); }, 4, false, false},
        {"MoveBy -9 stops at the start", [&] { EXPECT_EQ(ds.MoveBy(-9), -3); }, 1, true, false},
        {"Last", [&] { ds.Last(); }, 5, false, true},
        {"RecNo 2", [&] { ds.SetRecNo(2); }, 2, false, false},
        {"RecNo 0 does nothing", [&] { ds.SetRecNo(0); }, 2, false, false},
        {"RecNo beyond the count does nothing", [&] { ds.SetRecNo(6); }, 2, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.move();
        EXPECT_EQ(Id(), s.id);
        // Comparing with the id works because the ids were filled in as 1 to 5, matching the
        // record numbers.
        EXPECT_EQ(ds.RecNo(), s.id);
        EXPECT_EQ(ds.Bof(), s.bof);
        EXPECT_EQ(ds.Eof(), s.eof);
    }
}

TEST_F(DataSetTest, SetRecNoToTheCurrentNumberDoesNotScroll)
{
    AddRows(3);
    ds.SetRecNo(2);
    int scrolls = 0;
    // Attached after the first move, so only the later calls are counted.
    ds.AfterScroll = [&](TDataSet*) { ++scrolls; };
    ds.SetRecNo(2);
    ds.SetRecNo(0);
    EXPECT_EQ(scrolls, 0);
    ds.SetRecNo(3);
    EXPECT_EQ(scrolls, 1);
}

TEST_F(DataSetTest, FetchRulesAtTheEdgesOfTheStore)
{
    AddRows(2);
    TDLRecData* buffer = ds.ActiveBuffer();
    // At -1 there is no current record. The last argument of FetchRecord decides whether that
    // comes back as grError or is raised.
    ds.SetCursor(-1);
    EXPECT_EQ(ds.FetchRecord(buffer, gmCurrent, false), grError);
    EXPECT_EQ(ErrorText([&] { ds.FetchRecord(buffer, gmCurrent, true); }), u"Record not found"_s);
    ds.SetCursor(0);
    EXPECT_EQ(ds.FetchRecord(buffer, gmPrior, false), grBOF);
    ds.SetCursor(1);
    EXPECT_EQ(ds.FetchRecord(buffer, gmNext, false), grEOF);
    // Running into the end of a truthful store leaves the cursor on the last record.
    EXPECT_EQ(ds.CurRec(), 1);

    // a store that reports more than it can deliver: the end is where delivery stops
    ds.ExtraCount = 2;
    // From index 1 the fetch finds nothing at 2 or 3, although the store claims 4 records. It ends
    // with grEOF and the cursor at 4, the reported count.
    ds.SetCursor(1);
    EXPECT_EQ(ds.FetchRecord(buffer, gmNext, false), grEOF);
    EXPECT_EQ(ds.CurRec(), 4);
    // Restores the true count before the fixture is torn down.
    ds.ExtraCount = 0;
}

TEST_F(DataSetTest, DeletingMovesBackAtTheEndAndEmptiesTheLastRecord)
{
    AddRows(3);
    ds.Last();
    ds.Delete();
    EXPECT_EQ(StoreIds(), (QList<int>{1, 2}));
    // The deleted record was at index 2, the last one, so the cursor falls back to index 1.
    // Deleting the first record below instead shows the one that moves up into its place.
    EXPECT_EQ(Id(), 2);
    EXPECT_EQ(ds.CurRec(), 1);
    ds.First();
    ds.Delete();
    EXPECT_EQ(Id(), 2);
    ds.Delete();
    EXPECT_TRUE(ds.IsEmpty());
    // With no record left the buffer must not go on showing the values of the deleted one.
    EXPECT_TRUE(ds.ActiveBuffer()->GetRawData(ds.FieldByName(u"id"_s)).isEmpty());
    EXPECT_EQ(ErrorText([&] { ds.Delete(); }), u"Cannot perform this operation on an empty dataset"_s);
}

TEST_F(DataSetTest, BookmarksFollowTheirRecordAndReportOnesThatAreGone)
{
    AddRows(4);
    ds.SetRecNo(3);
    const TBookmark third = ds.GetBookmark();
    ds.SetRecNo(1);
    const TBookmark first = ds.GetBookmark();
    EXPECT_LT(ds.CompareBookmarks(first, third), 0);
    ds.Insert();   // before record 1: the bookmark must still find record 3
    ds.FieldByName(u"id"_s)->SetAsInteger(0);
    ds.Post();
    ds.GotoBookmark(third);
    EXPECT_EQ(Id(), 3);
    // The insert made the ids 0, 1, 2, 3, 4, so the bookmarked record moved from number 3 to
    // number 4. A bookmark that held a position would now find id 2.
    EXPECT_EQ(ds.RecNo(), 4);
    EXPECT_TRUE(ds.BookmarkValid(third));
    ds.Delete();
    EXPECT_FALSE(ds.BookmarkValid(third));
    EXPECT_EQ(ErrorText([&] { ds.GotoBookmark(third); }), u"Bookmark not found"_s);
    EXPECT_THROW(ds.GotoBookmark(third), EBookmarkError);
    // TryGotoBookmark reports a missing record by its result, where GotoBookmark raises.
    EXPECT_FALSE(ds.TryGotoBookmark(third));
    EXPECT_TRUE(ds.TryGotoBookmark(first));
    EXPECT_EQ(Id(), 1);
    // After the delete the ids are 0, 1, 2, 4. Record 2 is id 1, the record that was first when
    // its bookmark was taken.
    EXPECT_EQ(ds.GetBookmarkForRecNo(2), first);
}

TEST_F(DataSetTest, ABookmarkOfTheWrongLengthNamesNoRecord)
{
    AddRows(3);
    ds.SetRecNo(2);
    // The shortened bookmark below is made with fromRawData over these bytes, so this one has to
    // outlive it.
    const TBookmark second = ds.GetBookmark();
    ds.First();
    // The bytes after the short bookmark are those of a real one: only its
    // length tells that it is not a bookmark of this store.
    const TBookmark shortened = TBookmark::fromRawData(second.constData(), second.size() - 1);
    EXPECT_FALSE(ds.BookmarkValid(shortened));
    EXPECT_EQ(ErrorText([&] { ds.GotoBookmark(shortened); }), u"Bookmark not found"_s);
    EXPECT_FALSE(ds.TryGotoBookmark(shortened));
    EXPECT_EQ(Id(), 1);
}

TEST_F(DataSetTest, TheCursorReturnsToTheShownRecordAfterRunningOffTheEnd)
{
    AddRows(3);
    ds.Last();
    ds.Next();   // the store's cursor runs past while record 3 stays shown
    // Edit has to bring the cursor back to the shown record first; otherwise the post would not
    // land on record 3.
    ds.Edit();
    ds.FieldByName(u"id"_s)->SetAsInteger(30);
    ds.Post();
    EXPECT_EQ(StoreIds(), (QList<int>{1, 2, 30}));
}

TEST_F(DataSetTest, GuidsReadAsBracedTextAndWriteFromIt)
{
    ds.Append();
    TField* g = ds.FieldByName(u"g"_s);
    g->SetAsString(u"{00000000-0000-0000-0000-000000000000}"_s);
    // The field is defined with size 38, the length of the braced text, but the record holds the
    // 16 bytes of the GUID.
    EXPECT_EQ(ds.ActiveBuffer()->GetRawData(g), QByteArray(16, '\0'));
    g->SetAsString(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"_s);
    EXPECT_EQ(g->AsString(), u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"_s);
    EXPECT_THROW(g->SetAsString(u"not a guid"_s), EConvertError);
    // A failed conversion leaves the earlier value in place.
    EXPECT_EQ(g->AsString(), u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"_s);
}

TEST_F(DataSetTest, AnyNonZeroBooleanIsStoredAsTrue)
{
    ds.Append();
    TField* flag = ds.FieldByName(u"flag"_s);
    // 256 is 0x0100, whose low byte is zero. A check of that byte alone would take it for false,
    // so the whole 16-bit value must be tested; what is stored is a single byte 1.
    const std::uint16_t v = 256;
    flag->SetData(&v);
    EXPECT_EQ(ds.ActiveBuffer()->GetRawData(flag), ByteToBytes(1));
    EXPECT_TRUE(flag->AsBoolean());
}

TEST_F(DataSetTest, ADateTimeThatCannotBeConvertedReadsAsDayZero)
{
    ds.Append();
    TField* when = ds.FieldByName(u"when"_s);
    // Writes the NaN straight into the record buffer, past the field's own setter.
    ds.ActiveBuffer()->SetRawData(when, DoubleToBytes(std::numeric_limits<double>::quiet_NaN()));
    // Marks the field as filled, so that the 0.0 read below comes from the NaN and not from an
    // empty field.
    ds.ActiveBuffer()->SetHasData(when, true);
    EXPECT_EQ(when->AsDateTime(), 0.0);
    // The fraction .5 is exact in binary, so the round trip can be compared for equality.
    when->SetAsDateTime(45000.5);
    EXPECT_EQ(when->AsDateTime(), 45000.5);
}

TEST_F(DataSetTest, WritingOutsideAnEditIsRefused)
{
    AddRows(1);
    EXPECT_EQ(ErrorText([&] { ds.FieldByName(u"id"_s)->SetAsInteger(3); }), u"Not editing"_s);
    EXPECT_EQ(Id(), 1);
    EXPECT_EQ(ErrorText([&] { ds.CheckEditState(); }), u"Not editing"_s);
    ds.Edit();
    // Read-only is set while the edit is already under way, because the message depends on the
    // state: "Can not edit" in an edit, "Can not insert" in an insert, and "Not editing" when
    // browsing.
    ds.SetReadOnly(true);
    EXPECT_EQ(ErrorText([&] { ds.CheckEditState(); }), u"Can not edit"_s);
    ds.SetReadOnly(false);
    ds.Cancel();
    ds.Append();
    ds.SetReadOnly(true);
    EXPECT_EQ(ErrorText([&] { ds.CheckEditState(); }), u"Can not insert"_s);
    ds.SetReadOnly(false);
    ds.Cancel();
    EXPECT_EQ(ErrorText([&] { ds.CreateBlobStream(ds.FieldByName(u"id"_s), bmRead); }), u"Not a blob field"_s);
}

TEST_F(DataSetTest, CancelRestoresTheRecordAndTheRecordShownBeforeAnInsert)
{
    AddRows(2);
    ds.First();
    ds.Edit();
    ds.FieldByName(u"id"_s)->SetAsInteger(77);
    ds.Cancel();
    EXPECT_EQ(Id(), 1);
    EXPECT_EQ(StoreIds(), (QList<int>{1, 2}));
    ds.Last();
    ds.Insert();
    ds.FieldByName(u"id"_s)->SetAsInteger(99);
    ds.Cancel();
    EXPECT_EQ(Id(), 2);
    EXPECT_EQ(ds.RecordCount(), 2);
    // Reaching the end with one step shows that the cursor itself came back to record 2 of 2, not
    // just the displayed values.
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    // an append moved the cursor to the end: the edit after its cancel must
    // still land on the record shown
    ds.First();
    ds.Append();
    ds.Cancel();
    EXPECT_EQ(Id(), 1);
    ds.Edit();
    ds.FieldByName(u"id"_s)->SetAsInteger(10);
    ds.Post();
    EXPECT_EQ(StoreIds(), (QList<int>{10, 2}));
}

TEST_F(DataSetTest, ClosingPostsAPendingInsert)
{
    ds.Append();
    ds.FieldByName(u"id"_s)->SetAsInteger(4);
    int posted = 0;
    ds.AfterPost = [&](TDataSet*) { ++posted; };
    ds.Close();
    // The handler runs once, which shows that Close posted the pending record instead of dropping
    // it.
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(ds.Active());
}

TEST_F(DataSetTest, ClosingWithAFailingPostRaisesAndKeepsTheEdit)
{
    AddRows(1);
    ds.Edit();
    ds.FieldByName(u"id"_s)->SetAsInteger(8);
    ds.BeforePost = [](TDataSet*) { throw ECustomException(u"constraint failed"_s); };
    EXPECT_EQ(ErrorText([&] { ds.Close(); }), u"constraint failed"_s);
    // The exception leaves Close before anything is torn down: the dataset stays open, in edit
    // state, with the unposted 8 still readable.
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(Id(), 8);
    // The failing handler is still attached, so closing without this Cancel would try the post and
    // raise again.
    ds.Cancel();
    ds.Close();
    EXPECT_FALSE(ds.Active());
}

namespace {
class TRecordingLogger : public ILogger
{
public:
    QStringList Lines;
    void Log(const QString& msg, const QString&) override { Lines << msg; }
    void CheckStartupTime(std::chrono::milliseconds) override {}
};
} // namespace

TEST(DataSetDestruction, AFailingPostIsCancelledAndLoggedWithoutValues)
{
    TLogging::Activate();
    auto logger = std::make_shared<TRecordingLogger>();
    TLogging::RegisterLogger(logger);
    {
        // Held by pointer so that destruction can be triggered inside the no-throw check.
        auto ds = std::make_unique<TDLListDataSet>();
        ds->FieldDefs().Add(u"name"_s, ftWideString, 20);
        ds->Open();
        ds->Append();
        ds->FieldByName(u"name"_s)->SetAsString(u"secret-value"_s);
        ds->BeforePost = [](TDataSet*) { throw ECustomException(u"post failed"_s); };
        EXPECT_NO_THROW(ds.reset());
    }
    // Unregistered ahead of the assertions, since a failing ASSERT returns at once and would leave
    // the logger registered for later tests.
    TLogging::UnregisterLogger(logger);
    ASSERT_EQ(logger->Lines.size(), 1);
    EXPECT_TRUE(logger->Lines[0].contains(u"Pending changes cancelled on destruction"_s));
    EXPECT_FALSE(logger->Lines[0].contains(u"secret-value"_s));
    // The line names the exception's class, which tells the cause without quoting record contents.
    EXPECT_TRUE(logger->Lines[0].endsWith(u"(ECustomException)"_s)) << logger->Lines[0].toStdString();
}

TEST_F(DataSetTest, DataEventsNameTheRowsThatChanged)
{
    AddRows(3);
    TRecordingLink link;
    // Attached after the rows were added, so those three inserts are not among the recorded
    // events.
    link.SetDataSet(&ds);
    ds.SetRecNo(2);
    ds.Edit();
    ds.FieldByName(u"id"_s)->SetAsInteger(20);
    ds.Post();
    ds.Append();
    ds.FieldByName(u"id"_s)->SetAsInteger(4);
    ds.Post();
    ds.SetRecNo(1);
    ds.Delete();

    const auto fieldChanges = link.Of(deFieldChange);
    // A lower bound, because the append below sets the id as well; only the first change is
    // examined.
    ASSERT_GE(fieldChanges.size(), 1u);
    EXPECT_EQ(fieldChanges[0].field, u"id"_s);
    // Rows in events count from 0: record 2 is row 1, the record appended after three others is
    // row 3, and the deleted first record is row 0.
    EXPECT_EQ(fieldChanges[0].row, 1);
    const auto changes = link.Of(deRecordChange);
    // Just the edit counts as a record change; the posted append is reported as an insert.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].row, 1);
    const auto inserts = link.Of(deRecordInserted);
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_EQ(inserts[0].row, 3);
    const auto deletes = link.Of(deRecordDeleted);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].row, 0);

    link.Events.clear();
    ds.DisableControls();
    ds.First();
    ds.Next();
    // only the requests to flush pending edits reach the links while disabled
    for (const auto& e : link.Events)
        EXPECT_EQ(e.kind, deCheckBrowseMode);
    link.Events.clear();
    ds.EnableControls();
    // The moves made while disabled are not replayed one by one; a single deDataSetChange stands
    // for them.
    ASSERT_EQ(link.Events.size(), 1u);
    EXPECT_EQ(link.Events[0].kind, deDataSetChange);

    // Taken as a baseline because attaching to an open dataset may already have counted.
    const int before = link.ActiveChanges;
    ds.Close();
    EXPECT_EQ(link.ActiveChanges, before + 1);
}

TEST_F(DataSetTest, RowsAreReadWithoutMovingTheCursor)
{
    AddRows(3);
    ds.SetRecNo(1);
    TField* id = ds.FieldByName(u"id"_s);
    std::int32_t v = 0;
    // ASSERT stops the test here on null, since the next line dereferences the result.
    ASSERT_NE(ds.RowRecData(2), nullptr);
    EXPECT_TRUE(ds.RowRecData(2)->GetField(id, &v));
    EXPECT_EQ(v, 3);
    // Rows count from 0, so with three records 2 is the last valid row; 3 and -1 give null instead
    // of raising.
    EXPECT_EQ(ds.RowRecData(3), nullptr);
    EXPECT_EQ(ds.RowRecData(-1), nullptr);
    EXPECT_EQ(ds.RecNo(), 1);
}

TEST(DataSetCalcFields, AreComputedForEveryFetchedRecordWithoutDataEvents)
{
    TDLListDataSet ds;
    TField* id = ds.AddField(std::make_unique<TIntegerField>(), u"id"_s);
    TField* tenfold = ds.AddField(std::make_unique<TLargeintField>(), u"tenfold"_s, 0, fkCalculated);
    // Writing tenfold is allowed while browsing because the dataset is in dsCalcFields during this
    // call. It must return to dsBrowse afterwards, which is checked at the end.
    ds.OnCalcFields = [&](TDataSet* d) {
        EXPECT_EQ(d->State(), dsCalcFields);
        tenfold->SetAsLargeInt(id->AsLargeInt() * 10);
    };
    ds.Open();
    for (int n = 1; n <= 3; ++n) {
        ds.Append();
        id->SetAsInteger(n);
        ds.Post();
    }
    // Attached once the rows exist, because setting id during the appends would produce field
    // changes of its own.
    TRecordingLink link;
    link.SetDataSet(&ds);
    ds.First();
    ds.Next();
    EXPECT_EQ(tenfold->AsLargeInt(), 20);
    ds.Last();
    EXPECT_EQ(tenfold->AsLargeInt(), 30);
    EXPECT_TRUE(link.Of(deFieldChange).empty());
    EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(DataSetTest, OldValuesAreTheStoredOnesWhileEditing)
{
    AddRows(2);
    ds.SetRecNo(2);
    ds.Edit();
    TField* id = ds.FieldByName(u"id"_s);
    id->SetAsInteger(50);
    EXPECT_EQ(id->OldValue().toInt(), 2);
    // Reading the old value must not disturb the edit: state and new value are checked right after
    // it.
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(id->AsInteger(), 50);
    ds.Post();
    // The post made 50 the stored value, so it is now the old value too.
    EXPECT_EQ(id->OldValue().toInt(), 50);
}

TEST_F(DataSetTest, AddedRecordsArePostedAtTheEndOrAtTheCursor)
{
    AddRows(2);
    // The record stays owned by this pointer and is added twice below, so the store must not take
    // it over.
    std::unique_ptr<TDLRecData> made = ds.NewRecData();
    const std::int32_t seven = 7;
    made->SetField(ds.FieldByName(u"id"_s), &seven);
    ds.SetRecNo(1);
    ds.Insert();
    // With true the record goes to the end, giving 1, 2, 7, although the cursor is at record 1.
    // With false it goes in at the cursor: at record 2 that gives 1, 7, 2, 7. Cancel then drops
    // the pending insert and leaves the added record.
    ds.InternalAddRecord(made.get(), true);
    ds.Cancel();
    EXPECT_EQ(StoreIds(), (QList<int>{1, 2, 7}));
    ds.SetRecNo(2);
    ds.Insert();
    ds.InternalAddRecord(made.get(), false);
    ds.Cancel();
    EXPECT_EQ(StoreIds(), (QList<int>{1, 7, 2, 7}));
    EXPECT_EQ(ds.GetBookmarkStr(), ds.GetBookmark());
    EXPECT_FALSE(ds.GetBookmarkStr().isEmpty());
}

namespace {
// Leaves the dataset on the first event it sees.
class TLeavingLink : public TRecordingLink
{
protected:
    void DataEvent(TDataEvent event, const TDataEventInfo& info) override
    {
        // Recorded before leaving, so exactly one event is kept however many follow.
        TRecordingLink::DataEvent(event, info);
        SetDataSet(nullptr);
    }
};
} // namespace

TEST_F(DataSetTest, ALinkMayLeaveWhileItIsNotified)
{
    TLeavingLink leaving;
    TRecordingLink staying;
    leaving.SetDataSet(&ds);
    staying.SetDataSet(&ds);
    // Causes many events after the first link has left; the second must still receive them, which
    // fails if a removal during notification upsets the walk over the links.
    AddRows(2);
    ds.First();
    EXPECT_EQ(leaving.Events.size(), 1u);
    EXPECT_EQ(leaving.DataSet(), nullptr);
    EXPECT_FALSE(staying.Of(deRecordInserted).empty());
    EXPECT_FALSE(staying.Of(deDataSetScroll).empty());
}

TEST(DataSetLinks, ALinkOutlivingItsDatasetIsDetached)
{
    // Declared outside the block so that the dataset is destroyed first and has to clear the
    // link's pointer to it.
    TRecordingLink link;
    {
        TDLListDataSet ds;
        link.SetDataSet(&ds);
    }
    EXPECT_EQ(link.DataSet(), nullptr);
    EXPECT_FALSE(link.Active());
}

// The blob-field check keeps its answer for the last field class asked: a
// field of another class in between gets its own answer.
TEST(DataSetBlobValues, OnlyBlobFieldsReadBlobValuesWhateverWasAskedBefore)
{
    TDLListDataSet ds;
    ds.FieldDefs().Add(u"id"_s, ftInteger);
    ds.FieldDefs().Add(u"memo"_s, ftWideMemo);
    ds.FieldDefs().Add(u"data"_s, ftBlob);
    ds.Open();
    ds.Append();
    ds.FieldByName(u"id"_s)->SetAsInteger(1);
    ds.FieldByName(u"memo"_s)->SetAsString(u"text"_s);
    // The length is given explicitly, so the value is exactly these two bytes.
    ds.FieldByName(u"data"_s)->SetAsBytes(QByteArray("\x01\x02", 2));
    ds.Post();
    // The order switches between blob and integer fields in both directions and asks for id twice
    // running, so an answer wrongly kept from the previous field shows up.
    const char* order[] = {"memo", "id", "memo", "data", "id", "id", "data"};
    for (const char* name : order) {
        SCOPED_TRACE(name);
        TField* field = ds.FieldByName(QString::fromLatin1(name));
        if (field->DataType() == ftInteger)
            EXPECT_EQ(ErrorText([&] { ds.ReadBlobValue(field); }), u"Not a blob field"_s);
        else
            EXPECT_EQ(ds.ReadBlobValue(field), field->AsBytes());
    }
    // A null field is refused with the same message, even right after a blob field was accepted.
    EXPECT_EQ(ErrorText([&] { ds.ReadBlobValue(nullptr); }), u"Not a blob field"_s);
}
