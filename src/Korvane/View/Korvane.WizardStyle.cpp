/*
 * Embeds a QWizard under a header of its own and puts a layer of page events between the buttons
 * and the wizard. A click on Next or Back runs GoNext or GoBack, which find the target page, ask
 * OnPageChanging, move the wizard and then report through OnPageChanged; Cancel and Finish end in
 * OnButtonClick. The header follows the current page through the wizard's currentIdChanged and the
 * page's HeaderChanged. The free routines at the end style the control, and CreateWizardWindow
 * runs them in the order they depend on.
 */
#include "Korvane.WizardStyle.h"

#include "Zel.Button.h"
#include "Zel.System.Application.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QIcon>
#include <QtGui/QPalette>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- TWizardPage

TWizardPage::TWizardPage(QWidget* parent) : QWizardPage(parent) {}

void TWizardPage::SetTitle(const QString& Value)
{
    if (FTitle == Value)
        return;
    FTitle = Value;
    emit HeaderChanged();
}

void TWizardPage::SetDescription(const QString& Value)
{
    if (FDescription == Value)
        return;
    FDescription = Value;
    emit HeaderChanged();
}

void TWizardPage::SetNextEnabled(bool Value)
{
    if (FNextEnabled == Value)
        return;
    FNextEnabled = Value;
    // QWizard answers completeChanged by asking isComplete() again, which returns this flag;
    // without the signal the Next button would keep its old state.
    emit completeChanged();
}

// ---------------------------------------------------------------- TZelWizard

TZelWizard::TZelWizard(TWizardControl* Owner) : QWizard(Owner), FOwner(Owner)
{
    // A dialog made with a parent is still a window of its own: made a
    // child, it fills its part of the control (and shows with it).
    setWindowFlags(Qt::Widget);
    // Changing the window flags hides a widget, so it is shown again explicitly; while the parent
    // is still hidden, it appears together with the parent.
    show();
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage, false);
    setOption(QWizard::HaveHelpButton, false);
    setOption(QWizard::NoDefaultButton, false);
}

// Page ids come in ascending order, so the first visible one above the current id is the next
// page: on page 0 with page 1 hidden, the answer is 2. A page that is not a TWizardPage counts as
// visible. The -1 tells QWizard that the current page is the last one.
int TZelWizard::nextId() const
{
    const QList<int> ids = pageIds();
    for (int id : ids) {
        if (id <= currentId())
            continue;
        if (const auto* page = qobject_cast<const TWizardPage*>(this->page(id)); !page || page->PageVisible())
            return id;
    }
    return -1;
}

// The base version is not called, so the wizard neither hides itself nor sets a dialog result;
// closing the form is up to the handler, and without one nothing happens.
void TZelWizard::reject()
{
    if (FOwner->OnButtonClick)
        FOwner->OnButtonClick(wbCancel);
}

// As with reject(), the base version is left out, so the wizard stays open until the handler acts.
void TZelWizard::accept()
{
    if (FOwner->OnButtonClick)
        FOwner->OnButtonClick(wbFinish);
}

// ---------------------------------------------------------------- TWizardControl

TWizardControl::TWizardControl(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FHeader = new QWidget(this);
    FHeader->setObjectName(u"WizardHeader"_s);
    FHeader->setAutoFillBackground(true);
    FHeader->setBackgroundRole(QPalette::Base);
    FHeader->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* header = new QVBoxLayout(FHeader);
    header->setContentsMargins(11, 8, 11, 8);
    auto* titleRow = new QHBoxLayout;
    FGlyphLabel = new QLabel(FHeader);
    FGlyphLabel->setObjectName(u"WizardGlyph"_s);
    FGlyphLabel->hide();
    FAeroTitleLabel = new QLabel(FHeader);
    FAeroTitleLabel->setObjectName(u"WizardAeroTitle"_s);
    titleRow->addWidget(FGlyphLabel);
    titleRow->addWidget(FAeroTitleLabel, 1);
    header->addLayout(titleRow);
    FTitleLabel = new QLabel(FHeader);
    FTitleLabel->setObjectName(u"WizardPageTitle"_s);
    FDescriptionLabel = new QLabel(FHeader);
    FDescriptionLabel->setObjectName(u"WizardPageDescription"_s);
    FDescriptionLabel->setWordWrap(true);
    header->addWidget(FTitleLabel);
    header->addWidget(FDescriptionLabel);
    layout->addWidget(FHeader);

    FWizard = new TZelWizard(this);
    FWizard->setObjectName(u"Wizard"_s);
    layout->addWidget(FWizard, 1);

    // The buttons go through the page events here, never straight to the
    // wizard, so that a change can be refused (and both directions tell).
    for (auto [which, kind] : {std::pair{QWizard::NextButton, true}, std::pair{QWizard::BackButton, false}}) {
        QAbstractButton* button = FWizard->button(which);
        // Cuts the wizard's own slot off the button; with it still connected, an accepted click
        // would move two pages.
        QObject::disconnect(button, nullptr, FWizard, nullptr);
        connect(button, &QAbstractButton::clicked, this, [this, forward = kind] {
            // An exception must not escape a slot into Qt's event loop, so it is reported here.
            // One raised by OnPageChanging also leaves GoNext or GoBack before the move, which
            // keeps the page.
            try {
                forward ? GoNext() : GoBack();
            } catch (...) {
                HandleApplicationException();
            }
        });
    }
    connect(FWizard, &QWizard::currentIdChanged, this, [this](int) { UpdateHeader(); });
}

int TWizardControl::AddPage(TWizardPage* Page)
{
    // The id is the number of pages so far, so the third page gets 2. Ids and indexes agree only
    // as long as pages are added here alone and none is removed.
    const int id = int(FWizard->pageIds().size());
    FWizard->setPage(id, Page);
    connect(Page, &TWizardPage::HeaderChanged, this, [this, Page] {
        if (ActivePage() == Page)
            UpdateHeader();
    });
    return id;
}

TWizardPage* TWizardControl::Page(int Index) const
{
    // Gives nullptr for an unknown index and for a page that is not a TWizardPage.
    return qobject_cast<TWizardPage*>(FWizard->page(Index));
}

TWizardPage* TWizardControl::ActivePage() const
{
    return qobject_cast<TWizardPage*>(FWizard->currentPage());
}

void TWizardControl::SetActivePage(int Index)
{
    FWizard->setStartId(Index);
    // Restarting clears the visited pages, so the history begins at Index: after SetActivePage(2),
    // GoBack returns false until the wizard has moved on.
    FWizard->restart();
    UpdateHeader();
}

QAbstractButton* TWizardControl::Button(TWizardButton Which) const
{
    switch (Which) {
    case wbBack:
        return FWizard->button(QWizard::BackButton);
    case wbNext:
        return FWizard->button(QWizard::NextButton);
    case wbCancel:
        return FWizard->button(QWizard::CancelButton);
    case wbFinish:
        return FWizard->button(QWizard::FinishButton);
    }
    return nullptr;
}

QString TWizardControl::AeroTitle() const
{
    return FAeroTitleLabel->text();
}

void TWizardControl::SetAeroTitle(const QString& Value)
{
    FAeroTitleLabel->setText(Value);
}

void TWizardControl::SetAeroGlyph(const QPixmap& Value)
{
    FGlyph = Value;
    FGlyphLabel->setPixmap(Value);
    // A hidden label takes no room in the row, so without a glyph the title starts at the left
    // edge.
    FGlyphLabel->setVisible(!Value.isNull());
}

QFont TWizardControl::TitleFont() const
{
    return FTitleLabel->font();
}

void TWizardControl::SetTitleFont(const QFont& Value)
{
    FTitleLabel->setFont(Value);
    QPalette palette = FTitleLabel->palette();
    // The header is filled with the Base colour, whose matching foreground is Text, while a label
    // draws with WindowText. The colour is copied at this moment, so a later palette change does
    // not reach the title by itself.
    palette.setColor(QPalette::WindowText, FHeader->palette().color(QPalette::Text));
    FTitleLabel->setPalette(palette);
}

void TWizardControl::SetCommonButtonWidth(int Value)
{
    // This is a minimum, so a button whose caption needs more room can still grow.
    for (QWizard::WizardButton which : {QWizard::BackButton, QWizard::NextButton, QWizard::FinishButton,
                                        QWizard::CancelButton, QWizard::HelpButton})
        FWizard->button(which)->setMinimumWidth(Value);
}

void TWizardControl::UpdateHeader()
{
    const TWizardPage* page = ActivePage();
    FTitleLabel->setText(page ? page->Title() : QString());
    const QString description = page ? page->Description() : QString();
    FDescriptionLabel->setText(description);
    // A description of nothing but white space hides the label too, so no empty line remains under
    // the title.
    FDescriptionLabel->setVisible(!description.trimmed().isEmpty());
}

bool TWizardControl::Change(int NewPage, bool Forward)
{
    // Without a handler the change is allowed.
    return !OnPageChanging || OnPageChanging(NewPage, Forward);
}

bool TWizardControl::GoNext()
{
    const int next = FWizard->nextId();
    if (next < 0 || !Change(next, true))
        return false;
    FWizard->next();
    // Reports the id read back from the wizard after the move.
    if (OnPageChanged)
        OnPageChanged(FWizard->currentId());
    return true;
}

bool TWizardControl::GoBack()
{
    // The history may hold a page hidden since it was visited: back goes
    // past it to the visible one before.
    QList<int> history = FWizard->visitedIds();
    if (history.size() < 2)
        return false;
    int steps = 1;
    // The last history entry is the current page, so the search starts one before it. With history
    // 0, 1, 2 and page 1 hidden, steps goes from 1 to 2 and stops at page 0; the target is then
    // history[3 - 1 - 2], page 0.
    for (qsizetype i = history.size() - 2; i >= 0; --i, ++steps) {
        const TWizardPage* page = Page(history[i]);
        if (!page || page->PageVisible())
            break;
    }
    // True when the loop ran off the start because each earlier page is hidden: with three entries
    // steps ends at 3.
    if (steps >= history.size())
        return false;
    const int target = history[history.size() - 1 - steps];
    if (!Change(target, false))
        return false;
    // Each back() removes one history entry, so hidden pages are passed one at a time, while
    // OnPageChanging and OnPageChanged are called once for the whole move.
    for (int i = 0; i < steps; ++i)
        FWizard->back();
    if (OnPageChanged)
        OnPageChanged(FWizard->currentId());
    return true;
}

// ---------------------------------------------------------------- styling

void ApplyWizardStyle(QWidget* Form, TWizardControl* Wizard)
{
    Wizard->SetAeroTitle(Form->windowTitle());
    const QIcon icon = Form->windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    if (icon.isNull() || sizes.isEmpty())
        return;
    // The small icon, at its own size.
    QSize small = sizes.first();
    // Picks the narrowest size that is at least 16 wide. From widths 8, 48, 24 it starts at 8,
    // takes 48 because 8 is too small, then 24. When none reaches 16, the first size stays.
    for (const QSize& size : sizes)
        if (size.width() >= 16 && (small.width() < 16 || size.width() < small.width()))
            small = size;
    Wizard->SetAeroGlyph(icon.pixmap(small));
}

void ApplyWizardTitleFont(TWizardControl* Wizard, const QFont& Font)
{
    QFont font = Font;
    // A QFont carries its size in points or in pixels and reports -1 for the other, so the one in
    // use is scaled: 9 becomes 12, and 10 becomes 13.
    if (font.pointSize() > 0)
        font.setPointSize(font.pointSize() * 4 / 3);
    else if (font.pixelSize() > 0)
        font.setPixelSize(font.pixelSize() * 4 / 3);
    Wizard->SetTitleFont(font);
}

void ApplyWizardButtonWidth(TWizardControl* Wizard, const QFont& Font)
{
    const QFontMetrics metrics(Font);
    int widest = 0;
    for (TWizardButton which : {wbBack, wbNext, wbFinish, wbCancel})
        widest = std::max(widest,
                          metrics.horizontalAdvance(TZelButton::MeasuredCaption(Wizard->Button(which)->text())));
    // With a widest caption of 60 and an R of 9 the width is 87; with a caption of 40 it would be
    // 67, and an unscaled minimum of 75 wins.
    Wizard->SetCommonButtonWidth(std::max(widest + 3 * metrics.horizontalAdvance(u'R'), ScaleByDpi(75)));
}

// The order matters: the header title is copied from the window caption, and both the title font
// and the button width are derived from the form's font, so caption and font are set before the
// styling. Changing either later does not update the wizard.
TWizardControl* CreateWizardWindow(QWidget* Form, const QString& Caption, int Width, int Height)
{
    const auto ux = UxGuide();
    Form->setWindowTitle(Caption);
    Form->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                         | Qt::WindowCloseButtonHint);
    Form->setFont(ux->GetMainFont());
    Form->resize(Width * ux->GetHorzBaseUnits(), Height * ux->GetVertBaseUnits());
    auto* layout = new QVBoxLayout(Form);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* wizard = new TWizardControl(Form);
    layout->addWidget(wizard);
    ApplyWizardStyle(Form, wizard);
    ApplyWizardTitleFont(wizard, Form->font());
    ApplyWizardButtonWidth(wizard, Form->font());
    return wizard;
}
