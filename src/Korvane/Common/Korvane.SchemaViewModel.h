#pragma once
// The schema report: a plain-text description of one open database (its
// connection facts, its object counts and one section per table, view and
// virtual table) written from the database's schema model, and the view
// model of the schema tab, which holds the report of the current database
// and writes it again when the current database changes (once, later, for a
// burst of changes) or when a schema model was refreshed (at once).
// Main thread.

#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Collections.Common.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>

class IAsync;
class TMetadataList;

// Every line ends in CR LF. Empty for no model or a model without a
// connection; a failing PRAGMA of the connection passes its error on.
QString BuildSchemaReport(const TDLSQLiteMetadata* Metadata);

class TKorvaneSchemaViewModel : public TViewModel
{
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata* CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QString Schema READ Schema WRITE SetSchema)

public:
    Q_INVOKABLE explicit TKorvaneSchemaViewModel(QObject* parent = nullptr);
    ~TKorvaneSchemaViewModel() override;

    // Not owned; a model that goes is no longer current.
    TDLSQLiteMetadata* CurrentMetadata() const { return FCurrentMetadata; }
    // Another model: the report is written again once the calls queued
    // before have run, and once for several changes in a row.
    void SetCurrentMetadata(TDLSQLiteMetadata* Value);
    const QString& Schema() const { return FSchema; }
    void SetSchema(const QString& Value);

    // Writes the report again at once, whichever model was refreshed.
    Q_INVOKABLE void MetadataAfterRefresh(QObject* Sender);
    // The open databases, not owned: a change of the list as a whole (a
    // database renamed, opened or closed) writes the report again later,
    // so that its header follows the current database's alias.
    void SetMetadataList(TMetadataList* Value);

private:
    void Rebuild();
    void MetadataListChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);

    QString FSchema;
    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    QPointer<TMetadataList> FMetadataList;
    std::shared_ptr<IAsync> FAsync;
};
