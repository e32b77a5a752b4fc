#pragma once
// What one extension library registers with the engine, as the Extensions tab
// lists it: one record per registration call (functions and collations), and
// the library itself with the records found by probing it. Main thread.

#include "Zel.SQLite3.Extensions.h"
#include "Zel.System.Collections.h"

#include <QtCore/QObject>
#include <QtCore/QString>

// The name of a stored text representation; any other value, an encoding
// combined with a flag included, has none.
QString SQLiteTextRepName(int TextRep);

class TSQLiteFunction : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString InstallFunction READ InstallFunction WRITE SetInstallFunction)
    Q_PROPERTY(QString Encoding READ Encoding)
    Q_PROPERTY(int Args READ Args WRITE SetArgs)

public:
    Q_INVOKABLE explicit TSQLiteFunction(QObject* parent = nullptr) : QObject(parent) {}
    TSQLiteFunction(const QString& Name, const QString& InstallFunction, int TextRep, int Args);

    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    // The engine routine the library called to register it.
    const QString& InstallFunction() const { return FInstallFunction; }
    void SetInstallFunction(const QString& value) { FInstallFunction = value; }
    QString Encoding() const { return SQLiteTextRepName(FTextRep); }
    // -1: any number of arguments.
    int Args() const { return FArgs; }
    void SetArgs(int value) { FArgs = value; }
    // As passed, flag bits included.
    int TextRep() const { return FTextRep; }

private:
    QString FName;
    QString FInstallFunction;
    int FArgs = 0;
    int FTextRep = 0;
};

class TSQLiteCollation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString InstallFunction READ InstallFunction WRITE SetInstallFunction)
    Q_PROPERTY(QString Encoding READ Encoding)

public:
    Q_INVOKABLE explicit TSQLiteCollation(QObject* parent = nullptr) : QObject(parent) {}
    TSQLiteCollation(const QString& Name, const QString& InstallFunction, int TextRep);

    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    const QString& InstallFunction() const { return FInstallFunction; }
    void SetInstallFunction(const QString& value) { FInstallFunction = value; }
    QString Encoding() const { return SQLiteTextRepName(FTextRep); }
    int TextRep() const { return FTextRep; }

private:
    QString FName;
    QString FInstallFunction;
    int FTextRep = 0;
};

class TSQLiteFunctionList : public TZelObjectList<TSQLiteFunction>
{
    Q_OBJECT

public:
    explicit TSQLiteFunctionList(QObject* parent = nullptr) : TZelObjectList<TSQLiteFunction>(parent) {}
};

class TSQLiteCollationList : public TZelObjectList<TSQLiteCollation>
{
    Q_OBJECT

public:
    explicit TSQLiteCollationList(QObject* parent = nullptr) : TZelObjectList<TSQLiteCollation>(parent) {}
};

// One library of the Extensions tab. It is an extension as the lists and
// profiles keep it, so a selected row can be unloaded or remembered as it is.
class TSQLiteExtensionInfo : public TSQLiteExtension
{
    Q_OBJECT
    Q_PROPERTY(bool Loaded READ Loaded WRITE SetLoaded)
    Q_PROPERTY(bool LoadWithDatabase READ LoadWithDatabase WRITE SetLoadWithDatabase)

public:
    Q_INVOKABLE explicit TSQLiteExtensionInfo(QObject* parent = nullptr);
    TSQLiteExtensionInfo(const QString& FileName, const QString& EntryPoint, bool Auto, bool Loaded);

    // Loaded into the current database's connection.
    bool Loaded() const { return FLoaded; }
    void SetLoaded(bool value);
    // The current database's profile names it.
    bool LoadWithDatabase() const { return FLoadWithDatabase; }
    void SetLoadWithDatabase(bool value);

    TSQLiteFunctionList* Functions() const { return FFunctions; }
    TSQLiteCollationList* Collations() const { return FCollations; }

private:
    TSQLiteFunctionList* FFunctions;
    TSQLiteCollationList* FCollations;
    bool FLoaded = false;
    bool FLoadWithDatabase = false;
};
