/*
 * Shows a row of tool buttons that move through and edit the dataset behind a data source. One
 * button index ties everything together: the table of hints and icons, the button array, the
 * enabled states and the cases of DoAction must all keep the same order. A click goes to
 * ClickButton, where the event handler may stop it, then to DoAction, which runs the dataset
 * command and finally sets the enabled states anew. Icons and the delete question are shared by
 * all navigators.
 */
#include "Zel.DBNavigator.h"

#include "Zel.System.ResourceStrings.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

struct TButtonInfo
{
    // Serves both as the tooltip's text and as the string handed to LoadResString.
    const char16_t* Hint;
    QStyle::StandardPixmap Icon;
    // Only the state at construction; SetButtonVisible can change it later.
    bool Visible;
};

// Bookmarks stay hidden by default: a row of ButtonCount buttons.
constexpr TButtonInfo ButtonInfos[NavigatorButtonTotal] = {
    {u"First", QStyle::SP_MediaSkipBackward, true},
    {u"Prior page", QStyle::SP_MediaSeekBackward, true},
    {u"Prior", QStyle::SP_ArrowLeft, true},
    {u"Next", QStyle::SP_ArrowRight, true},
    {u"Next page", QStyle::SP_MediaSeekForward, true},
    {u"Last", QStyle::SP_MediaSkipForward, true},
    {u"Insert", QStyle::SP_FileIcon, true},
    {u"Append", QStyle::SP_FileDialogNewFolder, true},
    {u"Delete", QStyle::SP_TrashIcon, true},
    {u"Edit", QStyle::SP_FileDialogDetailedView, true},
    {u"Post", QStyle::SP_DialogApplyButton, true},
    {u"Cancel", QStyle::SP_DialogCancelButton, true},
    {u"Refresh", QStyle::SP_BrowserReload, true},
    {u"Save bookmark", QStyle::SP_DialogSaveButton, false},
    {u"Go to bookmark", QStyle::SP_DialogOpenButton, false},
    {u"Filter", QStyle::SP_FileDialogContentsView, true},
};

// Returns a reference to the one shared function, so the setter assigns to the same object that
// AskDelete calls.
std::function<bool(const QString&)>& DeleteQuestion()
{
    static auto* question = new std::function<bool(const QString&)>();   // lives for the whole run
    return *question;
}

bool AskDelete(const QString& text)
{
    // An installed function replaces the message box completely. An empty one counts as not set.
    if (DeleteQuestion())
        return DeleteQuestion()(text);
    // No is the default button, so pressing Enter without looking deletes nothing.
    return QMessageBox::question(nullptr, u"Korvane"_s, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

// The buttons' pictures from the style: a style makes each standard icon
// anew, reading its picture files, and the main window alone holds three
// navigators. The set of the last style asked is kept while that style
// lives and the layout direction and icon theme it depends on stay.
const std::array<QIcon, NavigatorButtonTotal>& ButtonIcons(QStyle* style, const QWidget* widget)
{
    struct TIconSet
    {
        // A QPointer turns null when the style is destroyed, so a new style allocated at the same
        // address is not taken for the old one.
        QPointer<QStyle> Style;
        bool RightToLeft = false;
        QString Theme;
        std::array<QIcon, NavigatorButtonTotal> Icons;
    };
    static auto* const last = new TIconSet;   // lives for the whole run
    const bool rightToLeft = QGuiApplication::isRightToLeft();
    const QString theme = QIcon::themeName();
    // A difference in one of the keys rebuilds the whole set. On the first call the stored style
    // is null, which fills it.
    if (last->Style != style || !last->Style || last->RightToLeft != rightToLeft || last->Theme != theme) {
        last->Style = style;
        last->RightToLeft = rightToLeft;
        last->Theme = theme;
        // The widget matters only in the call that fills the set; navigators created later under
        // the same keys get these icons whatever their own widget is.
        for (int i = 0; i < NavigatorButtonTotal; ++i)
            last->Icons[size_t(i)] = style->standardIcon(ButtonInfos[i].Icon, nullptr, widget);
    }
    return last->Icons;
}

} // namespace

// Applies to all navigators at once; passing an empty function brings the message box back.
void SetNavigatorDeleteQuestion(std::function<bool(const QString&)> Question)
{
    DeleteQuestion() = std::move(Question);
}

TZelDBNavigator::TZelDBNavigator(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const std::array<QIcon, NavigatorButtonTotal>& icons = ButtonIcons(style(), this);
    // Hidden buttons are created too, so each index has a button and FButtons has no null entries.
    for (int i = 0; i < NavigatorButtonTotal; ++i) {
        auto* button = new QToolButton(this);
        button->setIcon(icons[size_t(i)]);
        button->setToolTip(LoadResString(QString::fromUtf16(ButtonInfos[i].Hint)));
        button->setProperty("ShowHint", true);
        button->setAutoRaise(true);
        // Together with the equal stretch given to addWidget, this spreads the navigator's width
        // evenly over the visible buttons.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        button->setVisible(ButtonInfos[i].Visible);
        // i is captured by value, as each button needs its own index after the loop has ended.
        connect(button, &QToolButton::clicked, this, [this, i] { ClickButton(i); });
        layout->addWidget(button, 1);
        FButtons[size_t(i)] = button;
    }
    // Needs the complete button array, so it must stay after the loop.
    UpdateButtons();
}

TZelDBNavigator::~TZelDBNavigator() = default;

void TZelDBNavigator::SetDataSource(TDataSource* Value)
{
    FLink.SetDataSource(Value);
    // The new source may have no dataset or a closed one, so the enabled states are worked out at
    // once.
    UpdateButtons();
}

bool TZelDBNavigator::ButtonVisible(int Index) const
{
    // isHidden reports the button's own setting. isVisible would be false for every button as long
    // as the window itself is not shown.
    return !Button(Index)->isHidden();
}

void TZelDBNavigator::SetButtonVisible(int Index, bool Value)
{
    Button(Index)->setVisible(Value);
}

QString TZelDBNavigator::ButtonHint(int Index) const
{
    return Button(Index)->toolTip();
}

void TZelDBNavigator::SetButtonHint(int Index, const QString& Value)
{
    Button(Index)->setToolTip(Value);
}

void TZelDBNavigator::ClickButton(int Index)
{
    bool proceed = true;
    // The handler receives proceed by reference; setting it to false skips both the command and
    // the update of the buttons. For the filter button the handler is the only place where
    // anything can happen.
    if (OnButtonClick)
        OnButtonClick(this, Index, proceed);
    if (proceed)
        DoAction(Index);
}

void TZelDBNavigator::DoAction(int Index)
{
    TDataSet* ds = FLink.DataSet();
    if (!ds || !ds->Active())
        return;
    switch (Index) {
    case nbFirst: ds->First(); break;
    // Moves by FPageSize records, backwards here and forwards for the next page.
    case nbPriorPage: ds->MoveBy(-FPageSize); break;
    case nbPrior: ds->Prior(); break;
    case nbNext: ds->Next(); break;
    case nbNextPage: ds->MoveBy(FPageSize); break;
    case nbLast: ds->Last(); break;
    case nbInsert: ds->Insert(); break;
    case nbAppend: ds->Append(); break;
    case nbDelete:
        // One click never deletes a row silently.
        if (!ds->IsEmpty() && AskDelete(LoadResString(u"Delete record?"_s)))
            ds->Delete();
        break;
    case nbEdit: ds->Edit(); break;
    case nbPost: ds->Post(); break;
    case nbCancel: ds->Cancel(); break;
    case nbRefresh: ds->Refresh(); break;
    // There is a single bookmark, and saving again overwrites it.
    case nbSaveBookmark: FBookmark = ds->GetBookmark(); break;
    case nbGotoBookmark:
        // The saved row may have gone since, or the data source may have changed, so the bookmark
        // is checked before the jump.
        if (!FBookmark.isEmpty() && ds->BookmarkValid(FBookmark))
            ds->GotoBookmark(FBookmark);
        break;
    default: break;   // the filter belongs to the view that shows one
    }
    // Runs after every command that did not raise, as moving, editing or saving a bookmark changes
    // which buttons apply.
    UpdateButtons();
}

void TZelDBNavigator::UpdateButtons()
{
    TDataSet* ds = FLink.DataSet();
    // The flags below start from this one, so a missing or closed dataset is not queried further
    // and all buttons end up disabled.
    const bool active = ds && ds->Active();
    const bool editing = active && (ds->State() == dsEdit || ds->State() == dsInsert);
    const bool canModify = active && ds->CanModify();
    const bool empty = !active || ds->IsEmpty();
    const bool browse = active && !editing;
    // Listed in the order of the button indexes. While a record is being edited, browse is false
    // and only Post, Cancel and the filter remain, plus Insert and Append if the dataset can be
    // modified.
    const bool enabled[NavigatorButtonTotal] = {
        browse && !ds->Bof(), browse && !ds->Bof(), browse && !ds->Bof(),
        browse && !ds->Eof(), browse && !ds->Eof(), browse && !ds->Eof(),
        canModify, canModify, canModify && !empty && browse, canModify && !empty && browse,
        editing, editing, browse, browse && !empty, browse && !FBookmark.isEmpty(), active,
    };
    for (int i = 0; i < NavigatorButtonTotal; ++i)
        FButtons[size_t(i)]->setEnabled(enabled[i]);
}

int TZelDBNavigator::VisibleButtonCount() const
{
    // Counts by isHidden for the same reason as ButtonVisible, so the size hint is right before
    // the window appears.
    return int(std::count_if(FButtons.begin(), FButtons.end(), [](const QToolButton* b) { return !b->isHidden(); }));
}

QSize TZelDBNavigator::sizeHint() const
{
    // The first button stands for all of them, even when it is hidden. With the default 14 visible
    // buttons and a hint 24 pixels wide, the row asks for 336.
    const QSize button = FButtons[0]->sizeHint();
    return {button.width() * VisibleButtonCount(), button.height()};
}

ZEL_REGISTER_EVENTS(TZelDBNavigator, ZEL_EVENT(TZelDBNavigator, OnButtonClick))
