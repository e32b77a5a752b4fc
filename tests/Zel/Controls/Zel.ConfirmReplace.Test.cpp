// The replace confirmation: its question, cut to fit the screen, and its
// place beside the line of the occurrence.
#include "Zel.ConfirmReplace.h"

#include "Zel.Button.h"
#include "Zel.Labels.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ConfirmReplace, AQuestionTooWideForTheScreenIsCutWithAnEllipsis)
{
    const ZelTest::TMainFormScope mainForm;
    const QFont font = UxGuide()->GetMainFont();
    // A question that fits is returned whole, with the quotes and the question mark.
    EXPECT_EQ(ConfirmReplaceQuestion(u"old"_s, font, 1024), u"Replace this occurrence of \"old\"?"_s);
    const QString question = ConfirmReplaceQuestion(QString(400, u'w'), font, 1024);
    EXPECT_TRUE(question.endsWith(u"w...\"?"_s)) << question.toStdString();
    EXPECT_TRUE(question.startsWith(u"Replace this occurrence of \"www"_s));
    // The limit is 80 percent of the screen width less 80 pixels: (1024 - 80) * 8 / 10 gives 755
    // in whole numbers.
    const int allowed = (1024 - 80) * 8 / 10;
    // The ellipsis, quote and question mark are added after the cut, so the result may exceed the
    // limit by their width.
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(question), allowed + QFontMetrics(font).horizontalAdvance(u"...\"?"_s));
    // the kept part is the shortened text times the width ratio
    const QString full = u"Replace this occurrence of \"%1\"?"_s.arg(QString(400, u'w'));
    const double ratio = double(allowed) / QFontMetrics(font).horizontalAdvance(full);
    // The five characters taken off are the three dots, the quote and the question mark. On the
    // other side the closing quote and question mark are left out before scaling, so 430
    // characters count as 428.
    EXPECT_EQ(question.size() - 5, qsizetype(std::nearbyint((full.size() - 2) * ratio)));
}

TEST(ConfirmReplace, ShowsBelowTheLineUnlessTheLineIsInTheEditorsLowerThird)
{
    const ZelTest::TMainFormScope mainForm;
    const QRect editor(100, 100, 600, 300);   // lower third from y = 300
    // The bottom of the line decides: one ending at 295 gets the dialog below it, at 299, while
    // one ending at 305 has crossed 300 and gets it above, though it starts at 290.
    const struct { int x, y1, y2; bool above; } cases[] = {
        {150, 120, 135, false}, {150, 280, 295, false}, {150, 290, 305, true}, {150, 380, 395, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y1);
        TConfirmReplaceDialog dialog;
        dialog.PrepareShow(editor, c.x, c.y1, c.y2, u"old"_s);
        EXPECT_EQ(dialog.x(), c.x);
        // Either way a gap of 4 pixels stays between the line and the dialog.
        EXPECT_EQ(dialog.y(), c.above ? c.y1 - dialog.height() - 4 : c.y2 + 4);
    }
}

TEST(ConfirmReplace, StaysInsideTheEditorHorizontallyOrCentresOnIt)
{
    const ZelTest::TMainFormScope mainForm;
    TConfirmReplaceDialog dialog;
    dialog.PrepareShow(QRect(100, 100, 800, 300), 850, 120, 135, u"old"_s);
    EXPECT_EQ(dialog.x() + dialog.width(), 900);   // moved left to end at the editor's right edge
    dialog.PrepareShow(QRect(100, 100, 100, 300), 150, 120, 135, u"old"_s);
    // The editor is narrower than the dialog, so half the surplus sticks out on each side: a
    // dialog 300 wide would start at 100 - 200 / 2 = 0.
    EXPECT_EQ(dialog.x(), 100 - (dialog.width() - 100) / 2);
}

TEST(ConfirmReplace, ButtonsInOrderFitTheQuestion)
{
    const ZelTest::TMainFormScope mainForm;
    TConfirmReplaceDialog dialog;
    dialog.PrepareShow(QRect(0, 0, 1000, 600), 10, 10, 25, u"SELECT * FROM customer"_s);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.windowTitle(), u"Confirm replace"_s);
    EXPECT_EQ(dialog.ConfirmationLabel()->text(), u"Replace this occurrence of \"SELECT * FROM customer\"?"_s);
    // Starting at -1 lets the first button sit at 0; after that each one must start further right
    // than the one before.
    int left = -1;
    for (TZelButton* b : {dialog.ReplaceButton(), dialog.SkipButton(), dialog.CancelButton(), dialog.ReplaceAllButton()}) {
        EXPECT_GT(b->x(), left) << b->text().toStdString();
        EXPECT_LE(b->x() + b->width(), dialog.width());
        left = b->x();
    }
    EXPECT_EQ(dialog.ReplaceAllButton()->text(), u"Yes to &all"_s);
    EXPECT_TRUE(dialog.ReplaceButton()->isDefault());
    // Measured in the label's own font, since that is what the text is drawn with.
    const int textWidth = QFontMetrics(dialog.ConfirmationLabel()->font()).horizontalAdvance(dialog.ConfirmationLabel()->text());
    EXPECT_GE(dialog.ConfirmationLabel()->width(), textWidth);
    dialog.grab().save(ZelTest::ScreenshotPath(u"ConfirmReplace"_s));
}
