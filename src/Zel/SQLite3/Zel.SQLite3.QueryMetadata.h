#pragma once
// What the visual query builder knows of a database and how it asks: the
// metadata container (the objects it offers, filled per database), the
// fetcher that loads name lists into it, the provider base class through
// which the builder runs its own statements on the connection, the syntax
// provider (quote pair, default database, the connection's databases), the
// query document the builder edits and the plain-text writer that follows
// it. Main thread.
//
// The SQLite object loading (LoadSQLiteObjectsHook) is a replaceable
// routine: by default it reads the schema table itself; a host that keeps
// its own schema model redirects it to the provider's LoadMetadataObjects.

#include "Zel.SQLite3.QueryModel.h"
#include "Zel.System.CodeRedirect.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class TDataSet;
class TQBBaseMetadataProvider;
class TQBSyntaxProvider;

enum TQBObjectKind { qokTable, qokView };

struct TQBMetadataObject
{
    QString Database;      // as given to the loader; empty for the default database
    QString Name;          // as the lists give it (quoted only when not plain)
    TQBObjectKind Kind = qokTable;
    bool System = false;
};

// Which names a load takes: a name containing Mask (letter case ignored); all when empty.
struct TQBMetadataFilter
{
    QString Mask;
    bool Accepts(const QString& Name) const { return Mask.isEmpty() || Name.contains(Mask, Qt::CaseInsensitive); }
};

class TQBMetadataContainer
{
public:
    const QList<TQBMetadataObject>& Objects() const { return FObjects; }
    const QString& DefaultDatabaseName() const { return FDefaultDatabaseName; }
    void SetDefaultDatabaseName(const QString& Value) { FDefaultDatabaseName = Value; }
    void Clear() { FObjects.clear(); }
    void Add(const TQBMetadataObject& Object);
    // Updates nest; the outermost end runs OnChanged once.
    void BeginUpdate() { ++FUpdates; }
    void EndUpdate();

    std::function<void(const TQBMetadataObject&)> OnObjectAdded;
    std::function<void()> OnChanged;

private:
    QList<TQBMetadataObject> FObjects;
    QString FDefaultDatabaseName;
    int FUpdates = 0;
    bool FChanged = false;
};

// Name lists to objects: user objects, system objects and all objects.
class TQBObjectsFetcher
{
public:
    virtual ~TQBObjectsFetcher() = default;
    QStringList UserObjects, SystemObjects, AllObjects;
    // Merges the user and system lists into AllObjects.
    virtual void Prepare();
    // Every name of AllObjects the filter accepts, system when it is in SystemObjects.
    void LoadInto(TQBMetadataContainer& Container, const TQBMetadataFilter& Filter, const QString& Database,
                  TQBObjectKind Kind);
};

// The builder's providers as the SQL context holds them.
struct TQBSQLContext
{
    TQBBaseMetadataProvider* MetadataProvider = nullptr;
    TQBSyntaxProvider* SyntaxProvider = nullptr;
};

struct TQBForeignKey
{
    QString ChildColumn, ParentTable, ParentColumn;
};

class TQBBaseMetadataProvider : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QString ConnectionDescription() const = 0;
    virtual bool CanCreateInternalConnection() const { return false; }
    virtual bool Connected() const = 0;
    virtual void Connect() { CheckConnection(); }
    virtual void Disconnect() { CheckConnection(); }
    virtual void CheckConnection() const = 0;
    virtual void ExecSQL(const QString& SQL, const QVariantList& Params) = 0;
    virtual std::unique_ptr<TDataSet> CreateQuery() = 0;
    virtual void PrepareQuery(TDataSet* Query, const QString& SQL) = 0;
    virtual void LoadMetadataObjects(TQBSQLContext* Context, TQBMetadataContainer* Container,
                                     const TQBMetadataFilter& Filter, const QString& Database) = 0;

    // Through CreateQuery and PrepareQuery on the connection.
    QStringList ReadColumns(const QString& Database, const QString& Name);
    QList<TQBForeignKey> ReadForeignKeys(const QString& Database, const QString& Name);
    // The result column names of a SELECT (nothing is fetched).
    QStringList ReadQueryColumns(const QString& SQL);
    // The first column of every row.
    QStringList ReadValues(const QString& SQL);
};

class TQBSyntaxProvider : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual QString GetQuoteBegin() const { return QStringLiteral("\""); }
    virtual QString GetQuoteEnd() const { return QStringLiteral("\""); }
    virtual QString DefaultDatabaseName(TQBSQLContext*) const { return QStringLiteral("main"); }
    // The connection's databases (main first); just the default one without a connection.
    QStringList Databases(TQBSQLContext* Context) const;
    // Loads one database's objects through LoadSQLiteObjectsHook; false when that fails.
    bool LoadDatabaseObjects(TQBSQLContext* Context, TQBMetadataContainer* Container,
                             const TQBMetadataFilter& Filter, const QString& Database) const;
};

// The provider classes a builder can be given, in registration order.
void RegisterMetadataProviderClass(const QMetaObject* Class);
QList<const QMetaObject*> MetadataProviderClasses();

// The builder's own loading: tables and views of the schema table.
bool LoadSQLiteObjectsFromSchema(TQBSQLContext* Context, TQBMetadataContainer* Container,
                                 const TQBMetadataFilter& Filter, const QString& Database);
extern TCodeRedirect<bool(TQBSQLContext*, TQBMetadataContainer*, const TQBMetadataFilter&, const QString&)>
    LoadSQLiteObjectsHook;

// The query the builder edits, with a change count that moves on every change.
class TQBQuery : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    const TQueryModel& Model() const { return FModel; }
    // Every edit goes through here: the model is changed, then Changed once.
    void Edit(const std::function<void(TQueryModel&)>& Change);
    void SetModel(const TQueryModel& Value);
    quint64 ChangeCount() const { return FChangeCount; }

Q_SIGNALS:
    void Changed();

private:
    TQueryModel FModel;
    quint64 FChangeCount = 0;
};

// Writes the query's SQL after every change; SQLUpdated announces new text.
class TQBPlainTextSQLBuilder : public QObject
{
    Q_OBJECT

public:
    explicit TQBPlainTextSQLBuilder(QObject* parent = nullptr);
    void SetQuery(TQBQuery* Value);
    // Asked for its quote pair at every write.
    void SetSyntaxProvider(TQBSyntaxProvider* Value) { FSyntax = Value; }
    TQBWriteOptions& Options() { return FOptions; }
    const QString& SQL() const { return FSQL; }
    // Writes now with the current options.
    void Update();

Q_SIGNALS:
    void SQLUpdated();

private:
    QPointer<TQBQuery> FQuery;
    QPointer<TQBSyntaxProvider> FSyntax;
    TQBWriteOptions FOptions;
    QString FSQL;
};
