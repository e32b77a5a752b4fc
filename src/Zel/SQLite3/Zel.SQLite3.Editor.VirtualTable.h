#pragma once
// The virtual-table change-script editor: a new name alone is an ALTER
// TABLE ... RENAME TO; a new module or new arguments make a new table, the
// old one moved aside under a temporary name and dropped at the end. The
// rows are not copied by the script: it comes in two halves, and the
// designer runs its own copy between them. Main thread.

#include "Zel.SQLite3.Editor.Base.h"
#include "Zel.SQLite3.Metadata.h"

class TDLSQLiteDatabase;

class TSQLiteVirtualTableEditor : public TSQLiteBaseEditor
{
    Q_OBJECT
    Q_PROPERTY(TSQLiteVirtualTableInfo* DestTableInfo READ DestTableInfo WRITE SetDestTableInfo)
    Q_PROPERTY(TSQLiteVirtualTableInfo* SourceTableInfo READ SourceTableInfo WRITE SetSourceTableInfo)

public:
    Q_INVOKABLE explicit TSQLiteVirtualTableEditor(QObject* parent = nullptr);
    ~TSQLiteVirtualTableEditor() override;

    // Not owned; setting it (also to the same value) asks for an update.
    TSQLiteVirtualTableInfo* DestTableInfo() const { return FDestTableInfo; }
    void SetDestTableInfo(TSQLiteVirtualTableInfo* value);
    // Not owned; nil for a new table. A table of a schema model.
    TSQLiteVirtualTableInfo* SourceTableInfo() const { return FSourceTableInfo; }
    void SetSourceTableInfo(TSQLiteVirtualTableInfo* value);

    // SQL1 ends once the new table exists (with a comment where the copy
    // belongs when there is an old table); SQL2 drops the old one.
    // SourceTableName: the schema-qualified temporary name of the old
    // table, empty when there is none.
    void GetSplitSQL(QStringList& SQL1, QStringList& SQL2, QString& SourceTableName);
    void GetSQL(QStringList& SQL) override;
    void Refresh() override;

protected:
    void UpdateScript() override;
    void ObjectDestroyed(QObject* Obj) override;

private:
    TDLSQLiteDatabase* Connection() const;

    TSQLiteVirtualTableInfo* FDestTableInfo = nullptr;
    TSQLiteVirtualTableInfo* FSourceTableInfo = nullptr;
};
