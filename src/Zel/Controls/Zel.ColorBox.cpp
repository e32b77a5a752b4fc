/*
 * Fills a combo box with colour swatches and keeps the chosen colour in FSelected. Each colour
 * item carries its TColor as item data; the "Custom..." entry carries none, and that is how the
 * code tells it apart. A user's choice arrives in IndexChanged, which takes the colour of a list
 * item or opens the colour dialog through PickCustomColor. SetSelected adds colours the list
 * lacks, so a chosen colour has an item to show.
 */
#include "Zel.ColorBox.h"

#include "Zel.Binding.Events.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.ColorTools.Vcl.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QColorDialog>

using namespace Qt::StringLiterals;

namespace {

// Names are kept untranslated here and go through LoadResString where they are used.
struct TNamedColor
{
    TColor Color;
    const char16_t* Name;
};

// Standard, extended and system colours with their names, then "None" and "Default".
const TNamedColor kColors[] = {
    {RGBColor(0, 0, 0), u"Black"}, {RGBColor(0x80, 0, 0), u"Maroon"}, {RGBColor(0, 0x80, 0), u"Green"},
    {RGBColor(0x80, 0x80, 0), u"Olive"}, {RGBColor(0, 0, 0x80), u"Navy"}, {RGBColor(0x80, 0, 0x80), u"Purple"},
    {RGBColor(0, 0x80, 0x80), u"Teal"}, {RGBColor(0x80, 0x80, 0x80), u"Gray"},
    {RGBColor(0xC0, 0xC0, 0xC0), u"Silver"}, {RGBColor(0xFF, 0, 0), u"Red"}, {RGBColor(0, 0xFF, 0), u"Lime"},
    {RGBColor(0xFF, 0xFF, 0), u"Yellow"}, {RGBColor(0, 0, 0xFF), u"Blue"}, {RGBColor(0xFF, 0, 0xFF), u"Fuchsia"},
    {RGBColor(0, 0xFF, 0xFF), u"Aqua"}, {RGBColor(0xFF, 0xFF, 0xFF), u"White"},
    {RGBColor(0xC0, 0xDC, 0xC0), u"Money Green"}, {RGBColor(0xA6, 0xCA, 0xF0), u"Sky Blue"},
    {RGBColor(0xFF, 0xFB, 0xF0), u"Cream"}, {RGBColor(0xA4, 0xA0, 0xA0), u"Medium Gray"},
    {SystemColor(COLOR_SCROLLBAR), u"Scroll Bar"}, {SystemColor(COLOR_BACKGROUND), u"Background"},
    {SystemColor(COLOR_ACTIVECAPTION), u"Active Caption"}, {SystemColor(COLOR_INACTIVECAPTION), u"Inactive Caption"},
    {SystemColor(COLOR_MENU), u"Menu"}, {SystemColor(COLOR_WINDOW), u"Window"},
    {SystemColor(COLOR_WINDOWFRAME), u"Window Frame"}, {SystemColor(COLOR_MENUTEXT), u"Menu Text"},
    {SystemColor(COLOR_WINDOWTEXT), u"Window Text"}, {SystemColor(COLOR_CAPTIONTEXT), u"Caption Text"},
    {SystemColor(COLOR_ACTIVEBORDER), u"Active Border"}, {SystemColor(COLOR_INACTIVEBORDER), u"Inactive Border"},
    {SystemColor(COLOR_APPWORKSPACE), u"Application Workspace"}, {SystemColor(COLOR_HIGHLIGHT), u"Highlight"},
    {SystemColor(COLOR_HIGHLIGHTTEXT), u"Highlight Text"}, {SystemColor(COLOR_BTNFACE), u"Button Face"},
    {SystemColor(COLOR_BTNSHADOW), u"Button Shadow"}, {SystemColor(COLOR_GRAYTEXT), u"Gray Text"},
    {SystemColor(COLOR_BTNTEXT), u"Button Text"}, {SystemColor(COLOR_INACTIVECAPTIONTEXT), u"Inactive Caption Text"},
    {SystemColor(COLOR_BTNHIGHLIGHT), u"Button Highlight"}, {SystemColor(COLOR_3DDKSHADOW), u"3D Dark Shadow"},
    {SystemColor(COLOR_3DLIGHT), u"3D Light"}, {SystemColor(COLOR_INFOTEXT), u"Info Text"},
    {SystemColor(COLOR_INFOBK), u"Info Background"}, {SystemColor(COLOR_HOTLIGHT), u"Hot Light"},
    {SystemColor(COLOR_MENUHILIGHT), u"Menu Highlight"}, {SystemColor(COLOR_MENUBAR), u"Menu Bar"},
    {clNone, u"None"}, {clDefault, u"Default"},
};

// None and Default have no colour of their own to paint, so they show as a white box with a
// diagonal line.
QIcon Swatch(TColor Color, int Size)
{
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    if (Color == clNone || Color == clDefault) {
        painter.setBrush(Qt::white);
        // The one-pixel outline is drawn on the far edges too, so Size - 1 fills the pixmap
        // exactly: 12 covers pixels 0 to 11.
        painter.drawRect(0, 0, Size - 1, Size - 1);
        painter.drawLine(0, Size - 1, Size - 1, 0);
    } else {
        painter.setBrush(ColorToQColor(ColorToRGB(Color)));
        painter.drawRect(0, 0, Size - 1, Size - 1);
    }
    return QIcon(pixmap);
}

} // namespace

TZelColorBox::TZelColorBox(QWidget* parent) : TZelCustomComboBox(parent)
{
    SetStyle(csDropDownList);
    for (const TNamedColor& c : kColors)
        AddColor(c.Color, LoadResString(QString::fromUtf16(c.Name)));
    // Added without item data and after all the colours: AddColor, Selected and CustomIndex depend
    // on both.
    addItem(LoadResString(u"Custom..."_s));
    setCurrentIndex(IndexOfColor(FSelected));
    // The activated signal comes from the user's choices only, so setCurrentIndex in SetSelected
    // does not lead back into IndexChanged.
    connect(this, &QComboBox::activated, this, &TZelColorBox::IndexChanged);
}

void TZelColorBox::AddColor(TColor Value, const QString& Name)
{
    // The swatch follows the font: a height of 16 gives 12 pixels, and small fonts still get 8.
    const int size = std::max(8, fontMetrics().height() - 4);
    // Inserts before the custom entry once that exists, so it stays last; while the constructor
    // fills the list, the last item has data and the colour is appended.
    const int at = count() > 0 && itemData(count() - 1).isNull() ? count() - 1 : count();
    insertItem(at, Swatch(Value, size), Name, QVariant(Value));
}

// Compares the stored values, not the RGB they resolve to, so a system colour does not match a
// plain colour that looks the same. The custom entry is skipped because its missing data would
// read as 0, which is black.
int TZelColorBox::IndexOfColor(TColor Value) const
{
    for (int i = 0; i < count(); ++i)
        if (const QVariant data = itemData(i); !data.isNull() && data.toInt() == Value)
            return i;
    return -1;
}

QString TZelColorBox::ColorName(TColor Value)
{
    for (const TNamedColor& c : kColors)
        if (c.Color == Value)
            return LoadResString(QString::fromUtf16(c.Name));
    // The value 0x563412 becomes "$00563412"; the cast to unsigned keeps a value with the top bit
    // set from printing a minus sign.
    return u"$"_s + QString::number(quint32(Value), 16).toUpper().rightJustified(8, u'0');
}

void TZelColorBox::SetSelected(TColor Value)
{
    // The item must exist before the index is looked up below, or the box would show no selection.
    if (IndexOfColor(Value) < 0)
        AddColor(Value, ColorName(Value));
    FSelected = Value;
    setCurrentIndex(IndexOfColor(Value));
}

bool TZelColorBox::PickCustomColor()
{
    const QColor chosen = QColorDialog::getColor(ColorToQColor(ColorToRGB(FSelected)), this);
    // An invalid colour means the dialog was cancelled; the selection then stays unchanged.
    if (!chosen.isValid())
        return false;
    SetSelected(QColorToColor(chosen));
    return true;
}

TColor TZelColorBox::Selected() const
{
    const QVariant data = currentData();
    // On the custom entry, or with no current item, there is no data and the last chosen colour is
    // the answer.
    return data.isNull() ? FSelected : data.toInt();
}

// A list colour is taken by the index change itself (which the combo box
// reports through OnChange); the custom entry asks for a colour.
void TZelColorBox::IndexChanged(int Index)
{
    if (Index >= 0 && Index != CustomIndex()) {
        FSelected = itemData(Index).toInt();
        return;
    }
    if (Index == CustomIndex() && !PickCustomColor())
        SetSelected(FSelected);   // back to the colour chosen before
}

ZEL_REGISTER_EVENTS(TZelColorBox, ZEL_EVENT(TZelColorBox, OnChange))
