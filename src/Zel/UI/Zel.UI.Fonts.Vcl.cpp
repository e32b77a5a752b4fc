/*
 * Converts fonts between the settings' data form and Qt's, and answers questions about the
 * platform's fonts. Both questions go through Facts, which keeps what it read once a GUI
 * application was there to give it. A maker set through SetFontApplicationMaker matters only if it
 * is installed before the first question that finds no application object.
 */
#include "Zel.UI.Fonts.Vcl.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>

#include <functional>
#include <memory>

namespace {

// What the font database said, asked once.
struct TFontFacts
{
    QStringList Families;
    QFont IconTitle;
    bool Known = false;
};

std::function<void()>& ApplicationMaker()
{
    static auto* make = new std::function<void()>();   // lives for the whole run
    return *make;
}

const TFontFacts& Facts()
{
    static auto* facts = new TFontFacts();   // lives for the whole run
    if (facts->Known)
        return *facts;
    // The maker goes first; if it leaves no application object behind, the temporary one below
    // steps in.
    if (!QCoreApplication::instance() && ApplicationMaker())
        ApplicationMaker()();
    std::unique_ptr<QGuiApplication> temporary;
    if (!QCoreApplication::instance()) {
        // Static, because QGuiApplication keeps referring to argc and argv for as long as it
        // lives.
        static int argc = 1;
        static char name[] = "korvane";
        static char* argv[] = {name, nullptr};
        temporary = std::make_unique<QGuiApplication>(argc, argv);
    }
    // With a plain QCoreApplication nothing is read and Known stays false, so a later call tries
    // again.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        facts->Families = QFontDatabase::families();
        facts->IconTitle = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        facts->Known = true;
    }
    return *facts;
}

} // namespace

void SetFontApplicationMaker(std::function<void()> Make)
{
    ApplicationMaker() = std::move(Make);
}

QFont FontToQFont(const TFont& Font)
{
    QFont f(Font.Name());
    // Qt accepts only point sizes above zero, and a positive Height reads as a negative Size.
    f.setPointSize(std::max(1, Font.Size()));
    f.setBold(Font.Style() & fsBold);
    f.setItalic(Font.Style() & fsItalic);
    f.setUnderline(Font.Style() & fsUnderline);
    f.setStrikeOut(Font.Style() & fsStrikeOut);
    if (Font.Pitch() == fpFixed)
        f.setFixedPitch(true);
    return f;
}

void QFontToFont(const QFont& Source, TFont& Font)
{
    Font.SetName(Source.family());
    // pointSize is -1 for a font set in pixels; 13 pixels then give (936 + 48) / 96 = 10 points.
    const int points = Source.pointSize() > 0 ? Source.pointSize() : (Source.pixelSize() * 72 + 48) / 96;
    Font.SetSize(points);
    TFontStyles style;
    if (Source.weight() > 699)
        style |= fsBold;
    if (Source.italic())
        style |= fsItalic;
    if (Source.underline())
        style |= fsUnderline;
    if (Source.strikeOut())
        style |= fsStrikeOut;
    Font.SetStyle(style);
    Font.SetPitch(Source.fixedPitch() ? fpFixed : fpDefault);
}

bool IsFontInstalled(const QString& Family)
{
    for (const QString& name : Facts().Families)
        if (name.compare(Family, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool AssignSystemIconTitleFont(TFont& Font)
{
    const TFontFacts& facts = Facts();
    if (!facts.Known)
        return false;
    QFontToFont(facts.IconTitle, Font);
    return true;
}
