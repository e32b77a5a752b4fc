#pragma once
// The checks the designers' editor contexts share: what makes an edited
// table, index or trigger unusable (errors, which block applying) and what
// the loaded library would refuse to prepare (warnings, which do not). Every
// check reports through the message lists and never raises; without an open
// database the syntax probes and the name-clash checks are skipped. Main
// thread: the probes prepare statements on the designed database's
// connection.

#include "Zel.System.Classes.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class QObject;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TSQLiteIndexInfo;
class TSQLiteTableInfo;
class TSQLiteTriggerInfo;

// The STRICT type names in the order messages and pick lists show them.
const QStringList& StrictTypeNames();
// The same joined with ", ".
QString StrictTypeNameList();

// Adds Line only when List holds no line equal to it, letter case ignored.
void AddUniqueLine(QStringList& List, const QString& Line);

// Walks from Item up its owners until an object of Cls: a table without an
// owner continues with Fallback (a new table belongs to the current
// database), a schema item with its owner; anything else ends the walk with
// nullptr.
QObject* FindAncestorOfClass(QObject* Item, TClass Cls, TDLSQLiteMetadata* Fallback = nullptr);
template <class T>
T* FindAncestor(QObject* Item, TDLSQLiteMetadata* Fallback = nullptr)
{
    return static_cast<T*>(FindAncestorOfClass(Item, &T::staticMetaObject, Fallback));
}
// The connection of the schema model Item belongs to, or nullptr.
TDLSQLiteDatabase* DatabaseOfItem(QObject* Item, TDLSQLiteMetadata* Fallback = nullptr);

// The engine's message when SQL does not prepare for its syntax; empty
// without an open database, for a blank text, or when it prepares.
QString SyntaxProblem(TDLSQLiteDatabase* Database, const QString& SQL);
// The same for an expression, probed as "SELECT " + Expression.
QString ExpressionSyntaxProblem(TDLSQLiteDatabase* Database, const QString& Expression);

void CheckIndex(TDLSQLiteDatabase* Database, const TSQLiteTableInfo* Table, const TSQLiteIndexInfo* Index,
                QStringList& Errors, QStringList& Warnings);
// Owner: the table or view the trigger fires on (or nullptr).
void CheckTrigger(TDLSQLiteDatabase* Database, const QObject* Owner, const TSQLiteTriggerInfo* Trigger,
                  QStringList& Errors, QStringList& Warnings);
// Indexes and triggers of the table sharing a name, and names the database
// already gives another object.
void CheckObjectNames(TDLSQLiteDatabase* Database, const TSQLiteTableInfo* Table, QStringList& Errors);
// The CREATE TABLE text, then every index and trigger, their lines prefixed
// with "Index %s: " or "Trigger %s: ".
void CheckTableObjects(TDLSQLiteDatabase* Database, const TSQLiteTableInfo* Table, QStringList& Errors,
                       QStringList& Warnings);
