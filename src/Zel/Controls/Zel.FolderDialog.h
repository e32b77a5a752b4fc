#pragma once
// Choosing a folder: an application-modal folder chooser with Caption as
// its title that opens on the start folder. Main thread.

#include <QtCore/QString>

// Directory is the start folder on entry and the chosen folder on exit; a
// cancelled choice answers false and leaves Directory empty.
bool BrowseForFolder(const QString& Caption, QString& Directory);
