/*
 * Checks the helpers for hints, captions, margins, centring and alignment on widgets that are
 * never shown. Hint texts are kept in a child object of the control, and the tooltip is built from
 * them according to the global ExplainCommands flag, so the hint tests set that flag through a
 * scoped object. The layout tests place widgets by hand, make one call and compare the resulting
 * positions.
 */
#include "Zel.UI.Tools.Vcl.h"

#include "Zel.Controls.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Themes.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
struct TExplain
{
    // The initializer runs before the constructor body, so it reads the flag before that body
    // changes it.
    bool saved = ExplainCommands();
    explicit TExplain(bool on) { SetExplainCommands(on); }
    ~TExplain() { SetExplainCommands(saved); }
};
} // namespace

TEST(HintParts, TwoCallsKeepOneChildWithTheSecondTexts)
{
    TExplain explain(true);
    QPushButton button;
    SetHintParts(&button, u"Open"_s, u"Opens a database file."_s);
    SetHintParts(&button, u"Close"_s, u"Closes the database."_s);
    EXPECT_EQ(button.findChildren<TZelHintParts*>().size(), 1);
    ASSERT_TRUE(FindHintParts(&button));
    EXPECT_EQ(FindHintParts(&button)->objectName(), u"ZelHintParts"_s);
    EXPECT_EQ(button.toolTip(), u"Close\r\nCloses the database."_s);
    EXPECT_TRUE(ControlShowHint(&button));
}

TEST(HintParts, TheDescriptionFollowsTheExplainCommandsFlag)
{
    // With the flag on, an empty part leaves no line break behind. With it off only the hint
    // counts, so a description alone gives an empty tooltip and nothing to show.
    const struct { bool explain; QString hint, description, text; bool show; } cases[] = {
        {true, u"Run"_s, u""_s, u"Run"_s, true},
        {true, u""_s, u"Runs the statement."_s, u"Runs the statement."_s, true},
        {false, u"Run"_s, u"Runs the statement."_s, u"Run"_s, true},
        {false, u""_s, u"Runs the statement."_s, u""_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.hint + u'|' + c.description).toStdString());
        TExplain explain(c.explain);
        QPushButton button;
        // Switched on first, so the false expected in the last case can only come from
        // SetHintParts.
        SetControlShowHint(&button, true);
        SetHintParts(&button, c.hint, c.description);
        EXPECT_EQ(button.toolTip(), c.text);
        EXPECT_EQ(ControlShowHint(&button), c.show);
    }
    // A control without hint parts is reported as false and keeps the tooltip it was given
    // directly.
    QPushButton plain;
    plain.setToolTip(u"kept"_s);
    EXPECT_FALSE(UpdateHintFromParts(&plain));
    EXPECT_EQ(plain.toolTip(), u"kept"_s);
}

TEST(ControlCaption, OnlyControlsWithACaptionHaveOne)
{
    // A single & marks the shortcut letter and is dropped from the caption, while && stands for
    // one real &.
    QPushButton button(u"&Open"_s);
    QLabel label(u"Save && close"_s);
    QGroupBox group(u"&Options"_s);
    QLineEdit edit(u"typed text"_s);
    QWidget window;
    window.setWindowTitle(u"&Settings"_s);
    EXPECT_EQ(GetControlCaption(&button), u"Open"_s);
    EXPECT_EQ(GetControlCaption(&label), u"Save & close"_s);
    EXPECT_EQ(GetControlCaption(&group), u"Options"_s);
    EXPECT_EQ(GetControlCaption(&window), u"Settings"_s);
    EXPECT_EQ(GetControlCaption(&edit), QString());   // an editor's content is no caption
    EXPECT_EQ(GetControlCaption(nullptr), QString());
}

TEST(ControlMargins, SetInOrderAndANegativeOneIsARangeError)
{
    QWidget parent;
    auto* child = new QWidget(&parent);
    SetControlMargins(child, 1, 2, 3, 4);
    EXPECT_TRUE(AlignWithMargins(child));
    EXPECT_EQ(ControlMargins(child), QMargins(1, 2, 3, 4));
    // Zeroes let the next check tell which sides the failing call wrote. QMargins lists left, top,
    // right, bottom, so the right side, given as 6, was not reached either.
    SetControlMarginsValue(child, QMargins(0, 0, 0, 0));
    EXPECT_EQ(ZelTest::ErrorText([&] { SetControlMargins(child, -1, 5, 6, 7); }), u"Range check error"_s);
    // top and bottom come before left: they are set
    EXPECT_EQ(ControlMargins(child), QMargins(0, 5, 0, 7));
}

TEST(CenterVertically, PutsTheControlMidwayBesideTheOther)
{
    QWidget parent;
    auto* control = new QWidget(&parent);
    auto* other = new QWidget(&parent);
    control->setGeometry(10, 0, 50, 20);
    other->setGeometry(70, 100, 50, 25);
    CenterVertically(control, other);
    // The other control is 5 pixels taller, and half of that is cut to 2: 100 + 2 = 102. The
    // horizontal position is left alone.
    EXPECT_EQ(control->y(), 102);
    EXPECT_EQ(control->x(), 10);
    CenterVertically(control, nullptr);
    EXPECT_EQ(control->y(), 102);
}

TEST(Alignment, SidesThenClientInsideThePaddingByPosition)
{
    QWidget parent;
    parent.resize(400, 300);
    auto make = [&](TAlign align, int top, int size) {
        auto* w = new QWidget(&parent);
        w->setGeometry(0, top, size, size);
        SetControlAlign(w, align);
        return w;
    };
    SetControlPadding(&parent, QMargins(5, 5, 5, 5));
    // Created before the other top control but placed lower. The 2000 only decides the order and
    // does not survive the realignment.
    QWidget* second = make(alTop, 2000, 30);
    QWidget* first = make(alTop, 0, 20);
    QWidget* bottom = make(alBottom, 0, 40);
    QWidget* left = make(alLeft, 0, 50);
    QWidget* client = make(alClient, 0, 10);
    SetControlMargins(second, 2, 3, 4, 6);
    RealignControls(&parent);
    // Padding leaves x 5 to 395 and y 5 to 295. The first top control takes y 5 to 25; the second
    // takes a slot of 3 + 30 + 6 = 39, up to 64. The bottom one starts at 295 - 40 = 255, so left
    // and client share the height 255 - 64 = 191, and the client gets the width 395 - 55 = 340.
    EXPECT_EQ(first->geometry(), QRect(5, 5, 390, 20));
    EXPECT_EQ(second->geometry(), QRect(7, 28, 384, 30));   // margins inside its slot
    EXPECT_EQ(bottom->geometry(), QRect(5, 255, 390, 40));
    EXPECT_EQ(left->geometry(), QRect(5, 64, 50, 191));
    EXPECT_EQ(client->geometry(), QRect(55, 64, 340, 191));
}
