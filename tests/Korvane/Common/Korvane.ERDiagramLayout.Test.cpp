// The diagram's layout without a display: box sizes, hints, packing, anchors,
// line separation and the layout text, with fixed text measures, over chart
// boxes made by hand and over schemas read from real files.
#include "Korvane.ERDiagramLayout.h"

#include "Korvane.ERLayeredLayout.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.SQLite.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Seven pixels a character, eight in bold; rows 17, headers 22, key area 24.
class TFixedMetrics : public IERMetrics
{
public:
    int RowHeight() const override { return 17; }
    int HeaderHeight() const override { return 22; }
    int KeyWidth() const override { return 24; }
    int TextWidth(TERTextFont Font, const QString& Text) const override
    {
        // A 20-character text measures 160 in the three wide fonts and 140 in the others, so
        // expected widths can be worked out by hand.
        return int(Text.size()) * (Font == ertBodyBold || Font == ertHeader || Font == ertHeaderItalic ? 8 : 7);
    }
};

// Columns start as NOT NULL INTEGER without key flags, so their type text is the seven characters
// of INTEGER with no " ?"; tests change single columns afterwards.
TEREntity MakeEntity(const QString& name, const QStringList& columns, TEREntityKind kind = erkTable)
{
    TEREntity e;
    e.Name = name;
    e.Kind = kind;
    for (const QString& c : columns) {
        TERColumn* col = e.AddColumn();
        col->Name = c;
        col->DataType = u"INTEGER"_s;
        col->NotNull = true;
    }
    return e;
}

class ERLayoutTest : public ::testing::Test
{
protected:
    TFixedMetrics Metrics;
    // Layout keeps a pointer to Metrics, which is declared first so that it is built before the
    // layout and destroyed after it.
    TERDiagramLayout Layout{&Metrics};
    TERChartModel& Chart() { return *Layout.Chart(); }
};

} // namespace

TEST(ERMeasure, BoxSizesFollowTheShownTexts)
{
    const TFixedMetrics m;
    // With NOT NULL cleared below, the type text becomes "INTEGER ?", nine characters. The width
    // is then 7 + 24 + 28 + 63 = 122, just above the minimum of 120 that the header-only box gets.
    TEREntity plain = MakeEntity(u"t"_s, {u"a"_s, u"b"_s});
    for (const auto& c : plain.Columns())
        c->NotNull = false;
    // no key columns at the default density: a header-only box
    EXPECT_EQ(MeasureEntity(plain, erdKeysOnly, 0, m), QSize(120, 22));
    // all columns: rows, plus 4
    EXPECT_EQ(MeasureEntity(plain, erdAllColumns, 0, m), QSize(7 + 24 + 28 + 9 * 7, 2 * 17 + 22 + 4));   // "INTEGER ?"
    // nine relationships make room for the lines: ceil(9 / 2) * (17 + 2) + 22
    EXPECT_EQ(MeasureEntity(plain, erdAllColumns, 9, m).height(), 5 * 19 + 22);
    // Three relationships need ceil(3 / 2) * 19 + 22 = 60, exactly what the two rows need, so the
    // height does not grow. Nine need 117 and win over the rows.
    EXPECT_EQ(MeasureEntity(plain, erdAllColumns, 3, m).height(), 2 * 17 + 22 + 4);
    // a long name is clipped at 320
    TEREntity wide = MakeEntity(u"w"_s, {QString(60, u'x')});
    // Unclipped, the width would be 60 * 7 + 24 + 28 + 7 * 7 = 521.
    EXPECT_EQ(MeasureEntity(wide, erdAllColumns, 0, m).width(), 320);
    // the header: name + 16, the tag + 12
    TEREntity view = MakeEntity(QString(20, u'v'), {}, erkView);
    // This comes to 216, above the minimum, so the header alone sets the width of a box without
    // columns.
    EXPECT_EQ(MeasureEntity(view, erdAllColumns, 0, m).width(), 20 * 8 + 16 + 4 * 7 + 12);
    // a column: name (bold for a key) + key area + 28 + type text
    TEREntity keyed = MakeEntity(u"k"_s, {QString(10, u'n')});
    keyed.Columns()[0]->IsPrimaryKey = true;
    // A primary key is shown at this density, and its row needs 80 + 24 + 28 + 49 = 181, so the
    // minimum of 120 does not apply.
    EXPECT_EQ(MeasureEntity(keyed, erdKeysOnly, 0, m).width(), std::max(120, 10 * 8 + 24 + 28 + 7 * 7));
}

TEST(ERMeasure, TagsTypeTextsAndMarks)
{
    TEREntity view = MakeEntity(u"v"_s, {}, erkView);
    TEREntity fts = MakeEntity(u"f"_s, {}, erkVirtualTable);
    fts.ModuleName = u"fts5"_s;
    // With no module name the tag falls back to the general "Virtual Table"; a plain table has no
    // tag at all.
    TEREntity anon = MakeEntity(u"r"_s, {}, erkVirtualTable);
    TEREntity table = MakeEntity(u"t"_s, {});
    const struct { const TEREntity* entity; QString tag; } tags[] = {
        {&view, u"View"_s}, {&fts, u"fts5"_s}, {&anon, u"Virtual Table"_s}, {&table, QString()},
    };
    for (const auto& c : tags)
        EXPECT_EQ(EntityTag(*c.entity), c.tag) << c.entity->Name.toStdString();

    // One mark is shown per column, with PK before FK before U: the first row sets all three flags
    // and still reads PK. The second is unique as well, yet reads FK.
    const struct { bool pk, fk, unique, notNull; QString mark, type; } columns[] = {
        {true, true, true, false, u"PK"_s, u"INT"_s},   // a key column never shows " ?"
        {false, true, true, false, u"FK"_s, u"INT ?"_s},
        {false, false, true, true, u"U"_s, u"INT"_s},
        {false, false, false, false, QString(), u"INT ?"_s},
    };
    for (const auto& c : columns) {
        TERColumn col;
        col.DataType = u"INT"_s;
        col.IsPrimaryKey = c.pk;
        col.IsForeignKey = c.fk;
        col.IsUnique = c.unique;
        col.NotNull = c.notNull;
        SCOPED_TRACE(c.mark.toStdString());
        EXPECT_EQ(ColumnKeyMark(col), c.mark);
        EXPECT_EQ(ColumnTypeText(col), c.type);
    }
}

TEST(ERHints, EntityHintListsTwentyColumnsAndCountsTheRest)
{
    QStringList names;
    for (int i = 1; i <= 25; ++i)
        names << u"c%1"_s.arg(i);
    TEREntity e = MakeEntity(u"big"_s, names);
    e.Columns()[0]->IsPrimaryKey = true;
    e.Columns()[1]->IsForeignKey = true;
    // A column without a type must give its bare name, with no trailing space.
    e.Columns()[2]->DataType.clear();
    const QStringList lines = EntityHint(e).split(u"\r\n"_s);
    // One line for the name, twenty for columns and one for the remaining five make 22. This is an
    // ASSERT because the lines are indexed next.
    ASSERT_EQ(lines.size(), 22);
    EXPECT_EQ(lines[0], u"big"_s);
    EXPECT_EQ(lines[1], u"c1 INTEGER PK"_s);
    EXPECT_EQ(lines[2], u"c2 INTEGER FK"_s);
    EXPECT_EQ(lines[3], u"c3"_s);
    EXPECT_EQ(lines[20], u"c20 INTEGER"_s);
    EXPECT_EQ(lines[21], u"... and 5 more"_s);
    TEREntity fts = MakeEntity(u"docs"_s, {});
    fts.ModuleName = u"fts5"_s;
    // Without columns the hint is a single line, with the module name in parentheses after the
    // table name.
    EXPECT_EQ(EntityHint(fts), u"docs (fts5)"_s);
}

TEST(ERHints, RelationshipHintQuotesNamesAndLowersActions)
{
    TEREntity child = MakeEntity(u"order line"_s, {});
    TEREntity parent = MakeEntity(u"orders"_s, {});
    TERRelationship r;
    r.Child = &child;
    r.Parent = &parent;
    r.ChildColumns = {u"order id"_s, u"no"_s};
    r.ParentColumns = {u"id"_s, u"a\"b"_s};
    // Column names are quoted where they need it: the space and the embedded quote force quotes,
    // and the inner quote is doubled, while no and id stay bare. The entity name order line is not
    // quoted in spite of its space. With no actions set, the hint is one line.
    EXPECT_EQ(RelationshipHint(r), u"order line (\"order id\",no) -> orders (id,\"a\"\"b\")"_s);
    r.OnDeleteAction = u"CASCADE"_s;
    r.OnUpdateAction = u"SET NULL"_s;
    EXPECT_EQ(RelationshipHint(r).split(u"\r\n"_s),
              (QStringList{u"order line (\"order id\",no) -> orders (id,\"a\"\"b\")"_s, u"on delete cascade"_s,
                           u"on update set null"_s}));
}

TEST(ERLayoutFields, TabsSeparateAndQuotesHoldAField)
{
    // The second case holds a tab and a doubled quote inside a quoted field; they come out as a
    // tab and one quote. A trailing tab yields an empty last field, so "Z\t" has two fields and
    // "D" just one.
    const struct { QString line; QStringList fields; } cases[] = {
        {u"E\t1\t10\t20\tt"_s, {u"E"_s, u"1"_s, u"10"_s, u"20"_s, u"t"_s}},
        {u"E\t1\t10\t20\t\"a\tb\"\"c\""_s, {u"E"_s, u"1"_s, u"10"_s, u"20"_s, u"a\tb\"c"_s}},
        {u"Z\t"_s, {u"Z"_s, QString()}},
        {u"D"_s, {u"D"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(SplitLayoutFields(c.line), c.fields);
    }
}

TEST(ERChartBox, AnchorsAndSlots)
{
    TERChartBox box;
    // Edges are taken as position plus size: the right edge is 100 + 80 = 180, where
    // QRect::right() would give 179. The middle is 50 + 41 / 2 = 70 in integer arithmetic.
    box.Bounds = QRect(100, 50, 80, 41);
    EXPECT_EQ(box.ChartAnchor(6), QPoint(180, 70));    // middle of the right edge
    EXPECT_EQ(box.ChartAnchor(14), QPoint(100, 70));   // middle of the left edge
    // Slot 3 has no offset yet and answers with the middle of the left edge.
    EXPECT_EQ(box.ChartAnchor(3), QPoint(100, 70));
    box.SetAnchor(3, QPoint(80, 12));
    box.SetAnchor(16, QPoint(1, 1));   // ignored
    // Offsets are relative to the box's top left corner: 100 + 80 and 50 + 12.
    EXPECT_EQ(box.ChartAnchor(3), QPoint(180, 62));
    box.ClearAnchors();
    EXPECT_FALSE(box.HasAnchor(3));
    QList<int> slotList;
    for (int i = 0; i < TERChartBox::AnchorCount; ++i)
        slotList << TERChartBox::AnchorSlot(i);
    // Slots 6 and 14 are left out because they are the default middles of the right and left edge.
    // Number 8 is skipped too, so an index from 0 to 11 has to be mapped to its slot.
    EXPECT_EQ(slotList, (QList<int>{1, 2, 3, 4, 5, 7, 9, 10, 11, 12, 13, 15}));
    EXPECT_THROW(TERChartBox::AnchorSlot(12), std::out_of_range);
    EXPECT_THROW(TERChartBox::AnchorSlot(-1), std::out_of_range);
}

TEST_F(ERLayoutTest, PackComponentsPutsGroupsInRowsTallestFirst)
{
    // The starting positions are scattered on purpose: single boxes are placed by their size
    // alone.
    TERChartBox* a = Chart().AddBox(QRect(500, 500, 150, 100));
    TERChartBox* b = Chart().AddBox(QRect(-90, 7, 150, 300));
    TERChartBox* c = Chart().AddBox(QRect(3, 3, 150, 200));
    Layout.PackComponents();
    // rowWidth = round(sqrt(150 * 600 * 1.6)) = 379
    EXPECT_EQ(b->Bounds.topLeft(), QPoint(0, 0));
    // b ends at 150 and the gap is 40, so c starts at 190. The next box, a, would run from 380 to
    // 530, past the row width of 379, and so opens a row at 300 + 40.
    EXPECT_EQ(c->Bounds.topLeft(), QPoint(190, 0));
    EXPECT_EQ(a->Bounds.topLeft(), QPoint(0, 340));
    EXPECT_EQ(a->Bounds.size(), QSize(150, 100));
    // Packing starts at the origin; this step then shifts the whole chart so that its top left
    // corner lies at the margin, 40 in both directions.
    Layout.NormalizeOrigin();
    EXPECT_EQ(b->Bounds.topLeft(), QPoint(40, 40));
    EXPECT_EQ(c->Bounds.topLeft(), QPoint(230, 40));
    EXPECT_EQ(a->Bounds.topLeft(), QPoint(40, 380));
}

TEST_F(ERLayoutTest, ConnectedBoxesMoveAsOneGroupAndAWideGroupHasARowOfItsOwn)
{
    TERChartBox* p = Chart().AddBox(QRect(0, 0, 100, 50));
    TERChartBox* q = Chart().AddBox(QRect(900, 60, 100, 50));   // linked to p: one group 1000 wide
    TERChartBox* s = Chart().AddBox(QRect(0, 0, 100, 30));
    TERChartBox* t = Chart().AddBox(QRect(0, 0, 100, 20));
    // The link joins q and p into one group with bounds of 1000 by 110. By the formula of the test
    // above the row width is round(sqrt(115000 * 1.6)) = 429, narrower than the group, so the next
    // row starts at 110 + 40 = 150.
    Chart().AddConnection(q, p);
    Layout.PackComponents();
    EXPECT_EQ(p->Bounds.topLeft(), QPoint(0, 0));
    EXPECT_EQ(q->Bounds.topLeft(), QPoint(900, 60));   // kept its place in the group
    EXPECT_EQ(s->Bounds.topLeft(), QPoint(0, 150));    // a new row below the wide group
    EXPECT_EQ(t->Bounds.topLeft(), QPoint(140, 150));
}

TEST_F(ERLayoutTest, AnchorsMeetTheKeyRowsAndRunOutAfterTwelve)
{
    // Column names are matched without regard to case, so B finds the second row. Its middle is at
    // 49 and that of d at 83, which averages to 66.
    TEREntity e = MakeEntity(u"t"_s, {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s});
    Layout.SetDensity(erdAllColumns);
    Layout.Rebuild(false);   // takes the metrics
    // rows 2 and 4 of the shown columns: the average of their middles
    EXPECT_EQ(Layout.ColumnAnchorOffset(&e, {u"B"_s, u"d"_s}), ((22 + 2 + 17 + 8) + (22 + 2 + 3 * 17 + 8)) / 2);
    // -1 means that there is no row to aim at, because the name is unknown or there is no entity.
    EXPECT_EQ(Layout.ColumnAnchorOffset(&e, {u"zz"_s}), -1);
    EXPECT_EQ(Layout.ColumnAnchorOffset(nullptr, {u"a"_s}), -1);

    TERChartBox* box = Chart().AddBox(QRect(0, 0, 120, 200));
    // These stand for the box at the other end of the line: its position decides which side the
    // anchor goes on.
    const QRect right(500, 0, 10, 10), left(-500, 0, 10, 10);
    QList<int> points;
    for (int i = 0; i < 13; ++i)
        points << Layout.ChooseAnchor(box, i % 2 ? left : right, &e, {u"a"_s});
    // Slots are handed out in order whichever side is asked for, so right and left calls alternate
    // through 1, 2, 3 and on. The thirteenth call finds none free and, being a right one, gets the
    // default 6.
    EXPECT_EQ(points, (QList<int>{1, 2, 3, 4, 5, 7, 9, 10, 11, 12, 13, 15, 6}));
    EXPECT_EQ(box->ChartAnchor(1), QPoint(120, 22 + 2 + 8));   // right side
    EXPECT_EQ(box->ChartAnchor(2), QPoint(0, 22 + 2 + 8));     // left side

    // no shown columns: the default middle of the side
    Layout.SetDensity(erdEntityOnly);
    // A new box has its slots free, so 14 and 6 come from the density and not from running out.
    TERChartBox* other = Chart().AddBox(QRect(0, 0, 120, 40));
    EXPECT_EQ(Layout.ChooseAnchor(other, left, &e, {u"a"_s}), 14);
    EXPECT_EQ(Layout.ChooseAnchor(other, right, &e, {u"a"_s}), 6);
}

TEST_F(ERLayoutTest, LinesOnOneColumnAreSpreadUnlessAShiftRunsThroughABox)
{
    // The entities have no columns, so the lines leave and enter at the middles of the box sides.
    TEREntity ce = MakeEntity(u"c"_s, {}), pe = MakeEntity(u"p"_s, {});
    TERRelationship r1, r2;
    r1.Child = r2.Child = &ce;
    r1.Parent = r2.Parent = &pe;
    TERChartBox* c1 = Chart().AddBox(QRect(0, 0, 100, 40));
    TERChartBox* c2 = Chart().AddBox(QRect(0, 200, 100, 40));
    TERChartBox* p1 = Chart().AddBox(QRect(300, 100, 100, 40));
    TERChartBox* p2 = Chart().AddBox(QRect(300, 300, 100, 40));
    TERChartConnection* l1 = Chart().AddConnection(c1, p1);
    TERChartConnection* l2 = Chart().AddConnection(c2, p2);
    l1->Relationship = &r1;
    l2->Relationship = &r2;
    Layout.RouteConnections();
    ASSERT_EQ(Layout.Routes().size(), 2u);
    // out of the right side, down the middle of the gap, into the left side
    EXPECT_EQ(l1->Polyline(), (QList<QPoint>{{100, 20}, {200, 20}, {200, 120}, {300, 120}}));
    // Points stores just the inner corner, the x of the vertical run and the y where it ends;
    // Polyline adds the two anchors and the first corner.
    EXPECT_EQ(l2->Points, QList<QPoint>{QPoint(200, 320)});
    Layout.SeparateLines();
    // Both runs were at x = 200, although one spans y 20 to 120 and the other 220 to 320. They end
    // up 7 apart around that column.
    EXPECT_EQ(l1->Points, QList<QPoint>{QPoint(197, 120)});
    EXPECT_EQ(l2->Points, QList<QPoint>{QPoint(204, 320)});

    // a box just right of the column keeps the second line where it was
    Chart().AddBox(QRect(202, 250, 10, 10));
    // Routing again puts both runs back at 200. Moving the second to 204 would take it through the
    // new box, at x 202 and y 250, so it stays; the first run ends at y 120 and can still move.
    Layout.RouteConnections();
    Layout.SeparateLines();
    EXPECT_EQ(l1->Points, QList<QPoint>{QPoint(197, 120)});
    EXPECT_EQ(l2->Points, QList<QPoint>{QPoint(200, 320)});
}

TEST(ERChartRouting, LinesGoAroundBoxesInTheWay)
{
    TERChartModel chart;
    TERChartBox* c = chart.AddBox(QRect(0, 0, 100, 40));
    TERChartBox* p = chart.AddBox(QRect(400, 0, 100, 40));
    TERChartBox* wall = chart.AddBox(QRect(150, -100, 200, 300));   // fills the whole gap
    TERChartConnection* line = chart.AddConnection(c, p);
    line->Relationship = nullptr;
    chart.RouteConnections();
    const QList<QPoint> path = line->Polyline();
    // The exact detour is left open. The checks cover what a valid one needs: both ends on their
    // anchors, right angles throughout, and no segment through the wall.
    ASSERT_GE(path.size(), 4);
    EXPECT_EQ(path.front(), QPoint(100, 20));
    EXPECT_EQ(path.back(), QPoint(400, 20));
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        const QPoint a = path[i], b = path[i + 1];
        EXPECT_TRUE(a.x() == b.x() || a.y() == b.y()) << i;   // rectilinear
        // A segment with equal y is tested as a horizontal run, otherwise as a vertical one.
        const bool crosses = a.y() == b.y() ? HorizontalRunCrosses(a.y(), a.x(), b.x(), wall->Bounds)
                                            : VerticalRunCrosses(a.x(), a.y(), b.y(), wall->Bounds);
        EXPECT_FALSE(crosses) << i;
    }
    // a box referring to itself loops out of the right side and back in
    TERChartConnection* self = chart.AddConnection(c, c);
    self->SourcePoint = 6;
    self->DestPoint = 6;
    // The box is at the origin, so this offset is the point (100, 30) on its right edge. Moving
    // the source there keeps the two ends apart; with both at slot 6 they would share (100, 20).
    c->SetAnchor(1, QPoint(100, 30));
    self->SourcePoint = 1;
    chart.RouteConnections();
    EXPECT_EQ(self->Polyline(), (QList<QPoint>{{100, 30}, {120, 30}, {120, 20}, {100, 20}}));
}

// --- over schemas of real files ---------------------------------------------

namespace {

// Creates a real database file, reads its schema and lays it out. Db, Model and Metrics are
// declared before Layout, so each object is destroyed before the ones it points to.
class ERDiagramTest : public ZelTest::TSQLiteFileTest
{
protected:
    void Open(const QString& sql)
    {
        Db.SetSQLite3Driver(&FDriver);
        Db.SetFileName(Path(u"d.db"_s));
        Db.SetAliasName(u"d"_s);
        Db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        Db.Execute(sql);
        Model.SetDatabase(&Db);
        Model.Refresh();
        // Set before the metadata is attached, so that the first automatic write is counted too.
        Layout.OnLayoutChange = [this] { ++Changes; };
        Layout.SetCurrentMetadata(&Model);
    }
    // The name must exist in the schema: the result of FindEntity is used without a check.
    TERChartBox* Box(const QString& name) { return Layout.Schema().FindEntity(name)->Handle; }
    // The first layout text is written from the event loop, so a test has to pump until it is
    // there before it compares or replaces it.
    bool Settled() { return ZelTest::PumpUntil([this] { return !Layout.Layout().isEmpty(); }); }
    QStringList Lines() { return Layout.Layout().split(u"\r\n"_s, Qt::SkipEmptyParts); }

    TDLSQLiteDatabase Db;
    TDLSQLiteMetadata Model;
    TFixedMetrics Metrics;
    TERDiagramLayout Layout{&Metrics};
    int Changes = 0;
};

// b refers to a, and c stands alone, so the chart has three boxes and one line.
const QString kThree = u"create table a (id integer primary key);"
                       u"create table b (id integer primary key, a_id int references a(id));"
                       u"create table c (id integer primary key);"_s;

} // namespace

TEST_F(ERDiagramTest, OneTableSitsAtTheMarginWithTheMarginObjectBeyondIt)
{
    Open(u"create table only_one (id integer primary key, name text)"_s);
    TERChartBox* box = Box(u"only_one"_s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Bounds.topLeft(), QPoint(40, 40));
    ASSERT_NE(Layout.MarginObject(), nullptr);
    EXPECT_FALSE(Layout.MarginObject()->Visible);
    EXPECT_EQ(Layout.MarginObject()->Bounds,
              QRect(40 + box->Bounds.width() + 39, 40 + box->Bounds.height() + 39, 1, 1));
    // no layout yet: the automatic arrangement is written later
    ASSERT_TRUE(Settled());
    // The lines hold the zoom, the density, and for a box its density, left, top and name.
    EXPECT_EQ(Lines(), (QStringList{u"Z\t100"_s, u"D\t1"_s, u"E\t1\t40\t40\tonly_one"_s}));
    EXPECT_EQ(Changes, 1);
}

TEST_F(ERDiagramTest, TheLayoutTextRestoresPositionsAndKeepsOtherDensities)
{
    Open(kThree);
    ASSERT_TRUE(Settled());
    // The text is irregular on purpose: lone \n and \r as line ends, a line for another density,
    // one without a name, one with a left that is no number, and one for an unknown table.
    const QString text = u"Z\t150\r\nD\t1\nE\t1\t300\t310\ta\rE\t1\t500\t510\tb\r\nE\t1\t700\t710\tc\r\n"
                         u"E\t2\t1\t2\ta\r\nE\t1\t9\t9\r\nE\t1\tx\t77\tc\r\nE\t1\t5\t5\tnobody\r\n"_s;
    Layout.SetLayout(text);
    EXPECT_EQ(Layout.Chart()->Zoom(), 150);
    EXPECT_EQ(Box(u"a"_s)->Bounds.topLeft(), QPoint(300, 310));
    EXPECT_EQ(Box(u"b"_s)->Bounds.topLeft(), QPoint(500, 510));
    // the later line for c: a left that is no number keeps the current one
    EXPECT_EQ(Box(u"c"_s)->Bounds.topLeft(), QPoint(700, 77));
    // every box placed: nothing to write back
    ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    // The text is kept as it was given, irregular line ends included, as long as nothing changes.
    EXPECT_EQ(Layout.Layout(), text);
    // a change writes it again: the other density's line is kept, the short line dropped
    Layout.StepZoom(10);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return Layout.Layout() != text; }));
    // Lines of the other density come first, then the current boxes. c is written with its merged
    // position, 700 and 77, and the line for the unknown table is gone.
    EXPECT_EQ(Lines(), (QStringList{u"Z\t160"_s, u"D\t1"_s, u"E\t2\t1\t2\ta"_s, u"E\t1\t300\t310\ta"_s,
                                    u"E\t1\t500\t510\tb"_s, u"E\t1\t700\t77\tc"_s}));
}

TEST_F(ERDiagramTest, ZoomAndDensityLinesAreClamped)
{
    Open(kThree);
    ASSERT_TRUE(Settled());
    // Numbers are held between 20 and 400. The third case follows a zoom of 400 and gives 100, so
    // an unreadable zoom is reset and not kept.
    const struct { QString zoom; int expected; } zooms[] = {
        {u"10"_s, 20}, {u"1000"_s, 400}, {u"big"_s, 100}, {u"250"_s, 250},
    };
    for (const auto& c : zooms) {
        SCOPED_TRACE(c.zoom.toStdString());
        Layout.SetLayout(u"Z\t"_s + c.zoom + u"\r\nD\t1\r\nE\t1\t40\t40\ta\r\n"_s);
        EXPECT_EQ(Layout.Chart()->Zoom(), c.expected);
    }
    // density 7 selects all columns and rebuilds for it
    Layout.SetLayout(u"D\t7\r\nE\t2\t60\t70\tb\r\n"_s);
    EXPECT_EQ(Layout.Density(), erdAllColumns);
    // The line for density 2 was applied although the text asked for 7, so the density is limited
    // before box lines are matched against it.
    EXPECT_EQ(Box(u"b"_s)->Bounds.topLeft(), QPoint(60, 70));
    Layout.SetLayout(u"D\tlots\r\n"_s);   // not a number: kept
    EXPECT_EQ(Layout.Density(), erdAllColumns);
}

TEST_F(ERDiagramTest, BoxesTheTextDoesNotNameGoInRowsBelowAndTheTextIsWrittenAgain)
{
    Open(kThree);
    ASSERT_TRUE(Settled());
    Layout.SetLayout(u"D\t1\r\nE\t1\t100\t100\ta\r\n"_s);
    const TERChartBox* a = Box(u"a"_s);
    EXPECT_EQ(a->Bounds.topLeft(), QPoint(100, 100));
    // b goes one gap of 40 below the bottom of the restored box.
    const int below = 100 + a->Bounds.height() + 40;
    EXPECT_EQ(Box(u"b"_s)->Bounds.topLeft(), QPoint(100, below));
    // the row is as wide as the placed boxes: the next one starts a row of its own
    EXPECT_EQ(Box(u"c"_s)->Bounds.topLeft(), QPoint(100, below + Box(u"b"_s)->Bounds.height() + 40));
    // The text set above had two lines; five means that the zoom, the density and three boxes have
    // been written.
    ASSERT_TRUE(ZelTest::PumpUntil([this] { return Lines().size() == 5; }));
    EXPECT_TRUE(Lines().contains(u"E\t1\t100\t%1\tb"_s.arg(below)));
}

TEST_F(ERDiagramTest, ANameWithATabDoesNotSurviveTheText)
{
    Open(u"create table \"tab\there\" (id integer primary key); create table plain (id integer primary key);"_s);
    ASSERT_TRUE(Settled());
    const QPoint where = Box(u"tab\there"_s)->Bounds.topLeft();
    // The tab in the name is not quoted, so it splits the name into two fields and the line
    // matches no table. That box is then treated as one the text does not name.
    Layout.SetLayout(u"D\t1\r\nE\t1\t500\t500\ttab\there\r\nE\t1\t900\t900\tplain\r\n"_s);
    EXPECT_EQ(Box(u"plain"_s)->Bounds.topLeft(), QPoint(900, 900));
    EXPECT_NE(Box(u"tab\there"_s)->Bounds.topLeft(), QPoint(500, 500));
    EXPECT_NE(Box(u"tab\there"_s)->Bounds.topLeft(), where);   // placed below the restored box
}

TEST_F(ERDiagramTest, AMoveWritesTheLayoutAndReroutesLater)
{
    Open(kThree);
    ASSERT_TRUE(Settled());
    TERChartBox* b = Box(u"b"_s);
    const TERChartConnection* line = Layout.Chart()->Connections().front().get();
    ASSERT_EQ(line->Source, b);
    Layout.Chart()->MoveBox(b, QPoint(900, 40));
    EXPECT_TRUE(Lines().contains(u"E\t1\t900\t40\tb"_s));   // at once
    // later: the margin object follows the content and the line leaves b where it is now
    const auto marginFollows = [this] {
        // The margin object is left out of the bounds; otherwise it would count as content and be
        // pushed further by its own position.
        const QRect content = Layout.Chart()->ContentBounds(Layout.MarginObject());
        return Layout.MarginObject()->Bounds.topLeft()
            == QPoint(content.x() + content.width() + 39, content.y() + content.height() + 39);
    };
    // Fails if the move rerouted at once: the text is written immediately, the margin object and
    // the lines follow from the event loop.
    EXPECT_FALSE(marginFollows());
    ASSERT_TRUE(ZelTest::PumpUntil(marginFollows));
    EXPECT_EQ(line->Polyline().front(), b->ChartAnchor(line->SourcePoint));
    EXPECT_EQ(line->Polyline().back(), Box(u"a"_s)->ChartAnchor(line->DestPoint));
    // The line may leave on either side of b, depending on where a lies.
    EXPECT_TRUE(line->Polyline().front().x() == 900 || line->Polyline().front().x() == 900 + b->Bounds.width());
}

TEST_F(ERDiagramTest, ZoomStaysInBoundsAndFitsWithoutEnlarging)
{
    Open(kThree);
    ASSERT_TRUE(Settled());
    Layout.SetZoom(5);
    EXPECT_EQ(Layout.Chart()->Zoom(), 20);
    Layout.SetZoom(900);
    EXPECT_EQ(Layout.Chart()->Zoom(), 400);
    Layout.ZoomToFit(QSize(10000, 10000));   // fits already: 100, never more
    EXPECT_EQ(Layout.Chart()->Zoom(), 100);
    const QRect content = Layout.Chart()->ContentBounds(Layout.MarginObject()).adjusted(-40, -40, 40, 40);
    // The content with its margin of 40 all round needs twice this width but just this height; the
    // tighter direction decides, hence 50.
    Layout.ZoomToFit(QSize(content.width() / 2, content.height()));
    EXPECT_EQ(Layout.Chart()->Zoom(), 50);
    Layout.ZoomToFit(QSize(0, 500));   // no client area: unchanged
    EXPECT_EQ(Layout.Chart()->Zoom(), 50);
}

TEST_F(ERDiagramTest, MissingParentsAreCountedNeverDrawnAndARefreshRebuilds)
{
    Open(u"create table a (id integer primary key, x int references nowhere(id));"_s);
    // The reference to a missing table stays in the schema's list, but there is no box to draw a
    // line to.
    EXPECT_EQ(Layout.Schema().Relationships().size(), 1u);
    EXPECT_TRUE(Layout.Chart()->Connections().empty());
    Db.Execute(u"create table b (id integer primary key, a_id int references a(id))"_s);
    Model.Refresh();
    // The layout is told about the refresh by hand here, after the model has read the new table.
    Layout.MetadataAfterRefresh(&Model);
    EXPECT_NE(Layout.Schema().FindEntity(u"b"_s), nullptr);
    EXPECT_EQ(Layout.Chart()->Connections().size(), 1u);
    // Detaching the metadata clears the boxes and the text together.
    Layout.SetCurrentMetadata(nullptr);
    EXPECT_FALSE(Layout.HasBoxes());
    EXPECT_TRUE(Layout.Layout().isEmpty());
    Layout.ArrangeAutomatically();   // an empty chart: nothing
    Layout.ZoomToFit(QSize(100, 100));
    EXPECT_FALSE(Layout.HasBoxes());
}

TEST_F(ERDiagramTest, TheLayeredLayoutPutsChildrenBeforeTheirParents)
{
    Open(u"create table root (id integer primary key);"
         u"create table mid (id integer primary key, root_id int references root(id));"
         u"create table leaf (id integer primary key, mid_id int references mid(id));"_s);
    // Lines run from child to parent and the ranks go from left to right, so the deepest child has
    // the smallest x.
    const int leaf = Box(u"leaf"_s)->Bounds.x(), mid = Box(u"mid"_s)->Bounds.x(), root = Box(u"root"_s)->Bounds.x();
    EXPECT_LT(leaf, mid);
    EXPECT_LT(mid, root);
    // boxes never overlap
    const auto& boxes = Layout.Chart()->Boxes();
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(boxes[i]->Bounds.intersects(boxes[j]->Bounds)) << i << " " << j;
    const QByteArray dot = DotLayoutSource(*Layout.Chart(), Layout.MarginObject());
    EXPECT_TRUE(dot.contains("rankdir=\"LR\""));
    // One edge for each reference: leaf to mid and mid to root.
    EXPECT_EQ(dot.count("->"), 2);
}
