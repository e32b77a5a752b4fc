// The number cell editor on a real list dataset, driven from a timer.
#include "Korvane.CalcView.h"

#include "Korvane.CellEditors.TestSupport.h"

#include "Zel.Button.h"
#include "Zel.CalcEdit.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Types the value and presses OK.
void Accept(const QString& text)
{
    // The text is captured by value: the callback runs after Accept has returned, inside the
    // editor's modal loop.
    WhenShown<TfrmCalcView>([text](TfrmCalcView* form) {
        // The window opens with the calculator dropped down, so it is put away before the value is
        // typed.
        form->Edit()->Calculator()->hide();
        form->Edit()->setText(text);
        form->OKButton()->click();
    });
}

// Gives each test a dataset with a single row, whose integer field n and float field f both start
// as null. Message boxes are recorded and answered with OK.
struct CalcViewTest : ::testing::Test
{
    TDLListDataSet ds;
    QStringList messages;
    TMessageDlgProc previous;
    QWidget MainForm;   // the layout metrics follow the main form's font

    void SetUp() override
    {
        UxGuide()->SetMainForm(&MainForm);
        ds.FieldDefs().Add(u"n"_s, ftLargeint);
        ds.FieldDefs().Add(u"f"_s, ftFloat);
        ds.Open();
        // Posting the untouched new row leaves both fields null.
        ds.Append();
        ds.Post();
        previous = SetMessageDlgProc([this](const QString& msg, TMsgDlgType, TMsgDlgButtons, int,
                                            std::optional<TMsgDlgBtn>) {
            messages << msg;
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        SetMessageDlgProc(previous);
        // MainForm belongs to the fixture, so the guide must let go of it before it is destroyed.
        UxGuide()->SetMainForm(nullptr);
    }

    TField* N() { return ds.FieldByName(u"n"_s); }
    TField* F() { return ds.FieldByName(u"f"_s); }
    // Posts the value, so the dataset is back in browse state and a later dsEdit can only come
    // from the editor.
    void Store(TField* field, qint64 v)
    {
        ds.Edit();
        field->SetAsLargeInt(v);
        ds.Post();
    }
};

} // namespace

TEST_F(CalcViewTest, IntegersADoubleCannotHoldAreRefusedWithTheMessage)
{
    // 2^53 - 1, the largest integer accepted.
    Store(N(), 9007199254740991);
    EXPECT_TRUE(TfrmCalcView::CanEdit(N()));
    // 2^53 itself fits a double, but 2^53 + 1 rounds to the same number, so from here on a double
    // no longer identifies one integer. The limit is the same on the negative side.
    for (const qint64 v : {qint64(9007199254740992), qint64(-9007199254740992), std::numeric_limits<qint64>::min()}) {
        Store(N(), v);
        EXPECT_FALSE(TfrmCalcView::CanEdit(N()));
        TfrmCalcView::EditNumber(N());   // opens nothing: no driver is waiting
        EXPECT_EQ(N()->AsLargeInt(), v);
    }
    // One message for each refused value, although each went through both CanEdit and EditNumber.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages[0].startsWith(u"The calculator works in floating point and cannot hold this value exactly -- "_s));
    EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(CalcViewTest, NullStartsAtZeroAndOkAtZeroWritesNothing)
{
    bool sawZero = false;
    WhenShown<TfrmCalcView>([&](TfrmCalcView* form) {
        // The editor shows 0 for null, so OK at 0 has to count as unchanged, or just looking at a
        // null would replace it.
        sawZero = form->Edit()->text() == u"0"_s;
        EXPECT_EQ(form->windowTitle(), u"Numeric Editor: f"_s);
        form->OKButton()->click();
    });
    TfrmCalcView::EditNumber(F());
    EXPECT_TRUE(sawZero);
    EXPECT_TRUE(F()->IsNull());
    EXPECT_EQ(ds.State(), dsBrowse);

    Accept(u"5"_s);
    TfrmCalcView::EditNumber(F());
    EXPECT_EQ(ds.State(), dsEdit);   // written, not posted
    EXPECT_EQ(F()->AsFloat(), 5.0);
}

TEST_F(CalcViewTest, IntegerColumnsRoundHalvesToEvenFloatColumnsKeepThem)
{
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Other fractions go to the
    // nearest integer, so -7.6 gives -8.
    const struct { QString typed; qint64 stored; } cases[] = {{u"2.5"_s, 2}, {u"3.5"_s, 4}, {u"-7.6"_s, -8}};
    for (const auto& c : cases) {
        Accept(c.typed);
        TfrmCalcView::EditNumber(N());
        EXPECT_EQ(N()->AsLargeInt(), c.stored) << c.typed.toStdString();
    }
    Accept(u"2.5"_s);
    TfrmCalcView::EditNumber(F());
    EXPECT_EQ(F()->AsFloat(), 2.5);

    // a result beyond 2^53 keeps the integer as it was
    ds.Post();
    Accept(u"1e300"_s);
    TfrmCalcView::EditNumber(N());
    // Still the value from the last case above.
    EXPECT_EQ(N()->AsLargeInt(), -8);
    EXPECT_EQ(messages.size(), 1);
    // The row was posted before this attempt, so browse state shows that the refused result did
    // not start an edit.
    EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(CalcViewTest, CancelWritesNothingAndTheCalculatorComputes)
{
    WhenShown<TfrmCalcView>([](TfrmCalcView* form) {
        TZelCalculator* calc = form->Edit()->Calculator();
        // C clears the 0 shown at the start, then 12 * 3 gives 36.
        for (const char* key : {"C", "1", "2", "*", "3", "="})
            calc->Press(QString::fromLatin1(key));
        EXPECT_EQ(form->Edit()->text(), u"36"_s);
        // The computed 36 is in the edit box, but Cancel keeps it out of the field.
        form->findChild<TZelButton*>(u"CancelButton"_s)->click();
    });
    TfrmCalcView::EditNumber(F());
    EXPECT_TRUE(F()->IsNull());
    EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(CalcViewTest, ReadOnlyFieldsShowButNeverWrite)
{
    F()->SetReadOnly(true);
    // Read-only alone makes the answer false, since f is a float field. EditNumber still opens the
    // window to show the value.
    EXPECT_FALSE(TfrmCalcView::IsNumericField(F()));
    EXPECT_TRUE(TfrmCalcView::IsNumericField(N()));
    // Each flag starts as the opposite of what is expected, so a callback that never ran is
    // noticed.
    bool dropped = true, okEnabled = true, editReadOnly = false;
    WhenShown<TfrmCalcView>([&](TfrmCalcView* form) {
        QCoreApplication::processEvents();
        dropped = form->Edit()->DroppedDown();
        okEnabled = form->OKButton()->isEnabled();
        editReadOnly = form->Edit()->isReadOnly();
        // OK is disabled and a click would do nothing. Setting the result directly shows that even
        // an accepted window writes nothing.
        form->SetModalResult(mrOk);
    });
    TfrmCalcView::EditNumber(F());
    EXPECT_FALSE(dropped);
    EXPECT_FALSE(okEnabled);
    EXPECT_TRUE(editReadOnly);
    EXPECT_TRUE(F()->IsNull());
}

TEST_F(CalcViewTest, PictureWithTheCalculatorDroppedDown)
{
    Store(N(), 1234567);
    WhenShown<TfrmCalcView>([](TfrmCalcView* form) {
        // The calculator drops down once pending events are handled.
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->Edit()->DroppedDown());
        QImage shot = form->grab().toImage();
        ASSERT_TRUE(shot.save(ZelTest::ScreenshotPath(u"CalcView"_s)));
        ASSERT_TRUE(form->Edit()->Calculator()->grab().save(ZelTest::ScreenshotPath(u"CalcViewCalculator"_s)));
        // Closes the calculator before the window that owns the edit box goes away.
        form->Edit()->CloseUp();
        form->SetModalResult(mrCancel);
    });
    TfrmCalcView::EditNumber(N());
}
