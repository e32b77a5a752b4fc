// The random data dialog filling tables of a real database file, driven
// from a timer, with a seeded generator; the published properties the main
// window sets and reads on it and on the record editor.
#include "Korvane.GenerateRandomData.h"

#include "Korvane.CellEditors.TestSupport.h"
#include "Korvane.RecordEditor.h"
#include "Zel.Labels.h"
#include "Zel.ProgressBar.h"

#include <QtCore/QCryptographicHash>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

using namespace Qt::StringLiterals;

namespace {

// The base fixture supplies the database FDb and this class adds a main form and the Run helper.
// Most tests create a table, let Run operate the dialog, and then check the table with SQL.
class GenerateRandomDataTest : public SQLDataSetFixture
{
protected:
    QWidget MainForm;
    // The distinct progress texts in the order they appeared. Run adds to the list without
    // clearing it, so a test that compares the whole list should make one run.
    QStringList FProgress;

    void SetUp() override
    {
        SQLDataSetFixture::SetUp();
        UxGuide()->SetMainForm(&MainForm);
    }
    // The guide holds a pointer to MainForm, which is a member of the fixture, so the pointer is
    // taken back before the widget is destroyed.
    void TearDown() override { UxGuide()->SetMainForm(nullptr); }

    // Shows the dialog for the table, types the count, presses Start, runs
    // during (each progress step), then after; closes. Answers the run's error.
    QString Run(const QString& table, const QString& count,
                std::function<void(TfrmGenerateRandomData*)> after = {},
                std::function<void(TfrmGenerateRandomData*)> during = {})
    {
        TfrmGenerateRandomData form;
        // A fixed seed makes the generated values repeat from run to run. The digest test depends
        // on this number as well as on the generator.
        form.Seed = 7;
        form.SetTableName(table);
        form.SetDatabase(&FDb);
        QString error;
        // ShowModal below blocks until the dialog closes, so the steps to carry out in the dialog
        // have to be queued first.
        WhenShown<TfrmGenerateRandomData>([&](TfrmGenerateRandomData* f) {
            f->RecordCountEdit()->setText(count);
            // A timer with interval 0 fires whenever the event loop gets a turn. It sees the
            // progress label in the middle of a run because the run lets events through at its
            // steps.
            auto* watch = new QTimer(f);
            watch->setInterval(0);
            QObject::connect(watch, &QTimer::timeout, f, [&, f] {
                const QString text = f->ProgressLabel()->text();
                // The timer may tick many times while one text is showing, so a text is recorded
                // only if it differs from the last one. It is appended before during is called, so
                // ticks that arrive inside during do not report the same step again.
                if (f->Generating() && (FProgress.isEmpty() || FProgress.last() != text)) {
                    FProgress << text;
                    if (during)
                        during(f);
                }
            });
            watch->start();
            // The click returns when the run has ended, so after sees the final state of the
            // dialog. ErrorOf turns an exception into its text and answers "<no error>" if there
            // was none.
            error = ErrorOf([&] { f->StartButton()->click(); });
            watch->stop();
            if (after)
                after(f);
            // Closing the dialog is what lets ShowModal return, so this has to be reached after
            // failed runs too. ErrorOf keeps the exception from skipping it.
            f->CloseButton()->click();
        });
        form.ShowModal();
        return error;
    }
    int Rows(const QString& table) { return Value(u"select count(*) from "_s + table).toInt(); }
    // SHA-256 of every row's values in rowid order, each as its storage class
    // and its exact text (reals to 17 digits); the columns of Dates count in
    // days back from today and those of Stamps in seconds, so a digest does
    // not depend on the day it is taken.
    QString Digest(const QString& table, const QStringList& columns, const QStringList& dates = {},
        const QStringList& stamps = {})
    {
        // Each item is an SQL expression for one column. The text ab becomes text:'ab' and a null
        // becomes null:NULL, so a changed storage class alters the digest even where the printed
        // value looks the same.
        QStringList items;
        for (const QString& c : columns)
            items << u"typeof(%1) || ':' || case typeof(%1) when 'real' then printf('%!.17g', %1) else quote(%1) end"_s
                         .arg(c);
        // A date three days back gives 3 whatever today is. A null here would make the whole
        // joined row null, and group_concat leaves null rows out.
        for (const QString& c : dates)
            items << u"cast(round(julianday(date('now', 'localtime')) - julianday(%1)) as integer)"_s.arg(c);
        // Measured from today's local midnight, so yesterday at 18:00 gives 0.25 days times 86400,
        // which is 21600. Rounding removes the small error of fractional day numbers.
        for (const QString& c : stamps)
            items << u"cast(round((julianday(date('now', 'localtime')) - julianday(%1)) * 86400) as integer)"_s.arg(c);
        // Columns are joined by a bar and rows by a line feed, in rowid order. Both parts go into
        // one arg call, so the percent signs inside the joined expressions are not taken for place
        // markers.
        const QString rows = Value(u"select group_concat(r, char(10)) from (select %1 as r from %2 order by rowid)"_s
                                       .arg(items.join(u" || '|' || "_s), table));
        return QString::fromLatin1(QCryptographicHash::hash(rows.toUtf8(), QCryptographicHash::Sha256).toHex());
    }
};

} // namespace

TEST_F(GenerateRandomDataTest, StartIsOnlyForAPositiveCount)
{
    TfrmGenerateRandomData form;
    form.SetRandomRecordCount(0);
    QList<bool> enabled;
    WhenShown<TfrmGenerateRandomData>([&](TfrmGenerateRandomData* f) {
        enabled << f->StartButton()->isEnabled();
        // With the reading taken before typing this makes five results: the starting 0, a negative
        // number, a text that is no number, 0 again and 12. Only the last one enables Start.
        for (const QString& text : {u"-3"_s, u"x"_s, u"0"_s, u"12"_s}) {
            f->RecordCountEdit()->setText(text);
            enabled << f->StartButton()->isEnabled();
        }
        f->CloseButton()->click();
    });
    form.ShowModal();
    EXPECT_EQ(enabled, (QList<bool>{false, false, false, false, true}));
    EXPECT_EQ(form.RandomRecordCount(), 12);   // taken back at closing
    EXPECT_EQ(form.windowTitle(), u"Generate Random Data"_s);
}

TEST_F(GenerateRandomDataTest, EveryColumnGetsAValueOfItsTypeInOneReleasedSavepoint)
{
    // The column twice is computed by the engine, and SQLite refuses an insert that names such a
    // column. The generator therefore has to leave it out for the run to succeed.
    FDb.Execute(u"create table t(id integer primary key, name varchar(20), note text, amount real, day date,"
                u" flag boolean, at time, stamp datetime, data blob, twice integer generated always as (id * 2))"_s);
    QString label;
    const QString error = Run(u"t"_s, u"150"_s, [&](TfrmGenerateRandomData* f) {
        label = f->ProgressLabel()->text();
        EXPECT_EQ(f->StartButton()->text(), u"Start"_s);
        EXPECT_TRUE(f->CloseButton()->isEnabled());
        EXPECT_TRUE(f->DataModified());
        f->adjustSize();
        ASSERT_TRUE(f->grab().save(ZelTest::ScreenshotPath(u"GenerateRandomData"_s)));
    });
    EXPECT_EQ(error, u"<no error>"_s);
    // Progress is shown after 100 rows and again at the end, so 150 rows give two texts. A run
    // that repainted for each row would add more entries here.
    EXPECT_EQ(FProgress, (QStringList{u"Generating... 100/150"_s, u"Generating... 150/150"_s}));
    EXPECT_TRUE(label.startsWith(u"Generating... 150/150  Time: "_s)) << label.toStdString();
    EXPECT_TRUE(label.endsWith(u" ms"_s));
    EXPECT_EQ(Rows(u"t"_s), 150);
    EXPECT_FALSE(FDb.InTransaction());   // released
    // A declared length is filled completely, here with 20 lower case letters. The second glob
    // rejects a name with any other character in it, which the first one, looking only at the
    // first character, would let through.
    EXPECT_EQ(Value(u"select count(*) from t where length(name) = 20 and name glob '[a-z]*' and name not glob '*[^a-z]*'"_s),
              u"150"_s);
    // A text column without a declared length gets 100 characters.
    EXPECT_EQ(Value(u"select count(*) from t where length(note) = 100"_s), u"150"_s);
    // Amounts have at most two decimals. Multiplied by 100 they should be whole, but binary
    // fractions are not exact, hence the small tolerance instead of a test for equality.
    EXPECT_EQ(Value(u"select count(*) from t where amount between 0 and 9999.99 and abs(round(amount * 100) - amount * 100) < 1e-6"_s),
              u"150"_s);
    EXPECT_EQ(Value(u"select count(*) from t where flag in (0, 1)"_s), u"150"_s);
    EXPECT_EQ(Value(u"select count(*) from t where twice = id * 2"_s), u"150"_s);
    EXPECT_EQ(Value(u"select count(*) from t where length(data) = 10000"_s), u"150"_s);
    EXPECT_EQ(Value(u"select count(*) from t where day is not null and at is not null and stamp is not null"_s), u"150"_s);
}

TEST_F(GenerateRandomDataTest, ASeedGivesTheValuesItAlwaysGave)
{
    // Every type the generator fills, a refused row now and then (retried
    // with the next values), and the rows past a progress step.
    FDb.Execute(u"create table d(id integer primary key, name varchar(12), word text, memo memo, amount real,"
                u" price currency, qty bigint, day date, at time, stamp datetime, data blob, pic graphic,"
                u" flag boolean, uid guid, check (qty % 7 <> 3))"_s);
    // The check refuses a qty that leaves 3 when divided by 7, such as 10 or 17. A refused row has
    // already used up random values, so the way rows are retried is part of what the digest fixes.
    EXPECT_EQ(Run(u"d"_s, u"250"_s), u"<no error>"_s);
    EXPECT_EQ(Rows(u"d"_s), 250);
    // The uid column is only checked for being filled. It is left out of the digest, so its values
    // are not held to the seed.
    EXPECT_EQ(Value(u"select count(*) from d where uid is not null"_s), u"250"_s);
    // The digest depends on the order in which columns draw their values and on how many each one
    // draws. A change to either alters it, even if the new values are just as valid.
    EXPECT_EQ(Digest(u"d"_s, {u"id"_s, u"name"_s, u"word"_s, u"memo"_s, u"amount"_s, u"price"_s, u"qty"_s, u"at"_s,
                  u"data"_s, u"pic"_s, u"flag"_s}, {u"day"_s}, {u"stamp"_s}),
        u"9e5dfd3744e14e8a019daf2bf3415b0572dbdc5a7b0f054baeb825273ec22d07"_s);
}

TEST_F(GenerateRandomDataTest, ARunTheEngineEndsLeavesTheTableAsItWas)
{
    // The rows there were stay, byte for byte, when a run fails after many
    // rows (past a progress step and its repaint).
    FDb.Execute(u"create table t(id integer primary key, name text, amount real, data blob)"_s);
    // Row i gets the real i / 8.0, which binary floating point holds exactly, and a blob of i
    // bytes. The blobs differ from one test run to the next, so the digest is compared with one
    // taken beforehand and not with a constant.
    FDb.Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 120)"
                u" insert into t select i, 'row ' || i, i / 8.0, randomblob(i) from n"_s);
    const QStringList columns{u"id"_s, u"name"_s, u"amount"_s, u"data"_s};
    const QString before = Digest(u"t"_s, columns);
    // With 120 rows present, the condition first holds at the 151st generated row, when the count
    // reaches 271. The rollback raised there ends the whole transaction, including the savepoint
    // the run was working in.
    FDb.Execute(u"create trigger stop after insert on t when (select count(*) from t) > 270"
                u" begin select raise(rollback, 'stopped'); end"_s);
    const QString error = Run(u"t"_s, u"500"_s);
    EXPECT_TRUE(error.contains(u"stopped"_s)) << error.toStdString();
    EXPECT_FALSE(FDb.InTransaction());
    // SQLite drops its savepoints when it rolls back a transaction. The count kept by FDb has to
    // follow, although the run never got to release its savepoint.
    EXPECT_EQ(FDb.SavepointCount(), 0) << "no savepoint is left of a transaction the engine ended";
    EXPECT_EQ(Rows(u"t"_s), 120);
    EXPECT_EQ(Digest(u"t"_s, columns), before);
    EXPECT_EQ(Value(u"pragma integrity_check"_s), u"ok"_s);
}

TEST_F(GenerateRandomDataTest, RefusedRowsAreRetriedWithinTheBudget)
{
    // Nearly every random key is refused: the run ends early, with the rows it made.
    FDb.Execute(u"create table rare(id integer primary key check (id < 100000))"_s);
    QString label;
    Run(u"rare"_s, u"1000"_s, [&](TfrmGenerateRandomData* f) { label = f->ProgressLabel()->text(); });
    // How many rows fit into the retry budget depends on the seed, so the number is read from the
    // table and the label is checked against it.
    const int rows = Rows(u"rare"_s);
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 1000);
    EXPECT_TRUE(label.startsWith(u"Generating... %1/1000  Time: "_s.arg(rows))) << label.toStdString();

    // A column no random value meets: 100 failures, nothing inserted.
    FDb.Execute(u"create table never(n integer check (n < 0))"_s);
    Run(u"never"_s, u"10"_s, [&](TfrmGenerateRandomData* f) {
        label = f->ProgressLabel()->text();
        // The flag tells whether rows were added, not whether a run took place, so it stays false
        // here.
        EXPECT_FALSE(f->DataModified());
    });
    EXPECT_EQ(label, u"Unable to generate random data."_s);
    EXPECT_EQ(Rows(u"never"_s), 0);
}

TEST_F(GenerateRandomDataTest, CancelKeepsTheRowsOfTheStepsDone)
{
    FDb.Execute(u"create table t(id integer primary key, name text)"_s);
    QString label;
    Run(u"t"_s, u"1000"_s, [&](TfrmGenerateRandomData* f) { label = f->ProgressLabel()->text(); },
        [](TfrmGenerateRandomData* f) {
            // The comparison with one exact text picks the moment of the click: two steps are done
            // and the third has not been shown. The click arrives from the timer while the run is
            // still inside the first click on the same button.
            if (f->ProgressLabel()->text() == u"Generating... 200/1000"_s)
                f->StartButton()->click();   // reads "Cancel" while the run lasts
        });
    // Cancelling ends the run without undoing it. The 200 rows of the two finished steps stay, and
    // no row of the next step is added.
    EXPECT_EQ(Rows(u"t"_s), 200);
    EXPECT_TRUE(label.startsWith(u"Generating... 200/1000  Time: "_s)) << label.toStdString();
    EXPECT_FALSE(FDb.InTransaction());
}

TEST_F(GenerateRandomDataTest, ErrorsAreRaisedOnceTheDialogIsBack)
{
    QString caption;
    bool closeEnabled = false;
    const QString error = Run(u"missing"_s, u"5"_s, [&](TfrmGenerateRandomData* f) {
        caption = f->StartButton()->text();
        closeEnabled = f->CloseButton()->isEnabled();
    });
    // The error leaves the click as an exception, and by then the dialog is usable again: the
    // caption is restored, Close is enabled and the wait cursor is gone.
    EXPECT_TRUE(error.contains(u"no such table"_s)) << error.toStdString();
    EXPECT_EQ(caption, u"Start"_s);
    EXPECT_TRUE(closeEnabled);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // An insert after which the engine left no transaction open ends the run.
    FDb.Execute(u"create table t(id integer primary key, name text);"
                u"create trigger stop after insert on t when new.id > 3 begin select raise(rollback, 'stopped'); end"_s);
    // The id 1 is below the trigger's limit, so this row goes in before the run. Generated keys
    // above 3 set off the rollback.
    FDb.Execute(u"insert into t values (1, 'kept')"_s);
    const QString stopped = Run(u"t"_s, u"50"_s);
    EXPECT_TRUE(stopped.contains(u"stopped"_s)) << stopped.toStdString();
    EXPECT_FALSE(FDb.InTransaction());
}

TEST_F(GenerateRandomDataTest, ListenersHearOfARunOnceAndAnEngineRollbackMidRunIsRaised)
{
    FDb.Execute(u"create table t(id integer primary key, name text)"_s);
    int changes = 0;
    // The listener is attached after the table was created, so that statement is not counted. It
    // holds a reference to a local variable and is therefore removed at the end of the test.
    FDb.OnChange = [&](QObject*) { ++changes; };
    EXPECT_EQ(Run(u"t"_s, u"250"_s), u"<no error>"_s);
    EXPECT_EQ(changes, 1) << "the rows are one change, heard when the run ends";
    EXPECT_EQ(Rows(u"t"_s), 250);

    // The engine rolls the whole run back at its 101st row, after a step shown.
    FDb.Execute(u"create table u(id integer primary key, name text);"
                u"create trigger stop after insert on u when (select count(*) from u) > 100"
                u" begin select raise(rollback, 'stopped'); end"_s);
    // The statements that create the table and the trigger ran with the listener attached, so the
    // count starts again from here.
    changes = 0;
    QString label;
    const QString error = Run(u"u"_s, u"300"_s, [&](TfrmGenerateRandomData* f) { label = f->ProgressLabel()->text(); });
    EXPECT_TRUE(error.contains(u"stopped"_s)) << error.toStdString();
    EXPECT_FALSE(FDb.InTransaction());
    EXPECT_EQ(Rows(u"u"_s), 0);
    // The label keeps the last step that was shown, 100 of 300, although the rollback left the
    // table empty. It reports how far the run got, not what remains.
    EXPECT_TRUE(label.startsWith(u"Generating... 100/300  Time: "_s)) << label.toStdString();
    // A run that fails also notifies once, so listeners can refresh after the rollback.
    EXPECT_EQ(changes, 1);
    FDb.OnChange = nullptr;
}

TEST_F(GenerateRandomDataTest, TheCallersPropertiesArePublished)
{
    FDb.Execute(u"create table t(id integer primary key, name text)"_s);
    TfrmGenerateRandomData form;
    form.Seed = 3;
    // setProperty answers true only for a property declared in the class. A misspelled or
    // undeclared name would create a dynamic property and answer false, so the asserts prove that
    // the names are published.
    ASSERT_TRUE(form.setProperty("TableName", u"t"_s));
    ASSERT_TRUE(form.setProperty("Database", QVariant::fromValue(&FDb)));
    ASSERT_TRUE(form.setProperty("RandomRecordCount", 7));
    WhenShown<TfrmGenerateRandomData>([](TfrmGenerateRandomData* f) {
        // The count set as a property appears in the edit field once the dialog is shown, and it
        // is taken back from there at closing.
        EXPECT_EQ(f->RecordCountEdit()->text(), u"7"_s);
        f->StartButton()->click();
        f->CloseButton()->click();
    });
    form.ShowModal();
    EXPECT_TRUE(form.property("DataModified").toBool());
    EXPECT_EQ(form.property("RandomRecordCount").toInt(), 7);
    EXPECT_EQ(Rows(u"t"_s), 7);

    TfrmRecordEditor editor;
    TDLQuery q;
    // The template argument stores the query's pointer as a TDataSet pointer, the base type, and
    // not as a pointer to the query class.
    ASSERT_TRUE(editor.setProperty("DataSet", QVariant::fromValue<TDataSet*>(&q)));
    EXPECT_EQ(editor.DataSet(), &q);
}
