/*
 * Builds, shows and frees the message dialogs. A start-up registration routes the program's
 * message procedure to MessageDlgAt, which has BuildMessageDialog lay out a form and hands it to
 * ShowMessageDialog; that one places it, runs it modally and returns the modal result. Two
 * function-level statics outlive the dialogs: the caption widths, filled while building, and the
 * help handler, read when Help is clicked.
 */
#include "Zel.MessageDlg.h"

#include "Zel.Button.h"
#include "Zel.Labels.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.System.Types.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>

#include <array>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct TButtonInfo
{
    const char16_t* Caption;
    const char16_t* Name;
    int Result;
};

// Indexed directly by TMsgDlgBtn without a range check, so the rows must keep the enum's order.
// Help carries result 0 because its click goes to the help handler instead.
constexpr std::array<TButtonInfo, MsgDlgBtnCount> kButtons {{
    {u"&Yes", u"Yes", mrYes},
    {u"&No", u"No", mrNo},
    {u"OK", u"OK", mrOk},
    {u"Cancel", u"Cancel", mrCancel},
    {u"&Abort", u"Abort", mrAbort},
    {u"&Retry", u"Retry", mrRetry},
    {u"&Ignore", u"Ignore", mrIgnore},
    {u"&All", u"All", mrAll},
    {u"N&o to All", u"NoToAll", mrNoToAll},
    {u"Yes to &All", u"YesToAll", mrYesToAll},
    {u"&Help", u"Help", 0},
    {u"&Close", u"Close", mrClose},
}};

std::array<int, MsgDlgBtnCount>& CaptionWidths()
{
    static std::array<int, MsgDlgBtnCount> widths {};   // 0: not measured yet
    return widths;
}

// The handler is allocated once and not deleted, so no destructor runs at exit and a late caller
// still finds a valid object.
THelpHandler& HelpHandler()
{
    static auto* handler = new THelpHandler();   // lives for the whole run
    return *handler;
}

QStyle::StandardPixmap TypeIcon(TMsgDlgType t)
{
    switch (t) {
    case mtWarning: return QStyle::SP_MessageBoxWarning;
    case mtError: return QStyle::SP_MessageBoxCritical;
    case mtInformation: return QStyle::SP_MessageBoxInformation;
    case mtConfirmation: return QStyle::SP_MessageBoxQuestion;
    default: return QStyle::SP_CustomBase;
    }
}

// Callers use only the width and height. With no primary screen, 1024 by 768 keeps the layout
// arithmetic meaningful.
QRect ScreenRect()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

QFont DialogFont()
{
    if (auto guide = FindService<IUxGuide>())
        return guide->GetMainFont();
    return QApplication::font();
}

const TUnitRegistration MessageDlgRegistration("Zel.MessageDlg", uoRegistrations, [] {
    // The two -1 coordinates make ShowMessageDialog centre the form.
    SetMessageDlgProc([](const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpContext,
                         std::optional<TMsgDlgBtn> DefaultButton) {
        return MessageDlgAt(Msg, DlgType, Buttons, HelpContext, -1, -1, QString(), DefaultButton);
    });
});

} // namespace

QString MsgDlgButtonCaption(TMsgDlgBtn Button)
{
    return LoadResString(QString::fromUtf16(kButtons[Button].Caption));
}

// Unlike the caption, the name skips LoadResString, so a button's object name does not depend on
// the loaded captions.
QString MsgDlgButtonName(TMsgDlgBtn Button)
{
    return QString::fromUtf16(kButtons[Button].Name);
}

int MsgDlgButtonResult(TMsgDlgBtn Button)
{
    return kButtons[Button].Result;
}

QString MsgDlgTypeCaption(TMsgDlgType DlgType)
{
    switch (DlgType) {
    case mtWarning: return LoadResString(u"Warning"_s);
    case mtError: return LoadResString(u"Error"_s);
    case mtInformation: return LoadResString(u"Information"_s);
    case mtConfirmation: return LoadResString(u"Confirm"_s);
    default: return QGuiApplication::applicationDisplayName();
    }
}

int MeasuredButtonWidth(TMsgDlgBtn Button)
{
    return CaptionWidths()[Button];
}

void SetHelpHandler(THelpHandler Handler)
{
    HelpHandler() = std::move(Handler);
}

TMessageForm::TMessageForm(QWidget* parent) : TViewForm(parent) {}

void TMessageForm::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out before the comparison, while another modifier such as Shift
    // still makes it fail and leaves the key to the base form.
    if (event->key() == Qt::Key_C && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        QApplication::beep();
        QGuiApplication::clipboard()->setText(MessageDialogClipboardText(this));
        event->accept();
        return;
    }
    TViewForm::keyPressEvent(event);
}

// Returns a form the caller owns; until the release at the end, the unique_ptr frees it if a step
// throws. The font must be set before the metrics are taken, as the sizes below derive from them.
TMessageForm* BuildMessageDialog(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                 std::optional<TMsgDlgBtn> DefaultButton)
{
    auto form = std::make_unique<TMessageForm>();
    auto* panel = new QWidget(form.get());
    form->setFont(DialogFont());
    form->setLayoutDirection(QApplication::layoutDirection());
    form->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // placed where it is built or told, never from a remembered placement
    form->SetPersistPlacement(false);
    form->SetPosition(poDesigned);
    const QFontMetrics fm(form->font());
    // Average letter width over the 52 letters. A horizontal dialog unit is a quarter of duX and a
    // vertical one an eighth of duY: with duX 8 and duY 16, both margins are 16, both spacings 20,
    // and a button starts at 100 wide and is 28 high.
    const int duX = fm.horizontalAdvance(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_s) / 52;
    const int duY = fm.height();
    const int horzMargin = MulDiv(8, duX, 4);
    const int vertMargin = MulDiv(8, duY, 8);
    const int horzSpacing = MulDiv(10, duX, 4);
    const int vertSpacing = MulDiv(10, duY, 8);
    int buttonWidth = MulDiv(50, duX, 4);
    for (int b = 0; b < MsgDlgBtnCount; ++b) {
        if (!Buttons.Contains(TMsgDlgBtn(b)))
            continue;
        // A reference into the shared table, so the measurement below is stored for later dialogs.
        // TextShowMnemonic keeps the "&" out of the width, and the widest caption in the set
        // decides the width of all its buttons.
        int& cached = CaptionWidths()[b];
        if (cached == 0)
            cached = fm.boundingRect(QRect(), Qt::AlignLeft | Qt::TextSingleLine | Qt::TextShowMnemonic,
                                     MsgDlgButtonCaption(TMsgDlgBtn(b)))
                         .width()
                     + 8;
        buttonWidth = std::max(buttonWidth, cached);
    }
    const int buttonHeight = MulDiv(14, duY, 8);
    const int buttonSpacing = MulDiv(4, duX, 4);
    // On a 1920 pixel screen the text may take 960 pixels; a 32 pixel icon with spacing 20 lowers
    // that to 908.
    int textWidthLimit = ScreenRect().width() / 2;
    int iconWidth = 0, iconHeight = 0;
    if (DlgType != mtCustom) {
        QStyle* style = form->style();
        const int size = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, form.get());
        auto* image = new QLabel(panel);
        image->setObjectName(u"Image"_s);
        image->setPixmap(style->standardIcon(TypeIcon(DlgType), nullptr, form.get()).pixmap(size, size));
        image->setGeometry(horzMargin, vertMargin, size, size);
        iconWidth = size + horzSpacing;
        iconHeight = size;
        textWidthLimit -= iconWidth;
    }
    // Only the width constrains the wrapping; the zero height lets the rectangle grow downwards as
    // needed.
    const QRect textRect = fm.boundingRect(QRect(0, 0, textWidthLimit, 0),
                                           Qt::AlignLeft | Qt::TextWordWrap | Qt::TextExpandTabs, Msg);
    // QRect::right() is one less than left plus width, hence the added 1.
    const int textRight = textRect.right() + 1;
    const int count = Buttons.Count();
    // Three buttons of 100 with gaps of 8 take 316. The zero case avoids a negative width from
    // count - 1.
    const int buttonGroupWidth = count == 0 ? 0 : buttonWidth * count + buttonSpacing * (count - 1);
    form->setWindowTitle(MsgDlgTypeCaption(DlgType));
    auto* label = new TZelLabel(panel);
    label->setObjectName(u"Message"_s);
    label->SetAlignment(Qt::AlignLeft);
    label->setWordWrap(true);
    label->setText(Msg);
    // Plain text makes markup in the message appear literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(form->font());
    form->FMessage = label;
    const int labelWidth = textRight + 4;
    // The label's own wrapping may need more height than the font metrics gave, so the larger of
    // the two is used.
    const int labelHeight = std::max(label->heightForWidth(labelWidth), textRect.height());
    const int textBlockWidth = labelWidth + iconWidth;
    const int textBlockHeight = std::max(iconHeight, labelHeight);
    // With a text block of 32, buttons of 28, spacing 20 and margins of 16 this gives 112. The
    // buttons then start at 68 and end at 96, leaving the bottom margin free.
    const int clientHeight = textBlockHeight + buttonHeight + vertSpacing + 2 * vertMargin;
    const int clientWidth = std::max(MulDiv(120, duX, 4), 2 * horzMargin + std::max(buttonGroupWidth, textBlockWidth));
    form->setFixedSize(clientWidth, clientHeight);
    panel->setGeometry(0, 0, clientWidth, clientHeight);
    const QRect screen = ScreenRect();
    // This position also matters later: ShowMessageDialog keeps its x or y when only the other
    // coordinate is given.
    form->move(screen.width() / 2 - clientWidth / 2, screen.height() / 2 - clientHeight / 2);
    const int labelLeft = iconWidth + horzMargin;
    label->setGeometry(form->layoutDirection() == Qt::RightToLeft ? clientWidth - labelLeft - labelWidth : labelLeft,
                       vertMargin, labelWidth, labelHeight);
    if (!DefaultButton)
        DefaultButton = Buttons.Contains(mbOK)    ? std::optional(mbOK)
                        : Buttons.Contains(mbYes) ? std::optional(mbYes)
                                                  : std::optional(mbRetry);
    const TMsgDlgBtn cancel = Buttons.Contains(mbCancel) ? mbCancel : Buttons.Contains(mbNo) ? mbNo : mbOK;
    int x = (clientWidth - buttonGroupWidth) / 2;
    TMessageForm* raw = form.get();
    // Buttons are created in enum order, which fixes their order from left to right.
    for (int b = 0; b < MsgDlgBtnCount; ++b) {
        const auto btn = TMsgDlgBtn(b);
        if (!Buttons.Contains(btn))
            continue;
        auto* button = new TZelButton(MsgDlgButtonCaption(btn), panel);
        button->setObjectName(MsgDlgButtonName(btn));
        button->SetModalResult(MsgDlgButtonResult(btn));
        if (btn == *DefaultButton) {
            button->setDefault(true);
            button->setFocus();
        }
        button->SetCancel(btn == cancel);
        button->setGeometry(x, textBlockHeight + vertMargin + vertSpacing, buttonWidth, buttonHeight);
        x += buttonWidth + buttonSpacing;
        if (btn == mbHelp)
            QObject::connect(button, &QPushButton::clicked, raw, [raw] {
                // Context and file are read at the click, since ShowMessageDialog sets them only
                // after the form is built. An empty handler tests false and is skipped.
                if (const THelpHandler& h = HelpHandler())
                    h(raw->HelpContext, raw->HelpFile);
            });
    }
    return form.release();
}

// Takes ownership of Form, which must not be used after the call because it is deleted on return.
int ShowMessageDialog(TMessageForm* Form, int HelpContext, int X, int Y, const QString& HelpFile)
{
    const std::unique_ptr<TMessageForm> owned(Form);   // freed however showing ends
    Form->HelpContext = HelpContext;
    Form->HelpFile = HelpFile;
    QPoint at = Form->pos();
    if (X >= 0)
        at.setX(X);
    if (Y >= 0)
        at.setY(Y);
    // Centres again from the current size, in case the form was moved or resized after building. A
    // 348 by 112 form on a 1920 by 1080 screen lands at 786, 484.
    if (X < 0 && Y < 0) {
        const QRect screen = ScreenRect();
        at = QPoint(screen.width() / 2 - Form->width() / 2, screen.height() / 2 - Form->height() / 2);
    }
    Form->move(at);
    return Form->ShowModal();
}

int MessageDlgAt(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpContext, int X, int Y,
                 const QString& HelpFile, std::optional<TMsgDlgBtn> DefaultButton)
{
    return ShowMessageDialog(BuildMessageDialog(Msg, DlgType, Buttons, DefaultButton), HelpContext, X, Y, HelpFile);
}

QString MessageDialogClipboardText(const TMessageForm* Form)
{
    const QString divider = QString(27, u'-') + u"\r\n"_s;
    QString buttons;
    // The search must be recursive, which is the default, because the buttons are children of the
    // inner panel and not of the form.
    for (const TZelButton* b : Form->findChildren<TZelButton*>())
        buttons += b->text() + u"   "_s;
    // Only the collected captions lose their "&"; one in the title or message is copied unchanged.
    buttons.remove(u'&');
    return divider + Form->windowTitle() + u"\r\n"_s + divider + Form->Message()->text() + u"\r\n"_s + divider
           + buttons + u"\r\n"_s + divider;
}
