// The structure compare on the schema models of two real files: entries in
// the order of the kinds and of the left side, the four named-text lists of
// a table, definitions compared with white space normalised, two chosen
// objects, and the definition texts.
#include "Korvane.Compare.Structure.h"

#include "Korvane.Compare.Fixture.h"
#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;
using KorvaneTest::TCompareTest;

namespace {

// Compare turns two scripts into real files, opens them as sides and fills FComparison. Entries
// and Differences then flatten the result into short strings, so that a test can check a whole
// list, its order included, with one comparison. Enum values appear in them as numbers, so
// reordering an enum changes the expected texts.
class CompareStructureTest : public TCompareTest
{
protected:
    // Compares the whole files made from the two scripts.
    void Compare(const QString& left, const QString& right)
    {
        // The counter goes up here and is reused for the right file, so a pair shares its number
        // and a second call in one test gets new names.
        FLeft = OpenSide(MakeFile(u"left%1.db"_s.arg(++FFiles), left));
        FRight = OpenSide(MakeFile(u"right%1.db"_s.arg(FFiles), right));
        CompareStructure(&FLeft->Model, &FRight->Model, FComparison);
    }
    // The display name must match exactly, so a pair with different names is found as "lonely /
    // x". Without a match the result is null, which Differences accepts but a direct call on the
    // entry does not.
    const TComparedObject* Entry(const QString& name) const
    {
        for (const auto& entry : FComparison.Objects())
            if (entry->DisplayName() == name)
                return entry.get();
        return nullptr;
    }
    // kind:name:presence:structure per entry.
    QStringList Entries() const
    {
        QStringList lines;
        // For example "0:m_only_left:1:0" is a table, left only, structure not compared, and
        // "1:v1:0:1" is a view on both sides with the same structure.
        for (const auto& e : FComparison.Objects())
            lines << u"%1:%2:%3:%4"_s.arg(e->Kind()).arg(e->DisplayName()).arg(e->Presence()).arg(e->Structure());
        return lines;
    }
    // change|category|name|left|right per difference.
    static QStringList Differences(const TComparedObject* entry)
    {
        QStringList lines;
        if (entry)
            for (const auto& d : entry->Differences())
                lines << u"%1|%2|%3|%4|%5"_s.arg(d->Kind()).arg(d->Category()).arg(d->Name(), d->LeftText(), d->RightText());
        return lines;
    }

    std::unique_ptr<KorvaneTest::TCompareSideFile> FLeft, FRight;
    TComparison FComparison;
    int FFiles = 0;
};

} // namespace

TEST(CompareTextRoutines, WhiteSpaceSemicolonAndLineBreak)
{
    // A run of blanks, tabs and line breaks becomes one space, and both ends are trimmed.
    EXPECT_EQ(NormalizeWhitespace(u" \tcreate\r\n  view v\nas  select 1 \r"_s), u"create view v as select 1"_s);
    EXPECT_EQ(NormalizeWhitespace(u"\r\n\t "_s), QString());
    // An existing semicolon is not doubled, white space after it goes, and a text of nothing but
    // white space stays empty instead of becoming a lone semicolon.
    const struct { QString in, out; } semicolons[] = {
        {u"select 1"_s, u"select 1;"_s}, {u"select 1;  \r\n"_s, u"select 1;"_s}, {u"  \n"_s, QString()},
    };
    for (const auto& c : semicolons)
        EXPECT_EQ(EnsureSemicolon(c.in), c.out) << c.in.toStdString();
    // The first break in the text decides, even if others follow, and CR LF counts as one. A text
    // without a break gets CRLF.
    const struct { QString in, out; } breaks[] = {
        {u"a\nb\r\n"_s, u"\n"_s}, {u"a\r\nb"_s, u"\r\n"_s}, {u"a\rb\n"_s, u"\r"_s}, {u"ab"_s, u"\r\n"_s},
    };
    for (const auto& c : breaks)
        EXPECT_EQ(LineBreakOf(c.in), c.out);
}

TEST_F(CompareStructureTest, EntriesFollowTheKindsAndTheLeftOrderWithRightOnlyOnesLast)
{
    // The right script creates its tables in another order, and has a trigger on a table and one
    // on a view, which both end up in the trigger group.
    Compare(u"create table b(x); create table a(y); create table m_only_left(z);"
            u" create view v1 as select x from b; create virtual table ft using fts5(body);"
            u" create trigger tb after insert on b begin select 1; end;"
            u" create trigger tv instead of insert on v1 begin select 1; end;"_s,
            u"create table a(y); create table b(x); create table c_only_right(z);"
            u" create view v1 as select x from b; create virtual table ft using fts5(body);"
            u" create trigger tb after insert on b begin select 1; end;"
            u" create trigger tv instead of insert on v1 begin select 1; end;"_s);
    // The model lists tables by name; the right-only table comes after the
    // left's even though its name sorts first. No system table and no
    // shadow table of ft is ever an entry.
    EXPECT_EQ(Entries(), (QStringList {u"0:a:0:1"_s, u"0:b:0:1"_s, u"0:m_only_left:1:0"_s, u"0:c_only_right:2:0"_s,
                                       u"1:v1:0:1"_s, u"2:ft:0:1"_s, u"3:tb:0:1"_s, u"3:tv:0:1"_s}));
    // CompareStructure sets this flag itself; the fixture does not.
    EXPECT_TRUE(FComparison.Compared());
}

TEST_F(CompareStructureTest, ColumnOrderAndWhiteSpaceCountForNothingButTypesCountExactly)
{
    Compare(u"create table reordered(a integer, b text); create table spaced(a integer,\r\n  b text);"
            u" create table typed(Id integer)"_s,
            u"create table reordered(b text, a integer); create table spaced(a integer, b text);"
            u" create table typed(id INTEGER)"_s);
    EXPECT_EQ(Entry(u"reordered"_s)->Structure(), cvSame);
    // The note tells apart two kinds of equality: reordered columns leave texts that differ even
    // after white space is normalised, while spaced below becomes identical and gets no note.
    EXPECT_EQ(Entry(u"reordered"_s)->Note(), u"The two are written differently but mean the same."_s);
    EXPECT_EQ(Entry(u"spaced"_s)->Structure(), cvSame);
    EXPECT_EQ(Entry(u"spaced"_s)->Note(), QString());
    // Id and id are taken as the same column and shown in the left spelling, but the type is
    // compared letter by letter.
    EXPECT_EQ(Differences(Entry(u"typed"_s)), QStringList {u"2|0|Id|integer|INTEGER"_s});
    EXPECT_EQ(Entry(u"typed"_s)->Structure(), cvDiffers);
}

TEST_F(CompareStructureTest, ColumnTextsCarryEveryPartOfTheDefinition)
{
    Compare(u"create table t(a integer not null default 5 collate nocase unique check (a  >  0),"
            u" g as (a *  2) stored, gone text); create table s(x)"_s,
            u"create table t(a integer, g as (a * 2) stored, extra blob); create table s(x)"_s);
    // A column's text is its type followed by its constraints, with the CHECK expression rewritten
    // in one form, so "a  >  0" becomes "[a] > 0". Column g differs in spacing alone and is not
    // listed. The right-only column comes after those of the left.
    EXPECT_EQ(Differences(Entry(u"t"_s)),
              (QStringList {u"2|0|a|integer NOT NULL DEFAULT 5 COLLATE nocase UNIQUE CHECK ([a] > 0)|integer"_s,
                            u"0|0|gone|text|"_s, u"1|0|extra||blob"_s}));
}

TEST_F(CompareStructureTest, ConstraintsAreKeyedByNameOrBySortedText)
{
    Compare(u"create table checks(a, b, check (b > 0), check (a > 0));"
            u" create table named(a, constraint pos check (a > 0));"
            u" create table pk(a integer primary key, b);"
            u" create table fk(p references checks(a) on delete cascade)"_s,
            u"create table checks(a, b, check (a > 0), check (b > 0));"
            u" create table named(a, check (a > 0));"
            u" create table pk(a integer, b, primary key (a));"
            u" create table fk(p, foreign key (p) references checks(a) on delete cascade)"_s);
    // Unnamed checks are numbered after their texts are sorted, so the order in which they were
    // declared makes no difference.
    EXPECT_EQ(Entry(u"checks"_s)->Structure(), cvSame);
    // A name on one side gives two different keys, "CHECK pos" and "CHECK #0". The same condition
    // is therefore reported as one left-only and one right-only constraint, not as a change.
    EXPECT_EQ(Differences(Entry(u"named"_s)),
              (QStringList {u"0|2|CHECK pos|[a] > 0|"_s, u"1|2|CHECK #0||[a] > 0"_s}));
    // The key is the same on both sides, but the text also says where the constraint was declared,
    // so moving it from the column to the table is a change. The foreign key below behaves alike.
    EXPECT_EQ(Differences(Entry(u"pk"_s)), QStringList {u"2|2|PRIMARY KEY|(a) on the column|(a) on the table"_s});
    EXPECT_EQ(Differences(Entry(u"fk"_s)),
              QStringList {u"2|2|FOREIGN KEY #0|(p) REFERENCES checks(a) ON DELETE CASCADE on the column|"
                           u"(p) REFERENCES checks(a) ON DELETE CASCADE on the table"_s});
}

TEST_F(CompareStructureTest, IndexesAndTableOptions)
{
    Compare(u"create table t(a, b); create unique index ti on t(a) where b  is not null;"
            u" create table s(k text primary key) strict; create table w(k text primary key) without rowid, strict"_s,
            u"create table t(a, b); create index ti on t(a);"
            u" create table s(k text primary key); create table w(k text primary key) without rowid"_s);
    // An index is reported under its table, in one text that holds uniqueness, columns and
    // condition, so losing two of them is still a single change.
    EXPECT_EQ(Differences(Entry(u"t"_s)), QStringList {u"2|1|ti|UNIQUE (a) WHERE [b] IS NOT NULL|(a)"_s});
    // Options on one side alone count as left only (0), whereas w has options on both sides and is
    // reported as changed (2).
    EXPECT_EQ(Differences(Entry(u"s"_s)), QStringList {u"0|3|Table options|STRICT|"_s});
    EXPECT_EQ(Differences(Entry(u"w"_s)), QStringList {u"2|3|Table options|WITHOUT ROWID, STRICT|WITHOUT ROWID"_s});
}

TEST_F(CompareStructureTest, DefinitionsDifferInAnythingButWhiteSpace)
{
    Compare(u"create table t(a); create view v as select a from t; create view w as  select a\nfrom t;"
            u" create trigger tr after insert on t begin select 1; end"_s,
            u"create table t(a); create view v as SELECT a from t; create view w as select a from t;"
            u" create trigger tr after insert on t begin select 2; end"_s);
    // Views and triggers are compared as text, so even the letter case of a keyword counts. The
    // expected texts start with CREATE VIEW because SQLite stores the beginning of the statement
    // in that form.
    EXPECT_EQ(Differences(Entry(u"v"_s)),
              QStringList {u"2|4|v|CREATE VIEW v as select a from t|CREATE VIEW v as SELECT a from t"_s});
    EXPECT_EQ(Entry(u"w"_s)->Structure(), cvSame);
    EXPECT_EQ(Entry(u"tr"_s)->Structure(), cvDiffers);
}

TEST_F(CompareStructureTest, TwoChosenObjects)
{
    FLeft = OpenSide(MakeFile(u"l.db"_s, u"create table t(a); create table u(a, b); create table lonely(a)"_s));
    // Here t is a view while the left has a table of that name, which gives the first case its
    // pair of different kinds.
    FRight = OpenSide(MakeFile(u"r.db"_s, u"create view t as select 1 as a; create table u(a); create table x(a)"_s));
    // An empty right name stands for the left one, as with u. A name missing on one side gives a
    // one-sided entry, and a left name found nowhere gives no entry, though the comparison still
    // counts as done.
    struct { QString left, right; QStringList entries; QString note; } cases[] = {
        {u"t"_s, QString(), {u"0:t:0:0"_s}, u"The two are not the same kind of object."_s},
        {u"u"_s, QString(), {u"0:u:0:2"_s}, QString()},
        {u"lonely"_s, u"x"_s, {u"0:lonely / x:0:1"_s}, u"The two are written differently but mean the same."_s},
        {u"lonely"_s, u"nowhere"_s, {u"0:lonely:1:0"_s}, u"There is no object of that name on the other side."_s},
        {QString(), u"x"_s, {u"0:x:2:0"_s}, u"There is no object of that name on the other side."_s},
        {u"nowhere"_s, QString(), {}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.left + u'|' + c.right).toStdString());
        // The same FComparison serves all cases, so each call has to drop the entries of the one
        // before.
        CompareTwoObjects(&FLeft->Model, &FRight->Model, c.left, c.right, FComparison);
        EXPECT_EQ(Entries(), c.entries);
        EXPECT_TRUE(FComparison.Compared());
        // The list is empty in the last case, and front() must not be called on it.
        if (!c.entries.isEmpty())
            EXPECT_EQ(FComparison.Objects().front()->Note(), c.note);
    }
}

TEST_F(CompareStructureTest, DefinitionTextListsTheIndexesByNameInTheTablesLineBreak)
{
    FLeft = OpenSide(MakeFile(u"d.db"_s, u"create table t(\n  a unique,\n  b\n); create index b_idx on t(b);"
                                        u" create index A_idx on t(a); create view v as select 1;"_s));
    // A_idx comes first although b_idx was created before it, and the index SQLite makes for the
    // unique column is not listed. The statements are joined with LF because the table's own text
    // uses it.
    EXPECT_EQ(ObjectDefinitionText(&FLeft->Model, cokTable, u"t"_s),
              u"CREATE TABLE t(\n  a unique,\n  b\n);\n\nCREATE INDEX A_idx on t(a);\n\nCREATE INDEX b_idx on t(b);"_s);
    EXPECT_EQ(ObjectDefinitionText(&FLeft->Model, cokView, u"V"_s), u"CREATE VIEW v as select 1;"_s);
    // The kind has to match as well as the name: t exists, but not as a view.
    EXPECT_EQ(ObjectDefinitionText(&FLeft->Model, cokView, u"t"_s), QString());
    EXPECT_EQ(ObjectCreateSQL(nullptr, cokTable, u"t"_s), QString());
    EXPECT_EQ(ObjectCreateSQL(&FLeft->Model, cokTable, QString()), QString());
    // The start value is deliberately not the expected one, so the check below shows that the
    // lookup wrote the kind.
    TCompareObjectKind kind = cokTrigger;
    EXPECT_TRUE(FindObjectKind(&FLeft->Model, u"V"_s, kind));
    EXPECT_EQ(kind, cokView);
    EXPECT_FALSE(FindObjectKind(&FLeft->Model, u"none"_s, kind));
}
