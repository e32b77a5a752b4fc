/*
 * Lets the user choose printer, pages, copies and paper, and writes the choice into the report's
 * PrintOptions. The constructor measures and places the controls and loads the printer list,
 * showEvent copies the options of AReport into the controls, and OKClick checks them and copies
 * them back. AReport and ADuplexMode therefore have to be set before the dialog is shown. Picking
 * a printer changes the shared printer list at once, not on OK, so OldIndex remembers the earlier
 * printer and FDone tells whether the choice has already been settled.
 */
#include "Zel.Printing.PrintDialog.Vcl.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.Printing.DialogControls.Vcl.h"
#include "Zel.GroupBox.h"
#include "Zel.ImageComboBox.h"
#include "Zel.Labels.h"
#include "Zel.RadioButton.h"
#include "Zel.SpinEdit.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.CompositedOpening.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.Graphics.h"
#include "Zel.UI.ImageTools.Intf.h"
#include "Zel.UI.ImageTools.h"
#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.SkinPainters.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QFileInfo>
#include <QtGui/QCloseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Selects the first row only if there is one. The paper list is created empty and stays at index
// -1 with a count of 0, which PrinterSelected uses to see that there is no earlier sheet to keep.
TZelComboBox* MakeList(QWidget* Parent, const QString& Name, const QStringList& Items)
{
    auto* list = new TZelComboBox(Parent);
    list->setObjectName(Name);
    list->SetStyle(csDropDownList);
    list->SetItems(Items);
    if (!Items.isEmpty())
        list->setCurrentIndex(0);
    return list;
}

// Used both as the hint under the page numbers and as the error text of OKClick, so the user reads
// the same rule in both places.
QString Description()
{
    return LoadResString(u"Enter page numbers and/or page ranges, separated by commas. For example, 1,3,5-12"_s);
}

} // namespace

// Draws two sets of pages 1 to 3 for collated copies, or three pairs of equal pages for uncollated
// ones. All positions are in small fixed units which the painter scales, so only the image size
// depends on Scale: at 1.5 the collated picture of 74 by 52 units becomes 111 by 78 pixels.
QImage TfrxPrintDialog::CollatePicture(bool Collated, double Scale, const QColor& Background)
{
    const QSize units = Collated ? QSize(74, 52) : QSize(92, 40);
    QImage image(int(std::lround(units.width() * Scale)), int(std::lround(units.height() * Scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Background);
    QPainter p(&image);
    p.scale(Scale, Scale);
    QFont font(u"Arial"_s);
    font.setPointSizeF(6);
    p.setFont(font);
    const auto pageAt = [&](int l, int t, int r, int b) {
        // Dividing by the scale cancels the painter's own scaling, so the outline stays about one
        // pixel wide at every size.
        p.setPen(QPen(Qt::black, 1 / Scale));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(l, t, r - l, b - t));
    };
    const auto number = [&](const char* text, int x, int y) {
        p.setPen(Qt::black);
        // drawText expects the baseline, while the positions given below mean the top of the
        // digit; adding the ascent converts one into the other.
        p.drawText(QPointF(x, y + QFontMetricsF(font).ascent()), QString::fromLatin1(text));
    };
    if (Collated) {
        // The pages are drawn from back to front, each covering part of the one before. The
        // numbers follow after all the pages, placed in the strip at the right that the page in
        // front leaves free: the rear page spans 14 to 34 and the next one ends at 27, so its 3
        // stands at 28.
        for (int dx : {0, 37}) {
            pageAt(14 + dx, 0, 34 + dx, 25);
            pageAt(7 + dx, 13, 27 + dx, 38);
            pageAt(0 + dx, 26, 20 + dx, 51);
        }
        number("3", 28, 14), number("3", 65, 14);
        number("2", 21, 27), number("2", 58, 27);
        number("1", 14, 39), number("1", 51, 39);
    } else {
        for (int dx : {0, 31, 62}) {
            pageAt(8 + dx, 0, 28 + dx, 25);
            pageAt(1 + dx, 13, 21 + dx, 38);
        }
        number("1", 22, 14), number("1", 15, 27);
        number("2", 53, 14), number("2", 46, 27);
        number("3", 84, 14), number("3", 77, 27);
    }
    p.end();
    return image;
}

TfrxPrintDialog::TfrxPrintDialog(QWidget* parent)
    : TViewForm(parent)
{
    auto g = UxGuide();
    setFont(g->GetMainFont());
    setWindowTitle(LoadResString(u"Print"_s));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetPosition(poOwnerFormCenter);
    AddCompositedStyle(this);
    // Taken after setFont, since the widths computed from it must match the font the dialog shows.
    // From here on the layout runs strictly downwards and to the right: each group takes its place
    // from the geometry of the groups before it, so blocks cannot be reordered freely.
    const QFontMetrics fm(font());
    const int relH = g->GetSpacingRelatedControlsHorz(), relV = g->GetSpacingRelatedControlsVert();
    const int unrH = g->GetSpacingUnrelatedControlsHorz(), unrV = g->GetSpacingUnrelatedControlsVert();
    const int firstV = g->GetSpacingFirstControlInGroupBoxVert(), lastV = g->GetSpacingLastControlInGroupBoxVert();
    const int comboH = g->GetComboBoxHeight(), textH = g->GetTextBoxHeight(), checkH = g->GetCheckBoxHeight();
    const int toggleH = g->GetToggleSwitchHeight(), toggleW = g->GetToggleSwitchWidth();
    const int buttonW = g->GetCommandButtonWidth(), buttonH = g->GetCommandButtonHeight();
    const int labelH = g->GetTextLabelHeight();
    const int printerW = ScaleByDpi(549);
    // Gives the label the vertical position and height of its control, so the control must have
    // its geometry before this is called. The 4 extra pixels keep the text from being cut at its
    // measured width.
    const auto labelBeside = [&](TZelLabel* label, int x, const QWidget* control) {
        label->setGeometry(x, control->y(), fm.horizontalAdvance(label->text()) + 4, control->height());
    };

    // Printer
    FPrinterGroupBox = MakeDialogGroupBox(this, u"PrinterGroupBox"_s, LoadResString(u"Printer"_s));
    FNameLabel = MakeDialogLabel(FPrinterGroupBox, LoadResString(u"Name:"_s), u"NameLabel"_s);
    FPrintersComboBox = new TZelImageComboBox(FPrinterGroupBox);
    FPrintersComboBox->setObjectName(u"PrintersComboBox"_s);
    FPrintersComboBox->SetStyle(csDropDownList);
    const int listLeft = unrH + fm.horizontalAdvance(FNameLabel->text()) + 4 + relH;
    // Leaves one and a half button widths free at the right. The Properties button takes one of
    // them, and the remaining half is the gap: with a button width of 80, the list ends 120 before
    // the margin and the button starts 80 before it.
    FPrintersComboBox->setGeometry(listLeft, firstV, printerW - listLeft - unrH - buttonW * 3 / 2, comboH);
    labelBeside(FNameLabel, unrH, FPrintersComboBox);
    FPropertiesButton = new TZelButton(LoadResString(u"Properties..."_s), FPrinterGroupBox);
    FPropertiesButton->setObjectName(u"PropertiesButton"_s);
    FPropertiesButton->setGeometry(printerW - unrH - buttonW, firstV, buttonW, comboH);
    const int whereTop = firstV + comboH + relV;
    FWhereDescLabel = MakeDialogLabel(FPrinterGroupBox, LoadResString(u"Where:"_s), u"WhereDescLabel"_s);
    FWhereLabel = MakeDialogLabel(FPrinterGroupBox, {}, u"WhereLabel"_s);
    FWhereLabel->setGeometry(listLeft, whereTop, FPrintersComboBox->width(), toggleH);
    labelBeside(FWhereDescLabel, unrH, FWhereLabel);
    FFileCheckBox = new TZelToggleSwitch(FPrinterGroupBox);
    FFileCheckBox->setObjectName(u"FileCheckBox"_s);
    FFileCheckBox->setText(LoadResString(u"Print to file"_s));
    FFileCheckBox->setGeometry(FPropertiesButton->x(), whereTop, buttonW, toggleH);
    FPrinterGroupBox->setGeometry(relH, relV, printerW, whereTop + toggleH + lastV);

    // Pages
    const int halfW = (printerW - relH) / 2;
    FPagesGroupBox = MakeDialogGroupBox(this, u"PagesGroupBox"_s, LoadResString(u"Pages"_s));
    FAllRadioButton = MakeDialogRadioButton(FPagesGroupBox, u"AllRadioButton"_s, LoadResString(u"All"_s),
                                            QRect(unrH, firstV, halfW - 2 * unrH, checkH));
    FAllRadioButton->setChecked(true);
    FCurrentPageRadioButton = MakeDialogRadioButton(FPagesGroupBox, u"CurrentPageRadioButton"_s,
                                                    LoadResString(u"Current page"_s),
                                                    QRect(unrH, firstV + checkH + relV, halfW - 2 * unrH, checkH));
    // The width is that of the text plus two check heights, which leaves room for the round mark
    // and its spacing, so that the edit can start directly to the right.
    FPageNumbersRadioButton = MakeDialogRadioButton(FPagesGroupBox, u"PageNumbersRadioButton"_s,
                                                    LoadResString(u"Pages:"_s),
                                                    QRect(unrH, firstV + 2 * (checkH + relV),
                                         fm.horizontalAdvance(LoadResString(u"Pages:"_s)) + 2 * checkH, checkH));
    FPageNumbersEdit = new TZelEdit(FPagesGroupBox);
    FPageNumbersEdit->setObjectName(u"PageNumbersEdit"_s);
    // QRect::right() is the last column inside the rectangle, hence the + 1 here and after right()
    // and bottom() elsewhere. The lists of the Other group start at this same position, which
    // lines them up with the page number edit.
    const int editLeft = FPageNumbersRadioButton->geometry().right() + 1 + relH;
    // Centres the edit on the radio button. The offset is negative when the edit is taller:
    // heights of 17 and 23 give -3.
    FPageNumbersEdit->setGeometry(editLeft, FPageNumbersRadioButton->y() + (checkH - textH) / 2,
                                  halfW - unrH - editLeft, textH);
    FDescriptionLabel = MakeDialogLabel(FPagesGroupBox, Description(), u"DescriptionLabel"_s);
    FDescriptionLabel->SetLayout(tlTop);
    FDescriptionLabel->setWordWrap(true);
    // two and a half lines, or what the wrapped text needs in a larger font
    FDescriptionLabel->setGeometry(unrH, FPageNumbersEdit->geometry().bottom() + 1 + relV, halfW - 2 * unrH,
                                   std::max(labelH * 5 / 2, FDescriptionLabel->heightForWidth(halfW - 2 * unrH)));
    FPagesGroupBox->setGeometry(relH, FPrinterGroupBox->geometry().bottom() + 1 + relV, halfW,
                                FDescriptionLabel->geometry().bottom() + 1 + lastV);

    // Copies
    const int copiesLeft = FPagesGroupBox->geometry().right() + 1 + relH;
    const int copiesW = FPrinterGroupBox->geometry().right() + 1 - copiesLeft;
    FCopiesGroupBox = MakeDialogGroupBox(this, u"CopiesGroupBox"_s, LoadResString(u"Copies"_s));
    FCopiesLabel = MakeDialogLabel(FCopiesGroupBox, LoadResString(u"Number of copies"_s), u"CopiesLabel"_s);
    FCopiesEdit = new TZelSpinEdit(FCopiesGroupBox);
    FCopiesEdit->setObjectName(u"CopiesEdit"_s);
    FCopiesEdit->SetMin(0);
    FCopiesEdit->SetMax(0);   // no bounds on the number of copies
    FCopiesEdit->SetValue(1);
    const int copiesEditLeft = unrH + fm.horizontalAdvance(FCopiesLabel->text()) + 4 + unrH;
    FCopiesEdit->setGeometry(copiesEditLeft, firstV, copiesW - unrH - copiesEditLeft, textH);
    labelBeside(FCopiesLabel, unrH, FCopiesEdit);
    FCollateCheckBox = new TZelToggleSwitch(FCopiesGroupBox);
    FCollateCheckBox->setObjectName(u"CollateCheckBox"_s);
    FCollateCheckBox->setText(LoadResString(u"Collate"_s));
    FCollateCheckBox->setChecked(true);
    const int collateW = fm.horizontalAdvance(FCollateCheckBox->text()) + toggleW + checkH;
    FCollateCheckBox->setGeometry(copiesW - unrH - collateW, FCopiesEdit->geometry().bottom() + 1 + comboH, collateW,
                                  toggleH);
    // Takes the height of the Pages group, which grows with the wrapped description. The space
    // left for the collate picture is computed from it next, so this must come first.
    FCopiesGroupBox->setGeometry(copiesLeft, FPagesGroupBox->y(), copiesW, FPagesGroupBox->height());
    // The free height under the copies edit, less the margins above and below, is turned into a
    // scale in steps of a quarter. 52 is the height of the taller picture. With 80 free, 80 * 4 /
    // 52 gives 6, so the scale is 1.5 and the picture 78 high. With 30 free the lower limit of 4
    // applies, the scale stays 1, and the picture is taller than the space it is centred in.
    const int e = FCopiesGroupBox->height() - (FCopiesEdit->y() + FCopiesEdit->height()) - 2 * (lastV + relV);
    const int n = std::max(4, e * 4 / 52);
    const double scale = n / 4.0;
    const ISkinPainterRef skin = RootSkinPainter();
    // The pictures have no transparency, so they are filled with the colour of the group's
    // surface, or the system window colour when there is no skin.
    const QColor background = ColorToQColor(skin ? skin->DefaultContentColor() : ColorToRGB(clWindow));
    const int areaTop = FCopiesEdit->geometry().bottom() + 1 + lastV + relV;
    // Both pictures are centred on this same line and overlap. ShowCollatePicture keeps one of
    // them visible at a time.
    const int middle = (FCopiesLabel->x() + FCollateCheckBox->x()) / 2;
    for (bool collated : {true, false}) {
        const QImage picture = CollatePicture(collated, scale, background);
        auto* label = new QLabel(FCopiesGroupBox);
        label->setObjectName(collated ? u"CollateImage"_s : u"NonCollateImage"_s);
        label->setPixmap(QPixmap::fromImage(picture));
        label->setGeometry(middle - picture.width() / 2, areaTop + (e - picture.height()) / 2, picture.width(),
                           picture.height());
        (collated ? FCollateImage : FNonCollateImage) = label;
    }

    // Other
    FOtherGroupBox = MakeDialogGroupBox(this, u"OtherGroupBox"_s, LoadResString(u"Other"_s));
    // The row numbers of these lists are cast straight to the option enums in OKClick and back in
    // showEvent. The order of the texts must therefore follow the order of the enum values; for
    // the order list, row 1 means reverse.
    FPrintPagesComboBox = MakeList(FOtherGroupBox, u"PrintPagesComboBox"_s,
                                   {LoadResString(u"All Pages"_s), LoadResString(u"Odd Pages"_s),
                                    LoadResString(u"Even Pages"_s)});
    FOrderComboBox = MakeList(FOtherGroupBox, u"OrderComboBox"_s,
                              {LoadResString(u"Direct (1-9)"_s), LoadResString(u"Reverse (9-1)"_s)});
    FDuplexComboBox = MakeList(FOtherGroupBox, u"DuplexComboBox"_s,
                               {LoadResString(u"Default"_s), LoadResString(u"Vertical"_s),
                                LoadResString(u"Horizontal"_s), LoadResString(u"Simplex"_s)});
    FPrintLabel = MakeDialogLabel(FOtherGroupBox, LoadResString(u"Print"_s), u"PrintLabel"_s);
    FOrderLabel = MakeDialogLabel(FOtherGroupBox, LoadResString(u"Order"_s), u"OrderLabel"_s);
    FDuplexLabel = MakeDialogLabel(FOtherGroupBox, LoadResString(u"Duplex"_s), u"DuplexLabel"_s);
    int top = firstV;
    for (auto [label, list] : {std::pair{FPrintLabel, FPrintPagesComboBox}, std::pair{FOrderLabel, FOrderComboBox},
                               std::pair{FDuplexLabel, FDuplexComboBox}}) {
        list->setGeometry(editLeft, top, halfW - unrH - editLeft, comboH);
        labelBeside(label, unrH, list);
        top += comboH + relV;
    }
    FOtherGroupBox->setGeometry(relH, FPagesGroupBox->geometry().bottom() + 1 + relV, halfW,
                                FDuplexComboBox->geometry().bottom() + 1 + lastV);

    // Print mode
    FScaleGroupBox = MakeDialogGroupBox(this, u"ScaleGroupBox"_s, LoadResString(u"Print mode"_s));
    // Row 0 has to remain the default mode, because PrintModeChanged treats it as the mode in
    // which no sheet can be chosen.
    FPrintModeComboBox = MakeList(FScaleGroupBox, u"PrintModeComboBox"_s,
                                  {LoadResString(u"Default"_s), LoadResString(u"Split large pages"_s),
                                   LoadResString(u"Join small pages"_s), LoadResString(u"Scale"_s)});
    FPrintModeComboBox->setGeometry(unrH, firstV, copiesW - 2 * unrH, comboH);
    // Created without rows, because the papers depend on the printer; FillSheets enters them when
    // PrinterSelected runs below.
    FPageSizeComboBox = MakeList(FScaleGroupBox, u"PageSizeComboBox"_s, {});
    FPageSizeComboBox->setGeometry(FCopiesEdit->x(), firstV + comboH + relV, FCopiesEdit->width(), comboH);
    FPageSizeLabel = MakeDialogLabel(FScaleGroupBox, LoadResString(u"Print on sheet"_s), u"PageSizeLabel"_s);
    labelBeside(FPageSizeLabel, unrH, FPageSizeComboBox);
    FScaleGroupBox->setGeometry(copiesLeft, FOtherGroupBox->y(), copiesW, FOtherGroupBox->height());

    // buttons
    const int buttonTop = FOtherGroupBox->geometry().bottom() + 1 + unrV;
    FCancelButton = new TZelButton(LoadResString(u"Cancel"_s), this);
    FCancelButton->setObjectName(u"CancelButton"_s);
    FCancelButton->setGeometry(FPrinterGroupBox->geometry().right() + 1 - buttonW, buttonTop, buttonW, buttonH);
    FCancelButton->SetCancel(true);
    FOKButton = new TZelButton(LoadResString(u"OK"_s), this);
    FOKButton->setObjectName(u"OKButton"_s);
    FOKButton->setGeometry(FCancelButton->x() - relH - buttonW, buttonTop, buttonW, buttonH);
    FOKButton->setDefault(true);
    setFixedSize(2 * relH + printerW, buttonTop + buttonH + unrV);
    // OK, Cancel, then the groups Printer, Pages, Copies, Print mode, Other
    const QList<QWidget*> order{FOKButton, FCancelButton, FPrintersComboBox, FPropertiesButton, FFileCheckBox,
                                FAllRadioButton, FCurrentPageRadioButton, FPageNumbersRadioButton,
                                FPageNumbersEdit, FCopiesEdit, FCollateCheckBox, FPrintModeComboBox,
                                FPageSizeComboBox, FPrintPagesComboBox, FOrderComboBox, FDuplexComboBox};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(FOKButton, &QPushButton::clicked, this, &TfrxPrintDialog::OKClick);
    connect(FCancelButton, &QPushButton::clicked, this, &TfrxPrintDialog::CancelClick);
    connect(FPropertiesButton, &QPushButton::clicked, this, &TfrxPrintDialog::PropertiesClick);
    connect(FPrintModeComboBox, &QComboBox::currentIndexChanged, this, &TfrxPrintDialog::PrintModeChanged);
    connect(FCollateCheckBox, &QAbstractButton::toggled, this, &TfrxPrintDialog::ShowCollatePicture);
    // textEdited fires for typing but not for setText, so filling the edit from the options does
    // not switch the radio button; showEvent decides that for itself.
    connect(FPageNumbersEdit, &QLineEdit::textEdited, this, [this] { FPageNumbersRadioButton->setChecked(true); });
    // Moves the focus to the edit only when the dialog is visible, so that checking the button
    // during setup leaves the focus alone.
    connect(FPageNumbersRadioButton, &QAbstractButton::toggled, this, [this](bool on) {
        if (on && isVisible())
            FPageNumbersEdit->setFocus();
    });

    // the printers, each with the printer picture
    FPrinterImageList = std::make_unique<TImageList>(SmallIconSize(), SmallIconSize());
    const int image = ImageTools()->AddImageToImageList(*FPrinterImageList, u"pngprint"_s, itNormal);
    const QIcon printerIcon(QPixmap::fromImage(FPrinterImageList->GetBitmap(image)));
    TfrxPrinters& printers = frxPrinters();
    printers.Printer();   // loads the list
    for (const QString& name : printers.Printers())
        FPrintersComboBox->addItem(printerIcon, name);
    FPrintersComboBox->setIconSize(QSize(SmallIconSize(), SmallIconSize()));
    // This runs before the signal is connected, and so does the filling above. A combo box selects
    // its first row as soon as that is added, and a connected PrinterSelected would then make the
    // first printer the current one before the real index had been read. The explicit call that
    // follows does the work for the right row.
    FPrintersComboBox->setCurrentIndex(printers.PrinterIndex());
    PrinterSelected();
    // The printer to return to when the dialog is cancelled. It is -1 if no printer is selected,
    // and then nothing is restored.
    OldIndex = printers.PrinterIndex();
    connect(FPrintersComboBox, &QComboBox::currentIndexChanged, this, &TfrxPrintDialog::PrinterSelected);
    PrintModeChanged();
    ShowCollatePicture();
}

TfrxPrintDialog::~TfrxPrintDialog() = default;

// Turns the selected row into a paper code of the current printer. Row 0 is the Default entry and
// gives DMPAPER_USER, as does a row past the end of the printer's papers. Row i stands for
// Papers[i], which holds only as long as the rows were filled for the same printer.
int TfrxPrintDialog::SheetCode() const
{
    const int index = FPageSizeComboBox->currentIndex();
    if (index <= 0)
        return DMPAPER_USER;
    const TfrxPrinter* printer = frxPrinters().Printer();
    return index < printer->Papers.size() ? printer->Papers[index].Code : DMPAPER_USER;
}

// Rebuilds the rows for the current printer and tries to keep the paper with the given code.
// Papers[0] is not listed, its place being taken by Default, so row and paper numbers agree from 1
// on. If the new printer does not offer the paper, the selection falls back to Default.
void TfrxPrintDialog::FillSheets(int KeepCode)
{
    const TfrxPrinter* printer = frxPrinters().Printer();
    QStringList names{LoadResString(u"Default"_s)};
    for (int i = 1; i < printer->Papers.size(); ++i)
        names.append(printer->Papers[i].Name);
    // Signals stay blocked until the final row is set, so that listeners do not see the passing
    // selections made while the rows are replaced.
    FPageSizeComboBox->blockSignals(true);
    FPageSizeComboBox->SetItems(names);
    const int index = KeepCode == DMPAPER_USER ? 0 : printer->PaperIndex(KeepCode);
    FPageSizeComboBox->setCurrentIndex(index > 0 ? index : 0);
    FPageSizeComboBox->blockSignals(false);
}

void TfrxPrintDialog::PrinterSelected()
{
    // The code must be read before the printer changes, as SheetCode looks the row up in the
    // papers of the current printer. Row 3 may be another paper on the next one, but the code
    // still finds the same paper there.
    const int keep = FPageSizeComboBox->count() > 0 ? SheetCode() : DMPAPER_USER;
    if (FPrintersComboBox->currentIndex() >= 0)
        frxPrinters().SetPrinterIndex(FPrintersComboBox->currentIndex());
    FWhereLabel->setText(frxPrinters().Printer()->Port);
    FillSheets(keep);
    // Applies the print mode to the new rows: the default mode goes back to Default and locks the
    // list, and the other modes look for A4 if the earlier sheet was not found.
    if (FPrintModeComboBox)
        PrintModeChanged();
}

// Carries the duplex setting from the printer's own dialog into the list. If that dialog is
// cancelled, or the printer reports none of the three settings below, the list and ADuplexMode
// keep their values.
void TfrxPrintDialog::PropertiesClick()
{
    TfrxPrinter* printer = frxPrinters().Printer();
    if (!printer->PropertiesDlg(this))
        return;
    TfrxDuplexMode mode;
    switch (printer->Duplex) {
    case QPrinter::DuplexNone: mode = dmSimplex; break;
    case QPrinter::DuplexLongSide: mode = dmVertical; break;
    case QPrinter::DuplexShortSide: mode = dmHorizontal; break;
    default: return;
    }
    ADuplexMode = mode;
    // The mode's number serves as the row, so the enum and the texts of the list must keep the
    // same order.
    FDuplexComboBox->setCurrentIndex(int(mode));
}

// Keeps the paper list in step with the print mode. The default mode forces row 0 and disables the
// list, so SheetCode then yields DMPAPER_USER. Any other mode enables it and proposes A4 if no
// sheet is chosen.
void TfrxPrintDialog::PrintModeChanged()
{
    if (FPrintModeComboBox->currentIndex() <= 0) {
        FPageSizeComboBox->setCurrentIndex(0);
        FPageSizeComboBox->setEnabled(false);
        return;
    }
    FPageSizeComboBox->setEnabled(true);
    if (FPageSizeComboBox->currentIndex() <= 0) {
        const int a4 = frxPrinters().Printer()->PaperIndex(DMPAPER_A4);
        // Row 0 is the Default entry, so only an index above 0 counts as found; a printer without
        // A4 stays on Default.
        if (a4 > 0)
            FPageSizeComboBox->setCurrentIndex(a4);
    }
}

void TfrxPrintDialog::ShowCollatePicture()
{
    FCollateImage->setVisible(FCollateCheckBox->isChecked());
    FNonCollateImage->setVisible(!FCollateCheckBox->isChecked());
}

// Loads the stored options on show, since AReport is not yet known in the constructor. Without a
// report the controls keep the values set there.
void TfrxPrintDialog::showEvent(QShowEvent* event)
{
    if (AReport) {
        const TfrxPrintOptions& o = AReport->PrintOptions;
        FCopiesEdit->SetValue(o.Copies);
        FCollateCheckBox->setChecked(o.Collate);
        FPageNumbersEdit->setText(o.PageNumbers);
        // An empty text means all pages and leaves the radio buttons as they are. OKClick stores
        // the current page as a number too, so it comes back here as an entry under Pages.
        if (!o.PageNumbers.isEmpty())
            FPageNumbersRadioButton->setChecked(true);
        FPrintPagesComboBox->setCurrentIndex(int(o.PrintPages));
        FOrderComboBox->setCurrentIndex(o.Reverse ? 1 : 0);
        FPrintModeComboBox->setCurrentIndex(int(o.PrintMode));
        FDuplexComboBox->setCurrentIndex(int(ADuplexMode));
        // Called directly because setCurrentIndex sends no signal when the row does not change.
        // The stored sheet has to be set after it: this call may propose A4, which would otherwise
        // replace a stored Default.
        PrintModeChanged();
        if (o.PrintMode != pmDefault) {
            const int index = o.PrintOnSheet == DMPAPER_USER ? 0 : frxPrinters().Printer()->PaperIndex(o.PrintOnSheet);
            FPageSizeComboBox->setCurrentIndex(index > 0 ? index : 0);
        }
    }
    TViewForm::showEvent(event);
    StartCompositedOpening(this);
}

// Checks the page numbers first, then asks for the file, and only then writes the options. A wrong
// entry keeps the dialog open with nothing changed.
void TfrxPrintDialog::OKClick()
{
    const int pageCount = AReport ? AReport->CurrentPreviewPages()->Count() : 0;
    QList<int> pages;
    // The text is parsed only when the Pages button is checked, so leftover text does not get in
    // the way of the other two choices. The parsed list serves as a test alone; what gets stored
    // is the text.
    if (FPageNumbersRadioButton->isChecked() && !ParsePageNumbers(FPageNumbersEdit->text(), pageCount, pages)) {
        MessageDlg(Description(), mtError, {mbOK});
        FPageNumbersEdit->setFocus();
        return;
    }
    // With no report there are no options to fill, and the dialog just reports mrOk.
    if (!AReport) {
        SetModalResult(mrOk);
        return;
    }
    TfrxPrintOptions& o = AReport->PrintOptions;
    QString outFile;
    if (FFileCheckBox->isChecked()) {
        const IOpenDialogRef dialog = GetService<IOpenDialog>();
        dialog->SetIsSaveDialog(true);
        dialog->SetOptions(ofOverwritePrompt | ofHideReadOnly);
        dialog->SetTitle(LoadResString(u"Print to file"_s));
        dialog->SetFilter(LoadResString(u"Printer file (*.prn)|*.prn"_s));
        dialog->SetDefaultExt(u"prn"_s);
        // Giving up the file name gives up the whole print: the old output name is cleared and
        // CancelClick brings back the earlier printer. The other options have not been written yet
        // at this point.
        if (!dialog->Execute()) {
            o.PrnOutFileName.clear();
            CancelClick();
            return;
        }
        const QFileInfo chosen(dialog->GetFileName());
        // The file always ends in .prn, whatever was typed. A name without a suffix gets it added,
        // and otherwise the last suffix is replaced: "list" becomes "list.prn", "list.txt" also
        // "list.prn", and "a.b.txt" becomes "a.b.prn".
        outFile = chosen.path() + u'/' + (chosen.suffix().isEmpty() ? chosen.fileName() : chosen.completeBaseName())
                  + u".prn"_s;
    }
    // Written even when the switch is off, since the empty name clears a file left over from an
    // earlier print.
    o.PrnOutFileName = outFile;
    o.Copies = int(FCopiesEdit->Value());
    o.Collate = FCollateCheckBox->isChecked();
    // The three choices share one text field: empty for all pages, a single number for the current
    // page, or the text as typed.
    if (FAllRadioButton->isChecked())
        o.PageNumbers.clear();
    else if (FCurrentPageRadioButton->isChecked())
        o.PageNumbers = QString::number(AReport->CurrentPreviewPages()->CurPreviewPage);
    else
        o.PageNumbers = FPageNumbersEdit->text();
    // A list without a selection has index -1; the lower limit turns that into the first value of
    // the enum, here and for the modes below.
    o.PrintPages = TfrxPrintPages(std::max(0, FPrintPagesComboBox->currentIndex()));
    ADuplexMode = TfrxDuplexMode(std::max(0, FDuplexComboBox->currentIndex()));
    o.Reverse = FOrderComboBox->currentIndex() == 1;
    o.PrintMode = TfrxPrintMode(std::max(0, FPrintModeComboBox->currentIndex()));
    o.PrintOnSheet = SheetCode();
    // Marks the choice as settled, so that the closing of the dialog leaves the new printer in
    // place.
    FDone = true;
    SetModalResult(mrOk);
}

// Puts the earlier printer back, because PrinterSelected has already switched the shared list. The
// flag set afterwards keeps closeEvent from doing it a second time.
void TfrxPrintDialog::CancelClick()
{
    if (!FDone && OldIndex >= 0)
        frxPrinters().SetPrinterIndex(OldIndex);
    FDone = true;
    SetModalResult(mrCancel);
}

// Runs the same restoring step for a window closed by other means than the buttons. After OKClick
// has stored the options FDone is set, and without that test closing would undo the printer just
// chosen.
void TfrxPrintDialog::closeEvent(QCloseEvent* event)
{
    // the close box cancels, and the previous printer comes back
    if (!FDone && OldIndex >= 0)
        frxPrinters().SetPrinterIndex(OldIndex);
    FDone = true;
    TViewForm::closeEvent(event);
}
