/*
 * Shows a list of objects as dataset records and checks the traffic both ways. Opening turns the
 * published properties of the item class into fields, with RecNo in front; posting writes the
 * fields back into the object in the same order. Changes made to the objects or the list reach the
 * open dataset as notices: they refresh it at once while browsing, and wait while another record
 * is edited or the list is between BeginUpdate and EndUpdate. The list has to be set before
 * opening and cannot be exchanged while open.
 */
#include "Zel.ObjectDataSet.Generic.h"

#include "Zel.ObjectDataSet.Fixtures.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QPointer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelObjectDataSetFixtures;

namespace {

// Counts what reaches the data-aware controls.
class TCountingLink : public TDataLink
{
public:
    int Changes = 0;
    int RecordChanges = 0;

protected:
    // deDataSetChange stands for a change of the whole set and deRecordChange for one of a single
    // record; counting them apart lets a test see which of the two was sent.
    void DataEvent(TDataEvent event, const TDataEventInfo&) override
    {
        if (event == deDataSetChange)
            ++Changes;
        if (event == deRecordChange)
            ++RecordChanges;
    }
};

// The caller takes the new item; the tests hand it straight to a list, which then owns it.
TListItem* NewItem(int id, bool active = false)
{
    auto* item = new TListItem;
    item->SetId(id);
    item->SetActive(active);
    return item;
}

class ObjectDataSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int id : {1, 2, 3})
            Items.Add(NewItem(id));
        DataSet.SetItems(&Items);
    }
    // The Id field of every record, in record order.
    QList<int> RecordIds()
    {
        QList<int> ids;
        // Walking the records moves the cursor, so the position is noted first and restored
        // afterwards; a number below 1 means there is none to restore.
        const int recNo = DataSet.RecNo();
        for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
            ids << DataSet.FieldByName(u"Id"_s)->AsInteger();
        if (recNo >= 1)
            DataSet.SetRecNo(recNo);
        return ids;
    }
    QList<int> ListIds() const
    {
        QList<int> ids;
        for (TListItem* item : Items)
            ids << item->Id();
        return ids;
    }

    TListItems Items;
    // Declared after Items and therefore destroyed first, so the dataset is gone before the list
    // it shows.
    TDLObjectDataSet<TListItem> DataSet;
};

} // namespace

TEST_F(ObjectDataSetTest, FieldsFollowThePublishedPropertiesInOrder)
{
    struct TCase
    {
        int MaxStringSize;
        TFieldType TextType;
        int TextSize;
    };
    // Limit 0 makes the text fields memos without size; 50 makes them wide strings of size 50. The
    // dataset is closed first because the limit cannot be set while it is open.
    for (const TCase& c : {TCase {0, ftWideMemo, 0}, TCase {50, ftWideString, 50}}) {
        SCOPED_TRACE(c.MaxStringSize);
        DataSet.Close();
        DataSet.SetMaxStringSize(c.MaxStringSize);
        DataSet.Open();
        const QList<std::pair<QString, TFieldType>> expected {
            {u"RecNo"_s, ftInteger}, {u"Id"_s, ftInteger},      {u"Active"_s, ftBoolean}, {u"Shade"_s, c.TextType},
            {u"Flavours"_s, c.TextType}, {u"Stamp"_s, ftDateTime}, {u"Note"_s, c.TextType}};
        ASSERT_EQ(DataSet.FieldCount(), expected.size());
        for (int i = 0; i < DataSet.FieldCount(); ++i) {
            EXPECT_EQ(DataSet.Fields()[i]->FieldName(), expected[i].first);
            EXPECT_EQ(DataSet.Fields()[i]->DataType(), expected[i].second) << expected[i].first.toStdString();
        }
        if (c.TextSize)
            EXPECT_EQ(DataSet.FieldByName(u"Shade"_s)->Size(), c.TextSize);
    }
}

TEST_F(ObjectDataSetTest, RecordsShowTheObjectsValues)
{
    Items[1]->SetShade(shGreen);
    Items[1]->SetFlavours(flSweet | flSour);
    Items[1]->SetStamp(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30)));
    Items[1]->Note()->SetText(u"kept"_s);
    Items[1]->Note()->SetLevel(3);
    DataSet.Open();
    DataSet.SetRecNo(2);
    EXPECT_EQ(DataSet.FieldByName(u"RecNo"_s)->AsInteger(), 2);
    EXPECT_EQ(DataSet.FieldByName(u"Id"_s)->AsInteger(), 2);
    EXPECT_EQ(DataSet.FieldByName(u"Shade"_s)->AsString(), u"shGreen"_s);
    EXPECT_EQ(DataSet.FieldByName(u"Flavours"_s)->AsString(), u"flSweet,flSour"_s);
    // The field holds days since 1899-12-30 with the time as fraction, here about 45351.5733.
    // Times 86400000 it gives milliseconds, and rounding removes the error of the binary fraction.
    const QDateTime stamp = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(
        qint64(std::llround(DataSet.FieldByName(u"Stamp"_s)->AsFloat() * 86400000.0)));
    EXPECT_EQ(stamp, QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30)));
    const QString note = DataSet.FieldByName(u"Note"_s)->AsString();
    EXPECT_TRUE(note.contains(u"\"Text\""_s) && note.contains(u"kept"_s)) << note.toStdString();
    EXPECT_EQ(DataSet.Current(), Items[1]);
}

TEST_F(ObjectDataSetTest, PostingWritesEveryKindBackIntoTheObject)
{
    DataSet.Open();
    DataSet.SetRecNo(3);
    DataSet.Edit();
    DataSet.FieldByName(u"Active"_s)->SetAsBoolean(true);
    DataSet.FieldByName(u"Shade"_s)->SetAsString(u"shRed"_s);
    // Given out of order and read back below in the order of the enumeration, because the record
    // shows what the object holds after posting.
    DataSet.FieldByName(u"Flavours"_s)->SetAsString(u"flBitter,flSweet"_s);
    // Type names the class and Value holds the properties; the item's own note takes over the
    // content.
    DataSet.FieldByName(u"Note"_s)->SetAsString(
        u"{\"Type\":\"TListItemNote\",\"Value\":{\"Text\":\"from the grid\",\"Level\":5}}"_s);
    DataSet.Post();
    TListItem* item = Items[2];
    EXPECT_TRUE(item->Active());
    EXPECT_EQ(item->Shade(), shRed);
    EXPECT_EQ(item->Flavours(), flBitter | flSweet);
    EXPECT_EQ(item->Note()->Text(), u"from the grid"_s);
    EXPECT_EQ(item->Note()->Level(), 5);
    // The record reads back what the object kept.
    EXPECT_EQ(DataSet.FieldByName(u"Flavours"_s)->AsString(), u"flSweet,flBitter"_s);
}

TEST_F(ObjectDataSetTest, AnUnknownNameOnPostFailsAfterTheEarlierProperties)
{
    struct TCase
    {
        QString Field, Text;
    };
    for (const TCase& c : {TCase {u"Shade"_s, u"shPurple"_s}, TCase {u"Flavours"_s, u"flSweet,flSalty"_s}}) {
        SCOPED_TRACE(c.Field.toStdString());
        DataSet.Close();
        // Starts from known values, since the failed post of the round before has left 99 in Id.
        Items[0]->SetId(1);
        Items[0]->SetShade(shBlue);
        Items[0]->SetFlavours(flSour);
        DataSet.Open();
        DataSet.Edit();
        DataSet.FieldByName(u"Id"_s)->SetAsInteger(99);
        DataSet.FieldByName(c.Field)->SetAsString(c.Text);
        EXPECT_THROW(DataSet.Post(), EConvertError);
        EXPECT_EQ(Items[0]->Id(), 99);   // written before the failing property
        // A set with one unknown name fails as a whole: flSweet is not stored either. In the Shade
        // case the failure comes before Flavours is reached.
        EXPECT_EQ(Items[0]->Flavours(), flSour);
        DataSet.Cancel();
    }
}

TEST_F(ObjectDataSetTest, AppendAndInsertAddItemsWithTheClassDefaults)
{
    DataSet.Open();
    DataSet.Append();
    // Before Post the new record already shows the defaults of TListItem, though nothing has been
    // entered.
    EXPECT_EQ(DataSet.FieldByName(u"Id"_s)->AsInteger(), 7);
    EXPECT_EQ(DataSet.FieldByName(u"Shade"_s)->AsString(), u"shBlue"_s);
    DataSet.Post();
    ASSERT_EQ(Items.Count(), 4);
    EXPECT_EQ(ListIds(), (QList<int> {1, 2, 3, 7}));
    EXPECT_TRUE(Items[3]->Active());
    EXPECT_EQ(Items[3]->Flavours(), flSour);

    DataSet.SetRecNo(2);
    DataSet.Insert();
    DataSet.FieldByName(u"Id"_s)->SetAsInteger(15);
    DataSet.Post();
    // Insert puts the object before the current record: at record 2 of 1, 2, 3, 7 the new 15 takes
    // list index 1.
    EXPECT_EQ(ListIds(), (QList<int> {1, 15, 2, 3, 7}));
    EXPECT_EQ(RecordIds(), ListIds());
    EXPECT_EQ(DataSet.Current(), Items[1]);
}

TEST_F(ObjectDataSetTest, DeletingARecordFreesItsOwnedObject)
{
    DataSet.Open();
    DataSet.SetRecNo(2);
    // QPointer turns null when its object is destroyed, so the check below proves deletion, not
    // mere removal from the list.
    QPointer<TListItem> second = Items[1];
    DataSet.Delete();
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(ListIds(), (QList<int> {1, 3}));
    EXPECT_EQ(RecordIds(), ListIds());
}

TEST_F(ObjectDataSetTest, ANotifiedChangeRefreshesOnlyThatRecordWhileBrowsing)
{
    DataSet.Open();
    TCountingLink link;
    link.SetDataSet(&DataSet);
    DataSet.SetRecNo(1);
    // Changes the object behind record 3 while record 1 is current; the cursor must not move and
    // no change of the whole set may be sent.
    Items[2]->SetId(30);
    EXPECT_EQ(RecordIds(), (QList<int> {1, 2, 30}));
    EXPECT_GT(link.RecordChanges, 0);
    EXPECT_EQ(link.Changes, 0);
    EXPECT_EQ(DataSet.RecNo(), 1);
}

TEST_F(ObjectDataSetTest, ChangesDuringAnotherRecordsEditWaitForPostOrCancel)
{
    for (const bool post : {true, false}) {
        SCOPED_TRACE(post);
        DataSet.Close();
        Items[2]->SetId(3);
        DataSet.Open();
        DataSet.SetRecNo(1);
        DataSet.Edit();
        DataSet.FieldByName(u"Id"_s)->SetAsInteger(10);
        // The notice comes while record 1 is being edited, so the dataset holds it back and
        // applies it after Post or Cancel: the ids end as 10, 2, 31 or as 1, 2, 32.
        Items[2]->SetId(post ? 31 : 32);
        // Lets the fields read the record at index 2 without leaving the one being edited. The
        // redirection has to be ended with null and -1, or later reads would still come from that
        // record.
        DataSet.SetReadRecordAt(DataSet.RowRecData(2), 2);
        EXPECT_EQ(DataSet.FieldByName(u"Id"_s)->AsInteger(), 3);   // the stored record is unchanged
        DataSet.SetReadRecordAt(nullptr, -1);
        if (post)
            DataSet.Post();
        else
            DataSet.Cancel();
        EXPECT_EQ(DataSet.State(), dsBrowse);
        EXPECT_EQ(RecordIds(), (QList<int> {post ? 10 : 1, 2, post ? 31 : 32}));
        Items[0]->SetId(1);
    }
}

TEST_F(ObjectDataSetTest, RemovalsInsideTheUpdateBracketWaitForItsEnd)
{
    DataSet.Open();
    TCountingLink link;
    link.SetDataSet(&DataSet);
    Items.BeginUpdate();
    Items.Delete(0);
    Items.Delete(0);
    EXPECT_TRUE(DataSet.ControlsDisabled());
    // The list holds one item by now, but the dataset keeps its three records until EndUpdate.
    EXPECT_EQ(DataSet.RecordCount(), 3);
    EXPECT_EQ(link.Changes, 0);
    Items.EndUpdate();
    EXPECT_FALSE(DataSet.ControlsDisabled());
    EXPECT_EQ(RecordIds(), (QList<int> {3}));
    EXPECT_GT(link.Changes, 0);

    // Outside a bracket a removal refreshes at once.
    Items.Add(NewItem(4));
    EXPECT_EQ(RecordIds(), (QList<int> {3, 4}));
}

TEST_F(ObjectDataSetTest, ExchangeSwapsTwoObjectsAndShowsThem)
{
    DataSet.Open();
    // Takes record numbers, which count from 1: records 2 and 3 are list indexes 1 and 2.
    DataSet.Exchange(2, 3);
    EXPECT_EQ(ListIds(), (QList<int> {1, 3, 2}));
    EXPECT_EQ(RecordIds(), (QList<int> {1, 3, 2}));
    DataSet.SetRecNo(3);
    EXPECT_EQ(DataSet.FieldByName(u"RecNo"_s)->AsInteger(), 3);
    EXPECT_EQ(DataSet.Current(), Items[2]);
}

TEST_F(ObjectDataSetTest, MissingListOrClassAndOpenDataSetsAreRefused)
{
    DataSet.SetItems(nullptr);
    try {
        DataSet.Open();
        ADD_FAILURE() << "opened without a list";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Unassigned Items property of TDLObjectDataSet"_s);
    }
    EXPECT_THROW(DataSet.GetItemCount(), Exception);

    // A list without an item class gives no properties to build fields from, so Open has its own
    // message for it.
    TZelObjectListBase classless;
    classless.SetItemClass(nullptr);
    DataSet.SetItems(&classless);
    try {
        DataSet.Open();
        ADD_FAILURE() << "opened without an item class";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Unassigned object class"_s);
    }
    // Also lets go of classless, which is a local and dies before the fixture's dataset.
    DataSet.SetItems(&Items);
    DataSet.Open();
    TListItems other;
    for (const auto& step : std::initializer_list<std::function<void()>> {
             [&] { DataSet.SetItems(&other); }, [&] { DataSet.SetMaxStringSize(10); }}) {
        try {
            step();
            ADD_FAILURE() << "changed while open";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), u"Cannot perform this operation on an open dataset"_s);
        }
    }
    EXPECT_EQ(DataSet.Items(), &Items);
}

TEST_F(ObjectDataSetTest, AnUnsupportedTypeNamesThePropertyAndItsKind)
{
    TZelObjectList<TWithSize> list;
    TDLObjectDataSet<TWithSize> ds;
    ds.SetItems(&list);
    try {
        ds.Open();
        ADD_FAILURE() << "opened";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"TDLObjectDataSet: Unsupported property type Extent: tkRecord"_s);
    }
    EXPECT_FALSE(ds.Active());
}

TEST_F(ObjectDataSetTest, TextCharactersAndWideNumbersRoundTrip)
{
    TZelObjectList<TMeasure> list;
    auto* m = new TMeasure;
    m->SetName(u"width"_s);
    // 2^53 + 1 would become 9007199254740992 in a double, so reading it back unchanged proves that
    // the field carries all 64 bits.
    m->SetBig(Q_INT64_C(9007199254740993));
    m->SetRatio(0.25);
    list.Add(m);
    TDLObjectDataSet<TMeasure> ds;
    ds.SetItems(&list);
    ds.Open();
    QStringList names;
    for (int i = 0; i < ds.FieldCount(); ++i)
        names << ds.Fields()[i]->FieldName();
    EXPECT_EQ(names, (QStringList {u"RecNo"_s, u"Name"_s, u"Initial"_s, u"Big"_s, u"Ratio"_s, u"Fixed"_s}));
    EXPECT_EQ(ds.FieldByName(u"Initial"_s)->DataType(), ftWideString);
    EXPECT_EQ(ds.FieldByName(u"Initial"_s)->Size(), 1);
    EXPECT_EQ(ds.FieldByName(u"Big"_s)->DataType(), ftLargeint);
    EXPECT_EQ(ds.FieldByName(u"Big"_s)->AsLargeInt(), Q_INT64_C(9007199254740993));

    struct TCase
    {
        QString Initial;
        QChar Expected;
    };
    // Empty text becomes the null character, not a blank and not the character stored before.
    for (const TCase& c : {TCase {u"q"_s, u'q'}, TCase {QString(), QChar()}}) {
        ds.Edit();
        ds.FieldByName(u"Initial"_s)->SetAsString(c.Initial);
        ds.FieldByName(u"Big"_s)->SetAsLargeInt(Q_INT64_C(-9007199254740993));
        ds.FieldByName(u"Fixed"_s)->SetAsInteger(1);   // read-only: skipped
        ds.Post();
        EXPECT_EQ(m->Initial(), c.Expected);
    }
    EXPECT_EQ(m->Big(), Q_INT64_C(-9007199254740993));
    // With no field for Rough, posting leaves its default untouched.
    EXPECT_EQ(m->Rough(), 1.5f);
}

TEST_F(ObjectDataSetTest, ADestroyedListIsForgotten)
{
    auto* list = new TListItems;
    list->Add(NewItem(5));
    TDLObjectDataSet<TListItem> ds;
    ds.SetItems(list);
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 1);
    // The dataset outlives the list here: it must close itself and drop its pointer, or the checks
    // below would touch freed memory.
    delete list;
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.Items(), nullptr);
    EXPECT_THROW(ds.Open(), Exception);
}

TEST_F(ObjectDataSetTest, TheActiveRecordBecomesANewObject)
{
    DataSet.Open();
    DataSet.SetRecNo(2);
    DataSet.Edit();
    DataSet.FieldByName(u"Shade"_s)->SetAsString(u"shRed"_s);
    // Built from the record as edited, so it holds shRed before anything is posted; the caller
    // owns the result.
    const std::unique_ptr<QObject> copy = DataSet.ActiveRecordToObject();
    auto* item = qobject_cast<TListItem*>(copy.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Id(), 2);
    EXPECT_EQ(item->Shade(), shRed);
    EXPECT_EQ(Items[1]->Shade(), shBlue);   // nothing posted yet
    DataSet.Cancel();
    EXPECT_EQ(DataSet.GetObjectFieldNames(), QStringList {u"Note"_s});
}

TEST_F(ObjectDataSetTest, ColumnAttributesTitleAndHideTheFields)
{
    // Called while the dataset is closed; the titles and visibility must show on fields that are
    // there only after Open.
    ApplyColumnAttributes(&DataSet, nullptr);
    DataSet.Open();
    EXPECT_EQ(DataSet.FieldByName(u"Id"_s)->DisplayLabel(), u"Number"_s);
    EXPECT_EQ(DataSet.FieldByName(u"Flavours"_s)->DisplayLabel(), u"Tastes"_s);
    EXPECT_EQ(DataSet.FieldByName(u"Shade"_s)->DisplayLabel(), u"Shade"_s);
    EXPECT_FALSE(DataSet.FieldByName(u"Stamp"_s)->Visible());
    EXPECT_FALSE(DataSet.FieldByName(u"RecNo"_s)->Visible());
    EXPECT_FALSE(DataSet.FieldByName(u"Note"_s)->Visible());   // the view model does not name it
    EXPECT_TRUE(DataSet.FieldByName(u"Active"_s)->Visible());
    EXPECT_EQ(RecordIds(), (QList<int> {1, 2, 3}));

    // An undeclared class shows every published property.
    TZelObjectList<TMeasure> list;
    TDLObjectDataSet<TMeasure> ds;
    ds.SetItems(&list);
    ApplyColumnAttributes(&ds, nullptr);
    ds.Open();
    EXPECT_TRUE(ds.FieldByName(u"Name"_s)->Visible());
    EXPECT_FALSE(ds.FieldByName(u"RecNo"_s)->Visible());
}
