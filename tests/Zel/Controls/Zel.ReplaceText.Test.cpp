// The replace dialog: its row between the search text and the options, and
// the replacement history that merges letter-case variants.
#include "Zel.ReplaceText.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Labels.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(TextReplaceDialog, ShowsTheReplacementRowBetweenSearchTextAndOptions)
{
    const ZelTest::TMainFormScope mainForm;
    TfrmTextReplaceDialog dialog;
    dialog.SetSearchTextHistory(u"customer\r\norders"_s);
    dialog.SetSearchText(u"customer"_s);
    dialog.SetReplaceTextHistory(u"client\r\nbuyer"_s);
    dialog.SetReplaceText(u"client"_s);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.windowTitle(), u"Search Text"_s);
    const auto labels = dialog.findChildren<TZelLabel*>();
    QStringList texts;
    for (const TZelLabel* l : labels)
        texts << l->text();
    EXPECT_TRUE(texts.contains(u"Replace with:"_s));
    // Positions are mapped to the dialog because a widget's own y is relative to its parent, and
    // these controls need not share one.
    const int searchY = dialog.SearchTextComboBox()->mapTo(&dialog, QPoint(0, 0)).y();
    const int replaceY = dialog.ReplaceTextComboBox()->mapTo(&dialog, QPoint(0, 0)).y();
    const int okY = dialog.OKButton()->mapTo(&dialog, QPoint(0, 0)).y();
    EXPECT_LT(searchY, replaceY);
    EXPECT_LT(replaceY, okY);
    // both boxes start at the same left edge (labels of equal width)
    EXPECT_EQ(dialog.SearchTextComboBox()->mapTo(&dialog, QPoint(0, 0)).x(),
              dialog.ReplaceTextComboBox()->mapTo(&dialog, QPoint(0, 0)).x());
    // The bottom edge of the button, its top plus its height, must not pass the dialog's height,
    // or the added row would have pushed it out of view.
    EXPECT_LE(dialog.OKButton()->mapTo(&dialog, QPoint(0, 0)).y() + dialog.OKButton()->height(), dialog.height());
    dialog.grab().save(ZelTest::ScreenshotPath(u"TextReplaceDialog"_s));
}

TEST(TextReplaceDialog, ReplacementHistoryMergesLetterCaseVariantsOnOk)
{
    const ZelTest::TMainFormScope mainForm;
    TfrmTextReplaceDialog dialog;
    dialog.SetSearchTextHistory(u"Old\r\nold"_s);
    dialog.SetReplaceTextHistory(u"first\r\nNEW\r\nlast"_s);
    // Registered before ShowModal, which returns only when the dialog closes; the handler fills in
    // the texts and clicks OK from inside that call.
    ZelTest::WhenShown<TfrmTextReplaceDialog>([](TfrmTextReplaceDialog* d) {
        d->SetSearchText(u"OLD"_s);
        d->SetReplaceText(u"new"_s);
        d->OKButton()->click();
    });
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    // "new" matches "NEW" when letter case is ignored, so the old entry goes and the typed form
    // moves to the top: first, NEW, last becomes new, first, last. The search list compares
    // exactly, so "OLD" joins "Old" and "old" as a third entry.
    EXPECT_EQ(dialog.ReplaceTextHistory(), u"new\r\nfirst\r\nlast"_s);
    EXPECT_EQ(dialog.ReplaceText(), u"new"_s);
    EXPECT_EQ(dialog.SearchTextHistory(), u"OLD\r\nOld\r\nold"_s);   // the search history keeps every form
    // Cancel keeps both lists
    ZelTest::WhenShown<TfrmTextReplaceDialog>([](TfrmTextReplaceDialog* d) {
        // The same dialog is shown a second time, so it starts from the merged list. "other" is
        // typed but must not enter the history, because Cancel closes the dialog.
        d->SetReplaceText(u"other"_s);
        d->CancelButton()->click();
    });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    EXPECT_EQ(dialog.ReplaceTextHistory(), u"new\r\nfirst\r\nlast"_s);
}
