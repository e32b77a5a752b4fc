/*
 * Sets the application's fonts for menus and menu bars from the settings and repeats this when the
 * settings report a change of MenuFont. InstallMenuFont does the first setting and creates the
 * observer for later ones.
 */
#include "Korvane.Settings.MenuFont.Vcl.h"

#include "Korvane.Settings.h"
#include "Zel.UI.Fonts.Vcl.h"

#include <QtWidgets/QApplication>

using namespace Qt::StringLiterals;

void ApplyMenuFont(const TFont& Font)
{
    const QFont font = FontToQFont(Font);
    QApplication::setFont(font, "QMenu");
    QApplication::setFont(font, "QMenuBar");
}

TMenuFontFollower::TMenuFontFollower(QObject* parent) : QObject(parent)
{
    if (TKorvaneSettings* s = SettingsObject())
        s->AddObserver(TPropertyChangedEvent::Of<&TMenuFontFollower::SettingsChanged>(this));
}

TMenuFontFollower::~TMenuFontFollower()
{
    // The registration holds a pointer to this object, so it must be removed before the object
    // goes.
    if (TKorvaneSettings* s = SettingsObject())
        s->RemoveObserver(TPropertyChangedEvent::Of<&TMenuFontFollower::SettingsChanged>(this));
}

void TMenuFontFollower::SettingsChanged(QObject* Sender, const QString& PropertyName)
{
    if (PropertyName != u"MenuFont"_s)
        return;
    if (auto* s = qobject_cast<TKorvaneSettings*>(Sender); s && s->GetMenuFont())
        ApplyMenuFont(*s->GetMenuFont());
}

TMenuFontFollower* InstallMenuFont(QApplication* App)
{
    TKorvaneSettings* s = SettingsObject();
    if (!s)
        return nullptr;
    // The follower reacts only to later notices, so the current font is applied here.
    if (s->GetMenuFont())
        ApplyMenuFont(*s->GetMenuFont());
    // The application is the parent and deletes the follower.
    return new TMenuFontFollower(App);
}
