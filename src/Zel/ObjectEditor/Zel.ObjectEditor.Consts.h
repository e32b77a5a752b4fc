/*
 * Defines the dialog captions as inline constants, so every source file that includes the header
 * shares one QString object per text, and QStringLiteral lays out the characters at compile time.
 */
#pragma once
// The texts of the object editor's dialogs. Texts only, no code.

#include <QtCore/QString>

inline const QString SAvailableColumns = QStringLiteral("Available columns");
inline const QString SSelectedColumns = QStringLiteral("Selected columns");
inline const QString SAdd = QStringLiteral("Add");
inline const QString SAddAll = QStringLiteral("Add All");
inline const QString SRemove = QStringLiteral("Remove");
inline const QString SRemoveAll = QStringLiteral("Remove All");
inline const QString SMoveUp = QStringLiteral("Move Up");
inline const QString SMoveDown = QStringLiteral("Move Down");
inline const QString SOK = QStringLiteral("OK");
inline const QString SCancel = QStringLiteral("Cancel");
