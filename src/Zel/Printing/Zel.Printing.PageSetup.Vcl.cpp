/*
 * Lets the user edit an editor printer's page setup on two tabs: margins and options on one,
 * header and footer text on the other. ShowPageSetupDialog copies the printer's values into the
 * controls, runs the dialog modally and copies them back only after OK. While it is open, the
 * controls hold the switches, colours and texts, and FMargins is the base from which the numbers
 * are converted when the unit changes. The toolbar commands act on the header or footer edit that
 * last had the focus, at the line recorded in FCharPos. The constructor builds the margins tab
 * first, because the other tab's layout measures its controls and then sizes the whole dialog.
 */
#include "Zel.Printing.PageSetup.Vcl.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.GroupBox.h"
#include "Zel.Labels.h"
#include "Zel.PageControl.h"
#include "Zel.Printing.DialogControls.Vcl.h"
#include "Zel.RichEdit.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.ImageTools.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QLocale>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The user's locale without thousands separators: what it writes, it reads back.
QLocale NumberLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// A colour swatch: its colour, under a dotted frame over its whole size.
class TColorSwatch : public QWidget
{
public:
    using QWidget::QWidget;
    // The swatch is the only place a picked colour is kept: WriteBand sets it and ReadBand takes
    // it back. Assigning it does not repaint, so code that changes it on a visible dialog must
    // call update() as well.
    QColor Color = Qt::black;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Color);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        // A one pixel outline covers one pixel more than the rectangle's width and height, so both
        // are reduced by one. A swatch 23 wide gets a rectangle of width 22, which paints pixels 0
        // to 22 and keeps the right and bottom edges visible.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// The translucent attribute lets the parent show through behind the switch, which matters on the
// margins tab with its own white background.
TZelToggleSwitch* MakeSwitch(QWidget* Parent, const QString& Name, const QString& Caption)
{
    auto* s = new TZelToggleSwitch(Parent);
    s->setObjectName(Name);
    s->setText(Caption);
    s->setAttribute(Qt::WA_TranslucentBackground);
    return s;
}

// Turns an index into Band.Edits into the alignment stored with a line. WriteBand holds the
// reverse mapping; the two must agree, or text would change columns between opening the dialog and
// pressing OK.
THeaderFooterAlignment EditAlignment(int Column)
{
    return Column == 0 ? hfaLeft : Column == 1 ? hfaCenter : hfaRight;
}

} // namespace

// Draws the explanatory picture at any size: every position is a percentage of the width or
// height, turned into pixels by x and y. Captions go through LoadResString, so their lengths vary
// with the language, and BuildHeaderFooterTab reserves enough width for the longest of them.
QImage PageSetupPicture(const QSize& Size, const QFont& Font, const QColor& Background, const QColor& Text)
{
    QImage image(Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Background);
    QPainter p(&image);
    p.setFont(Font);
    // Lightness runs from 0 to 255, so the accent is yellow on a dark background and red on a
    // light one. With the white that DrawPicture passes it is red.
    const QColor accent = Background.lightness() < 128 ? QColor(255, 255, 0) : QColor(255, 0, 0);
    // 100 percent means the last pixel, hence the minus one. In a picture 401 wide, 14 percent is
    // pixel 56 and 100 percent is pixel 400, still inside the image.
    auto x = [&](double percent) { return int(std::lround((Size.width() - 1) * percent / 100)); };
    auto y = [&](double percent) { return int(std::lround((Size.height() - 1) * percent / 100)); };
    // the outline of a box runs through both corners' pixels
    auto box = [&](double x1, double y1, double x2, double y2) {
        return QRect(x(x1), y(y1), x(x2) - x(x1), y(y2) - y(y1));
    };
    auto label = [&](const QRect& r, const QString& text) { p.drawText(r, Qt::AlignCenter, LoadResString(text)); };
    // Writes a caption that reads from bottom to top. The origin moves to the middle of the box
    // and the axes turn, so the text rectangle takes width and height swapped: a box 20 wide and
    // 100 high becomes (-50, -10, 100, 20).
    auto turned = [&](const QRect& r, const QString& text) {
        p.save();
        p.translate(r.center());
        p.rotate(-90);
        p.drawText(QRect(-r.height() / 2, -r.width() / 2, r.height(), r.width()), Qt::AlignCenter, LoadResString(text));
        p.restore();
    };
    // Only the direction comes from the second point; the shaft is 5 percent of the picture's
    // width however far apart the points are. At a width of 400 it is 20 long, and the barbs end
    // 10 behind the tip and 5 to either side. The lower bound of 1 avoids a division by zero when
    // both points round to the same pixel.
    auto arrow = [&](QPoint tip, QPoint from) {
        const double length = 0.05 * Size.width();
        const double barb = length / 4;
        const QPointF d = QPointF(tip - from) / std::max(1.0, std::hypot(tip.x() - from.x(), tip.y() - from.y()));
        const QPointF n(-d.y(), d.x());
        p.drawLine(QPointF(tip), QPointF(tip) - d * length);
        p.drawLine(QPointF(tip), QPointF(tip) - d * barb * 2 + n * barb);
        p.drawLine(QPointF(tip), QPointF(tip) - d * barb * 2 - n * barb);
    };
    const QPen text(Text);
    p.setPen(text);
    p.setBrush(Qt::NoBrush);
    // two pages side by side with their text areas, the fold and the gutters
    p.drawRect(box(14, 10, 98, 60));
    // The wider pen is for the fold alone; without the restore, the text areas drawn next would
    // get it too.
    p.save();
    p.setPen(QPen(Text, 2));
    p.drawLine(x(56), y(10), x(56), y(60));
    p.restore();
    p.drawRect(box(24, 20, 46, 50));
    p.drawRect(box(66, 20, 88, 50));
    // The gutter lines stand 5 percent on either side of the fold at 56, in the accent colour. The
    // text pen must come back before the captions.
    p.setPen(accent);
    p.drawLine(x(51), y(10), x(51), y(60));
    p.drawLine(x(61), y(10), x(61), y(60));
    p.setPen(text);
    label(box(14, 0, 56, 10), u"Even numbered page"_s);
    label(box(56, 0, 98, 10), u"Odd numbered page"_s);
    label(box(14, 10, 56, 20), u"Top"_s);
    label(box(56, 10, 98, 20), u"Top"_s);
    label(box(14, 50, 56, 60), u"Bottom"_s);
    label(box(56, 50, 98, 60), u"Bottom"_s);
    // The even page is the mirror image of the odd one: its outer margin, at the left edge of the
    // picture, is captioned Right and the one beside the gutter Left.
    turned(box(14, 10, 24, 60), u"Right"_s);
    turned(box(46, 10, 51, 60), u"Left"_s);
    turned(box(51, 10, 56, 60), u"Gutter"_s);
    turned(box(56, 10, 61, 60), u"Gutter"_s);
    turned(box(61, 10, 66, 60), u"Left"_s);
    turned(box(88, 10, 98, 60), u"Right"_s);
    label(box(14, 60, 98, 65), u"2-sided printing with mirrored margins"_s);
    // a header magnified: its frame line, the normal text below, the indents
    p.drawRect(box(14, 80, 98, 100));
    p.drawLine(x(26), y(88), x(86), y(88));
    p.drawLine(x(26), y(92), x(86), y(92));
    p.drawLine(x(26), y(92), x(26), y(100));
    p.drawLine(x(86), y(92), x(86), y(100));
    const QFontMetrics fm(Font);
    p.drawText(QPoint(x(31), y(75)), LoadResString(u"Left HF Text Indent"_s));
    p.drawText(QPoint(x(31), y(86)), LoadResString(u"Header text"_s));
    // The text is moved left by its own width so that it ends at 81 percent, 5 inside the right
    // edge of the text area at 86. This matches the header text on the left, which starts at 31, 5
    // inside the edge at 26.
    p.drawText(QPoint(x(81) - fm.horizontalAdvance(LoadResString(u"Header"_s)), y(84)), LoadResString(u"Header"_s));
    // Drawing text at a point places its baseline there. Adding the ascent puts the top of the
    // letters at the 92 percent line instead of letting them stand above it.
    p.drawText(QPoint(x(26), y(92) + fm.ascent()), LoadResString(u"Normal text"_s));
    p.save();
    p.translate(x(7), y(86));
    p.rotate(-90);
    // After the quarter turn the x axis runs up the picture, so starting at minus half the text's
    // width centres the caption on the 86 percent height.
    p.drawText(QPoint(-fm.horizontalAdvance(LoadResString(u"HF Internal Margin"_s)) / 2, 0),
               LoadResString(u"HF Internal Margin"_s));
    p.restore();
    // These are the guides the arrows below refer to: the heights 86 and 88 enclose the internal
    // margin, the widths 26 and 31 the text indent.
    p.setPen(QPen(accent, 1, Qt::DotLine));
    p.drawLine(x(0), y(88), x(26), y(88));
    p.drawLine(x(0), y(86), x(31), y(86));
    p.drawLine(x(26), y(70), x(26), y(88));
    p.drawLine(x(31), y(70), x(31), y(86));
    p.setPen(accent);
    arrow(QPoint(x(10), y(86)), QPoint(x(10), y(78)));     // the internal margin, from above and below
    arrow(QPoint(x(10), y(88)), QPoint(x(10), y(96)));
    arrow(QPoint(x(26), y(72)), QPoint(x(20), y(72)));     // the text indent, between the guides
    arrow(QPoint(x(31), y(72)), QPoint(x(37), y(72)));
    arrow(QPoint(x(90), y(80)), QPoint(x(90), y(84)));     // the header's height, from the top to the line
    arrow(QPoint(x(90), y(88)), QPoint(x(90), y(84)));
    // Painting is finished before the image is handed out, so the caller gets one that no painter
    // is still active on.
    p.end();
    return image;
}

// The order of the steps matters. The actions must exist before the header and footer tab makes
// buttons for them, and the margins tab must exist before that tab measures it. The command
// buttons come last, because their places follow from the dialog width and the page control height
// which BuildHeaderFooterTab sets.
TPageSetupDlg::TPageSetupDlg(QWidget* parent) : TViewForm(parent)
{
    setFont(UxGuide()->GetMainFont());
    setWindowTitle(LoadResString(u"Page Setup"_s));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetPosition(poOwnerFormCenter);
    FImageList = std::make_unique<TImageList>(SmallIconSize(), SmallIconSize());
    auto action = [this](const QString& hint, const QString& image, std::function<void()> effect) {
        return MakeWindowCommand(this, *FImageList, {}, LoadResString(hint), image, {}, std::move(effect));
    };
    // The insert commands put a placeholder into the text as plain characters, over the selection
    // if there is one. The dialog does not expand it, so the user sees and can edit the
    // placeholder itself.
    FPageNumAction = action(u"Page number"_s, u"pngpagenum"_s, [this] { ReplaceSelection(u"$PAGENUM$"_s); });
    FPagesAction = action(u"Num. pages"_s, u"pngnumpages"_s, [this] { ReplaceSelection(u"$PAGECOUNT$"_s); });
    FTimeAction = action(u"Time"_s, u"pngtime"_s, [this] { ReplaceSelection(u"$TIME$"_s); });
    FDateAction = action(u"Date"_s, u"pngdate"_s, [this] { ReplaceSelection(u"$DATE$"_s); });
    FTitleAction = action(u"Title"_s, u"pngtitle"_s, [this] { ReplaceSelection(u"$TITLE$"_s); });
    FFontAction = action(u"Font"_s, u"pngfont"_s, [this] { ChooseFont(); });
    // The style commands toggle against the font at the start of the line and then give the whole
    // line the result, as ChangeLineFont explains.
    FBoldAction = action(u"Bold"_s, u"pngbold"_s,
                         [this] { ChangeLineFont([](QFont& f) { f.setBold(!f.bold()); }); });
    FItalicAction = action(u"Italic"_s, u"pngitalic"_s,
                           [this] { ChangeLineFont([](QFont& f) { f.setItalic(!f.italic()); }); });
    FUnderlineAction = action(u"Underline"_s, u"pngunderline"_s,
                              [this] { ChangeLineFont([](QFont& f) { f.setUnderline(!f.underline()); }); });

    auto g = UxGuide();
    FPageControl = new TZelPageControl(this);
    FPageControl->setObjectName(u"PageControl"_s);
    // The doubled ampersand shows as a single one; a lone one would turn the following character
    // into a shortcut.
    FMarginsTab = FPageControl->AddTab(LoadResString(u"Margins && Options"_s));
    FMarginsTab->setObjectName(u"MarginsTab"_s);
    FHeaderFooterTab = FPageControl->AddTab(LoadResString(u"Header && Footer"_s));
    FHeaderFooterTab->setObjectName(u"HeaderFooterTab"_s);
    BuildMarginsTab();
    BuildHeaderFooterTab();

    const int buttonW = g->GetCommandButtonWidth(), buttonH = g->GetCommandButtonHeight();
    const int marginH = g->GetSpacingDialogBoxMarginHorz(), marginV = g->GetSpacingDialogBoxMarginVert();
    // QRect::bottom() is the last row inside the rectangle, so the first free row is one further
    // down. The same plus one appears wherever a control is placed below or beside another.
    const int top = FPageControl->geometry().bottom() + 1 + g->GetSpacingUnrelatedControlsVert();
    FCancelButton = new TZelButton(LoadResString(u"Cancel"_s), this);
    FCancelButton->setObjectName(u"CancelButton"_s);
    FCancelButton->SetCommandButton(true);
    FCancelButton->SetModalResult(mrCancel);
    FCancelButton->SetCancel(true);
    // The buttons are laid out from the right edge inwards: Cancel at the margin, then OK to its
    // left.
    FCancelButton->setGeometry(width() - marginH - buttonW, top, buttonW, buttonH);
    FOKButton = new TZelButton(LoadResString(u"OK"_s), this);
    FOKButton->setObjectName(u"OKButton"_s);
    FOKButton->SetCommandButton(true);
    FOKButton->setDefault(true);
    FOKButton->setGeometry(FCancelButton->x() - g->GetSpacingRelatedControlsHorz() - buttonW, top, buttonW, buttonH);
    // OK reads the numbers first, so the button sets no result of its own
    connect(FOKButton, &QPushButton::clicked, this, &TPageSetupDlg::OKClick);
    setFixedSize(width(), top + buttonH + marginV);

    // The activated signal comes only from a choice by the user. WriteMargins can therefore set
    // the index from code without starting another conversion.
    connect(FUnitsComboBox, &QComboBox::activated, this, [this] { UnitsChanged(); });
    connect(FPageControl, &QTabWidget::currentChanged, this, [this] { UpdateActions(); });
    // every move of the focus: the toolbar works only in a header or footer edit
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        for (TBandControls* band : {&FHeader, &FFooter})
            for (TZelRichEdit* edit : band->Edits)
                if (now == edit || (now && now->parentWidget() == edit)) {
                    // FEditor is not cleared when the focus moves elsewhere. UpdateActions then
                    // disables the toolbar, but a command already running, such as ChooseFont with
                    // its own dialog open, still knows its edit.
                    FEditor = edit;
                    UpdateCharPos();
                }
        UpdateActions();
    });
}

TPageSetupDlg::~TPageSetupDlg() = default;

// Lays out eleven rows, the unit list and ten numbers, then three rows of paired switches, with
// the picture to their right. The captions, object names and member pointers are parallel tables,
// so a new row needs an entry at the same place in each, and in MarginEdits.
void TPageSetupDlg::BuildMarginsTab()
{
    auto g = UxGuide();
    QWidget* tab = FMarginsTab;
    tab->setAutoFillBackground(true);
    // The white matches the background DrawPicture gives the picture, so no edge shows between
    // them. The palette colour takes effect because the tab fills its own background.
    QPalette white = tab->palette();
    white.setColor(QPalette::Window, QColor(255, 255, 255));
    tab->setPalette(white);
    const QFontMetrics fm(font());
    const int marginH = g->GetSpacingDialogBoxMarginHorz(), marginV = g->GetSpacingDialogBoxMarginVert();
    const int comboH = g->GetComboBoxHeight(), relV = g->GetSpacingRelatedControlsVert();
    const int unrH = g->GetSpacingUnrelatedControlsHorz();
    // Room for twenty digits, more than the 15 significant ones WriteMargins writes.
    const int editW = fm.horizontalAdvance(u"99999999999999999999"_s);
    const QString captions[] = {u"Units:"_s,  u"Left:"_s,   u"Right:"_s,  u"Top:"_s,
                                u"Bottom:"_s, u"Gutter"_s,  u"Header:"_s, u"Footer:"_s,
                                u"HF Internal Margin:"_s, u"Left HF Text Indent:"_s, u"Right HF Text Indent:"_s};
    // The label column is as wide as the longest caption in the current language, so the edits
    // line up whatever the translation.
    int labelW = 0;
    for (const QString& c : captions)
        labelW = std::max(labelW, fm.horizontalAdvance(LoadResString(c)));
    const int editLeft = marginH + labelW + unrH;
    auto rowTop = [&](int row) { return marginV + row * (comboH + relV); };
    const QString names[] = {u"Units"_s,  u"Left"_s,   u"Right"_s,  u"Top"_s,
                             u"Bottom"_s, u"Gutter"_s, u"Header"_s, u"Footer"_s,
                             u"HFInternalMargin"_s, u"LeftHFTextIndent"_s, u"RightHFTextIndent"_s};
    // This table is one shorter than the captions, because row 0 is the unit list. Row 1 fills
    // entry 0, the left margin, and row 10 fills entry 9, the right indent.
    TZelEdit** edits[] = {&FLeftEdit,   &FRightEdit,  &FTopEdit,   &FBottomEdit, &FGutterEdit,
                          &FHeaderEdit, &FFooterEdit, &FHFInternalMarginEdit, &FLeftHFTextIndentEdit,
                          &FRightHFTextIndentEdit};
    for (int row = 0; row < 11; ++row) {
        auto* label = new TZelLabel(LoadResString(captions[row]), tab);
        label->setObjectName(names[row] + u"Label"_s);
        label->setGeometry(marginH, rowTop(row) + 4, labelW + 4, fm.height());
        if (row == 0) {
            FUnitsComboBox = new TZelComboBox(tab);
            FUnitsComboBox->setObjectName(u"UnitsComboBox"_s);
            FUnitsComboBox->SetStyle(csDropDownList);
            // The order of the items is part of the data: the index is stored directly as the
            // margins' UnitSystem, from 0 for mm to 3 for thousandths of inches. Reordering them
            // would give existing settings another unit.
            FUnitsComboBox->SetItems({LoadResString(u"mm"_s), LoadResString(u"cm"_s), LoadResString(u"Inches"_s),
                                      LoadResString(u"Thousandths Of Inches"_s)});
            FUnitsComboBox->setGeometry(editLeft, rowTop(0), editW, comboH);
            label->setBuddy(FUnitsComboBox);
            continue;
        }
        auto* edit = new TZelEdit(tab);
        edit->setObjectName(names[row] + u"Edit"_s);
        edit->setGeometry(editLeft, rowTop(row), editW, g->GetTextBoxHeight());
        label->setBuddy(edit);
        *edits[row - 1] = edit;
    }
    const int switchH = g->GetToggleSwitchHeight(), switchW = g->GetToggleSwitchWidth(), checkH = g->GetCheckBoxHeight();
    const QString first[] = {u"Mirror margins"_s, u"Line numbers"_s, u"Print line numbers in margin"_s};
    const QString second[] = {u"Syntax print"_s, u"Use colors"_s, u"Wrap lines"_s};
    int firstW = 0;
    for (const QString& c : first)
        firstW = std::max(firstW, fm.horizontalAdvance(LoadResString(c)));
    // The second column starts after the widest switch of the first. The sum for a switch is its
    // text plus the switch itself plus the height of a check box as slack, the same as in the
    // geometries below.
    const int secondLeft = marginH + switchW + checkH + firstW + unrH;
    TZelToggleSwitch** firstSwitches[] = {&FMirrorMarginsCheckBox, &FLineNumbersCheckBox, &FLineNumbersInMarginCheckBox};
    TZelToggleSwitch** secondSwitches[] = {&FHighlightCheckBox, &FColorsCheckBox, &FWrapCheckBox};
    const QString firstNames[] = {u"MirrorMarginsCheckBox"_s, u"LineNumbersCheckBox"_s, u"LineNumbersInMarginCheckBox"_s};
    const QString secondNames[] = {u"HighlightCheckBox"_s, u"ColorsCheckBox"_s, u"WrapCheckBox"_s};
    for (int i = 0; i < 3; ++i) {
        // Rows 0 to 10 are taken by the unit list and the numbers, so the switches use rows 11 to
        // 13.
        const int top = rowTop(11 + i);
        *firstSwitches[i] = MakeSwitch(tab, firstNames[i], LoadResString(first[i]));
        (*firstSwitches[i])->setGeometry(marginH, top, fm.horizontalAdvance(LoadResString(first[i])) + switchW + checkH,
                                         switchH);
        *secondSwitches[i] = MakeSwitch(tab, secondNames[i], LoadResString(second[i]));
        (*secondSwitches[i])->setGeometry(secondLeft, top,
                                          fm.horizontalAdvance(LoadResString(second[i])) + switchW + checkH, switchH);
    }
    FImage = new QLabel(tab);
    FImage->setObjectName(u"Image"_s);
    const int controlsRight =
        std::max(editLeft + editW, FWrapCheckBox->geometry().right() + 1);
    // Only the position is settled here. The size has to wait until BuildHeaderFooterTab knows how
    // large the page is.
    FImage->move(controlsRight + 2 * marginH, rowTop(0));
}

// Creates the controls of one band, header or footer, and stores them in Band; Prefix keeps the
// object names of the two bands apart. The outer group box is not sized or placed here:
// BuildHeaderFooterTab does that once both bands exist.
void TPageSetupDlg::BuildBand(TBandControls& Band, QWidget* Parent, const QString& Caption, const QString& Prefix)
{
    auto g = UxGuide();
    const QFontMetrics fm(font());
    const int relH = g->GetSpacingRelatedControlsHorz(), relV = g->GetSpacingRelatedControlsVert();
    const int groupLeft = g->GetSpacingFromLeftEdgeOfGroupBoxHorz();
    const int firstV = g->GetSpacingFirstControlInGroupBoxVert(), lastV = g->GetSpacingLastControlInGroupBoxVert();
    const int labelH = g->GetTextLabelHeight(), switchH = g->GetToggleSwitchHeight();
    const int switchW = g->GetToggleSwitchWidth(), checkH = g->GetCheckBoxHeight();
    const int buttonH = g->GetCommandButtonHeight();
    Band.GroupBox = MakeDialogGroupBox(Parent, Prefix + u"GroupBox"_s, LoadResString(Caption));
    QWidget* group = Band.GroupBox;
    const int editW = 17 * fm.horizontalAdvance(u"W"_s);
    const int editH = 4 * labelH;
    const QString captions[] = {u"Left"_s, u"Center"_s, u"Right"_s};
    const QString columns[] = {u"Left"_s, u"Center"_s, u"Right"_s};
    const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (int i = 0; i < 3; ++i) {
        Band.Labels[i] = new TZelLabel(LoadResString(captions[i]), group);
        Band.Labels[i]->setObjectName(Prefix + columns[i] + u"Label"_s);
        Band.Labels[i]->setGeometry(groupLeft + i * (editW + relH), firstV, editW, labelH);
        auto* edit = new TZelRichEdit(group);
        edit->setObjectName(Prefix + columns[i] + u"Edit"_s);
        // This font only holds until SetValues, which gives each edit the default font of its
        // band.
        QFont f(u"Tahoma"_s);
        f.setPixelSize(11);
        edit->setFont(f);
        edit->document()->setDefaultFont(f);
        // Pasted text arrives plain. That suits ReadBand, which keeps a single font for each line.
        edit->setAcceptRichText(false);
        // Without wrapping, each visible line is one text block, and blocks are what ReadBand
        // numbers as lines.
        edit->setLineWrapMode(QTextEdit::NoWrap);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The alignment is set on the document rather than on its paragraphs, so the plain block
        // formats WriteBand inserts, and lines typed later, follow it.
        QTextOption option = edit->document()->defaultTextOption();
        option.setAlignment(aligns[i]);
        edit->document()->setDefaultTextOption(option);
        edit->setGeometry(groupLeft + i * (editW + relH), firstV + labelH + relV / 2, editW, editH);
        // FCharPos belongs to the active edit alone, so cursor moves in the others, for instance
        // while SetValues fills them, must not change it.
        connect(edit, &QTextEdit::cursorPositionChanged, this, [this, edit] {
            if (edit == FEditor)
                UpdateCharPos();
        });
        Band.Edits[i] = edit;
        Band.Labels[i]->setBuddy(edit);
    }
    const int appearanceTop = Band.Edits[0]->geometry().bottom() + 1 + relV;
    Band.AppearanceGroupBox = MakeDialogGroupBox(group, Prefix + u"AppearanceGroupBox"_s, LoadResString(u"Appearance"_s));
    QWidget* look = Band.AppearanceGroupBox;
    // The other methods cast LinePaintBox and ShadowPaintBox to TColorSwatch without a check, so
    // both must be created here.
    auto swatch = [&](const QString& name) {
        auto* box = new TColorSwatch(look);
        box->setObjectName(Prefix + name);
        return box;
    };
    auto switchWidth = [&](const QString& c) { return fm.horizontalAdvance(LoadResString(c)) + switchW + checkH; };
    Band.LineCheckBox = MakeSwitch(look, Prefix + u"LineCheckBox"_s, LoadResString(u"Line under"_s));
    Band.LineCheckBox->setGeometry(groupLeft, firstV, switchWidth(u"Line under"_s), switchH);
    Band.BoxCheckBox = MakeSwitch(look, Prefix + u"BoxCheckBox"_s, LoadResString(u"Box"_s));
    Band.BoxCheckBox->setGeometry(groupLeft, firstV + switchH + relV, switchWidth(u"Box"_s), switchH);
    Band.ShadowCheckBox = MakeSwitch(look, Prefix + u"ShadowCheckBox"_s, LoadResString(u"Shadow"_s));
    Band.ShadowCheckBox->setGeometry(groupLeft, firstV + 2 * (switchH + relV), switchWidth(u"Shadow"_s), switchH);
    const int swatchLeft = groupLeft + editW;
    Band.LinePaintBox = swatch(u"LinePaintBox"_s);
    Band.LinePaintBox->setGeometry(swatchLeft, firstV, buttonH, buttonH);
    Band.LineColorButton = new TZelButton(LoadResString(u"Line color"_s), look);
    Band.LineColorButton->setObjectName(Prefix + u"LineColorButton"_s);
    // The width of 1 is provisional: the button is asked for its optimal width once it has its
    // caption, and resized to it.
    Band.LineColorButton->setGeometry(swatchLeft + buttonH + relH, firstV, 1, buttonH);
    Band.LineColorButton->resize(Band.LineColorButton->GetOptimalWidth(), buttonH);
    // Lines up the lower edges of the button and the switch. With the switch at 60, 20 high, and a
    // button 25 high, the button starts at 55 and both end at 80.
    const int shadowTop = Band.ShadowCheckBox->y() + switchH - buttonH;
    Band.ShadowPaintBox = swatch(u"ShadowPaintBox"_s);
    Band.ShadowPaintBox->setGeometry(swatchLeft, shadowTop, buttonH, buttonH);
    Band.ShadowColorButton = new TZelButton(LoadResString(u"Shadow color"_s), look);
    Band.ShadowColorButton->setObjectName(Prefix + u"ShadowColorButton"_s);
    Band.ShadowColorButton->setGeometry(swatchLeft + buttonH + relH, shadowTop, 1, buttonH);
    Band.ShadowColorButton->resize(Band.ShadowColorButton->GetOptimalWidth(), buttonH);
    // Each button is tied to its own swatch. The handler keeps the swatch in a capture of its own,
    // because the loop's names are gone by the time the button is clicked.
    for (auto [button, box] : {std::pair{Band.LineColorButton, static_cast<TColorSwatch*>(Band.LinePaintBox)},
                               std::pair{Band.ShadowColorButton, static_cast<TColorSwatch*>(Band.ShadowPaintBox)}})
        connect(button, &QPushButton::clicked, this, [box = box] {
            // The choice is made on a copy, so cancelling leaves the swatch as it was. A hook,
            // when set, stands in for the colour dialog and reports whether a colour was chosen;
            // the dialog itself reports cancelling by an invalid colour.
            QColor color = box->Color;
            const bool chosen = ColorDialogHook ? ColorDialogHook(color) : [&] {
                const QColor picked = QColorDialog::getColor(color, box->window());
                if (picked.isValid())
                    color = picked;
                return picked.isValid();
            }();
            if (chosen) {
                box->Color = color;
                box->update();
            }
        });
    Band.AppearanceGroupBox->setGeometry(groupLeft, appearanceTop, 2 * editW + relH,
                                         Band.ShadowCheckBox->geometry().bottom() + 1 + lastV);
    Band.MirrorCheckBox = MakeSwitch(group, Prefix + u"MirrorCheckBox"_s, LoadResString(u"Mirror position"_s));
    Band.MirrorCheckBox->setGeometry(Band.Edits[2]->x(), appearanceTop + firstV, switchWidth(u"Mirror position"_s),
                                     switchH);
}

// Besides its own tab, this settles the size of the whole dialog: the page control, the dialog's
// width and the picture on the other tab. It reads FImage and FWrapCheckBox, so BuildMarginsTab
// must have run.
void TPageSetupDlg::BuildHeaderFooterTab()
{
    auto g = UxGuide();
    QWidget* tab = FHeaderFooterTab;
    const int buttonH = g->GetCommandButtonHeight();
    FToolBar = new QWidget(tab);
    FToolBar->setObjectName(u"ToolBar"_s);
    auto* bar = new QHBoxLayout(FToolBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    const QList<QAction*> actions = ToolbarActions();
    // The count must match both ToolbarActions and the FToolButtons array.
    for (int i = 0; i < 9; ++i) {
        FToolButtons[i] = MakeCommandBarButton(FToolBar, actions[i]);
        FToolButtons[i]->setObjectName(actions[i]->objectName() + u"Button"_s);
        bar->addWidget(FToolButtons[i]);
        // The gaps divide the bar into the insert commands, the font dialog and the three style
        // toggles.
        if (actions[i] == FTitleAction || actions[i] == FFontAction)
            bar->addSpacing(buttonH / 4);
    }
    bar->addStretch(1);
    const int relH = g->GetSpacingRelatedControlsHorz(), relV = g->GetSpacingRelatedControlsVert();
    const int groupLeft = g->GetSpacingFromLeftEdgeOfGroupBoxHorz(), lastV = g->GetSpacingLastControlInGroupBoxVert();
    BuildBand(FHeader, tab, u"Header"_s, u"Header"_s);
    BuildBand(FFooter, tab, u"Footer"_s, u"Footer"_s);
    // the final fitting: the appearance group spans the left and centre edits
    for (TBandControls* band : {&FHeader, &FFooter}) {
        QRect look = band->AppearanceGroupBox->geometry();
        // An odd remainder is rounded up before it is halved, so that two edits and their gap fill
        // the group exactly. With a gap of 7, a width of 346 becomes 347 and each edit gets 170.
        if ((look.width() - relH) % 2 == 1)
            look.setWidth(look.width() + 1);
        band->AppearanceGroupBox->setGeometry(look);
        const int editW = (look.width() - relH) / 2;
        for (int i = 0; i < 3; ++i) {
            const int left = groupLeft + i * (editW + relH);
            band->Labels[i]->setGeometry(left, band->Labels[i]->y(), editW, band->Labels[i]->height());
            band->Edits[i]->setGeometry(left, band->Edits[i]->y(), editW, band->Edits[i]->height());
        }
        band->MirrorCheckBox->move(band->Edits[2]->x(), band->MirrorCheckBox->y());
        // Two side paddings, three edits and the two gaps between them.
        const int groupW = 2 * groupLeft + 3 * editW + 2 * relH;
        const int groupH = look.bottom() + 1 + lastV;
        band->GroupBox->resize(groupW, groupH);
    }
    FHeader.GroupBox->move(relH, buttonH + relV);
    FFooter.GroupBox->move(relH, FHeader.GroupBox->geometry().bottom() + 1 + relV);
    // wide enough for the groups, and for the picture's captions beside the margins' controls
    const QFontMetrics fm(font());
    // Each caption is paired with the percentage of the picture it may fill, a little less than
    // the room it really has: a page is 42 percent wide, so its caption counts with 40. A caption
    // of 120 pixels at 40 percent asks for a picture 300 wide.
    int picture = 0;
    for (const auto& [caption, share] : {std::pair{u"Even numbered page"_s, 40}, std::pair{u"Odd numbered page"_s, 40},
                                         std::pair{u"2-sided printing with mirrored margins"_s, 80},
                                         std::pair{u"Left HF Text Indent"_s, 60}})
        picture = std::max(picture, fm.horizontalAdvance(LoadResString(caption)) * 100 / share);
    const int tabWidth = std::max(FHeader.GroupBox->width() + 2 * relH,
                                  FImage->x() + picture + 2 * g->GetSpacingDialogBoxMarginHorz());
    FToolBar->setGeometry(0, 0, tabWidth, buttonH);

    // the dialog as wide as the groups; the page control as high as the taller tab needs
    const int contentH = std::max(FFooter.GroupBox->geometry().bottom(), FWrapCheckBox->geometry().bottom()) + 1
                         + buttonH + g->GetSpacingLastControlInGroupBoxVert();
    FPageControl->setGeometry(0, 0, tabWidth + 4, contentH + FPageControl->tabBar()->sizeHint().height() + 4);
    // Only the width is final here. The constructor places its buttons from it and then fixes the
    // height.
    resize(FPageControl->width(), height());
    const int marginH = g->GetSpacingDialogBoxMarginHorz();
    const QRect tabRect = FPageControl->PageRect();
    // The picture takes what the page leaves beside and below its starting point. The minimum of
    // 40 keeps both sides positive, as an image without width or height could not be painted on.
    const QSize pictureSize(std::max(40, tabRect.width() - FImage->x() - 2 * marginH),
                            std::max(40, tabRect.height() - FImage->y() - 2 * g->GetSpacingDialogBoxMarginVert()));
    FImage->resize(pictureSize);
    DrawPicture();
}

// Renders at the label's present size, so it has to follow a resize of FImage; nothing redraws the
// picture by itself.
void TPageSetupDlg::DrawPicture()
{
    FImage->setPixmap(QPixmap::fromImage(PageSetupPicture(FImage->size(), font(), QColor(255, 255, 255),
                                                          palette().color(QPalette::WindowText))));
}

// The order is that of the buttons on the bar, since BuildHeaderFooterTab pairs them by index.
QList<QAction*> TPageSetupDlg::ToolbarActions() const
{
    return {FPageNumAction, FPagesAction, FTimeAction,   FDateAction,     FTitleAction,
            FFontAction,    FBoldAction,  FItalicAction, FUnderlineAction};
}

// The order must be that of TMarginValue: WriteMargins turns the index into that type, and
// GetMargins uses the value as an index. Swapping two entries would swap two margins without any
// error.
QList<TZelEdit*> TPageSetupDlg::MarginEdits() const
{
    return {FLeftEdit,   FRightEdit,  FTopEdit,   FBottomEdit, FGutterEdit,
            FHeaderEdit, FFooterEdit, FHFInternalMarginEdit, FLeftHFTextIndentEdit, FRightHFTextIndentEdit};
}

// Having an FEditor is not enough, as it remembers the last edit used; the commands are enabled
// only while that edit has the focus.
void TPageSetupDlg::UpdateActions()
{
    const bool focused = FEditor && FEditor->hasFocus();
    for (QAction* a : ToolbarActions())
        a->setEnabled(focused);
}

// Each showing starts on the margins tab with the left header edit as the target, so FEditor is
// set before any command can run.
void TPageSetupDlg::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    FEditor = FHeader.Edits[0];
    FPageControl->SetActivePage(FMarginsTab);
    UpdateActions();
    UpdateCharPos();
}

// Records where the selection starts: x is the column within the line and y the line number, both
// from 0. In "ab" followed by a line "cde", a caret before the d is at position 4, its line starts
// at 3, and the result is (1, 1).
void TPageSetupDlg::UpdateCharPos()
{
    if (!FEditor)
        return;
    const QTextCursor c = FEditor->textCursor();
    const QTextBlock block = FEditor->document()->findBlock(c.selectionStart());
    FCharPos = QPoint(c.selectionStart() - block.position(), block.blockNumber());
}

// --- margins ----------------------------------------------------------------------------------

void TPageSetupDlg::WriteMargins(const TSynEditPrintMargins& Margins)
{
    const QLocale locale = NumberLocale();
    const QList<TZelEdit*> edits = MarginEdits();
    // Fifteen significant digits keep the rounding noise of binary fractions out of the edits, so
    // 25.4 does not appear as 25.399999999999999.
    for (int i = 0; i < mvCount; ++i)
        edits[i]->setText(locale.toString(Margins.Value(TMarginValue(i)), 'g', 15));
    FMirrorMarginsCheckBox->setChecked(Margins.MirrorMargins);
    FUnitsComboBox->setCurrentIndex(Margins.UnitSystem);
    // Remembers the unit the visible numbers are in. When UnitsChanged runs, the list already
    // shows the new choice and can no longer tell.
    FShownUnit = Margins.UnitSystem;
}

// Reads the ten numbers into Margins and returns false at the first that does not read, after a
// message. The values before it have been stored by then, so a caller that needs all or nothing
// passes a copy, as OKClick does. Focus asks for the faulty edit to be selected.
bool TPageSetupDlg::GetMargins(TSynEditPrintMargins& Margins, bool Focus)
{
    // During a change of unit the list is ahead of the numbers, so UnitsChanged sets the old unit
    // itself and raises FInternalCall to keep it. Otherwise the list decides, and no selection,
    // index -1, counts as 0.
    if (!FInternalCall)
        Margins.UnitSystem = std::max(0, FUnitsComboBox->currentIndex());
    const QLocale locale = NumberLocale();
    const QList<TZelEdit*> edits = MarginEdits();
    // the order the engine reads them in: the indents before the internal margin
    const TMarginValue order[] = {mvLeft,   mvRight,  mvTop,    mvBottom,           mvGutter,
                                  mvHeader, mvFooter, mvLeftHFTextIndent, mvRightHFTextIndent, mvHFInternalMargin};
    bool ok = true;
    for (TMarginValue which : order) {
        bool read = false;
        const double value = locale.toDouble(edits[which]->text().trimmed(), &read);
        // Texts such as "inf" and "nan" can be read as numbers but are no lengths, so they are
        // turned away with the unreadable ones.
        if (!read || !std::isfinite(value)) {
            MessageDlg(LoadResString(u"Invalid number!"_s), mtError, {mbOK});
            if (Focus && isVisible()) {
                edits[which]->setFocus();
                edits[which]->selectAll();
            }
            ok = false;
            break;
        }
        Margins.SetValue(which, value);
    }
    Margins.MirrorMargins = FMirrorMarginsCheckBox->isChecked();
    return ok;
}

// Converts the visible numbers by reading them in the old unit and writing them in the new one;
// this relies on the margins' values following UnitSystem. 25.4 shown as mm comes back as 1 in
// inches. If a number does not read, it and those after it keep what FMargins held, and
// WriteMargins replaces the typed text with that.
void TPageSetupDlg::UnitsChanged()
{
    const int chosen = FUnitsComboBox->currentIndex();
    // Picking the same unit again does nothing, which spares the numbers a needless reading and
    // rewriting.
    if (chosen < 0 || chosen == FShownUnit)
        return;
    FMargins.UnitSystem = FShownUnit;
    FInternalCall = true;
    GetMargins(FMargins, true);
    FInternalCall = false;
    FMargins.UnitSystem = chosen;
    WriteMargins(FMargins);
}

void TPageSetupDlg::OKClick()
{
    // A trial reading into a copy: it shows whether all numbers can be read while FMargins stays
    // unchanged. On failure no result is set, so the dialog remains open.
    TSynEditPrintMargins probe = FMargins;
    if (!GetMargins(probe, true))
        return;
    SetModalResult(mrOk);
}

// --- header and footer ------------------------------------------------------------------------

void TPageSetupDlg::SelectCaretLine(QTextCursor& Cursor)
{
    // Kept for ChangeLineFont, which puts the caret back after formatting. The line is found
    // through FCharPos, so UpdateCharPos must run before this.
    FOldStart = Cursor.position();
    const QTextBlock block = FEditor->document()->findBlockByNumber(FCharPos.y());
    Cursor.setPosition(block.position());
    // A block's length includes its separator, which must stay outside the selection. "abc" has
    // length 4 and gets 3 characters selected; an empty line has length 1 and gets none.
    Cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
}

// Inserting at the cursor removes a selection first, and the new text takes the format at the
// cursor, so a placeholder appears in the line's own font.
void TPageSetupDlg::ReplaceSelection(const QString& Text)
{
    if (FEditor)
        FEditor->textCursor().insertText(Text);
}

// Changes the font of the whole line at which the selection starts, whatever part of it is
// selected. Change receives the font of the line's first run, and its result goes to every
// character, so a line with mixed fonts ends up with one.
void TPageSetupDlg::ChangeLineFont(const std::function<void(QFont&)>& Change)
{
    if (!FEditor)
        return;
    UpdateCharPos();
    QTextCursor c = FEditor->textCursor();
    SelectCaretLine(c);
    const QTextBlock block = FEditor->document()->findBlockByNumber(FCharPos.y());
    // An empty line has no text run to ask, so its font comes from the block's character format,
    // where the end of this method stores it.
    QFont font = block.begin().atEnd() ? block.charFormat().font() : block.begin().fragment().charFormat().font();
    Change(font);
    QTextCharFormat format;
    format.setFont(font);
    c.setCharFormat(format);
    // an empty line keeps its font for what is typed into it later
    QTextCursor blockCursor(block);
    blockCursor.setBlockCharFormat(format);
    // Setting the position without keeping the anchor drops the selection of the line and leaves
    // just the caret where it was.
    c.setPosition(FOldStart);
    FEditor->setTextCursor(c);
}

// Offers the current line's font as the starting point and hands the choice to ChangeLineFont,
// replacing the font as a whole. Cancelling leaves the line untouched. FontDialogHook, when set,
// is used instead of the font dialog.
void TPageSetupDlg::ChooseFont()
{
    if (!FEditor)
        return;
    UpdateCharPos();
    const QTextBlock block = FEditor->document()->findBlockByNumber(FCharPos.y());
    QFont font = block.begin().atEnd() ? block.charFormat().font() : block.begin().fragment().charFormat().font();
    bool chosen = false;
    if (FontDialogHook)
        chosen = FontDialogHook(font);
    else
        font = QFontDialog::getFont(&chosen, font, this);
    if (chosen)
        ChangeLineFont([&font](QFont& f) { f = font; });
}

void TPageSetupDlg::WriteBand(TBandControls& Band, const THeaderFooter& Source)
{
    Band.LineCheckBox->setChecked(Source.FrameTypes & ftLine);
    Band.BoxCheckBox->setChecked(Source.FrameTypes & ftBox);
    Band.ShadowCheckBox->setChecked(Source.FrameTypes & ftShaded);
    static_cast<TColorSwatch*>(Band.LinePaintBox)->Color = Source.LineColor;
    static_cast<TColorSwatch*>(Band.ShadowPaintBox)->Color = Source.ShadedColor;
    Band.MirrorCheckBox->setChecked(Source.MirrorPosition);
    // FixLines may alter the item list, so it works on a copy and Source stays as the caller gave
    // it.
    THeaderFooter fixed = Source;
    fixed.FixLines();
    int lines[3] = {};
    for (const THeaderFooterItem& item : fixed.Items) {
        // The reverse of EditAlignment: anything neither left nor centred goes to the right edit.
        const int column = item.Alignment == hfaLeft ? 0 : item.Alignment == hfaCenter ? 1 : 2;
        TZelRichEdit* edit = Band.Edits[column];
        QTextCursor c(edit->document());
        c.movePosition(QTextCursor::End);
        QTextCharFormat format;
        format.setFont(item.Font);
        // A cleared document already has one empty block, which the first item of a column uses;
        // only later items open a new one. Three items therefore give three lines, without a blank
        // one on top. This relies on SetValues having cleared the edits.
        if (lines[column]++ > 0)
            c.insertBlock(QTextBlockFormat(), format);
        else
            c.setBlockCharFormat(format);
        // An item without text leaves no run behind, so its font survives only in the block's
        // character format set just before, and ReadBand looks for it there.
        c.insertText(item.Text, format);
    }
}

void TPageSetupDlg::ReadBand(const TBandControls& Band, THeaderFooter& Target)
{
    Target.FrameTypes = (Band.LineCheckBox->isChecked() ? ftLine : 0) | (Band.BoxCheckBox->isChecked() ? ftBox : 0)
                        | (Band.ShadowCheckBox->isChecked() ? ftShaded : 0);
    Target.LineColor = static_cast<TColorSwatch*>(Band.LinePaintBox)->Color;
    Target.ShadedColor = static_cast<TColorSwatch*>(Band.ShadowPaintBox)->Color;
    Target.MirrorPosition = Band.MirrorCheckBox->isChecked();
    // The old items go before the new ones are added, so lines deleted in the dialog do not live
    // on in Target.
    Target.Clear();
    for (int column = 0; column < 3; ++column) {
        const QTextDocument* doc = Band.Edits[column]->document();
        // Even an empty document has one block, which would otherwise become an empty item. Two or
        // more blank lines were typed on purpose and are kept.
        if (doc->isEmpty() && doc->blockCount() == 1)
            continue;
        int line = 0;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            const QFont font =
                block.begin().atEnd() ? block.charFormat().font() : block.begin().fragment().charFormat().font();
            // Lines are counted from 1 in each column separately. A blank line between others
            // gives an item too, so the lines below it keep their numbers.
            Target.Add(block.text(), &font, EditAlignment(column), ++line);
        }
    }
}

// Loads the dialog from the printer, and may be called again, since it clears the edits that
// WriteBand only appends to. The default fonts are set before the bands are written, and each line
// then brings its own.
void TPageSetupDlg::SetValues(const TZelEditorPrinter& SynEditPrint)
{
    for (TBandControls* band : {&FHeader, &FFooter})
        for (TZelRichEdit* edit : band->Edits)
            edit->clear();
    // The copy carries the margins through later changes of unit; the printer's own stay unchanged
    // until GetValues.
    FMargins = SynEditPrint.Margins;
    WriteMargins(SynEditPrint.Margins);
    FLineNumbersCheckBox->setChecked(SynEditPrint.LineNumbers);
    FLineNumbersInMarginCheckBox->setChecked(SynEditPrint.LineNumbersInMargin);
    FHighlightCheckBox->setChecked(SynEditPrint.Highlight);
    FColorsCheckBox->setChecked(SynEditPrint.Colors);
    FWrapCheckBox->setChecked(SynEditPrint.Wrap);
    for (TZelRichEdit* edit : FHeader.Edits) {
        edit->setFont(SynEditPrint.Header.DefaultFont);
        edit->document()->setDefaultFont(SynEditPrint.Header.DefaultFont);
    }
    for (TZelRichEdit* edit : FFooter.Edits) {
        edit->setFont(SynEditPrint.Footer.DefaultFont);
        edit->document()->setDefaultFont(SynEditPrint.Footer.DefaultFont);
    }
    WriteBand(FHeader, SynEditPrint.Header);
    WriteBand(FFooter, SynEditPrint.Footer);
    // Writing leaves texts scrolled to their ends; moving the caret to the start shows the first
    // line of each edit.
    for (TBandControls* band : {&FHeader, &FFooter})
        for (TZelRichEdit* edit : band->Edits)
            edit->moveCursor(QTextCursor::Start);
}

// Writes straight into the caller's printer, so it belongs after a confirmed dialog. OKClick
// closes the dialog only when every number reads, which is why the result of this second reading
// is not examined and no edit is focused.
void TPageSetupDlg::GetValues(TZelEditorPrinter& SynEditPrint)
{
    GetMargins(SynEditPrint.Margins, false);
    SynEditPrint.LineNumbers = FLineNumbersCheckBox->isChecked();
    SynEditPrint.LineNumbersInMargin = FLineNumbersInMarginCheckBox->isChecked();
    SynEditPrint.Highlight = FHighlightCheckBox->isChecked();
    SynEditPrint.Colors = FColorsCheckBox->isChecked();
    SynEditPrint.Wrap = FWrapCheckBox->isChecked();
    ReadBand(FHeader, SynEditPrint.Header);
    ReadBand(FFooter, SynEditPrint.Footer);
}

// Returns true if the user pressed OK; on any other ending SynEditPrint keeps all its values.
bool ShowPageSetupDialog(TZelEditorPrinter& SynEditPrint)
{
    TPageSetupDlg dialog;
    dialog.SetValues(SynEditPrint);
    // The call is queued because ShowModal blocks: it runs from the dialog's own event loop, once
    // that is under way. Called directly, it would run before the dialog is shown.
    if (OnPageSetupShown)
        QMetaObject::invokeMethod(&dialog, [&dialog] { OnPageSetupShown(&dialog); }, Qt::QueuedConnection);
    const bool confirmed = dialog.ShowModal() == mrOk;
    if (confirmed)
        dialog.GetValues(SynEditPrint);
    return confirmed;
}
