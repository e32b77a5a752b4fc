/*
 * Checks how blob and memo fields store, show and clear their values, and how blob streams pass
 * bytes to the record they were made on. The fixture opens a list dataset with one field of each
 * blob kind, and most tests append a record and then work through the field or a stream. A written
 * stream hands over its bytes when it is released, so tests put the stream in a block of its own
 * and look at the record after it. The state of the dataset matters too: writing needs a record in
 * edit or insert state.
 */
#include "Zel.Data.Blobs.h"

#include "Zel.DataSet.ListStore.h"
#include "Zel.System.Application.h"
#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

namespace {

template <class F>
QString ErrorText(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    // A visible marker instead of an empty text, so a test that waits for an error shows plainly
    // that none came.
    return u"(nothing raised)"_s;
}

class BlobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ds.FieldDefs().Add(u"b"_s, ftBlob);
        ds.FieldDefs().Add(u"m"_s, ftMemo);
        ds.FieldDefs().Add(u"wm"_s, ftWideMemo);
        ds.FieldDefs().Add(u"pic"_s, ftGraphic);
        ds.Open();
        // Looked up once the dataset is open and kept as plain pointers, which the tests never
        // delete.
        b = ds.FieldByName(u"b"_s);
        m = ds.FieldByName(u"m"_s);
        wm = ds.FieldByName(u"wm"_s);
    }
    TDLRecData* Active() { return ds.GetActiveRecData(); }
    // A new record in insert state with the blob bytes given.
    void AppendWith(const QByteArray& bytes)
    {
        // The append has to come first, as the bytes can only be set while the record is being
        // inserted or edited.
        ds.Append();
        b->SetAsBytes(bytes);
    }

    TDLListDataSet ds;
    TField* b = nullptr;
    TField* m = nullptr;
    TField* wm = nullptr;
};

} // namespace

TEST_F(BlobTest, TheSystemsClassesStandInForTheBlobFields)
{
    // A dynamic_cast of a pointer gives null for another class, so these lines prove which classes
    // Open created for the field definitions.
    EXPECT_NE(dynamic_cast<TDLBlobField*>(b), nullptr);
    EXPECT_NE(dynamic_cast<TDLMemoField*>(m), nullptr);
    EXPECT_NE(dynamic_cast<TDLWideMemoField*>(wm), nullptr);
    EXPECT_NE(dynamic_cast<TDLGraphicField*>(ds.FieldByName(u"pic"_s)), nullptr);
}

TEST_F(BlobTest, AWriteStreamReleasedUnwrittenLeavesAnEmptyValueThatIsNotNull)
{
    ds.Append();
    ASSERT_TRUE(b->IsNull());
    {
        // Nothing is written. The release at the end of the block is what turns the null value
        // into an empty one.
        auto s = ds.CreateBlobStream(b, bmWrite);
    }
    EXPECT_FALSE(b->IsNull());
    EXPECT_TRUE(Active()->GetRawData(b).isEmpty());
}

TEST_F(BlobTest, AReadStreamThatIsWrittenStoresTheNewBytes)
{
    AppendWith("old");
    {
        auto s = ds.CreateBlobStream(b, bmRead);
        EXPECT_EQ(s->readAll(), QByteArray("old"));
        // Reading has moved the position to the end. Without the seek the new bytes would follow
        // "old" instead of replacing it.
        s->seek(0);
        s->write("new!");
    }
    EXPECT_EQ(Active()->GetRawData(b), QByteArray("new!"));
    // The change is noted in two places, on the record and on the field, and both must know of it.
    EXPECT_TRUE(Active()->GetModified(b));
    EXPECT_TRUE(b->Modified());
}

TEST_F(BlobTest, TruncateShortensTheValue)
{
    AppendWith("abcdef");
    {
        auto s = ds.CreateBlobStream(b, bmReadWrite);
        // Truncate cuts at the current position, so moving to 2 leaves "ab" of "abcdef".
        s->seek(2);
        static_cast<TDLBlobStream*>(s.get())->Truncate();
    }
    EXPECT_EQ(Active()->GetRawData(b), QByteArray("ab"));
}

TEST_F(BlobTest, VariantAndWideTextOfBlobs)
{
    const struct { const char* name; QByteArray value; bool null; } cases[] = {
        {"three bytes", QByteArray("\x01\x02\x03", 3), false},
        {"empty", QByteArray(), false},
        {"null", QByteArray(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ds.Append();
        // The null case differs from the empty one only in that nothing is set. Setting an empty
        // array makes the field not null, even though QByteArray() is itself a null array.
        if (!c.null)
            b->SetAsBytes(c.value);
        const QVariant v = b->AsVariant();
        EXPECT_EQ(v.isValid(), !c.null);
        if (!c.null) {
            EXPECT_EQ(v.typeId(), QMetaType::QByteArray);
            EXPECT_EQ(v.toByteArray(), c.value);
        }
        // Drops the record, so the next case starts with an untouched field.
        ds.Cancel();
    }
    // The bytes are read as UTF-16 with the low byte first: 61 00 is a and 62 00 is b. The fifth
    // byte has no partner and is left out.
    AppendWith(QByteArray("a\0b\0c", 5));
    EXPECT_EQ(b->AsWideString(), u"ab"_s);
}

TEST_F(BlobTest, MemosShowTheirWholeText)
{
    ds.Append();
    const QString longText = QString(5000, u'x') + u"ende"_s;
    m->SetAsString(longText);
    wm->SetAsString(u"wide ü"_s);
    EXPECT_EQ(m->DisplayText(), longText);
    EXPECT_EQ(m->AsVariant().toString(), longText);
    EXPECT_EQ(wm->DisplayText(), u"wide ü"_s);

    // For contrast, a plain TMemoField added by hand shows a fixed placeholder instead of its
    // text.
    TDLListDataSet plain;
    plain.AddField(std::make_unique<TMemoField>(), u"m"_s);
    plain.Open();
    plain.Append();
    plain.Fields()[0]->SetAsString(u"hidden"_s);
    EXPECT_EQ(plain.Fields()[0]->DisplayText(), u"(MEMO)"_s);
}

TEST_F(BlobTest, ClearingMakesADataFieldNullButACalculatedOneOnlyEmpty)
{
    AppendWith("xyz");
    b->Clear();
    EXPECT_TRUE(b->IsNull());

    TDLListDataSet calc;
    calc.AddField(std::make_unique<TDLBlobField>(), u"c"_s, 0, fkCalculated);
    calc.Open();
    calc.Append();
    TField* c = calc.Fields()[0];
    c->SetAsBytes("q");
    c->Clear();
    // For a calculated field, Clear stores an empty value and does not go back to null.
    EXPECT_FALSE(c->IsNull());
    EXPECT_TRUE(c->AsBytes().isEmpty());
}

TEST_F(BlobTest, AFieldOfADatasetWithoutAnActiveRecordIsNotNull)
{
    // With no record there is no value to ask about. The field then answers not null, and its
    // bytes are empty.
    ASSERT_TRUE(ds.IsEmpty());
    EXPECT_FALSE(b->IsNull());
    EXPECT_TRUE(b->AsBytes().isEmpty());
}

TEST_F(BlobTest, WritingNeedsAnEditAndAWritableField)
{
    AppendWith("x");
    ds.Post();
    // After Post the record is no longer being edited, so both writing modes are refused, while
    // reading stays possible.
    EXPECT_EQ(ErrorText([&] { ds.CreateBlobStream(b, bmWrite); }), u"Not editing "_s);
    EXPECT_EQ(ErrorText([&] { ds.CreateBlobStream(b, bmReadWrite); }), u"Not editing "_s);
    EXPECT_NO_THROW(ds.CreateBlobStream(b, bmRead));
    // Editing is switched on first, so the read-only check is the one that answers.
    ds.Edit();
    b->SetReadOnly(true);
    EXPECT_EQ(ErrorText([&] { ds.CreateBlobStream(b, bmWrite); }), u"Field is ReadOnly b"_s);
    b->SetReadOnly(false);
    ds.Cancel();
}

TEST_F(BlobTest, AStreamOutlivingItsRecordReportsInsteadOfWriting)
{
    QStringList reported;
    // The hook collects what is reported while the stream is being released. An exception leaving
    // a destructor would end the program, so the error has to take this way out.
    SetApplicationExceptionHook([&](std::exception_ptr error, quintptr) {
        reported << ExceptionMessage(error);
    });
    ds.Append();
    auto s = ds.CreateBlobStream(b, bmWrite);
    s->write("late");
    ds.Post();
    ds.Close();   // the record the stream was made on is gone
    EXPECT_NO_THROW(s.reset());
    // The hook refers to a local variable of this test and must be removed before that variable is
    // gone.
    SetApplicationExceptionHook(nullptr);
    EXPECT_EQ(reported, QStringList{u"Error 223. Accessing destroyed object."_s});
}

namespace {
class TFieldChangeLink : public TDataLink
{
public:
    QList<QPair<QString, qint64>> Changes;

protected:
    void DataEvent(TDataEvent event, const TDataEventInfo& info) override
    {
        if (event == deFieldChange)
            Changes.append({info.Field ? info.Field->FieldName() : QString(), info.Row});
    }
};
} // namespace

TEST_F(BlobTest, AStreamWriteTellsTheLinksWhichRowChanged)
{
    AppendWith("1");
    ds.Post();
    AppendWith("2");
    ds.Post();
    TFieldChangeLink link;
    // Attached after both records are posted, so only the edit below is counted.
    link.SetDataSet(&ds);
    // RecNo counts from 1 and the row in the event from 0, which is why record 2 is reported as
    // row 1.
    ds.SetRecNo(2);
    ds.Edit();
    b->SetAsBytes("two");
    ASSERT_EQ(link.Changes.size(), 1);
    EXPECT_EQ(link.Changes[0].first, u"b"_s);
    EXPECT_EQ(link.Changes[0].second, 1);
    EXPECT_TRUE(ds.Modified());
}

TEST_F(BlobTest, PostedBlobsReachTheStore)
{
    AppendWith(QByteArray(1000, 'z'));
    ds.Post();
    ds.First();
    EXPECT_EQ(b->AsBytes(), QByteArray(1000, 'z'));
    // Reads the stored record directly as well, so the check does not rest on the field alone.
    EXPECT_EQ(ds.Recs()->GetItems(0)->GetRawData(b).size(), 1000);
}

// A blob's text maps each byte to the character of that code (and back), so
// any bytes survive a trip through the text; text meant as UTF-8 or UTF-16
// is read through the memo fields.
TEST_F(BlobTest, BlobTextMapsEveryByteToOneCharacterAndBack)
{
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    AppendWith(all);
    const QString text = b->AsString();
    // All 256 characters have to be there: the zero byte at the start must not end the text.
    ASSERT_EQ(text.size(), 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(text[i].unicode(), i);
    b->SetAsString(text);
    EXPECT_EQ(Active()->GetRawData(b), all);
    // UTF-8 bytes are not decoded by the blob's text; a memo holds the text itself
    const QByteArray utf8 = u"ü"_s.toUtf8();
    b->SetAsBytes(utf8);
    EXPECT_EQ(b->AsString(), u"\u00C3\u00BC"_s);
    EXPECT_EQ(QString::fromUtf8(b->AsBytes()), u"ü"_s);
    m->SetAsString(u"ü"_s);
    EXPECT_EQ(m->AsString(), u"ü"_s);
}
