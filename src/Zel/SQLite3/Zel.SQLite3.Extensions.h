#pragma once
// Loadable SQLite extensions as the settings keep them: one extension, the
// owning lists of them (per database and for every connection), and the
// extensions remembered per database file. Plain published data; loading
// them into a connection is the engine binding's work. Main thread.

#include "Zel.System.Collections.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QString>

class TSQLiteExtension : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString EntryPoint READ EntryPoint WRITE SetEntryPoint)
    Q_PROPERTY(bool Auto READ Auto WRITE SetAuto)

public:
    explicit TSQLiteExtension(QObject* parent = nullptr);

    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& value);
    // Empty for the library's default entry point.
    const QString& EntryPoint() const { return FEntryPoint; }
    void SetEntryPoint(const QString& value);
    // Loaded with every connection.
    bool Auto() const { return FAuto; }
    void SetAuto(bool value);

    // The loaded library and its entry point: kept for the items of the
    // automatic-extension registry only, never copied or saved.
    void* ExtensionHandle = nullptr;
    void* EntryPointAddr = nullptr;

private:
    QString FFileName;
    QString FEntryPoint;
    bool FAuto = false;
};

// Whether two library names name one library: names with a folder by the
// file's identity (canonical path, letter case counting), a bare name (the
// loader searches for it) only as written.
bool SameLibraryFile(const QString& FileName1, const QString& FileName2);

// Owns its extensions and keeps no two alike.
class TExtensionList : public TZelObjectList<TSQLiteExtension>
{
    Q_OBJECT

public:
    explicit TExtensionList(QObject* parent = nullptr);

    // Appends Item and returns its index, unless an item of the same library
    // (SameLibraryFile), the same EntryPoint (letter case ignored) and the
    // same Auto is there: then -1, and Item stays with the caller.
    qsizetype Add(QObject* Item) override;
    qsizetype Add(TSQLiteExtension* Item) { return Add(static_cast<QObject*>(Item)); }
    // Clears, then adds copies of FileName, EntryPoint and Auto of Source's
    // items through Add (duplicates dropped; handles not copied).
    void Assign(const TZelObjectList<TSQLiteExtension>& Source);
    // The first item of that library and entry point (letter case ignored),
    // whatever its Auto; null when none.
    TSQLiteExtension* Find(const QString& FileName, const QString& EntryPoint) const;
    TSQLiteExtension* FindByEntryPointAddr(const void* EntryPointAddr) const;
};

// The extensions loaded into every connection.
class TExtensionListExt : public TZelObjectList<TSQLiteExtension>
{
    Q_OBJECT

public:
    explicit TExtensionListExt(QObject* parent = nullptr);

    // Clears, then appends copies of every item of Source (no duplicate test).
    void Assign(const TZelObjectList<TSQLiteExtension>& Source);
};

class TExtensionProfile : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString DatabaseFileName READ DatabaseFileName WRITE SetDatabaseFileName)
    Q_PROPERTY(TExtensionList* Extensions READ Extensions WRITE SetExtensions)

public:
    explicit TExtensionProfile(QObject* parent = nullptr);

    const QString& DatabaseFileName() const { return FDatabaseFileName; }
    void SetDatabaseFileName(const QString& value);
    TExtensionList* Extensions() const { return FExtensions; }
    // Copies the items of value.
    void SetExtensions(TExtensionList* value);

private:
    QString FDatabaseFileName;
    TExtensionList* FExtensions;
};

class TDLSQLiteDatabaseExt;
class TStringList;

// A database that has a file (a profile belongs to one): not empty and not
// ":memory:" in any letter case.
bool IsFileDatabase(const QString& Name);

// At most one profile per database file (SQLiteFileIdentity).
class TExtensionProfileList : public TZelObjectList<TExtensionProfile>
{
    Q_OBJECT

public:
    explicit TExtensionProfileList(QObject* parent = nullptr);

    qsizetype IndexOfDatabase(const QString& DatabaseFileName) const;
    TExtensionProfile* Find(const QString& DatabaseFileName) const;
    bool Contains(const QString& DatabaseFileName, const QString& FileName, const QString& EntryPoint) const;
    // Both tell the observers once (vnListModified) when they changed the
    // list; the last extension forgotten drops the file's profile.
    void Remember(const QString& DatabaseFileName, const QString& FileName, const QString& EntryPoint);
    void Forget(const QString& DatabaseFileName, const QString& FileName, const QString& EntryPoint);
    // Loads the file's profile into the open connection; an extension that
    // fails adds one line to Failures (when given) and the next one is tried.
    void Apply(TDLSQLiteDatabaseExt* Database, TStringList* Failures) const;
};
