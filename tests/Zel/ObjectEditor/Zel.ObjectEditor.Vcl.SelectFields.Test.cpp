// The field chooser: names in and out, display names shown, the move
// buttons with their enabling and current items, and the layout.
#include "Zel.ObjectEditor.Vcl.SelectFields.h"

#include "Zel.Button.h"
#include "Zel.Labels.h"
#include "Zel.ListBox.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Gives the texts in row order, so one comparison checks content and order together.
QStringList Items(const TZelListBox* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Runs SelectFields; Edit works the shown dialog, then OK (or Cancel).
bool Choose(const QStringList& names, const QStringList& displayNames, QStringList& selected,
            const std::function<void(TfrmSelectFields*)>& edit, bool ok = true)
{
    // Registered before SelectFields is called, because that call returns only after the dialog
    // has closed, and the click at the end of this callback is what closes it.
    ZelTest::WhenShown<TfrmSelectFields>([edit, ok](TfrmSelectFields* d) {
        edit(d);
        (ok ? d->OKButton() : d->CancelButton())->click();
    });
    return SelectFields(names, displayNames, selected, u"Select fields"_s);
}

} // namespace

TEST(SelectFields, ShowsDisplayNamesAndReturnsNamesInChosenOrder)
{
    const ZelTest::TMainFormScope mainForm;
    const QStringList names {u"id"_s, u"first_name"_s, u"last_name"_s, u"city"_s};
    const QStringList display {u"Id"_s, u"First name"_s, u"Last name"_s};   // shorter: city shows its name
    // No field is called "gone", so it turns up in neither list of the dialog.
    QStringList selected {u"last_name"_s, u"gone"_s};
    const bool ok = Choose(names, display, selected, [](TfrmSelectFields* d) {
        EXPECT_EQ(d->windowTitle(), u"Select fields"_s);
        EXPECT_EQ(d->objectName(), u"TfrmSelectFields"_s);
        EXPECT_EQ(Items(d->AvailableList()), (QStringList {u"Id"_s, u"First name"_s, u"city"_s}));
        EXPECT_EQ(Items(d->SelectedList()), QStringList {u"Last name"_s});
        // Row 2 is city. Add puts it below "Last name", and a single step up then brings it to the
        // top.
        d->AvailableList()->setCurrentRow(2);
        d->AddButton()->click();
        d->MoveUpButton()->click();
        EXPECT_EQ(Items(d->SelectedList()), (QStringList {u"city"_s, u"Last name"_s}));
        d->resize(600, 400);
        // Lets the layout follow the new size before the picture is taken.
        QApplication::processEvents();
        d->grab().save(ZelTest::ScreenshotPath(u"SelectFields"_s));
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(selected, (QStringList {u"city"_s, u"last_name"_s}));   // the unknown name is lost on OK
}

TEST(SelectFields, CancelLeavesTheSelectionAsItWas)
{
    const ZelTest::TMainFormScope mainForm;
    // OK would drop the unknown name, so finding it again shows that Cancel did not write the list
    // at all.
    QStringList selected {u"b"_s, u"unknown"_s};
    // With no display names given, the fields show under their own names.
    EXPECT_FALSE(Choose({u"a"_s, u"b"_s}, {}, selected, [](TfrmSelectFields* d) { d->AddAllButton()->click(); },
                        false));
    EXPECT_EQ(selected, (QStringList {u"b"_s, u"unknown"_s}));
}

TEST(SelectFields, ButtonsFollowTheCurrentItems)
{
    const ZelTest::TMainFormScope mainForm;
    QStringList selected;
    Choose({u"a"_s, u"b"_s, u"c"_s}, {}, selected, [](TfrmSelectFields* d) {
        // The dialog opens with an available item current, so Add works at once, while the empty
        // chosen list leaves Remove nothing to act on.
        EXPECT_TRUE(d->AddButton()->isEnabled());
        EXPECT_FALSE(d->RemoveButton()->isEnabled());
        // taking the last available item makes the new last one current
        d->AvailableList()->setCurrentRow(2);
        // Takes c away from a, b, c. Row 2 is gone, so b at row 1 becomes current, and c stands
        // alone at row 0 of the other list, with nowhere to move.
        d->AddButton()->click();
        EXPECT_EQ(d->AvailableList()->currentRow(), 1);
        EXPECT_EQ(d->SelectedList()->currentRow(), 0);
        EXPECT_FALSE(d->MoveUpButton()->isEnabled());
        EXPECT_FALSE(d->MoveDownButton()->isEnabled());
        // Needs no new selection, since b became current by itself. It lands below c, so it can
        // move up but not down.
        d->AddButton()->click();   // b
        EXPECT_EQ(Items(d->SelectedList()), (QStringList {u"c"_s, u"b"_s}));
        EXPECT_EQ(d->SelectedList()->currentRow(), 1);
        EXPECT_TRUE(d->MoveUpButton()->isEnabled());
        EXPECT_FALSE(d->MoveDownButton()->isEnabled());
        d->AddButton()->click();   // a, the one left
        EXPECT_EQ(d->AvailableList()->count(), 0);
        EXPECT_FALSE(d->AddButton()->isEnabled());
        EXPECT_FALSE(d->AddAllButton()->isEnabled());
        // removing puts the name back as the current available item
        d->SelectedList()->setCurrentRow(0);
        // The chosen list is c, b, a before this. Taking c out moves b up to row 0, which stays
        // current.
        d->RemoveButton()->click();
        EXPECT_EQ(d->AvailableList()->currentItem()->text(), u"c"_s);
        EXPECT_EQ(d->SelectedList()->currentRow(), 0);
        d->RemoveAllButton()->click();
        EXPECT_EQ(d->SelectedList()->count(), 0);
        EXPECT_FALSE(d->RemoveButton()->isEnabled());
    });
    // OK with nothing chosen gives an empty list rather than keeping earlier names.
    EXPECT_TRUE(selected.isEmpty());
}

TEST(SelectFields, DisplayNamesDifferingInLetterCaseHideEachOther)
{
    const ZelTest::TMainFormScope mainForm;
    QStringList selected {u"x"_s};
    // Here x shows as "Name" and y as "NAME". As x is chosen, its display name takes y out of the
    // available list too, and z is the one left.
    Choose({u"x"_s, u"y"_s, u"z"_s}, {u"Name"_s, u"NAME"_s, u"other"_s}, selected, [](TfrmSelectFields* d) {
        EXPECT_EQ(Items(d->AvailableList()), QStringList {u"other"_s});
    });
    // The result holds the field name x, not the display name it was shown under.
    EXPECT_EQ(selected, QStringList {u"x"_s});
}

TEST(SelectFields, LaysItsListsOutSideBySideWithTheButtonsBetween)
{
    const ZelTest::TMainFormScope mainForm;
    // Made directly instead of through SelectFields, so the names are filled in by hand, and
    // before show.
    TfrmSelectFields dialog;
    dialog.AvailableFieldNames() = {u"one"_s, u"two"_s};
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.size(), QSize(480, 320));
    const QRect left(dialog.AvailableList()->mapTo(&dialog, QPoint(0, 0)), dialog.AvailableList()->size());
    const QRect right(dialog.SelectedList()->mapTo(&dialog, QPoint(0, 0)), dialog.SelectedList()->size());
    const QRect add(dialog.AddButton()->mapTo(&dialog, QPoint(0, 0)), dialog.AddButton()->size());
    // QRect::right() is the last column inside the rectangle, so a strict comparison means that
    // list and button share no column.
    EXPECT_LT(left.right(), add.left());
    EXPECT_LT(add.right(), right.left());
    EXPECT_EQ(left.top(), add.top());   // Add lines up with the lists' tops
    // The width left for two lists may be odd, so one of them can be a pixel wider.
    EXPECT_LE(std::abs(left.width() - right.width()), 1);
    EXPECT_LT(dialog.OKButton()->mapTo(&dialog, QPoint(0, 0)).x(), dialog.CancelButton()->mapTo(&dialog, QPoint(0, 0)).x());
    EXPECT_EQ(dialog.AddButton()->text(), u"Add->"_s);
    EXPECT_EQ(dialog.AddAllButton()->text(), u"Add All ->"_s);
    EXPECT_EQ(dialog.RemoveButton()->text(), u"<- Remove"_s);
    EXPECT_EQ(dialog.RemoveAllButton()->text(), u"<- Remove All"_s);
    const QSize minimum = dialog.GetMinimumClientSize();
    // Measured against the button's own height, so the check holds for whatever font is in use.
    EXPECT_GT(minimum.height(), 6 * dialog.AddButton()->height());
    EXPECT_GT(minimum.width(), minimum.height());
}
