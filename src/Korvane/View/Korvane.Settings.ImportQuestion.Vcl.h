#pragma once
// The widget side of the earlier-version import question: a Yes/No box with
// the question icon, installed into the settings load at unit initialisation.
// Main thread.

#include <QtCore/QString>

// Asks text in a box captioned "Korvane"; true for Yes. The settings load
// during unit initialisation, before the main routine makes the application
// object, so without one a short-lived application object carries the box.
bool AskImportPreviousSettings(const QString& text);
