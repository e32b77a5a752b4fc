// Data sources, master links and index definitions of the dataset layer.
#include "Zel.Data.DB.h"

#include "Zel.DataSet.ListStore.h"
#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

namespace {

// Keeps the events in the order they arrive and counts the active changes apart, so a test can
// look for one event among several or read the last one.
class TCountingLink : public TDataLink
{
public:
    std::vector<TDataEvent> Events;
    int ActiveChanges = 0;

protected:
    void DataEvent(TDataEvent event, const TDataEventInfo&) override { Events.push_back(event); }
    void ActiveChanged() override { ++ActiveChanges; }
};

// A dataset whose master comes through a source, as the detail datasets do.
class TDetailDataSet : public TDLListDataSet
{
public:
    using TDLListDataSet::TDLListDataSet;
    TDataSource* Master = nullptr;
    // IsLinkedTo finds its way from a detail to its master through this override, so setting
    // Master is all a test needs to build a chain.
    TDataSource* GetDataSource() const override { return Master; }
};

// Adds the field definitions before Open, because the fields looked up afterwards are built from
// them. The name is left unset in each record. The dataset ends open, on its first record; with an
// empty list it is open and empty.
void Fill(TDLListDataSet& ds, std::initializer_list<int> ids)
{
    ds.FieldDefs().Add(u"id"_s, ftInteger);
    ds.FieldDefs().Add(u"name"_s, ftWideString, 10);
    ds.Open();
    for (int id : ids) {
        ds.Append();
        ds.FieldByName(u"id"_s)->SetAsInteger(id);
        ds.Post();
    }
    ds.First();
}

} // namespace

TEST(DataSource, PassesEventsAndOpenCloseToItsLinksAndLetsThemGo)
{
    TDLListDataSet ds;
    TDataSource source;
    TCountingLink link;
    link.SetDataSource(&source);
    EXPECT_EQ(link.DataSet(), nullptr);
    source.SetDataSet(&ds);
    EXPECT_EQ(link.DataSet(), &ds);
    const int before = link.ActiveChanges;
    Fill(ds, {1, 2});
    EXPECT_TRUE(link.Active());
    EXPECT_GT(link.ActiveChanges, before);
    EXPECT_EQ(source.State(), dsBrowse);
    // Filling the dataset has already sent events, so they are dropped here and a scroll found
    // below must come from Next.
    link.Events.clear();
    ds.Next();
    EXPECT_NE(std::find(link.Events.begin(), link.Events.end(), deDataSetScroll), link.Events.end());
    ds.DataEvent(dePropertyChange);
    EXPECT_EQ(link.Events.back(), dePropertyChange);

    auto other = std::make_unique<TDataSource>();
    TCountingLink second;
    second.SetDataSource(other.get());
    other->SetDataSet(&ds);
    // The source goes away while a link still points at it. The link must drop both its source and
    // its dataset, or it would hold a dangling pointer.
    other.reset();
    EXPECT_EQ(second.DataSource(), nullptr);
    EXPECT_EQ(second.DataSet(), nullptr);
}

TEST(DataSource, ADatasetThatReachesTheSourceThroughItsMastersIsLinked)
{
    TDetailDataSet a, b;
    TDataSource sourceA, sourceB;
    sourceA.SetDataSet(&a);
    sourceB.SetDataSet(&b);
    b.Master = &sourceA;   // b is a detail of a
    EXPECT_TRUE(sourceA.IsLinkedTo(&b));
    // The search follows masters in one direction only: a has no master, so nothing leads from it
    // to sourceB.
    EXPECT_FALSE(sourceB.IsLinkedTo(&a));
    // making a a detail of b would close the circle
    EXPECT_TRUE(a.IsLinkedTo(&sourceB));
    EXPECT_FALSE(b.IsLinkedTo(&sourceA));
    EXPECT_FALSE(a.IsLinkedTo(nullptr));
}

TEST(MasterDataLink, CallsOnAMasterMoveOrAChangeOfItsFieldsAndOnDisable)
{
    TDLListDataSet master;
    TDLListDataSet detail;
    Fill(master, {1, 2, 3});
    Fill(detail, {});
    TDataSource source;
    source.SetDataSet(&master);
    TMasterDataLink link(&detail);
    int changes = 0, disables = 0;
    link.OnMasterChange = [&] { ++changes; };
    link.OnMasterDisable = [&] { ++disables; };
    link.SetDataSource(&source);
    EXPECT_EQ(changes, 0) << "no field names: nothing to follow";
    // A source without field names counts as disabled, so attaching it calls the disable handler
    // once.
    EXPECT_EQ(disables, 1);
    link.SetFieldNames(u"id"_s);
    ASSERT_EQ(link.Fields().size(), 1u);
    EXPECT_EQ(link.Fields()[0], master.FieldByName(u"id"_s));
    EXPECT_EQ(changes, 1);
    master.Next();
    EXPECT_EQ(changes, 2);
    master.Edit();
    master.FieldByName(u"name"_s)->SetAsString(u"x"_s);   // not a link field
    EXPECT_EQ(changes, 2);
    // The link reacts when the field is set, before any Post, which is why the count rises from 2
    // to 3 while the master is still being edited.
    master.FieldByName(u"id"_s)->SetAsInteger(9);
    EXPECT_EQ(changes, 3);
    master.Cancel();
    master.Close();
    EXPECT_EQ(disables, 2);
    master.Open();
    // The link held the id field until now. The failed call must leave the list empty, not keep
    // the earlier field.
    EXPECT_THROW(link.SetFieldNames(u"nope"_s), EDatabaseError) << "an unknown master field raises";
    EXPECT_TRUE(link.Fields().empty());
}

TEST(IndexDefs, FindsByNameAndFieldsAndAsksTheDatasetToUpdate)
{
    struct TIndexedDataSet : TDLListDataSet {
        TIndexDefs Defs{this};
        int Updates = 0;
        void UpdateIndexDefs() override
        {
            ++Updates;
            Defs.Clear();
            Defs.Add(u"pk"_s, u"id"_s, ixPrimary | ixUnique);
            // Add hands back the new definition itself, so the descending field is set on the
            // stored entry.
            Defs.Add(u"by_name"_s, u"name;id"_s, 0).DescFields = u"id"_s;
            Defs.SetUpdated(true);
        }
    } ds;
    ds.Defs.Update();
    EXPECT_EQ(ds.Updates, 1);
    EXPECT_TRUE(ds.Defs.Updated());
    EXPECT_EQ(ds.Defs.Names(), (QStringList{u"pk"_s, u"by_name"_s}));
    EXPECT_EQ(ds.Defs.Find(u"BY_NAME"_s).DescFields, u"id"_s);
    EXPECT_EQ(ds.Defs.FindIndexForFields(u"NAME;ID"_s), &ds.Defs[1]);
    // The whole field list has to match: "name" is only the first part of "name;id", so it finds
    // no index.
    EXPECT_EQ(ds.Defs.FindIndexForFields(u"name"_s), nullptr);
    try {
        ds.Defs.Find(u"missing"_s);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), u"Index 'missing' not found"_s);
    }
}
