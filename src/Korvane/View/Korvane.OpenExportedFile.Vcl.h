#pragma once
// The desktop side of opening exported files: at start it installs
// QDesktopServices::openUrl as the URL opener of Korvane.OpenExportedFile.
// Nothing to call; linking the view library is enough.
