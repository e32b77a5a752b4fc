#pragma once
// The desktop's light or dark preference, read from the freedesktop settings
// portal ("org.freedesktop.appearance" "color-scheme": 1 dark, 2 light) with
// a short timeout; without an answer the platform's own palette decides.
// Needs the application object. Main thread.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

class QDBusConnection;

// Whether libdbus would find a session bus without autolaunching one: its
// address is given (DBUS_SESSION_BUS_ADDRESS), or the per-user bus, a socket
// "bus" of this user, is in the runtime folder (XDG_RUNTIME_DIR). Without one the forms below that
// take no connection ask no bus, and the palette decides.
bool SessionBusNamed(const QByteArray& Address, const QString& RuntimeFolder);

// 0 unknown, 1 light, 2 dark. Never raises; a portal that is missing, slow
// or answers nonsense gives the palette's answer (one log line per run).
int ReadAppsUseLightTheme();
int ReadAppsUseLightTheme(const QDBusConnection& Bus);

// Installs the dark-mode question of the theme names and calls Changed on
// the UI thread whenever the portal reports a new colour scheme. The
// palette of the platform is taken now, before any skin replaces it.
void InstallSystemTheme(std::function<void()> Changed);
void InstallSystemTheme(const QDBusConnection& Bus, std::function<void()> Changed);

// The portal's names and the call timeout, for the tests' stand-in service.
inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
inline constexpr int kPortalTimeoutMs = 300;
