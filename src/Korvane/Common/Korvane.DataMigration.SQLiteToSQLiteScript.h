#pragma once
// The selected objects of an open SQLite database written as an SQL script
// to a stream: every statement a database-to-database transfer would run
// becomes one line (CR LF), every row one INSERT of its stored values (an
// integer as an integer, a REAL that reads back as the same double, texts
// quoted, BLOBs whole as x'..', NULL as null). The script switches foreign
// keys off and on around its body and, with UseTransaction, holds it in
// BEGIN and COMMIT. Main thread; the stream is not owned and is written
// from its current position.

#include "Korvane.DataMigration.SQLiteToSQLite.h"

#include <memory>

class QIODevice;
class TEncoding;

class TSQLiteToSQLiteScriptOptions : public TSQLiteToSQLiteOptions
{
    Q_OBJECT
    Q_PROPERTY(bool WriteEncodingPreamble READ WriteEncodingPreamble WRITE SetWriteEncodingPreamble)
    Q_PROPERTY(bool IncludeComments READ IncludeComments WRITE SetIncludeComments)
    Q_PROPERTY(bool IncludeColumnList READ IncludeColumnList WRITE SetIncludeColumnList)

public:
    Q_INVOKABLE explicit TSQLiteToSQLiteScriptOptions(QObject* parent = nullptr);
    ~TSQLiteToSQLiteScriptOptions() override;

    bool WriteEncodingPreamble() const { return FWriteEncodingPreamble; }
    void SetWriteEncodingPreamble(bool value) { FWriteEncodingPreamble = value; }
    bool IncludeComments() const { return FIncludeComments; }
    void SetIncludeComments(bool value) { FIncludeComments = value; }
    // Must be set before Execute; the options keep a copy of their own.
    const TEncoding* Encoding() const { return FEncoding.get(); }
    void SetEncoding(const TEncoding* value);
    // Names the columns in each INSERT (they are named anyway with PreserveRowID).
    bool IncludeColumnList() const { return FIncludeColumnList; }
    void SetIncludeColumnList(bool value) { FIncludeColumnList = value; }

private:
    bool FWriteEncodingPreamble = true;
    bool FIncludeComments = false;
    std::unique_ptr<TEncoding> FEncoding;
    bool FIncludeColumnList = false;
};

class TSQLiteToSQLiteScript : public TSQLiteToSQLite
{
    Q_OBJECT

public:
    explicit TSQLiteToSQLiteScript(QObject* parent = nullptr);
    ~TSQLiteToSQLiteScript() override;

    static TClass OptionsClass() { return &TSQLiteToSQLiteScriptOptions::staticMetaObject; }
    static TClass DestClass();
    TSQLiteToSQLiteScriptOptions* Options() const;
    QIODevice* DestStream() const;
    void SetDestStream(QIODevice* value);

    void Execute() override;

protected:
    TClass GetDestClass() const override { return DestClass(); }

    // Nothing for an empty text; else its bytes in Encoding. A character the
    // encoding cannot hold ends the export instead of a substitute in the data.
    void WriteScriptText(const QString& Text);
    void WriteScriptLine(const QString& Text);
    void WriteScriptComment(const QString& Text);
    void WriteScriptPreamble();

    void ExecuteStatement(const QString& SQL) override;
    void WriteRecord(const TStoredRow& Row, const QString& TableName) override;
    void WriteDatabaseProperties() override;
    void EmptyTable(TSQLiteTableInfo* Table) override;
    void DropTable(TSQLiteTableInfo* Table) override;
    void CreateTable(TSQLiteTableInfo* Table, bool OmitConstraints) override;
    void CreateTableTriggers(TSQLiteTableInfo* Table) override;
    void DropView(TSQLiteViewInfo* View) override;
    void CreateView(TSQLiteViewInfo* View) override;
    void CreateViewTriggers(TSQLiteViewInfo* View) override;
    void EmptyVirtualTable(TSQLiteVirtualTableInfo* VirtualTable) override;
    void DropVirtualTable(TSQLiteVirtualTableInfo* VirtualTable) override;
    void CreateVirtualTable(TSQLiteVirtualTableInfo* VirtualTable) override;
    void CopyTableData(const QString& SourceName, const QString& DestName) override;

private:
    // Hands what is held to the stream (and through a file's own buffer),
    // raising the stream's reason when it refuses.
    void Flush();
    void Section(const QString& Step, const QString& Name);

    QString FBuffer;
    // The object whose lines are written, for the message of a character
    // the encoding cannot hold.
    QString FCurrentObject;
    // "INSERT INTO t(...) VALUES(" of the last table and columns written.
    QString FInsertPrefix;
    QString FInsertTable;
    QStringList FInsertColumns;
};
