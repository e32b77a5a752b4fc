#pragma once
// Options of the transfer services: the base that every service's options
// derive from, and one entry of a service's object list (a source schema
// item and the copy that describes it in the form it is to take in the
// destination). Owned by their service; main thread.

#include <QtCore/QObject>

#include <memory>

class TDataMigrationOptions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ContinueOnError READ ContinueOnError WRITE SetContinueOnError)

public:
    Q_INVOKABLE explicit TDataMigrationOptions(QObject* parent = nullptr);

    // False: the first failing object ends the transfer; true: it is
    // skipped, logged, and the transfer goes on.
    bool ContinueOnError() const { return FContinueOnError; }
    void SetContinueOnError(bool value) { FContinueOnError = value; }

private:
    bool FContinueOnError = false;
};

class TObjectOption : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool IncludeStructure READ IncludeStructure WRITE SetIncludeStructure)
    Q_PROPERTY(bool IncludeData READ IncludeData WRITE SetIncludeData)

public:
    Q_INVOKABLE explicit TObjectOption(QObject* parent = nullptr);
    ~TObjectOption() override;

    // The source's schema item (not owned). Another item replaces Dest by a
    // fresh copy of it (none for none); the item it holds already keeps the
    // edited Dest.
    QObject* Source() const { return FSource; }
    void SetSource(QObject* value);
    // Owned; callers may edit it (drop indexes or triggers, rename) before
    // the transfer runs.
    QObject* Dest() const { return FDest.get(); }

    bool IncludeStructure() const { return FIncludeStructure; }
    void SetIncludeStructure(bool value) { FIncludeStructure = value; }
    bool IncludeData() const { return FIncludeData; }
    void SetIncludeData(bool value) { FIncludeData = value; }

private:
    QObject* FSource = nullptr;
    std::unique_ptr<QObject> FDest;
    bool FIncludeStructure = true;
    bool FIncludeData = true;
};
