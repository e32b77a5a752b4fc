#pragma once
// The Extensions tab's list: the process's automatic extensions, then those
// loaded into the current database's connection, each probed once for what it
// registers when it enters the list. Main thread.

#include "Korvane.SQLite3.Extension.Classes.h"

class TDLSQLiteDatabaseExt;

// The driver's and the connections' list of extensions has the same class
// name; this one lives in its unit's namespace.
namespace KorvaneExtensions {

class TExtensionList : public TZelObjectList<TSQLiteExtensionInfo>
{
    Q_OBJECT

public:
    explicit TExtensionList(QObject* parent = nullptr);

    // The first entry of that library (SameLibraryFile) and entry point
    // (letter case ignored); null when none.
    TSQLiteExtensionInfo* Find(const QString& FileName, const QString& EntryPoint) const;
    // Brings the list in line with the automatic extensions and those of
    // Database (none: the automatic ones alone); true when an entry was
    // added, removed or its Auto or Loaded changed. New entries are probed.
    bool Update(TDLSQLiteDatabaseExt* Database);
};

} // namespace KorvaneExtensions
