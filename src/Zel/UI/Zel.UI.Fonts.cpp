/*
 * Implements the font data object, whose setters store a value and notify only when it differs.
 * The point size is not stored: Size and SetSize convert from and to FHeight, which is negative
 * for an ordinary positive size. Assign goes through the setters, so listeners hear just the
 * properties that changed.
 */
#include "Zel.UI.Fonts.h"

#include "Zel.System.Types.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int PixelsPerInch = 96;

} // namespace

TFont::TFont(QObject* parent) : TNotifyPropertyChanged(parent) {}

// The value is stored before the notification, so a handler reads the new one. Prop also becomes
// the notified name and has to match the property's spelling.
#define ZEL_FONT_SETTER(Prop, Type, Field)                                                       \
    void TFont::Set##Prop(Type value)                                                            \
    {                                                                                            \
        if (Field == value)                                                                      \
            return;                                                                              \
        Field = value;                                                                           \
        NotifyPropertyChanged(QStringLiteral(#Prop));                                            \
    }

ZEL_FONT_SETTER(Charset, int, FCharset)
ZEL_FONT_SETTER(Color, int, FColor)
ZEL_FONT_SETTER(Height, int, FHeight)
ZEL_FONT_SETTER(Name, const QString&, FName)
ZEL_FONT_SETTER(Orientation, int, FOrientation)
ZEL_FONT_SETTER(Pitch, TFontPitch, FPitch)
ZEL_FONT_SETTER(Style, TFontStyles, FStyle)
ZEL_FONT_SETTER(Quality, TFontQuality, FQuality)
#undef ZEL_FONT_SETTER

int TFont::Size() const
{
    return -MulDiv(FHeight, 72, PixelsPerInch);
}

void TFont::SetSize(int value)
{
    // Size 9 gives -(9 * 96 / 72) = -12, and Size turns -12 back into 9. SetHeight writes the same
    // field but notifies Height.
    const int height = -MulDiv(value, PixelsPerInch, 72);
    if (FHeight == height)
        return;
    FHeight = height;
    NotifyPropertyChanged(u"Size"_s);
}

void TFont::Assign(const TFont* source)
{
    if (!source || source == this)
        return;
    SetCharset(source->FCharset);
    SetColor(source->FColor);
    // Height is copied instead of Size, since whole points cannot express each height.
    SetHeight(source->FHeight);
    SetName(source->FName);
    SetOrientation(source->FOrientation);
    SetPitch(source->FPitch);
    SetStyle(source->FStyle);
    SetQuality(source->FQuality);
}

ZEL_REGISTER_CLASS(TFont)
