/*
 * Checks how a form's caption and icon move into a wizard control and how the wizard moves between
 * its pages. The style test applies the form's look first and the title font second, with and
 * without an icon. The navigation test puts the wizard through hidden pages, a disabled Next
 * button and a refused change, and records each question the wizard asks before it moves.
 */
#include "Korvane.WizardStyle.h"

#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(WizardStyle, TheCaptionAndSmallIconBecomeTheWizardsTitleAndTheTitleFontGrowsByAThird)
{
    for (const bool withIcon : {true, false}) {
        SCOPED_TRACE(withIcon ? "with an icon" : "without an icon");
        QWidget form;
        form.setWindowTitle(u"Some Wizard"_s);
        if (withIcon) {
            QIcon icon;
            // The sizes are added out of order, so picking the first one or the largest would not
            // give the expected 16 pixels.
            for (int size : {32, 16, 48}) {
                QPixmap pixmap(size, size);
                pixmap.fill(Qt::red);
                icon.addPixmap(pixmap);
            }
            form.setWindowIcon(icon);
        }
        auto* wizard = new TWizardControl(&form);
        ApplyWizardStyle(&form, wizard);
        QFont font = form.font();
        font.setPointSize(10);
        ApplyWizardTitleFont(wizard, font);
        EXPECT_EQ(wizard->AeroTitle(), u"Some Wizard"_s);
        // The form keeps its own caption, because the title is copied and not moved.
        EXPECT_EQ(form.windowTitle(), u"Some Wizard"_s);
        EXPECT_EQ(wizard->AeroGlyph().isNull(), !withIcon);
        if (withIcon) {
            EXPECT_EQ(wizard->AeroGlyph().width(), 16);   // the small icon at its own size
        }
        EXPECT_EQ(wizard->TitleFont().pointSize(), 13);    // 10 x 4 / 3, truncated
    }
}

// Hidden pages are skipped both ways; a refused change keeps the page.
TEST(WizardStyle, NextAndBackSkipHiddenPagesAndAskBeforeEveryChange)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* wizard = new TWizardControl(&form);
    layout->addWidget(wizard);
    TWizardPage* pages[4];
    for (int i = 0; i < 4; ++i) {
        pages[i] = new TWizardPage;
        pages[i]->SetTitle(u"Page %1"_s.arg(i));
        wizard->AddPage(pages[i]);
    }
    // Set before OnPageChanging is assigned, so the choice of the first page does not appear in
    // the record.
    wizard->SetActivePage(0);
    form.show();
    QStringList asked;
    bool refuse = false;
    // Records the target page with the direction, then decides: returning false keeps the current
    // page.
    wizard->OnPageChanging = [&](int page, bool forward) {
        asked.append(QString::number(page) + (forward ? u'>' : u'<'));
        return !refuse;
    };
    pages[1]->SetPageVisible(false);
    EXPECT_TRUE(wizard->GoNext());
    EXPECT_EQ(wizard->ActivePageIndex(), 2);
    EXPECT_EQ(form.findChild<QLabel*>(u"WizardPageTitle"_s)->text(), u"Page 2"_s);
    // The flag belongs to the page, but the Next button has to follow it at once while that page
    // is active.
    pages[2]->SetNextEnabled(false);
    EXPECT_FALSE(wizard->Button(wbNext)->isEnabled());
    pages[2]->SetNextEnabled(true);
    EXPECT_TRUE(wizard->Button(wbNext)->isEnabled());
    EXPECT_TRUE(wizard->GoNext());
    // A page hidden after it was visited is passed over on the way back.
    pages[2]->SetPageVisible(false);
    refuse = true;
    // From page 3 the way back passes the hidden pages 2 and 1, so the question is about page 0.
    // The refusal leaves page 3 active.
    EXPECT_FALSE(wizard->GoBack());
    EXPECT_EQ(wizard->ActivePageIndex(), 3);
    refuse = false;
    EXPECT_TRUE(wizard->GoBack());
    EXPECT_EQ(wizard->ActivePageIndex(), 0);
    // Two steps forward, the refused step back and the accepted one. The skipped pages are never
    // asked about, so no entry names page 1 and none leads back to page 2.
    EXPECT_EQ(asked.join(u' '), u"2> 3> 0< 0<"_s);
    // Cancel reaches the owner instead of hiding the wizard.
    int cancels = 0;
    // Adds 1 only for Cancel, so a click reported as another button would leave the count at 0.
    wizard->OnButtonClick = [&](TWizardButton which) { cancels += which == wbCancel; };
    wizard->Button(wbCancel)->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(wizard->Wizard()->isVisible());
}

} // namespace
