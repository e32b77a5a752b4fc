#pragma once
// The desktop's light or dark preference, read from the freedesktop settings
// portal ("org.freedesktop.appearance" "color-scheme": 1 dark, 2 light) with
// a short timeout; without an answer the platform's own palette decides.
// Needs the application object. Main thread.

#include <QtCore/QString>

#include <functional>

class QDBusConnection;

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
