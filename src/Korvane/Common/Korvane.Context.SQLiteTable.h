#pragma once
// The table designer's link between the object editor and the database
// being designed: the descriptions of the items it cares about, with their
// pick lists filled from that database (tables, columns, types,
// collations), and the validation of the edited table. A new table has no
// owner yet; it belongs to CurrentMetadata, which the design view binds.
// Main thread.

#include "Zel.ObjectEditor.Base.h"
#include "Zel.SQLite3.DesignValidation.h"
#include "Zel.SQLite3.Metadata.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>


// What the table and view contexts share: a Check into errors and
// warnings; Validate shows the errors, then the warnings; only errors make
// the object invalid.
class TSQLiteCheckingEditorContext : public QObject, public TObjectEditorContext
{
    Q_OBJECT

public:
    using QObject::QObject;

    void Validate(QObject* Source, QStringList& Errors) override;
    int GetValidatorRows() override { return 3; }
    bool IsValid(QObject* Source) override;
    virtual void Check(QObject* Source, QStringList& Errors, QStringList& Warnings) = 0;
};

class TSQLiteTableEditorContext : public TSQLiteCheckingEditorContext
{
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata* CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)

public:
    explicit TSQLiteTableEditorContext(QObject* parent = nullptr);

    TDLSQLiteMetadata* CurrentMetadata() const { return FCurrentMetadata; }
    void SetCurrentMetadata(TDLSQLiteMetadata* Value) { FCurrentMetadata = Value; }

    std::unique_ptr<TObjectViewModel> CreateViewModel(TClass SourceClass) override;
    void Check(QObject* Source, QStringList& Errors, QStringList& Warnings) override;

    // The item providers.
    void GetParentTableNames(QObject* Sender, QObject* Source, QStringList& Items);
    void GetParentKeyNames(QObject* Sender, QObject* Source, QStringList& Items);
    void GetChildKeyNames(QObject* Sender, QObject* Source, QStringList& Items);
    void GetTriggerColumnNames(QObject* Sender, QObject* Source, QStringList& Items);
    void GetTableColumnNames(QObject* Sender, QObject* Source, QStringList& Items);
    void GetCollationNames(QObject* Sender, QObject* Source, QStringList& Items);
    void GetSQLTypeNames(QObject* Sender, QObject* Source, QStringList& Items);

private:
    // The engine's answers, kept while the schema stays.
    TDesignProbeCache FProbes;
    TSQLiteTableInfo* OwningTable(QObject* Item) const;
    TDLSQLiteDatabase* DatabaseOf(QObject* Item) const;

    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
};

// The collation choices: an empty entry, then the database's collations
// sorted, or "BINARY" and "NOCASE" without an open database.
void GetCollationChoices(TDLSQLiteDatabase* Database, QStringList& Items);
// Only for an UPDATE OF trigger: the columns of its table or view.
void GetUpdateOfColumns(QObject* Trigger, QObject* Owner, QStringList& Items);
