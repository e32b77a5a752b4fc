/*
 * Clicks the buttons of a navigator bar bound to a list dataset of four records and checks both
 * directions: a click moves or edits the dataset, and the dataset's position and state come back
 * as enabled or disabled buttons. The delete question is replaced by a function that records its
 * text and returns a preset answer, so no dialog blocks the run. The icon test works without the
 * fixture: it swaps the application's style under one short-lived navigator after another.
 */
#include "Zel.DBNavigator.h"

#include "Zel.DBTextEdit.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.Test.Support.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// A list dataset of customers behind a data source and a navigator.
struct TNavigatorFixture : ::testing::Test
{
    // Members are destroyed in reverse order, so the navigator goes before the data source it
    // uses, and the source before its dataset.
    TDLListDataSet ds;
    TDataSource source;
    TZelDBNavigator navigator;
    // Collects the text of each delete question; an empty list proves that nothing was asked.
    QStringList asked;
    bool answer = true;

    void SetUp() override
    {
        ds.FieldDefs().Add(u"id"_s, ftInteger);
        ds.FieldDefs().Add(u"name"_s, ftWideString, 30);
        ds.Open();
        int id = 0;
        for (const QString& name : {u"Ada"_s, u"Grace"_s, u"Edsger"_s, u"Barbara"_s}) {
            ds.Append();
            ds.FieldByName(u"id"_s)->SetAsInteger(++id);
            ds.FieldByName(u"name"_s)->SetAsString(name);
            ds.Post();
        }
        // The appends leave the cursor on the last record, so it goes back to Ada before the
        // navigator is connected.
        ds.First();
        source.SetDataSet(&ds);
        navigator.SetDataSource(&source);
        SetNavigatorDeleteQuestion([this](const QString& text) { asked << text; return answer; });
    }
    // The installed function captures this fixture, so it must be taken out before the fixture
    // dies.
    void TearDown() override { SetNavigatorDeleteQuestion(nullptr); }
    QString Name() const { return ds.FieldByName(u"name"_s)->AsString(); }
};

} // namespace

TEST_F(TNavigatorFixture, ButtonsMoveTheCursorAndFollowTheState)
{
    EXPECT_EQ(TZelDBNavigator::ButtonCount(), 14);
    EXPECT_TRUE(navigator.ButtonVisible(nbAppend));
    EXPECT_FALSE(navigator.Button(nbPrior)->isEnabled());   // at the first record
    navigator.Button(nbNext)->click();
    EXPECT_EQ(Name(), u"Grace"_s);
    navigator.Button(nbLast)->click();
    EXPECT_EQ(Name(), u"Barbara"_s);
    EXPECT_FALSE(navigator.Button(nbNext)->isEnabled());
    navigator.Button(nbFirst)->click();
    EXPECT_EQ(Name(), u"Ada"_s);
    navigator.Button(nbEdit)->click();
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_TRUE(navigator.Button(nbPost)->isEnabled());
    // In edit state Post is on and moving is off, although the cursor stands on Ada with records
    // after it.
    EXPECT_FALSE(navigator.Button(nbNext)->isEnabled());
    ds.FieldByName(u"name"_s)->SetAsString(u"Ada L."_s);
    navigator.Button(nbPost)->click();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(Name(), u"Ada L."_s);
    navigator.Button(nbAppend)->click();
    EXPECT_EQ(ds.State(), dsInsert);
    // Cancel drops the unposted record, so the count is back at 4.
    navigator.Button(nbCancel)->click();
    EXPECT_EQ(ds.RecordCount(), 4);
}

TEST_F(TNavigatorFixture, DeleteAsksFirstAndNoKeepsTheRecord)
{
    // Stands on Grace, so the name check at the end can tell that this very record went.
    ds.Next();
    answer = false;
    navigator.Button(nbDelete)->click();
    EXPECT_EQ(asked, QStringList({u"Delete record?"_s}));
    EXPECT_EQ(ds.RecordCount(), 4);
    answer = true;
    navigator.Button(nbDelete)->click();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_NE(Name(), u"Grace"_s);
}

TEST_F(TNavigatorFixture, AHandlerThatClearsContinueKeepsTheRecord)
{
    struct THandler
    {
        std::vector<int> clicked;
        void Click(QObject*, int index, bool& proceed)
        {
            clicked.push_back(index);
            // Only the delete click is held back; for the other buttons the flag stays true and
            // their action runs.
            proceed = index != nbDelete;
        }
    } handler;
    navigator.OnButtonClick = TNavigatorButtonClickEvent::Of<&THandler::Click>(&handler);
    navigator.Button(nbDelete)->click();
    EXPECT_EQ(ds.RecordCount(), 4);
    // The handler runs before the question, so a held-back delete never gets as far as asking.
    EXPECT_TRUE(asked.isEmpty());
    navigator.Button(nbNext)->click();
    EXPECT_EQ(Name(), u"Grace"_s);
    EXPECT_EQ(handler.clicked, std::vector<int>({nbDelete, nbNext}));
    // The event must also be found through the meta-object, here by its name in lower case.
    ASSERT_TRUE(FindEvent(&TZelDBNavigator::staticMetaObject, u"onbuttonclick"_s));
}

TEST_F(TNavigatorFixture, HiddenButtonsLeaveTheWidthToTheOthers)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* edit = new TZelDBTextEdit();
    edit->SetDataSource(&source);
    edit->SetDataField(u"name"_s);
    layout->addWidget(edit);
    navigator.setParent(&form);
    layout->addWidget(&navigator);
    navigator.SetButtonVisible(nbFilter, false);
    navigator.SetButtonHint(nbDelete, u"Delete the customer"_s);
    EXPECT_EQ(navigator.ButtonHint(nbDelete), u"Delete the customer"_s);
    form.resize(520, 80);
    form.show();
    int visible = 0;
    // isVisible() is true only for widgets on a shown form, so the count has to come after show().
    for (int i = 0; i < NavigatorButtonTotal; ++i)
        visible += navigator.Button(i)->isVisible() ? 1 : 0;
    EXPECT_EQ(visible, 13);
    // One of 14 buttons is hidden, so 13 share the bar. A bar 500 pixels wide would give 500 / 13
    // = 38 each; the tolerance of 2 takes up the leftover pixels.
    EXPECT_NEAR(navigator.Button(nbFirst)->width(), navigator.width() / 13, 2);
    navigator.Button(nbNext)->click();
    EXPECT_EQ(edit->text(), u"Grace"_s);
    form.grab().save(ZelTest::ScreenshotPath(u"DBNavigator"_s));
    // The form deletes its children when it goes out of scope, but the navigator is a fixture
    // member, so it must be detached first.
    navigator.setParent(nullptr);
}

namespace {

// A style whose every standard icon is a square of its own colour.
class TColouredIconStyle : public QProxyStyle
{
public:
    explicit TColouredIconStyle(QColor Colour) : QProxyStyle(u"Fusion"_s), FColour(Colour) {}
    QIcon standardIcon(StandardPixmap, const QStyleOption*, const QWidget*) const override
    {
        QPixmap pixmap(16, 16);
        pixmap.fill(FColour);
        return QIcon(pixmap);
    }

private:
    QColor FColour;
};

// QIcon has no comparison of its own, so icons are compared as 16 by 16 images.
QImage Picture(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

} // namespace

// The buttons' pictures are asked of the style once and kept: each new
// navigator must still show the icons of the style it is made under, also
// after the application's style changed, was freed and another took its
// place.
TEST(NavigatorIcons, EachNavigatorShowsTheIconsOfTheStyleItIsMadeUnder)
{
    const QString beforeName = QApplication::style()->name();
    // Each style is made only when its step comes, after the one before was
    // freed, so the allocator may well give it the same address.
    struct TStep { const char* what; std::function<QStyle*()> make; };
    // A step without a maker keeps the current style, which tests a second navigator on pictures
    // already fetched.
    const TStep steps[] = {
        {"the program's style", nullptr},
        {"a red style", [] { return new TColouredIconStyle(Qt::red); }},
        {"another navigator under the red style", nullptr},
        {"a blue style after the red one", [] { return new TColouredIconStyle(Qt::blue); }},
        {"Fusion again", [] { return QStyleFactory::create(u"Fusion"_s); }},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.make) {
            QApplication::setStyle(u"Windows"_s);   // frees the style before it
            // The application takes ownership of the style, so nothing here deletes it.
            QApplication::setStyle(step.make());
        }
        TZelDBNavigator navigator;
        QStyle* const style = navigator.style();
        const struct { int button; QStyle::StandardPixmap icon; } buttons[] = {
            {nbFirst, QStyle::SP_MediaSkipBackward}, {nbDelete, QStyle::SP_TrashIcon},
            {nbRefresh, QStyle::SP_BrowserReload}};
        // The expected picture comes straight from the current style. A picture kept from the red
        // step would still be red under the blue style and fail here.
        for (const auto& b : buttons)
            EXPECT_EQ(Picture(navigator.Button(b.button)->icon()),
                      Picture(style->standardIcon(b.icon, nullptr, &navigator)))
                << "button " << b.button;
    }
    QApplication::setStyle(beforeName);
}
