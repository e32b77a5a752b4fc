/*
 * Checks which tooltips are let through and which controls are marked to show them. The policy is
 * called directly with a control, a hint and a flag it may clear, then as an event filter on the
 * application, where a swallowed help event leaves no tooltip on screen. The remaining tests call
 * EnableFormHints, which walks a form's children and sets the property the controls are asked for
 * later.
 */
#include "Korvane.Settings.HintPolicy.Vcl.h"

#include "Korvane.Settings.h"
#include "Zel.DBNavigator.h"
#include "Zel.UI.Themes.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.Test.Support.h"

#include <QtGui/QHelpEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolTip>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(THintPolicy, TooltipThatRepeatsTheCaptionIsNotShownExceptOnLabels)
{
    // The ampersand marks a shortcut and is not part of the caption compared: &Open matches "
    // open \t" once case and outer blanks are ignored.
    QPushButton button(u"&Open"_s);
    QLabel label(u"Open"_s);
    // A doubled ampersand stands for a real one, so this caption counts as Save & Close.
    QGroupBox group(u"Save && Close"_s);
    QWidget plain;
    const struct { const QWidget* control; QString hint; bool canShow; } cases[] = {
        {&button, u"  open \t"_s, false}, {&button, u"Open a database"_s, true}, {&label, u"Open"_s, true},
        {&group, u"save & close"_s, false}, {&plain, u"anything"_s, true},
    };
    THintPolicy policy;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint.toStdString());
        bool canShow = true;
        policy.ShowHint(c.control, c.hint, canShow);
        EXPECT_EQ(canShow, c.canShow);
    }
    bool off = false;   // a tooltip already refused stays refused
    policy.ShowHint(&plain, u"x"_s, off);
    EXPECT_FALSE(off);
}

TEST(THintPolicy, ApplicationFilterSwallowsARepeatedCaptionTooltip)
{
    THintPolicy* policy = InstallHintPolicy(qApp);
    QPushButton button(u"&Open"_s);
    button.setToolTip(u"open"_s);
    button.show();
    QHelpEvent repeat(QEvent::ToolTip, QPoint(2, 2), button.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&button, &repeat);
    EXPECT_FALSE(QToolTip::isVisible());
    button.setToolTip(u"Open a database"_s);
    QHelpEvent useful(QEvent::ToolTip, QPoint(2, 2), button.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&button, &useful);
    EXPECT_EQ(QToolTip::text(), u"Open a database"_s);
    QToolTip::hideText();
    qApp->removeEventFilter(policy);
    delete policy;
}

TEST(EnableControlHints, MarksControlsWithHintsDownTo128Levels)
{
    QWidget form;
    QWidget* parent = &form;
    QList<QWidget*> chain;
    // chain[i] lies i + 1 levels below the form, so 130 widgets reach two levels past the limit of
    // 128.
    for (int i = 0; i < 130; ++i) {
        auto* w = new QWidget(parent);
        w->setToolTip(u"hint"_s);
        chain.append(w);
        parent = w;
    }
    auto* silent = new QWidget(&form);
    silent->setProperty("ShowHint", false);
    EnableFormHints(&form);
    EXPECT_TRUE(chain[0]->property("ShowHint").toBool());
    EXPECT_TRUE(chain[127]->property("ShowHint").toBool());    // depth 128
    EXPECT_FALSE(chain[128]->property("ShowHint").isValid());  // depth 129
    EXPECT_FALSE(silent->property("ShowHint").toBool());       // no hint: left as it was
}

TEST(EnableControlHints, HintPartsComposeTheirOwnHintAndNavigatorsAlwaysShowOne)
{
    // The flag is shared by the whole program, so its value is kept here and put back at the end.
    const bool explain = ExplainCommands();
    QWidget form;
    auto* parted = new QPushButton(u"Run"_s, &form);
    SetHintParts(parted, u"Run"_s, u"Runs the statement under the cursor."_s);
    SetExplainCommands(false);
    auto* navigator = new TZelDBNavigator(&form);
    // Switched off first, so that only EnableFormHints can have turned it on again.
    SetControlShowHint(navigator, false);
    EnableFormHints(&form);
    EXPECT_EQ(parted->toolTip(), u"Run"_s);   // composed again under the flag now in force
    EXPECT_TRUE(ControlShowHint(parted));
    EXPECT_TRUE(ControlShowHint(navigator));   // a navigator without a hint of its own
    SetExplainCommands(true);
    EnableFormHints(&form);
    EXPECT_EQ(parted->toolTip(), u"Run\r\nRuns the statement under the cursor."_s);
    SetExplainCommands(explain);
}
