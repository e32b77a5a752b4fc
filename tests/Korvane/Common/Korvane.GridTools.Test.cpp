// Grid result fields rebuilt on real query results.
#include "Korvane.GridTools.h"

#include "Zel.Data.DB.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Holds a small table and a query over it that is set up but not opened. PrepareGridFields gets
// that closed query and leaves it open with its fields rebuilt.
class GridFieldsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FFile.Open();
        FDb.Execute(u"create table t (a integer primary key, b text, c numeric(10,2))"_s);
        FDb.Execute(u"insert into t values (1, 'x', 1.5), (2, 'y', 2.25)"_s);
        FQuery.SetDatabase(&FDb);
        FQuery.SetSQLText(u"select a, b, c from t order by a"_s);
    }

    // Field labels with visibility: "a" shown, "(a)" hidden.
    QStringList Fields()
    {
        QStringList list;
        for (int i = 0; i < FQuery.FieldCount(); ++i) {
            TField* f = FQuery.Fields()[i];
            if (f->FieldName().startsWith(u"korvane."_s))
                continue;   // the hidden rowid the SQL dataset adds for editing
            list.append(f->Visible() ? f->DisplayLabel() : u"("_s + f->DisplayLabel() + u")"_s);
        }
        return list;
    }

    ZelTest::TTestDatabase FFile;
    // These references point into FFile, so they must be declared after it. FQuery comes last and
    // is therefore destroyed before the database it uses.
    TDLSQLiteDatabase& FDb = FFile.Db;
    TSQLite3Driver& FDriver = FFile.Driver;
    QTemporaryDir& FDir = FFile.Dir;
    TDLQuery FQuery;
};

} // namespace

TEST_F(GridFieldsTest, RecordNumbersComeFirstThenEveryColumn)
{
    // A null order means that no column order is remembered, and the last argument asks for the
    // record number column.
    PrepareGridFields(&FQuery, nullptr, QString(), true);
    EXPECT_TRUE(FQuery.Active());
    EXPECT_EQ(Fields(), (QStringList{u"RecNo"_s, u"a"_s, u"b"_s, u"c"_s}));
    TField* recNo = FQuery.Fields()[0];
    EXPECT_EQ(recNo->FieldName(), u"{57B7525E-9944-428E-A7B5-2C932F2035E7}"_s);
    EXPECT_TRUE(recNo->ReadOnly());
    EXPECT_EQ(recNo->FieldKind(), fkCalculated);
    EXPECT_EQ(FQuery.RecNo(), 1);
    // Controls switched off during the rebuild would have to be switched on again, or a grid on
    // this query would stop following it.
    EXPECT_FALSE(FQuery.ControlsDisabled());
}

TEST_F(GridFieldsTest, RememberedOrderHidesTheRestButKeepsKeys)
{
    // Column a is missing from the order but named as a key, in brackets. It goes to the end and
    // is hidden, and its value can still be read.
    const QStringList order{u"b"_s, u"c"_s};
    PrepareGridFields(&FQuery, &order, u"[a]"_s, false);
    EXPECT_EQ(Fields(), (QStringList{u"b"_s, u"c"_s, u"(a)"_s}));
    EXPECT_EQ(FQuery.FieldByName(u"a"_s)->AsString(), u"1"_s);   // the hidden key still reads

    // "dropped" matches no column, so the whole order is given up: c is visible again and a is
    // back in front, not just the unknown name skipped.
    const QStringList stale{u"b"_s, u"dropped"_s};
    PrepareGridFields(&FQuery, &stale, u"a"_s, false);
    EXPECT_EQ(Fields(), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
}

TEST_F(GridFieldsTest, DeclaredScaleFormatsTheValue)
{
    PrepareGridFields(&FQuery, nullptr, QString(), false);
    // The value is stored as 1.5. The scale 2 of numeric(10,2) adds the second decimal to the
    // displayed text.
    EXPECT_EQ(FQuery.FieldByName(u"c"_s)->DisplayText(), u"1.50"_s);
}

TEST(GridInplaceEditor, FalseUntilTheGridLayerAnswers)
{
    EXPECT_FALSE(IsGridInplaceEditorFocused());
    SetGridInplaceEditorFocusedHook([] { return true; });
    EXPECT_TRUE(IsGridInplaceEditorFocused());
    // An empty hook brings back the answer false and keeps the lambda from staying installed for
    // later tests.
    SetGridInplaceEditorFocusedHook({});
    EXPECT_FALSE(IsGridInplaceEditorFocused());
}
