#pragma once
// The screen menu font: every menu and menu bar of the program is drawn in
// the settings' MenuFont, applied once the application object exists (a
// class font set before it is lost) and again on every "MenuFont" notice of
// the settings object. Main thread.

#include <QtCore/QObject>

class QApplication;
class TFont;

// QApplication::setFont for QMenu and QMenuBar.
void ApplyMenuFont(const TFont& Font);

class TMenuFontFollower : public QObject
{
    Q_OBJECT

public:
    explicit TMenuFontFollower(QObject* parent = nullptr);
    ~TMenuFontFollower() override;

private:
    void SettingsChanged(QObject* Sender, const QString& PropertyName);
};

// Applies the settings' menu font and follows its changes; nullptr when
// there is no settings object.
TMenuFontFollower* InstallMenuFont(QApplication* App);
