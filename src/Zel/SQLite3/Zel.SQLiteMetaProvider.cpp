/*
 * Lets the query builder list database objects and run SQL through the program's own classes.
 * Names are read from the schema model, sorted and handed to fetchers that fill the builder's
 * container. Statements go to the connection through ExecSQL, or through a query that CreateQuery
 * makes and PrepareQuery then completes. The connection's destroyed signal clears the pointer held
 * here, and CheckConnection turns a null pointer into an exception.
 */
#include "Zel.SQLiteMetaProvider.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const TUnitRegistration unitReg("Zel.SQLiteMetaProvider", uoRegistrations,
                                [] { RegisterMetadataProviderClass(&TZelSQLiteMetadataProvider::staticMetaObject); });

// Names that compare equal may end up in either order, because std::sort is not stable.
void SortNames(QStringList& Names)
{
    std::sort(Names.begin(), Names.end(),
              [](const QString& a, const QString& b) { return CompareUnquotedNames(a, b) < 0; });
}

} // namespace

TZelSQLiteMetadataProvider::TZelSQLiteMetadataProvider(QObject* parent) : TQBBaseMetadataProvider(parent) {}

void TZelSQLiteMetadataProvider::SetConnection(TDLSQLiteDatabase* Value)
{
    if (FConnection == Value)
        return;
    // Without this, assigning A, then B, then A again would leave A linked twice.
    if (FConnection)
        disconnect(FConnection, &QObject::destroyed, this, nullptr);
    FConnection = Value;
    if (FConnection)
        connect(FConnection, &QObject::destroyed, this, &TZelSQLiteMetadataProvider::ConnectionDestroyed);
}

void TZelSQLiteMetadataProvider::ConnectionDestroyed(QObject* Object)
{
    // The derived parts of the object are already destroyed when the signal arrives, so only its
    // address is compared.
    if (Object == FConnection)
        FConnection = nullptr;
}

QString TZelSQLiteMetadataProvider::ConnectionDescription() const
{
    return u"SQLite Connection"_s;
}

bool TZelSQLiteMetadataProvider::Connected() const
{
    return FConnection && FConnection->Connected();
}

void TZelSQLiteMetadataProvider::Connect()
{
    TQBBaseMetadataProvider::Connect();
    // Raises before the pointer is followed; the base class step has already run by then.
    CheckConnection();
    FConnection->SetConnected(true);
}

void TZelSQLiteMetadataProvider::Disconnect()
{
    TQBBaseMetadataProvider::Disconnect();
    CheckConnection();
    FConnection->SetConnected(false);
}

void TZelSQLiteMetadataProvider::CheckConnection() const
{
    if (!FConnection)
        throw Exception(LoadResString(u"Connection object is not specified (property %s is not assigned)"_s)
                            .replace(u"%s"_s, u"Connection"_s));
}

void TZelSQLiteMetadataProvider::ExecSQL(const QString& SQL, const QVariantList& Params)
{
    CheckConnection();
    FConnection->Execute(SQL, Params);
}

std::unique_ptr<TDataSet> TZelSQLiteMetadataProvider::CreateQuery()
{
    return std::make_unique<TDLQuery>();
}

void TZelSQLiteMetadataProvider::PrepareQuery(TDataSet* Query, const QString& SQL)
{
    auto* query = qobject_cast<TDLQuery*>(Query);
    // A null Query fails the cast too and raises the same exception.
    if (!query)
        throw EInvalidCast();
    query->SetDatabase(FConnection);
    query->SetSQLText(SQL);
}

void TZelSQLiteMetadataProvider::LoadMetadataObjects(TQBSQLContext*, TQBMetadataContainer* Container,
                                                     const TQBMetadataFilter& Filter, const QString& Database)
{
    // Strips any quotes the caller wrote and puts them back only where needed; an empty name stays
    // empty.
    const QString name = Database.isEmpty() ? QString() : QuoteIdentifierIfNeeded(UnquoteIdentifier(Database));
    QStringList tables, views, virtualTables;
    // Once the schema model is destroyed the QPointer reads null, and the lists simply stay empty.
    if (FMetadata) {
        FMetadata->GetTableNames(name, tables, FShowSystemTables, FShowShadowTables);
        FMetadata->GetViewNames(name, views);
        FMetadata->GetVirtualTableNames(name, virtualTables);
    }
    SortNames(tables);
    SortNames(views);
    SortNames(virtualTables);
    TZelMetadataObjectsFetcherFromStringLists fetchTables;
    fetchTables.UserObjects = fetchTables.AllObjects = tables;
    fetchTables.LoadInto(*Container, Filter, Database, qokTable);
    TZelMetadataObjectsFetcherFromStringLists fetchVirtual;
    // Virtual tables are loaded as qokTable like ordinary ones; only the system list sets them
    // apart.
    fetchVirtual.SystemObjects = fetchVirtual.AllObjects = virtualTables;
    fetchVirtual.LoadInto(*Container, Filter, Database, qokTable);
    TZelMetadataObjectsFetcherFromStringLists fetchViews;
    fetchViews.UserObjects = fetchViews.AllObjects = views;
    fetchViews.LoadInto(*Container, Filter, Database, qokView);
}

ZEL_REGISTER_CLASS(TZelSQLiteMetadataProvider)
