#pragma once
// The checks the designers' editor contexts share: what makes an edited
// table, index or trigger unusable (errors, which block applying) and what
// the loaded library would refuse to prepare (warnings, which do not). Every
// check reports through the message lists and never raises; without an open
// database the syntax probes and the name-clash checks are skipped. Main
// thread: the probes prepare statements on the designed database's
// connection.

#include "Zel.System.Classes.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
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

// The engine's answers of one database kept between validations: the
// object editor validates the edited copy at every change of any of its
// properties, and a table of many indexes and triggers would prepare each
// of their texts and ask for each of their names every time. The answers
// stay while the database's schema version stays; a text or a name that
// changed is asked anew. While a scope holds a cache, the probes and name
// checks below go through it.
class TDesignProbeCache
{
public:
    QString SyntaxProblem(TDLSQLiteDatabase* Database, const QString& SQL);
    bool ObjectExists(TDLSQLiteDatabase* Database, const QString& Name);
    // Forgets every answer when the database or its schema is not the one
    // they came from.
    void Revalidate(TDLSQLiteDatabase* Database);
    qsizetype Count() const { return FProblems.size() + FObjects.size(); }

private:
    QPointer<TDLSQLiteDatabase> FDatabase;
    QString FSchemaVersion;
    QHash<QString, QString> FProblems;
    QHash<QString, bool> FObjects;
};

class TDesignProbeScope
{
public:
    TDesignProbeScope(TDesignProbeCache& Cache, TDLSQLiteDatabase* Database);
    ~TDesignProbeScope();
    TDesignProbeScope(const TDesignProbeScope&) = delete;
    TDesignProbeScope& operator=(const TDesignProbeScope&) = delete;

private:
    TDesignProbeCache* FPrevious;
};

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
