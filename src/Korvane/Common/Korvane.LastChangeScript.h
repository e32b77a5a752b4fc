#pragma once
// The change script last applied to each database object, with its outcome,
// kept for the process so that the next design of the same object shows it
// again; and the texts that comment a script's outcome. Keyed by the alias of
// the open database and the object's name, letter case ignored in both.
// Any thread: one lock guards the store.

#include <QtCore/QString>

// The alias and the object name in lower case, joined by the character 1.
QString LastChangeScriptKey(const QString& Database, const QString& ObjectName);
// A blank script removes the entry; a blank object name stores nothing.
void StoreLastChangeScript(const QString& Database, const QString& ObjectName, const QString& Script);
// Empty when nothing is stored.
QString FindLastChangeScript(const QString& Database, const QString& ObjectName);

// Every line of Text as "-- line" and CR LF; empty for an empty text.
QString CommentLines(const QString& Text);
// "-- This executed with no errors." for a blank message, else the message
// behind "Error: " as comment lines.
QString ChangeScriptResultComment(const QString& ErrorMessage);
// The explanation shown in place of the engine's error when a rename failed
// because another object no longer compiles ("error in " in the message);
// empty otherwise, and always empty when nothing was renamed.
QString RenameFailureMessage(const QString& ErrorMessage, bool ObjectRenamed);
