/*
 * Edits the paper size, orientation and margins of one report page. The constructor builds and
 * places the controls from measured text and the style guide; showEvent then has FillFields load
 * FPage into them, and OKClick checks the fields and writes them back. The page holds millimetres
 * while the fields show centimetres or inches, so lengths pass through Factor in both directions.
 * Choosing a paper or orientation goes through the report printer, which supplies the size to
 * show. FUpdating marks changes made by the code itself, so that the handlers for user changes
 * stay quiet.
 */
#include "Zel.Printing.PageSettings.Vcl.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.Printing.DialogControls.Vcl.h"
#include "Zel.GroupBox.h"
#include "Zel.Labels.h"
#include "Zel.RadioButton.h"
#include "Zel.System.IniFiles.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.CompositedOpening.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// Draws a white sheet with a folded top right corner and lines of text, centred on a transparent
// square. The measures are fractions of Size, so one drawing serves the different picture sizes;
// at 64 the sheet is about 55 by 40 and the fold about 10.
QImage OrientationPicture(bool Landscape, int Size)
{
    QImage image(Size, Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double longSide = Size * 0.86, shortSide = Size * 0.62;
    const QSizeF page = Landscape ? QSizeF(longSide, shortSide) : QSizeF(shortSide, longSide);
    const QRectF r(QPointF((Size - page.width()) / 2, (Size - page.height()) / 2), page);
    const double fold = Size * 0.16;
    QPolygonF outline;
    outline << r.topLeft() << QPointF(r.right() - fold, r.top()) << QPointF(r.right(), r.top() + fold)
            << r.bottomRight() << r.bottomLeft();
    // Pen widths grow with the picture but never fall below one pixel, so the outline still shows
    // at size 32.
    p.setPen(QPen(QColor(70, 70, 70), std::max(1.0, Size / 32.0)));
    p.setBrush(Qt::white);
    p.drawPolygon(outline);
    p.drawPolyline(QPolygonF{QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold),
                             QPointF(r.right(), r.top() + fold)});
    p.setPen(QPen(QColor(60, 110, 190), std::max(1.0, Size / 24.0)));
    const double left = r.left() + Size * 0.1, right = r.right() - Size * 0.1;
    for (double y = r.top() + fold + Size * 0.08; y < r.bottom() - Size * 0.08; y += Size * 0.1)
        p.drawLine(QPointF(left, y), QPointF(right, y));
    // Painting has to end before the image is handed out, as the painter still holds it until
    // then.
    p.end();
    return image;
}

namespace {

TZelEdit* MakeEdit(QWidget* Parent, const QString& Name)
{
    auto* edit = new TZelEdit(Parent);
    edit->setObjectName(Name);
    return edit;
}

TZelButton* MakeCommandButton(QWidget* Parent, const QString& Name, const QString& Caption)
{
    auto* button = new TZelButton(Caption, Parent);
    button->setObjectName(Name);
    button->SetCommandButton(true);
    return button;
}

} // namespace

// Reads what a user types, more loosely than the stored settings are read: blanks and no-break
// spaces are dropped and a comma counts as the decimal point, so "21,5" gives 21.5. Value changes
// only on success, so a caller's preset survives a bad text.
bool TfrxPageSettingsForm::ReadNumber(const QString& Text, double& Value)
{
    QString s = Text;
    s.remove(u' ');
    s.remove(QChar(0x00A0));
    s.replace(u',', u'.');
    // After the replacement "1.234,5" holds two points and is refused, while "1,234" reads as
    // 1.234; thousands separators are not supported.
    if (s.isEmpty() || s.count(u'.') > 1)
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(s, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    Value = v;
    return true;
}

// Writes whole values without decimals and others with two, in the user's locale. 210 mm in
// centimetres shows as 21; 297 mm in inches shows as 11.69, or 11,69 where the locale uses a
// comma, which ReadNumber takes too.
QString TfrxPageSettingsForm::ShowNumber(double Value)
{
    const double rounded = std::round(Value);
    // Dividing by the unit factor can leave a tiny binary remainder, so a value this close to a
    // whole number counts as whole.
    if (std::fabs(Value - rounded) < 1e-9)
        return QString::number(qint64(rounded));
    return QLocale().toString(Value, 'f', 2);
}

TfrxPageSettingsForm::TfrxPageSettingsForm(QWidget* parent)
    : TViewForm(parent)
{
    auto g = UxGuide();
    setFont(g->GetMainFont());
    setWindowTitle(LoadResString(u"Page Settings"_s));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetPosition(poOwnerFormCenter);
    setBackgroundRole(QPalette::Button);
    AddCompositedStyle(this);

    const int relH = g->GetSpacingRelatedControlsHorz(), relV = g->GetSpacingRelatedControlsVert();
    const int unrH = g->GetSpacingUnrelatedControlsHorz(), unrV = g->GetSpacingUnrelatedControlsVert();
    const int firstV = g->GetSpacingFirstControlInGroupBoxVert(), lastV = g->GetSpacingLastControlInGroupBoxVert();
    const int textH = g->GetTextBoxHeight(), comboH = g->GetComboBoxHeight(), radioH = g->GetRadioButtonHeight();
    const QFontMetrics fm(font());
    // The widest of the six translated captions sets the label width, and the edits take the same
    // width, so the columns line up in any language.
    int w1 = 0;
    for (const QString& t : {u"Width"_s, u"Height"_s, u"Left"_s, u"Top"_s, u"Right"_s, u"Bottom"_s})
        w1 = std::max(w1, fm.horizontalAdvance(LoadResString(t)));
    // Both units are measured because FillFields may later change "cm" to "in" without laying the
    // form out again.
    const int w2 = std::max(fm.horizontalAdvance(u"cm"_s), fm.horizontalAdvance(u"in"_s));
    // The list is as wide as the larger of two label, edit and unit columns or four scaled-down
    // buttons. With a button width of 75 the second is 75 * 32 / 40 = 60, times 4, so 240.
    const int listWidth =
        std::max(2 * (2 * unrH + w1 + w1 + w2 + 2 * relH), (g->GetCommandButtonWidth() * 32 / 40) * 4);
    const int groupWidth = 2 * unrH + listWidth;

    // a row of label, edit and unit at x, top
    auto row = [&](QWidget* group, int x, int top, TZelLabel*& label, const QString& caption, const QString& name,
                   TZelEdit*& edit, const QString& editName, TZelLabel*& unit, const QString& unitName) {
        // The label, edit and unit parameters are references to the form's fields, so this call
        // also fills the members that the other methods use later.
        label = MakeDialogLabel(group, LoadResString(caption), name);
        label->setGeometry(x, top, w1, textH);
        edit = MakeEdit(group, editName);
        edit->setGeometry(x + w1 + relH, top, w1, textH);
        unit = MakeDialogLabel(group, u"cm"_s, unitName);
        // QRect::right() is the last pixel inside the rectangle, so + 1 gives the first free one;
        // the sums with bottom() below do the same.
        unit->setGeometry(edit->geometry().right() + 1 + relH, top, w2 + 4, textH);
        label->setBuddy(edit);
    };

    FSizeGroupBox = MakeDialogGroupBox(this, u"SizeGroupBox"_s, LoadResString(u"Size"_s));
    FSizeComboBox = new TZelComboBox(FSizeGroupBox);
    FSizeComboBox->setObjectName(u"SizeComboBox"_s);
    FSizeComboBox->SetStyle(csDropDownList);
    FSizeComboBox->setGeometry(unrH, firstV, listWidth, comboH);
    const int widthTop = firstV + comboH + relV;
    row(FSizeGroupBox, unrH, widthTop, FWidthLabel, u"Width"_s, u"WidthLabel"_s, FWidthEdit, u"WidthEdit"_s,
        FWidthUnitLabel, u"WidthUnitLabel"_s);
    row(FSizeGroupBox, unrH, widthTop + textH + relV, FHeightLabel, u"Height"_s, u"HeightLabel"_s, FHeightEdit,
        u"HeightEdit"_s, FHeightUnitLabel, u"HeightUnitLabel"_s);
    // The box takes its height from its last edit, so the rows must be placed before this line.
    // The boxes below it start from this bottom edge in turn.
    FSizeGroupBox->setGeometry(relH, relV, groupWidth, FHeightEdit->geometry().bottom() + 1 + lastV);

    FOrientationGroupBox = MakeDialogGroupBox(this, u"OrientationGroupBox"_s, LoadResString(u"Orientation"_s));
    FPortraitRadioButton = MakeDialogRadioButton(FOrientationGroupBox, u"PortraitRadioButton"_s,
                                                 LoadResString(u"Portrait"_s),
                                                 QRect(unrH, firstV, groupWidth - 2 * unrH, radioH));
    // Checked before the toggled handlers are connected, so the default does not reach the
    // printer.
    FPortraitRadioButton->setChecked(true);
    FLandscapeRadioButton = MakeDialogRadioButton(FOrientationGroupBox, u"LandscapeRadioButton"_s,
                                                  LoadResString(u"Landscape"_s),
                                                  QRect(unrH, firstV + radioH + relV, groupWidth - 2 * unrH, radioH));
    // The picture's size follows the box it stands in: 32, 48 or 64, doubled when there is room.
    const int side = 2 * radioH + relV;
    // The side is rounded down to a multiple of 16 and then picks a drawing size. A side of 41
    // gives 32 and a picture of 32; 82 gives 80 and a picture of 64; 100 gives 96, which is a
    // drawing of 48 shown at double size.
    const int s16 = side / 16 * 16;
    const int size = s16 < 48 ? 32 : s16 < 64 ? 48 : s16 < 96 ? 64 : s16 < 128 ? 48 : 64;
    const int scale = s16 >= 96 ? 2 : 1;
    const int picture = size * scale;
    // Both pictures get the same rectangle, and ShowPicture leaves only the one for the checked
    // orientation visible.
    for (QLabel** image : {&FPortraitImage, &FLandscapeImage}) {
        *image = new QLabel(FOrientationGroupBox);
        (*image)->setGeometry(groupWidth / 2, firstV + (side - picture) / 2, picture, picture);
        (*image)->setScaledContents(scale != 1);
        (*image)->setAttribute(Qt::WA_TranslucentBackground);
    }
    FPortraitImage->setObjectName(u"PortraitImage"_s);
    FLandscapeImage->setObjectName(u"LandscapeImage"_s);
    FPortraitImage->setPixmap(QPixmap::fromImage(OrientationPicture(false, size)));
    FLandscapeImage->setPixmap(QPixmap::fromImage(OrientationPicture(true, size)));
    // The picture is never smaller than 32, so with low radio buttons it can be taller than the
    // two of them; the box fits the larger.
    FOrientationGroupBox->setGeometry(relH, FSizeGroupBox->geometry().bottom() + 1 + relV, groupWidth,
                                      firstV + std::max(side, picture) + lastV);

    FMarginsGroupBox = MakeDialogGroupBox(this, u"MarginsGroupBox"_s, LoadResString(u"Margins"_s));
    row(FMarginsGroupBox, unrH, firstV, FLeftLabel, u"Left"_s, u"LeftLabel"_s, FMarginLeftEdit,
        u"MarginLeftEdit"_s, FLeftUnitLabel, u"LeftUnitLabel"_s);
    row(FMarginsGroupBox, unrH, firstV + textH + relV, FTopLabel, u"Top"_s, u"TopLabel"_s, FMarginTopEdit,
        u"MarginTopEdit"_s, FTopUnitLabel, u"TopUnitLabel"_s);
    // Right and Bottom start at half the box width, beside Left and Top on the same two rows.
    row(FMarginsGroupBox, groupWidth / 2, firstV, FRightLabel, u"Right"_s, u"RightLabel"_s, FMarginRightEdit,
        u"MarginRightEdit"_s, FRightUnitLabel, u"RightUnitLabel"_s);
    row(FMarginsGroupBox, groupWidth / 2, firstV + textH + relV, FBottomLabel, u"Bottom"_s, u"BottomLabel"_s,
        FMarginBottomEdit, u"MarginBottomEdit"_s, FBottomUnitLabel, u"BottomUnitLabel"_s);
    // A starting text that FillFields replaces when there is a page; without one it stays.
    for (TZelEdit* edit : {FMarginLeftEdit, FMarginTopEdit, FMarginRightEdit, FMarginBottomEdit})
        edit->setText(u"1"_s);
    FMarginsGroupBox->setGeometry(relH, FOrientationGroupBox->geometry().bottom() + 1 + relV, groupWidth,
                                  FMarginTopEdit->geometry().bottom() + 1 + lastV);

    FOtherGroupBox = MakeDialogGroupBox(this, u"OtherGroupBox"_s, LoadResString(u"Other"_s));
    FApplyToCurrentRadioButton = MakeDialogRadioButton(FOtherGroupBox, u"ApplyToCurrentRadioButton"_s,
                                                       LoadResString(u"Apply to the current page"_s),
                                                       QRect(unrH, firstV, groupWidth - 2 * unrH, radioH));
    // NeedRebuild reads this pair, so it answers false until the user picks the other button.
    FApplyToCurrentRadioButton->setChecked(true);
    FApplyToAllRadioButton = MakeDialogRadioButton(FOtherGroupBox, u"ApplyToAllRadioButton"_s,
                                                   LoadResString(u"Apply to all pages"_s),
                                                   QRect(unrH, firstV + radioH + relV, groupWidth - 2 * unrH, radioH));
    FOtherGroupBox->setGeometry(relH, FMarginsGroupBox->geometry().bottom() + 1 + relV, groupWidth,
                                firstV + 2 * radioH + relV + lastV);

    const int buttonW = g->GetCommandButtonWidth(), buttonH = g->GetCommandButtonHeight();
    const int buttonTop = FOtherGroupBox->geometry().bottom() + 1 + unrV;
    FCancelButton = MakeCommandButton(this, u"CancelButton"_s, LoadResString(u"Cancel"_s));
    // The buttons are placed from the right: Cancel ends at the edge of the boxes, and OK is
    // measured from Cancel, so Cancel must get its position first.
    FCancelButton->setGeometry(relH + groupWidth - buttonW, buttonTop, buttonW, buttonH);
    FCancelButton->SetModalResult(mrCancel);
    FCancelButton->SetCancel(true);
    FOKButton = MakeCommandButton(this, u"OKButton"_s, LoadResString(u"OK"_s));
    FOKButton->setGeometry(FCancelButton->x() - relH - buttonW, buttonTop, buttonW, buttonH);
    FOKButton->setDefault(true);
    // OK checks the numbers first, so the button sets no result of its own
    connect(FOKButton, &QPushButton::clicked, this, &TfrxPageSettingsForm::OKClick);
    setFixedSize(2 * relH + groupWidth, buttonTop + buttonH + unrV);
    setTabOrder(FOKButton, FCancelButton);

    // FillFields also changes the index while loading; the flag keeps that from sending a new size
    // to the printer and overwriting the page's own.
    connect(FSizeComboBox, &QComboBox::currentIndexChanged, this, [this] {
        if (!FUpdating)
            SizeOrOrientationChanged();
    });
    // A switch toggles both buttons, one off and one on; acting only on the one turned on runs the
    // change once. The picture follows even while the form is loading, the printer only when the
    // user switches.
    for (TZelRadioButton* radio : {FPortraitRadioButton, FLandscapeRadioButton})
        connect(radio, &QAbstractButton::toggled, this, [this, radio](bool on) {
            if (!on)
                return;
            ShowPicture();
            if (!FUpdating)
                SizeOrOrientationChanged();
        });
    // textEdited comes from typing and not from setText, so sizes written by the code do not end
    // up here.
    for (TZelEdit* edit : {FWidthEdit, FHeightEdit})
        connect(edit, &QLineEdit::textEdited, this, [this] {
            if (FUpdating)
                return;
            // Typing a size moves the list to its first entry. Without the flag the list's handler
            // would run SizeOrOrientationChanged and rewrite the field under the user's cursor.
            FUpdating = true;
            FSizeComboBox->setCurrentIndex(0);
            FUpdating = false;
        });
    ShowPicture();
}

bool TfrxPageSettingsForm::NeedRebuild() const
{
    return FApplyToAllRadioButton->isChecked();
}

// Removes the choice between the current page and all pages. That box is the last one, so only the
// buttons move up and the form shrinks to them; NeedRebuild keeps reading the hidden buttons and
// stays false at their default.
void TfrxPageSettingsForm::HideOther()
{
    auto g = UxGuide();
    const int unrV = g->GetSpacingUnrelatedControlsVert();
    FOtherGroupBox->hide();
    const int top = FMarginsGroupBox->geometry().bottom() + 1 + unrV;
    FOKButton->move(FOKButton->x(), top);
    FCancelButton->move(FCancelButton->x(), top);
    setFixedSize(width(), FCancelButton->geometry().bottom() + 1 + unrV);
}

// Millimetres in one shown unit: divide a page length by it to show it, multiply a field by it to
// store it. It depends on FUnits, which FillFields sets, so use it after that.
double TfrxPageSettingsForm::Factor() const
{
    return FUnits == duInches ? 25.4 : 10;
}

// The fields are filled before the base class handles the show, so the form opens with its values
// in place. FReport and FPage must therefore be set before the form is shown.
void TfrxPageSettingsForm::showEvent(QShowEvent* event)
{
    FillFields();
    TViewForm::showEvent(event);
    StartCompositedOpening(this);
}

// Loads the unit, the page and the paper list into the controls. FUpdating stays on until the end,
// because setting the radio buttons and the list raises the same signals as a user's choice.
void TfrxPageSettingsForm::FillFields()
{
    FUpdating = true;
    const int units = FReport ? TIniFile(FReport->IniFileName()).ReadInteger(u"Form5.TfrxDesignerForm"_s, u"Units"_s, 0)
                              : 0;
    // A stored number outside the enum falls back to centimetres. Units inside it other than
    // inches are also shown as cm, in step with Factor.
    FUnits = units >= duCM && units <= duChars ? TfrxDesignerUnits(units) : duCM;
    const QString unit = FUnits == duInches ? u"in"_s : u"cm"_s;
    for (TZelLabel* label : {FWidthUnitLabel, FHeightUnitLabel, FLeftUnitLabel, FTopUnitLabel, FRightUnitLabel,
                             FBottomUnitLabel})
        label->setText(unit);
    if (FPage) {
        const double k = Factor();
        FWidthEdit->setText(ShowNumber(FPage->PaperWidth / k));
        FHeightEdit->setText(ShowNumber(FPage->PaperHeight / k));
        (FPage->Orientation == poLandscape ? FLandscapeRadioButton : FPortraitRadioButton)->setChecked(true);
        FMarginLeftEdit->setText(ShowNumber(FPage->LeftMargin / k));
        FMarginRightEdit->setText(ShowNumber(FPage->RightMargin / k));
        FMarginTopEdit->setText(ShowNumber(FPage->TopMargin / k));
        FMarginBottomEdit->setText(ShowNumber(FPage->BottomMargin / k));
    }
    const TfrxPrinter* printer = frxPrinters().Printer();
    FSizeComboBox->SetItems(printer->PaperNames());
    const int index = FPage ? printer->PaperIndex(FPage->PaperSize) : 0;
    // A paper the printer does not list gives a negative index and selects the first entry; the
    // width and height fields still show the page's own size.
    FSizeComboBox->setCurrentIndex(index < 0 ? 0 : index);
    // Needed although the radio handler does it too: checking a button that is already checked
    // raises no signal.
    ShowPicture();
    FUpdating = false;
}

// Passes the chosen paper, the typed size and the orientation to the report printer, then shows
// the size the printer reports back. It changes the printer that frxPrinters holds, but not FPage,
// which waits for OKClick.
void TfrxPageSettingsForm::SizeOrOrientationChanged()
{
    TfrxPrinter* printer = frxPrinters().Printer();
    const int code = printer->PaperNameToNumber(FSizeComboBox->currentText());
    double width = 0, height = 0;
    const double k = Factor();
    // The results are not checked: a field that does not read leaves its length at 0, and the
    // complaint comes only at OK.
    ReadNumber(FWidthEdit->text(), width);
    ReadNumber(FHeightEdit->text(), height);
    const TPrinterOrientation orientation = FLandscapeRadioButton->isChecked() ? poLandscape : poPortrait;
    // For a user-defined paper the two lengths go in exchanged, so fields of 10 and 20 cm are
    // passed as 200 and 100.
    if (code == DMPAPER_USER)
        printer->SetViewParams(code, height * k, width * k, orientation);
    else
        printer->SetViewParams(code, width * k, height * k, orientation);
    FUpdating = true;
    FWidthEdit->setText(ShowNumber(printer->PaperWidth() / k));
    FHeightEdit->setText(ShowNumber(printer->PaperHeight() / k));
    FUpdating = false;
}

void TfrxPageSettingsForm::ShowPicture()
{
    FPortraitImage->setVisible(FPortraitRadioButton->isChecked());
    FLandscapeImage->setVisible(FLandscapeRadioButton->isChecked());
}

// Reads the six fields before storing any of them, so a bad number leaves the page as it was and
// the form open. Without a page the numbers are only checked.
void TfrxPageSettingsForm::OKClick()
{
    // The order here fixes the meaning of values[] below: width, height, left, right, top, bottom.
    // Change both together.
    TZelEdit* const edits[] = {FWidthEdit, FHeightEdit, FMarginLeftEdit, FMarginRightEdit, FMarginTopEdit,
                               FMarginBottomEdit};
    double values[6] = {};
    for (int i = 0; i < 6; ++i)
        if (!ReadNumber(edits[i]->text(), values[i])) {
            MessageDlg(LoadResString(u"Invalid number!"_s), mtError, {mbOK});
            // The first field that fails gets the focus with its text selected, ready to be typed
            // over.
            edits[i]->setFocus();
            edits[i]->selectAll();
            return;
        }
    if (FPage) {
        const double k = Factor();
        FPage->Orientation = FLandscapeRadioButton->isChecked() ? poLandscape : poPortrait;
        // With centimetres shown, a width field of 21 is stored as 21 * 10 = 210 mm.
        FPage->PaperWidth = values[0] * k;
        FPage->PaperHeight = values[1] * k;
        FPage->PaperSize = frxPrinters().Printer()->PaperNameToNumber(FSizeComboBox->currentText());
        FPage->LeftMargin = values[2] * k;
        FPage->RightMargin = values[3] * k;
        FPage->TopMargin = values[4] * k;
        FPage->BottomMargin = values[5] * k;
        // Comes after the last margin is stored, so the children are aligned to the complete new
        // page.
        FPage->AlignChildren();
    }
    SetModalResult(mrOk);
}
