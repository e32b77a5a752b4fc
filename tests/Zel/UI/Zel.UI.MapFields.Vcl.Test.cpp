/*
 * Drives the field mapping dialog as a user would and checks the field pairs it answers, both
 * called directly through MapFields() and from a grid's paste. Map registers the test's callback
 * with WhenShown and then makes the call, so the callback works on the open form and has to close
 * it before the answer comes back. What a test wants to know about the form is therefore copied
 * out inside the callback and compared after the call has returned.
 */
#include "Zel.UI.MapFields.Vcl.h"

#include "Zel.Button.h"
#include "Zel.DBGrid.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.Labels.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A dataset with text fields of these names; a field written "name:hidden",
// ":calculated", ":lookup" or ":readonly" gets that property.
std::unique_ptr<TDLMemDataSet> DataSet(const QStringList& fields)
{
    auto ds = std::make_unique<TDLMemDataSet>();
    for (const QString& spec : fields) {
        // The part before the first colon is the name and the rest is the kind: "Look:lookup"
        // gives "Look" and "lookup", while plain "Id" gives "Id" and an empty kind that matches no
        // branch below.
        TField* field = ds->AddField(std::make_unique<TWideStringField>(), spec.section(u':', 0, 0), 50);
        const QString kind = spec.section(u':', 1);
        if (kind == u"hidden"_s)
            field->SetVisible(false);
        else if (kind == u"calculated"_s)
            field->SetFieldKind(fkCalculated);
        else if (kind == u"lookup"_s)
            field->SetFieldKind(fkLookup);
        else if (kind == u"readonly"_s)
            field->SetReadOnly(true);
    }
    return ds;
}

// What one call answered. Both lists start with an entry, so a call that left them untouched would
// fail a comparison with an empty list.
struct TAnswer
{
    bool Result = false;
    QStringList Source{u"stale"_s};
    QStringList Dest{u"stale"_s};
};

// Runs the dialog through the service, Act driving it once it shows.
TAnswer Map(TDataSet* source, TDataSet* dest, const std::function<void(TfrmFieldMapping*)>& act,
            const QString& prompt = u"Pick the fields:"_s)
{
    // Registered before the call, because DataMapFields comes back only once the dialog has been
    // answered.
    ZelTest::WhenShown<TfrmFieldMapping>(act);
    TAnswer answer;
    answer.Result = MapFields()->DataMapFields(source, dest, answer.Source, answer.Dest, prompt);
    return answer;
}

// Reads the mapping rows as "Destination<Source"; an unmapped row ends in a bare "<". The walk
// leaves the form's own dataset at its end, so a caller that cares about the current row reads it
// first or moves back.
QStringList Rows(TfrmFieldMapping* form)
{
    QStringList rows;
    TDLMemDataSet* m = form->Mappings();
    m->First();
    while (!m->Eof()) {
        rows.append(m->FieldByName(u"DestinationField"_s)->AsString() + u'<' + m->FieldByName(u"SourceField"_s)->AsString());
        m->Next();
    }
    return rows;
}

TEST(FieldMapping, AutoPairsFieldsOfOneNameAndOkAnswersThePairsInDestinationOrder)
{
    ZelTest::TMainFormScope mainForm;
    // Id differs from the destination's ID in letter case alone, and Extra has no namesake there.
    auto source = DataSet({u"Id"_s, u"Name"_s, u"Extra"_s});
    // Seven fields, but three rows are expected: the hidden, calculated, lookup and read-only ones
    // are not offered as destinations.
    auto dest = DataSet({u"ID"_s, u"Name"_s, u"Total"_s, u"Hidden:hidden"_s, u"Calc:calculated"_s, u"Look:lookup"_s,
                         u"Fixed:readonly"_s});
    QStringList rows;
    QString caption, pick, prompt;
    int currentRow = -1;
    const TAnswer answer = Map(source.get(), dest.get(), [&](TfrmFieldMapping* form) {
        // Read before Rows, which moves the current row.
        currentRow = form->Mappings()->RecNo();
        rows = Rows(form);
        form->Mappings()->First();
        caption = form->windowTitle();
        pick = form->Grid()->FPickListText;
        prompt = form->DescriptionLabel()->text();
        form->resize(520, 360);
        // Lets the new size take effect before the picture is taken.
        QApplication::processEvents();
        form->grab().save(ZelTest::ScreenshotPath(u"FieldMapping"_s));
        form->OKButton()->click();
    });
    EXPECT_EQ(caption, u"Field Mapping"_s);
    EXPECT_EQ(currentRow, 1);
    EXPECT_EQ(prompt, u"Pick the fields:"_s);
    // Auto writes the source as the destination names it; Total has no partner.
    EXPECT_EQ(rows.join(u' '), u"ID<ID Name<Name Total<"_s);
    // The pick list keeps the source's own spelling, Id, although the row above holds ID.
    EXPECT_EQ(pick, u"\nExtra\nId\nName"_s);
    EXPECT_TRUE(answer.Result);
    // Total has an empty source and so appears in neither list; entries at the same index form a
    // pair.
    EXPECT_EQ(answer.Source, (QStringList{u"ID"_s, u"Name"_s}));
    EXPECT_EQ(answer.Dest, (QStringList{u"ID"_s, u"Name"_s}));
}

TEST(FieldMapping, PickListSortsWithoutQuotesAndLetterCaseAfterAnEmptyEntry)
{
    ZelTest::TMainFormScope mainForm;
    // Plain character order would give C, [b], a; with brackets and letter case ignored it is a,
    // b, c.
    auto source = DataSet({u"[b]"_s, u"a"_s, u"C"_s});
    auto dest = DataSet({u"x"_s});
    QString pick;
    TZelMappingsGrid* grid = nullptr;
    // Filled by assignment inside the callback, so the checks below need neither the form nor its
    // grid.
    TGridColumnEditor first, second;
    Map(source.get(), dest.get(), [&](TfrmFieldMapping* form) {
        pick = form->Grid()->FPickListText;
        grid = form->Grid();
        first = grid->ColumnEditor(0);
        second = grid->ColumnEditor(1);
        form->CancelButton()->click();
    });
    EXPECT_EQ(pick, u"\na\n[b]\nC"_s);
    EXPECT_EQ(first.Kind, TGridColumnEditor::ekComboBox);
    EXPECT_TRUE(first.FixedList);
    EXPECT_EQ(first.DropDownRows, 20);
    // The same four entries as the text above, whose leading line break stands for the empty first
    // one.
    EXPECT_EQ(first.Items, (QStringList{QString(), u"a"_s, u"[b]"_s, u"C"_s}));
    // The destination column is fixed; a mapping is changed through the source column alone.
    EXPECT_EQ(second.Kind, TGridColumnEditor::ekText);
    EXPECT_TRUE(second.ReadOnly);
}

TEST(FieldMapping, ChoicesClearAllCancelAndEscapeDecideTheAnswer)
{
    ZelTest::TMainFormScope mainForm;
    auto source = DataSet({u"a"_s, u"b"_s, u"c"_s});
    auto dest = DataSet({u"a"_s, u"b"_s, u"z"_s});
    // The dialog opens with a and b already paired and z empty, so each action starts from there.
    // The refused cases expect empty lists, which also shows that the "stale" entries of TAnswer
    // were cleared.
    const struct
    {
        const char* Name;
        std::function<void(TfrmFieldMapping*)> Act;
        bool Result;
        QStringList Source, Dest;
    } cases[] = {
        {"clear all, then OK", [](TfrmFieldMapping* f) { f->ClearButton()->click(); f->OKButton()->click(); }, true, {}, {}},
        {"cancel after auto", [](TfrmFieldMapping* f) { f->AutoButton()->click(); f->CancelButton()->click(); }, false, {}, {}},
        {"escape", [](TfrmFieldMapping* f) { QTest::keyClick(f, Qt::Key_Escape); }, false, {}, {}},
        {"close box", [](TfrmFieldMapping* f) { f->close(); }, false, {}, {}},
        {"the empty entry unmaps a row, another source maps z",
         [](TfrmFieldMapping* f) {
             // Row a loses its source and row z gets c, while b stays as it was: the sources
             // become b, c and the destinations b, z.
             TDLMemDataSet* m = f->Mappings();
             m->First();
             m->Edit();
             m->FieldByName(u"SourceField"_s)->SetAsString(QString());   // a's row
             m->Post();
             m->Last();
             m->Edit();
             m->FieldByName(u"SourceField"_s)->SetAsString(u"c"_s);      // z's row, still in edit
             // No Post came before this click, so the pair c and z reaches the answer only if OK
             // stores the pending edit.
             f->OKButton()->click();
         },
         true, {u"b"_s, u"c"_s}, {u"b"_s, u"z"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TAnswer answer = Map(source.get(), dest.get(), c.Act);
        EXPECT_EQ(answer.Result, c.Result);
        EXPECT_EQ(answer.Source, c.Source);
        EXPECT_EQ(answer.Dest, c.Dest);
    }
}

TEST(FieldMapping, TheCallersPromptReplacesTheOwnOneAlsoWhenEmptyAndDatasetsMustBeGiven)
{
    ZelTest::TMainFormScope mainForm;
    auto source = DataSet({u"a"_s});
    auto dest = DataSet({u"a"_s});
    // A start value that differs from the expected empty text, so a callback that did not run
    // would be noticed.
    QString prompt = u"unset"_s;
    Map(source.get(), dest.get(), [&](TfrmFieldMapping* f) { prompt = f->DescriptionLabel()->text(); f->close(); }, {});
    EXPECT_EQ(prompt, QString());

    // Filled beforehand to show that the lists are emptied even when the call raises.
    QStringList from{u"x"_s}, to{u"y"_s};
    // No callback is registered here: the missing source is reported before a dialog would need an
    // answer.
    const QString raised = ZelTest::RaisedMessage([&] { MapFields()->DataMapFields(nullptr, dest.get(), from, to, {}); });
    EXPECT_TRUE(raised.contains(u"Zel.UI.MapFields.Vcl"_s)) << raised.toStdString();
    EXPECT_TRUE(from.isEmpty());
    EXPECT_TRUE(to.isEmpty());
}

// The grid's paste with its mapping asked through the service: the real
// dialog decides which clipboard column feeds which field.
TEST(FieldMapping, GridPasteThroughTheDialogWritesTheChosenPairs)
{
    ZelTest::TMainFormScope mainForm;
    QTemporaryDir dir;
    TSQLite3Driver driver;
    TDLSQLiteDatabase db;
    ZelTest::CreateTestDatabase(driver, db, dir.path() + u"/paste.db"_s);
    // Two columns can stay unmapped: SQLite numbers an integer primary key by itself, and d has a
    // default.
    db.Execute(u"create table dst (id integer primary key, b text, c integer, d text default 'dflt')"_s);
    TDLQuery query;
    query.SetDatabase(&db);
    query.SetSQLText(u"select * from dst"_s);
    query.Open();
    TDataSource dataSource;
    dataSource.SetDataSet(&query);
    TZelDBGrid grid;
    grid.SetDataSource(&dataSource);
    // The dialog's Boolean result is dropped here, so a cancelled mapping reaches the grid as two
    // empty lists.
    grid.OnMapFields = [](QObject*, TDataSet* source, TDataSet* dest, QStringList& from, QStringList& to,
                          const QString& prompt) { MapFields()->DataMapFields(source, dest, from, to, prompt); };
    // The first line holds the column names. Just b matches a field of dst; "other" has to be
    // mapped by hand.
    QGuiApplication::clipboard()->setText(u"b,other\r\nfirst,7\r\nsecond,8\r\n"_s);
    QStringList rows;
    ZelTest::WhenShown<TfrmFieldMapping>([&](TfrmFieldMapping* f) {
        // Taken before the edit below, which is why c still shows without a source in the check.
        rows = Rows(f);
        TDLMemDataSet* m = f->Mappings();
        m->Locate(u"DestinationField"_s, u"c"_s, {});
        m->Edit();
        m->FieldByName(u"SourceField"_s)->SetAsString(u"other"_s);
        m->Post();
        f->OKButton()->click();
    });
    grid.PasteData({}, true);
    EXPECT_EQ(rows.join(u' '), u"id< b<b c< d<"_s);
    // Each record reads b:c:d. The 7 and 8 came from "other" through the pair chosen in the
    // dialog, and d fell back to its default.
    EXPECT_EQ(db.QueryFirstValue(u"select group_concat(b || ':' || c || ':' || d, ' ') from dst"_s),
              u"first:7:dflt second:8:dflt"_s);

    // Cancel pastes nothing.
    ZelTest::WhenShown<TfrmFieldMapping>([](TfrmFieldMapping* f) { f->CancelButton()->click(); });
    grid.PasteData({}, true);
    // The two records are those of the first paste.
    EXPECT_EQ(db.QueryFirstValue(u"select count(*) from dst"_s), u"2"_s);
    EXPECT_FALSE(db.InTransaction());
    grid.SetDataSource(nullptr);
}

} // namespace
