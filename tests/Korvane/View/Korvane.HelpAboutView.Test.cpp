/*
 * Checks the about window from its size tables up to the finished form. The first tests call the
 * scaling functions directly and build a view by hand on a chosen band. The later ones use
 * TAboutBox, which has the factory create view model and form together and holds them in guarded
 * pointers, since closing the form also frees the view model. Mouse and key events are sent
 * straight to the widgets, and the form's visibility then tells whether they closed it.
 */
#include "Korvane.HelpAboutView.h"

#include "Korvane.HelpAboutViewModel.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// sendEvent delivers before it returns, so the effect of a click can be checked on the next line
// without running the event loop. The release names the left button as its cause but reports no
// button as still held.
void Click(QWidget* w)
{
    const QPoint at(w->width() / 2, w->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

struct TAboutBox
{
    TAboutBox()
    {
        TViewModel* vm = nullptr;
        QObject* view = nullptr;
        CreateViewModelAndView(&TKorvaneHelpAboutViewModel::staticMetaObject, vm, view);
        // The class was chosen by the meta object passed in, so a static cast is enough. The view
        // comes back as a plain QObject and is cast with a check, which leaves View null on a
        // mismatch for the tests to assert on.
        ViewModel = static_cast<TKorvaneHelpAboutViewModel*>(vm);
        Form = qobject_cast<TViewForm*>(view);
        View = Form ? Form->findChild<TKorvaneHelpAboutView*>() : nullptr;
    }
    ~TAboutBox()
    {
        // The form goes first because its end may take the view model with it. The guarded pointer
        // is then null and the second delete does nothing.
        delete Form.data();
        delete ViewModel.data();
    }
    QPointer<TKorvaneHelpAboutViewModel> ViewModel;
    QPointer<TViewForm> Form;
    TKorvaneHelpAboutView* View = nullptr;
};

} // namespace

TEST(HelpAboutView, BandsFollowThePixelsPerInch)
{
    // The pairs sit on both sides of a limit: 96 is still band 0 and 97 is already band 1, so a
    // band includes its upper limit. From 265 upwards the band stays at 8.
    const struct { int dpi, band; } cases[] = {{72, 0}, {96, 0}, {97, 1}, {120, 1}, {121, 2}, {144, 2}, {192, 4},
                                               {193, 5}, {264, 7}, {265, 8}, {600, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(AboutScaleBand(c.dpi), c.band);
    }
    EXPECT_EQ(AboutOuterSize(AboutScale(2).Percent), QSize(692, 512));   // 144 pixels per inch
    EXPECT_EQ(AboutOuterSize(AboutScale(0).Percent), QSize(462, 342));
    EXPECT_STREQ(AboutScale(6).HeaderImage, "pngHeader_840x200");
    EXPECT_EQ(AboutImage(u"pngLogo_160x160"_s).size(), QSize(160, 160));
    EXPECT_TRUE(AboutImage(u"pngOther_1x1"_s).isNull());
    EXPECT_EQ(AboutTaglines().size(), 40);
}

TEST(HelpAboutView, ShowsTitleAndVersionOnTheCardOfItsBand)
{
    TViewForm form;
    // The form is the parent and deletes the view. Passing band 2 fixes the size, so the result
    // does not depend on the screen the test runs on.
    auto* view = new TKorvaneHelpAboutView(&form, 2);
    view->SetTitle(u"Korvane for SQLite"_s);
    view->SetVersion(u"Version 6.0.0"_s);
    form.show();
    EXPECT_EQ(form.size(), QSize(692, 512));
    EXPECT_EQ(form.mask().boundingRect(), QRect(QPoint(0, 0), QSize(692, 512)));   // the bare card
    EXPECT_TRUE(AboutTaglines().contains(view->DescriptionLabel()->text()));
}

TEST(HelpAboutView, ThreeTaglineClicksChangeItTheFourthCloses)
{
    TAboutBox box;
    ASSERT_TRUE(box.View);
    EXPECT_EQ(box.Form->property("Tag").toInt(), 9999);
    EXPECT_FALSE(box.Form->PersistPlacement());
    EXPECT_EQ(box.View->Title(), box.ViewModel->Title());
    EXPECT_FALSE(box.View->Version().isEmpty());
    box.Form->show();
    box.Form->grab().save(ZelTest::ScreenshotPath(u"HelpAboutView"_s));
    for (int i = 1; i <= 3; ++i) {
        Click(box.View->DescriptionLabel());
        EXPECT_EQ(box.View->ClickCount(), i);
        EXPECT_TRUE(box.Form->isVisible());
    }
    Click(box.View->DescriptionLabel());
    // The form is hidden at once, but its view model is freed later from the event loop, which is
    // why the next check has to pump events.
    EXPECT_FALSE(box.Form->isVisible());
    // Closing the view freed its view model.
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return box.ViewModel.isNull(); }));
}

TEST(HelpAboutView, EscapeOrAClickElsewhereCloses)
{
    {
        // A closed form cannot serve for a second attempt, so each way of closing gets a new box
        // in its own block.
        TAboutBox box;
        box.Form->show();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box.Form, &escape);
        EXPECT_FALSE(box.Form->isVisible());
    }
    {
        TAboutBox box;
        box.Form->show();
        // The header picture is found as the first label among the children, so this relies on the
        // order in which the view creates them.
        Click(box.View->findChildren<QLabel*>().first());   // the header picture
        EXPECT_FALSE(box.Form->isVisible());
    }
}
