// The search dialog: its controls and layout, the properties read back
// from the controls, and the history kept on OK only.
#include "Zel.SearchText.h"

#include "Zel.Button.h"
#include "Zel.CheckBox.h"
#include "Zel.ComboBox.h"
#include "Zel.GroupBox.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Shows the dialog modally; Edit runs inside its loop, then Button is clicked.
int RunDialog(TfrmTextSearchDialog& dialog, const std::function<void(TfrmTextSearchDialog*)>& Edit, bool ok)
{
    // The handler must be in place before ShowModal blocks. It may hold Edit and ok by reference
    // because it runs while ShowModal, and so this function, is still active.
    ZelTest::WhenShown<TfrmTextSearchDialog>([&](TfrmTextSearchDialog* shown) {
        Edit(shown);
        (ok ? shown->OKButton() : shown->CancelButton())->click();
    });
    return dialog.ShowModal();
}

// Lists the entries in the order the box holds them, without the text in its edit field.
QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

TEST(TextSearchDialog, ShowsItsTextsAndOptionsLaidOutFromTheMetrics)
{
    const ZelTest::TMainFormScope mainForm;
    TfrmTextSearchDialog dialog;
    dialog.SetSearchTextHistory(u"alpha\r\nbeta\r\ngamma"_s);
    dialog.SetSearchText(u"alpha"_s);
    dialog.SetSearchCaseSensitive(true);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.windowTitle(), u"Search Text"_s);
    QStringList boxes;
    // findChildren returns the boxes in the order of the object tree, so the comparison below
    // fixes their order as well as their captions. The options test further down pairs boxes with
    // getters by that same order.
    for (const TZelCheckBox* box : dialog.findChildren<TZelCheckBox*>())
        boxes << box->text();
    EXPECT_EQ(boxes, (QStringList {u"Case sensitive"_s, u"Whole words only"_s, u"Search from cursor"_s,
                                   u"Selected text only"_s, u"Regular expression"_s}));
    QStringList groups;
    for (const TZelGroupBox* group : dialog.findChildren<TZelGroupBox*>())
        groups << group->title();
    EXPECT_EQ(groups, (QStringList {u"Options"_s, u"Direction"_s}));
    EXPECT_FALSE(dialog.SearchBackwards());
    // every control inside the client area, OK left of Cancel at the bottom right
    const QRect client = dialog.rect();
    // Only direct children are compared, since geometry() is relative to the parent and would be
    // measured against the wrong rectangle for deeper ones. Separate windows are skipped because
    // their geometry is in screen coordinates.
    for (QWidget* w : dialog.findChildren<QWidget*>())
        if (w->isVisibleTo(&dialog) && !w->isWindow() && w->parentWidget() == &dialog) {
            EXPECT_TRUE(client.contains(w->geometry())) << w->metaObject()->className();
        }
    const QPoint ok = dialog.OKButton()->mapTo(&dialog, QPoint(0, 0));
    const QPoint cancel = dialog.CancelButton()->mapTo(&dialog, QPoint(0, 0));
    EXPECT_LT(ok.x(), cancel.x());
    EXPECT_EQ(ok.y(), cancel.y());
    EXPECT_LE(cancel.y() + dialog.CancelButton()->height(), client.height());
    dialog.grab().save(ZelTest::ScreenshotPath(u"TextSearchDialog"_s));
}

TEST(TextSearchDialog, BackwardsReadsBackAsTheSelectedDirection)
{
    const ZelTest::TMainFormScope mainForm;
    TfrmTextSearchDialog dialog;
    dialog.SetSearchBackwards(true);
    EXPECT_TRUE(dialog.SearchBackwards());
    // The radio buttons are found by position: index 0 is forwards and index 1 is backwards.
    // Swapping their creation order would break this test.
    EXPECT_TRUE(dialog.findChildren<QRadioButton*>().at(1)->isChecked());
    // Switched back as well, so that a setter which can only turn the direction on would be
    // caught.
    dialog.SetSearchBackwards(false);
    EXPECT_FALSE(dialog.SearchBackwards());
    EXPECT_TRUE(dialog.findChildren<QRadioButton*>().at(0)->isChecked());
}

TEST(TextSearchDialog, OkMovesTheTextToTheTopOfTheHistoryByExactLetterCase)
{
    const ZelTest::TMainFormScope mainForm;
    const struct { QString history, text; bool ok; QString expected; } cases[] = {
        {u"a\r\nb\r\nc"_s, u"b"_s, true, u"b\r\na\r\nc"_s},       // present: moved up
        {u"a\r\nb\r\nc"_s, u"B"_s, true, u"B\r\na\r\nb\r\nc"_s},  // other letter case: a new entry
        {u"a\r\nb"_s, u"new"_s, true, u"new\r\na\r\nb"_s},
        {u"a\r\nb"_s, u""_s, true, u"a\r\nb"_s},                  // empty: unchanged
        {u"a\r\nb"_s, u"new"_s, false, u"a\r\nb"_s},              // cancel: unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.history + u" + "_s + c.text).toStdString());
        // A new dialog for each case, so the history holds only what the case puts in. For
        // example, "B" added to a, b, c gives B, a, b, c, while "b" gives b, a, c.
        TfrmTextSearchDialog dialog;
        dialog.SetSearchTextHistory(c.history);
        RunDialog(dialog, [&](TfrmTextSearchDialog* d) { d->SetSearchText(c.text); }, c.ok);
        EXPECT_EQ(dialog.SearchTextHistory(), c.expected);
        // After Cancel only the history is checked; what SearchText returns then is left open
        // here.
        if (c.ok) {
            EXPECT_EQ(dialog.SearchText(), c.text);
        }
    }
}

TEST(TextSearchDialog, HistoryReadsBackAsItsFirstTenItems)
{
    const ZelTest::TMainFormScope mainForm;
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << u"item %1"_s.arg(i);
    TfrmTextSearchDialog dialog;
    // The list ends with an extra line break, which must not become an empty eleventh item; the
    // count of 10 below checks that.
    dialog.SetSearchTextHistory(ten.join(u"\r\n"_s) + u"\r\n"_s);
    EXPECT_EQ(Items(dialog.SearchTextComboBox()).size(), 10);
    EXPECT_EQ(RunDialog(dialog, [](TfrmTextSearchDialog* d) { d->SetSearchText(u"eleventh"_s); }, true), mrOk);
    // The new text takes the first place and the limit stays at ten, so items 1 to 9 follow it and
    // "item 10" drops out.
    QStringList expected = ten.mid(0, 9);
    expected.prepend(u"eleventh"_s);
    EXPECT_EQ(dialog.SearchTextHistory(), expected.join(u"\r\n"_s));
}

TEST(TextSearchDialog, OptionsReadBackFromTheirBoxes)
{
    const ZelTest::TMainFormScope mainForm;
    TfrmTextSearchDialog dialog;
    const QList<TZelCheckBox*> boxes = dialog.findChildren<TZelCheckBox*>();
    using TGetter = bool (TfrmTextSearchDialog::*)() const;
    // The getters stand in the same order as the check boxes, so index i names one option in both
    // lists. A box added or moved in the dialog needs the same change here.
    const TGetter getters[] = {&TfrmTextSearchDialog::SearchCaseSensitive, &TfrmTextSearchDialog::SearchWholeWords,
                               &TfrmTextSearchDialog::SearchFromCursor, &TfrmTextSearchDialog::SearchInSelectionOnly,
                               &TfrmTextSearchDialog::SearchRegularExpression};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(boxes[i]->text().toStdString());
        // Boxes ticked in earlier rounds stay ticked, so a getter wired to one of those would
        // already return true here and fail.
        EXPECT_FALSE((dialog.*getters[i])());
        boxes[i]->setChecked(true);
        EXPECT_TRUE((dialog.*getters[i])());
    }
}
