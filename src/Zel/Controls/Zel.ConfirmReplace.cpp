/*
 * Builds the replace question, then sizes the form around it and places it by the occurrence. The
 * constructor makes the controls once; PrepareShow keeps the editor's coordinates, sets the text
 * and calls ArrangeControls, which showEvent runs again from the same stored values. The alignment
 * layout orders controls by their current position, so the constructor moves each one before
 * aligning it. ArrangeControls computes the form size from the same margins it hands to that
 * layout, so the two have to change together.
 */
#include "Zel.ConfirmReplace.h"

#include "Zel.Button.h"
#include "Zel.Controls.h"
#include "Zel.Labels.h"
#include "Zel.Panel.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QShowEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

QString ConfirmReplaceQuestion(const QString& Text, const QFont& Font, int ScreenWidth)
{
    QString question = u"Replace this occurrence of \"%1\"?"_s.arg(Text);
    const int maxWidth = (ScreenWidth - 80) * 8 / 10;
    const int width = QFontMetrics(Font).horizontalAdvance(question);
    // Nothing measurable to shorten, and the division below needs a width above zero.
    if (width <= 0)
        return question;
    const double ratio = double(maxWidth) / width;
    // On a 1024 pixel screen maxWidth is 944 * 8 / 10 = 755. A question 1510 pixels wide gives the
    // ratio 0.5; if 100 characters remain after the chop, 50 are kept and the five of the ending
    // follow.
    if (ratio < 1) {
        question.chop(2);
        // nearbyint rounds halves to even in the default rounding mode
        const auto keep = qsizetype(std::nearbyint(question.size() * ratio));
        // A screen width under 80 makes keep negative, and left() with a negative count would
        // return the whole string.
        question = question.left(std::max<qsizetype>(keep, 0)) + u"...\"?"_s;
    }
    return question;
}

TConfirmReplaceDialog::TConfirmReplaceDialog(QWidget* AOwner) : TViewForm(AOwner)
{
    setFont(UxGuide()->GetMainFont());
    setWindowTitle(u"Confirm replace"_s);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    SetPosition(poDesigned);

    FTopPanel = new TZelPanel(this);
    FTopPanel->move(0, 0);
    SetControlAlign(FTopPanel, alTop);
    FImage = new QLabel(FTopPanel);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    FImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(iconSize, iconSize));
    FImage->setAlignment(Qt::AlignCenter);
    FImage->setFixedWidth(iconSize);
    SetAlignWithMargins(FImage, true);
    SetControlAlign(FImage, alLeft);
    FConfirmationLabel = new TZelLabel(FTopPanel);
    FConfirmationLabel->SetLayout(tlCenter);
    SetAlignWithMargins(FConfirmationLabel, true);
    SetControlAlign(FConfirmationLabel, alClient);

    FBottomPanel = new TZelPanel(this);
    // Top controls are sorted by y, so the large offset puts this panel under FTopPanel;
    // SetControlAlign then moves it to its real place.
    FBottomPanel->move(2000, 2000);
    SetAlignWithMargins(FBottomPanel, true);
    SetControlAlign(FBottomPanel, alTop);
    struct TButtonChoice { TZelButton** Button; QString Caption; int Result; };
    const TButtonChoice choices[] = {{&FReplaceButton, u"&Yes"_s, mrYes}, {&FSkipButton, u"&No"_s, mrNo},
                                    {&FCancelButton, u"&Cancel"_s, mrCancel}, {&FReplaceAllButton, u"Yes to &all"_s, mrYesToAll}};
    int order = 0;
    for (const TButtonChoice& choice : choices) {
        auto* button = new TZelButton(FBottomPanel);
        button->SetCommandButton(choice.Result != mrYesToAll);
        button->SetAutoWidth(true);
        button->SetCaption(choice.Caption);
        button->SetModalResult(choice.Result);
        // Each new button starts far right of those already packed to the left, so sorting by x
        // keeps the order of the table.
        button->move(order * 2000, 0);
        SetAlignWithMargins(button, true);
        SetControlAlign(button, alLeft);
        *choice.Button = button;
        ++order;
    }
    FReplaceButton->setDefault(true);
    FCancelButton->SetCancel(true);
    setTabOrder(FReplaceButton, FSkipButton);
    setTabOrder(FSkipButton, FCancelButton);
    setTabOrder(FCancelButton, FReplaceAllButton);
}

void TConfirmReplaceDialog::PrepareShow(const QRect& AEditorRect, int X, int Y1, int Y2, const QString& AReplaceText)
{
    // Kept in fields because showEvent arranges again without arguments.
    FEditorRect = AEditorRect;
    FX = X;
    FY1 = Y1;
    FY2 = Y2;
    const QFont font = UxGuide()->GetMainFont();
    FConfirmationLabel->setFont(font);
    // screenAt gives null when the editor's centre lies on no screen.
    const QScreen* screen = QGuiApplication::screenAt(AEditorRect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    FConfirmationLabel->setText(ConfirmReplaceQuestion(AReplaceText, font, screen ? screen->geometry().width() : 1024));
    ArrangeControls();
}

void TConfirmReplaceDialog::ArrangeControls()
{
    const auto guide = UxGuide();
    const int marginH = guide->GetSpacingDialogBoxMarginHorz();
    const int between = guide->GetSpacingBetweenButtonsHorz();
    const int bh = guide->GetCommandButtonHeight();

    int rowWidth = 0;
    for (TZelButton* button : {FReplaceButton, FSkipButton, FCancelButton, FReplaceAllButton}) {
        button->AdjustWidth();
        button->setFixedSize(button->GetOptimalWidth(), bh);
        // Gaps are carried by left margins alone, so none is counted twice; only the last button
        // adds a right margin.
        const int left = button == FReplaceButton ? marginH : between;
        const int right = button == FReplaceAllButton ? marginH : 0;
        SetControlMargins(button, left, 0, right, 0);
        rowWidth += left + button->width() + right;
    }
    const int iconLeft = marginH;
    const int iconRight = guide->GetSpacingUnrelatedControlsHorz();
    SetControlMargins(FImage, iconLeft, 0, iconRight, 0);
    const int labelTop = guide->GetSpacingFirstControlInGroupBoxVert();
    const int labelBottom = guide->GetSpacingLastControlInGroupBoxVert();
    SetControlMargins(FConfirmationLabel, 0, labelTop, marginH, labelBottom);
    const int textWidth = QFontMetrics(FConfirmationLabel->font()).horizontalAdvance(FConfirmationLabel->text());
    const int lineWidth = iconLeft + FImage->width() + iconRight + textWidth + marginH;
    // The shorter button row is centred under the message: with a line of 400, a row of 340 and
    // marginH 10, the first left margin becomes 10 + 30 = 40.
    if (rowWidth < lineWidth)
        SetControlMargins(FReplaceButton, marginH + (lineWidth - rowWidth) / 2, 0, 0, 0);
    const int bottomMargin = guide->GetSpacingDialogBoxMarginVert();
    SetControlMargins(FBottomPanel, 0, 0, 0, bottomMargin);
    FBottomPanel->setFixedHeight(bh);
    const int messageHeight = std::max(guide->GetTextLabelHeight() + labelTop + labelBottom, 64);
    FTopPanel->setFixedHeight(messageHeight);
    const int width = std::max(rowWidth, lineWidth);
    const int height = messageHeight + bh + bottomMargin;
    setFixedSize(width, height);
    RealignControls(this);

    // Without a prepared rectangle the form is sized but not moved.
    if (FEditorRect.isEmpty())
        return;
    int left;
    // A form narrower than the editor starts at the occurrence but is pulled back from the
    // editor's right edge: width 400, FX 700 and right edge 900 give left 500. A wider form is
    // centred on the editor.
    if (width < FEditorRect.width()) {
        left = FX;
        const int editorRight = FEditorRect.x() + FEditorRect.width();
        if (left + width > editorRight)
            left = editorRight - width;
    } else {
        left = FEditorRect.x() - (width - FEditorRect.width()) / 2;
    }
    // For an editor at y 100 with height 600 the limit is 500. A line ending at 520 puts the form
    // 4 pixels above FY1; one ending at 500 or less puts it 4 below FY2.
    const int lowerThird = FEditorRect.y() + int(std::lround(FEditorRect.height() * 2.0 / 3.0));
    const int top = lowerThird < FY2 ? FY1 - height - 4 : FY2 + 4;
    move(left, top);
}

void TConfirmReplaceDialog::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, such as a restore after minimizing, and
    // leave the form where it is.
    if (!event->spontaneous())
        ArrangeControls();
    TViewForm::showEvent(event);
}
