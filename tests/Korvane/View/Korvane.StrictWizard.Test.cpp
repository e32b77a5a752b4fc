// The convert-to-STRICT wizard walked page by page in the real window over
// a real file: what it logs and offers, the user's type choices, and a
// conversion that keeps every value, or fails and leaves the table as it was.
#include "Korvane.StrictWizard.h"

#include "../../Zel/SQLite3/Zel.SQLite3.Editor.Fixture.h"
#include "Korvane.WizardStyle.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.System.Services.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.TreeList.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;
using Form = TStrictWizardForm;

namespace {

// Steps the wizard forward with clicks on its own Next button and compares page numbers, logs,
// tree cells and dialog messages with fixed texts. The fixture opens the shop database, swaps the
// message dialog for a recorder and owns one form at a time. The pages must be taken in order: the
// examination produces the plans shown in the mapping tree, the user's type choices change them,
// and the converting page carries them out. Results are then read back from the database itself,
// with a digest and the schema taken beforehand as the measure. The last test goes through the
// service instead of the form.
const QString kShop = uR"(
create table orders (id integer primary key, qty integer not null, price real, note varchar(20), misc);
create index ix_orders_note on orders (note);
insert into orders values (1, 2, 1.5, 'pen', 3.0), (2, 5, 2, 'ink', 'x'), (3, 1, null, null, 7);
create table already (a integer) strict;
insert into already values (1);
create virtual table notes using fts5(body);
insert into notes values ('hello');
)"_s;

class StrictWizardTest : public ZelTest::TEditorFileTest
{
protected:
    void SetUp() override
    {
        TEditorFileTest::SetUp();
        Open(kShop);
        // Messages are recorded and answered with mrOk, so a refusal does not block the test
        // waiting for a user. The hook is process-wide and captures this fixture, which is why
        // TearDown must put the previous one back.
        FOldProc = SetMessageDlgProc([this](const QString& msg, TMsgDlgType, TMsgDlgButtons, int,
                                            std::optional<TMsgDlgBtn>) {
            FMessages.append(msg);
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        // The form was given a pointer to FModel, so it has to go before the base fixture is torn
        // down.
        FForm.reset();
        SetMessageDlgProc(FOldProc);
        TEditorFileTest::TearDown();
    }

    // Replaces any earlier form, so one test can start the wizard several times. Metadata and
    // tables are set before FillScope, which lists them. The fixture keeps ownership; the returned
    // pointer is good until the next NewForm or TearDown.
    Form* NewForm(const QStringList& tables)
    {
        FForm = std::make_unique<Form>();
        FForm->SetMetadata(&FModel);
        FForm->SetTables(tables);
        FForm->FillScope();
        FForm->resize(900, 560);
        FForm->show();
        QApplication::processEvents();
        return FForm.get();
    }
    int Page() const { return FForm->Wizard()->ActivePageIndex(); }
    // Returns the page the wizard stands on after the click. When a page refuses to be left, that
    // is the same page as before, and the tests use this to detect a refusal.
    int Next()
    {
        FForm->Wizard()->Button(wbNext)->click();
        QApplication::processEvents();
        return Page();
    }
    QString Title() const { return FForm->Wizard()->ActivePage()->Title(); }
    // Without a column this gives the table's own top-level row, otherwise the child row of that
    // column. A table or column that is not there gives null.
    QTreeWidgetItem* MappingRow(const QString& table, const QString& column = QString()) const
    {
        QTreeWidget* tree = FForm->MappingTree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = tree->topLevelItem(i);
            if (row->text(Form::mcColumn) != table)
                continue;
            if (column.isEmpty())
                return row;
            for (int c = 0; c < row->childCount(); ++c)
                if (row->child(c)->text(Form::mcColumn) == column)
                    return row->child(c);
        }
        return nullptr;
    }
    void Shot(const QString& name)
    {
        QApplication::processEvents();
        FForm->grab().save(ZelTest::ScreenshotPath(name));
    }
    // Empty lines are kept, so the blank line before "Done." in a log counts as an entry of its
    // own.
    QStringList Lines(const TZelMemo* memo) const { return memo->toPlainText().split(u'\n'); }

    std::unique_ptr<Form> FForm;
    QStringList FMessages;
    TMessageDlgProc FOldProc;
};

} // namespace

TEST_F(StrictWizardTest, EveryPageInTurnAndTheConversionKeepsEveryValue)
{
    const QString columns = u"id, qty, price, note, misc"_s;
    // Taken before the wizard touches the file; the same digest is asked for again after the
    // conversion.
    const QString before = Digest(u"orders"_s, columns);
    NewForm({u"orders"_s, u"already"_s, u"notes_data"_s});
    EXPECT_EQ(FForm->windowTitle(), u"Convert to STRICT"_s);
    EXPECT_EQ(Title(), u"Convert tables to STRICT"_s);
    Shot(u"StrictWizardWelcome"_s);
    EXPECT_EQ(Next(), Form::pgScope);
    // The shadow table is still listed, with its reason in the second column. A table that can be
    // converted has that cell empty.
    ASSERT_EQ(FForm->ScopeTree()->topLevelItemCount(), 3);
    EXPECT_EQ(FForm->ScopeTree()->topLevelItem(2)->text(1),
              u"Shadow table of a virtual table - cannot be converted."_s);
    EXPECT_EQ(FForm->ScopeTree()->topLevelItem(0)->text(1), QString());

    EXPECT_EQ(Next(), Form::pgAnalysing);
    const QStringList log = Lines(FForm->AnalysingLog());
    EXPECT_EQ(log, (QStringList {u"Examining orders..."_s, u"  3 row(s), and every column has a type that fits."_s,
                                 u"Examining already..."_s, u"  This table is already STRICT."_s,
                                 u"notes_data: Shadow table of a virtual table - cannot be converted."_s, QString(),
                                 u"Done."_s}));
    EXPECT_TRUE(FForm->AnalysingTimeLabel()->text().startsWith(u"Total time: "_s));
    EXPECT_EQ(FForm->Plans().size(), 2u);   // the shadow table is never examined
    Shot(u"StrictWizardExamining"_s);

    EXPECT_EQ(Next(), Form::pgMapping);
    QTreeWidgetItem* misc = MappingRow(u"orders"_s, u"misc"_s);
    ASSERT_NE(misc, nullptr);
    // misc was declared without a type, so it holds a real, a text and an integer side by side.
    // ANY is the STRICT type that takes all three unchanged.
    EXPECT_EQ(misc->text(Form::mcNow), u"(none)"_s);
    EXPECT_EQ(misc->text(Form::mcBecomes), u"ANY"_s);
    EXPECT_EQ(MappingRow(u"orders"_s, u"note"_s)->text(Form::mcBecomes), u"TEXT"_s);
    EXPECT_EQ(MappingRow(u"already"_s)->text(Form::mcNote), u"This table is already STRICT."_s);
    EXPECT_EQ(MappingRow(u"orders"_s)->text(Form::mcNow), u"3 row(s)"_s);

    // The user tightens misc through its editor: 'x' is refused, 3.0 kept as 3.
    QTreeWidget* tree = FForm->MappingTree();
    tree->setCurrentItem(misc, Form::mcBecomes);
    // The combo box exists only while the cell is being edited, so it is looked up by object name
    // after editItem has opened it.
    tree->editItem(misc, Form::mcBecomes);
    QApplication::processEvents();
    auto* editor = tree->findChild<QComboBox*>(u"BecomesEditor"_s);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->count(), 5);
    editor->setCurrentText(u"INTEGER"_s);
    // The three values of misc are 3.0, 'x' and 7. INTEGER refuses 'x' and turns 3.0 into 3,
    // giving one in each count, while 7 fits as it is and appears in neither. The cells change as
    // soon as the choice is made, with the editor still open.
    EXPECT_EQ(misc->text(Form::mcRefused), u"1"_s);
    EXPECT_EQ(misc->text(Form::mcConverted), u"1"_s);
    EXPECT_EQ(misc->text(Form::mcNote), u"Rows refused - cannot convert"_s);
    EXPECT_EQ(MappingRow(u"orders"_s)->text(Form::mcNote), u"misc holds 1 value(s) that INTEGER would refuse."_s);
    Shot(u"StrictWizardMapping"_s);
    // Enter closes the editor and does not press Next.
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Page(), Form::pgMapping);
    // Going back to ANY, here in lower case, clears the note on the column and the one on its
    // table. It also matters for the end of the test: with ANY, 3.0 and 'x' go through the
    // conversion untouched and the digest can match.
    FForm->ApplyBecomes(misc, u"any"_s);
    EXPECT_EQ(misc->text(Form::mcNote), QString());
    EXPECT_EQ(MappingRow(u"orders"_s)->text(Form::mcNote), QString());
    FForm->ApplyBecomes(MappingRow(u"orders"_s), u"TEXT"_s);   // table rows take no type
    EXPECT_EQ(MappingRow(u"orders"_s)->text(Form::mcBecomes), QString());

    EXPECT_EQ(Next(), Form::pgReady);
    const QStringList summary = Lines(FForm->ReadySummary());
    ASSERT_FALSE(summary.isEmpty());
    // Two tables were examined. orders is to be converted, so the one left alone is already; the
    // shadow table has no plan and is not counted.
    EXPECT_EQ(summary[0], u"-- 1 table(s) will be left alone; see the previous page for why."_s);
    EXPECT_EQ(summary.value(1), u"-- orders"_s);
    EXPECT_TRUE(FForm->ReadySummary()->toPlainText().contains(u"korvane_apply_design_transaction"_s));
    // The ready page shows the script without running it, so orders must still be an ordinary
    // table here.
    EXPECT_EQ(Value(u"select strict from pragma_table_list where name = 'orders'"_s), u"0"_s);   // nothing yet

    // Entering this page runs the conversion, and its log is complete by the time Next returns.
    EXPECT_EQ(Next(), Form::pgConverting);
    EXPECT_EQ(Lines(FForm->ConvertingLog()), (QStringList {u"Converting orders..."_s, u"  done."_s}));
    EXPECT_FALSE(FForm->Wizard()->Button(wbBack)->isEnabled());
    EXPECT_TRUE(FForm->Converted());
    EXPECT_EQ(Next(), Form::pgFinish);
    EXPECT_EQ(Lines(FForm->FinishLog()).value(0), u"1 table(s) converted."_s);
    EXPECT_FALSE(FForm->Wizard()->Button(wbBack)->isEnabled());
    // Calls GoBack directly, since the disabled button alone would not show that the wizard itself
    // refuses.
    EXPECT_FALSE(FForm->Wizard()->GoBack());   // the conversion does not run twice
    Shot(u"StrictWizardFinish"_s);

    EXPECT_EQ(Digest(u"orders"_s, columns), before);
    EXPECT_EQ(Value(u"select strict from pragma_table_list where name = 'orders'"_s), u"1"_s);
    // SQLite drops a table's indexes together with the table, so a rebuild has to create
    // ix_orders_note again.
    EXPECT_EQ(Value(u"select count(*) from sqlite_master where name = 'ix_orders_note'"_s), u"1"_s);
    // Foreign keys must be on again for this connection once the conversion is over.
    EXPECT_EQ(Value(u"pragma foreign_keys"_s), u"1"_s);
    ExpectSound();
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u" | "_s).toStdString();
}

// Rows that arrived after the examination make the rebuild fail: the table,
// its rows and the connection's pragmas are as they were.
TEST_F(StrictWizardTest, AFailedRebuildLeavesTheTableAsItWasAndSaysSo)
{
    FDb.Execute(u"create table nums (a integer); insert into nums values (1), (2);"_s);
    // The table was created behind the model's back, so the model has to reread the schema before
    // the wizard can be given nums.
    FModel.Refresh();
    NewForm({u"nums"_s});
    Next();
    Next();
    ASSERT_EQ(Next(), Form::pgMapping);
    EXPECT_EQ(MappingRow(u"nums"_s, u"a"_s)->text(Form::mcBecomes), u"INTEGER"_s);
    // An ordinary INTEGER column stores 'abc' as text, because affinity converts only what looks
    // like a number. The plan made from 1 and 2 still says INTEGER, and the STRICT copy refuses
    // the new row.
    FDb.Execute(u"insert into nums values ('abc')"_s);
    // Taken after the late insert, so the 'abc' row must also survive the failure.
    const QString before = Digest(u"nums"_s, u"a"_s);
    const QString schema = SchemaText();
    Next();
    ASSERT_EQ(Next(), Form::pgConverting);
    const QStringList log = Lines(FForm->ConvertingLog());
    ASSERT_GE(log.size(), 2);   // the engine's message may run over several lines
    EXPECT_EQ(log[0], u"Converting nums..."_s);
    EXPECT_TRUE(log[1].startsWith(u"  failed, and the table was left as it was: "_s)) << log[1].toStdString();
    EXPECT_TRUE(log[1].contains(u"cannot store TEXT value in INTEGER column"_s)) << log[1].toStdString();
    EXPECT_FALSE(FForm->Converted());
    // A failed table does not hold the wizard back; the finish page is still reached and counts it
    // separately from the converted ones.
    Next();
    const QStringList finish = Lines(FForm->FinishLog());
    EXPECT_EQ(finish.value(0), u"0 table(s) converted."_s);
    EXPECT_EQ(finish.value(1), u"1 table(s) failed and were left as they were."_s);
    EXPECT_EQ(Digest(u"nums"_s, u"a"_s), before);
    EXPECT_EQ(SchemaText(), schema);
    EXPECT_EQ(Value(u"select count(*) from sqlite_master where name like '_korvane_temp_table_%'"_s), u"0"_s);
    EXPECT_EQ(Value(u"pragma foreign_keys"_s), u"1"_s);
    EXPECT_EQ(Value(u"pragma legacy_alter_table"_s), u"0"_s);
    EXPECT_FALSE(FDb.InTransaction());
    ExpectSound();
}

TEST_F(StrictWizardTest, RefusalsStopThePageAndAnOpenTransactionStopsAReferencedTable)
{
    // With no table given, the first Next reaches the scope page and the second is refused there.
    NewForm({});
    Next();
    EXPECT_EQ(Next(), Form::pgScope);
    EXPECT_EQ(FMessages, QStringList {u"Select at least one table."_s});

    FMessages.clear();
    NewForm({u"already"_s});
    Next();
    Next();
    // A selection with nothing to convert still gets as far as the mapping page, where the reasons
    // are shown. The next click is the one refused.
    EXPECT_EQ(Next(), Form::pgMapping);
    EXPECT_EQ(Next(), Form::pgMapping);
    EXPECT_EQ(FMessages, QStringList {u"None of the selected tables can be converted. See the reasons above."_s});

    // Foreign keys on, the user's own transaction open, a child with rows.
    FMessages.clear();
    FDb.Execute(u"create table parent (id integer primary key); create table child (p integer references parent(id));"
                u"insert into parent values (1); insert into child values (1);"_s);
    FModel.Refresh();
    FDb.Execute(u"begin"_s);
    NewForm({u"parent"_s});
    Next();
    Next();
    // The wizard is still on the examination page after two steps, but the mapping tree has been
    // filled already.
    EXPECT_EQ(MappingRow(u"parent"_s)->text(Form::mcNote),
              u"Other tables reference this one, and foreign keys cannot be turned off while a transaction is "
              u"open. Commit or roll it back, then convert."_s);
    FDb.Execute(u"rollback"_s);
}

// A Cancel click that arrives while the examination runs is refused with
// its reason and the wizard stays open.
TEST_F(StrictWizardTest, CancelDuringTheExaminationIsRefused)
{
    NewForm({u"orders"_s});
    Next();
    bool clickedWhileBusy = false;
    // The zero timer fires when the examination lets the event loop run. Recording Busy inside the
    // callback proves that the click came during the work and not after it. The form is the
    // timer's context, so the call is dropped if the form is gone.
    QTimer::singleShot(0, FForm.get(), [&] {
        clickedWhileBusy = FForm->Busy();
        FForm->Wizard()->Button(wbCancel)->click();
    });
    Next();
    EXPECT_TRUE(clickedWhileBusy);
    EXPECT_EQ(FMessages, QStringList {u"The conversion cannot be stopped part way. Wait for it to finish."_s});
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_EQ(Page(), Form::pgAnalysing);
}

TEST_F(StrictWizardTest, TheServiceIsFoundAndReportsWhetherItConverted)
{
    auto wizard = FindStrictWizard();
    ASSERT_NE(wizard, nullptr);
    wizard->SetMetadata(&FModel);
    wizard->SetTables({u"orders"_s});
    EXPECT_EQ(wizard->GetMetadata(), &FModel);
    EXPECT_EQ(wizard->GetTables(), QStringList {u"orders"_s});
    // Set up before Execute, which does not return until the form is closed. The callback runs in
    // the form's event loop and reaches it through the object behind the interface.
    QTimer::singleShot(0, [&] {
        auto* form = static_cast<TStrictWizard*>(dynamic_cast<QObject*>(wizard.get()))->Form();
        form->Wizard()->Button(wbCancel)->click();
    });
    wizard->Execute();
    EXPECT_FALSE(wizard->GetConverted());
    // The first wizard is still held here, so a different pointer really means a second object and
    // not reused memory.
    EXPECT_NE(FindStrictWizard(), wizard);   // a new wizard for every request
}
