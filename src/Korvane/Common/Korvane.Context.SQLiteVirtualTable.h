#pragma once
// The virtual-table designer's link between the object editor and the
// database: the module list of the current connection, and the two checks
// of a virtual table (a name and a module). Main thread.

#include "Zel.ObjectEditor.Base.h"
#include "Zel.SQLite3.Metadata.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>


class TSQLiteVirtualTableEditorContext : public QObject, public TObjectEditorContext
{
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata* CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)

public:
    explicit TSQLiteVirtualTableEditorContext(QObject* parent = nullptr);

    TDLSQLiteMetadata* CurrentMetadata() const { return FCurrentMetadata; }
    void SetCurrentMetadata(TDLSQLiteMetadata* Value) { FCurrentMetadata = Value; }

    std::unique_ptr<TObjectViewModel> CreateViewModel(TClass SourceClass) override;
    void Validate(QObject* Source, QStringList& Errors) override;
    int GetValidatorRows() override { return 2; }

    // An empty entry, then the connection's modules sorted, or the four
    // built-in ones without an open connection.
    void GetModuleNames(QObject* Sender, QObject* Source, QStringList& Items);

private:
    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
};
