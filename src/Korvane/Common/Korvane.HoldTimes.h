#pragma once
// Since when each open statement has been holding its database. A refresh
// is one pass: BeginPass, StartOfHold for every statement seen, EndPass. A
// statement keeps its start time only while every pass finds it holding; a
// pass that finds it idle, or does not see it, forgets it, so its next hold
// starts a new clock. The key holds the handle and the SQL text, so a handle
// the engine reuses for other SQL starts anew.

#include "Zel.Data.FieldTypes.h"

#include <QtCore/QHash>
#include <QtCore/QString>

class TStatementHoldTimes
{
public:
    // Alias|handle in hexadecimal|SQL.
    static QString KeyFor(const QString& Alias, const void* Statement, const QString& SQL);

    void BeginPass();
    // The start of the hold when Holding (the known start, else Now, kept
    // for the next pass); 0 and nothing kept when not.
    TDateTime StartOfHold(const QString& Key, bool Holding, TDateTime Now);
    void EndPass();
    int TrackedCount() const { return int(FSeen.size()); }

private:
    QHash<QString, TDateTime> FSeen;   // the starts known after the previous pass
    QHash<QString, TDateTime> FPass;   // the starts of the pass in progress
};

// The "For" text of a hold: whole seconds from its start to Now as "%ds",
// empty when there is no start or less than half a second has passed.
// Start above 0 is the hold's own start; otherwise the tracker gives it.
QString HeldText(TStatementHoldTimes& Times, const QString& Key, bool Holding, TDateTime Now, TDateTime Start = 0);
