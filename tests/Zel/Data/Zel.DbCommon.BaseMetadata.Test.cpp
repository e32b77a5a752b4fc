/*
 * Checks the schema model (tables, columns, indexes, views, triggers), the metadata root that
 * looks them up by name, and the sorts that order them. Most tests build a small table graph with
 * the local helpers, change one thing, and compare recorded notice names or rendered strings with
 * an exact list, so both content and order matter. The active identifier quote pair is shared
 * state outside the objects, so tests that depend on it set it through a scope object that puts
 * the old one back. The reference sort is checked against a pairwise form as its oracle, and the
 * plain sort against std::stable_sort.
 */
#include "Zel.DbCommon.BaseMetadata.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.JSON.Serialization.h"
#include "Zel.System.Rtti.h"
#include "Zel.Test.Notices.h"
#include "Zel.Test.Progress.h"
#include "Zel.Test.Support.h"

#include <QtCore/QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using TRecorder = ZelTest::TNoticeLog;

// A concrete table for the base model: its index class is the base one.
class TPlainTable : public TBaseTableInfo
{
public:
    // Without this override a table cannot make indexes: the base CreateIndex raises
    // EAbstractError, as the clone test shows.
    TBaseIndexInfo* CreateIndex() const override { return new TBaseIndexInfo(); }
};

// Returns a raw, unowned pointer. Adding it to a table's Fields hands it over; a caller that keeps
// it must free it.
TBaseFieldInfo* Field(const QString& name)
{
    auto* field = new TBaseFieldInfo();
    field->SetFieldName(name);
    return field;
}

// Builds the index complete with its columns before any table sees it, so adding it later is one
// change to the table's list. The caller owns the result until then; DisplayTexts, which adds it
// to no table, holds it in a unique_ptr.
TBaseIndexInfo* Index(const QString& name, const QStringList& columns)
{
    auto* index = new TBaseIndexInfo();
    index->SetIndexName(name);
    for (const QString& c : columns) {
        auto* column = new TBaseIndexFieldInfo();
        column->SetFieldName(c);
        index->IndexFields()->Add(column);
    }
    return index;
}

// Each index as name:column,column with the columns as stored.
QStringList IndexColumns(const TBaseTableInfo& table)
{
    // Names are joined exactly as stored, without adding or stripping quotes, so a column kept as
    // [Id] stays distinguishable from one kept as Id.
    QStringList out;
    for (const TBaseIndexInfo* index : *table.Indexes()) {
        QStringList columns;
        for (const TBaseIndexFieldInfo* column : *index->IndexFields())
            columns.append(column->FieldName());
        out.append(index->IndexName() + u':' + columns.join(u','));
    }
    return out;
}

// Swaps the identifier quote pair for the life of a scope. The old pair is read in the
// initialiser, before the constructor body sets the new one, and the destructor restores it even
// when an ASSERT returns early or an exception leaves the test.
class QuotePairScope
{
public:
    explicit QuotePairScope(const QString& pair) : FOld(IdentifierQuotePair()) { SetIdentifierQuotePair(pair); }
    ~QuotePairScope() { SetIdentifierQuotePair(FOld); }

private:
    QString FOld;
};

} // namespace

// Of the three SetFieldName calls, the repeated "id" is silent while "id" to "ID" counts as a
// change, giving two FieldName notices. The second SetNotNull(true) adds nothing either, so three
// names remain.
TEST(SchemaItems, NotifyOnlyRealChangesAndLetterCaseIsAChange)
{
    TBaseFieldInfo field;
    TRecorder rec(&field);
    field.SetFieldName(u"id"_s);
    field.SetFieldName(u"id"_s);
    field.SetFieldName(u"ID"_s);
    field.SetNotNull(true);
    field.SetNotNull(true);
    field.SetPKDisplay(true);   // plain field: no notice
    EXPECT_EQ(rec.Names, (QStringList{u"FieldName"_s, u"FieldName"_s, u"NotNull"_s}));
}

TEST(SchemaItems, RenameHookRunsBeforeTheNotification)
{
    TPlainTable table;
    table.Fields()->Add(Field(u"Id"_s));
    QStringList events;
    auto* column = table.Fields()->Items(0);
    // Both handlers append to one list, which is what makes their relative order visible. They are
    // bound by member pointer, so the local struct needs no meta-object declaration.
    struct THook : QObject
    {
        QStringList* Events;
        void Renamed(QObject*, const QString& o, const QString& n) { Events->append(u"rename "_s + o + u">"_s + n); }
        void Changed(QObject*, const QString& p) { Events->append(p); }
    } hook;
    hook.Events = &events;
    table.SetOnFieldRename(TRenameEvent::Of<&THook::Renamed>(&hook));
    column->AddObserver(TPropertyChangedEvent::Of<&THook::Changed>(&hook));
    column->SetFieldName(u"Key"_s);
    // The hook is declared after the table and so is destroyed before it; the observer comes off
    // first so the column does not keep a handler on a dead object.
    column->RemoveObserver(TPropertyChangedEvent::Of<&THook::Changed>(&hook));
    EXPECT_EQ(events, (QStringList{u"rename Id>Key"_s, u"FieldName"_s}));
}

// The match ignores letter case but works on the stored text: "ID" in index a follows the rename
// of Id to Key, while "[Id]" in index b stays, even though [] is the active quote pair.
TEST(SchemaItems, ColumnRenameReachesIndexColumnsOfTheSameNameOnly)
{
    QuotePairScope quotes(u"[]"_s);
    TPlainTable table;
    table.Fields()->Add(Field(u"Id"_s));
    table.Fields()->Add(Field(u"Name"_s));
    table.Indexes()->Add(Index(u"a"_s, {u"ID"_s, u"Name"_s}));
    table.Indexes()->Add(Index(u"b"_s, {u"[Id]"_s}));
    table.Fields()->Items(0)->SetFieldName(u"Key"_s);
    EXPECT_EQ(IndexColumns(table), (QStringList{u"a:Key,Name"_s, u"b:[Id]"_s}));
}

TEST(SchemaItems, RemovedOrExtractedColumnLeavesEveryIndex)
{
    TPlainTable table;
    table.Fields()->Add(Field(u"a"_s));
    table.Fields()->Add(Field(u"b"_s));
    table.Indexes()->Add(Index(u"only_a"_s, {u"A"_s}));
    table.Indexes()->Add(Index(u"ab"_s, {u"a"_s, u"b"_s}));
    table.Indexes()->Add(Index(u"only_b"_s, {u"b"_s}));
    // Deleting column a takes "A" out of only_a, which leaves that index with no columns, so the
    // index itself goes. Index ab shrinks to b, and only_b is untouched.
    table.Fields()->Delete(0);
    EXPECT_EQ(IndexColumns(table), (QStringList{u"ab:b"_s, u"only_b:b"_s}));

    TBaseFieldInfo* b = table.Fields()->Items(0);
    EXPECT_EQ(b->Owner(), &table);
    // Extract gives the field back instead of freeing it, so the unique_ptr takes over ownership.
    // Its Owner is cleared, and since b was the last column of both remaining indexes, the index
    // list ends up empty.
    std::unique_ptr<TBaseFieldInfo> extracted(table.Fields()->Extract(b));
    EXPECT_EQ(extracted->Owner(), nullptr);
    EXPECT_TRUE(table.Indexes()->IsEmpty());
    extracted->SetFieldName(u"c"_s);   // no longer hooked to the table
}

TEST(SchemaItems, DisplayTexts)
{
    QuotePairScope quotes(u"[]"_s);
    // A scale is shown only beside a usable size: with an empty size, scale 2 is dropped too. Size
    // "0" counts as no size and scale "-1" as no scale, so 8 and -1 give NUMERIC(8). Precision
    // changes none of these texts.
    const struct { QString size, scale, precision, expected; } types[] = {
        {u"10"_s, u"2"_s, QString(), u"NUMERIC(10, 2)"_s},
        {u"10"_s, QString(), QString(), u"NUMERIC(10)"_s},
        {QString(), u"2"_s, u"5"_s, u"NUMERIC"_s},
        {u"0"_s, u"-1"_s, u"0"_s, u"NUMERIC"_s},   // as read from the connection's column information
        {u"8"_s, u"-1"_s, u"0"_s, u"NUMERIC(8)"_s},
    };
    for (const auto& t : types) {
        TBaseFieldInfo f;
        f.SetSQLType(u"NUMERIC"_s);
        f.SetSize(t.size);
        f.SetScale(t.scale);
        f.SetPrecision(t.precision);
        EXPECT_EQ(f.FullSQLType(), t.expected);
    }
    std::unique_ptr<TBaseIndexInfo> index(Index(u"i"_s, {u"a"_s, u"first name"_s}));
    // Names are quoted only where they need it: a stays bare, while the space in "first name"
    // brings in the active brackets.
    EXPECT_EQ(index->IndexFieldsDisplay(), u"a, [first name]"_s);
    EXPECT_EQ(index->OptionsStr(), QString());
    index->SetOptions(ixUnique);
    EXPECT_EQ(index->OptionsStr(), u"UNIQUE"_s);
    // With both flags set, only PRIMARY KEY is shown; UNIQUE is not listed beside it.
    index->SetOptions(ixUnique | ixPrimary);
    EXPECT_EQ(index->OptionsStr(), u"PRIMARY KEY"_s);
}

TEST(SchemaItems, ContainersOwnTheirEntriesAndNotifyTheirLists)
{
    TPlainTable table;
    TRecorder rec(&table);
    table.Indexes()->BeginUpdate();
    table.Indexes()->Add(Index(u"i"_s, {u"a"_s}));
    table.Indexes()->EndUpdate();
    // vnAdded, then the closing vnListModified; the bracket itself is silent.
    EXPECT_EQ(rec.Names, (QStringList{u"Indexes"_s, u"Indexes"_s}));
    rec.Names.clear();
    table.Fields()->BeginUpdate();
    // Nothing changes between the two calls, yet Fields gives two notices, whereas for Indexes the
    // opening and closing of the bracket add none of their own.
    table.Fields()->EndUpdate();
    EXPECT_EQ(rec.Names, (QStringList{u"Fields"_s, u"Fields"_s}));   // Fields reports every kind

    TBaseIndexInfo* index = table.Indexes()->Items(0);
    EXPECT_EQ(index->Owner(), &table);
    EXPECT_EQ(index->IndexFields()->Items(0)->Owner(), index);
    // A change to an index column climbs to the index that owns it. The index reports both the
    // list and the display text derived from it, so a view bound to either one refreshes.
    TRecorder indexRec(index);
    index->IndexFields()->Items(0)->SetSortOrder(u"DESC"_s);
    EXPECT_EQ(indexRec.Names, (QStringList{u"IndexFields"_s, u"IndexFieldsDisplay"_s}));

    rec.Names.clear();
    // Exchanging a position with itself still gives a notice; the list does not filter out moves
    // without effect.
    table.Indexes()->Exchange(0, 0);
    EXPECT_EQ(rec.Names, QStringList{u"Indexes"_s});
}

// Adding b calls the observer, which adds b again from inside the notice. The nested change is
// stored but not announced, so one call is counted while the list holds two entries, which also
// shows that duplicates are accepted.
TEST(SchemaItems, ReferencesNotifyWithoutReentry)
{
    TPlainTable a;
    TPlainTable b;
    struct TReenter : QObject
    {
        TPlainTable* Table = nullptr;
        TPlainTable* Other = nullptr;
        int Calls = 0;
        void Changed(QObject*, const QString& name)
        {
            if (name != u"References")
                return;
            ++Calls;
            // Acting only on the first call keeps the handler from adding without end if nested
            // notices were ever delivered; the test would then fail on the count instead of
            // recursing.
            if (Calls == 1)
                Table->References()->Add(Other);   // a change while notifying: no second notice
        }
    } obs;
    obs.Table = &a;
    obs.Other = &b;
    a.AddObserver(TPropertyChangedEvent::Of<&TReenter::Changed>(&obs));
    a.References()->Add(&b);
    // Removed before Clear and before obs is destroyed, which happens ahead of the tables because
    // it is declared after them.
    a.RemoveObserver(TPropertyChangedEvent::Of<&TReenter::Changed>(&obs));
    EXPECT_EQ(obs.Calls, 1);
    EXPECT_EQ(a.References()->Count(), 2);
    EXPECT_EQ(b.Owner(), nullptr);   // References does not set Owner
    // Both tables live on the stack, so a list that freed its entries would break here. Clearing
    // also drops a's pointers to b before b is destroyed, which comes first as the later
    // declaration.
    a.References()->Clear();         // never frees its entries
}

TEST(SchemaItems, CloneCopiesOwnerSilentlyAndIndexOptions)
{
    TPlainTable table;
    table.Indexes()->Add(Index(u"i"_s, {u"a"_s, u"b"_s}));
    TBaseIndexInfo* index = table.Indexes()->Items(0);
    index->SetOptions(ixUnique);
    index->SetSQL(u"CREATE UNIQUE INDEX i ON t(a, b)"_s);

    // The copy takes over the Owner value, but the table's index list does not hold it; its
    // lifetime is that of this local variable.
    TBaseIndexInfo copy;
    TRecorder rec(&copy);
    CopyObjectProperties(index, &copy);
    EXPECT_EQ(copy.Owner(), &table);
    EXPECT_FALSE(rec.Names.contains(u"Owner"_s));
    EXPECT_EQ(copy.Options(), TIndexOptions(ixUnique));
    EXPECT_EQ(copy.IndexFieldsDisplay(), u"a, b"_s);
    EXPECT_NE(copy.IndexFields()->Items(0), index->IndexFields()->Items(0));   // deep copy
    EXPECT_EQ(copy.SQL(), QString());   // public, not published

    TBaseFieldInfo notAnIndex;
    // Copying needs a target of a matching class: an index into a field, and a field into a bare
    // QObject, both raise EInvalidCast rather than copying the part they share.
    EXPECT_THROW(index->CopyProperties(&notAnIndex), EInvalidCast);
    QObject plain;
    EXPECT_THROW(notAnIndex.CopyProperties(&plain), EInvalidCast);
    EXPECT_THROW(TBaseTableInfo().CreateIndex(), EAbstractError);
}

TEST(SchemaItems, IdentifierPropertiesCompareByObjectNameWithCase)
{
    QuotePairScope quotes(u"[]"_s);
    // Quotes are stripped before comparing, and double quotes are recognised even while [] is the
    // active pair. Each part of a qualified name is unquoted separately. Letter case still counts
    // here, unlike in the name lookup of the metadata root.
    const struct { QString a, b; bool same; } cases[] = {
        {u"Orders"_s, u"[Orders]"_s, true},
        {u"Orders"_s, u"\"Orders\""_s, true},
        {u"orders"_s, u"Orders"_s, false},
        {u"main.Orders"_s, u"[main].[Orders]"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " / " + c.b.toStdString());
        TBaseTriggerInfo x;
        TBaseTriggerInfo y;
        x.SetTriggerName(c.a);
        y.SetTriggerName(c.b);
        EXPECT_EQ(SameObjects(&x, &y), c.same);
        EXPECT_EQ(TIdentifierPropertyComparer::SameProperty(&x, &y, u"TriggerName"_s), c.same);
    }
}

TEST(SchemaItems, JsonWritesAndReadsIdentifiersAsStrings)
{
    TPlainTable table;
    table.SetTableName(u"Order Lines"_s);
    table.Fields()->Add(Field(u"id"_s));
    const QString json = ObjectToJSONString(&table);
    // The name is written bare, without identifier quotes despite its space. The search text has
    // no blank after the colon, so it also fixes the compact JSON layout.
    EXPECT_TRUE(json.contains(u"\"TableName\":\"Order Lines\""_s)) << json.toStdString();
    TPlainTable back;
    JSONStringToObject(json, &back);
    EXPECT_EQ(back.TableName(), u"Order Lines"_s);
}

// Kind decides first, in the order tables, views, triggers: the view "a" comes after the table
// [Banana]. Within a kind, quotes and letter case must not decide, since by raw character codes
// both "[" and "B" would sort before the "a" of apple.
TEST(SchemaItems, CompareMetadataItemsByKindThenName)
{
    TPlainTable apple;
    apple.SetTableName(u"apple"_s);
    TPlainTable banana;
    banana.SetTableName(u"[Banana]"_s);
    TBaseViewInfo view;
    view.SetViewName(u"a"_s);
    TBaseTriggerInfo trigger;
    EXPECT_LT(CompareMetadataItems(&apple, &banana), 0);
    EXPECT_GT(CompareMetadataItems(&banana, &apple), 0);
    EXPECT_LT(CompareMetadataItems(&banana, &view), 0);
    EXPECT_LT(CompareMetadataItems(&view, &trigger), 0);
}

namespace {

// A list of tables named t0.. in a fixed order, with the given references.
struct TRefGraph
{
    std::vector<std::unique_ptr<TPlainTable>> Tables;
    explicit TRefGraph(int n)
    {
        for (int i = 0; i < n; ++i) {
            Tables.push_back(std::make_unique<TPlainTable>());
            // Padding to three digits (7 gives t007) makes name order equal number order for up to
            // 1000 tables.
            Tables.back()->SetTableName(u"t%1"_s.arg(i, 3, 10, QChar(u'0')));
        }
    }
    // Makes from depend on to, so a sort has to put to first. Nothing rejects a self-reference or
    // a repeated pair, and the random test can produce both.
    void Ref(int from, int to) { Tables[from]->References()->Add(Tables[to].get()); }
    void Fill(TZelObjectList<TBaseTableInfo>& list) const
    {
        for (const auto& t : Tables)
            list.Add(t.get());
    }
};

QStringList Names(const TZelObjectList<TBaseTableInfo>& list)
{
    QStringList out;
    for (const TBaseTableInfo* t : list)
        out.append(t->TableName());
    return out;
}

} // namespace

TEST(SortByReferences, SettlesDependentsAfterTheirReferences)
{
    TRefGraph g(3);
    g.Ref(0, 2);   // t000 depends on t002
    TZelObjectList<TBaseTableInfo> list(false);
    g.Fill(list);
    EXPECT_TRUE(SortMetadataItemsByReferences(list));
    // t002 has to precede t000, which depends on it; t001 has no references and ends up last. The
    // result is true whenever an order satisfying the references was reached, including when there
    // are no references at all, and false for the cycle below.
    EXPECT_EQ(Names(list), (QStringList{u"t002"_s, u"t000"_s, u"t001"_s}));

    TRefGraph none(2);
    TZelObjectList<TBaseTableInfo> plain(false);
    none.Fill(plain);
    EXPECT_TRUE(SortMetadataItemsByReferences(plain));

    TRefGraph cycle(2);
    cycle.Ref(0, 1);
    cycle.Ref(1, 0);
    TZelObjectList<TBaseTableInfo> cyclic(false);
    cycle.Fill(cyclic);
    EXPECT_FALSE(SortMetadataItemsByReferences(cyclic));
}

// The reference-by-position form must give the pairwise form's order and
// answer exactly, cycles included (the order at the pass limit).
TEST(SortByReferences, FastFormMatchesThePairwiseForm)
{
    // Each seed fixes its graph, so a failure can be repeated from the traced number. Graphs have
    // 2 to 13 tables and from 0 to 2n-1 references, which mixes sparse, dense and cyclic cases.
    for (quint32 seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        QRandomGenerator random(seed);
        const int n = 2 + int(random.bounded(12));
        TRefGraph g(n);
        const int edges = int(random.bounded(quint32(n * 2)));
        for (int e = 0; e < edges; ++e)
            g.Ref(int(random.bounded(quint32(n))), int(random.bounded(quint32(n))));
        TZelObjectList<TBaseTableInfo> a(false);
        TZelObjectList<TBaseTableInfo> b(false);
        g.Fill(a);
        g.Fill(b);
        // Both lists start in the same order from the same graph, so a difference in answer or
        // order can come only from the two algorithms.
        const bool pairwise = SortByReferences(a, &CompareMetadataItems, &ItemReferences);
        const bool fast = SortMetadataItemsByReferences(b);
        EXPECT_EQ(fast, pairwise);
        EXPECT_EQ(Names(b), Names(a));
    }
}

// Chains of references with one cycle, as in a real schema: both forms agree
// on the order at the pass limit.
TEST(SortByReferences, ChainsWithACycleMatchThePairwiseForm)
{
    const int n = 60;
    TRefGraph g(n);
    // Makes six chains of ten: 1 to 9 each depend on the one before, 10 starts afresh, and so on
    // up to 59. The two references after the loop tie table 1 and table 59 to each other, joining
    // the first and last chains in a cycle.
    for (int i = 0; i < n; ++i)
        if (i % 10 != 0)
            g.Ref(i, i - 1);
    g.Ref(1, n - 1);
    g.Ref(n - 1, 1);
    TZelObjectList<TBaseTableInfo> a(false);
    TZelObjectList<TBaseTableInfo> b(false);
    g.Fill(a);
    g.Fill(b);
    EXPECT_FALSE(SortByReferences(a, &CompareMetadataItems, &ItemReferences));
    EXPECT_FALSE(SortMetadataItemsByReferences(b));
    EXPECT_EQ(Names(b), Names(a));
}

// A long sort reports with counts (an open's strip serves events only at
// such reports), rising to the total within each stage; a report that
// raises part way leaves the list in the order it had.
TEST(SortByReferences, ALongSortReportsWithCountsAndAFailureKeepsTheOrder)
{
    const int n = 5000;
    TRefGraph g(n);
    // Gives 715 references, from 0 to 1 up to 4998 to 4999. They are set before the reversal
    // because Ref goes by position in Tables; the stored pointers are unaffected by it.
    for (int i = 0; i + 1 < n; i += 7)
        g.Ref(i, i + 1);   // each moves behind the table it depends on
    std::reverse(g.Tables.begin(), g.Tables.end());   // read in reverse name order
    QStringList counted;
    {
        ZelTest::TProgressScope progress;
        TZelObjectList<TBaseTableInfo> list(false);
        g.Fill(list);
        TZelObjectList<TBaseTableInfo> pairwise(false);
        g.Fill(pairwise);
        EXPECT_TRUE(SortMetadataItemsByReferences(list));
        // Copied before the pairwise sort runs, so that only reports of the fast form are judged.
        counted = progress.Log->Seen;
        ASSERT_TRUE(SortByReferences(pairwise, &CompareMetadataItems, &ItemReferences));
        EXPECT_EQ(Names(list), Names(pairwise));
    }
    // the items read, then each pass's positions (at least two passes: one moves, one finds nothing to move)
    ASSERT_GE(counted.size(), 3 * (n / 1024));
    EXPECT_EQ(counted.first(), u"Sorting objects 1024/5000"_s);
    // The first four lines equal the next four: the count starts again from 1024 in the new stage
    // instead of running on.
    EXPECT_EQ(counted.mid(0, n / 1024), counted.mid(n / 1024, n / 1024));
    for (const QString& line : std::as_const(counted))
        EXPECT_TRUE(line.startsWith(u"Sorting objects "_s) && line.endsWith(u"/5000"_s)) << line.toStdString();

    // With four reports to a stage, 2 fails while the items are still being read and 5 fails in
    // the first pass, so the order is checked at both points.
    for (const qsizetype failAt : {qsizetype(2), qsizetype(n / 1024 + 1)}) {
        SCOPED_TRACE(failAt);
        ZelTest::TProgressScope progress;
        progress.Log->FailAt = failAt;
        TZelObjectList<TBaseTableInfo> list(false);
        g.Fill(list);
        const QStringList before = Names(list);
        EXPECT_THROW(SortMetadataItemsByReferences(list), Exception);
        EXPECT_EQ(Names(list), before);
    }
}

// --- metadata root ---------------------------------------------------------------

namespace {

class TFailingMetadata : public TBaseMetadata
{
public:
    // Fails for two tables in turn and carries on after the first, as a refresh that collects
    // errors does.
    void RefreshTables(QStringList& Errors) override
    {
        for (const QString& text : {u"table a: no such column"_s, u"table b: bad"_s}) {
            try {
                throw Exception(text);
            } catch (...) {
                // Receives only the list and no exception, so it has to be called inside the catch
                // block, where the current exception is still available.
                RecordRefreshError(Errors);
            }
        }
    }
};

// The metadata takes ownership through Tables; the returned pointer is only for further setup and
// comparisons. The system flag is set before the add, so the table arrives fully described.
TPlainTable* AddTable(TBaseMetadata& md, const QString& name, bool system = false)
{
    auto* table = new TPlainTable();
    table->SetTableName(name);
    table->SetIsSystemTable(system);
    md.Tables()->Add(table);
    return table;
}

} // namespace

TEST(BaseMetadata, DefaultsAfterCreationAndClear)
{
    TBaseMetadata md;
    EXPECT_TRUE(md.IgnoreRefreshErrors());
    EXPECT_FALSE(md.IncludeSystemTables());
    EXPECT_EQ(md.IndexCount(), 0);
    EXPECT_EQ(md.TriggerCount(), 0);
    md.SetIgnoreRefreshErrors(false);
    md.SetIncludeSystemTables(true);
    AddTable(md, u"t"_s);
    // Fills the user list first, so that its being empty after Clear means something. Clear resets
    // the two options as well as the lists.
    md.ClassifyTables();
    md.Clear();
    EXPECT_TRUE(md.IgnoreRefreshErrors());
    EXPECT_FALSE(md.IncludeSystemTables());
    EXPECT_TRUE(md.Tables()->IsEmpty());
    EXPECT_TRUE(md.UserTables()->IsEmpty());
}

TEST(BaseMetadata, DerivedListsFollowTablesAndARemovedTableLeavesThemAtOnce)
{
    TBaseMetadata md;
    TPlainTable* a = AddTable(md, u"a"_s);
    AddTable(md, u"sqlite_sequence"_s, true);
    TPlainTable* c = AddTable(md, u"c"_s);
    c->Indexes()->Add(Index(u"i"_s, {u"x"_s}));
    c->Triggers()->Add(new TBaseTriggerInfo());
    // Sorts the tables into user and system lists by their flag, so it runs after the tables are
    // in place. The later removal needs no second call: a leaves the user list at once.
    md.ClassifyTables();
    EXPECT_EQ(Names(*md.UserTables()), (QStringList{u"a"_s, u"c"_s}));
    EXPECT_EQ(Names(*md.SystemTables()), QStringList{u"sqlite_sequence"_s});
    EXPECT_EQ(md.IndexCount(), 1);
    EXPECT_EQ(md.TriggerCount(), 1);
    EXPECT_EQ(a->Owner(), &md);
    EXPECT_EQ(md.RemoveTable(a), 0);
    EXPECT_EQ(Names(*md.UserTables()), QStringList{u"c"_s});
}

TEST(BaseMetadata, FindsTablesAndViewsByNormalisedNameFirstMatch)
{
    QuotePairScope quotes(u"[]"_s);
    TBaseMetadata md;
    TPlainTable* orders = AddTable(md, u"Orders"_s);
    AddTable(md, u"ORDERS"_s);   // a later equal name never wins
    TPlainTable* aux = AddTable(md, u"aux.Orders"_s);
    auto* view = new TBaseViewInfo();
    view->SetViewName(u"v"_s);
    md.Views()->Add(view);
    auto* both = new TBaseViewInfo();
    both->SetViewName(u"Orders"_s);
    md.Views()->Add(both);

    // Lookup ignores letter case and quotes and treats main as the default schema, so main.Orders
    // and Orders are one key. Other schemas stay apart: aux.orders finds its own table and
    // temp.Orders finds none. Views are not tables, hence the null for v.
    const struct { QString name; TBaseTableInfo* table; } cases[] = {
        {u"main.Orders"_s, orders}, {u"[Orders]"_s, orders}, {u"ORDERS"_s, orders},
        {u"\"main\".\"orders\""_s, orders}, {u"aux.orders"_s, aux}, {u"temp.Orders"_s, nullptr},
        {u"v"_s, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Starts from a non-null marker that is never dereferenced, so the rows without a match
        // prove that FindTable writes nullptr on a miss.
        TBaseTableInfo* found = reinterpret_cast<TBaseTableInfo*>(1);
        EXPECT_EQ(md.FindTable(c.name, found), c.table != nullptr);
        EXPECT_EQ(found, c.table);
    }
    QObject* obj = nullptr;
    EXPECT_TRUE(md.FindObject(u"v"_s, obj));
    EXPECT_EQ(obj, view);
    // Both a table and a view match this name; the table is returned.
    EXPECT_TRUE(md.FindObject(u"orders"_s, obj));
    EXPECT_EQ(obj, orders);
    EXPECT_FALSE(md.FindObject(u"nothing"_s, obj));
    EXPECT_EQ(obj, nullptr);

    // The index follows renames, removals and the quote option.
    TBaseTableInfo* found = nullptr;
    orders->SetTableName(u"Sales"_s);
    EXPECT_TRUE(md.FindTable(u"sales"_s, found));
    EXPECT_EQ(found, orders);
    EXPECT_TRUE(md.FindTable(u"Orders"_s, found));   // now the second table
    EXPECT_NE(found, orders);
    // Only aux.Orders and the view Orders still carry the name, and neither answers an unqualified
    // table lookup.
    md.RemoveTable(found);
    EXPECT_FALSE(md.FindTable(u"Orders"_s, found));
    TPlainTable* spaced = AddTable(md, u"order lines"_s);
    EXPECT_TRUE(md.FindTable(u"[order lines]"_s, found));
    // Changes the pair directly while tables are already indexed, so the lookup must work under
    // the new pair without the table being added again. The scope at the top still restores the
    // original pair.
    SetIdentifierQuotePair(u"\"\""_s);
    EXPECT_TRUE(md.FindTable(u"\"Order Lines\""_s, found));
    EXPECT_EQ(found, spaced);
}

TEST(BaseMetadata, RefreshRaisesOneErrorWithEveryMessage)
{
    TFailingMetadata md;
    try {
        // Errors are ignored only while the refresh runs: with the default setting it still raises
        // at the end, with a heading, a blank line and then each message closed by its own line
        // break.
        md.Refresh();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"The following errors were encountered while refreshing schema: \r\n\r\n"
                               u"table a: no such column\r\ntable b: bad\r\n"_s);
    }
    TBaseMetadata quiet;
    EXPECT_NO_THROW(quiet.Refresh());

    // Not ignoring: each failure is also shown as it happens.
    QStringList shown;
    // The lambda holds shown by reference, so the hook is reset below before that list goes out of
    // scope.
    SetApplicationExceptionHook([&](std::exception_ptr e, quintptr) { shown << ExceptionMessage(e); });
    md.SetIgnoreRefreshErrors(false);
    EXPECT_THROW(md.Refresh(), Exception);
    SetApplicationExceptionHook({});
    EXPECT_EQ(shown, (QStringList{u"table a: no such column"_s, u"table b: bad"_s}));
}

// The sort answers what a plain stable sort by CompareMetadataItems answers:
// lists already in order (one class, names equal but for letter case among
// them, which keep their places), out of order, and of mixed classes.
TEST(SortMetadataItems, GivesThePlainStableSortsOrder)
{
    const std::vector<std::vector<QString>> cases = {
        {u"a"_s, u"B"_s, u"b"_s, u"c"_s},
        {u"a"_s, u"b"_s, u"B"_s, u"[b]"_s, u"c"_s},
        {u"c"_s, u"a"_s, u"b"_s},
        {u"a"_s, u"c"_s, u"b"_s, u"d"_s},
        {u"x"_s},
        {},
    };
    for (const auto& names : cases) {
        // The view is put in front of the tables, so it has to move behind all of them; with the
        // empty name list it is the only item.
        for (bool withView : {false, true}) {
            std::vector<std::unique_ptr<TMetadataBaseItem>> items;
            for (const QString& name : names) {
                auto table = std::make_unique<TPlainTable>();
                table->SetTableName(name);
                items.push_back(std::move(table));
            }
            if (withView) {
                auto view = std::make_unique<TBaseViewInfo>();
                view->SetViewName(u"a"_s);
                items.insert(items.begin(), std::move(view));
            }
            TZelObjectList<TMetadataBaseItem> list(false);
            std::vector<TMetadataBaseItem*> plain;
            for (const auto& item : items) {
                list.Add(item.get());
                plain.push_back(item.get());
            }
            // The expected order comes from the same comparison on the same starting sequence.
            // Items such as B and b compare equal, so stability alone decides their places.
            std::stable_sort(plain.begin(), plain.end(), [](const TMetadataBaseItem* a, const TMetadataBaseItem* b) {
                return CompareMetadataItems(a, b) < 0;
            });
            SortMetadataItems(list);
            // Stops here if the counts differ, since the loop below indexes both lists by
            // position. It compares pointers rather than names, so two equal items that changed
            // places are noticed.
            ASSERT_EQ(list.Count(), qsizetype(plain.size()));
            for (std::size_t i = 0; i < plain.size(); ++i)
                EXPECT_EQ(list.Items(qsizetype(i)), plain[i]) << names.size() << " names, item " << i;
        }
    }
}

// Plain names are keyed at once, other names through quoting and splitting:
// under every quote pair both routes find the same table (a pair of one or no
// character, and one whose character a plain name may hold, included).
TEST(BaseMetadata, PlainAndQuotedNamesFindTheSameTableUnderEveryQuotePair)
{
    for (const QString& pair : {u"[]"_s, u"\"\""_s, u"``"_s, u"\""_s, QString(), u"xx"_s}) {
        SCOPED_TRACE(pair.toStdString());
        QuotePairScope quotes(pair);
        // Created inside the loop, after the pair is set, so each pair starts with an empty root
        // and its tables are added under that pair. It is also destroyed before the pair is
        // restored.
        TBaseMetadata md;
        TPlainTable* orders = AddTable(md, u"Orders"_s);
        TPlainTable* items = AddTable(md, u"aux.Items"_s);
        TPlainTable* boxes = AddTable(md, u"boxes"_s);
        // The expected answers are the same for each pair. Under "xx" the name boxes contains the
        // quote character itself and must still be found, and bare items misses because its table
        // lives in aux.
        const struct { QString name; TBaseTableInfo* table; } cases[] = {
            {u"orders"_s, orders}, {u"MAIN.orders"_s, orders}, {u"\"main\".\"Orders\""_s, orders},
            {u"[Orders]"_s, orders}, {u"aux.items"_s, items}, {u"\"aux\".\"ITEMS\""_s, items},
            {u"items"_s, nullptr}, {u"boxes"_s, boxes}, {u"main.[boxes]"_s, boxes}, {u"temp.boxes"_s, nullptr},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name.toStdString());
            TBaseTableInfo* found = nullptr;
            EXPECT_EQ(md.FindTable(c.name, found), c.table != nullptr);
            EXPECT_EQ(found, c.table);
        }
    }
}
