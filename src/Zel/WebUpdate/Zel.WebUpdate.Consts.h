/*
 * Gives the update check and its dialog one shared QString per text: inline variables are a single
 * object across all the units that include them, and QStringLiteral lays the characters out at
 * compile time.
 */
#pragma once
// The texts of the version check and the update dialog. Texts only, no code;
// each is shown through LoadResString.

#include <QtCore/QString>

// QString::arg replaces %1 to %99 and leaves %s as it is, so the name has to be put in another
// way, for example with QString::replace. SDownloadingFile has the same kind of placeholder.
inline const QString SCouldNotConnect = QStringLiteral("Could not connect to %s. Please check your Internet connection.");
// Ends without a name or a full stop: the sentence is complete only once something is appended.
inline const QString SRunningMostRecentVersion = QStringLiteral("You are running the most recent version of");

inline const QString SCheckForUpdate = QStringLiteral("Check for update");
inline const QString SNewVersionAvailable = QStringLiteral("New version available:");
inline const QString SProductName = QStringLiteral("Product name:");
inline const QString SPublisher = QStringLiteral("Publisher:");
inline const QString SInstalledVersion = QStringLiteral("Installed version:");
inline const QString SLatestVersion = QStringLiteral("Latest version:");
inline const QString SDownloadAndInstall = QStringLiteral("Download and Install");
inline const QString SCancelDownload = QStringLiteral("Cancel");
inline const QString SEscape = QStringLiteral("Escape");
inline const QString SDownloadingFile = QStringLiteral("Downloading file %s");
inline const QString SDownloadAborted = QStringLiteral("Download aborted.");
inline const QString SSetupFailedMD5 = QStringLiteral("Setup file failed MD5 check!");
inline const QString SCannotDownloadData = QStringLiteral("Cannot download data!");
inline const QString SErrorDownloadingFile = QStringLiteral("Error downloading file!");
inline const QString SSetupNotSigned =
    QStringLiteral("The setup file is not signed by a trusted publisher and will not be run.");
inline const QString SCannotExecuteSetup = QStringLiteral("Cannot execute setup!");
inline const QString SErrorDownloadingNewVersion = QStringLiteral("Error downloading new version.");
inline const QString SManualDownload = QStringLiteral("Manual download");
