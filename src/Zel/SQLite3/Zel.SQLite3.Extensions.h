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

private:
    QString FFileName;
    QString FEntryPoint;
    bool FAuto = false;
};

// Owns its extensions and keeps no two alike.
class TExtensionList : public TZelObjectList<TSQLiteExtension>
{
    Q_OBJECT

public:
    explicit TExtensionList(QObject* parent = nullptr);

    // Appends Item and returns its index, unless an item with the same
    // FileName and EntryPoint (letter case ignored) and the same Auto is
    // there: then -1, and Item stays with the caller.
    qsizetype Add(QObject* Item) override;
    qsizetype Add(TSQLiteExtension* Item) { return Add(static_cast<QObject*>(Item)); }
};

// The extensions loaded into every connection.
class TExtensionListExt : public TZelObjectList<TSQLiteExtension>
{
    Q_OBJECT

public:
    explicit TExtensionListExt(QObject* parent = nullptr);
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

class TExtensionProfileList : public TZelObjectList<TExtensionProfile>
{
    Q_OBJECT

public:
    explicit TExtensionProfileList(QObject* parent = nullptr);
};
