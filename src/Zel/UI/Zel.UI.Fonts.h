#pragma once
// A font as plain data: what the settings keep of the program's fonts and
// write to the settings file ("Type":"TFont"). The widget side turns it into
// a real font. Size and Height are two views of one value at 96 pixels per
// inch (Height = -Size * 96 / 72). Each setter notifies its property name
// when the value changes. Main thread; owned by its parent.

#include "Zel.System.NotifyProperty.h"

#include <QtCore/QString>

namespace ZelUIFonts {
Q_NAMESPACE
enum TFontPitch { fpDefault, fpVariable, fpFixed };
Q_ENUM_NS(TFontPitch)
enum TFontQuality { fqDefault, fqDraft, fqProof, fqNonAntialiased, fqAntialiased, fqClearType, fqClearTypeNatural };
Q_ENUM_NS(TFontQuality)
enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_FLAG_NS(TFontStyles)
} // namespace ZelUIFonts
Q_DECLARE_OPERATORS_FOR_FLAGS(ZelUIFonts::TFontStyles)
using ZelUIFonts::TFontPitch;
using ZelUIFonts::TFontQuality;
using ZelUIFonts::TFontStyles;
using enum ZelUIFonts::TFontPitch;
using enum ZelUIFonts::TFontQuality;
using enum ZelUIFonts::TFontStyle;

// The system colour "window text" as a signed 32-bit colour value.
constexpr int clWindowText = int(0xFF000008u);

class TFont : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(int Charset READ Charset WRITE SetCharset)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Orientation READ Orientation WRITE SetOrientation)
    Q_PROPERTY(ZelUIFonts::TFontPitch Pitch READ Pitch WRITE SetPitch)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(ZelUIFonts::TFontStyles Style READ Style WRITE SetStyle)
    Q_PROPERTY(ZelUIFonts::TFontQuality Quality READ Quality WRITE SetQuality)

public:
    explicit TFont(QObject* parent = nullptr);

    int Charset() const { return FCharset; }
    void SetCharset(int value);
    int Color() const { return FColor; }
    void SetColor(int value);
    int Height() const { return FHeight; }
    void SetHeight(int value);
    const QString& Name() const { return FName; }
    void SetName(const QString& value);
    int Orientation() const { return FOrientation; }
    void SetOrientation(int value);
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch value);
    int Size() const;
    void SetSize(int value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles value);
    TFontQuality Quality() const { return FQuality; }
    void SetQuality(TFontQuality value);

    // Copies every attribute of source (nothing for nullptr).
    void Assign(const TFont* source);

private:
    int FCharset = 1;   // the default character set
    int FColor = clWindowText;
    int FHeight = -11;  // 8 points
    QString FName = QStringLiteral("Tahoma");
    int FOrientation = 0;
    TFontPitch FPitch = fpDefault;
    TFontStyles FStyle;
    TFontQuality FQuality = fqDefault;
};
