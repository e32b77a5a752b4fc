// The data-aware editors over their field link, on a real list dataset.
#include "Zel.DBFieldLink.h"

#include "Zel.DBButtonEdit.h"
#include "Zel.DBCheckBox.h"
#include "Zel.DBCurrencyEdit.h"
#include "Zel.DBDateEdit.h"
#include "Zel.DBTextEdit.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.Labels.h"
#include "Zel.Test.Support.h"

#include <QtGui/QAction>
#include <QtWidgets/QFormLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Binds data-aware edit controls to a two-record list dataset and checks both directions of the
// link: record to editor when the cursor moves, editor to record on a commit or a post. The
// fixture fills the dataset, returns to the first record and only then links the editors through
// one shared data source, so a test starts browsing on Ada. The tests change an editor and then
// look at the dataset's state and the field's value, which shows when the write happens.
struct TEditorsFixture : ::testing::Test
{
    TDLListDataSet ds;
    TDataSource source;
    // Members are destroyed in reverse order: the form goes first and takes its editors along,
    // then the source, then the dataset, so no editor outlives what it is linked to.
    QWidget form;
    TZelDBTextEdit* name;
    TZelDBButtonEdit* file;
    TZelDBCheckBox* active;
    TZelDBDateEdit* born;
    TZelDBTimeEdit* at;
    TZelDBCurrencyEdit* balance;

    void SetUp() override
    {
        ds.FieldDefs().Add(u"name"_s, ftWideString, 30);
        ds.FieldDefs().Add(u"file"_s, ftWideString, 60);
        ds.FieldDefs().Add(u"active"_s, ftBoolean);
        ds.FieldDefs().Add(u"born"_s, ftDateTime);
        ds.FieldDefs().Add(u"balance"_s, ftFloat);
        ds.Open();
        const struct { QString name; bool active; QDateTime born; double balance; } rows[] = {
            {u"Ada"_s, true, QDateTime(QDate(1815, 12, 10), QTime(9, 30)), 1250.5},
            {u"Grace"_s, false, QDateTime(QDate(1906, 12, 9), QTime(18, 5, 30)), -20.25},
        };
        for (const auto& r : rows) {
            ds.Append();
            ds.FieldByName(u"name"_s)->SetAsString(r.name);
            ds.FieldByName(u"file"_s)->SetAsString(u"/home/"_s + r.name.toLower() + u"/notes.db"_s);
            ds.FieldByName(u"active"_s)->SetAsBoolean(r.active);
            ds.FieldByName(u"born"_s)->SetAsDateTime(QDateTimeToDateTime(r.born));
            ds.FieldByName(u"balance"_s)->SetAsFloat(r.balance);
            ds.Post();
        }
        // The cursor stands on the record appended last; the tests expect Ada to be current.
        ds.First();
        source.SetDataSet(&ds);
        auto* layout = new QFormLayout(&form);
        // The generic lambda hands the editor back with its own type, so the typed members need no
        // cast. The layout gives the editor to the form, which deletes it.
        auto link = [&](auto* editor, const QString& field, const QString& caption) {
            editor->SetDataSource(&source);
            editor->SetDataField(field);
            layout->addRow(new TZelLabel(caption), editor);
            return editor;
        };
        name = link(new TZelDBTextEdit(), u"name"_s, u"Name:"_s);
        file = link(new TZelDBButtonEdit(), u"file"_s, u"Database:"_s);
        active = link(new TZelDBCheckBox(), u"active"_s, u"Active:"_s);
        born = link(new TZelDBDateEdit(), u"born"_s, u"Born:"_s);
        // Linked to the same field as the date editor; each shows its own half of the one value.
        at = link(new TZelDBTimeEdit(), u"born"_s, u"At:"_s);
        balance = link(new TZelDBCurrencyEdit(), u"balance"_s, u"Balance:"_s);
    }
    TField* F(const QString& n) { return ds.FieldByName(n); }
};

} // namespace

TEST_F(TEditorsFixture, EditorsShowTheCurrentRecord)
{
    EXPECT_EQ(name->text(), u"Ada"_s);
    EXPECT_EQ(file->text(), u"/home/ada/notes.db"_s);
    EXPECT_TRUE(active->isChecked());
    EXPECT_EQ(born->date(), QDate(1815, 12, 10));
    EXPECT_EQ(at->time(), QTime(9, 30));
    EXPECT_DOUBLE_EQ(balance->value(), 1250.5);
    form.resize(420, 230);
    form.show();
    form.grab().save(ZelTest::ScreenshotPath(u"DataAwareEditors"_s));
    ds.Next();
    EXPECT_EQ(name->text(), u"Grace"_s);
    EXPECT_FALSE(active->isChecked());
    EXPECT_EQ(at->time(), QTime(18, 5, 30));
    EXPECT_DOUBLE_EQ(balance->value(), -20.25);
}

TEST_F(TEditorsFixture, AUserChangeEditsTheDatasetAndTheValueIsWrittenWhenAccepted)
{
    name->setFocus();
    name->selectAll();
    name->insert(u"Augusta"_s);   // as typed
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(name->text(), u"Augusta"_s);   // the typed text survives the dataset entering edit
    // The field keeps the old value until the editor signals that editing is finished.
    EXPECT_EQ(F(u"name"_s)->AsString(), u"Ada"_s);
    emit name->editingFinished();
    EXPECT_EQ(F(u"name"_s)->AsString(), u"Augusta"_s);
    ds.Post();
    EXPECT_EQ(F(u"name"_s)->AsString(), u"Augusta"_s);
}

TEST_F(TEditorsFixture, PendingChangesReachTheRecordBeforeAPost)
{
    balance->setValue(99.99);   // valueChanged: a change while browsing puts the dataset in edit
    EXPECT_EQ(ds.State(), dsEdit);
    born->setDate(QDate(2000, 1, 2));
    ds.Post();
    EXPECT_DOUBLE_EQ(F(u"balance"_s)->AsFloat(), 99.99);
    // Setting a date replaces only the day: the 9:30 stored in the field survives the post.
    EXPECT_EQ(DateTimeToQDateTime(F(u"born"_s)->AsDateTime()), QDateTime(QDate(2000, 1, 2), QTime(9, 30)));
}

TEST_F(TEditorsFixture, ACheckBoxClickWritesAtOnceAndCancelRestores)
{
    // Ada starts out checked, so one click clears the box. Unlike the text editor it needs no
    // finishing signal to reach the field.
    active->click();
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_FALSE(F(u"active"_s)->AsBoolean());
    EXPECT_FALSE(active->isChecked());
    ds.Cancel();
    EXPECT_TRUE(active->isChecked());
    EXPECT_TRUE(F(u"active"_s)->AsBoolean());
}

TEST_F(TEditorsFixture, TheButtonOfAButtonEditFiresItsEvent)
{
    int clicks = 0;
    // The event holds a pointer to this local sink, so the sink has to live until the button was
    // triggered.
    struct TSink { int* n; void Click(QObject*) { ++*n; } } sink {&clicks};
    file->OnButtonClick = TNotifyEvent::Of<&TSink::Click>(&sink);
    file->Button()->trigger();
    EXPECT_EQ(clicks, 1);
}

TEST_F(TEditorsFixture, WithoutADatasetTheEditorsAreEmptyAndReadOnly)
{
    source.SetDataSet(nullptr);
    EXPECT_EQ(name->text(), QString());
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_FALSE(active->isEnabled());
    EXPECT_EQ(DateTimeToQDateTime(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    // The number is a plain count of days from 1899-12-30: the day before is -1 and six hours add
    // 0.25, which makes -0.75.
    EXPECT_DOUBLE_EQ(QDateTimeToDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -0.75);
}
