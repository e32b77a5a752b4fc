#pragma once
// The table designer of the Design tab: hands the stored table and the
// object editor's edited copy to a table change-script editor, which keeps
// the copy's ChangeScript current, and applies that script when the user
// applies the design. Applying runs the script inside the savepoint it
// carries, under the rule that a table other tables refer to is not rebuilt
// inside an open transaction with foreign keys enforced, checks the foreign
// keys before a rebuild is released, and puts back the pragmas the script
// may switch in every case; the quoting restoration then runs as a second
// transaction. The outcome is kept as the table's last change script.
// Main thread; owned by the Design tab's view model.

#include "Korvane.BaseDesignViewModel.h"

#include <functional>

class TSQLiteTableEditor;
class TSQLiteTableInfo;

// One guarded run of a table change script on Metadata's connection
// (TableName: the table's name as the script leaves it, schema-qualified
// when it is not in main):
// - with foreign keys on, a transaction open, an existing table and a
//   rebuild, a table that other tables refer to is refused before anything
//   runs;
// - a rebuild with foreign keys on runs up to its savepoint's release, then
//   checks the table and every table referring to it, and only then
//   releases; any other script runs as one batch;
// - Succeeded runs after the script (a failure in it counts as the
//   script's); on a failure Failed gets the message, the savepoint is rolled
//   back and released, and the error passes on;
// - in every case writable_schema ends off and foreign_keys and
//   legacy_alter_table as they were read before; the schema model's update
//   bracket encloses the run.
struct TTableScriptRun
{
    TDLSQLiteMetadata* Metadata = nullptr;
    QString TableName;
    QString Script;
    bool Rebuilds = false;
    bool ExistingTable = false;
    std::function<void()> Succeeded;
    std::function<void(const QString& Message)> Failed;
};
void RunTableChangeScript(const TTableScriptRun& Run);

// Whether the table has no row; a table that cannot be read raises.
bool IsTableEmpty(TDLSQLiteDatabase* Database, const QString& TableName);

class TKorvaneTableDesignViewModel : public TKorvaneBaseDesignViewModel
{
    Q_OBJECT
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)

public:
    Q_INVOKABLE explicit TKorvaneTableDesignViewModel(QObject* parent = nullptr);

    TClass SourceClass() const override;
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    TSQLiteTableEditor* TableEditor() const;

    Q_INVOKABLE void EditorApply(QObject* Sender, QObject* Source, QObject* Target) override;

protected:
    QString ObjectNameOf(const QObject* Item) const override;
    void EditorSourceChanged() override;
    void EditorTargetChanged() override;
    void BeforeLoad(QObject* Object) override;

private:
    // The text the last change script gets for the restoration: nothing
    // when there is none to run, else the header, the script and its
    // outcome. A failure is only recorded.
    QString ApplyQuotingRestore(TDLSQLiteDatabase* Database);

    bool FReadOnly = false;
};

// The header put before the quoting restoration in the last change script.
QString QuotingRestoreHeader();
